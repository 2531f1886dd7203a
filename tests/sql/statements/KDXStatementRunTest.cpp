// The data, definition and transaction statements run against a database
// file: what each changes, the rows it reports, and the errors it passes on.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/session/KDXDatabase.h"
#include "engine/components/dataset/KDXTable.h"
#include "engine/components/session/KDXEngine.h"
#include "engine/query/lexer/KDXLexer.h"
#include "engine/sql/statements/KDXStatementFactory.h"
#include "engine/sql/statements/KDXDDLIndexStatements.h"
#include "engine/sql/statements/KDXDDLTableStatements.h"
#include "engine/sql/statements/KDXSQLDelete.h"
#include "engine/sql/statements/KDXSQLInsert.h"
#include "engine/sql/statements/KDXSQLTransaction.h"
#include "engine/sql/statements/KDXSQLUpdate.h"
#include "tests/components/dataset/NewDatabase.h"
#include "tests/support/ExpectKDXError.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {

using K = TKDXStatementKind;

// Runs a statement for the dataset side of a query.
template <typename T>
bool RunAs(TKDXSQLCommand& Statement, TKDXDataSet& Query) {
  // The pointer cast yields null for any other class, so only a statement of class T runs; the
  // result tells the caller whether it matched.
  auto* typed = dynamic_cast<T*>(&Statement);
  if (typed) typed->Run(Query);
  return typed != nullptr;
}

// Each test gets a fresh database "Db" in a temporary file. Query is an unnamed table component of
// "Db" that only serves as the dataset handed to each statement's Run.
class StatementRun : public ::testing::Test {
 protected:
  void SetUp() override {
    Database = testing::NewDatabase("Db", Dir.File("run.kdx"));
    Query = std::make_unique<TKDXTable>();
    Query->SetDatabaseName("Db");
  }
  void TearDown() override {
    // The dataset is released first, and then the database component it names.
    Query.reset();
    Database.reset();
  }

  // Parses and runs Text as a statement of Kind; the rows it affected.
  int32_t Run(K Kind, const std::string& Text) {
    // The statement is parsed the same way as in the parse tests, from a lexer moved to its first
    // command.
    TKDXLexer lexer(Text, nullptr);
    lexer.NextCommand();
    std::unique_ptr<TKDXSQLCommand> statement = MakeStatement(Kind, lexer, nullptr);
    TKDXSQLCommand& s = *statement;
    TKDXDataSet& q = *Query;
    // The || chain stops at the first class that matches, so a statement runs exactly once. A
    // class missing from the list runs nowhere and leaves ran false.
    const bool ran = RunAs<TKDXDDLCreateTable>(s, q) || RunAs<TKDXDDLDropTable>(s, q) ||
                     RunAs<TKDXDDLTruncateTable>(s, q) || RunAs<TKDXDDLAlterTable>(s, q) ||
                     RunAs<TKDXDDLCreateIndex>(s, q) || RunAs<TKDXDDLDropIndex>(s, q) ||
                     RunAs<TKDXSQLStartTransaction>(s, q) || RunAs<TKDXSQLCommit>(s, q) ||
                     RunAs<TKDXSQLRollback>(s, q) || RunAs<TKDXSQLInsert>(s, q) || RunAs<TKDXSQLUpdate>(s, q) ||
                     RunAs<TKDXSQLDelete>(s, q);
    // EXPECT rather than ASSERT, because this function returns a value; an unmatched statement
    // still reports its count.
    EXPECT_TRUE(ran) << Text;
    return statement->RowsAffected();
  }

  // ID -> "A|S" of every row of Name.
  std::map<int32_t, std::string> Rows(const std::string& Name) {
    TKDXTable table;
    table.SetDatabaseName("Db");
    table.SetTableName(Name);
    table.Open();
    std::map<int32_t, std::string> rows;
    // A NULL A or S adds nothing to its text, so a row with only A = 10 reads "10|".
    for (table.First(); !table.Eof(); table.Next()) {
      rows[table.FieldByName("ID").AsInteger()] =
          table.FieldByName("A").AsString() + "|" + table.FieldByName("S").AsString();
    }
    return rows;
  }

  // S is CHAR(10), the size the alter test expects before MODIFY changes it.
  void CreateT() { Run(K::CreateTable, "CREATE TABLE t (ID INTEGER NOT NULL, A INTEGER, S CHAR(10), PRIMARY KEY (ID))"); }

  TKDXEngineScope Engine;
  testing::TempDir Dir;
  std::unique_ptr<TKDXDatabase> Database;
  std::unique_ptr<TKDXTable> Query;
};

// The cases run in order on one table, and each After is the whole table after its statement, so
// every case builds on the ones before it.
TEST_F(StatementRun, DataStatementsChangeAndCountTheirRows) {
  CreateT();
  struct TCase {
    K Kind;
    const char* Text;
    int32_t Affected;
    std::map<int32_t, std::string> After;
  };
  // 'x''y' stores x'y. The WHERE of the second UPDATE matches ID 2 (A 20) and ID 4 (A 40) but not
  // ID 3, whose A is NULL. That gives 2 rows, with A becoming 21 and 41.
  const std::vector<TCase> cases = {
      {K::Insert, "INSERT INTO t (ID, A) VALUES (1, 10), (2, 20)", 2, {{1, "10|"}, {2, "20|"}}},
      {K::Insert, "INSERT INTO t (S, ID) VALUES ('x''y', 3)", 1, {{1, "10|"}, {2, "20|"}, {3, "|x'y"}}},
      {K::Insert, "INSERT INTO t VALUES (4, 2 * 20, 'd')", 1, {{1, "10|"}, {2, "20|"}, {3, "|x'y"}, {4, "40|d"}}},
      {K::Update, "UPDATE t SET A = 0 WHERE 1 = 0", 0, {{1, "10|"}, {2, "20|"}, {3, "|x'y"}, {4, "40|d"}}},
      {K::Update, "UPDATE t SET t.A = A + 1, S = 'u' WHERE ID >= 2 AND A IS NOT NULL", 2,
       {{1, "10|"}, {2, "21|u"}, {3, "|x'y"}, {4, "41|u"}}},
      {K::Delete, "DELETE FROM t WHERE 1 = 0", 0, {{1, "10|"}, {2, "21|u"}, {3, "|x'y"}, {4, "41|u"}}},
      {K::Delete, "DELETE FROM t WHERE S = 'u'", 2, {{1, "10|"}, {3, "|x'y"}}},
      {K::Delete, "DELETE FROM t", 2, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(Run(c.Kind, c.Text), c.Affected);
    EXPECT_EQ(Rows("t"), c.After);
  }
}

// Without a column list, a row must give all three fields. Two values give "3 <> 2", and column 22
// is the row's '('.
TEST_F(StatementRun, ARowWithoutAValueForEachFieldIsRefused) {
  CreateT();
  EXPECT_TRUE(RaisesKDXError(
      [&] { Run(K::Insert, "INSERT INTO t VALUES (1, 2)"); }, 20259,
      "Number of field names does not equal the number of field values: 3 <> 2. Found at line 1, column 22 - "
      "Native error: 20259"));
  // The refused statement leaves the table empty.
  EXPECT_EQ(Rows("t"), (std::map<int32_t, std::string>{}));
}

TEST_F(StatementRun, CreateTableWritesTheDefinitionsAsWritten) {
  // The text mixes field options, quotes inside a default, and an index clause with DESC and
  // NOCASE.
  Run(K::CreateTable,
      "CREATE TABLE d (ID AUTOINC(LARGEINT, INCREMENT 10), S CHAR(20) NOT NULL DEFAULT 'say \"hi\"',"
      " B BLOB BLOBBLOCKSIZE 4096 BLOBCOMPRESSIONALGORITHM ZLIB BLOBCOMPRESSIONMODE 6,"
      " N INTEGER MINVALUE 1 MAXVALUE 9, UNIQUE INDEX (S DESC NOCASE))");
  TKDXTable table;
  table.SetDatabaseName("Db");
  table.SetTableName("d");
  table.Open();
  table.Close();
  // The definitions are read after the table has been opened once.
  const TKDXAdvFieldDefs& fields = table.AdvFieldDefs();
  ASSERT_EQ(fields.Count(), 4);
  const TKDXAdvFieldDef& id = fields.GetItem(0);
  EXPECT_EQ(id.AdvancedType(), aftAutoIncLargeInt);
  EXPECT_EQ(id.AutoincIncrement(), 10);
  const TKDXAdvFieldDef& s = fields.GetItem(1);
  EXPECT_EQ(s.AdvancedType(), aftChar);
  EXPECT_EQ(s.Size(), 20);
  EXPECT_TRUE(s.Required());
  // The default is stored in double quotes with its inner quotes doubled: 'say "hi"' is kept as
  // "say ""hi""".
  EXPECT_EQ(s.DefaultValue().GetAsString(), "\"say \"\"hi\"\"\"");
  const TKDXAdvFieldDef& b = fields.GetItem(2);
  EXPECT_EQ(b.BlobBlockSize(), 4096);
  // ZLIB reads back as algorithm 1.
  EXPECT_EQ(b.BlobCompressionAlgorithm(), 1);
  EXPECT_EQ(b.BlobCompressionMode(), 6);
  const TKDXAdvFieldDef& n = fields.GetItem(3);
  EXPECT_EQ(n.MinValue().GetAsString(), "1");
  EXPECT_EQ(n.MaxValue().GetAsString(), "9");
  table.IndexDefs().Update();
  // The unique clause becomes the index C_Unique$S. DESC and NOCASE each list S among its fields.
  const TIndexDef& unique = table.IndexDefs().Find("C_Unique$S");
  EXPECT_EQ(unique.Fields, "S");
  EXPECT_EQ(unique.DescFields, "S");
  EXPECT_EQ(unique.CaseInsFields, "S");
  EXPECT_TRUE(unique.Options & ixUnique);
  // The default reads back as the text that was written.
  Run(K::Insert, "INSERT INTO d (N) VALUES (5)");
  table.Open();
  EXPECT_EQ(table.FieldByName("S").AsString(), "say \"hi\"");
}

TEST_F(StatementRun, TableStatementsAndTheirEdgeCases) {
  CreateT();
  // A second plain CREATE of t raises 30247.
  EXPECT_TRUE(RaisesKDXError([&] { CreateT(); }, 30247,
                             "Cannot create table. Table 't' already exists - Native error: 30247"));
  // With IF NOT EXISTS the existing t is kept: the inserts below still use ID and A, not X.
  Run(K::CreateTable, "CREATE TABLE IF NOT EXISTS t (X INTEGER)");
  Run(K::Insert, "INSERT INTO t (ID, A) VALUES (1, 1), (2, 2)");
  Run(K::TruncateTable, "TRUNCATE TABLE t");
  EXPECT_EQ(Rows("t"), (std::map<int32_t, std::string>{}));
  Run(K::CreateIndex, "CREATE UNIQUE INDEX ua ON t (A DESC)");
  Run(K::Insert, "INSERT INTO t (ID, A) VALUES (1, 1)");
  // The unique index on A refuses a second A = 1. Once the index is dropped, the same row goes in.
  EXPECT_ANY_THROW(Run(K::Insert, "INSERT INTO t (ID, A) VALUES (2, 1)"));
  Run(K::DropIndex, "DROP INDEX t.ua");
  Run(K::Insert, "INSERT INTO t (ID, A) VALUES (2, 1)");
  // The column is renamed first and then the table, and the field is found by its new name in the
  // renamed table.
  Run(K::AlterTable, "ALTER TABLE t RENAME COLUMN S TO T2");
  Run(K::RenameTable, "RENAME TABLE t TO u");
  TKDXTable renamed;
  renamed.SetDatabaseName("Db");
  renamed.SetTableName("u");
  renamed.Open();
  EXPECT_EQ(renamed.FieldByName("T2").FieldName(), "T2");
  renamed.Close();
  Run(K::DropTable, "DROP TABLE u");
  // A second DROP of the now missing table raises nothing here, the same as with IF EXISTS.
  Run(K::DropTable, "DROP TABLE u");
  Run(K::DropTable, "DROP TABLE IF EXISTS u");
  EXPECT_FALSE(renamed.Exists());
}

// ADD, DROP and MODIFY rebuild the table under its name, keeping every row
// and the values of the columns that stay.
TEST_F(StatementRun, AlterTableRebuildsTheTableKeepingItsRows) {
  CreateT();
  Run(K::Insert, "INSERT INTO t (ID, A, S) VALUES (1, 10, 'one'), (2, 20, 'two')");
  // Lists the field names in table order and adds the size of S, so one string shows both the
  // columns and the effect of MODIFY.
  auto columns = [&] {
    TKDXTable table;
    table.SetDatabaseName("Db");
    table.SetTableName("t");
    table.Open();
    std::string names;
    for (int32_t i = 0; i < table.FieldCount(); ++i) names += (i ? ";" : "") + table.Fields()[i].FieldName();
    return names + " size of S " + std::to_string(table.FieldByName("S").Size());
  };
  const std::map<int32_t, std::string> rows{{1, "10|one"}, {2, "20|two"}};
  // Only C is added: IF NOT EXISTS skips the A that already exists.
  Run(K::AlterTable, "ALTER TABLE t ADD (C INTEGER, IF NOT EXISTS A INTEGER)");
  EXPECT_EQ(columns(), "ID;A;S;C size of S 10");
  EXPECT_EQ(Rows("t"), rows);
  Run(K::AlterTable, "ALTER TABLE t MODIFY (S CHAR(30))");
  EXPECT_EQ(columns(), "ID;A;S;C size of S 30");
  EXPECT_EQ(Rows("t"), rows);
  Run(K::AlterTable, "ALTER TABLE t DROP (C)");
  EXPECT_EQ(columns(), "ID;A;S size of S 30");
  EXPECT_EQ(Rows("t"), rows);
  // A plain ADD of an existing column raises 30265, and the rows stay as they were.
  Raised added = RaisedBy([&] { Run(K::AlterTable, "ALTER TABLE t ADD (A INTEGER)"); });
  EXPECT_EQ(added.Code, 30265);
  EXPECT_NE(added.Message.find("Field by name 'A' already exists"), std::string::npos) << added.Message;
  EXPECT_EQ(Rows("t"), rows);
}

TEST_F(StatementRun, TransactionsCommitAndRollBack) {
  CreateT();
  Run(K::StartTransaction, "START TRANSACTION");
  Run(K::Insert, "INSERT INTO t (ID, A) VALUES (1, 1)");
  // ROLLBACK removes the insert made since START TRANSACTION.
  Run(K::Rollback, "ROLLBACK");
  EXPECT_EQ(Rows("t"), (std::map<int32_t, std::string>{}));
  Run(K::StartTransaction, "START TRANSACTION");
  Run(K::Insert, "INSERT INTO t (ID, A) VALUES (2, 2)");
  Run(K::Update, "UPDATE t SET A = 3");
  // Emptying a table is allowed inside a transaction; creating one is not.
  Run(K::Commit, "COMMIT WORK FLUSH");
  // After COMMIT, both the insert and the update inside the transaction are kept: row 2 with A =
  // 3.
  EXPECT_EQ(Rows("t"), (std::map<int32_t, std::string>{{2, "3|"}}));
  Run(K::StartTransaction, "START TRANSACTION");
  Run(K::TruncateTable, "TRUNCATE t");
  // CREATE TABLE inside the transaction raises 30248, with 20182 somewhere in its message. The
  // TRUNCATE before it does not raise.
  Raised created = RaisedBy([&] { Run(K::CreateTable, "CREATE TABLE v (X INTEGER)"); });
  EXPECT_EQ(created.Code, 30248);
  EXPECT_NE(created.Message.find("20182"), std::string::npos) << created.Message;
  Run(K::Commit, "COMMIT");
  // The TRUNCATE from inside the transaction holds after COMMIT.
  EXPECT_EQ(Rows("t"), (std::map<int32_t, std::string>{}));
}

}  // namespace
}  // namespace orrivane
