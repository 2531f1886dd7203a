// What an encrypted database's values leave on disk while they pass
// through the engine's scratch storage: BLOB streams written and read, the
// result table of a SELECT, the temporary table of INSERT ... SELECT and a
// table copy. Each value is larger than every memory limit (BLOB streams
// spill past 1 MiB, rows and index pages past a tenth of a small free
// memory), so each path makes its temporary files; neither they nor any
// other file the process writes or holds open may show the value.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/session/KDXDatabase.h"
#include "engine/components/dataset/KDXTable.h"
#include "engine/components/session/KDXEngine.h"
#include "engine/sql/query/KDXQuery.h"
#include "platform/os/MemoryStatus.h"
#include "tests/support/FilesHolding.h"
#include "tests/support/ForwardingFileSystem.h"
#include "tests/support/ScopedEnv.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {

// One piece of the marker text: recognisable, and different in every piece
// so that no compression folds it away.
std::string MarkerPiece(int32_t I) {
  char piece[40];
  std::snprintf(piece, sizeof piece, "CLEAR-MARKER-%07d;", I);
  return piece;
}

// The piece every search looks for: it lies well inside the BLOB value and
// in the text of one row.
const std::string Needle = MarkerPiece(4711);

std::string BlobValue() {
  std::string value;
  for (int32_t i = 0; value.size() <= 3 * 1048576 / 2; ++i) value += MarkerPiece(i);
  return value;
}

// The real file system, noting every write of a file (temporary or named)
// whose bytes hold the needle, and how many temporary files were made.
class SpyFiles : public testing::ForwardingFileSystem {
 public:
  int32_t ClearWrites = 0;
  int32_t TemporaryFiles = 0;

  int OpenTemporary(std::unique_ptr<File>& Out) override {
    ++TemporaryFiles;
    return ForwardingFileSystem::OpenTemporary(Out);
  }

 protected:
  std::unique_ptr<File> Wrap(std::unique_ptr<File> Inner) override {
    return std::make_unique<SpyFile>(*this, std::move(Inner));
  }

 private:
  class SpyFile : public testing::ForwardingFile {
   public:
    SpyFile(SpyFiles& Owner, std::unique_ptr<File> Inner) : ForwardingFile(std::move(Inner)), FOwner(Owner) {}
    int WriteAt(const void* Buffer, int64_t Position, int64_t Count) override {
      const std::string_view bytes(static_cast<const char*>(Buffer), static_cast<size_t>(Count));
      if (bytes.find(Needle) != std::string_view::npos) ++FOwner.ClearWrites;
      return ForwardingFile::WriteAt(Buffer, Position, Count);
    }

   private:
    SpyFiles& FOwner;
  };
};

class ScratchFiles : public ::testing::Test {
 protected:
  // 64 KiB of free memory: rows past a few dozen and index pages past the
  // first spill into temporary files.
  ScratchFiles() : Memory(65536), Engine(TEnv::System().WithFiles(Files).WithMemory(Memory)) {}

  void SetUp() override {
    std::filesystem::create_directory(TempFolder);
    Database = std::make_unique<TKDXDatabase>();
    Database->SetDatabaseName("Db");
    Database->SetDatabaseFileName(Dir.File("db.kdx"));
    Database->SetPassword("secret");
    Database->SetCipherId(1);
    Database->CreateDatabase();
    Database->SetPassword("secret");
    Database->Open();
    Exec("CREATE TABLE N (ID INTEGER, TAG CHAR(40), NOTE BLOB)");
    // Rows with marker text, the needle's among them, well past the rows
    // memory keeps.
    std::string values;
    for (int32_t id = 1; id <= 400; ++id) {
      values += (values.empty() ? "" : ", ") + ("(" + std::to_string(id) + ", '" + MarkerPiece(4711 - 200 + id) + "', NULL)");
      if (id % 50 == 0) {
        Exec("INSERT INTO N VALUES " + values);
        values.clear();
      }
    }
  }
  void TearDown() override { Database.reset(); }

  void Exec(const std::string& Sql) {
    TKDXQuery query;
    query.SetDatabaseName("Db");
    query.SetSQL(Sql);
    query.ExecSQL();
  }
  std::unique_ptr<TKDXTable> Table(const std::string& Name) {
    auto table = std::make_unique<TKDXTable>();
    table->SetDatabaseName("Db");
    table->SetTableName(Name);
    table->Open();
    return table;
  }
  // Nothing written since the last check, and no open file nor any file
  // of the folders, holds the needle; What names the path.
  void ExpectNoClearText(const std::string& What, int32_t TemporaryFilesBefore) {
    EXPECT_EQ(Files.ClearWrites, 0) << What;
    Files.ClearWrites = 0;
    EXPECT_EQ(testing::FilesHolding(Needle, Dir.Path()), std::vector<std::string>{}) << What;
    EXPECT_GT(Files.TemporaryFiles, TemporaryFilesBefore) << What << " made no temporary file: the check saw nothing";
  }
  // Writes the BLOB value into row ID through the table component's BLOB
  // stream; the check runs while the stream holds the whole value.
  void WriteNote(int32_t Id) {
    std::unique_ptr<TKDXTable> notes = Table("N");
    ASSERT_TRUE(notes->Locate("ID", Variant(Id), 0));
    notes->Edit();
    const std::string value = BlobValue();
    {
      std::unique_ptr<TStream> stream = notes->CreateBlobStream(notes->FieldByName("NOTE"), bmWrite);
      const int32_t before = Files.TemporaryFiles;
      ASSERT_EQ(stream->Write(value.data(), static_cast<int32_t>(value.size())), static_cast<int32_t>(value.size()));
      ExpectNoClearText("BLOB write", before);
    }
    notes->Post();
  }

  testing::TempDir Dir;
  const std::string TempFolder = Dir.File("tmp");
  testing::ScopedEnv TmpDir{"TMPDIR", TempFolder};
  SpyFiles Files;
  FixedMemoryStatus Memory;
  TKDXEngineScope Engine;
  std::unique_ptr<TKDXDatabase> Database;
};

TEST_F(ScratchFiles, NoPathLeavesAnEncryptedDatabasesValuesOnDiskInTheClear) {
  WriteNote(7);

  {
    std::unique_ptr<TKDXTable> notes = Table("N");
    ASSERT_TRUE(notes->Locate("ID", Variant(7), 0));
    const int32_t before = Files.TemporaryFiles;
    std::unique_ptr<TStream> stream = notes->CreateBlobStream(notes->FieldByName("NOTE"), bmRead);
    std::string back(static_cast<size_t>(stream->GetSize()), '\0');
    ASSERT_EQ(stream->Read(back.data(), static_cast<int32_t>(back.size())), static_cast<int32_t>(back.size()));
    EXPECT_EQ(back, BlobValue());
    ExpectNoClearText("BLOB read", before);
  }

  {
    TKDXQuery result;
    result.SetDatabaseName("Db");
    result.SetSQL("SELECT ID, TAG, NOTE FROM N ORDER BY TAG DESC");
    const int32_t before = Files.TemporaryFiles;
    result.Open();
    int32_t rows = 0;
    for (result.First(); !result.Eof(); result.Next()) ++rows;
    EXPECT_EQ(rows, 400);
    ASSERT_TRUE(result.Locate("ID", Variant(7), 0));
    std::unique_ptr<TStream> stream = result.CreateBlobStream(result.FieldByName("NOTE"), bmRead);
    EXPECT_EQ(stream->GetSize(), static_cast<int64_t>(BlobValue().size()));
    ExpectNoClearText("SQL result", before);
  }

  Exec("CREATE TABLE C (ID INTEGER, TAG CHAR(40), NOTE BLOB)");
  int32_t before = Files.TemporaryFiles;
  Exec("INSERT INTO C SELECT * FROM N");
  ExpectNoClearText("INSERT ... SELECT", before);
  EXPECT_EQ(Table("C")->RecordCount(), 400);

  before = Files.TemporaryFiles;
  std::string log;
  bool proceed = true;
  ASSERT_TRUE(Table("N")->CopyTable("COPIED", log, {}, proceed)) << log;
  ExpectNoClearText("table copy", before);
  EXPECT_EQ(Table("COPIED")->RecordCount(), 400);
}

}  // namespace
}  // namespace orrivane
