// The database component's work on whole files: deleting a database file
// and cutting the free pages at its end.
#include "engine/components/session/KDXDatabase.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "engine/components/dataset/KDXTable.h"
#include "engine/components/session/KDXEngine.h"
#include "engine/storage/cursor/KDXLocalSession.h"
#include "engine/storage/disk/KDXDiskDatabaseData.h"
#include "engine/storage/page/KDXDiskPageManager.h"
#include "engine/storage/table/data/KDXTableData.h"
#include "tests/components/dataset/NewDatabase.h"
#include "tests/platform/data/ErrorText.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {

// A started engine and a database component "Help" on a new file.
class DatabaseFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Database = testing::NewDatabase("Help", Path);
  }

  // A table NOTES (ID autoinc, TEXT string 200) with Rows rows.
  void CreateNotes(int Rows) {
    TKDXTable notes;
    notes.SetDatabaseName("Help");
    notes.SetTableName("NOTES");
    notes.FieldDefs().Add("ID", ftAutoInc);
    notes.FieldDefs().Add("TEXT", ftString, 200);
    notes.CreateTable();
    AddNotes(Rows);
  }
  void AddNotes(int Rows) {
    TKDXTable notes;
    notes.SetDatabaseName("Help");
    notes.SetTableName("NOTES");
    notes.Open();
    for (int i = 0; i < Rows; ++i) notes.AppendRecord({Variant::Null(), Variant(std::string(150, 'n'))});
  }
  int32_t CountNotes() {
    TKDXTable notes;
    notes.SetDatabaseName("Help");
    notes.SetTableName("NOTES");
    notes.Open();
    return notes.RecordCount();
  }
  // The page counters of the connected file's header.
  TKDXDatabaseHeader& Header() {
    auto* disk = dynamic_cast<TKDXDiskDatabaseData*>(Database->Handle()->DatabaseData());
    return disk->DiskPageManager()->Header();
  }
  int64_t FileSize() const { return static_cast<int64_t>(std::filesystem::file_size(Path)); }

  TKDXEngineScope Engine;
  testing::TempDir Dir;
  std::string Path = Dir.File("help.kdx");
  std::unique_ptr<TKDXDatabase> Database;
};

TEST_F(DatabaseFileTest, TruncatingCutsTheFreeTailAndTheFileStaysUsable) {
  // The file grew in steps: its last step is not used up.
  CreateNotes(100);
  Database->Open();
  int32_t pageSize = Database->PageSize();
  int32_t totalBefore = Header().TotalPageCount();
  int32_t lastUsed = Header().LastUsedPageNo();
  Database->Close();
  int64_t sizeBefore = FileSize();
  ASSERT_GT(totalBefore - 1, lastUsed) << "the new file must end in free pages for this test";

  Database->TruncateFile();
  EXPECT_FALSE(Database->Connected());
  EXPECT_FALSE(Database->Exclusive()) << "Exclusive keeps its value";
  EXPECT_EQ(FileSize(), sizeBefore - int64_t{totalBefore - 1 - lastUsed} * pageSize);

  Database->Open();
  EXPECT_EQ(Header().TotalPageCount(), lastUsed + 1);
  EXPECT_EQ(Header().LastUsedPageNo(), lastUsed);
  EXPECT_EQ(CountNotes(), 100);
  AddNotes(200);  // the file grows again from its new end
  Database->Close();
  Database->Open();
  EXPECT_EQ(CountNotes(), 300);
  Database->Close();

  int64_t sizeAfterGrowth = FileSize();
  Database->SetExclusive(true);
  Database->TruncateFile();
  EXPECT_TRUE(Database->Exclusive());
  EXPECT_LE(FileSize(), sizeAfterGrowth);
  Database->Open();
  EXPECT_EQ(Header().TotalPageCount(), Header().LastUsedPageNo() + 1);
  EXPECT_EQ(CountNotes(), 300);
}

TEST_F(DatabaseFileTest, DeletingRemovesOnlyAFileNobodyHasOpen) {
  CreateNotes(1);
  Database->Open();
  EXPECT_EQ(DatabaseErrorOf([&] { Database->DeleteDatabase(); }), "Cannot perform this operation on an open database");
  EXPECT_EQ(DatabaseErrorOf([&] { Database->TruncateFile(); }), "Cannot perform this operation on an open database");
  EXPECT_TRUE(std::filesystem::exists(Path));

  // Another component of the process holds the file: this one's delete
  // fails, and as every failure to delete, silently.
  TKDXDatabase other;
  other.SetDatabaseName("Other");
  other.SetDatabaseFileName(Path);
  Database->Close();
  other.Open();
  Database->DeleteDatabase();
  EXPECT_TRUE(std::filesystem::exists(Path));
  EXPECT_EQ(CountNotes(), 1) << "the file is whole";
  Database->Close();
  other.Close();

  Database->DeleteDatabase();
  EXPECT_FALSE(std::filesystem::exists(Path));
  EXPECT_FALSE(Database->Exists());
  Database->DeleteDatabase();  // nothing left to delete: no error either

  TKDXDatabase unnamed;
  unnamed.SetDatabaseFileName(Path);
  EXPECT_EQ(DatabaseErrorOf([&] { unnamed.DeleteDatabase(); }), "Database name missing");
  EXPECT_EQ(DatabaseErrorOf([&] { unnamed.TruncateFile(); }), "Database name missing");
}

}  // namespace
}  // namespace orrivane
