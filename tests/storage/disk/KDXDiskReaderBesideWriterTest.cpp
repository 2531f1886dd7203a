// The help viewer beside the manager: one process holds the database
// single-user and commits thousands of changes while another, which could
// only open it read-only and takes no table locks, reads the same table all
// the time. The reader must never fail and never see a record whose values
// come from two commits: every row's name tells which version of its note
// it must carry.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/disk/KDXDiskTableData.h"
#include "tests/storage/DiskTableTestSupport.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {

using testing::DiskCursor;
using testing::OpenDatabase;

constexpr int32_t Rows = 24;
constexpr int32_t Commits = 3000;
constexpr int32_t StopID = 0;

std::string VersionName(int32_t ID, int32_t Version) { return "v" + std::to_string(Version) + "-" + std::to_string(ID); }

// The writer: owns the file, keeps row ID at some version V with name
// VersionName(ID, V) and note ItemNoteOf(ID, V).
class Writer {
 public:
  Writer(const std::string& Name, const TKDXFieldDefs& Fields)
      : FDb(TEnv::System(), Name, false), FCursor(&FDb.Session, "Items", Fields), FTable(FDb.Open(FCursor)) {}

  bool OwnsFile() const { return FDb.Db.OwnsAllSlots() && !FDb.Db.ReadOnly(); }

  void Insert(int32_t ID, int32_t Version) {
    testing::PutItem(FTable, FCursor, ID, VersionName(ID, Version), testing::ItemNoteOf(ID, Version));
    if (!FTable.InsertRecord(FCursor)) throw std::runtime_error("insert answered false");
    FRecords[ID] = FCursor.CurrentRecordID();
  }
  void Update(int32_t ID, int32_t Version) {
    Position(ID);
    FCursor.Old.assign(FCursor.Buffer.begin(), FCursor.Buffer.end());
    bool done = false;
    {
      const TKDXCursorBufferSwap old(FCursor, FCursor.Old.data(), TKDXCursorBuffer::Old);
      testing::PutItem(FTable, FCursor, ID, VersionName(ID, Version), testing::ItemNoteOf(ID, Version));
      SetBufferRecordID(FCursor.CurrentRecordBuffer(), FCursor.RecordDataSize(), FRecords[ID]);
      done = FTable.UpdateRecord(FCursor);
    }
    if (!done) throw std::runtime_error("update answered false");
  }
  void Delete(int32_t ID) {
    Position(ID);
    if (!FTable.DeleteRecord(FCursor)) throw std::runtime_error("delete answered false");
    FRecords.erase(ID);
  }
  bool Has(int32_t ID) const { return FRecords.count(ID) != 0; }

 private:
  void Position(int32_t ID) {
    FTable.ReleaseBlobFields(FCursor.CurrentRecordBuffer());
    FCursor.MoveToRecord(FRecords.at(ID));
    if (FTable.GetRecord(FCursor, grmCurrent) != nrFound) throw std::runtime_error("row not found");
  }

  OpenDatabase FDb;
  DiskCursor FCursor;
  TKDXDiskTableData& FTable;
  std::map<int32_t, TKDXRecordID> FRecords;
};

// The reader's walk: every row it meets must carry the note its name
// names. Answers the rows met and whether the stop row was among them.
struct Walk {
  int32_t Rows = 0;
  bool Stop = false;
  std::string Fault;
};

Walk ReadAll(TKDXDiskTableData& Table, DiskCursor& Cursor) {
  Walk walk;
  Cursor.MoveToBof();
  while (Table.GetRecord(Cursor, grmNext) == nrFound) {
    const testing::ItemRow row = testing::CurrentItem(Table, Cursor);
    ++walk.Rows;
    int32_t version = -1, id = -1;
    if (std::sscanf(row.Name.c_str(), "v%d-%d", &version, &id) != 2 || id != row.ID) {
      walk.Fault = "row " + std::to_string(row.ID) + " has the name '" + row.Name + "'";
      return walk;
    }
    if (row.Note != testing::ItemNoteOf(row.ID, version)) {
      walk.Fault = "row " + row.Name + " carries a note of another version";
      return walk;
    }
    if (row.ID == StopID) walk.Stop = true;
  }
  return walk;
}

TEST(KDXDiskReaderBesideWriter, AReadOnlyReaderNeverSeesHalfACommit) {
  testing::TempDir dir;
  const std::string name = dir.File("help.db");
  TKDXFieldDefs fields;
  TKDXIndexDefs indexes;
  testing::MakeItemDefs(fields, indexes);
  {
    TKDXDiskDatabaseData creator(TEnv::System());
    creator.SetDatabaseFileName(name);
    creator.CreateDatabase();
    OpenDatabase db(TEnv::System(), name, false);
    testing::CreateItems(db);
  }

  testing::PeerProcess writer([&](char Op, int64_t) -> char {
    static std::unique_ptr<Writer> w;
    if (Op == 'O') {
      w = std::make_unique<Writer>(name, fields);
      for (int32_t id = 1; id <= Rows; ++id) w->Insert(id, 0);
      return w->OwnsFile() ? 'Y' : 'N';
    }
    // Updates of rows in turn, with a row deleted and one inserted every
    // tenth commit, then the stop row.
    int32_t next = Rows + 1;
    for (int32_t c = 1; c <= Commits; ++c) {
      const int32_t id = 1 + (c * 7) % Rows;
      if (c % 10 == 0 && w->Has(id)) {
        w->Delete(id);
        w->Insert(next++, c);
      } else if (w->Has(id)) {
        w->Update(id, c);
      } else {
        w->Insert(id, c);
      }
    }
    w->Insert(StopID, 0);
    return 'Y';
  });
  ASSERT_EQ(writer.Ask('O'), 'Y');

  testing::PeerProcess reader([&](char Op, int64_t) -> char {
    static std::unique_ptr<OpenDatabase> db;
    static std::unique_ptr<DiskCursor> cursor;
    static TKDXDiskTableData* table = nullptr;
    try {
      if (Op == 'O') {
        db = std::make_unique<OpenDatabase>(TEnv::System(), name, false);
        cursor = std::make_unique<DiskCursor>(&db->Session, "Items", fields);
        table = &db->Open(*cursor);
        return db->Db.ReadOnly() && !db->Db.OwnsAllSlots() ? 'Y' : 'N';
      }
      const int32_t byName = table->IndexManager()->IndexDefs().FindIndexByName("BY_NAME")->ObjectID();
      for (int64_t round = 0;; ++round) {
        cursor->SetIndexID(round % 2 == 0 ? -1 : byName);
        const int64_t count = table->GetRecordCount(*cursor);
        const Walk walk = ReadAll(*table, *cursor);
        if (!walk.Fault.empty()) {
          std::fprintf(stderr, "reader: %s\n", walk.Fault.c_str());
          return 'N';
        }
        if (count < Rows - 1) {
          std::fprintf(stderr, "reader: a count of %ld\n", static_cast<long>(count));
          return 'N';
        }
        if (walk.Stop) return 'Y';
      }
    } catch (const std::exception& e) {
      std::fprintf(stderr, "reader: %s\n", e.what());
      return 'X';
    }
  });
  ASSERT_EQ(reader.Ask('O'), 'Y');
  ASSERT_TRUE(reader.Send('R'));
  ASSERT_TRUE(writer.Send('W'));
  EXPECT_EQ(writer.Receive(), 'Y');
  EXPECT_EQ(reader.Receive(), 'Y');
  EXPECT_EQ(reader.Finish(), 0);
  EXPECT_EQ(writer.Finish(), 0);
}

}  // namespace
}  // namespace orrivane
