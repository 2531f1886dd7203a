// Table and record locks between two processes, each with its own handle of
// the database file and its own lock manager.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/storage/TableLockTestSupport.h"

namespace orrivane {
namespace {

using testing::LockedTable;
using testing::LockSide;
using testing::PeerArg;
using testing::PeerLockRecord;
using testing::PeerLockTable;
using testing::PeerUnlockRecord;
using testing::PeerUnlockTable;
using testing::RecordNo;
using testing::StartLockPeer;

constexpr int32_t ParentSlot = 0, PeerSlot = 1;

// [held by the other process][requested here], as the engine was designed.
constexpr const char* DesignedMatrix[TableLockModeCount] = {
    "1111110",  // Open
    "1111010",  // Read
    "1110110",  // Edit
    "1100010",  // TransactionEdit
    "1010010",  // Write
    "1111110",  // Record
    "0000000",  // Exclusive
};

// A record lock is taken and given as such; every other mode as a table lock.
bool Take(LockSide& Side, TKDXTableLockMode Mode) {
  if (Mode == tlmRecord) return Side.Manager.LockRecord(ParentSlot, Side.Locks, RecordNo(1), 1, 0);
  return Side.Manager.LockTable(ParentSlot, Mode, Side.Locks, {.Tries = 1}, false, false);
}

bool Give(LockSide& Side, TKDXTableLockMode Mode) {
  if (Mode == tlmRecord) return Side.Manager.UnlockRecord(ParentSlot, Side.Locks, RecordNo(1));
  return Side.Manager.UnlockTable(ParentSlot, Mode, Side.Locks, false, false);
}

char PeerTake(testing::PeerProcess& Peer, TKDXTableLockMode Mode) {
  // Another record than the parent's: only the modes decide.
  return Mode == tlmRecord ? Peer.Ask(PeerLockRecord, PeerArg(tlmRecord, false, 2)) : Peer.Ask(PeerLockTable, PeerArg(Mode));
}

char PeerGive(testing::PeerProcess& Peer, TKDXTableLockMode Mode) {
  return Mode == tlmRecord ? Peer.Ask(PeerUnlockRecord, PeerArg(tlmRecord, false, 2)) : Peer.Ask(PeerUnlockTable, PeerArg(Mode));
}

TEST(KDXTableLockProcessTest, TheWholeMatrixHoldsBetweenProcesses) {
  LockedTable t;
  auto peer = StartLockPeer(t, PeerSlot);
  LockSide here(t.Db, t.Table, t.Slots);
  for (int held = 0; held < TableLockModeCount; ++held)
    for (int asked = 0; asked < TableLockModeCount; ++asked) {
      SCOPED_TRACE(::testing::Message() << "held " << held << ", asked " << asked);
      const auto heldMode = static_cast<TKDXTableLockMode>(held);
      const auto askedMode = static_cast<TKDXTableLockMode>(asked);
      ASSERT_EQ(PeerTake(*peer, heldMode), 'Y');
      const bool granted = Take(here, askedMode);
      EXPECT_EQ(granted, DesignedMatrix[held][asked] == '1');
      if (granted) {
        EXPECT_TRUE(Give(here, askedMode));
      }
      ASSERT_EQ(PeerGive(*peer, heldMode), 'Y');
      ASSERT_TRUE(here.Manager.LockList(ParentSlot).Empty());
    }
  EXPECT_FALSE(here.PageManager->IsPageByteLocked(t.Table, 0)) << "no file lock left behind";
}

TEST(KDXTableLockProcessTest, ATransactionEditWithEditUpgradePassesAnotherProcesssEdit) {
  LockedTable t;
  auto peer = StartLockPeer(t, PeerSlot);
  LockSide here(t.Db, t.Table, t.Slots);
  ASSERT_EQ(peer->Ask(PeerLockTable, PeerArg(tlmEdit)), 'Y');
  EXPECT_FALSE(here.Manager.LockTable(ParentSlot, tlmTransactionEdit, here.Locks, {.Tries = 1}, false, false));
  EXPECT_TRUE(here.Manager.LockTable(ParentSlot, tlmTransactionEdit, here.Locks, {.Tries = 1}, false, true));
  // The exception is the asker's: an edit beside a held transaction edit
  // is refused whatever the flag.
  ASSERT_EQ(peer->Ask(PeerUnlockTable, PeerArg(tlmEdit)), 'Y');
  EXPECT_EQ(peer->Ask(PeerLockTable, PeerArg(tlmEdit, true)), 'N');
  EXPECT_TRUE(here.Manager.UnlockTable(ParentSlot, tlmTransactionEdit, here.Locks, false, false));
}

TEST(KDXTableLockProcessTest, AWeakerLockRidingOnAReleasedOneTakesItsOwnByte) {
  LockedTable t;
  auto peer = StartLockPeer(t, PeerSlot);
  LockSide here(t.Db, t.Table, t.Slots);
  TKDXTableLockList& list = here.Manager.LockList(ParentSlot);
  ASSERT_TRUE(here.Manager.LockTable(ParentSlot, tlmWrite, here.Locks, {.Tries = 1}, false, true));
  ASSERT_TRUE(here.Manager.LockTable(ParentSlot, tlmRead, here.Locks, {.Tries = 1}, false, true));
  ASSERT_NE(list.Find(tlmRead, t.Table), nullptr);
  EXPECT_FALSE(list.Find(tlmRead, t.Table)->ByteLocked) << "covered by the write lock";
  EXPECT_EQ(peer->Ask(PeerLockTable, PeerArg(tlmRead)), 'N');

  ASSERT_TRUE(here.Manager.UnlockTable(ParentSlot, tlmWrite, here.Locks, false, false));
  EXPECT_TRUE(list.Find(tlmRead, t.Table)->ByteLocked);
  EXPECT_EQ(peer->Ask(PeerLockTable, PeerArg(tlmWrite)), 'N') << "the read lock never lapsed";
  EXPECT_EQ(peer->Ask(PeerLockTable, PeerArg(tlmEdit)), 'Y');
  EXPECT_EQ(peer->Ask(PeerUnlockTable, PeerArg(tlmEdit)), 'Y');

  ASSERT_TRUE(here.Manager.UnlockTable(ParentSlot, tlmRead, here.Locks, false, false));
  EXPECT_EQ(peer->Ask(PeerLockTable, PeerArg(tlmWrite)), 'Y');
}

// A record lock taken under the exclusive lock has no byte; when the
// exclusive lock goes it takes one, with its record written beside it, so
// that the other process still cannot lock that record.
TEST(KDXTableLockProcessTest, ARecordLockOutlivesTheExclusiveLockItRodeOn) {
  LockedTable t;
  auto peer = StartLockPeer(t, PeerSlot);
  LockSide here(t.Db, t.Table, t.Slots);
  ASSERT_TRUE(here.Manager.LockTable(ParentSlot, tlmExclusive, here.Locks, {.Tries = 1}, false, true));
  ASSERT_TRUE(here.Manager.LockRecord(ParentSlot, here.Locks, RecordNo(7), 1, 0));
  EXPECT_EQ(peer->Ask(PeerLockRecord, PeerArg(tlmRecord, false, 8)), 'N') << "the table is exclusive";

  ASSERT_TRUE(here.Manager.UnlockTable(ParentSlot, tlmExclusive, here.Locks, false, false));
  EXPECT_EQ(peer->Ask(PeerLockRecord, PeerArg(tlmRecord, false, 7)), 'N');
  EXPECT_EQ(peer->Ask(PeerLockRecord, PeerArg(tlmRecord, false, 8)), 'Y');
  EXPECT_EQ(peer->Ask(PeerUnlockRecord, PeerArg(tlmRecord, false, 8)), 'Y');
  ASSERT_TRUE(here.Manager.UnlockRecord(ParentSlot, here.Locks, RecordNo(7)));
  EXPECT_EQ(peer->Ask(PeerLockRecord, PeerArg(tlmRecord, false, 7)), 'Y');
}

// An open lock asked for while the session holds a record lock rides on the
// record byte (the record lock covers it); when the record lock goes, the
// open lock takes its own byte first, so the other process still cannot
// open the table exclusively.
TEST(KDXTableLockProcessTest, AnOpenLockOutlivesTheRecordLockItRodeOn) {
  LockedTable t;
  auto peer = StartLockPeer(t, PeerSlot);
  LockSide here(t.Db, t.Table, t.Slots);
  TKDXTableLockList& list = here.Manager.LockList(ParentSlot);
  ASSERT_TRUE(here.Manager.LockRecord(ParentSlot, here.Locks, RecordNo(7), 1, 0));
  ASSERT_TRUE(here.Manager.LockTable(ParentSlot, tlmOpen, here.Locks, {.Tries = 1}, false, true));
  ASSERT_NE(list.Find(tlmOpen, t.Table), nullptr);
  EXPECT_FALSE(list.Find(tlmOpen, t.Table)->ByteLocked) << "covered by the record lock";

  ASSERT_TRUE(here.Manager.UnlockRecord(ParentSlot, here.Locks, RecordNo(7)));
  EXPECT_TRUE(list.Find(tlmOpen, t.Table)->ByteLocked);
  EXPECT_EQ(peer->Ask(PeerLockTable, PeerArg(tlmExclusive)), 'N') << "the open lock never lapsed";
  EXPECT_EQ(peer->Ask(PeerLockRecord, PeerArg(tlmRecord, false, 7)), 'Y') << "the record itself is free";
  EXPECT_EQ(peer->Ask(PeerUnlockRecord, PeerArg(tlmRecord, false, 7)), 'Y');

  ASSERT_TRUE(here.Manager.UnlockTable(ParentSlot, tlmOpen, here.Locks, false, false));
  EXPECT_EQ(peer->Ask(PeerLockTable, PeerArg(tlmExclusive)), 'Y');
  EXPECT_EQ(peer->Ask(PeerUnlockTable, PeerArg(tlmExclusive)), 'Y');
}

TEST(KDXTableLockProcessTest, ARecordIsLockedOnceAndOtherRecordsStayFree) {
  LockedTable t;
  auto peer = StartLockPeer(t, PeerSlot);
  LockSide here(t.Db, t.Table, t.Slots);
  ASSERT_EQ(peer->Ask(PeerLockRecord, PeerArg(tlmRecord, false, 0x0102030405)), 'Y');
  EXPECT_FALSE(here.Manager.LockRecord(ParentSlot, here.Locks, RecordNo(0x0102030405), 1, 0));
  EXPECT_TRUE(here.Manager.LockRecord(ParentSlot, here.Locks, RecordNo(0x0102030406), 1, 0));
  EXPECT_FALSE(here.Manager.LockRecord(ParentSlot, here.Locks, RecordNo(0x0102030407), 1, 0))
      << "one record lock per session and table";
  EXPECT_TRUE(here.Manager.UnlockRecord(ParentSlot, here.Locks, RecordNo(0x0102030406)));
  EXPECT_FALSE(here.Manager.UnlockRecord(ParentSlot, here.Locks, RecordNo(0x0102030406))) << "none held";
  ASSERT_EQ(peer->Ask(PeerUnlockRecord, PeerArg(tlmRecord, false, 0x0102030405)), 'Y');
  EXPECT_TRUE(here.Manager.LockRecord(ParentSlot, here.Locks, RecordNo(0x0102030405), 1, 0));
  EXPECT_TRUE(here.Manager.UnlockRecord(ParentSlot, here.Locks, RecordNo(0x0102030405)));
}

// The locks are open-file-description locks: the kernel drops them with the
// process that held them, however it ends.
TEST(KDXTableLockProcessTest, ALockOfAKilledProcessIsFreed) {
  LockedTable t;
  const TKDXTableLockMode modes[] = {tlmRead, tlmExclusive};
  for (TKDXTableLockMode mode : modes) {
    SCOPED_TRACE(::testing::Message() << "mode " << int(mode));
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      LockSide side(t.Db, t.Table, t.Slots);
      char answer = side.Manager.LockTable(PeerSlot, mode, side.Locks, {.Tries = 1}, false, true) ? 'Y' : 'N';
      if (write(ready[1], &answer, 1) != 1) _exit(1);
      for (;;) pause();
    }
    close(ready[1]);
    char answer = 0;
    ASSERT_EQ(read(ready[0], &answer, 1), 1);
    close(ready[0]);
    ASSERT_EQ(answer, 'Y');
    LockSide here(t.Db, t.Table, t.Slots);
    EXPECT_FALSE(here.Manager.LockTable(ParentSlot, tlmWrite, here.Locks, {.Tries = 1}, false, true));

    kill(pid, SIGKILL);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_TRUE(here.Manager.LockTable(ParentSlot, tlmWrite, here.Locks, {.Tries = 1}, false, true));
    EXPECT_TRUE(here.Manager.UnlockTable(ParentSlot, tlmWrite, here.Locks, false, false));
  }
}

}  // namespace
}  // namespace orrivane
