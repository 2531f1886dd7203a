// The dataset's data-provider interface: transactions through the database
// component, statements through the registered runner, update handlers.
#include "engine/components/dataset/KDXDataSet.h"

#include <gtest/gtest.h>

#include "engine/components/session/KDXDatabase.h"
#include "engine/components/dataset/KDXStatementRunner.h"
#include "engine/components/dataset/KDXTable.h"
#include "engine/components/session/KDXEngine.h"
#include "tests/platform/data/ErrorText.h"
#include "tests/support/ExpectKDXError.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {

// A statement runner that records what it is given and what the dataset
// holds while it runs.
class RecordingRunner : public IKDXStatementRunner {
 public:
  explicit RecordingRunner(const TKDXDataSet& DataSet) : FDataSet(DataSet) {}
  // Records the target, the text and each parameter as "Name=Value", and whether the dataset holds
  // a database while the statement runs; it answers 7 so a test can see that PSExecuteStatement
  // passes the runner's count back.
  int32_t ExecSQL(const TKDXStatementTarget& Target, const std::string& SQL, const TParams& Params) override {
    Seen = Target;
    Text = SQL;
    // Cleared first so the values show only the latest call's parameters.
    Values.clear();
    for (int32_t i = 0; i < Params.Count(); ++i) Values.push_back(Params[i].Name() + "=" + Params[i].Value().AsString());
    DatabaseHeld = FDataSet.Database() != nullptr;
    return 7;
  }

  TKDXStatementTarget Seen;
  std::string Text;
  std::vector<std::string> Values;
  bool DatabaseHeld = false;

 private:
  const TKDXDataSet& FDataSet;
};

// A table NUMBERS (N integer) in the database "Help" of a new file.
class ProviderTest : public ::testing::Test {
 protected:
  // The database file is created before the table because the table reaches its file through the
  // database name "Help".
  void SetUp() override {
    Database.SetDatabaseName("Help");
    Database.SetDatabaseFileName(Dir.File("help.kdx"));
    Database.CreateDatabase();
    Table.SetDatabaseName("Help");
    Table.SetTableName("NUMBERS");
    Table.FieldDefs().Add("N", ftInteger);
    Table.CreateTable();
  }
  // The runner a test registers is a local of that test, so it is unregistered here to keep later
  // tests from reaching it.
  void TearDown() override { SetKDXStatementRunner(nullptr); }

  // Declared first so the engine is built before the database and table components and torn down
  // after them.
  TKDXEngineScope Engine;
  testing::TempDir Dir;
  TKDXDatabase Database;
  TKDXTable Table;
};

TEST_F(ProviderTest, StatementsRunThroughTheRegisteredRunnerWhileTheDatabaseIsHeld) {
  EXPECT_EQ(Table.PSGetQuoteChar(), "`");
  EXPECT_TRUE(Table.PSIsSQLBased());
  EXPECT_TRUE(Table.PSIsSQLSupported());
  TParams params;
  params.CreateParam(ftInteger, "LIMIT").SetValue(Variant(int32_t{3}));
  // With no runner registered, the statement fails with native error 10498.
  EXPECT_TRUE(RaisesKDXError([&] { Table.PSExecuteStatement("DELETE FROM NUMBERS", params); }, 10498,
                             "SQL statements are not available - Native error: 10498"));
  EXPECT_EQ(Table.Database(), nullptr) << "nothing was opened for it";

  RecordingRunner runner(Table);
  SetKDXStatementRunner(&runner);
  // The 7 is the runner's own answer; the target carries "Help", an empty session name and a
  // file-backed database.
  EXPECT_EQ(Table.PSExecuteStatement("DELETE FROM NUMBERS WHERE N > :LIMIT", params), 7);
  EXPECT_EQ(runner.Seen.DatabaseName, "Help");
  EXPECT_EQ(runner.Seen.SessionName, "");
  EXPECT_FALSE(runner.Seen.InMemory);
  EXPECT_EQ(runner.Text, "DELETE FROM NUMBERS WHERE N > :LIMIT");
  EXPECT_EQ(runner.Values, std::vector<std::string>{"LIMIT=3"});
  EXPECT_TRUE(runner.DatabaseHeld);
  EXPECT_EQ(Table.Database(), nullptr) << "given back after the statement";

  // Inside a provider transaction the database stays held after it.
  Table.PSStartTransaction();
  // Inside a provider transaction, the database is not given back after the statement.
  Table.PSExecuteStatement("UPDATE NUMBERS SET N = 1", params);
  EXPECT_NE(Table.Database(), nullptr);
  Table.PSEndTransaction(false);
  EXPECT_EQ(Table.Database(), nullptr);
}

TEST_F(ProviderTest, TransactionsCommitOrRollBackTheDatasetsChanges) {
  Table.Open();
  EXPECT_FALSE(Table.PSInTransaction());
  Table.PSStartTransaction();
  EXPECT_TRUE(Table.PSInTransaction());
  // A second start fails, but the transaction already running is kept.
  EXPECT_EQ(DatabaseErrorOf([&] { Table.PSStartTransaction(); }), "Database is already within a transaction");
  EXPECT_TRUE(Table.PSInTransaction()) << "the running transaction goes on";
  Table.AppendRecord({Variant(int32_t{1})});
  // Rolled back, so the appended row 1 is gone after the refresh.
  Table.PSEndTransaction(false);
  EXPECT_FALSE(Table.PSInTransaction());
  Table.Refresh();
  EXPECT_EQ(Table.RecordCount(), 0);

  Table.PSStartTransaction();
  Table.AppendRecord({Variant(int32_t{2})});
  Table.PSEndTransaction(true);
  // After the commit, PSReset leaves the dataset open and shows the committed row 2.
  Table.PSReset();
  EXPECT_TRUE(Table.Active());
  EXPECT_EQ(Table.RecordCount(), 1);
  EXPECT_EQ(Table.FieldByName("N").AsInteger(), 2);
  // With no transaction left, ending one fails with the closed-database message.
  EXPECT_EQ(DatabaseErrorOf([&] { Table.PSEndTransaction(true); }), "Cannot perform this operation on a closed database");
  Table.Close();
  Table.PSReset();
  EXPECT_FALSE(Table.Active()) << "a closed dataset stays closed";
}

TEST_F(ProviderTest, AnUpdateCountsAsAppliedOnlyWhenTheHandlerSaysSo) {
  EXPECT_FALSE(Table.PSUpdateRecord(ukModify, Table)) << "no handler";
  struct Case {
    TUpdateAction Answer;
    bool Applied;
  } cases[] = {{uaApplied, true}, {uaFail, false}, {uaSkip, false}, {uaAbort, false}, {uaRetry, false}};
  for (const Case& c : cases) {
    // Starts as uaApplied, so finding uaFail afterwards shows the dataset hands the handler uaFail
    // before asking.
    TUpdateAction preset = uaApplied;
    // Starts as ukModify, so finding ukDelete afterwards shows the kind given to PSUpdateRecord
    // reaches the handler.
    TUpdateKind kind = ukModify;
    Table.SetOnUpdateRecord([&](TDataSet&, TUpdateKind Kind, TUpdateAction& Action) {
      preset = Action;
      kind = Kind;
      Action = c.Answer;
    });
    EXPECT_EQ(Table.PSUpdateRecord(ukDelete, Table), c.Applied) << int(c.Answer);
    EXPECT_EQ(preset, uaFail);
    EXPECT_EQ(kind, ukDelete);
  }
}

}  // namespace
}  // namespace orrivane
