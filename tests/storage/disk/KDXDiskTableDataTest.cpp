// Disk tables through their table data: what one process writes another
// reads, the stored counters, the open and delete refusals between cursors
// and processes, the read frame's lock wait, and the repair of lost counters.
#include "engine/storage/disk/KDXDiskTableData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/lock/KDXDatabaseTableLockManager.h"
#include "engine/storage/page/KDXDiskPageManager.h"
#include "platform/os/Clock.h"
#include "tests/storage/DiskTableTestSupport.h"
#include "tests/storage/StorageTestSupport.h"
#include "tests/support/ExpectKDXError.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/Raised.h"
#include "tests/support/TempDir.h"
#include "tests/storage/TestDatabase.h"

namespace orrivane {
namespace {

using testing::ById;
using testing::DiskCursor;
using testing::ExpectedItem;
using testing::ItemRow;
using testing::OpenDatabase;

void Require(bool Check, const std::string& What) {
  if (!Check) throw std::runtime_error(What);
}

// A clock that also notes how deeply the sleeping thread held the database
// data's critical section while it slept.
class WatchingClock : public ManualClock {
 public:
  void Sleep(uint32_t Ms) override {
    if (Section) MaxHeldWhileSleeping = std::max(MaxHeldWhileSleeping, Section->HeldLevels());
    ManualClock::Sleep(Ms);
  }
  TCriticalSection* Section = nullptr;
  int32_t MaxHeldWhileSleeping = 0;
};

struct DiskTableDataFixture {
  testing::TempDir Dir;
  std::string Name = Dir.File("items.db");
  WatchingClock Clock;
  TEnv Env = TEnv::System().WithClock(Clock);
  TKDXFieldDefs Fields;
  TKDXIndexDefs Indexes;

  DiskTableDataFixture() {
    testing::MakeItemDefs(Fields, Indexes);
    TKDXDiskDatabaseData creator(Env);
    creator.SetDatabaseFileName(Name);
    creator.SetMaxConnections(8);
    creator.CreateDatabase();
    OpenDatabase db(Env, Name, true);
    testing::CreateItems(db);
  }
  DiskCursor Cursor(OpenDatabase& Db, bool Exclusive = false) {
    return DiskCursor(&Db.Session, "Items", Fields, Exclusive);
  }
};

// The rows IDs 1..Count hold after the changes of MakeRows.
std::vector<ItemRow> ExpectedRows(int32_t Count) {
  std::vector<ItemRow> rows;
  for (int32_t id = 1; id <= Count; ++id)
    if (id % 7 != 0) rows.push_back(ExpectedItem(id, id % 5 == 0 ? 1 : 0));
  return rows;
}

// Inserts 1..Count, rewrites every fifth row with other values, deletes
// every seventh.
void MakeRows(TKDXDiskTableData& Table, DiskCursor& Cursor, int32_t Count) {
  for (int32_t id = 1; id <= Count; ++id) testing::InsertItem(Table, Cursor, id);
  Cursor.MoveToBof();
  while (Table.GetRecord(Cursor, grmNext) == nrFound) {
    const int32_t id = testing::CurrentItem(Table, Cursor).ID;
    if (id % 7 == 0) {
      ASSERT_TRUE(Table.DeleteRecord(Cursor));
      // The cursor stands on the next record now: read it as current.
      if (Cursor.Bof() || Table.GetRecord(Cursor, grmCurrent) != nrFound) break;
      const int32_t next = testing::CurrentItem(Table, Cursor).ID;
      if (next % 5 == 0) {
        ASSERT_TRUE(testing::UpdateItem(Table, Cursor, next, 1));
      }
      continue;
    }
    if (id % 5 == 0) {
      ASSERT_TRUE(testing::UpdateItem(Table, Cursor, id, 1));
    }
  }
}

void UseNameIndex(TKDXDiskTableData& Table, DiskCursor& Cursor) {
  Cursor.SetIndexID(Table.IndexManager()->IndexDefs().FindIndexByName("BY_NAME")->ObjectID());
}

TEST(KDXDiskTableData, WhatOneProcessCommitsAnotherReadsInStorageAndIndexOrder) {
  DiskTableDataFixture f;
  const std::vector<ItemRow> expected = ExpectedRows(40);
  {
    OpenDatabase db(f.Env, f.Name, true);
    DiskCursor cursor = f.Cursor(db);
    TKDXDiskTableData& table = db.Open(cursor);
    MakeRows(table, cursor, 40);
    EXPECT_EQ(ById(testing::ReadItems(table, cursor)), expected);
    EXPECT_EQ(table.GetRecordCount(cursor), static_cast<int64_t>(expected.size()));
    db.Close(cursor);
  }
  EXPECT_EQ(testing::RunInChild([&] {
              OpenDatabase db(f.Env, f.Name, true);
              DiskCursor cursor = f.Cursor(db);
              TKDXDiskTableData& table = db.Open(cursor);
              Require(table.GetRecordCount(cursor) == static_cast<int64_t>(expected.size()), "record count");
              Require(ById(testing::ReadItems(table, cursor)) == expected, "rows in storage order");
              UseNameIndex(table, cursor);
              const std::vector<ItemRow> byName = testing::ReadItems(table, cursor);
              Require(ById(byName) == expected, "rows through the index");
              Require(byName != ById(byName), "the index gives its own order");
              db.Close(cursor);
            }),
            0);
}

TEST(KDXDiskTableData, CountersAreStoredUncompressedAndTheDefinitionsCompressed) {
  testing::TempDir dir;
  const std::string name = dir.File("three.db");
  ManualClock clock;
  const TEnv env = TEnv::System().WithClock(clock);
  {
    TKDXDiskDatabaseData creator(env);
    creator.SetDatabaseFileName(name);
    creator.CreateDatabase();
  }
  OpenDatabase db(env, name, false);
  TKDXFieldDefs fields;
  testing::MakeFields(fields, {{"A", aftAutoInc}, {"B", aftInteger}, {"C", aftString, 10}});
  DiskCursor cursor(&db.Session, "Three", fields);
  {
    TKDXDiskTableData maker(&db.Db, "Three");
    maker.CreateTable(cursor, fields, TKDXIndexDefs(), TKDXConstraintDefs());
  }
  TKDXDiskTableData& table = db.Open(cursor);
  for (int32_t b : {10, 20}) {
    std::fill(cursor.Buffer.begin(), cursor.Buffer.end(), 0);
    cursor.InitRecord(cursor.CurrentRecordBuffer(), false);
    table.FieldManager()->AssignAutoincValues(&db.Session, cursor.CurrentRecordBuffer());
    SetFieldData(1, fields, &b, cursor.CurrentRecordBuffer());
    ASSERT_TRUE(table.InsertRecord(cursor));
  }
  const std::vector<uint8_t> counters = table.TableMostUpdated()->ReadWholeFile(db.Session.SessionID(), true);
  const std::vector<uint8_t> golden = {
      3, 0, 0, 0,                 // fields
      2, 0, 0, 0, 0, 0, 0, 0,     // A's autoinc counter
      0, 0, 0, 0, 0, 0, 0, 0,     // B
      0, 0, 0, 0, 0, 0, 0, 0,     // C
      2, 0, 0, 0,                 // change counter
      2, 0, 0, 0,                 // record count
  };
  EXPECT_EQ(counters, golden);
  int32_t stored = 0, uncompressed = 0;
  bool reloaded = false;
  uint8_t algorithm = 0;
  table.TableMostUpdated()->GetSize(db.Session.SessionID(), stored, true, reloaded, algorithm, uncompressed);
  EXPECT_EQ(algorithm, 0);
  EXPECT_EQ(stored, 36);
  table.TableMetaData()->GetSize(db.Session.SessionID(), stored, true, reloaded, algorithm, uncompressed);
  EXPECT_EQ(algorithm, 1) << "zlib";
  EXPECT_LT(stored, uncompressed);
}

// Rewrites every row, in storage order, as its version Version; false when
// a row cannot be read or rewritten.
bool RewriteEveryRow(TKDXDiskTableData& Table, DiskCursor& Cursor, int32_t Version) {
  std::vector<int32_t> ids;
  for (const ItemRow& row : testing::ReadItems(Table, Cursor)) ids.push_back(row.ID);
  Cursor.MoveToBof();
  for (int32_t id : ids)
    if (Table.GetRecord(Cursor, grmNext) != nrFound || !testing::UpdateItem(Table, Cursor, id, Version)) return false;
  return true;
}

// The peer of the two-process tests: its own database data on the file.
// 'O' opens Items (Arg 1: exclusively), 'C' closes it, 'W' / 'U' take and
// give back a write lock, 'I' inserts row Arg, 'V' rewrites every row as
// its version Arg. Answers 'Y', or 'N' with
// the failure.
std::unique_ptr<testing::PeerProcess> StartPeer(DiskTableDataFixture& F) {
  return std::make_unique<testing::PeerProcess>([&F](char Op, int64_t Arg) -> char {
    static std::unique_ptr<OpenDatabase> db;
    static std::unique_ptr<DiskCursor> cursor;
    static TKDXDiskTableData* table = nullptr;
    if (!db) db = std::make_unique<OpenDatabase>(TEnv::System(), F.Name, true);
    try {
      switch (Op) {
        case 'O':
          cursor = std::make_unique<DiskCursor>(&db->Session, "Items", F.Fields, Arg == 1);
          table = &db->Open(*cursor);
          return 'Y';
        case 'C':
          db->Close(*cursor);
          return 'Y';
        case 'W':
          return table->LockTable(db->Session.SessionID(), tlmWrite, 1, 0, true) ? 'Y' : 'N';
        case 'U':
          return table->UnlockTable(db->Session.SessionID(), tlmWrite, false) ? 'Y' : 'N';
        case 'I':
          testing::InsertItem(*table, *cursor, static_cast<int32_t>(Arg));
          return 'Y';
        case 'V':
          return RewriteEveryRow(*table, *cursor, static_cast<int32_t>(Arg)) ? 'Y' : 'N';
      }
    } catch (const std::exception&) {
      return 'N';
    }
    return '?';
  });
}

TEST(KDXDiskTableData, OpenRefusalsInThisProcessAndBetweenProcesses) {
  DiskTableDataFixture f;
  OpenDatabase db(f.Env, f.Name, true);
  {
    TKDXFieldDefs none;
    DiskCursor cursor(&db.Session, "Empty", none);
    TKDXDiskTableData maker(&db.Db, "Empty");
    EXPECT_TRUE(RaisesKDXError([&] { maker.CreateTable(cursor, none, TKDXIndexDefs(), TKDXConstraintDefs()); },
                               20128, "Error creating table - no fields were specified - Native error: 20128"));
  }
  DiskCursor shared = f.Cursor(db);
  db.Open(shared);
  DiskCursor exclusive = f.Cursor(db, true);
  EXPECT_TRUE(RaisesKDXError([&] { db.Open(exclusive); }, 20242,
                             "Cannot access table 'Items' in exclusive mode. Table is open by another cursors - "
                             "Native error: 20242"));
  db.Close(shared);

  auto peer = StartPeer(f);
  ASSERT_EQ(peer->Ask('O', 0), 'Y');
  f.Clock.Section = &db.Db.CriticalSection();
  const uint64_t slept = f.Clock.SleepCount(), sleptMs = f.Clock.SleptMs();
  EXPECT_TRUE(RaisesKDXError([&] { db.Open(exclusive); }, 20208,
                             "Cannot access table 'Items' in exclusive mode. Table is open by another user - "
                             "Native error: 20208"));
  EXPECT_EQ(f.Clock.SleepCount() - slept, 49u) << "50 tries";
  EXPECT_EQ(f.Clock.SleptMs() - sleptMs, 49u * 50) << "the clock's random pause: half of 100 ms";
  EXPECT_EQ(f.Clock.MaxHeldWhileSleeping, 0) << "the critical section is left while the lock waits";

  // Deleting a table another process has open is refused before anything
  // is touched: the catalogue keeps it and its rows stay.
  DiskCursor deleter = f.Cursor(db);
  TKDXTableData* doomed = db.Db.GetTableData(deleter);
  EXPECT_TRUE(RaisesKDXError([&] { doomed->DeleteTable(&deleter, false); }, 20208,
                             "Cannot access table 'Items' in exclusive mode. Table is open by another user - "
                             "Native error: 20208"));
  EXPECT_FALSE(deleter.Exclusive()) << "the forced exclusive flag is given back";
  ASSERT_EQ(peer->Ask('I', 5), 'Y');
  EXPECT_TRUE(db.Db.TableExists("Items"));
  ASSERT_EQ(peer->Ask('C'), 'Y');

  ASSERT_EQ(peer->Ask('O', 1), 'Y');
  EXPECT_TRUE(RaisesKDXError([&] { db.Open(shared); }, 20209,
                             "Cannot open table 'Items'. Table is locked - Native error: 20209"));
  ASSERT_EQ(peer->Ask('C'), 'Y');
  EXPECT_EQ(peer->Finish(), 0);

  TKDXDiskTableData& table = db.Open(shared);
  EXPECT_EQ(testing::ReadItems(table, shared), std::vector<ItemRow>{ExpectedItem(5)});
  db.Close(shared);
  doomed = db.Db.GetTableData(deleter);
  doomed->DeleteTable(&deleter, false);
  EXPECT_FALSE(db.Db.TableExists("Items"));
}

// Another process writes: each read waits for its read lock (2250 tries on
// the clock, the critical section left) and then raises "Table is locked";
// once that process commits a row, the count read under the lock shows it.
TEST(KDXDiskTableData, ReadsWaitForTheReadLockAndSeeWhatOthersCommitted) {
  DiskTableDataFixture f;
  OpenDatabase db(f.Env, f.Name, true);
  DiskCursor cursor = f.Cursor(db);
  TKDXDiskTableData& table = db.Open(cursor);
  testing::InsertItem(table, cursor, 1);
  auto peer = StartPeer(f);
  ASSERT_EQ(peer->Ask('O', 0), 'Y');
  ASSERT_EQ(peer->Ask('W'), 'Y');

  f.Clock.Section = &db.Db.CriticalSection();
  struct Read {
    const char* What;
    std::function<void()> Call;
    int32_t Code;
  };
  const Read reads[] = {
      {"GetRecord", [&] { table.GetRecord(cursor, grmNext); }, 20212},
      {"GotoSearchKey", [&] { table.GotoSearchKey(cursor, 0); }, 20215},
      {"SetRecNo", [&] { table.SetRecNo(cursor, 1); }, 20216},
      {"GetRecNo", [&] { table.GetRecNo(cursor); }, 20217},
      {"GetRecordCount", [&] { table.GetRecordCount(cursor); }, 20218},
      {"SetPhysicalRecNo", [&] { table.SetPhysicalRecNo(cursor, 1); }, 20219},
      {"GetPhysicalRecNo", [&] { table.GetPhysicalRecNo(cursor); }, 20220},
  };
  for (const Read& r : reads) {
    const uint64_t slept = f.Clock.SleepCount(), sleptMs = f.Clock.SleptMs();
    cursor.MoveToBof();
    // Held twice over, as a caller inside the engine would.
    std::lock_guard<TCriticalSection> outer(db.Db.CriticalSection());
    EXPECT_TRUE(RaisesKDXError(r.Call, r.Code, "Table is locked - Native error: " + std::to_string(r.Code))) << r.What;
    EXPECT_EQ(f.Clock.SleepCount() - slept, 2249u) << r.What;
    EXPECT_EQ(f.Clock.SleptMs() - sleptMs, 2249u * 20) << r.What << ": the random pause, half of 40 ms";
  }
  EXPECT_EQ(f.Clock.MaxHeldWhileSleeping, 0);

  ASSERT_EQ(peer->Ask('U'), 'Y');
  ASSERT_EQ(peer->Ask('I', 2), 'Y');
  EXPECT_EQ(table.GetRecordCount(cursor), 2);
  EXPECT_EQ(ById(testing::ReadItems(table, cursor)), (std::vector<ItemRow>{ExpectedItem(1), ExpectedItem(2)}));
  ASSERT_EQ(peer->Ask('C'), 'Y');
  EXPECT_EQ(peer->Finish(), 0);
  db.Close(cursor);
  db.Db.LockManager()->CheckNoLocks();
}

// A walk that another process or another session of this one changes
// between two steps reads every later record, and the current one read
// again, as changed: in storage order (steps that go on in the page they
// read last) and through an index with a key field count (steps that read
// the current key afresh).
TEST(KDXDiskTableData, AWalkReadsRecordsChangedBetweenItsStepsAfresh) {
  enum class TChanger { OtherProcess, OtherSession };
  struct Case {
    const char* What;
    TChanger Changer;
    bool ByName;
  };
  const Case cases[] = {
      {"another process, storage order", TChanger::OtherProcess, false},
      {"another process, by name", TChanger::OtherProcess, true},
      {"another session, storage order", TChanger::OtherSession, false},
      {"another session, by name", TChanger::OtherSession, true},
  };
  for (const Case& c : cases) {
    DiskTableDataFixture f;
    OpenDatabase db(f.Env, f.Name, true);
    DiskCursor cursor = f.Cursor(db);
    TKDXDiskTableData& table = db.Open(cursor);
    for (int32_t id = 1; id <= 6; ++id) testing::InsertItem(table, cursor, id);
    if (c.ByName) {
      UseNameIndex(table, cursor);
      cursor.SetIndexFieldCount(1);
    }
    cursor.MoveToBof();
    ASSERT_EQ(table.GetRecord(cursor, grmNext), nrFound) << c.What;
    const int32_t first = testing::CurrentItem(table, cursor).ID;
    const TKDXRecordID firstID = cursor.CurrentRecordID();

    testing::DiskSession otherSession(true);
    std::unique_ptr<DiskCursor> other;
    std::unique_ptr<testing::PeerProcess> peer;
    if (c.Changer == TChanger::OtherProcess) {
      peer = StartPeer(f);
      ASSERT_EQ(peer->Ask('O', 0), 'Y') << c.What;
      ASSERT_EQ(peer->Ask('V', 1), 'Y') << c.What;
    } else {
      db.Db.ConnectSession(&otherSession);
      other = std::make_unique<DiskCursor>(&otherSession, "Items", f.Fields);
      ASSERT_TRUE(RewriteEveryRow(db.Open(*other), *other, 1)) << c.What;
    }

    std::vector<ItemRow> rest;
    while (table.GetRecord(cursor, grmNext) == nrFound) rest.push_back(testing::CurrentItem(table, cursor));
    std::vector<ItemRow> expected;
    for (int32_t id = 1; id <= 6; ++id)
      if (id != first) expected.push_back(ExpectedItem(id, 1));
    EXPECT_EQ(ById(rest), expected) << c.What;
    cursor.MoveToRecord(firstID);
    ASSERT_EQ(table.GetRecord(cursor, grmCurrent), nrFound) << c.What;
    EXPECT_EQ(testing::CurrentItem(table, cursor), ExpectedItem(first, 1)) << c.What;

    if (peer) {
      ASSERT_EQ(peer->Ask('C'), 'Y');
      EXPECT_EQ(peer->Finish(), 0) << c.What;
    }
    if (other) {
      db.Close(*other);
      other.reset();
      db.Db.DisconnectSession(&otherSession);
    }
    db.Close(cursor);
  }
}

// Counters that do not match the record pages, or cannot be read at all,
// are rebuilt from the table's own pages by an open for repair, and saved.
TEST(KDXDiskTableData, RepairOpenRebuildsDamagedCounters) {
  struct Case {
    const char* What;
    std::vector<uint8_t> Counters;  // what TableMostUpdated is made to hold
    int32_t Code;                   // what a plain open raises (0: none)
    std::string Message;
  };
  const Case cases[] = {
      {"wrong record count", {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                              9, 0, 0, 0, 7, 0, 0, 0}, 0, ""},
      {"unreadable", {3, 0, 0}, 10497, "Invalid autoinc counters - Offset = 0, Size = 3 - Native error: 10497"},
  };
  for (const Case& c : cases) {
    DiskTableDataFixture f;
    {
      OpenDatabase db(f.Env, f.Name, false);
      DiskCursor cursor = f.Cursor(db);
      TKDXDiskTableData& table = db.Open(cursor);
      for (int32_t id = 1; id <= 90; ++id) testing::InsertItem(table, cursor, id);
      table.TableMostUpdated()->WriteFile(SystemSessionID, c.Counters.data(), 0, 0,
                                        static_cast<int32_t>(c.Counters.size()));
      db.Db.Commit(SystemSessionID, false);
      db.Close(cursor);
    }
    OpenDatabase db(f.Env, f.Name, false);
    DiskCursor cursor = f.Cursor(db);
    if (c.Code != 0) {
      EXPECT_TRUE(RaisesKDXError([&] { db.Open(cursor); }, c.Code, c.Message)) << c.What;
    } else {
      TKDXDiskTableData& table = db.Open(cursor);
      EXPECT_EQ(table.GetRecordCount(cursor), 7) << c.What << ": a plain open takes the counters as they are";
      db.Close(cursor);
    }
    TKDXTableData* repairing = db.Db.GetTableData(cursor);
    repairing->SetRepairing(1);
    TKDXDiskTableData& table = db.Open(cursor);
    EXPECT_EQ(table.GetRecordCount(cursor), 90) << c.What;
    db.Close(cursor);
    DiskCursor again = f.Cursor(db);
    TKDXDiskTableData& reopened = db.Open(again);
    EXPECT_EQ(reopened.GetRecordCount(again), 90) << c.What << ": the rebuilt counters were saved";
    std::vector<ItemRow> expected;
    for (int32_t id = 1; id <= 90; ++id) expected.push_back(ExpectedItem(id));
    EXPECT_EQ(ById(testing::ReadItems(reopened, again)), expected) << c.What;
  }
}

// The disk fails at every write a change makes (free-space maps, record,
// index and BLOB pages, the commit) for an insert of a row with a large
// value, an update to a large value and the delete of a row with one. A
// failure before the commit leaves the cursor's record as it was, the
// retried change and the next insert commit only themselves, and a reopen
// finds every row whole in storage and index order; a commit cut while it
// writes pages leaves a file that reports it needs repair.
TEST(KDXDiskTableData, DiskFailingDuringAChangeLeavesNothingHalfDone) {
  enum class Change { Insert, Update, Delete };
  // Rows 1-3 at version 0 first (2 has a note of several pages, 3 none).
  auto run = [](Change What, int64_t FailAfter, int64_t& Writes) -> std::string {
    testing::TestDatabase files;
    const std::string name = files.File("faults.db");
    {
      TKDXDiskDatabaseData creator(files.Env());
      creator.SetDatabaseFileName(name);
      creator.CreateDatabase();
    }
    TKDXFieldDefs fields;
    TKDXIndexDefs indexes;
    testing::MakeItemDefs(fields, indexes);
    std::vector<ItemRow> expected;
    bool cut = false;
    {
      OpenDatabase db(files.Env(), name, false);
      testing::CreateItems(db);
      DiskCursor cursor(&db.Session, "Items", fields);
      TKDXDiskTableData& table = db.Open(cursor);
      for (int32_t id = 1; id <= 3; ++id) testing::InsertItem(table, cursor, id);
      if (What != Change::Insert) {
        // Stand on row 3 (update) or row 2 (delete).
        cursor.MoveToBof();
        while (table.GetRecord(cursor, grmNext) == nrFound &&
               testing::CurrentItem(table, cursor).ID != (What == Change::Update ? 3 : 2)) {
        }
      }
      const int64_t before = files.Files().WriteCount();
      if (FailAfter >= 0) files.Files().FaultAfterWrites(FailAfter, testing::FaultyFileSystem::FaultKind::Fail);
      std::optional<TKDXCursorBufferSwap> oldLent;
      auto change = [&](bool Retry) {
        switch (What) {
          case Change::Insert:
            if (Retry) return table.InsertRecord(cursor);
            testing::InsertItem(table, cursor, 101);  // a note of several pages
            return true;
          case Change::Update:
            if (!Retry) return testing::UpdateItem(table, cursor, 3, 2);  // to a note of several pages
            oldLent.emplace(cursor, cursor.Old.data(), TKDXCursorBuffer::Old);
            return table.UpdateRecord(cursor);
          case Change::Delete:
            return table.DeleteRecord(cursor);
        }
        return false;
      };
      bool failed = false;
      try {
        change(false);
      } catch (const EKDXException&) {
        failed = true;
      }
      Writes = files.Files().WriteCount() - before;
      files.Files().ClearFaults();
      // A commit cut while it wrote pages leaves the repair marker, and a
      // file that only a repair may work on.
      cut = failed && testing::ReadStoredCounters(name).State == 1;
      if (!cut) {
        // A change that failed before its commit gave the cursor its record
        // back, values included: trying again does it whole.
        if (failed && !change(true)) return "the retried change answered false";
        oldLent.reset();
        testing::InsertItem(table, cursor, 4);
      }
    }
    switch (What) {
      case Change::Insert: expected = {ExpectedItem(1), ExpectedItem(2), ExpectedItem(3), ExpectedItem(4), ExpectedItem(101)}; break;
      case Change::Update: expected = {ExpectedItem(1), ExpectedItem(2), ExpectedItem(3, 2), ExpectedItem(4)}; break;
      case Change::Delete: expected = {ExpectedItem(1), ExpectedItem(3), ExpectedItem(4)}; break;
    }
    OpenDatabase db(files.Env(), name, false);
    if (cut) return db.Session.RepairNeeded() ? "repair" : "a cut commit left no repair marker";
    if (db.Session.RepairNeeded()) return "a repair marker without a cut commit";
    DiskCursor cursor(&db.Session, "Items", fields);
    TKDXDiskTableData& table = db.Open(cursor);
    if (ById(testing::ReadItems(table, cursor)) != expected) return "rows in storage order";
    UseNameIndex(table, cursor);
    if (ById(testing::ReadItems(table, cursor)) != expected) return "rows in index order";
    if (table.GetRecordCount(cursor) != static_cast<int64_t>(expected.size()))
      return "record count " + std::to_string(table.GetRecordCount(cursor)) + " of " + std::to_string(expected.size());
    return "";
  };
  for (Change what : {Change::Insert, Change::Update, Change::Delete}) {
    SCOPED_TRACE(static_cast<int>(what));
    int64_t writes = 0;
    ASSERT_EQ(run(what, -1, writes), "");
    ASSERT_GT(writes, 2);
    int32_t whole = 0, repair = 0;
    for (int64_t k = 0; k < writes; ++k) {
      int64_t ignored = 0;
      const std::string outcome = run(what, k, ignored);
      EXPECT_TRUE(outcome.empty() || outcome == "repair") << "failing after " << k << " writes: " << outcome;
      (outcome.empty() ? whole : repair) += 1;
    }
    // Failures before the commit leave a file that needs nothing; only a
    // commit cut while it writes pages leaves the repair marker.
    EXPECT_GT(whole, 0);
    EXPECT_GT(repair, 0);
  }
}

// A record read again, for the check that nobody changed or deleted it,
// carries no BLOB cache handle; the cursor's copy has one once its value was
// read. The comparison of record buffers looks at the stored reference only.
TEST(KDXDiskTableData, ARecordReadAgainEqualsTheCopyWhoseValueWasRead) {
  DiskTableDataFixture f;
  OpenDatabase db(f.Env, f.Name, false);
  DiskCursor cursor = f.Cursor(db);
  TKDXDiskTableData& table = db.Open(cursor);
  testing::InsertItem(table, cursor, 2);  // a small note
  cursor.MoveToBof();
  ASSERT_EQ(table.GetRecord(cursor, grmNext), nrFound);
  ASSERT_EQ(testing::CurrentItem(table, cursor), ExpectedItem(2));
  std::vector<uint8_t> again(cursor.Buffer.size(), 0);
  TKDXNavigationInfo read;
  read.RecordID = cursor.CurrentRecordID();
  read.RecordBuffer = again.data();
  table.RecordManager()->GetRecord(db.Session.SessionID(), read);
  ASSERT_EQ(read.Result, nrFound);
  EXPECT_NE(again, cursor.Buffer) << "the cursor's copy holds a cache handle";
  EXPECT_TRUE(table.FieldManager()->RecordBuffersEqual(again.data(), cursor.CurrentRecordBuffer()));
  testing::PutItem(table, cursor, 2, testing::ItemNameOf(2), testing::ItemNoteOf(2, 1));
  EXPECT_FALSE(table.FieldManager()->RecordBuffersEqual(again.data(), cursor.CurrentRecordBuffer()))
      << "a new value not stored yet is a change";
}

// A value written through a BLOB stream of the table is stored with the
// record and read back through another, compressed or not; a field whose
// block size is 0 cannot be opened.
TEST(KDXDiskTableData, BlobStreamsWriteAndReadStoredValues) {
  for (uint8_t algorithm : {0, 1}) {
    DiskTableDataFixture f;
    TKDXFieldDefs fields;
    testing::MakeFields(fields, {{"ID", aftInteger}, {"DATA", aftBlob}, {"NONE", aftBlob}});
    fields.GetFieldDef(1)->SetBlobCompressionAlgorithm(algorithm);
    fields.GetFieldDef(1)->SetBlobCompressionMode(algorithm == 0 ? 0 : 6);
    fields.GetFieldDef(1)->SetBlobBlockSize(3000);
    OpenDatabase db(f.Env, f.Name, false);
    DiskCursor cursor(&db.Session, "Blobs", fields);
    {
      TKDXDiskTableData maker(&db.Db, "Blobs");
      maker.CreateTable(cursor, fields, TKDXIndexDefs(), TKDXConstraintDefs());
    }
    TKDXDiskTableData& table = db.Open(cursor);
    std::vector<uint8_t> value(10000);
    for (size_t i = 0; i < value.size(); ++i) value[i] = static_cast<uint8_t>((i * 7) % 13);
    cursor.InitRecord(cursor.CurrentRecordBuffer(), false);
    {
      std::unique_ptr<TKDXStream> blob = table.OpenBlob(cursor, true, 1, 0);
      ASSERT_EQ(blob->Write(value.data(), static_cast<int32_t>(value.size())), static_cast<int32_t>(value.size()));
      table.WriteBlob(cursor, 1, *blob);
    }
    SetFieldNull(cursor.CurrentRecordBuffer(), 1, false);
    ASSERT_TRUE(table.InsertRecord(cursor));
    table.ReleaseBlobFields(cursor.CurrentRecordBuffer());
    cursor.MoveToBof();
    ASSERT_EQ(table.GetRecord(cursor, grmNext), nrFound);
    std::unique_ptr<TKDXStream> read = table.OpenBlob(cursor, false, 1, 1);
    ASSERT_EQ(read->GetSize(), static_cast<int64_t>(value.size())) << int(algorithm);
    std::vector<uint8_t> back(value.size());
    EXPECT_EQ(read->Read(back.data(), static_cast<int32_t>(back.size())), static_cast<int32_t>(back.size()));
    EXPECT_EQ(back, value) << int(algorithm);
    void* data = nullptr;
    int64_t stored = 0;
    table.GetBlobData(cursor, 1, data, stored, cursor.CurrentRecordBuffer());
    if (algorithm == 1) {
      EXPECT_LT(stored, static_cast<int64_t>(value.size())) << "stored compressed";
    }
    table.ReleaseBlobFields(cursor.CurrentRecordBuffer());
    testing::EditFields(*table.FieldManager(), [](TKDXFieldDefs& Defs) { Defs.GetFieldDef(2)->SetBlobBlockSize(0); });
    EXPECT_TRUE(RaisesKDXError([&] { table.OpenBlob(cursor, false, 2, 1); }, 20149,
                               "Stream block size = 0 is not allowed - Native error: 20149"));
  }
}

// Emptying a table leaves it as it was made; deleting it gives back every
// page it had, with or without BLOB fields.
TEST(KDXDiskTableData, EmptyingAndDeletingATableGiveItsPagesBack) {
  struct Case {
    const char* What;
    std::function<void(TKDXFieldDefs&, TKDXIndexDefs&)> Defs;
  };
  const Case cases[] = {
      {"with BLOB field and index", [](TKDXFieldDefs& F, TKDXIndexDefs& I) { testing::MakeItemDefs(F, I); }},
      {"plain", [](TKDXFieldDefs& F, TKDXIndexDefs&) { testing::MakeFields(F, {{"ID", aftInteger}, {"NAME", aftString, 20}}); }},
  };
  for (const Case& c : cases) {
    DiskTableDataFixture f;
    OpenDatabase db(f.Env, f.Name, false);
    auto used = [&] {
      TKDXDiskPageManager& pages = *db.Db.DiskPageManager();
      int32_t count = 0;
      for (int32_t p = 0; p < pages.GetPageCount(); ++p) count += pages.FreeSpace().IsPageUsed(p);
      return count;
    };
    const int32_t before = used();
    TKDXFieldDefs fields;
    TKDXIndexDefs indexes;
    c.Defs(fields, indexes);
    DiskCursor cursor(&db.Session, "T", fields);
    {
      TKDXDiskTableData maker(&db.Db, "T");
      maker.CreateTable(cursor, fields, indexes, TKDXConstraintDefs());
    }
    const int32_t created = used();
    TKDXDiskTableData& table = db.Open(cursor);
    for (int32_t id = 1; id <= 200; ++id) {
      if (fields.GetCount() > 2) {
        testing::PutItem(table, cursor, id, testing::ItemNameOf(id), testing::ItemNoteOf(id));
      } else {
        cursor.InitRecord(cursor.CurrentRecordBuffer(), false);
        char name[21] = "row";
        SetFieldData(0, fields, &id, cursor.CurrentRecordBuffer());
        SetFieldData(1, fields, name, cursor.CurrentRecordBuffer());
      }
      ASSERT_TRUE(table.InsertRecord(cursor)) << c.What;
    }
    EXPECT_GT(used(), created) << c.What;
    db.Close(cursor);
    DiskCursor emptier(&db.Session, "T", fields);
    db.Db.GetTableData(emptier)->EmptyTable(&emptier);
    EXPECT_EQ(used(), created) << c.What;
    TKDXDiskTableData& emptied = db.Open(cursor);
    EXPECT_EQ(emptied.GetRecordCount(cursor), 0) << c.What;
    db.Close(cursor);
    db.Db.GetTableData(emptier)->DeleteTable(&emptier, false);
    EXPECT_EQ(used(), before) << c.What;
    EXPECT_FALSE(db.Db.TableExists("T")) << c.What;
  }
}

// A record inserted from the buffer of another record, read and given a
// new note, owns only the new note: the record read keeps its own.
TEST(KDXDiskTableData, AnInsertFromAnotherRecordsBufferLeavesThatRecordsValue) {
  DiskTableDataFixture f;
  OpenDatabase db(f.Env, f.Name, false);
  DiskCursor cursor = f.Cursor(db);
  TKDXDiskTableData& table = db.Open(cursor);
  testing::InsertItem(table, cursor, 2);  // a note of several pages
  cursor.MoveToBof();
  ASSERT_EQ(table.GetRecord(cursor, grmNext), nrFound);
  const int32_t id = 5;
  SetFieldData(testing::ItemID, cursor.TableFieldDefs(), &id, cursor.CurrentRecordBuffer());
  const std::vector<uint8_t> note = testing::ItemNoteOf(5);
  table.PutBlobData(cursor, testing::ItemNote, note.data(), static_cast<int64_t>(note.size()),
                    cursor.CurrentRecordBuffer());
  ASSERT_TRUE(table.InsertRecord(cursor));
  // Pages given back would be taken by the next note.
  testing::InsertItem(table, cursor, 8);
  std::vector<ItemRow> expected = {ExpectedItem(2), {5, testing::ItemNameOf(2), note}, ExpectedItem(8)};
  EXPECT_EQ(ById(testing::ReadItems(table, cursor)), expected);
}

// Rows rewritten again and again from fresh record buffers, as any caller
// may write them: a value replaced, or set NULL through the value or by a
// buffer that never names the field, gives its pages back, so the file
// stops growing once the free pages suffice.
TEST(KDXDiskTableData, ReplacedAndNulledBlobValuesGiveTheirPagesBack) {
  constexpr int32_t Rows = 60;
  DiskTableDataFixture f;
  OpenDatabase db(f.Env, f.Name, false);
  DiskCursor cursor = f.Cursor(db);
  TKDXDiskTableData& table = db.Open(cursor);
  for (int32_t id = 1; id <= Rows; ++id) testing::InsertItem(table, cursor, id);
  // Round r rewrites every row: a new note of several pages (rounds 0 and
  // 2 mod 4), a NULL by a buffer that leaves the note alone (1 mod 4), an
  // empty note (3 mod 4).
  auto rewrite = [&](int32_t Round) {
    cursor.MoveToBof();
    for (int32_t done = 0; done < Rows && table.GetRecord(cursor, grmNext) == nrFound; ++done) {
      const int32_t id = testing::CurrentItem(table, cursor).ID;
      // ItemNoteOf's kind is (ID + Version) mod 3: 2 is several pages, 0
      // empty; a version 3 higher gives other bytes of the same kind.
      const int32_t kind = Round % 4 == 3 ? 0 : 2;
      Require(testing::UpdateItem(table, cursor, id, (kind + 3 - id % 3) % 3 + 3 * Round, Round % 4 != 1), "update");
    }
  };
  auto used = [&] {
    TKDXDiskPageManager& pages = *db.Db.DiskPageManager();
    int32_t count = 0;
    for (int32_t p = 0; p < pages.GetPageCount(); ++p) count += pages.FreeSpace().IsPageUsed(p);
    return count;
  };
  for (int32_t round = 0; round < 4; ++round) rewrite(round);
  const int32_t usedAfterOneCycle = used();
  const auto sizeAfterOneCycle = std::filesystem::file_size(f.Name);
  for (int32_t round = 4; round < 40; ++round) {
    rewrite(round);
    std::vector<ItemRow> expected;
    for (int32_t id = 1; id <= Rows; ++id) {
      // After round 1 mod 4 every note is NULL.
      expected.push_back(ExpectedItem(id, (2 + 3 - id % 3) % 3 + 3 * round));
      if (round % 4 == 1) expected.back().Note.clear();
    }
    if (round % 4 != 3) {
      EXPECT_EQ(ById(testing::ReadItems(table, cursor)), expected) << round;
    }
  }
  EXPECT_EQ(used(), usedAfterOneCycle);
  // The file itself moves within a few extents (it grows by extents and
  // gives back its free end now and then); a leak grows it by about 300 KB
  // a round.
  EXPECT_LT(std::filesystem::file_size(f.Name), sizeAfterOneCycle * 3 / 2);
}

}  // namespace
}  // namespace orrivane
