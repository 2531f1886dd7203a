#include "engine/storage/sysfile/KDXActiveSessionsFile.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <memory>

#include "platform/os/Clock.h"
#include "tests/storage/HookedFileSystem.h"
#include "tests/storage/TestDatabase.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/ExpectKDXError.h"

namespace orrivane {
namespace {

using testing::HookedFileSystem;
using testing::PageFileOffset;
using testing::PeerProcess;
using testing::TestDatabase;
using testing::TestOpenOptions;

const std::string Exceeded =
    "Cannot connect session. Maximum connections quantity exceeded or database is open in single-user mode - "
    "Native error: 20094";

// A database whose sessions file has MaxConnections slots.
struct SessionsDatabase {
  explicit SessionsDatabase(int32_t MaxConnections) {
    auto pm = Db.Open({.MultiUser = false});
    Start = TKDXActiveSessionsFile(*pm).CreateSessionsFile(MaxConnections);
    pm->CommitSession(SystemSessionID);
  }
  // A page manager and its open sessions file, as one process has them.
  struct Opened {
    std::unique_ptr<TKDXDiskPageManager> Pm;
    std::unique_ptr<TKDXActiveSessionsFile> Sessions;
  };
  Opened Open(const TestOpenOptions& Options = {}) const {
    Opened o{Db.Open(Options), nullptr};
    o.Sessions = std::make_unique<TKDXActiveSessionsFile>(*o.Pm);
    o.Sessions->OpenSessionsFile(Start);
    return o;
  }
  int64_t FileLockOffset() const { return PageFileOffset(Start, Db.PageSize()); }

  TestDatabase Db;
  int32_t Start = -1;
};

// Requests a peer process serves: 'm'/'s' open multi-/single-user, 'c'
// connect (answers the slot's digit, or 'X' for 20094), 'a' lock all slots
// ('T'/'F'), 'u' unlock them, 'd' disconnect slot Arg, 'k' die by SIGKILL,
// 'x' leave at once without releasing anything.
PeerProcess Peer(const SessionsDatabase& Db) {
  auto held = std::make_shared<SessionsDatabase::Opened>();
  return PeerProcess([&Db, held](char Op, int64_t Arg) -> char {
    SessionsDatabase::Opened& opened = *held;
    switch (Op) {
      case 'm':
      case 's':
        opened = Db.Open({.MultiUser = Op == 'm'});
        return 'Y';
      case 'c':
        try {
          return static_cast<char>('0' + opened.Sessions->ConnectSession());
        } catch (const EKDXException& e) {
          return e.NativeError() == 20094 ? 'X' : 'E';
        }
      case 'a':
        return opened.Sessions->LockAllSessions() ? 'T' : 'F';
      case 'u':
        opened.Sessions->UnlockAllSessions();
        return 'Y';
      case 'd':
        opened.Sessions->DisconnectSession(static_cast<int32_t>(Arg));
        return 'Y';
      case 'k':
        kill(getpid(), SIGKILL);
        return '!';
      case 'x':
        _exit(0);
    }
    return '?';
  });
}

TEST(KDXActiveSessionsFileTest, SlotsAreHandedOutUpToMaxConnections) {
  SessionsDatabase db(3);
  auto a = db.Open({.MultiUser = true});
  EXPECT_EQ(a.Sessions->MaxConnections(), 3);
  EXPECT_EQ(a.Sessions->ConnectSession(), 0);
  EXPECT_EQ(a.Sessions->ConnectSession(), 1);
  PeerProcess peer = Peer(db);
  ASSERT_EQ(peer.Ask('m'), 'Y');
  EXPECT_EQ(peer.Ask('c'), '2');
  EXPECT_TRUE(RaisesKDXError([&] { a.Sessions->ConnectSession(); }, 20094, Exceeded));
  EXPECT_EQ(peer.Ask('c'), 'X');
  // A freed slot is the next one handed out.
  a.Sessions->DisconnectSession(1);
  EXPECT_EQ(peer.Ask('c'), '1');
  EXPECT_TRUE(RaisesKDXError([&] { a.Sessions->DisconnectSession(1); }, 20095, "Cannot disconnect session - Native error: 20095"));
  EXPECT_TRUE(RaisesKDXError([&] { a.Sessions->DisconnectSession(3); }, 20095, "Cannot disconnect session - Native error: 20095"));
}

TEST(KDXActiveSessionsFileTest, SingleUserConnectionsLockNothing) {
  SessionsDatabase db(3);
  auto a = db.Open({.MultiUser = false});
  EXPECT_EQ(a.Sessions->ConnectSession(), 0);
  EXPECT_EQ(a.Sessions->ConnectSession(), 0);
  a.Sessions->DisconnectSession(0);
  auto b = db.Open({.MultiUser = true});
  EXPECT_EQ(b.Sessions->ConnectSession(), 0) << "no slot was taken";
}

// A process that dies, killed or leaving without clean-up, frees its slots.
TEST(KDXActiveSessionsFileTest, ADeadHolderFreesItsSlot) {
  for (char death : {'k', 'x'}) {
    SCOPED_TRACE(death);
    SessionsDatabase db(3);
    PeerProcess peer = Peer(db);
    ASSERT_EQ(peer.Ask('m'), 'Y');
    ASSERT_EQ(peer.Ask('c'), '0');
    auto a = db.Open({.MultiUser = true});
    EXPECT_EQ(a.Sessions->ConnectSession(), 1);
    EXPECT_EQ(peer.Ask(death), '!');
    peer.Finish();
    EXPECT_EQ(a.Sessions->ConnectSession(), 0);
    EXPECT_EQ(a.Sessions->ConnectSession(), 2);
  }
}

// The help database case: the first single-user process owns every slot;
// a second single-user process cannot take them (it works read-only), and
// a multi-user process gets none.
TEST(KDXActiveSessionsFileTest, ASingleUserProcessOwnsEverySlot) {
  SessionsDatabase db(500);
  auto owner = db.Open({.MultiUser = false});
  EXPECT_EQ(owner.Sessions->MaxConnections(), 500);
  ASSERT_TRUE(owner.Sessions->LockAllSessions());
  PeerProcess second = Peer(db), multi = Peer(db);
  ASSERT_EQ(second.Ask('s'), 'Y');
  ASSERT_EQ(multi.Ask('m'), 'Y');
  EXPECT_EQ(second.Ask('c'), '0') << "a second single-user program connects without a slot";
  EXPECT_EQ(second.Ask('a'), 'F');
  EXPECT_EQ(multi.Ask('c'), 'X');
  owner.Sessions->UnlockAllSessions();
  EXPECT_EQ(second.Ask('a'), 'T');
  EXPECT_EQ(multi.Ask('c'), 'X');
  EXPECT_FALSE(owner.Sessions->LockAllSessions());
  EXPECT_EQ(second.Ask('u'), 'Y');
  // One multi-user slot in use is enough to refuse single-user ownership.
  EXPECT_EQ(multi.Ask('c'), '0');
  EXPECT_FALSE(owner.Sessions->LockAllSessions());
  EXPECT_EQ(multi.Ask('d', 0), 'Y');
  EXPECT_TRUE(owner.Sessions->LockAllSessions());
}

// Without the file lock (held elsewhere for the whole wait) every
// operation goes on with the slot bytes alone and reports no failure for a
// lock it never took.
TEST(KDXActiveSessionsFileTest, WorkGoesOnWhenTheFileLockIsHeldElsewhere) {
  SessionsDatabase db(3);
  auto blocker = db.Open({.MultiUser = true});
  TKDXInternalDBDirectAccessFile file(*blocker.Pm, ptActiveSessionList);
  file.OpenInternalFile(db.Start);
  ASSERT_TRUE(file.LockFile());
  ManualClock clock;
  db.Db.UseClock(clock);
  auto a = db.Open({.MultiUser = true});
  EXPECT_EQ(a.Sessions->ConnectSession(), 0);
  EXPECT_EQ(clock.SleepCount(), 4499u);
  EXPECT_TRUE(file.IsByteLocked(0));
  a.Sessions->DisconnectSession(0);
  EXPECT_FALSE(file.IsByteLocked(0));
  auto b = db.Open({.MultiUser = false});
  EXPECT_TRUE(b.Sessions->LockAllSessions());
  EXPECT_TRUE(file.IsRegionLocked(0, 3));
  b.Sessions->UnlockAllSessions();
  EXPECT_FALSE(file.IsRegionLocked(0, 3));
  EXPECT_TRUE(file.UnlockFile());
}

// A file lock that cannot be released is reported, and the slots taken
// under it are given back first, so that none leaks.
TEST(KDXActiveSessionsFileTest, AFailedReleaseGivesTheSlotsBack) {
  const std::string message = "Cannot unlock sessions file - Native error: ";
  struct Case {
    const char* Name;
    std::function<void(TKDXActiveSessionsFile&)> Call;
    int32_t Code;
    bool SlotsHeldBefore;
  } cases[] = {
      {"connect", [](TKDXActiveSessionsFile& s) { s.ConnectSession(); }, 20093, false},
      {"disconnect", [](TKDXActiveSessionsFile& s) { s.DisconnectSession(0); }, 20096, true},
      {"lock all", [](TKDXActiveSessionsFile& s) { s.LockAllSessions(); }, 20240, false},
      {"unlock all", [](TKDXActiveSessionsFile& s) { s.UnlockAllSessions(); }, 20241, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    SessionsDatabase db(3);
    HookedFileSystem files;
    const TEnv hooked = db.Db.Env().WithFiles(files);
    auto a = db.Open({.MultiUser = true, .Env = &hooked});
    if (c.SlotsHeldBefore) {
      // Taken before the fault is armed: "disconnect" holds slot 0, "unlock
      // all" every slot.
      if (c.Code == 20096)
        ASSERT_EQ(a.Sessions->ConnectSession(), 0);
      else
        ASSERT_TRUE(a.Sessions->LockAllSessions());
    }
    files.RefuseUnlockAt = db.FileLockOffset();
    EXPECT_TRUE(RaisesKDXError([&] { c.Call(*a.Sessions); }, c.Code, message + std::to_string(c.Code)));
    auto other = db.Open({.MultiUser = true});
    TKDXInternalDBDirectAccessFile file(*other.Pm, ptActiveSessionList);
    file.OpenInternalFile(db.Start);
    EXPECT_FALSE(file.IsRegionLocked(0, 3)) << "no slot is left held";
  }
}

// A slot taken by a process that did not wait for the file lock, between
// the check that all slots are free and the locks, makes LockAllSessions
// answer false and give back what it took: two processes never both own a
// slot.
TEST(KDXActiveSessionsFileTest, ASlotTakenInBetweenMakesLockAllFail) {
  SessionsDatabase db(3);
  HookedFileSystem files;
  const TEnv hooked = db.Db.Env().WithFiles(files);
  auto a = db.Open({.MultiUser = false, .Env = &hooked});
  auto racer = db.Open({.MultiUser = true});
  TKDXInternalDBDirectAccessFile racing(*racer.Pm, ptActiveSessionList);
  racing.OpenInternalFile(db.Start);
  files.AfterNextLockTest = [&] { ASSERT_TRUE(racing.LockByte(2)); };
  EXPECT_FALSE(a.Sessions->LockAllSessions());
  EXPECT_FALSE(racing.IsRegionLocked(0, 2)) << "slots 0 and 1 were given back";
  EXPECT_TRUE(racing.UnlockByte(2));
  EXPECT_TRUE(a.Sessions->LockAllSessions());
}

}  // namespace
}  // namespace orrivane
