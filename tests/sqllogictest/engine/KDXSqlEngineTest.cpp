// The engine hook of the logic test runner: the small CREATE TABLE and
// INSERT path stores what the scripts' set-up asks for and refuses, by
// cause, what it does not carry out, which then goes to the query component.
#include <gtest/gtest.h>

#include "engine/components/dataset/KDXTable.h"
#include "tests/sqllogictest/SqlLogicRunner.h"
#include "tests/sqllogictest/engine/KDXSqlEngine.h"
#include "tests/sqllogictest/engine/TableStatements.h"
#include "tests/support/TempDir.h"

namespace orrivane::sqllogic {
namespace {

using TKind = TSqlOutcome::TKind;

TEST(SqlLogicEngine, TableStatementsStoreTheirRowsAndRefuseTheRestByCause) {
  testing::TempDir dir;
  TKDXSqlEngine engine(dir.Path());
  struct TCase {
    const char* Sql;
    TKind Kind;
    const char* CauseOrMessage;
  };
  const std::vector<TCase> cases = {
      {"CREATE TABLE t1(a INTEGER PRIMARY KEY, b TEXT NOT NULL, c VARCHAR(8), d REAL)", TKind::Done, ""},
      {"INSERT INTO t1(b,a) VALUES('x',1),('y',-2)", TKind::Done, ""},
      {"INSERT INTO t1 VALUES(3,'z','w',2.5)", TKind::Done, ""},
      {"INSERT INTO t1 VALUES(NULL,'n',NULL,-0.5)", TKind::Done, ""},
      {"INSERT INTO t1 SELECT * FROM t1", TKind::NotAccepted, "INSERT with SELECT"},
      {"INSERT INTO t1(a) VALUES(1+1)", TKind::NotAccepted, "syntax: )"},
      {"INSERT INTO t1(a) VALUES(abs(1))", TKind::NotAccepted, "INSERT with expressions"},
      {"CREATE INDEX t1i1 ON t1(a)", TKind::NotAccepted, "CREATE INDEX"},
      {"CREATE TABLE t2(a BLOB)", TKind::NotAccepted, "CREATE TABLE type BLOB"},
      {"DROP TABLE t1", TKind::NotAccepted, "DROP TABLE"},
      {"UPDATE t1 SET a = 1", TKind::NotAccepted, "UPDATE"},
      {"INSERT INTO missing VALUES(1)", TKind::Failed, "Table 'missing' not exists. - Native error: 30396"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Sql);
    TSqlOutcome outcome = RunTableStatement("SLT", c.Sql);
    EXPECT_EQ(outcome.Kind, c.Kind);
    EXPECT_EQ(c.Kind == TKind::Failed ? outcome.Message : outcome.Cause, c.CauseOrMessage);
  }
  // The engine hands what the small path refuses to the query component.
  const TSqlOutcome create = engine.Execute("CREATE INDEX t1i1 ON t1(a)");
  EXPECT_EQ(create.Kind, TKind::Done);
  EXPECT_EQ(create.Cause, "");
  TKDXTable t1;
  t1.SetDatabaseName("SLT");
  t1.SetTableName("t1");
  t1.Open();
  std::vector<std::string> rows;
  for (t1.First(); !t1.Eof(); t1.Next()) {
    std::string row;
    for (int32_t i = 0; i < t1.FieldCount(); ++i)
      row += (i ? "|" : "") + (t1.Fields()[i].IsNull() ? std::string("-") : t1.Fields()[i].AsString());
    rows.push_back(row);
  }
  EXPECT_EQ(rows, (std::vector<std::string>{"1|x|-|-", "-2|y|-|-", "3|z|w|2.5", "-|n|-|-0.5"}));
}

// The scripts of the public corpus on which our SQL gives no wrong result:
// every statement and query it accepts gives the expected result, and at
// least as many pass as when the script joined this list. (select1.test
// passes too, but takes seconds under the sanitizers: it runs by hand with
// sqllogictest_run.)
TEST(SqlLogicEngine, CorpusScriptsWithoutWrongResults) {
  struct TCase {
    const char* File;
    int MinPassed;
  };
  const std::vector<TCase> cases = {
      {"evidence-in1.test", 20},
      {"evidence-slt_lang_aggfunc.test", 5},
      {"evidence-slt_lang_update.test", 27},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.File);
    testing::TempDir dir;
    TKDXSqlEngine engine(dir.Path());
    const TSqlLogicReport report =
        RunSqlLogicScript(LoadSqlLogicScript(std::string(ORRIVANE_TEST_DATA) + "/sqllogictest/" + c.File), engine);
    EXPECT_EQ(report.Wrong, 0) << FormatReport(report);
    EXPECT_GE(report.Passed, c.MinPassed) << FormatReport(report);
  }
}

}  // namespace
}  // namespace orrivane::sqllogic
