// Opening FROM tables: of the query's database, of MEMORY, and of another
// database file through a database component of its own (named uniquely,
// silent, its password used for the one connect).
#include <gtest/gtest.h>

#include "engine/components/session/KDXDatabase.h"
#include "engine/components/dataset/KDXTable.h"
#include "engine/components/session/KDXEngine.h"
#include "engine/sql/rows/KDXFromTable.h"
#include "tests/support/ExpectKDXError.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {

// Fixture: each test starts with a table T holding one distinct text in Q (the query's database),
// in MEMORY, in other.kdx and in the encrypted locked.kdx, so the text that is read back shows
// which table a reference opened.
class FromTable : public ::testing::Test {
 protected:
  void SetUp() override {
    Query = MakeDatabase("Q", Dir.File("q.kdx"), "", false);
    // The first test expects a reference's own database to report MultiUser and DisableTempFiles
    // as well, and these two settings are made here on Q.
    Query->SetMultiUser(true);
    Query->SetDisableTempFiles(true);
    MakeTable("Q", "T", "in q");
    MakeTable("MEMORY", "T", "in memory");
    // other and locked are released when SetUp returns; only their files stay on disk, and the
    // cases reach them by file path.
    auto other = MakeDatabase("O", Dir.File("other.kdx"), "", false);
    MakeTable("O", "T", "in other");
    auto locked = MakeDatabase("L", Dir.File("locked.kdx"), "secret", true);
    MakeTable("L", "T", "in locked");
  }

  // For an encrypted database, cipher 1 and Password are set before creation, and Password is set
  // again after it.
  std::unique_ptr<TKDXDatabase> MakeDatabase(const std::string& Name, const std::string& File,
                                             const std::string& Password, bool Encrypted) {
    auto database = std::make_unique<TKDXDatabase>();
    database->SetDatabaseName(Name);
    database->SetDatabaseFileName(File);
    if (Encrypted) {
      database->SetCipherId(1);
      database->SetPassword(Password);
    }
    database->CreateDatabase();
    if (Encrypted) database->SetPassword(Password);
    return database;
  }
  // Table Name in Database with one row holding Text.
  static void MakeTable(const std::string& Database, const std::string& Name, const std::string& Text) {
    TKDXTable table;
    table.SetDatabaseName(Database);
    table.SetTableName(Name);
    TKDXAdvFieldDef& field = table.AdvFieldDefs().Add();
    field.SetName("s");
    field.SetAdvancedType(aftString);
    field.SetSize(20);
    table.CreateTable(true);
    table.Open();
    table.Append();
    table.Fields()[0].SetAsString(Text);
    table.Post();
  }
  // Reads column 0 of the first row as text; every table here has one row and one column.
  static std::string FirstValue(TKDXTableRows& Rows) {
    TKDXVariant value;
    Rows.First();
    Rows.ReadFieldValue(0, value);
    return value.GetAsString();
  }
  // The query side is always Q's component; only the in-memory flag varies between cases.
  TKDXFromTableQuery QueryOf(bool InMemory) const { return {"", "Q", InMemory, Query.get()}; }

  // Members are destroyed in reverse order, so Query goes before Dir deletes the files, and Engine
  // goes last.
  TKDXEngineScope Engine;
  testing::TempDir Dir;
  std::unique_ptr<TKDXDatabase> Query;
};

TEST_F(FromTable, ReferencesOpenTheirTables) {
  struct TCase {
    const char* Name;
    bool QueryInMemory;
    TKDXFromTableReference Reference;
    const char* Expected;
    bool OwnDatabase;
  };
  // An empty file name keeps the query's database, unless the reference or the query is in memory;
  // a file name gets a component of its own.
  const std::vector<TCase> cases = {
      {"a table of the query's database", false, {"", "T", false, ""}, "in q", false},
      {"MEMORY in the reference", false, {"", "T", true, ""}, "in memory", false},
      {"a query in memory", true, {"", "T", false, ""}, "in memory", false},
      {"another file", false, {Dir.File("other.kdx"), "T", false, ""}, "in other", true},
      {"an encrypted file with its password", false, {Dir.File("locked.kdx"), "T", false, "secret"}, "in locked", true},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TKDXTableRows> rows = OpenFromTable(QueryOf(c.QueryInMemory), c.Reference);
    EXPECT_EQ(FirstValue(*rows), c.Expected);
    TKDXDatabase* own = rows->OwnDatabase();
    ASSERT_EQ(own != nullptr, c.OwnDatabase);
    if (!own) continue;
    // rfind with position 0 only matches at the start, so this checks for the "TEMP_DB{" prefix.
    EXPECT_EQ(own->DatabaseName().rfind("TEMP_DB{", 0), 0u);
    EXPECT_EQ(own->DatabaseFileName(), c.Reference.DatabaseFile);
    EXPECT_TRUE(own->SilentMode());
    EXPECT_TRUE(own->MultiUser());
    EXPECT_TRUE(own->DisableTempFiles());
    EXPECT_TRUE(own->Connected());
  }
}

// taken already holds "TEMP_DB_TAKEN". The first draw collides with it, so the generator is called
// a second time and the own database is named "TEMP_DB_FREE"; drawn ends at 2.
TEST_F(FromTable, ADuplicateDatabaseNameIsDrawnAgain) {
  auto taken = std::make_unique<TKDXDatabase>();
  taken->SetDatabaseName("TEMP_DB_TAKEN");
  std::vector<std::string> names = {"TEMP_DB_TAKEN", "TEMP_DB_FREE"};
  size_t drawn = 0;
  std::unique_ptr<TKDXTableRows> rows =
      OpenFromTable(QueryOf(false), {Dir.File("other.kdx"), "T", false, ""}, [&] { return names[drawn++]; });
  EXPECT_EQ(drawn, 2u);
  EXPECT_EQ(rows->OwnDatabase()->DatabaseName(), "TEMP_DB_FREE");
  EXPECT_EQ(FirstValue(*rows), "in other");
}

TEST_F(FromTable, FailuresRaiseTheOpeningErrorAndFreeTheComponent) {
  const std::string lockedFile = Dir.File("locked.kdx");
  struct TCase {
    const char* Name;
    TKDXFromTableReference Reference;
    std::string Message;
  };
  // Each message wraps the inner error under code 10303. A missing file has no inner native code.
  const std::vector<TCase> cases = {
      {"a wrong password",
       {lockedFile, "T", false, "wrong"},
       "Error on opening table \"T\" (InMemory = 0) in SQL query: Cannot open database - incorrect password"
       " - Native error: 30445 - Native error: 10303"},
      {"a missing table of another file",
       {Dir.File("other.kdx"), "NOPE", false, ""},
       "Error on opening table \"NOPE\" (InMemory = 0) in SQL query: Table 'NOPE' not exists."
       " - Native error: 30396 - Native error: 10303"},
      {"a missing file",
       {Dir.File("none.kdx"), "T", false, ""},
       "Error on opening table \"T\" (InMemory = 0) in SQL query: Database file '" + Dir.File("none.kdx") +
           "' does not exist - Native error: 10303"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_TRUE(RaisesKDXError([&] { OpenFromTable(QueryOf(false), c.Reference); }, 10303, c.Message));
    // After a failure, no session database may start with "TEMP_DB", so the own component must
    // already be freed. This prefix covers both drawn name forms.
    for (int32_t i = 0; i < DefaultSession().DatabaseCount(); ++i)
      EXPECT_EQ(DefaultSession().Databases(i).DatabaseName().rfind("TEMP_DB", 0), std::string::npos);
  }
}

}  // namespace
}  // namespace orrivane
