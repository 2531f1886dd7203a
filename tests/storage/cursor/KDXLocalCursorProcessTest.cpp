// Two processes change one table through local cursors: the table's records
// are shared through a file and its locks are the real table and record
// locks between the processes (the lock manager over a table-locks file).
// What one process finds when the other changed, deleted or locked the
// record: the results of Edit, Post and Delete, with the caller's buffer
// kept. Every wait runs on a fake clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "engine/storage/disk/KDXDiskTableAccess.h"
#include "tests/storage/TableLockTestSupport.h"
#include "tests/storage/cursor/LocalCursorTestSupport.h"
#include "tests/support/PeerProcess.h"

namespace orrivane {
namespace {

using testing::LockedTable;
using testing::LockSide;
using testing::MakeFields;
using testing::OpenCursor;

// A map table whose records live in a file, read again before every record
// read and written after every change, with the real locks of LockSide.
class SharedTable : public testing::MapTableData, public TKDXDiskTableAccess {
 public:
  SharedTable(TKDXDatabaseData* Database, TKDXPageManager* Pages, LockSide& Locks, std::string Path)
      : MapTableData(Database, "T", Pages), FLocks(Locks), FPath(std::move(Path)) {}
  TKDXDiskTableAccess* DiskAccess() override { return this; }

  class FileRecords : public testing::DataOnlyRecordManager {
   public:
    FileRecords(SharedTable& Table, int32_t DataSize) : DataOnlyRecordManager(DataSize), FTable(Table) {}
    void GetRecord(int32_t SessionID, TKDXNavigationInfo& Navigation) override {
      FTable.Load();
      DataOnlyRecordManager::GetRecord(SessionID, Navigation);
    }

   private:
    SharedTable& FTable;
  };
  void CreateRecordManager() override {
    SetRecordManager(std::make_unique<FileRecords>(*this, FieldManager()->FieldDefs().GetRecordBufferSize()));
  }

  void Load() {
    std::ifstream in(FPath, std::ios::binary);
    if (!in) return;
    auto& records = Records().Records;
    records.clear();
    int32_t size = FieldManager()->FieldDefs().GetRecordBufferSize() + RecordBufferTrailerSize;
    in.read(reinterpret_cast<char*>(&NextPage), sizeof NextPage);
    int64_t key;
    while (in.read(reinterpret_cast<char*>(&key), sizeof key)) {
      std::vector<uint8_t> bytes(size);
      in.read(reinterpret_cast<char*>(bytes.data()), size);
      records[key] = bytes;
    }
    Records().SetCounters(Records().ChangeCounter(), static_cast<int64_t>(records.size()));
  }
  void Save() {
    std::string temporary = FPath + ".new";
    {
      std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
      out.write(reinterpret_cast<const char*>(&NextPage), sizeof NextPage);
      for (const auto& [key, bytes] : Records().Records) {
        out.write(reinterpret_cast<const char*>(&key), sizeof key);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      }
    }
    std::rename(temporary.c_str(), FPath.c_str());
  }
  bool InsertRecord(TKDXCursor& Cursor) override {
    Load();
    bool done = MapTableData::InsertRecord(Cursor);
    Save();
    return done;
  }
  bool UpdateRecord(TKDXCursor& Cursor) override {
    bool done = MapTableData::UpdateRecord(Cursor);
    Save();
    return done;
  }
  bool DeleteRecord(TKDXCursor& Cursor) override {
    bool done = MapTableData::DeleteRecord(Cursor);
    Save();
    return done;
  }

  bool LockTable(int32_t SessionID, TKDXTableLockMode Mode, int32_t Tries, int32_t Delay,
                 bool AllowEditUpgrade) override {
    return FLocks.Manager.LockTable(SessionID, Mode, FLocks.Locks, {.Tries = Tries, .Delay = Delay}, false,
                                    AllowEditUpgrade);
  }
  bool UnlockTable(int32_t SessionID, TKDXTableLockMode Mode, bool Flag) override {
    return FLocks.Manager.UnlockTable(SessionID, Mode, FLocks.Locks, false, Flag);
  }
  bool LockRecord(int32_t SessionID, const TKDXLockedRecordID& RecordID, int32_t Delay, int32_t Tries) override {
    return FLocks.Manager.LockRecord(SessionID, FLocks.Locks, RecordID, Tries, Delay);
  }
  bool UnlockRecord(int32_t SessionID, const TKDXLockedRecordID& RecordID) override {
    return FLocks.Manager.UnlockRecord(SessionID, FLocks.Locks, RecordID);
  }
  uint8_t GetRecord(TKDXCursor& Cursor, TKDXGetRecordMode Mode) override {
    Load();
    return MapTableData::GetRecord(Cursor, Mode);
  }
  void LoadMostUpdated(int32_t) override { Load(); }
  void ReleaseBlobFields(uint8_t*) override {}
  void FreeIfNoCursors() override {}

 private:
  LockSide& FLocks;
  std::string FPath;
};

// One process's side: its lock manager handle, its database data and
// table, a multi-user session of slot Slot and a cursor on the table.
struct Side {
  Side(const LockedTable& Shared, const std::string& Path, int32_t Slot, Clock& Time)
      : Locks(Shared.Db, Shared.Table, Shared.Slots), Database(TEnv::System().WithClock(Time), "SHARED") {
    Session.AttachDatabaseData(&Database);  // joined by hand: the file is this test's own
    Session.SetSessionID(Slot);
    Session.SetMultiUser(true);
    auto table = std::make_unique<SharedTable>(&Database, &Database.Store, Locks, Path);
    TKDXFieldDefs fields;
    MakeFields(fields, {{"A", aftInteger}});
    Cursor = std::make_unique<OpenCursor>(Session, "T");
    table->CreateTable(Cursor->Cursor, fields, TKDXIndexDefs(), TKDXConstraintDefs());
    Database.AdoptTableData(std::move(table));
    Cursor->Open();
  }
  ~Side() {
    Cursor.reset();
    Session.AttachDatabaseData(nullptr);
  }
  // The first record read, as a dataset reads it before a change.
  void ReadFirst() {
    Cursor->Cursor.First();
    ASSERT_EQ(Cursor->Cursor.GetRecord(grmNext), nrFound);
    Cursor->Remember();
  }

  LockSide Locks;
  testing::MapDatabaseData Database;
  TKDXLocalSession Session;
  std::unique_ptr<OpenCursor> Cursor;
};

// Requests to the other process; it answers with '0' - Result for record
// changes and 'Y' / 'N' for locks.
enum Op : char {
  ChangeTo = 'c',   // read the first record and set A to Arg
  DeleteIt = 'd',   // read the first record and delete it
  EditIt = 'e',     // read the first record and Edit (keeps the locks)
  HoldTable = 'h',  // take table lock mode Arg, once
};

char ResultAnswer(int32_t Result) { return static_cast<char>('0' - Result); }

struct LocalCursorProcessFixture {
  LocalCursorProcessFixture() : Shared(4, &Clock), Path(Dir.File("records")) {
    Mine = std::make_unique<Side>(Shared, Path, 0, Clock);
    EXPECT_EQ(Mine->Cursor->Insert(1), crOK);
    Peer = std::make_unique<testing::PeerProcess>([this](char Request, int64_t Arg) -> char {
      if (!Theirs) Theirs = std::make_unique<Side>(Shared, Path, 1, Clock);
      OpenCursor& c = *Theirs->Cursor;
      if (Request == HoldTable)
        return c.Cursor.LockTable(static_cast<uint8_t>(Arg), 1, 0, true) ? 'Y' : 'N';
      Theirs->ReadFirst();
      if (Request == EditIt) {
        c.Cursor.Edit();
      } else if (Request == ChangeTo) {
        c.Cursor.Edit();
        c.SetA(static_cast<int32_t>(Arg));
        c.Cursor.Post(false);
      } else {
        c.Cursor.Delete();
      }
      return ResultAnswer(c.Cursor.Result());
    });
  }
  ~LocalCursorProcessFixture() {
    Peer.reset();
    Mine.reset();
  }

  ManualClock Clock;
  testing::TempDir Dir;
  LockedTable Shared;
  std::string Path;
  std::unique_ptr<Side> Mine, Theirs;
  std::unique_ptr<testing::PeerProcess> Peer;
};

TEST(KDXLocalCursorProcesses, ChangesAndLocksOfTheOtherProcessAreReportedWithTheBufferKept) {
  enum Mine { Editing, Deleting, Posting };
  struct Case {
    char Request;
    int64_t Arg;
    char Answer;
    Mine Action;
    int32_t Result;
    std::vector<int32_t> Stored;
  };
  const Case cases[] = {
      {ChangeTo, 2, ResultAnswer(crOK), Editing, crUpdateModified, {2}},
      {DeleteIt, 0, ResultAnswer(crOK), Editing, crUpdateDeleted, {}},
      {ChangeTo, 2, ResultAnswer(crOK), Deleting, crDeleteModified, {2}},
      {DeleteIt, 0, ResultAnswer(crOK), Deleting, crDeleteDeleted, {}},
      {EditIt, 0, ResultAnswer(crOK), Editing, crRecordLocked, {1}},
      {EditIt, 0, ResultAnswer(crOK), Deleting, crRecordLocked, {1}},
      // A transaction edit lock of the other process shuts out edits and
      // writes; a read lock shuts out writes.
      {HoldTable, tlmTransactionEdit, 'Y', Editing, crTableLocked, {1}},
      {HoldTable, tlmRead, 'Y', Posting, crTableLocked, {1}},
      {HoldTable, tlmRead, 'Y', Deleting, crTableLocked, {1}},
  };
  for (const Case& k : cases) {
    LocalCursorProcessFixture f;
    OpenCursor& c = *f.Mine->Cursor;
    f.Mine->ReadFirst();
    ASSERT_EQ(f.Peer->Ask(k.Request, k.Arg), k.Answer);
    if (k.Action == Posting) c.SetA(9);
    std::vector<uint8_t> before = c.Buffer;
    uint64_t sleptBefore = f.Clock.SleptMs();
    if (k.Action == Editing) c.Cursor.Edit();
    if (k.Action == Posting) c.Cursor.Post(false);
    if (k.Action == Deleting) c.Cursor.Delete();
    EXPECT_EQ(c.Cursor.Result(), k.Result) << k.Request << " " << k.Action;
    EXPECT_EQ(c.Buffer, before);
    // A refused lock was waited for on the fake clock.
    if (k.Result == crTableLocked || k.Result == crRecordLocked) {
      EXPECT_GT(f.Clock.SleptMs(), sleptBefore);
    }
    // Nothing of this process's locks stays behind a failed change.
    EXPECT_TRUE(f.Mine->Locks.Manager.LockList(0).Empty()) << k.Request << " " << k.Action;
    EXPECT_EQ(c.Walk(), k.Stored);
  }
}

}  // namespace
}  // namespace orrivane
