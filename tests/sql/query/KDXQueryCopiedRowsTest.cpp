// The rows a node copies into its result table are the stored rows, value
// for value: every column type (NULLs, texts of full length and empty, wide
// texts, memos and BLOBs), under a select list, a WHERE that keeps none,
// some or all rows, TOP, ORDER BY, UNION ALL and a join, over a table with
// rows and an empty one, with result tables on disk (a plain database) and
// in memory (an encrypted one). The expected rows are read from the stored
// table itself, so that the copy is checked against what was written.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/dataset/KDXTable.h"
#include "engine/components/session/KDXDatabase.h"
#include "engine/components/session/KDXEngine.h"
#include "tests/sql/query/QueryTables.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {

const std::vector<TQueryColumn> kCopiedColumns = {
    {"ID", aftInteger, 0},    {"SI", aftSmallInt, 0}, {"B", aftLargeInt, 0},    {"F", aftFloat, 0},
    {"S", aftString, 6},      {"WS", aftWideString, 6}, {"DT", aftDate, 0},     {"TS", aftTimeStamp, 0},
    {"W", aftWord, 0},        {"L", aftLogical, 0},   {"CU", aftCurrency, 0},   {"M", aftMemo, 0},
    {"BL", aftBlob, 0}};

constexpr int32_t kCopiedRows = 7;

// Column C of row R (ID R + 1): row 0 is NULL but for its ID, row 1 holds
// texts of the full length, row 2 empty texts, the others what varies.
void CopiedValueOf(size_t C, int32_t R, TKDXVariant& Value) {
  Value.Clear(bftNone);
  if (C == 0) {
    Value.SetAsInteger(R + 1);
    return;
  }
  if (R == 0 || (R > 2 && (R + static_cast<int32_t>(C)) % 5 == 0)) return;
  const std::string text = R == 1 ? "abcdef" : R == 2 ? "" : "t" + std::to_string(R);
  switch (kCopiedColumns[C].Type) {
    case aftSmallInt: Value.SetAsSmallInt(static_cast<int16_t>(R * 100 - 300)); break;
    case aftLargeInt: Value.SetAsLargeInt((R - 3) * 5000000000LL); break;
    case aftFloat: Value.SetAsDouble(R * 0.25 - 1); break;
    case aftString: Value.SetAsString(text); break;
    case aftWideString: Value.SetAsWideString(R == 1 ? u"\u00e9bcd\u00e9f" : R == 2 ? u"" : u"w\u00e9"); break;
    case aftDate: Value.SetAsDate(738000 + R); break;
    case aftTimeStamp: Value.SetAsTimeStamp(TKDXTimeStamp{738000 + R, R * 1000}); break;
    case aftWord: Value.SetAsWord(static_cast<uint16_t>(R * 9000)); break;
    case aftLogical: Value.SetAsBoolean(R % 2 == 0); break;
    case aftCurrency: Value.SetAsCurrency(R - 2.5); break;
    case aftMemo: Value.SetAsString(std::string(static_cast<size_t>(R) * 300, static_cast<char>('a' + R))); break;
    case aftBlob: {
      std::string bytes(static_cast<size_t>(R) * 700, '\0');
      for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + static_cast<size_t>(R));
      Value.SetAsString(bytes);
      break;
    }
    default: break;
  }
}

// The columns, qualified by Qualifier, but for the last (the BLOB) unless
// WithBlob.
std::string CopiedColumnList(const std::string& Qualifier, bool WithBlob = true) {
  std::string list;
  const size_t count = kCopiedColumns.size() - (WithBlob ? 0 : 1);
  for (size_t i = 0; i < count; ++i) list += (list.empty() ? "" : ", ") + Qualifier + kCopiedColumns[i].Name;
  return list;
}

// A stored row as ResultRowTexts gives a result's row, of every column and
// of all but the BLOB, with its ID.
struct TCopiedStoredRow {
  int32_t Id;
  std::string Text;
  std::string TextWithoutBlob;
};

std::vector<TCopiedStoredRow> CopiedStoredRows(const std::string& Database, const std::string& Name) {
  TKDXTable table;
  table.SetDatabaseName(Database);
  table.SetTableName(Name);
  table.Open();
  std::vector<TCopiedStoredRow> rows;
  for (table.First(); !table.Eof(); table.Next()) {
    TCopiedStoredRow row{static_cast<int32_t>(table.Fields()[0].AsInteger()), "", ""};
    for (int32_t i = 0; i < table.FieldCount(); ++i) {
      const TField& field = table.Fields()[i];
      if (i + 1 == table.FieldCount()) row.TextWithoutBlob = row.Text;
      row.Text += (i ? "|" : "") + (field.IsNull() ? std::string("-") : field.AsString());
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

// Whether the result tables live in memory: those of an encrypted database do.
class QueryCopiedRows : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    Database = std::make_unique<TKDXDatabase>();
    Database->SetDatabaseName("C");
    Database->SetDatabaseFileName(Dir.File("c.kdx"));
    if (GetParam()) {
      Database->SetCipherId(1);
      Database->SetPassword("secret");
    }
    Database->CreateDatabase();
    if (GetParam()) Database->SetPassword("secret");
    Make("T", kCopiedRows);
    Make("E", 0);
    RunQueryRows("C", "CREATE TABLE U (K INTEGER)");
    for (int32_t k : {3, 1, 6, 2}) RunQueryRows("C", "INSERT INTO U VALUES (" + std::to_string(k) + ")");
  }

  void Make(const std::string& Name, int32_t Rows) {
    ASSERT_TRUE(MakeTypedTable("C", Name, kCopiedColumns, Rows, [](size_t C, int64_t R, TKDXVariant& Value) {
      CopiedValueOf(C, static_cast<int32_t>(R), Value);
    }));
  }

  TKDXEngineScope Engine;
  testing::TempDir Dir;
  std::unique_ptr<TKDXDatabase> Database;
};

TEST_P(QueryCopiedRows, EveryShapeCopiesTheStoredValues) {
  using TKeep = std::function<bool(int32_t)>;
  struct TWhere {
    std::string Text;
    TKeep Keeps;
  };
  const std::vector<TWhere> wheres = {{"", [](int32_t) { return true; }},
                                      {" WHERE ID < 0", [](int32_t) { return false; }},
                                      {" WHERE ID > 3 OR ID = 2", [](int32_t Id) { return Id > 3 || Id == 2; }},
                                      {" WHERE ID > 0", [](int32_t) { return true; }}};
  const std::vector<int32_t> joined = {3, 1, 6, 2};
  const std::string all = CopiedColumnList("");
  for (const char* table : {"T", "E"}) {
    const std::vector<TCopiedStoredRow> stored = CopiedStoredRows("C", table);
    ASSERT_EQ(stored.size(), std::string(table) == "T" ? static_cast<size_t>(kCopiedRows) : 0u);
    for (const TWhere& where : wheres) {
      std::vector<std::string> kept, keptWithoutBlob, inJoin;
      for (const TCopiedStoredRow& row : stored) {
        if (!where.Keeps(row.Id)) continue;
        kept.push_back(row.Text);
        keptWithoutBlob.push_back(row.TextWithoutBlob);
        // The join gives its rows in the order of the key it joins on.
        if (std::find(joined.begin(), joined.end(), row.Id) != joined.end()) inJoin.push_back(row.Text);
      }
      std::vector<std::string> reversed(kept.rbegin(), kept.rend());
      std::vector<std::string> twice = keptWithoutBlob;
      twice.insert(twice.end(), keptWithoutBlob.begin(), keptWithoutBlob.end());
      std::vector<std::string> firstTwo(kept.begin(), kept.begin() + std::min<std::ptrdiff_t>(2, std::ssize(kept)));
      const std::string from = std::string(" FROM ") + table + where.Text;
      const struct {
        std::string Text;
        const std::vector<std::string>& Rows;
      } cases[] = {
          {"SELECT " + all + from, kept},
          {"SELECT TOP 2 " + all + from, firstTwo},
          {"SELECT " + all + from + " ORDER BY ID DESC", reversed},
          // A set operation keeps only columns whose values compare: no BLOB.
          {"SELECT " + CopiedColumnList("", false) + from + " UNION ALL SELECT " + CopiedColumnList("", false) + from,
           twice},
          {"SELECT " + CopiedColumnList(std::string(table) + ".") + " FROM U JOIN " + table + " ON U.K = " + table +
               ".ID" + where.Text,
           inJoin},
      };
      for (const auto& c : cases) EXPECT_EQ(RunQueryRows("C", c.Text), c.Rows) << c.Text;
    }
  }
}

// UNION ALL over pairs of column types: the same type (copied as stored),
// types the result converts to, texts of other kinds and sizes, NULLs, an
// empty input, and a memo column (whose result table posts each row in
// full). The rows are pinned as the copy gives them.
TEST_P(QueryCopiedRows, UnionAllOfTypePairsGivesTheRowsOfBothInputs) {
  const struct {
    std::string Text;
    std::vector<std::string> Rows;
  } cases[] = {
      // The result keeps the first input's type: a large integer beyond a
      // small integer's range is cut to its low 16 bits.
      {"SELECT SI FROM T UNION ALL SELECT B FROM T WHERE ID > 5",
       {"-", "-200", "-100", "0", "-", "200", "300", "-7168", "-10752"}},
      {"SELECT ID FROM T WHERE ID < 4 UNION ALL SELECT F FROM T WHERE ID > 4", {"1", "2", "3", "0", "0", "0"}},
      {"SELECT DT FROM T WHERE ID < 4 UNION ALL SELECT TS FROM T WHERE ID > 4",
       {"-", "7/30/2021", "7/31/2021", "8/2/2021", "8/3/2021", "8/4/2021"}},
      {"SELECT S FROM T WHERE ID < 4 UNION ALL SELECT WS FROM T WHERE ID > 4",
       {"-", "abcdef", "-", "w\xC3\xA9", "-", "w\xC3\xA9"}},
      {"SELECT W FROM T WHERE ID < 4 UNION ALL SELECT ID FROM T WHERE ID > 4", {"-", "9000", "18000", "5", "6", "7"}},
      {"SELECT L, CU FROM T WHERE ID < 3 UNION ALL SELECT L, CU FROM T WHERE ID > 5",
       {"-|-", "False|-1.5", "False|-", "-|3.5"}},
      {"SELECT ID, M FROM T WHERE ID < 3 UNION ALL SELECT ID, M FROM T WHERE ID = 4",
       {"1|-", "2|" + std::string(300, 'b') + '\0', "4|" + std::string(900, 'd') + '\0'}},
      {"SELECT S FROM E UNION ALL SELECT S FROM T WHERE ID < 3", {"-", "abcdef"}},
      {"SELECT S FROM T WHERE ID < 3 UNION ALL SELECT S FROM E", {"-", "abcdef"}},
      {"SELECT 'abcdefghij' FROM U WHERE K < 3 UNION ALL SELECT S FROM T WHERE ID < 4",
       {"abcdefghij", "abcdefghij", "-", "abcdef", "-"}},
      {"SELECT S FROM T WHERE ID < 4 UNION ALL SELECT 'abcdefghij' FROM U WHERE K < 3",
       {"-", "abcdef", "-", "abcdefghij", "abcdefghij"}},
  };
  for (const auto& c : cases) EXPECT_EQ(RunQueryRows("C", c.Text), c.Rows) << c.Text;
}

INSTANTIATE_TEST_SUITE_P(ResultTables, QueryCopiedRows, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& Info) {
                           return Info.param ? "InMemory" : "OnDisk";
                         });

}  // namespace
}  // namespace orrivane
