// The engine hook of the logic test runner: the scripts' statements and
// queries run through the query component, what our SQL refuses is
// counted by cause, and errors of running count as failures.
#include <gtest/gtest.h>

#include "engine/components/dataset/KDXTable.h"
#include "tests/sqllogictest/SqlLogicRunner.h"
#include "tests/sqllogictest/engine/KDXSqlEngine.h"
#include "tests/support/TempDir.h"

namespace orrivane::sqllogic {
namespace {

using TKind = TSqlOutcome::TKind;

TEST(SqlLogicEngine, ScriptsSetUpTheirTablesThroughSqlAndRefusalsCountByCause) {
  testing::TempDir dir;
  TKDXSqlEngine engine(dir.Path());
  struct TCase {
    const char* Sql;
    TKind Kind;
    const char* Cause;
  };
  const std::vector<TCase> cases = {
      {"CREATE TABLE t1(a INTEGER PRIMARY KEY, c VARCHAR(8), d FLOAT)", TKind::Done, ""},
      {"INSERT INTO t1(c,a) VALUES('x',1)", TKind::Done, ""},
      {"INSERT INTO t1 VALUES(3,'w',2.5)", TKind::Done, ""},
      {"INSERT INTO t1 VALUES(-2,NULL,-0.5)", TKind::Done, ""},
      {"CREATE INDEX t1i1 ON t1(c)", TKind::Done, ""},
      {"UPDATE t1 SET d = 1.5 WHERE a = 1", TKind::Done, ""},
      {"CREATE TABLE t2(a TEXT)", TKind::NotAccepted, "30232 Unknown field type"},
      {"CREATE TABLE t3(a INTEGER, c VARCHAR(8))", TKind::Done, ""},
      {"INSERT INTO t3 SELECT a, c FROM t1", TKind::Done, ""},
      {"SELECT a FROM t1 WHERE", TKind::NotAccepted, "30118 Unexpected end of SQL command found at line"},
      {"SELECT CAST(a AS BLOB) FROM t1", TKind::NotAccepted, "30077 Cannot convert an expression to specified type:"},
      {"SELECT a FROM t1 GROUP BY c", TKind::NotAccepted, "10342 Field is not included in GROUP BY list. Table name ="},
      // Errors of running count as failures, whatever their code.
      {"SELECT a + 1 FROM t1 GROUP BY c", TKind::Failed, ""},
      {"SELECT a / 0 FROM t1", TKind::Failed, ""},
      {"SELECT a FROM t1 WHERE a = (SELECT a FROM t1)", TKind::Failed, ""},
      {"INSERT INTO t9 VALUES(1)", TKind::Failed, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    const TSqlOutcome outcome = engine.Execute(c.Sql);
    EXPECT_EQ(outcome.Kind, c.Kind) << outcome.Message;
    EXPECT_EQ(outcome.Cause, c.Cause);
  }
  std::vector<TSqlRow> rows;
  ASSERT_EQ(engine.Query("SELECT a, c, d FROM t1 ORDER BY a", rows).Kind, TKind::Done);
  EXPECT_EQ(rows, (std::vector<TSqlRow>{{int64_t{-2}, std::monostate{}, -0.5},
                                        {int64_t{1}, std::string("x"), 1.5},
                                        {int64_t{3}, std::string("w"), 2.5}}));
}

// The scripts of the public corpus on which our SQL gives no wrong result:
// every statement and query it accepts gives the expected result or differs
// by a listed rule of our SQL, and at least as many pass as when the script
// joined this list. (select1.test
// passes too, but takes seconds under the sanitizers: it runs by hand with
// sqllogictest_run.)
TEST(SqlLogicEngine, CorpusScriptsWithoutWrongResults) {
  struct TCase {
    const char* File;
    int MinPassed;
  };
  const std::vector<TCase> cases = {
      {"evidence-in1.test", 12},
      {"evidence-slt_lang_aggfunc.test", 5},
      {"evidence-slt_lang_update.test", 27},
  };
  const std::string data = std::string(ORRIVANE_TEST_DATA) + "/sqllogictest/";
  const TKnownDifferences known = LoadKnownDifferences(data + "known-differences.tsv");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    testing::TempDir dir;
    TKDXSqlEngine engine(dir.Path());
    const TSqlLogicReport report = RunSqlLogicScript(LoadSqlLogicScript(data + c.File), engine, known);
    EXPECT_EQ(report.Wrong, 0) << FormatReport(report);
    EXPECT_GE(report.Passed, c.MinPassed) << FormatReport(report);
  }
}

}  // namespace
}  // namespace orrivane::sqllogic
