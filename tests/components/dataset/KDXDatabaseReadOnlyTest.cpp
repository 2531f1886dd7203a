// A database opened read-only is opened without write access and never
// writes its file: not its bytes, not its modification time; and a file
// that the process cannot write opens read-only by itself.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "engine/components/session/KDXDatabase.h"
#include "engine/components/dataset/KDXTable.h"
#include "engine/components/session/KDXEngine.h"
#include "tests/components/dataset/NewDatabase.h"
#include "tests/support/ExpectKDXError.h"
#include "tests/support/ForwardingFileSystem.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {

// The file system of a read-only mount: files open for reading only
// (EROFS otherwise) and nothing is created, removed or renamed. It counts
// the opens that asked for write access. Tests run as root, whom file
// permissions do not stop; this refuses writing whoever runs it.
class ReadOnlyFileSystem : public testing::ForwardingFileSystem {
 public:
  int WriteOpens = 0;
  int Open(const std::string& Name, FileAccess Access, FileShare Share, FileCreation Creation,
           std::unique_ptr<File>& Out) override {
    if (Access != FileAccess::Read || Creation != FileCreation::OpenExisting) {
      ++WriteOpens;
      return EROFS;
    }
    return ForwardingFileSystem::Open(Name, Access, Share, Creation, Out);
  }
  int ClearReadOnly(const std::string&) override { return EROFS; }
  int Delete(const std::string&) override { return EROFS; }
  int Rename(const std::string&, const std::string&) override { return EROFS; }
};

// The file's bytes and modification time.
struct FileState {
  std::string Bytes;
  std::filesystem::file_time_type Modified;
  bool operator==(const FileState&) const = default;
};
FileState StateOf(const std::string& Name) {
  std::ifstream file(Name, std::ios::binary);
  return {std::string(std::istreambuf_iterator<char>(file), {}), std::filesystem::last_write_time(Name)};
}

// The help file with a table NOTES of 50 records, its modification time set
// back a day so that any write shows.
void MakeFile(const std::string& Name) {
  testing::MakeNotesFile(Name, 50, [](int I) { return "note " + std::to_string(I); });
  std::filesystem::last_write_time(Name, std::filesystem::last_write_time(Name) - std::chrono::hours(24));
}

// Opens the file (read-only when asked), reads every note through the
// table and its index, and closes; whether the engine granted read-only.
bool ReadThrough(const std::string& Name, bool ReadOnly, bool MultiUser = false, bool Exclusive = false) {
  TKDXDatabase database;
  database.SetDatabaseName("Reader");
  database.SetDatabaseFileName(Name);
  database.SetReadOnly(ReadOnly);
  database.SetMultiUser(MultiUser);
  database.SetExclusive(Exclusive);
  database.Open();
  TKDXTable notes;
  notes.SetDatabaseName("Reader");
  notes.SetTableName("NOTES");
  notes.SetIndexFieldNames("ID");
  notes.Open();
  int count = 0;
  for (notes.First(); !notes.Eof(); notes.Next()) ++count;
  EXPECT_EQ(count, 50);
  EXPECT_TRUE(notes.Locate("ID", Variant(25), 0));
  EXPECT_EQ(notes.FieldByName("TEXT").AsString(), "note 25");
  notes.Close();
  const bool granted = database.ReadOnly();
  database.Close();
  return granted;
}

TEST(DatabaseReadOnlyTest, AReadOnlyOpenChangesNeitherBytesNorModificationTime) {
  testing::TempDir dir;
  const std::string name = dir.File("help.kdx");
  MakeFile(name);
  const FileState before = StateOf(name);
  TKDXEngineScope engine;
  struct Case {
    bool MultiUser, Exclusive;
  } cases[] = {{false, false}, {true, false}, {false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "multi-user " << c.MultiUser << ", exclusive " << c.Exclusive);
    EXPECT_TRUE(ReadThrough(name, true, c.MultiUser, c.Exclusive));
    EXPECT_TRUE(StateOf(name) == before);
  }
}

TEST(DatabaseReadOnlyTest, AFileTheProcessCannotWriteOpensReadOnlyWithoutAskingToWrite) {
  testing::TempDir dir;
  const std::string name = dir.File("help.kdx");
  MakeFile(name);
  const FileState before = StateOf(name);
  for (bool asked : {true, false}) {
    SCOPED_TRACE(asked ? "read-only asked" : "read-write asked");
    ReadOnlyFileSystem files;
    TKDXEngineScope engine{TEnv::System().WithFiles(files)};
    EXPECT_TRUE(ReadThrough(name, asked));
    // Asked for read-only, the engine never even tries to get write access.
    if (asked) {
      EXPECT_EQ(files.WriteOpens, 0);
    }
    EXPECT_TRUE(StateOf(name) == before);
  }
}

// A structure operation on a database opened read-only is refused before
// anything is written, and this process still sees the table as it is.
TEST(DatabaseReadOnlyTest, StructureOperationsAreRefusedUpFrontAndTheTableStaysInView) {
  testing::TempDir dir;
  const std::string name = dir.File("help.kdx");
  MakeFile(name);
  const FileState before = StateOf(name);
  TKDXEngineScope engine;
  TKDXDatabase database;
  database.SetDatabaseName("Reader");
  database.SetDatabaseFileName(name);
  database.SetReadOnly(true);
  database.Open();
  auto table = [](const std::string& Name) {
    auto t = std::make_unique<TKDXTable>();
    t->SetDatabaseName("Reader");
    t->SetTableName(Name);
    return t;
  };
  auto withFields = [&](const std::string& Name) {
    std::unique_ptr<TKDXTable> t = table(Name);
    t->FieldDefs().Add("ID", ftInteger, 0, true);
    return t;
  };
  const std::string refusal = "Dataset is in read only mode - Native error: 10032";
  struct Case {
    const char* What;
    std::function<void()> Run;
  } cases[] = {
      {"EmptyTable", [&] { table("NOTES")->EmptyTable(); }},
      {"CreateTable replacing", [&] { withFields("NOTES")->CreateTable(true); }},
      {"CreateTable", [&] { withFields("OTHER")->CreateTable(); }},
      {"DeleteTable", [&] { table("NOTES")->DeleteTable(); }},
      {"RenameTable", [&] { table("NOTES")->RenameTable("RENAMED"); }},
      {"RenameField", [&] { table("NOTES")->RenameField("TEXT", "BODY"); }},
      {"AddIndex", [&] { table("NOTES")->AddIndex("BY_TEXT", "TEXT", 0); }},
      {"AddIndex on the open table",
       [&] {
         std::unique_ptr<TKDXTable> open = table("NOTES");
         open->Open();
         open->AddIndex("BY_TEXT", "TEXT", 0);
       }},
      {"DeleteIndex", [&] { table("NOTES")->DeleteIndex("PK"); }},
      {"DeleteIndex on the open table",
       [&] {
         std::unique_ptr<TKDXTable> open = table("NOTES");
         open->Open();
         open->DeleteIndex("PK");
       }},
      {"RestructureTable",
       [&] {
         std::string log;
         std::unique_ptr<TKDXTable> notes = table("NOTES");
         notes->FieldDefs().Update();
         notes->RestructureTable(log);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    EXPECT_TRUE(RaisesKDXError(c.Run, 10032, refusal));
  }
  std::unique_ptr<TKDXTable> source = table("NOTES");
  source->Open();
  std::unique_ptr<TKDXTable> imported = table("IMPORTED");
  std::string log;
  EXPECT_FALSE(imported->ImportTable(*source, log, nullptr));
  EXPECT_EQ(log, "Error importing table. Cannot create table due to error: " + refusal + "\r\n");
  bool proceed = true;
  log.clear();
  EXPECT_TRUE(RaisesKDXError([&] { source->CopyTable("COPIED", log, {}, proceed); }, 30450,
                             "Create table '" + name + ".NOTES' error: '" + refusal + "' - Native error: 30450"));
  source->Close();
  EXPECT_TRUE(table("NOTES")->Exists());
  std::unique_ptr<TKDXTable> notes = table("NOTES");
  notes->Open();
  EXPECT_EQ(notes->RecordCount(), 50);
  EXPECT_NE(notes->FindField("TEXT"), nullptr);
  notes->IndexDefs().Update();
  ASSERT_EQ(notes->IndexDefs().Count(), 1);
  EXPECT_EQ(notes->IndexDefs()[0].Name, "PK");
  notes->Close();
  database.Close();
  EXPECT_TRUE(StateOf(name) == before);
}

}  // namespace
}  // namespace orrivane
