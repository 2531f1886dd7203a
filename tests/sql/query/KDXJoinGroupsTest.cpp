// GROUP BY over a join gives the rows, order and aggregates of the same
// grouping over the join's rows read through a derived table: for each key
// type and join kind, grouped on a column of either side, with aggregates
// that see their rows' sequence (a sum of inexact doubles, MIN and MAX of texts
// differing only in case), HAVING, NULL keys and groups, duplicates on both
// sides, empty inputs, with and without indexes, and more groups than are
// hashed.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/components/session/KDXDatabase.h"
#include "engine/components/session/KDXEngine.h"
#include "tests/components/dataset/NewDatabase.h"
#include "tests/sql/query/KeyColumns.h"
#include "tests/sql/query/QueryTables.h"
#include "tests/sql/query/SameAnswers.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {

class JoinGroups : public ::testing::Test {
 protected:
  void SetUp() override { Database = testing::NewDatabase("G", Dir.File("g.kdx")); }

  // L and R afresh, E empty, each with an index of flavour Index over every
  // key column ("": none; "NOCASE" over the texts only).
  void MakeTables(const std::string& Index) {
    Make("L", 23, 0);
    Make("R", 17, 2);
    Make("E", 0, 0);
    if (!Index.empty()) IndexKeyColumns("G", {"L", "R", "E"}, Index);
  }

  void Make(const std::string& Name, int64_t Rows, int64_t Offset) { ASSERT_TRUE(MakeKeyTable("G", Name, Rows, Offset)); }

  std::vector<std::string> Run(const std::string& Text) { return RunQueryRows("G", Text); }

  // The grouping over the join and the same grouping over the join's rows
  // read through a derived table give the same rows in the same order.
  void ExpectSameGroups(const std::string& From, const std::string& Group, const std::string& Having,
                        const std::string& Label) {
    const std::string columns = Group + " AS G, R.F * 0.1 AS RF, R.S AS RS, L.S AS LS, R.I AS RI, L.WS AS LWS";
    const std::string aggregates = ", COUNT(*), SUM(RF), MIN(RS), MAX(LS), SUM(RI), AVG(RF), COUNT(RS), MAX(LWS)";
    const std::string having = Having.empty() ? "" : " HAVING " + Having;
    std::string direct = "SELECT " + Group + ", COUNT(*), SUM(R.F * 0.1), MIN(R.S), MAX(L.S), SUM(R.I), AVG(R.F * 0.1), "
                         "COUNT(R.S), MAX(L.WS) FROM " + From + " GROUP BY " + Group;
    if (!Having.empty()) direct += " HAVING " + Having;
    const std::string derived =
        "SELECT G" + aggregates + " FROM (SELECT " + columns + " FROM " + From + ") D GROUP BY G" + having;
    ExpectSameAnswer("G", direct, derived, Label);
  }

  TKDXEngineScope Engine;
  testing::TempDir Dir;
  std::unique_ptr<TKDXDatabase> Database;
};

TEST_F(JoinGroups, GroupsOverAJoinMatchTheGroupsOverItsRows) {
  const std::vector<std::string> kinds = {"JOIN", "LEFT JOIN", "RIGHT JOIN", "FULL JOIN"};
  for (const std::string index : {"", "ASC", "DESC", "NOCASE"}) {
    MakeTables(index);
    for (size_t c = 1; c < kKeyColumns.size(); ++c) {
      const std::string k = kKeyColumns[c].Name;
      for (const std::string& kind : kinds) {
        const std::string from = "L " + kind + " R ON L." + k + " = R." + k;
        const std::string label = "(index " + index + ")";
        ExpectSameGroups(from, "L." + k, "", label);
        ExpectSameGroups(from, "R.S", "", label);
        ExpectSameGroups(from, "L.F", "COUNT(*) > 1", label);
        ExpectSameGroups(from + " AND R.ID > L.ID - 9", "R.DT", "", label);
        ExpectSameGroups("E AS L " + kind + " R ON L." + k + " = R." + k, "R." + k, "", label);
        ExpectSameGroups("L " + kind + " E AS R ON L." + k + " = R." + k, "L.I", "", label);
      }
    }
    ExpectSameGroups("L, R", "L.S", "COUNT(*) > 40", "cross");
  }
}

// More groups than the hashed way keeps: the join's rows are sorted after
// all, and still give each group's rows in the join's sequence.
TEST_F(JoinGroups, ManyGroupsOverAJoinMatchTheGroupsOverItsRows) {
  Make("BL", 5000, 0);
  Make("BR", 4500, 1);
  const std::string derived =
      "SELECT G, COUNT(*), SUM(F), MIN(S) FROM (SELECT BL.ID AS G, BR.F * 0.1 AS F, BR.S AS S FROM BL JOIN BR ON BL.ID = "
      "BR.ID) D GROUP BY G";
  const std::string direct =
      "SELECT BL.ID, COUNT(*), SUM(BR.F * 0.1), MIN(BR.S) FROM BL JOIN BR ON BL.ID = BR.ID GROUP BY BL.ID";
  const std::vector<std::string> expected = Run(derived);
  EXPECT_GT(expected.size(), 4096u);
  EXPECT_EQ(Run(direct), expected);
}

}  // namespace
}  // namespace orrivane
