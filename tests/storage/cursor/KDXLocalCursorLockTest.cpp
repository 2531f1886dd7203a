// The local cursor's lock protocol on a disk table of a multi-user session:
// which table and record locks Edit, Post, Delete and Cancel take and give
// back, how often they try, how long they wait (on the injected clock), and
// that Post and Delete leave the database's critical section while they
// wait. The table's locks are scripted; the real lock manager between
// processes is exercised by the two-process test.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "engine/storage/disk/KDXDiskTableAccess.h"
#include "tests/storage/cursor/LocalCursorTestSupport.h"

namespace orrivane {
namespace {

using testing::MakeFields;
using testing::OpenCursor;

// A map table that answers the disk lock calls from a script and logs them.
class ScriptedDiskTable : public testing::MapTableData, public TKDXDiskTableAccess {
 public:
  using MapTableData::MapTableData;
  TKDXDiskTableAccess* DiskAccess() override { return this; }
  bool LockTable(int32_t, TKDXTableLockMode Mode, int32_t Tries, int32_t Delay, bool) override {
    Log.push_back("lock " + std::to_string(Mode) + " " + std::to_string(Tries) + "x" + std::to_string(Delay));
    return !RefusedModes.count(Mode);
  }
  bool UnlockTable(int32_t, TKDXTableLockMode Mode, bool) override {
    Log.push_back("unlock " + std::to_string(Mode));
    return true;
  }
  bool LockRecord(int32_t, const TKDXLockedRecordID&, int32_t Delay, int32_t Tries) override {
    Log.push_back("lock record " + std::to_string(Tries) + "x" + std::to_string(Delay));
    return !RefuseRecord;
  }
  bool UnlockRecord(int32_t, const TKDXLockedRecordID&) override {
    Log.push_back("unlock record");
    return true;
  }
  void LoadMostUpdated(int32_t) override { Log.push_back("reload"); }
  void ReleaseBlobFields(uint8_t*) override {}
  void FreeIfNoCursors() override {}

  std::set<TKDXTableLockMode> RefusedModes;
  bool RefuseRecord = false;
  std::vector<std::string> Log;
};

class ScriptedDiskDatabase : public testing::MapDatabaseData {
 public:
  using MapDatabaseData::MapDatabaseData;
  TKDXTableData* CreateTableData(TKDXCursor& Cursor) override {
    return AdoptTableData(std::make_unique<ScriptedDiskTable>(this, Cursor.TableName(), &Store));
  }
};

// A fake clock whose sleeps check, from another thread, whether the
// database's critical section is free meanwhile (the first few sleeps and
// every hundredth, to keep the test quick).
class ProbingClock : public ManualClock {
 public:
  void Sleep(uint32_t Ms) override {
    if (Section && (SleepCount() < 3 || SleepCount() % 100 == 0)) {
      ++Probes;
      std::thread probe([this] {
        if (Section->try_lock()) {
          ++FreeWhileAsleep;
          Section->unlock();
        }
      });
      probe.join();
    }
    ManualClock::Sleep(Ms);
  }
  TCriticalSection* Section = nullptr;
  int Probes = 0;
  int FreeWhileAsleep = 0;
};

struct LocalCursorLockFixture {
  LocalCursorLockFixture() : Registry(TEnv::System().WithClock(Clock)) {
    auto database = std::make_unique<ScriptedDiskDatabase>(TEnv::System().WithClock(Clock), "SCRIPTED");
    Database = database.get();
    Registry.Registry.Add(std::move(database));
    Session.SetSessionName("S");
    Session.AttachDatabaseData(Database);  // joined by hand: the script has no file
    Database->TKDXDatabaseData::ConnectSession(&Session);
    Session.SetSessionID(1);
    Session.SetMultiUser(true);
    TKDXFieldDefs fields;
    MakeFields(fields, {{"A", aftInteger}});
    TKDXLocalCursor creator;
    creator.SetTable(&Session, "T");
    creator.CreateTable(fields, TKDXIndexDefs(), TKDXConstraintDefs());
    Cursor = std::make_unique<OpenCursor>(Session, "T");
    Cursor->Open();
    Session.SetMultiUser(false);
    EXPECT_EQ(Cursor->Insert(1), crOK);
    Session.SetMultiUser(true);
    Cursor->Cursor.First();
    EXPECT_EQ(Cursor->Cursor.GetRecord(grmNext), nrFound);
    Cursor->Remember();
    Table().Log.clear();
    Clock.Section = &Database->CriticalSection();
  }
  ~LocalCursorLockFixture() {
    Cursor.reset();
    Database->TKDXDatabaseData::DisconnectSession(&Session);
    Session.AttachDatabaseData(nullptr);
  }
  ScriptedDiskTable& Table() { return static_cast<ScriptedDiskTable&>(*Database->TableDatas().at(0)); }

  ProbingClock Clock;
  testing::ScopedRegistry Registry;
  ScriptedDiskDatabase* Database;
  TKDXLocalSession Session;
  std::unique_ptr<OpenCursor> Cursor;
};

using Log = std::vector<std::string>;

TEST(KDXLocalCursorLocks, EditTakesAndKeepsTheEditAndRecordLocks) {
  for (bool transaction : {false, true}) {
    LocalCursorLockFixture f;
    transaction ? f.Session.EnterTransaction() : f.Session.LeaveTransaction();
    f.Cursor->Cursor.Edit();
    EXPECT_EQ(f.Cursor->Cursor.Result(), crOK);
    std::string mode = transaction ? "3" : "2";
    EXPECT_EQ(f.Table().Log, (Log{"lock " + mode + " 900x100", "lock record 15x100"}));
  }
}

TEST(KDXLocalCursorLocks, RefusedLocksGiveTheirResultsAndReleaseWhatWasTaken) {
  struct Case {
    std::function<void(LocalCursorLockFixture&)> Script;
    std::function<void(TKDXLocalCursor&)> Call;
    int32_t Result;
    Log Expected;
    uint64_t Sleeps, SleptMs;
  };
  const Case cases[] = {
      {[](auto& F) { F.Table().RefusedModes = {tlmEdit}; }, [](auto& C) { C.Edit(); }, crTableLocked,
       {"lock 2 900x100"}, 0, 0},
      {[](auto& F) { F.Table().RefuseRecord = true; }, [](auto& C) { C.Edit(); }, crRecordLocked,
       {"lock 2 900x100", "lock record 15x100", "unlock 2"}, 0, 0},
      {[](auto& F) { F.Table().RefusedModes = {tlmWrite}; }, [](auto& C) { C.Post(false); }, crTableLocked,
       Log(2250, "lock 4 1x0"), 2249, 2249u * 40},
      {[](auto& F) { F.Table().RefusedModes = {tlmWrite}; }, [](auto& C) { C.Delete(); }, crTableLocked,
       Log(900, "lock 4 1x0"), 899, 899u * 100},
      {[](auto& F) { F.Table().RefuseRecord = true; }, [](auto& C) { C.Delete(); }, crRecordLocked,
       {"lock 4 1x0", "lock record 15x100", "unlock 4"}, 0, 0},
  };
  for (const Case& k : cases) {
    LocalCursorLockFixture f;
    k.Script(f);
    std::vector<uint8_t> before = f.Cursor->Buffer;
    k.Call(f.Cursor->Cursor);
    EXPECT_EQ(f.Cursor->Cursor.Result(), k.Result);
    EXPECT_EQ(f.Table().Log, k.Expected);
    EXPECT_EQ(f.Clock.SleepCount(), k.Sleeps);
    EXPECT_EQ(f.Clock.SleptMs(), k.SleptMs);
    // Every wait between attempts found the critical section free, though
    // the caller held it around the call.
    EXPECT_EQ(f.Clock.FreeWhileAsleep, f.Clock.Probes);
    EXPECT_EQ(f.Clock.Probes > 0, k.Sleeps > 0);
    EXPECT_EQ(f.Cursor->Buffer, before);
    EXPECT_EQ(f.Cursor->Walk(), (std::vector<int32_t>{1}));
  }
}

TEST(KDXLocalCursorLocks, PostAndDeleteLeaveEveryLevelOfTheSectionWhileWaiting) {
  LocalCursorLockFixture f;
  f.Table().RefusedModes = {tlmWrite};
  // The caller itself holds the section twice around the call.
  f.Database->Lock();
  f.Database->Lock();
  f.Cursor->Cursor.Post(false);
  f.Cursor->Cursor.Delete();
  f.Database->Unlock();
  f.Database->Unlock();
  EXPECT_GT(f.Clock.Probes, 0);
  EXPECT_EQ(f.Clock.FreeWhileAsleep, f.Clock.Probes);
  // And took every level back: another thread cannot take it now.
  f.Database->Lock();
  bool taken = true;
  std::thread probe([&] {
    taken = f.Database->CriticalSection().try_lock();
    if (taken) f.Database->CriticalSection().unlock();
  });
  probe.join();
  f.Database->Unlock();
  EXPECT_FALSE(taken);
}

TEST(KDXLocalCursorLocks, SuccessfulChangesReleaseTheirLocksAsTheTransactionRequires) {
  struct Case {
    bool Transaction;
    std::function<void(OpenCursor&)> Call;
    Log Expected;
  };
  const Case cases[] = {
      {false, [](auto& C) { C.Cursor.Edit(); C.SetA(2); C.Cursor.Post(false); },
       {"lock 2 900x100", "lock record 15x100", "lock 4 1x0",
        "unlock record", "unlock 2", "unlock 4"}},
      {true, [](auto& C) { C.Cursor.Edit(); C.SetA(2); C.Cursor.Post(false); },
       {"lock 3 900x100", "lock record 15x100", "lock 3 1x0", "unlock record"}},
      {false, [](auto& C) { C.Cursor.Delete(); },
       {"lock 4 1x0", "lock record 15x100", "unlock record", "unlock 4"}},
      {false, [](auto& C) { C.Cursor.Edit(); C.Cursor.Cancel(false); },
       {"lock 2 900x100", "lock record 15x100", "unlock record", "unlock 2"}},
      {false, [](auto& C) { C.Insert(5); }, {"lock 4 1x0", "reload", "unlock 4"}},
  };
  for (const Case& k : cases) {
    LocalCursorLockFixture f;
    k.Transaction ? f.Session.EnterTransaction() : f.Session.LeaveTransaction();
    k.Call(*f.Cursor);
    EXPECT_EQ(f.Cursor->Cursor.Result(), crOK);
    EXPECT_EQ(f.Table().Log, k.Expected);
  }
}

}  // namespace
}  // namespace orrivane
