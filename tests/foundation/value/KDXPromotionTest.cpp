/*
 * Checks the engine's type-promotion rules against a table kept here as text. For each pair of
 * base types, the table gives the result type for arithmetic and for comparison. It is parsed into
 * cells, with 0 standing for incompatible, and every pair of types 1 to 24 is checked in both
 * modes. Further cases cover numbers outside that range, cells that change with operand order, and
 * advanced types, which map through their base types and back.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "engine/foundation/value/KDXConvert.h"

namespace orrivane {
namespace {

// The promotion table as the type system documents it: rows are the left
// type, columns the right one (1-24); "-" is incompatible and "a/c" gives a
// for arithmetic and c for comparison. Kept as text, apart from the engine's
// own copy, so that a slip in either shows up here.
const char* const Documented =
    "| **1** | 1 | 2 | 3 | 4 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1 | 1/15 | 1/16 | 1/17 | - | 1 | 2 | 1 | 1 | - | - |\n"
    "| **2** | 2 | 2 | 2 | 4 | 2 | 2 | 2 | 2 | 2 | 2 | 2 | 2 | 2 | 2 | 2/15 | 2/16 | 2/17 | - | 2 | 2 | 2 | 2 | - | - |\n"
    "| **3** | 3 | 2 | 3 | 4 | 3 | 3 | 3 | 3 | 3 | 3 | 3 | 3 | 3 | 3 | 3/15 | 3/16 | 3/17 | - | 3 | 4 | 3 | 3 | - | - |\n"
    "| **4** | 4 | 4 | 4 | 4 | 4 | 4 | 4 | 4 | 4 | 4 | 4 | 4 | 4 | 4 | 4/15 | 4/16 | 4/17 | - | 4 | 4 | 4 | 4 | - | - |\n"
    "| **5** | 1 | 2 | 3 | 4 | 5 | 6 | 7 | 8 | 6 | 10 | 11 | 12 | 13 | 14 | 15 | 16 | 17 | - | - | - | 5 | 22 | - | - |\n"
    "| **6** | 1 | 2 | 3 | 4 | 6 | 6 | 7 | 8 | 6 | 10 | 11 | 12 | 13 | 14 | 15 | 16 | 17 | - | - | - | 6 | 22 | - | - |\n"
    "| **7** | 1 | 2 | 3 | 4 | 7 | 7 | 7 | 8 | 7 | 7 | 8 | 12 | 13 | 14 | 15 | 16 | 17 | - | - | - | 7 | 22 | - | - |\n"
    "| **8** | 1 | 2 | 3 | 4 | 8 | 8 | 8 | 8 | 8 | 8 | 8 | 12 | 13 | 14 | 15 | 16 | 17 | - | - | - | 8 | 22 | - | - |\n"
    "| **9** | 1 | 2 | 3 | 4 | 6 | 6 | 7 | 8 | 9 | 10 | 11 | 12 | 13 | 14 | 15 | 16 | 17 | - | - | - | 9 | 22 | - | - |\n"
    "| **10** | 1 | 2 | 3 | 4 | 7 | 7 | 7 | 8 | 10 | 10 | 11 | 12 | 13 | 14 | 15 | 16 | 17 | - | - | - | 10 | 22 | - | - |\n"
    "| **11** | 1 | 2 | 3 | 4 | 8 | 8 | 8 | 8 | 11 | 11 | 11 | 12 | 13 | 14 | 15 | 16 | 17 | - | - | - | 11 | 22 | - | - |\n"
    "| **12** | 1 | 2 | 3 | 4 | 12 | 12 | 12 | 12 | 12 | 12 | 12 | 12 | 13 | 14 | 15 | 16 | 17 | - | - | - | 12 | 22 | - | - |\n"
    "| **13** | 1 | 2 | 3 | 4 | 13 | 13 | 13 | 13 | 13 | 13 | 13 | 13 | 13 | 14 | 15 | 16 | 17 | - | - | - | 13 | 22 | - | - |\n"
    "| **14** | 1 | 2 | 3 | 4 | 14 | 14 | 14 | 14 | 14 | 14 | 14 | 14 | 14 | 14 | 15 | 16 | 17 | - | - | - | 14 | 22 | - | - |\n"
    "| **15** | 1/15 | 2/15 | 3/15 | 4/15 | 15 | 15 | 15 | 15 | 15 | 15 | 15 | 15 | 15 | 15 | 15 | 17 | 17 | - | - | - | - | - | - | - |\n"
    "| **16** | 1/16 | 2/16 | 3/16 | 4/16 | 16 | 16 | 16 | 16 | 16 | 16 | 16 | 16 | 16 | 16 | 17 | 16 | 17 | - | - | - | - | - | - | - |\n"
    "| **17** | 1/17 | 2/17 | 3/17 | 4/17 | 17 | 17 | 17 | 17 | 17 | 17 | 17 | 17 | 17 | 17 | 17 | 17 | 17 | - | - | - | - | - | - | - |\n"
    "| **18** | - | - | - | - | - | - | - | - | - | - | - | - | - | - | - | - | - | - | - | - | - | - | - | - |\n"
    "| **19** | 1 | 2 | 3 | 4 | - | - | - | - | - | - | - | - | - | - | - | - | - | - | 1 | 2 | - | - | - | - |\n"
    "| **20** | 2 | 2 | 4 | 4 | - | - | - | - | - | - | - | - | - | - | - | - | - | - | 2 | 2 | - | - | - | - |\n"
    "| **21** | 1 | 2 | 3 | 4 | 5 | 6 | 7 | 8 | 9 | 10 | 11 | 12 | 13 | 14 | - | - | - | - | - | - | 21 | - | - | - |\n"
    "| **22** | 1 | 2 | 3 | 4 | 22 | 22 | 22 | 22 | 22 | 22 | 22 | 12 | 13 | 14 | - | - | - | - | - | - | - | 22 | - | - |\n"
    "| **23** | - | - | - | - | - | - | - | - | - | - | - | - | - | - | - | - | - | - | - | - | - | - | - | - |\n"
    "| **24** | - | - | - | - | - | - | - | - | - | - | - | - | - | - | - | - | - | - | - | - | - | - | - | - |\n";

// A single table cell. A plain number fills both fields, "a/c" splits into them, and "-" leaves
// both 0.
struct Cell {
  int Arithmetic;
  int Comparison;
};

// Each line becomes a row of cells in column order. For example, "1/15" gives Arithmetic 1 and
// Comparison 15. Rows come back in line order, so row t1 - 1 belongs to left type t1.
std::vector<std::vector<Cell>> ParseDocumented() {
  std::vector<std::vector<Cell>> rows;
  std::istringstream in(Documented);
  std::string line;
  while (std::getline(in, line)) {
    std::vector<Cell> row;
    std::istringstream cells(line);
    std::string cell;
    std::getline(cells, cell, '|');  // before the first bar
    std::getline(cells, cell, '|');  // the row heading
    while (std::getline(cells, cell, '|')) {
      // A piece of only spaces ends up empty: find_first_not_of returns npos, so erase(0, npos)
      // clears it. Then find_last_not_of returns npos, and npos + 1 wraps to 0, so erase(0) leaves
      // it empty.
      cell.erase(0, cell.find_first_not_of(' '));
      cell.erase(cell.find_last_not_of(' ') + 1);
      // A piece holding nothing but spaces adds no cell, so stray spacing cannot shift the
      // columns.
      if (cell.empty()) continue;
      if (cell == "-") {
        row.push_back({0, 0});
      } else if (size_t slash = cell.find('/'); slash != std::string::npos) {
        row.push_back({std::stoi(cell.substr(0, slash)), std::stoi(cell.substr(slash + 1))});
      } else {
        row.push_back({std::stoi(cell), std::stoi(cell)});
      }
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(KDXPromotion, EveryCellMatchesTheDocumentedTable) {
  auto rows = ParseDocumented();
  // Row and column counts are asserted before indexing, so a row lost or split in the text fails
  // here rather than reading out of range.
  ASSERT_EQ(rows.size(), 24u);
  for (int t1 = 1; t1 <= 24; ++t1) {
    ASSERT_EQ(rows[t1 - 1].size(), 24u) << t1;
    for (int t2 = 1; t2 <= 24; ++t2) {
      // Numbers 1-24 are cast straight into TKDXBaseFieldType, so the table's numbering must match
      // the enum's values.
      auto a = static_cast<TKDXBaseFieldType>(t1), b = static_cast<TKDXBaseFieldType>(t2);
      // The third argument picks the column: false reads the arithmetic result, true the
      // comparison result.
      EXPECT_EQ(GetResultDataType(a, b, false), rows[t1 - 1][t2 - 1].Arithmetic) << t1 << "," << t2;
      EXPECT_EQ(GetResultDataType(a, b, true), rows[t1 - 1][t2 - 1].Comparison) << t1 << "," << t2;
    }
  }
}

TEST(KDXPromotion, UnknownTypesAreIncompatibleAndAsymmetricCellsStay) {
  // Codes 0, 25 and 255 fall outside the table and give 0 on either side. The table is not
  // symmetric: 5 with 10 gives 10, but 10 with 5 gives 7, and 12 with 22 gives 22, but 22 with 12
  // gives 12. Swapping operands can change the result.
  struct Case {
    int T1, T2;
    bool ForComparison;
    int Result;
  } cases[] = {
      {0, 7, false, 0}, {7, 0, true, 0}, {25, 7, false, 0}, {7, 255, true, 0},
      {1, 15, false, 1}, {1, 15, true, 15}, {7, 11, false, 8}, {18, 18, true, 0},
      {5, 10, false, 10}, {10, 5, false, 7}, {5, 11, false, 11}, {11, 5, false, 8},
      {12, 22, false, 22}, {22, 12, false, 12}, {5, 9, false, 6}, {9, 5, false, 6},
  };
  for (const Case& c : cases)
    EXPECT_EQ(GetResultDataType(static_cast<TKDXBaseFieldType>(c.T1), static_cast<TKDXBaseFieldType>(c.T2),
                                c.ForComparison),
              c.Result)
        << c.T1 << "," << c.T2;
}

TEST(KDXPromotion, AdvancedTypesKeepAnOperandsOwnTypeWhenItIsTheResult) {
  // Each advanced type resolves to its base type, the base table gives the result, and that result
  // is mapped back to an advanced type. aftNone marks a pair with no result, as a blob with an
  // integer shows.
  struct Case {
    TKDXAdvancedFieldType A1, A2;
    TKDXAdvancedFieldType Result;
  } cases[] = {
      {aftSmallInt, aftAutoInc, aftAutoInc},   // AUTOINC's base 7 is the result
      {aftByte, aftShortInt, aftSmallInt},     // base 6: its first advanced type
      {aftMemo, aftMemo, aftChar},             // two memos meet as CHAR
      {aftGuid, aftInteger, aftGuid},          // GUID's base is CHAR
      {aftBlob, aftInteger, aftNone},
      {aftNone, aftInteger, aftNone},
  };
  for (const Case& c : cases) EXPECT_EQ(GetAdvancedResultDataType(c.A1, c.A2, false), c.Result) << int(c.A1);
  // Here the flag changes the answer: comparing a string with a date promotes to aftDate, while
  // arithmetic on the same pair keeps aftString.
  EXPECT_EQ(GetAdvancedResultDataType(aftString, aftDate, true), aftDate);
  EXPECT_EQ(GetAdvancedResultDataType(aftString, aftDate, false), aftString);
}

}  // namespace
}  // namespace orrivane
