// Sub-selects inside expressions, run through the query component: scalar
// values, EXISTS, IN, ANY / SOME and ALL, correlated ones, in the select
// list, WHERE and HAVING; their errors; the row form of UPDATE; and that a
// failing sub-select leaves the statement's lexer and the outer cursor as
// they were.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/session/KDXDatabase.h"
#include "engine/components/dataset/KDXTable.h"
#include "engine/components/session/KDXEngine.h"
#include "engine/query/expr/KDXExpression.h"
#include "engine/query/lexer/KDXLexer.h"
#include "engine/sql/query/KDXQuery.h"
#include "engine/sql/rows/KDXTableRows.h"
#include "engine/sql/subquery/KDXExprNodeSubquery.h"
#include "engine/storage/table/cursor/KDXCursor.h"
#include "platform/os/Clock.h"
#include "tests/sql/query/QueryTables.h"
#include "tests/support/ExpectKDXError.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {

using TRows = std::vector<std::string>;

// t (k, a): 1 10 | 2 20 | 3 NULL
// u (k, x, y): 1 100 p | 2 200 q | 2 201 r | 4 NULL s
// n (v): 1 | 10 | NULL        e (k): empty
class Subquery : public ::testing::Test {
 protected:
  Subquery() : Engine(TEnv::System().WithClock(Clock)) {}

  void SetUp() override {
    Database.SetDatabaseName("S");
    Database.SetDatabaseFileName(Dir.File("s.kdx"));
    Database.CreateDatabase();
    for (const char* sql : {"CREATE TABLE t (k INTEGER, a INTEGER)", "INSERT INTO t VALUES (1, 10), (2, 20), (3, NULL)",
                            "CREATE TABLE u (k INTEGER, x INTEGER, y CHAR(8))",
                            "INSERT INTO u VALUES (1, 100, 'p'), (2, 200, 'q'), (2, 201, 'r'), (4, NULL, 's')",
                            "CREATE TABLE n (v INTEGER)", "INSERT INTO n VALUES (1), (10), (NULL)",
                            "CREATE TABLE e (k INTEGER)"})
      Exec(sql);
  }

  int64_t Exec(const std::string& Sql) {
    TKDXQuery query;
    query.SetDatabaseName("S");
    query.SetSQL(Sql);
    query.ExecSQL();
    return query.RowsAffected();
  }

  // The rows of a SELECT as "v|v", NULL as "-", in the order read.
  TRows Rows(const std::string& Sql) {
    TKDXQuery query;
    query.SetDatabaseName("S");
    query.SetSQL(Sql);
    query.ExecSQL();
    return ResultRowTexts(query);
  }

  // w (k, a, s): 1 0 o | 2 0 o | 3 0 o, the table the data statements change.
  void MakeW() {
    Exec("CREATE TABLE w (k INTEGER, a INTEGER, s CHAR(8))");
    Exec("INSERT INTO w VALUES (1, 0, 'o'), (2, 0, 'o'), (3, 0, 'o')");
  }

  struct TQuery {
    std::string Sql;
    TRows Expected;
  };
  // Each SELECT gives its rows, in the order read.
  void ExpectRows(const std::vector<TQuery>& Queries) {
    for (const TQuery& c : Queries) {
      SCOPED_TRACE(c.Sql);
      EXPECT_EQ(Rows(c.Sql), c.Expected);
    }
  }

  struct TChange {
    const char* Sql;
    int64_t Affected;
    TRows After;  // w's rows afterwards
  };
  // Runs each statement in turn: the rows it reports, then w as it stands.
  void ExpectChanges(const std::vector<TChange>& Changes) {
    for (const TChange& c : Changes) {
      SCOPED_TRACE(c.Sql);
      EXPECT_EQ(Exec(c.Sql), c.Affected);
      EXPECT_EQ(Rows("SELECT k, a, s FROM w ORDER BY k"), c.After);
    }
  }

  struct TRefusal {
    const char* Sql;
    int32_t Code;
    const char* Message;
  };
  void ExpectRefusals(const std::vector<TRefusal>& Refusals) {
    for (const TRefusal& c : Refusals) {
      SCOPED_TRACE(c.Sql);
      EXPECT_TRUE(RaisesKDXError([&] { Exec(c.Sql); }, c.Code, c.Message));
    }
  }

  ManualClock Clock;
  TKDXEngineScope Engine;
  testing::TempDir Dir;
  TKDXDatabase Database;
};

TEST_F(Subquery, EachKindOfSubSelectGivesTheSqlAnswer) {
  ExpectRows({
      // Scalar: the value of the one row; no row gives NULL in a value.
      {"SELECT k, (SELECT MAX(x) FROM u) FROM t ORDER BY k", {"1|201", "2|201", "3|201"}},
      {"SELECT k, (SELECT x FROM u WHERE k = 99) FROM t ORDER BY k", {"1|-", "2|-", "3|-"}},
      {"SELECT k FROM t WHERE a = (SELECT MAX(a) FROM t)", {"2"}},
      // Correlated: run again for each outer row.
      {"SELECT k, (SELECT COUNT(*) FROM u WHERE u.k = t.k) FROM t ORDER BY k", {"1|1", "2|2", "3|0"}},
      {"SELECT k FROM t WHERE EXISTS (SELECT * FROM u WHERE u.k = t.k) ORDER BY k", {"1", "2"}},
      {"SELECT k FROM t WHERE NOT EXISTS (SELECT * FROM u WHERE u.k = t.k)", {"3"}},
      {"SELECT k FROM t WHERE a < (SELECT MIN(x) FROM u WHERE u.k = t.k) ORDER BY k", {"1", "2"}},
      // A table read under an alias answers to the alias only, so t.k is
      // the enclosing row's.
      {"SELECT k, (SELECT COUNT(*) FROM t AS x WHERE x.k < t.k) FROM t ORDER BY k", {"1|0", "2|1", "3|2"}},
      {"SELECT k FROM t WHERE EXISTS (SELECT * FROM e)", {}},
      // IN, three-valued: a NULL among the values leaves a miss unknown;
      // over no rows IN is false and NOT IN true.
      {"SELECT k FROM t WHERE k IN (SELECT k FROM u) ORDER BY k", {"1", "2"}},
      {"SELECT k, CASE WHEN k IN (SELECT v FROM n) THEN 'in' WHEN k NOT IN (SELECT v FROM n) THEN 'out' "
       "ELSE 'unknown' END FROM t ORDER BY k",
       {"1|in", "2|unknown", "3|unknown"}},
      {"SELECT k FROM t WHERE k NOT IN (SELECT v FROM n)", {}},
      {"SELECT k FROM t WHERE k NOT IN (SELECT k FROM e) ORDER BY k", {"1", "2", "3"}},
      {"SELECT k FROM t WHERE a IN (SELECT k FROM e) OR a NOT IN (SELECT x FROM u WHERE x > 0) ORDER BY k",
       {"1", "2"}},
      // ANY / SOME and ALL, with the empty result and NULLs.
      {"SELECT k FROM t WHERE k > ALL (SELECT k FROM e) ORDER BY k", {"1", "2", "3"}},
      {"SELECT k FROM t WHERE k > ANY (SELECT k FROM e)", {}},
      {"SELECT k FROM t WHERE k >= ALL (SELECT k FROM u WHERE k < 3) ORDER BY k", {"2", "3"}},
      {"SELECT k FROM t WHERE k = SOME (SELECT k FROM u) ORDER BY k", {"1", "2"}},
      {"SELECT k FROM t WHERE k < ALL (SELECT x FROM u)", {}},
      {"SELECT k FROM t WHERE NOT (k > ALL (SELECT x FROM u)) ORDER BY k", {"1", "2", "3"}},
      {"SELECT k FROM t WHERE k < ANY (SELECT x FROM u WHERE u.k = t.k) ORDER BY k", {"1", "2"}},
      // HAVING, uncorrelated and over the group's own column.
      {"SELECT k, COUNT(*) FROM u GROUP BY k HAVING COUNT(*) > (SELECT COUNT(*) FROM t WHERE a > 15)", {"2|2"}},
      {"SELECT k FROM u GROUP BY k HAVING EXISTS (SELECT * FROM t WHERE t.k = u.k) ORDER BY k", {"1", "2"}},
      // A condition above an outer join stays there: were it pushed into
      // u, the padded rows of k = 2 would pass.
      {"SELECT t.k, u.x FROM t LEFT JOIN u ON t.k = u.k WHERE u.x NOT IN (SELECT x FROM u WHERE x > 150)",
       {"1|100"}},
  });
}

TEST_F(Subquery, ASubSelectInTheSelectListShowsValuesOfTheEnclosingRow) {
  ExpectRows({
      // The shown column itself reads the enclosing row; no match gives NULL.
      {"SELECT k, (SELECT t.a + x FROM u WHERE u.k = t.k AND x < 201) FROM t ORDER BY k", {"1|110", "2|220", "3|-"}},
      {"SELECT k, (SELECT MAX(x) - t.a FROM u WHERE u.k = t.k) AS d FROM t ORDER BY k", {"1|90", "2|181", "3|-"}},
      // Ordered by the sub-select's value, under its alias.
      {"SELECT k, (SELECT COUNT(*) + t.k FROM u WHERE u.k <= t.k) AS c FROM t ORDER BY c DESC", {"3|6", "2|5", "1|2"}},
      // Beside a computed column of the enclosing query, and with no WHERE
      // of its own: the outer columns alone make it correlated.
      {"SELECT k * 2, (SELECT t.k FROM e) FROM t ORDER BY k", {"2|-", "4|-", "6|-"}},
      {"SELECT k, (SELECT MIN(v) + t.k FROM n) FROM t ORDER BY k", {"1|2", "2|3", "3|4"}},
      // The same in WHERE, and a shown column that is the enclosing row's own.
      {"SELECT k FROM t WHERE k + 100 < (SELECT MAX(x) - t.a FROM u WHERE u.k = t.k)", {"2"}},
      {"SELECT k, (SELECT t.a FROM u WHERE u.x = 100) FROM t ORDER BY k", {"1|10", "2|20", "3|-"}},
      // A select item is a value, so EXISTS shows through CASE; it is run
      // again for each row.
      {"SELECT k, CASE WHEN EXISTS (SELECT * FROM u WHERE u.k = t.k AND x > t.a + 150) THEN 'y' ELSE 'n' END "
       "FROM t ORDER BY k",
       {"1|n", "2|y", "3|n"}},
  });
}

TEST_F(Subquery, ANestedSubSelectReadsTheOutermostRow) {
  ExpectRows({
      // Two levels down: shown, then in WHERE, beside the middle query's
      // own columns.
      {"SELECT k, (SELECT (SELECT t.a + v FROM n WHERE v = 1) FROM u WHERE u.k = t.k AND x < 201) FROM t ORDER BY k",
       {"1|11", "2|21", "3|-"}},
      {"SELECT k, (SELECT COUNT(*) FROM u WHERE EXISTS (SELECT * FROM n WHERE n.v = t.k AND u.x > 150)) FROM t "
       "ORDER BY k",
       {"1|2", "2|0", "3|0"}},
      {"SELECT k FROM t WHERE EXISTS (SELECT * FROM u WHERE u.k = t.k AND x IN (SELECT v * t.a FROM n)) ORDER BY k",
       {"1", "2"}},
  });
  // And for the row a data statement changes.
  MakeW();
  ExpectChanges({
      {"UPDATE w SET a = (SELECT MAX(x) FROM u WHERE x IN (SELECT v * 100 + w.k - 1 FROM n))", 3,
       {"1|100|o", "2|-|o", "3|-|o"}},
  });
}

TEST_F(Subquery, ADemandTheResultDoesNotMeetIsRaised) {
  ExpectRefusals({
      {"SELECT k FROM t WHERE a = (SELECT x FROM u WHERE 1 = 0)", 20249,
       "Subquery must have one row, but it contains 0 rows - Native error: 20249"},
      {"SELECT k FROM t WHERE a = (SELECT x FROM u)", 20247, "Subquery must have only one row - Native error: 20247"},
      {"SELECT k FROM t WHERE a = (SELECT k, x FROM u WHERE x = 100)", 20246,
       "Subquery must have only one result field, but subquery's FieldCount=2 - Native error: 20246"},
      // A select item is a value expression, which EXISTS is not.
      {"SELECT k, EXISTS (SELECT * FROM u WHERE u.k = t.k) FROM t", 30163,
       "Field name expected, but 'EXISTS' found at line 1, column 11 - Native error: 30163"},
      {"SELECT k FROM t WHERE k IN (SELECT k, x FROM u)", 20246,
       "Subquery must have only one result field, but subquery's FieldCount=2 - Native error: 20246"},
  });
}

TEST_F(Subquery, AFilterNeverRunsASubSelect) {
  TKDXTable table;
  table.SetDatabaseName("S");
  table.SetTableName("t");
  table.Open();
  TKDXExpression filter;
  EXPECT_TRUE(RaisesKDXError([&] { filter.ParseFilter(table.Cursor(), "k IN (SELECT k FROM u)", false, false); },
                             30507, "Sub-queries are not supported here at line 1, column 7 - Native error: 30507"));
}

TEST_F(Subquery, AFailingRunGivesBackTheLexerPlaceAndTheOuterRow) {
  RegisterSubqueries();
  TKDXQuery query;
  query.SetDatabaseName("S");
  // The inner scalar operand finds two rows while the outer SELECT runs.
  TKDXLexer lexer("SELECT x FROM u WHERE x = (SELECT x FROM u) ; SELECT 1 FROM t", nullptr);
  ASSERT_TRUE(lexer.NextCommand());
  TKDXExprNodeSubquery node(&query, lexer);
  EXPECT_FALSE(node.Correlated());
  EXPECT_EQ(lexer.GetPosition(), 13);  // after the SELECT: the end of the command

  TKDXTable outer;
  outer.SetDatabaseName("S");
  outer.SetTableName("t");
  outer.Open();
  TKDXCursor* cursor = outer.Cursor();
  uint8_t* own = cursor->CurrentRecordBuffer();
  node.BindToCursor(cursor, nullptr, nullptr);
  std::vector<uint8_t> enclosingRow(static_cast<size_t>(cursor->RecordBufferSize()), 0);
  node.BindToRecordBuffer(enclosingRow.data(), false);

  ASSERT_TRUE(lexer.NextCommand());
  lexer.SetPosition(2);
  EXPECT_TRUE(RaisesKDXError([&] { node.GetValue(); }, 20247, "Subquery must have only one row - Native error: 20247"));
  EXPECT_EQ(cursor->CurrentRecordBuffer(), own);
  EXPECT_EQ(lexer.CurrentCommandIndex(), 1);
  EXPECT_EQ(lexer.GetPosition(), 2);
}

TEST_F(Subquery, TheRowFormOfUpdateTakesTheSubSelectsFirstRow) {
  MakeW();
  ExpectChanges({
      // Correlated: each row its own; a row without a match gets NULLs.
      {"UPDATE w SET (a, s) = (SELECT x, y FROM u WHERE u.k = w.k AND x < 201)", 3,
       {"1|100|p", "2|200|q", "3|-|-"}},
      // Uncorrelated, with a condition on the rows changed.
      {"UPDATE w SET (s, a) = (SELECT y, x FROM u WHERE x = 201) WHERE k >= 2", 2, {"1|100|p", "2|201|r", "3|201|r"}},
      {"UPDATE w SET (a) = (SELECT MAX(a) FROM w)", 3, {"1|201|p", "2|201|r", "3|201|r"}},
  });
}

TEST_F(Subquery, SubSelectsChooseAndComputeTheRowsThatUpdateAndDeleteChange) {
  MakeW();
  ExpectChanges({
      // The assigned value reads the row being changed in its shown column.
      {"UPDATE w SET a = (SELECT MIN(x) + w.k FROM u WHERE u.k >= w.k) WHERE k < 3", 2,
       {"1|101|o", "2|202|o", "3|0|o"}},
      {"UPDATE w SET a = 0", 3, {"1|0|o", "2|0|o", "3|0|o"}},
      {"UPDATE w SET a = (SELECT MAX(x) FROM u WHERE u.k = w.k) WHERE k IN (SELECT k FROM u)", 2,
       {"1|100|o", "2|201|o", "3|0|o"}},
      {"DELETE FROM w WHERE NOT EXISTS (SELECT * FROM u WHERE u.k = w.k)", 1, {"1|100|o", "2|201|o"}},
      {"DELETE FROM w WHERE a > ALL (SELECT x FROM u WHERE x < 201)", 1, {"1|100|o"}},
  });
}

TEST_F(Subquery, TheRowFormOfUpdateRefusesWhatItCannotAssign) {
  MakeW();
  ExpectRefusals({
      {"UPDATE w SET (a, s = 1) = (SELECT x, y FROM u)", 30494,
       "Token ')' expected, but '=' found at line 1, column 20 - Native error: 30494"},
      {"UPDATE w SET (a, s) (SELECT x, y FROM u)", 30495,
       "Token '=' expected, but '(' found at line 1, column 21 - Native error: 30495"},
      {"UPDATE w SET (a, s) = 5", 30495,
       "Token 'SELECT' expected, but '5' found at line 1, column 23 - Native error: 30495"},
      {"UPDATE w SET (a, s, k) = (SELECT x, y FROM u WHERE x = 100)", 30359, "Value is Null - Native error: 30359"},
  });
  EXPECT_EQ(Rows("SELECT k, a, s FROM w ORDER BY k"), (TRows{"1|0|o", "2|0|o", "3|0|o"}));
}

}  // namespace
}  // namespace orrivane
