// The lock manager's rules within one process: sessions of one manager share
// the process's handle, so they see each other's bytes as other processes
// would. Waits run on a manual clock: tries and pauses are counted exactly.
#include "engine/storage/lock/KDXDatabaseTableLockManager.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/os/Clock.h"
#include "tests/storage/TableLockTestSupport.h"
#include "tests/support/SwitchableClock.h"
#include "tests/support/ExpectKDXError.h"

namespace orrivane {
namespace {

using testing::LockedTable;
using testing::LockSide;
using testing::RecordNo;
using testing::SwitchableClock;

// Each test builds a fresh LockedTable from 4 and the switchable clock, and a LockSide on its
// database, table and slots. The members are declared in the order Clock, Time, T, S because each
// one is built from the one before it.
class KDXDatabaseTableLockManagerTest : public ::testing::Test {
 protected:
  // Defaults to one try with no pause. The fifth argument stays false here; the section test sets
  // it to true when the caller already holds the manager's section. Upgrade fills the last
  // parameter, which lets a transaction edit pass an edit lock.
  bool Lock(int32_t Session, TKDXTableLockMode Mode, int32_t Tries = 1, int32_t Delay = 0, bool Upgrade = true) {
    return S.Manager.LockTable(Session, Mode, S.Locks, {.Tries = Tries, .Delay = Delay}, false, Upgrade);
  }
  // Both flags are false, so unlocking a lock that is not held raises 20202. With the fourth
  // argument set to true, the same unlock returns true instead.
  bool Unlock(int32_t Session, TKDXTableLockMode Mode) {
    return S.Manager.UnlockTable(Session, Mode, S.Locks, false, false);
  }
  // Looks only at the fixture's table and returns nullptr when the session has no entry of that
  // mode there. Some tests check for nullptr before they read a field.
  TKDXTableLockEntry* Entry(int32_t Session, TKDXTableLockMode Mode) {
    return S.Manager.LockList(Session).Find(Mode, T.Table);
  }
  // Byte 0 of the table's page is the file lock. Exclusive locks hold it, and the manager must
  // never leave it held after a call returns.
  bool FileByteHeld() { return S.PageManager->IsPageByteLocked(T.Table, 0); }

  // Every manager of the test polls on Time, which is Clock unless a test
  // switches it for a while.
  ManualClock Clock;
  // Forwards to Clock until a SwitchableClock::Use puts another clock in place for the length of a
  // scope.
  SwitchableClock Time{Clock};
  LockedTable T{4, &Time};
  LockSide S{T.Db, T.Table, T.Slots};
};

// Session 1 cannot take the write lock until both of session 0's counted read locks are gone.
// Releasing one of them only counts the entry down.
TEST_F(KDXDatabaseTableLockManagerTest, RepeatedAndCoveredRequestsCostNoByte) {
  ASSERT_TRUE(Lock(0, tlmRead));
  ASSERT_TRUE(Lock(0, tlmRead));
  EXPECT_EQ(Entry(0, tlmRead)->Count, 2);
  EXPECT_FALSE(Lock(1, tlmWrite));
  ASSERT_TRUE(Unlock(0, tlmRead));
  EXPECT_FALSE(Lock(1, tlmWrite)) << "counted down, still held";
  ASSERT_TRUE(Unlock(0, tlmRead));
  EXPECT_TRUE(Lock(1, tlmWrite));
  EXPECT_TRUE(Unlock(1, tlmWrite));

  // An edit lock is not counted like a read: asking again is refused and Count stays at 1.
  ASSERT_TRUE(Lock(0, tlmEdit));
  EXPECT_FALSE(Lock(0, tlmEdit)) << "one edit lock per session and table";
  EXPECT_EQ(Entry(0, tlmEdit)->Count, 1);
  // Session 0 can take the exclusive lock while it holds its own edit lock.
  ASSERT_TRUE(Lock(0, tlmExclusive));
  ASSERT_TRUE(Lock(0, tlmWrite));
  EXPECT_FALSE(Entry(0, tlmWrite)->ByteLocked) << "covered by the exclusive lock";
  // The page byte at the write mode's position for session 0 stays unlocked while the exclusive
  // lock covers the write.
  EXPECT_FALSE(S.PageManager->IsPageByteLocked(T.Table, 40 + 10 + S.Locks.ModeBytePosition(0, tlmWrite)));
  EXPECT_TRUE(FileByteHeld()) << "the exclusive lock is the file lock";
  EXPECT_FALSE(Lock(1, tlmOpen)) << "nobody else while exclusive";
  EXPECT_TRUE(Unlock(0, tlmWrite));
  EXPECT_TRUE(Unlock(0, tlmExclusive));
  EXPECT_FALSE(FileByteHeld());
  EXPECT_TRUE(Unlock(0, tlmEdit));
  // Every entry has been released in turn, so none is left for session 0.
  EXPECT_TRUE(S.Manager.LockList(0).Empty());
}

// The exclusive lock on the fixture table does not reach the second lock file. There, session 0's
// read takes a byte of its own, and that byte is what refuses session 1's write.
TEST_F(KDXDatabaseTableLockManagerTest, ALockOnOneTableNeverCoversAnother) {
  TKDXTableLocksFile other(*S.PageManager);
  const int32_t otherTable = other.CreateLocksFile(T.Slots);
  S.PageManager->CommitSession(SystemSessionID);
  ASSERT_TRUE(Lock(0, tlmExclusive));
  ASSERT_TRUE(S.Manager.LockTable(0, tlmRead, other, {.Tries = 1}, false, true));
  EXPECT_TRUE(S.Manager.LockList(0).Find(tlmRead, otherTable)->ByteLocked);
  EXPECT_FALSE(S.Manager.LockTable(1, tlmWrite, other, {.Tries = 1}, false, true));
  EXPECT_TRUE(S.Manager.UnlockTable(0, tlmRead, other, false, false));
  EXPECT_TRUE(Unlock(0, tlmExclusive));
}

// Session 1's write lock makes every read from session 0 fail, so each case runs all of its tries.
// The fixed random value makes every pause the same length, and Tries − 1 pauses are taken. For
// example, 4 tries at 57 ms each give 3 sleeps and 171 ms.
TEST_F(KDXDatabaseTableLockManagerTest, TableLockTriesPauseBetweenHalfAndAllOfTheDelay) {
  ASSERT_TRUE(Lock(1, tlmWrite));
  struct Case {
    int32_t Tries, Delay;
    uint32_t Random;
    uint64_t Sleeps, Slept;
  } cases[] = {
      {4, 100, 7, 3, 3 * 57},    // 7 mod 50 + 50
      {4, 100, 49, 3, 3 * 99},   // the top of the range
      {3, 101, 60, 2, 2 * 60},   // 60 mod 50 + 50
      {1, 100, 0, 0, 0},         // a single try never sleeps
      {5, 0, 9, 4, 0},           // no delay: the tries follow at once
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Tries << " tries, delay " << c.Delay);
    ManualClock clock;
    clock.SetRandom(c.Random);
    // Swaps in the case's own clock until the end of the loop body, after which Time goes back to
    // Clock.
    SwitchableClock::Use use(Time, clock);
    EXPECT_FALSE(Lock(0, tlmRead, c.Tries, c.Delay));
    EXPECT_EQ(clock.SleepCount(), c.Sleeps);
    EXPECT_EQ(clock.SleptMs(), c.Slept);
    EXPECT_FALSE(FileByteHeld());
  }
  // None of the refused attempts left an entry behind in session 0's list.
  EXPECT_TRUE(S.Manager.LockList(0).Empty()) << "a refusal records nothing";
}

// Each look at the tick count costs StepMs, as if every try took that long.
class SlowTriesClock : public ManualClock {
 public:
  explicit SlowTriesClock(uint32_t StepMs) : FStep(StepMs) {}
  // Advancing before the read makes each look at the tick count StepMs later than the one before.
  // Elapsed time therefore grows with the number of tries, not only with the sleeps.
  uint32_t TickCount() override {
    Advance(FStep);
    return ManualClock::TickCount();
  }

 private:
  uint32_t FStep;
};

// Session 1 holds record 5, so every try by session 0 on that record fails.
TEST_F(KDXDatabaseTableLockManagerTest, ARecordLockWaitEndsWithinDelayTimesTries) {
  ASSERT_TRUE(S.Manager.LockRecord(1, S.Locks, RecordNo(5), 1, 0));
  {
    ManualClock clock;
    SwitchableClock::Use use(Time, clock);
    EXPECT_FALSE(S.Manager.LockRecord(0, S.Locks, RecordNo(5), 15, 100));
    // Record pauses are exactly Delay apart, not drawn at random: 14 pauses × 100 ms gives 1400
    // ms.
    EXPECT_EQ(clock.SleepCount(), 14u) << "15 tries";
    EXPECT_EQ(clock.SleptMs(), 1400u);
  }
  {
    // Slow tries: the bound of 1500 ms ends the wait after the fifth pause
    // (350, 700, 1050, 1400, 1750 ms since the start).
    SlowTriesClock clock(250);
    SwitchableClock::Use use(Time, clock);
    EXPECT_FALSE(S.Manager.LockRecord(0, S.Locks, RecordNo(5), 15, 100));
    EXPECT_EQ(clock.SleepCount(), 5u);
    EXPECT_EQ(clock.SleptMs(), 500u);
  }
  // Record 6 is free, so the lock is granted on the first try. The fixture clock, which is back in
  // place after both scopes, has not slept at all.
  EXPECT_TRUE(S.Manager.LockRecord(0, S.Locks, RecordNo(6), 15, 100));
  EXPECT_EQ(Clock.SleepCount(), 0u);
  EXPECT_TRUE(S.Manager.UnlockRecord(0, S.Locks, RecordNo(6)));
  EXPECT_TRUE(S.Manager.UnlockRecord(1, S.Locks, RecordNo(5)));
}

// At commit the transaction edit becomes a write lock with its own byte, and that byte keeps
// session 1's reads out.
TEST_F(KDXDatabaseTableLockManagerTest, CommitEscalatesTransactionEditsAndReleasesThemAfter) {
  ASSERT_TRUE(Lock(0, tlmTransactionEdit));
  ASSERT_TRUE(S.Manager.LockRecord(0, S.Locks, RecordNo(3), 15, 100));
  ASSERT_TRUE(S.Manager.EscalateTransactionLocks(0));
  ASSERT_NE(Entry(0, tlmWrite), nullptr);
  EXPECT_TRUE(Entry(0, tlmWrite)->ByteLocked);
  EXPECT_FALSE(Lock(1, tlmRead));

  // The release drops both the write lock and the transaction edit. The record lock still needs an
  // edit lock, and that edit lock now holds a byte.
  ASSERT_TRUE(S.Manager.ReleaseTransactionLocks(0));
  EXPECT_EQ(Entry(0, tlmWrite), nullptr);
  EXPECT_EQ(Entry(0, tlmTransactionEdit), nullptr);
  ASSERT_NE(Entry(0, tlmEdit), nullptr) << "the record lock keeps an edit lock";
  EXPECT_TRUE(Entry(0, tlmEdit)->ByteLocked);
  EXPECT_TRUE(Lock(1, tlmRead));
  // Without the edit upgrade, session 1 cannot take a transaction edit beside session 0's edit
  // lock.
  EXPECT_FALSE(Lock(1, tlmTransactionEdit, 1, 0, false));
  EXPECT_TRUE(Unlock(1, tlmRead));
  EXPECT_TRUE(S.Manager.UnlockRecord(0, S.Locks, RecordNo(3)));
  EXPECT_TRUE(Unlock(0, tlmEdit));
  // Raises 20201 if any lock of the manager were still listed.
  S.Manager.CheckNoLocks();
  // With no transaction edit held, escalation has nothing to do and still reports success.
  EXPECT_TRUE(S.Manager.EscalateTransactionLocks(0)) << "nothing to escalate";
}

// Session 1's read lock blocks the write lock that escalation asks for. Escalation runs its own
// fixed number of tries, whatever the Lock helper's defaults are.
TEST_F(KDXDatabaseTableLockManagerTest, AFailedEscalationReleasesItsWriteLocks) {
  ASSERT_TRUE(Lock(1, tlmRead));
  ASSERT_TRUE(Lock(0, tlmTransactionEdit));
  EXPECT_FALSE(S.Manager.EscalateTransactionLocks(0));
  EXPECT_EQ(Clock.SleepCount(), 899u) << "900 tries";
  // The write lock that escalation took is removed, while the transaction edit stays for the later
  // release.
  EXPECT_EQ(Entry(0, tlmWrite), nullptr);
  EXPECT_NE(Entry(0, tlmTransactionEdit), nullptr);
  EXPECT_FALSE(FileByteHeld());
  EXPECT_TRUE(S.Manager.ReleaseTransactionLocks(0));
  EXPECT_TRUE(Unlock(1, tlmRead));
  S.Manager.CheckNoLocks();
}

// A failed escalation leaves the session's locks as they were before the
// commit: the write lock it held before stays, the one it took goes.
TEST_F(KDXDatabaseTableLockManagerTest, AFailedEscalationKeepsWriteLocksHeldBefore) {
  // Each call creates a further lock file with the fixture's slots and commits it as the system
  // session.
  auto makeTable = [&] {
    auto file = std::make_unique<TKDXTableLocksFile>(*S.PageManager);
    file->CreateLocksFile(T.Slots);
    S.PageManager->CommitSession(SystemSessionID);
    return file;
  };
  std::unique_ptr<TKDXTableLocksFile> taken = makeTable(), refused = makeTable();
  ASSERT_TRUE(Lock(0, tlmWrite));
  ASSERT_TRUE(S.Manager.LockTable(0, tlmTransactionEdit, *taken, {.Tries = 1}, false, true));
  ASSERT_TRUE(S.Manager.LockTable(0, tlmTransactionEdit, *refused, {.Tries = 1}, false, true));
  // Session 1's read on the refused table makes escalation fail there, after it has already
  // succeeded on the taken table.
  ASSERT_TRUE(S.Manager.LockTable(1, tlmRead, *refused, {.Tries = 1}, false, true));

  EXPECT_FALSE(S.Manager.EscalateTransactionLocks(0));
  ASSERT_NE(Entry(0, tlmWrite), nullptr) << "held before the commit";
  EXPECT_EQ(Entry(0, tlmWrite)->Count, 1);
  EXPECT_TRUE(Entry(0, tlmWrite)->ByteLocked);
  EXPECT_EQ(S.Manager.LockList(0).Find(tlmWrite, taken->StartPageNo()), nullptr) << "taken by the escalation";
  EXPECT_TRUE(S.Manager.LockTable(1, tlmRead, *taken, {.Tries = 1}, false, true)) << "its byte is free again";
  EXPECT_FALSE(Lock(1, tlmRead)) << "the earlier write lock still keeps readers out";

  EXPECT_TRUE(S.Manager.UnlockTable(1, tlmRead, *taken, false, false));
  EXPECT_TRUE(S.Manager.UnlockTable(1, tlmRead, *refused, false, false));
  EXPECT_TRUE(S.Manager.ReleaseTransactionLocks(0));
  S.Manager.CheckNoLocks();
}

// Under an exclusive lock an edit lock the session holds already is kept as
// it is: asking for a second one would be refused and the release reported
// as failed.
TEST_F(KDXDatabaseTableLockManagerTest, ReleaseKeepsAnEditLockHeldBesideAnExclusiveOne) {
  ASSERT_TRUE(Lock(0, tlmExclusive));
  ASSERT_TRUE(Lock(0, tlmEdit));
  ASSERT_TRUE(Lock(0, tlmTransactionEdit));
  // The record lock is taken while session 0 holds both the exclusive lock and an edit lock.
  ASSERT_TRUE(S.Manager.LockRecord(0, S.Locks, RecordNo(4), 1, 0));
  EXPECT_TRUE(S.Manager.ReleaseTransactionLocks(0));
  // Count is still 1, which shows that the release did not ask for a second edit lock.
  EXPECT_EQ(Entry(0, tlmEdit)->Count, 1);
  EXPECT_EQ(Entry(0, tlmTransactionEdit), nullptr);
  EXPECT_TRUE(S.Manager.UnlockRecord(0, S.Locks, RecordNo(4)));
  EXPECT_TRUE(Unlock(0, tlmEdit));
  EXPECT_TRUE(Unlock(0, tlmExclusive));
  S.Manager.CheckNoLocks();
}

// A clock that, at every sleep, asks from another thread whether the
// manager's critical section is free: a sleeper must leave it, so that other
// sessions of the process can let go of what it waits for.
class SectionProbeClock : public ManualClock {
 public:
  explicit SectionProbeClock(std::recursive_mutex& Section) : FSection(Section) {}
  // The probe runs on another thread because a recursive_mutex's try_lock succeeds for a thread
  // that already owns it. Only a separate thread can see whether the section is held.
  void Sleep(uint32_t Ms) override {
    std::thread probe([this] {
      if (FSection.try_lock()) {
        ++FFree;
        FSection.unlock();
      }
    });
    // Joining before the sleep means FFree is updated before ManualClock::Sleep runs, and only one
    // thread ever touches it at a time.
    probe.join();
    ManualClock::Sleep(Ms);
  }
  int Free() const { return FFree; }

 private:
  std::recursive_mutex& FSection;
  // Counts the sleeps during which the section was free.
  int FFree = 0;
};

// Session 1 holds the write lock and record 2, so every one of session 0's tries fails. Three
// tries give two sleeps each, so the table and record waits add up to 4 free sleeps.
TEST_F(KDXDatabaseTableLockManagerTest, SleepsLeaveTheCriticalSectionUnlessTheCallerHoldsIt) {
  ASSERT_TRUE(Lock(1, tlmWrite));
  ASSERT_TRUE(S.Manager.LockRecord(1, S.Locks, RecordNo(2), 1, 0));
  SectionProbeClock clock(S.Manager.Section());
  SwitchableClock::Use use(Time, clock);
  EXPECT_FALSE(Lock(0, tlmRead, 3, 100));
  EXPECT_FALSE(S.Manager.LockRecord(0, S.Locks, RecordNo(2), 3, 100));
  EXPECT_EQ(clock.Free(), 4);
  {
    std::lock_guard<std::recursive_mutex> held(S.Manager.Section());
    // The fifth argument says the caller holds the section. The two further sleeps keep it held,
    // so the total becomes 6 sleeps but Free stays at 4.
    EXPECT_FALSE(S.Manager.LockTable(0, tlmRead, S.Locks, {.Tries = 3, .Delay = 100}, true, true));
  }
  EXPECT_EQ(clock.SleepCount(), 6u);
  EXPECT_EQ(clock.Free(), 4) << "the caller's section stays held";
  EXPECT_TRUE(S.Manager.UnlockRecord(1, S.Locks, RecordNo(2)));
  EXPECT_TRUE(Unlock(1, tlmWrite));
}

// On a database opened exclusively, every table mode, record lock, escalation and release is
// granted to both sessions at once. Session 1's locks are never released in the loop, and later
// requests are still granted.
TEST(KDXDatabaseTableLockManagerExclusiveTest, AnExclusivelyOpenDatabaseGrantsEverythingAtOnce) {
  ManualClock clock;
  LockedTable t(4, &clock);
  auto opened = t.Db.Open({.MultiUser = true, .Exclusive = true});
  TKDXDiskPageManager& pm = *opened;
  ASSERT_TRUE(pm.Exclusive());
  TKDXTableLocksFile locks(pm);
  locks.OpenLocksFile(t.Table);
  TKDXDatabaseTableLockManager manager(pm, t.Slots);
  for (int mode = 0; mode < TableLockModeCount; ++mode) {
    EXPECT_TRUE(manager.LockTable(0, static_cast<TKDXTableLockMode>(mode), locks, {.Tries = 1}, false, true));
    EXPECT_TRUE(manager.LockTable(1, static_cast<TKDXTableLockMode>(mode), locks, {.Tries = 1}, false, true));
    EXPECT_TRUE(manager.UnlockTable(0, static_cast<TKDXTableLockMode>(mode), locks, false, false));
  }
  EXPECT_TRUE(manager.LockRecord(0, locks, RecordNo(1), 1, 0));
  EXPECT_TRUE(manager.LockRecord(1, locks, RecordNo(1), 1, 0));
  EXPECT_TRUE(manager.UnlockRecord(0, locks, RecordNo(1)));
  EXPECT_TRUE(manager.EscalateTransactionLocks(0));
  EXPECT_TRUE(manager.ReleaseTransactionLocks(0));
  EXPECT_EQ(clock.SleepCount(), 0u);
  EXPECT_TRUE(manager.LockList(0).Empty());
  // No byte anywhere in the table's first page was ever locked.
  EXPECT_FALSE(pm.IsPageRegionLocked(t.Table, 0, t.Db.PageSize()));
}

// Errors raised while the file lock is held must not leave it held: another
// process would take the table as exclusively locked. Each case takes a byte
// of the session's own behind the manager's back, through the same handle.
TEST_F(KDXDatabaseTableLockManagerTest, ErrorsLetTheFileLockGo) {
  // Gives direct access to the lock bytes through the manager's own handle. This lets a test take
  // or drop a byte that the manager believes it controls.
  TKDXTableLockBytes bytes(S.Locks);

  ASSERT_TRUE(bytes.LockMode(0, tlmRead));
  // The mode byte is already held, so the manager's attempt to lock it raises 20203. The file lock
  // is let go and no entry is recorded.
  EXPECT_TRUE(RaisesKDXError([&] { Lock(0, tlmRead); }, 20203, "Cannot set table lock - Native error: 20203"));
  EXPECT_FALSE(FileByteHeld());
  EXPECT_EQ(Entry(0, tlmRead), nullptr);
  ASSERT_TRUE(bytes.UnlockMode(0, tlmRead));

  ASSERT_TRUE(Lock(0, tlmRead));
  // With the byte dropped underneath it, the manager's unlock raises 20204, yet the entry stays
  // listed.
  ASSERT_TRUE(bytes.UnlockMode(0, tlmRead));
  EXPECT_TRUE(RaisesKDXError([&] { Unlock(0, tlmRead); }, 20204, "Cannot unlock table - Native error: 20204"));
  EXPECT_FALSE(FileByteHeld());
  ASSERT_NE(Entry(0, tlmRead), nullptr) << "a lock not released stays known";
  // Putting the byte back lets the same unlock succeed.
  ASSERT_TRUE(bytes.LockMode(0, tlmRead));
  EXPECT_TRUE(Unlock(0, tlmRead));

  // Session 0's record byte is taken for record 9, so the manager's lock on record 8 raises 20205.
  ASSERT_TRUE(bytes.LockRecordByte(0, RecordNo(9)));
  EXPECT_TRUE(RaisesKDXError([&] { S.Manager.LockRecord(0, S.Locks, RecordNo(8), 1, 0); }, 20205,
              "Cannot lock record - Native error: 20205"));
  EXPECT_FALSE(FileByteHeld());
  EXPECT_EQ(Entry(0, tlmRecord), nullptr);
  ASSERT_TRUE(bytes.UnlockRecordByte(0));

  ASSERT_TRUE(S.Manager.LockRecord(0, S.Locks, RecordNo(8), 1, 0));
  // The manager's unlock raises 20206 after its record byte has been dropped directly.
  ASSERT_TRUE(bytes.UnlockRecordByte(0));
  EXPECT_TRUE(RaisesKDXError([&] { S.Manager.UnlockRecord(0, S.Locks, RecordNo(8)); }, 20206,
              "Cannot unlock record - Native error: 20206"));
  EXPECT_FALSE(FileByteHeld());
  // The byte is taken again for record 8, the record the manager holds, and after that the unlock
  // succeeds.
  ASSERT_TRUE(bytes.LockRecordByte(0, RecordNo(8)));
  EXPECT_TRUE(S.Manager.UnlockRecord(0, S.Locks, RecordNo(8)));
  S.Manager.CheckNoLocks();
}

// A lock that cannot be released in time is no release: it stays held and
// known, and the answer is false.
TEST_F(KDXDatabaseTableLockManagerTest, AnUnlockThatCannotHaveTheFileLockKeepsTheLock) {
  ASSERT_TRUE(Lock(0, tlmRead));
  TKDXTableLockBytes bytes(S.Locks);
  ASSERT_TRUE(bytes.LockFile());  // as another session changing locks for good
  EXPECT_FALSE(Unlock(0, tlmRead));
  EXPECT_EQ(Clock.SleepCount(), 4499u) << "4500 tries 20 ms apart";
  EXPECT_EQ(Clock.SleptMs(), 4499u * 20);
  ASSERT_NE(Entry(0, tlmRead), nullptr);
  EXPECT_TRUE(Entry(0, tlmRead)->ByteLocked);
  ASSERT_TRUE(bytes.UnlockFile());
  // Once the file byte is free the unlock succeeds, and session 1's write lock is granted, which
  // proves the read byte is gone.
  EXPECT_TRUE(Unlock(0, tlmRead));
  EXPECT_TRUE(Lock(1, tlmWrite));
  EXPECT_TRUE(Unlock(1, tlmWrite));
}

// A weaker lock that cannot take its own byte would lapse unseen: the
// stronger lock is then not released.
TEST_F(KDXDatabaseTableLockManagerTest, AReleaseWhoseRiderCannotTakeItsByteKeepsTheLock) {
  // The read lock rides on the write lock and takes no byte of its own.
  ASSERT_TRUE(Lock(0, tlmWrite));
  ASSERT_TRUE(Lock(0, tlmRead));
  TKDXTableLockBytes bytes(S.Locks);
  ASSERT_TRUE(bytes.LockMode(0, tlmRead));  // the rider's byte, taken behind the manager's back
  EXPECT_FALSE(Unlock(0, tlmWrite));
  ASSERT_NE(Entry(0, tlmWrite), nullptr);
  EXPECT_TRUE(Entry(0, tlmWrite)->ByteLocked);
  // The rider still has no byte, and the file lock has been let go even though the release failed.
  EXPECT_FALSE(Entry(0, tlmRead)->ByteLocked);
  EXPECT_FALSE(FileByteHeld());
  EXPECT_FALSE(Lock(1, tlmRead)) << "the write lock still stands";
  ASSERT_TRUE(bytes.UnlockMode(0, tlmRead));
  // Once the rider's byte is free, the write lock can be released and the read lock takes its own
  // byte before the write lock goes.
  EXPECT_TRUE(Unlock(0, tlmWrite));
  EXPECT_TRUE(Unlock(0, tlmRead));
  S.Manager.CheckNoLocks();
}

TEST_F(KDXDatabaseTableLockManagerTest, ATransactionLockNotReleasedFailsTheRelease) {
  ASSERT_TRUE(Lock(0, tlmTransactionEdit));
  TKDXTableLockBytes bytes(S.Locks);
  ASSERT_TRUE(bytes.LockFile());
  // The file byte is held elsewhere, so the transaction edit cannot be released. The call returns
  // false and the entry stays.
  EXPECT_FALSE(S.Manager.ReleaseTransactionLocks(0));
  EXPECT_NE(Entry(0, tlmTransactionEdit), nullptr);
  ASSERT_TRUE(bytes.UnlockFile());
  EXPECT_TRUE(S.Manager.ReleaseTransactionLocks(0));
  S.Manager.CheckNoLocks();
}

TEST_F(KDXDatabaseTableLockManagerTest, SlotsOutsideTheFileOrTheManagerAreRefused) {
  const std::string tooMany =
      "Cannot set table lock. Try to repair database or to increase number of allowed connections - Native error: "
      "20200";
  // This lock file has two slots, so slot 2 is past its end.
  TKDXTableLocksFile small(*S.PageManager);
  small.CreateLocksFile(2);
  S.PageManager->CommitSession(SystemSessionID);
  EXPECT_TRUE(
      RaisesKDXError([&] { S.Manager.LockTable(2, tlmRead, small, {.Tries = 1}, false, true); }, 20200, tooMany));
  // The refusal leaves that file's lock byte free.
  EXPECT_FALSE(S.PageManager->IsPageByteLocked(small.StartPageNo(), 0));
  EXPECT_TRUE(RaisesKDXError([&] { S.Manager.LockRecord(3, small, RecordNo(1), 1, 0); }, 20200, tooMany));
  // -1 and T.Slots fall just outside the fixture's slots.
  for (int32_t session : {-1, T.Slots})
    EXPECT_TRUE(RaisesKDXError([&] { Lock(session, tlmRead); }, 20200, tooMany));
  // Session 0 holds no read lock, so the plain unlock raises 20202.
  EXPECT_TRUE(RaisesKDXError([&] { Unlock(0, tlmRead); }, 20202, "Cannot remove table lock. Lock not found - Native error: 20202"));
  // With the fourth argument set to true, the same missing lock is answered with true instead of
  // an error.
  EXPECT_TRUE(S.Manager.UnlockTable(0, tlmRead, S.Locks, true, false));
}

// A lock file that is neither created nor opened makes every byte operation raise the nil-pointer
// error. Each operation uses its own code, and some operations share a code.
TEST(KDXTableLockBytesTest, WithoutAFileEveryOperationRaises) {
  testing::TestDatabase db;
  auto pm = db.Open();
  TKDXTableLocksFile closed(*pm);
  TKDXTableLockBytes bytes(closed);
  struct Case {
    const char* Name;
    std::function<void()> Call;
    int32_t Code;
  } cases[] = {
      {"LockMode", [&] { bytes.LockMode(0, tlmRead); }, 10489},
      {"UnlockMode", [&] { bytes.UnlockMode(0, tlmRead); }, 10494},
      {"IsModeLockedByOthers", [&] { bytes.IsModeLockedByOthers(0, tlmRead); }, 10490},
      {"CanLock", [&] { bytes.CanLock(0, tlmRead, true); }, 10490},
      {"LockRecordByte", [&] { bytes.LockRecordByte(0, RecordNo(1)); }, 10491},
      {"UnlockRecordByte", [&] { bytes.UnlockRecordByte(0); }, 10492},
      {"IsRecordLockedByOthers", [&] { bytes.IsRecordLockedByOthers(0, RecordNo(1)); }, 10493},
      {"LockFile", [&] { bytes.LockFile(); }, 10489},
      {"UnlockFile", [&] { bytes.UnlockFile(); }, 10494},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_TRUE(RaisesKDXError(c.Call, c.Code, "Nil pointer occured - Native error: " + std::to_string(c.Code)));
  }
}

}  // namespace
}  // namespace orrivane
