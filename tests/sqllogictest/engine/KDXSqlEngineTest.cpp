// The engine hook of the logic test runner: the small CREATE TABLE and
// INSERT path stores what the scripts' set-up asks for, and refuses, by
// cause, what it does not carry out.
#include <gtest/gtest.h>

#include "engine/components/dataset/KDXTable.h"
#include "tests/sqllogictest/engine/KDXSqlEngine.h"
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
    TSqlOutcome outcome = engine.Execute(c.Sql);
    EXPECT_EQ(outcome.Kind, c.Kind);
    EXPECT_EQ(c.Kind == TKind::Failed ? outcome.Message : outcome.Cause, c.CauseOrMessage);
  }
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

}  // namespace
}  // namespace orrivane::sqllogic
