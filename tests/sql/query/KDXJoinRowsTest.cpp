// A join gives the pairs of rows its key equality holds for, and an outer
// join each row of its preserved side that pairs with nothing once more,
// with NULLs for the other side, whichever way the join reads its inputs
// (a merge over sorted rows, seeks into an index from a few driving rows).
// The answers are checked against paths that share nothing with the join:
// the pairs a cross join filtered by the same equality keeps, and the
// unpaired rows a NOT EXISTS sub-select finds. Every key type, each index
// flavour, NULL keys, keys tying on both sides, empty inputs, TOP 0 and a
// WHERE on either side; the other side's columns are also read through an
// expression and through a second join, where a padded side shows NULL.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/session/KDXDatabase.h"
#include "engine/components/session/KDXEngine.h"
#include "tests/components/dataset/NewDatabase.h"
#include "tests/sql/query/KeyColumns.h"
#include "tests/sql/query/QueryTables.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {

class JoinRows : public ::testing::Test {
 protected:
  void SetUp() override { Database = testing::NewDatabase("J", Dir.File("j.kdx")); }

  // L, R and the three-row D afresh, E empty, each with an index of flavour
  // Index over every key column ("": none; "NOCASE" over the texts only).
  // D is small enough beside R for the join to seek R's index per D row.
  void MakeTables(const std::string& Index) {
    Make("L", 23, 0);
    Make("R", 17, 2);
    Make("D", 3, 1);
    Make("E", 0, 0);
    if (!Index.empty()) IndexKeyColumns("J", {"L", "R", "D", "E"}, Index);
  }

  void Make(const std::string& Name, int64_t Rows, int64_t Offset) {
    ASSERT_TRUE(MakeKeyTable("J", Name, Rows, Offset));
  }

  std::vector<std::string> Run(const std::string& Text) { return RunQueryRows("J", Text); }

  static std::vector<std::string> Sorted(std::vector<std::string> Rows) {
    std::sort(Rows.begin(), Rows.end());
    return Rows;
  }

  // One join to check: Kind between the tables Left (aliased L) and Right
  // (aliased R) on key column Key, with Where (on L or R, or empty).
  struct TCase {
    std::string Kind;
    std::string Left;
    std::string Right;
    std::string Key;
    std::string Where;
  };

  // The join's rows, as the columns L.ID, L.k, R.ID + 0, R.k, R.S; R.ID is
  // read through an expression, so through the join's own columns.
  std::vector<std::string> JoinAnswer(const TCase& C, const std::string& Top = "") {
    return Run("SELECT " + Top + Columns(C.Key) + " FROM " + C.Left + " " + C.Kind + " " + C.Right + " ON L." + C.Key +
               " = R." + C.Key + Where(C.Where, " WHERE "));
  }

  // What the join's rows must be, from a filtered cross join and NOT EXISTS.
  std::vector<std::string> ExpectedAnswer(const TCase& C) {
    const std::string& k = C.Key;
    std::vector<std::string> rows = Run("SELECT " + Columns(k) + " FROM " + C.Left + ", " + C.Right + " WHERE L." + k +
                                        " = R." + k + Where(C.Where, " AND "));
    if (C.Kind == "LEFT JOIN") {
      for (const std::string& row :
           Run("SELECT L.ID, L." + k + " FROM " + C.Left + " WHERE NOT EXISTS (SELECT * FROM " + C.Right + " WHERE R." +
               k + " = L." + k + ")" + Where(C.Where, " AND ")))
        rows.push_back(row + "|-|-|-");
    }
    if (C.Kind == "RIGHT JOIN") {
      for (const std::string& row :
           Run("SELECT R.ID + 0, R." + k + ", R.S FROM " + C.Right + " WHERE NOT EXISTS (SELECT * FROM " + C.Left +
               " WHERE L." + k + " = R." + k + ")" + Where(C.Where, " AND ")))
        rows.push_back("-|-|" + row);
    }
    return rows;
  }

  // COUNT(*), COUNT(R.ID), SUM(R.ID) and MAX(L.ID) over Rows as JoinAnswer
  // gives them, "-" for NULL.
  static std::string TotalsOf(const std::vector<std::string>& Rows) {
    int64_t paired = 0, sum = 0, maxLeft = -1;
    for (const std::string& row : Rows) {
      const size_t first = row.find('|'), second = row.find('|', first + 1), third = row.find('|', second + 1);
      if (row.compare(0, first, "-") != 0) maxLeft = std::max<int64_t>(maxLeft, std::stoll(row.substr(0, first)));
      const std::string right = row.substr(second + 1, third - second - 1);
      if (right == "-") continue;
      ++paired;
      sum += std::stoll(right);
    }
    return std::to_string(Rows.size()) + "|" + std::to_string(paired) + "|" + (paired ? std::to_string(sum) : "-") +
           "|" + (maxLeft >= 0 ? std::to_string(maxLeft) : "-");
  }

  static std::string Columns(const std::string& Key) { return "L.ID, L." + Key + ", R.ID + 0, R." + Key + ", R.S"; }
  static std::string Where(const std::string& Condition, const std::string& Joiner) {
    return Condition.empty() ? "" : Joiner + Condition;
  }

  void ExpectJoinRows(const TCase& C, const std::string& Label) {
    const std::string text = C.Left + " " + C.Kind + " " + C.Right + " ON " + C.Key + " " + C.Where + " " + Label;
    try {
      const std::vector<std::string> answer = JoinAnswer(C);
      EXPECT_EQ(Sorted(answer), Sorted(ExpectedAnswer(C))) << text;
      EXPECT_TRUE(JoinAnswer(C, "TOP 0 ").empty()) << text;
      // Aggregates read the join's columns as each row comes, not from a
      // copy of the rows: a padded R gives no count and no sum.
      const std::vector<std::string> totals =
          Run("SELECT COUNT(*), COUNT(R.ID), SUM(R.ID), MAX(L.ID) FROM " + C.Left + " " + C.Kind + " " + C.Right +
              " ON L." + C.Key + " = R." + C.Key + Where(C.Where, " WHERE "));
      EXPECT_EQ(totals, std::vector<std::string>{TotalsOf(answer)}) << text;
      // The same join under a second one that pairs each row with its own
      // L row again: the columns of a padded R, read down two joins, are
      // still NULL, and no row is lost or doubled.
      if (C.Left == "L" && C.Kind != "RIGHT JOIN") {
        const std::string nested = "SELECT " + Columns(C.Key) + " FROM L " + C.Kind + " " + C.Right + " ON L." + C.Key +
                                   " = R." + C.Key + " JOIN L AS M ON M.ID = L.ID" + Where(C.Where, " WHERE ");
        EXPECT_EQ(Sorted(Run(nested)), Sorted(answer)) << nested << " " << Label;
      }
    } catch (const std::exception& e) {
      ADD_FAILURE() << text << ": " << e.what();
    }
  }

  TKDXEngineScope Engine;
  testing::TempDir Dir;
  std::unique_ptr<TKDXDatabase> Database;
};

TEST_F(JoinRows, EveryJoinKindGivesThePairsItsKeysMatchAndItsUnpairedRows) {
  struct TInputs {
    std::string Left, Right;
  };
  // Both inputs large (a merge), a few driving rows (seeks where the index
  // allows), and each side empty.
  const std::vector<TInputs> inputs = {{"L", "R"}, {"D AS L", "R"}, {"L", "E AS R"}, {"E AS L", "R"}};
  const std::vector<std::pair<std::string, std::vector<std::string>>> kinds = {
      {"JOIN", {"", "L.ID > 5", "R.ID < 9"}},
      {"LEFT JOIN", {"", "L.ID > 5"}},
      {"RIGHT JOIN", {"", "R.ID < 9"}},
  };
  for (const std::string index : {"", "ASC", "DESC", "NOCASE"}) {
    MakeTables(index);
    for (size_t c = 1; c < kKeyColumns.size(); ++c) {
      for (const TInputs& in : inputs) {
        for (const auto& [kind, wheres] : kinds) {
          for (const std::string& where : wheres)
            ExpectJoinRows({kind, in.Left, in.Right, kKeyColumns[c].Name, where}, "(index " + index + ")");
        }
      }
    }
  }
}

// The fixture has what the cases above rely on: keys that pair, rows of
// each preserved side that pair with nothing, and NULL keys.
TEST_F(JoinRows, TheFixtureHasPairsUnpairedRowsAndNullKeys) {
  MakeTables("");
  for (const std::string key : {"I", "S", "F", "DT"}) {
    const TCase left{"LEFT JOIN", "L", "R", key, ""};
    const std::vector<std::string> rows = ExpectedAnswer(left);
    const auto padded =
        std::count_if(rows.begin(), rows.end(), [](const std::string& Row) { return Row.ends_with("|-|-|-"); });
    EXPECT_GT(padded, 0) << key;
    EXPECT_GT(static_cast<int64_t>(rows.size()) - padded, 23) << key;  // some L rows pair with several R rows
    EXPECT_FALSE(Run("SELECT ID FROM L WHERE " + key + " IS NULL").empty()) << key;
  }
}

}  // namespace
}  // namespace orrivane
