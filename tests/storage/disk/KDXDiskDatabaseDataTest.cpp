// The database data of a database file: the catalogue a new file gets,
// sessions sharing one open file, single-user slot ownership between
// processes, the catalogue across commits and reopens, and the catalogue
// lock's wait.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/disk/KDXDiskDatabaseData.h"
#include "platform/os/Clock.h"
#include "platform/rtl/ByteOrder.h"
#include "tests/storage/StorageTestSupport.h"
#include "tests/storage/TableTestSupport.h"
#include "tests/storage/TestDatabase.h"
#include "engine/storage/lock/KDXDatabaseTableLockManager.h"
#include "engine/storage/lock/KDXTableLocksFile.h"
#include "engine/storage/page/KDXDiskPageManager.h"
#include "tests/support/ExpectKDXError.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/Raised.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {

// A database data over the file named at construction, so each test or child process can open the
// same file through its own instance.
class DiskDatabase : public TKDXDiskDatabaseData {
 public:
  DiskDatabase(const TEnv& Env, const std::string& FileName) : TKDXDiskDatabaseData(Env) {
    SetDatabaseFileName(FileName);
  }
  // No test here opens a table through the database data, so any call to this throws rather than
  // returning a table.
  TKDXTableData* CreateTableData(TKDXCursor&) override { throw std::logic_error("not used"); }
};

// A test session that counts its Rollback calls, so a test can see whether disconnecting rolled
// back an open transaction.
class CountingSession : public testing::TestSession {
 public:
  explicit CountingSession(bool MultiUser) { this->SetMultiUser(MultiUser); }
  void Rollback() override { ++Rollbacks; }
  int Rollbacks = 0;
};

// Each test starts from a fresh file in a temporary directory. The creator is destroyed before the
// test body runs, so the file is already closed when the test opens it.
struct DiskDatabaseDataFixture {
  testing::TempDir Dir;
  std::string Name = Dir.File("disk.db");
  ManualClock Clock;
  // The manual clock stands in for time, so any wait through Env is counted by the clock.
  TEnv Env = TEnv::System().WithClock(Clock);
  DiskDatabaseDataFixture() {
    DiskDatabase creator(Env, Name);
    // Set before CreateDatabase, so the limit is written into the new file; the child in the first
    // test reads it back.
    creator.SetMaxConnections(20);
    creator.CreateDatabase();
  }
};

// In a child process: raises (exit status 2) unless Check holds.
void Require(bool Check, const char* What) {
  // The exception ends the child's closure, so RunInChild returns nonzero and the parent's
  // EXPECT_EQ against 0 fails.
  if (!Check) throw std::runtime_error(What);
}

TEST(KDXDiskDatabaseData, CreateDatabaseLaysOutTheCatalogueAndLeavesTheFileClosed) {
  DiskDatabaseDataFixture f;
  // Reads page 2 straight from the file in 4096-byte pages, without going through the database
  // data.
  const std::vector<uint8_t> directory = testing::RawPage(f.Name, 2, 4096);
  ASSERT_EQ(directory.size(), 4096u);
  EXPECT_EQ(GetUInt16(&directory[8]), ptFileSystemDirectory);
  // After the internal file header: the sessions file (type 2), then the
  // table list (type 1), each with its start page.
  const uint8_t* entries = &directory[40 + 10];
  // Each entry is five bytes: a type byte, then a 32-bit start page. So the second entry's type is
  // at offset 5 and its page at 6.
  EXPECT_EQ(entries[0], 2);
  EXPECT_EQ(entries[5], 1);
  // Follows each entry's start page and checks the page type stored at offset 8 of that page.
  EXPECT_EQ(GetUInt16(&testing::RawPage(f.Name, GetInt32(entries + 1), 4096)[8]), ptActiveSessionList);
  EXPECT_EQ(GetUInt16(&testing::RawPage(f.Name, GetInt32(entries + 6), 4096)[8]), ptTableList);

  // Closed: another process can open it at once.
  EXPECT_EQ(testing::RunInChild([&] {
              DiskDatabase other(f.Env, f.Name);
              CountingSession s(true);
              other.ConnectSession(&s);
              Require(other.MaxConnections() == 20, "the sessions file keeps MaxConnections");
              other.DisconnectSession(&s);
            }),
            0);
}

TEST(KDXDiskDatabaseData, SessionsOfOneProcessShareTheOpenFile) {
  DiskDatabaseDataFixture f;
  {
    DiskDatabase db(f.Env, f.Name);
    // a and b are multi-user; single asks for single-user mode on a file that is already open for
    // multi-user sessions.
    CountingSession a(true), b(true), single(false);
    db.ConnectSession(&a);
    db.ConnectSession(&b);
    EXPECT_TRUE(db.IsOpen());
    EXPECT_NE(a.SessionID(), b.SessionID());
    // Mixing modes on one open file is refused with 20235. The message text is compared exactly as
    // the code produces it.
    EXPECT_TRUE(RaisesKDXError([&] { db.ConnectSession(&single); }, 20235,
                               "Cannot open database in multi-user and signle-user mode at the same time - Native "
                               "error: 20235"));
    db.DisconnectSession(&a);
    // The file stays open while b is still connected.
    EXPECT_TRUE(db.IsOpen());
    // b's open transaction is what the last disconnect must roll back, exactly once.
    b.EnterTransaction();
    db.DisconnectSession(&b);
    EXPECT_EQ(b.Rollbacks, 1) << "the last session's open transaction is rolled back";
    EXPECT_FALSE(db.IsOpen());
    // With no session left, the database data reports itself free.
    EXPECT_TRUE(db.FreeIfUnused());
  }
  // Second phase, single-user: both sessions get session ID 0. All slots stay owned until the last
  // of them disconnects.
  DiskDatabase db(f.Env, f.Name);
  CountingSession a(false), b(false);
  db.ConnectSession(&a);
  db.ConnectSession(&b);
  EXPECT_EQ(a.SessionID(), 0);
  EXPECT_EQ(b.SessionID(), 0);
  EXPECT_TRUE(db.OwnsAllSlots());
  EXPECT_FALSE(db.ReadOnly());
  db.DisconnectSession(&a);
  EXPECT_TRUE(db.OwnsAllSlots());
  db.DisconnectSession(&b);
  // Only the last disconnect gives the slots up and closes the file.
  EXPECT_FALSE(db.OwnsAllSlots());
  EXPECT_FALSE(db.IsOpen());
}

TEST(KDXDiskDatabaseData, SingleUserOwnerMakesOtherProcessesReadOnly) {
  DiskDatabaseDataFixture f;
  DiskDatabase db(f.Env, f.Name);
  CountingSession owner(false);
  db.ConnectSession(&owner);
  ASSERT_TRUE(db.OwnsAllSlots());
  // While this process owns every slot, a single-user child still connects, but read-only, and its
  // session is read-only too.
  EXPECT_EQ(testing::RunInChild([&] {
              DiskDatabase other(f.Env, f.Name);
              CountingSession s(false);
              other.ConnectSession(&s);
              Require(other.ReadOnly() && s.ReadOnly() && !other.OwnsAllSlots(), "a second single-user process reads only");
              other.DisconnectSession(&s);
            }),
            0);
  // A multi-user child needs a free slot; with none free, ConnectSession raises 20094 and the file
  // is not left open in the child.
  EXPECT_EQ(testing::RunInChild([&] {
              DiskDatabase other(f.Env, f.Name);
              CountingSession s(true);
              Raised r = RaisedBy([&] { other.ConnectSession(&s); });
              Require(r.Code == 20094, "no slot is free for a multi-user session");
              Require(!other.IsOpen(), "a refused connect leaves no session on the file");
            }),
            0);
  // Once the owner disconnects, a single-user child gets write access and every slot.
  db.DisconnectSession(&owner);
  EXPECT_EQ(testing::RunInChild([&] {
              DiskDatabase other(f.Env, f.Name);
              CountingSession s(false);
              other.ConnectSession(&s);
              Require(!other.ReadOnly() && other.OwnsAllSlots(), "the slots are free again");
              other.DisconnectSession(&s);
            }),
            0);
}

// The free-space maps are kept between allocations only while no other
// process can change them: while this process holds every session slot.
TEST(KDXDiskDatabaseData, FreeSpaceMapsArePrivateExactlyWhileEverySlotIsHeld) {
  DiskDatabaseDataFixture f;
  auto mapsPrivate = [](DiskDatabase& Db) { return Db.DiskPageManager()->FreeSpace().MapsPrivate(); };
  {
    DiskDatabase db(f.Env, f.Name);
    CountingSession first(false), second(false);
    db.ConnectSession(&first);
    EXPECT_TRUE(mapsPrivate(db)) << "a single-user owner";
    // second connects before first leaves, so the file never closes in between.
    db.ConnectSession(&second);
    db.DisconnectSession(&first);
    EXPECT_TRUE(mapsPrivate(db)) << "the slots stay held while a session is left";
    // While this process still holds the slots, the child's free-space maps must be shared, not
    // private.
    EXPECT_EQ(testing::RunInChild([&] {
                DiskDatabase other(f.Env, f.Name);
                CountingSession s(false);
                other.ConnectSession(&s);
                Require(other.ReadOnly() && !other.DiskPageManager()->FreeSpace().MapsPrivate(),
                        "a second single-user process reads only, its maps shared");
                other.DisconnectSession(&s);
              }),
              0);
    db.DisconnectSession(&second);
  }
  DiskDatabase db(f.Env, f.Name);
  CountingSession shared(true);
  // A multi-user session leaves slots for others, so its maps are not private.
  db.ConnectSession(&shared);
  EXPECT_FALSE(mapsPrivate(db)) << "a multi-user session leaves room for other processes";
  db.DisconnectSession(&shared);
}

TEST(KDXDiskDatabaseData, CatalogueSurvivesCommitsAndReopens) {
  DiskDatabaseDataFixture f;
  DiskDatabase db(f.Env, f.Name);
  struct Closed {
    const char* What;
    std::function<void()> Call;
    int32_t Code;
  };
  // Before any session connects, each catalogue call raises its own nil-pointer code: 20129 for
  // add and get, 20130 for delete, 20131 for rename.
  const Closed closed[] = {
      {"add", [&] { db.AddTable(7, "Items", 11, 12, 13); }, 20129},
      {"get", [&] { int32_t a, b, c, d; db.GetTable("Items", a, b, c, d); }, 20129},
      {"delete", [&] { db.DeleteTable("Items"); }, 20130},
      {"rename", [&] { db.RenameTable("Items", "Other"); }, 20131},
  };
  for (const Closed& c : closed)
    EXPECT_TRUE(RaisesKDXError(c.Call, c.Code, "Pointer is nil - Native error: " + std::to_string(c.Code))) << c.What;

  CountingSession s(false);
  // s is the only session, so disconnecting closes the file. Reconnecting reads the catalogue back
  // from disk.
  auto reopen = [&] {
    db.DisconnectSession(&s);
    db.ConnectSession(&s);
  };
  db.ConnectSession(&s);
  const int32_t first = db.GetNextObjectID();
  // Object IDs come out one after another.
  EXPECT_EQ(db.GetNextObjectID(), first + 1);
  db.AddTable(7, "Items", 11, 12, 13);
  db.AddTable(8, "Notes", 21, 22, 23);
  db.Commit(SystemSessionID, true);
  db.RenameTable("Items", "Things");
  // A commit without flush must also survive the reopen that follows.
  db.Commit(SystemSessionID, false);
  reopen();
  TKDXStringList names;
  db.GetTablesList(names);
  // The renamed table keeps its place before Notes.
  EXPECT_EQ(names, (TKDXStringList{"Things", "Notes"}));
  int32_t id = 0, meta = 0, most = 0, locks = 0;
  db.GetTable("Things", id, meta, most, locks);
  // GetTable gives back the ID and the three numbers passed to AddTable: 7, 11, 12, 13.
  EXPECT_EQ((std::vector<int32_t>{id, meta, most, locks}), (std::vector<int32_t>{7, 11, 12, 13}));
  db.DeleteTable("Notes");
  db.Commit(SystemSessionID, true);
  reopen();
  db.GetTablesList(names);
  EXPECT_EQ(names, TKDXStringList{"Things"});
  // The ID counter is stored with the catalogue, so IDs keep rising after a reopen.
  EXPECT_GT(db.GetNextObjectID(), first + 1) << "object ids are not handed out twice";
  db.DisconnectSession(&s);
}

TEST(KDXDiskDatabaseData, CatalogueLockWaitsThroughTheClockThenRefuses) {
  DiskDatabaseDataFixture f;
  DiskDatabase db(f.Env, f.Name);
  CountingSession s(true);
  db.ConnectSession(&s);
  // The parent holds the catalogue lock while the first child tries to take it.
  db.LockTables();
  EXPECT_EQ(testing::RunInChild([&] {
              // The child's own manual clock counts its sleeps, so the wait takes no real time.
              ManualClock clock;
              DiskDatabase other(TEnv::System().WithClock(clock), f.Name);
              CountingSession t(true);
              other.ConnectSession(&t);
              Raised r = RaisedBy([&] { other.LockTables(); });
              Require(r.Code == 20210 && r.Message == "Database tables are locked - Native error: 20210",
                      "a held catalogue lock is refused");
              // 4500 tries with a 20 ms sleep between each pair make 4499 sleeps, 89,980 ms of
              // clock time.
              Require(clock.SleepCount() == 4499 && clock.SleptMs() == 4499 * 20, "4500 tries 20 ms apart");
              other.DisconnectSession(&t);
            }),
            0);
  db.UnlockTables();
  // After UnlockTables, another process can take and release the lock at once.
  EXPECT_EQ(testing::RunInChild([&] {
              DiskDatabase other(f.Env, f.Name);
              CountingSession t(true);
              other.ConnectSession(&t);
              other.LockTables();
              other.UnlockTables();
              other.DisconnectSession(&t);
            }),
            0);
  // This process no longer holds the lock, so a second UnlockTables raises 20211.
  EXPECT_TRUE(RaisesKDXError([&] { db.UnlockTables(); }, 20211, "Cannot unlock database tables - Native error: 20211"));
  db.DisconnectSession(&s);
}

TEST(KDXDiskDatabaseData, CommitFlushesExactlyWhenTheCallerAsks) {
  testing::TestDatabase files;
  // TestDatabase's environment counts flushes of its files, which is what this test reads.
  DiskDatabase db(files.Env(), files.File("flush.db"));
  db.CreateDatabase();
  CountingSession s(false);
  db.ConnectSession(&s);
  db.AddTable(7, "Items", 11, 12, 13);
  // Counted after AddTable, so only the commits below can move it.
  const int64_t before = files.Files().FlushCount();
  db.Commit(SystemSessionID, false);
  EXPECT_EQ(files.Files().FlushCount(), before) << "an unflushed commit leaves durability to the system";
  db.RenameTable("Items", "Things");
  db.Commit(SystemSessionID, true);
  EXPECT_GT(files.Files().FlushCount(), before);
  db.DisconnectSession(&s);
}

// Another process reads a table this session edited in its transaction: the
// commit cannot have its write lock, writes nothing and is refused; the
// rollback then gives the transaction's locks back.
TEST(KDXDiskDatabaseData, CommitRefusedWhenTheWriteLockCannotBeHad) {
  DiskDatabaseDataFixture f;
  DiskDatabase db(f.Env, f.Name);
  CountingSession s(true);
  db.ConnectSession(&s);
  // Creates a table locks file sized to MaxConnections (20) and commits it, so the peer can open
  // it by the returned start page.
  const int32_t table = TKDXTableLocksFile(*db.DiskPageManager()).CreateLocksFile(db.MaxConnections());
  db.Commit(SystemSessionID, false);
  TKDXTableLocksFile locks(*db.DiskPageManager());
  locks.OpenLocksFile(table);

  // The reader: its own database data and session on the file.
  auto peer = std::make_unique<testing::PeerProcess>([&](char Op, int64_t) -> char {
    static std::unique_ptr<DiskDatabase> other;
    static std::unique_ptr<CountingSession> session;
    static std::unique_ptr<TKDXTableLocksFile> file;
    if (!other) {
      other = std::make_unique<DiskDatabase>(f.Env, f.Name);
      session = std::make_unique<CountingSession>(true);
      other->ConnectSession(session.get());
      file = std::make_unique<TKDXTableLocksFile>(*other->DiskPageManager());
      file->OpenLocksFile(table);
    }
    const TKDXTableLockMode mode = tlmRead;
    const bool ok = Op == 'L'
                        ? other->LockManager()->LockTable(session->SessionID(), mode, *file, {.Tries = 1}, false, false)
                        : other->LockManager()->UnlockTable(session->SessionID(), mode, *file, false, false);
    return ok ? 'Y' : 'N';
  });
  ASSERT_EQ(peer->Ask('L'), 'Y');

  // The transaction-edit lock is granted beside the peer's read lock. The write lock that the
  // commit needs is not.
  ASSERT_TRUE(db.LockManager()->LockTable(s.SessionID(), tlmTransactionEdit, locks, {.Tries = 1}, false, false));
  // One dirty page gives the commit something to write.
  db.DiskPageManager()->AddPage(s.SessionID(), ptTableRecord);
  // The stored commit count is read from the file, so a commit that wrote anything would change
  // it.
  const int32_t commits = testing::ReadStoredCounters(f.Name).CommitCount;
  EXPECT_TRUE(RaisesKDXError([&] { db.Commit(s.SessionID(), true); }, 20233,
                             "Cannot commit changes. Locks of modified tables failed - Native error: 20233"));
  EXPECT_EQ(testing::ReadStoredCounters(f.Name).CommitCount, commits) << "nothing was written";
  EXPECT_EQ(db.DiskPageManager()->DirtyPageCount(s.SessionID()), 1);
  // The rollback drops the dirty page. CheckNoLocks then shows the transaction's lock was given
  // back.
  db.Rollback(s.SessionID());
  EXPECT_EQ(db.DiskPageManager()->DirtyPageCount(s.SessionID()), 0);
  db.LockManager()->CheckNoLocks();
  // The peer releases its read lock; Finish returning 0 means it ended without error.
  ASSERT_EQ(peer->Ask('U'), 'Y');
  EXPECT_EQ(peer->Finish(), 0);
  db.DisconnectSession(&s);
}

}  // namespace
}  // namespace orrivane
