// What other processes see of a database file: a commit cut short at any
// write, and two processes sharing the file.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "engine/storage/page/KDXDiskPageManager.h"
#include "tests/storage/TestDatabase.h"
#include "tests/support/FaultyFileSystem.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/ExpectKDXError.h"
#include "tests/support/StorageTestIds.h"

namespace orrivane {
namespace {

using testing::FaultyFileSystem;
using testing::PeerProcess;
using testing::RawMainHeader;
using testing::RawPage;
using testing::ReadFileBytes;
using testing::ReadStoredCounters;
using testing::StoredCounters;
using testing::RunInChild;
using testing::OpenDatabaseFile;
using testing::TestDatabase;

using testing::Session;
constexpr uint8_t Old = 0xA0, New = 0xB0;

uint8_t FirstByte(TKDXDiskPageManager& pm, int32_t PageNo) {
  return pm.GetPage(Session, PageNo, true, ptTableRecord)->GetData()[0];
}

// Adds a page whose first byte is Value and gives its number; the page is
// released again, so a commit may follow at once.
int32_t AddPageStartingWith(TKDXDiskPageManager& pm, uint8_t Value) {
  auto page = pm.AddPage(Session, ptTableRecord);
  page->GetData()[0] = Value;
  return page->PageNo();
}

void Rewrite(TKDXDiskPageManager& pm, int32_t PageNo, uint8_t Value) {
  auto page = pm.GetPage(Session, PageNo, true, ptTableRecord);
  page->GetData()[0] = Value;
  page->MarkModified();
}

// What a peer process does with the database's pages, by operation code:
//   'o' opens the file through Open, which answers for the open;
//   'r' answers the first byte of page Arg;
//   'w' makes page Arg start with 0x20 and commits ('y');
//   'a' adds a page starting with 0x30, commits, and answers its number;
//   'd' deletes page Arg and commits ('y').
// The page manager lives in the child only.
using PageOpener = std::function<char(std::unique_ptr<TKDXDiskPageManager>& Pages)>;
PeerProcess::Handler PagePeer(PageOpener Open) {
  auto pages = std::make_shared<std::unique_ptr<TKDXDiskPageManager>>();
  return [pages, Open = std::move(Open)](char Op, int64_t Arg) -> char {
    const auto pageNo = static_cast<int32_t>(Arg);
    switch (Op) {
      case 'o':
        return Open(*pages);
      case 'r':
        return static_cast<char>(FirstByte(**pages, pageNo));
      case 'w':
        Rewrite(**pages, pageNo, 0x20);
        (*pages)->CommitSession(Session);
        return 'y';
      case 'd':
        (*pages)->DeletePage(Session, pageNo);
        (*pages)->CommitSession(Session);
        return 'y';
      case 'a': {
        const int32_t added = AddPageStartingWith(**pages, 0x30);
        (*pages)->CommitSession(Session);
        return static_cast<char>(added);
      }
    }
    return '?';
  };
}

class CommitCrashTest : public ::testing::Test {
 protected:
  // A database of three committed pages holding Old.
  void SetUp() override {
    auto pm = Db.Open({.MultiUser = false});
    for (int i = 0; i < 3; ++i) Pages.push_back(AddPageStartingWith(*pm, Old));
    pm->CommitSession(Session);
  }

  // A manager in the database's environment with the copy Name open.
  std::unique_ptr<TKDXDiskPageManager> OpenCopy(const std::string& Name, bool* RepairNeeded = nullptr) {
    auto pm = std::make_unique<TKDXDiskPageManager>(Db.Env());
    bool repairNeeded = OpenDatabaseFile(*pm, Name, {}, false);
    if (RepairNeeded) *RepairNeeded = repairNeeded;
    return pm;
  }

  // The transaction under test: two pages rewritten, one deleted, one added.
  int32_t Transact(TKDXDiskPageManager& pm) {
    Rewrite(pm, Pages[0], New);
    Rewrite(pm, Pages[1], New);
    pm.DeletePage(Session, Pages[2]);
    return AddPageStartingWith(pm, New);
  }

  std::string Copy(const std::string& Name) {
    std::string path = Db.File(Name);
    std::filesystem::copy_file(Db.Name(), path, std::filesystem::copy_options::overwrite_existing);
    return path;
  }

  TestDatabase Db;
  std::vector<int32_t> Pages;
};

// The child dies at each write of the commit in turn. Reopened, the file
// holds nothing of the commit (death before its last write: the open puts
// back what it overwrote) or the whole commit, and needs no repair: never a
// half-written state.
TEST_F(CommitCrashTest, DeathAtEveryWriteOfACommit) {
  int64_t commitWrites = 0;
  int32_t added = -1;
  {
    FaultyFileSystem& files = Db.Files();
    auto pm = OpenCopy(Copy("probe.db"));
    added = Transact(*pm);
    int64_t before = files.WriteCount();
    pm->CommitSession(Session);
    commitWrites = files.WriteCount() - before;
  }
  ASSERT_GE(commitWrites, 5);
  for (int64_t k = 0; k <= commitWrites; ++k) {
    SCOPED_TRACE(k);
    std::string name = Copy("crash.db");
    int status = RunInChild([&] {
      auto pm = OpenCopy(name);
      Transact(*pm);
      Db.Files().FaultAfterWrites(k, FaultyFileSystem::FaultKind::Exit);
      pm->CommitSession(Session);
    });
    EXPECT_EQ(status, k < commitWrites ? FaultyFileSystem::ExitCode : 0);

    bool repairNeeded = false;
    auto pmOwned = OpenCopy(name, &repairNeeded);
    TKDXDiskPageManager& pm = *pmOwned;
    ASSERT_FALSE(repairNeeded);
    bool whole = k == commitWrites;
    // From write 2 on (the record, then the marked header) the open undoes
    // the commit, which moves the counter on by two; the page the
    // transaction added is free again.
    bool undone = !whole && k >= 2;
    EXPECT_EQ(ReadStoredCounters(name).CommitCount, whole ? 2 : undone ? 3 : 1);
    EXPECT_EQ(FirstByte(pm, Pages[0]), whole ? New : Old);
    EXPECT_EQ(FirstByte(pm, Pages[1]), whole ? New : Old);
    EXPECT_EQ(pm.FreeSpace().IsPageUsed(Pages[2]), !whole);
    EXPECT_EQ(pm.FreeSpace().IsPageUsed(added), !undone);
    if (whole) {
      EXPECT_EQ(FirstByte(pm, added), New);
    }
  }
}

// A reader beside the file takes a read as whole when the header's commit
// counter is the same before and after it. A read that spans a writer's
// death in its commit and another process's undo of that commit may have
// seen pages of the dead commit: the undo moves the counter on, so that such
// a read is repeated, and puts back every other byte of the header and of the
// pages the commit overwrote as the commit found them.
TEST_F(CommitCrashTest, AnUndoMovesTheCommitCounterAndPutsTheRestBack) {
  int64_t commitWrites = 0;
  {
    FaultyFileSystem& files = Db.Files();
    auto pm = OpenCopy(Copy("probe.db"));
    Transact(*pm);
    const int64_t before = files.WriteCount();
    pm->CommitSession(Session);
    commitWrites = files.WriteCount() - before;
  }
  // Write 1 is the rollback record, write 2 the marked header: a death from
  // there until the commit's last write leaves a commit to undo.
  for (int64_t k = 2; k < commitWrites; ++k) {
    SCOPED_TRACE(k);
    const std::string name = Copy("undo.db"), found = Db.File("found.db");
    const int status = RunInChild([&] {
      auto pm = OpenCopy(name);
      Transact(*pm);
      std::filesystem::copy_file(name, found, std::filesystem::copy_options::overwrite_existing);
      Db.Files().FaultAfterWrites(k, FaultyFileSystem::FaultKind::Exit);
      pm->CommitSession(Session);
    });
    ASSERT_EQ(status, FaultyFileSystem::ExitCode);
    const std::vector<uint8_t> atCommit = ReadFileBytes(found);
    ASSERT_EQ(ReadStoredCounters(name).State, 1) << "the dead commit is marked";
    // The reader read the counter as the commit found it; another process
    // opens the file and undoes the commit.
    ASSERT_EQ(RunInChild([&] { OpenCopy(name); }), 0);

    const StoredCounters was = ReadStoredCounters(found), now = ReadStoredCounters(name);
    EXPECT_EQ(static_cast<uint32_t>(now.CommitCount), static_cast<uint32_t>(was.CommitCount) + 2u)
        << "moved on, and not to the count of the commit had it ended";
    std::vector<uint8_t> header = RawMainHeader(name);
    PutInt32(&header[38], was.CommitCount);
    EXPECT_EQ(header, RawMainHeader(found)) << "only the counter moved";
    EXPECT_EQ(ReadFileBytes(name).size(), atCommit.size());
    for (int32_t page : Pages) EXPECT_EQ(RawPage(name, page, 4096), RawPage(found, page, 4096)) << page;
  }
}

// The pages a transaction took from free space, before its commit began,
// are free again once another process undid the commit its writer died in:
// the maps say of every page what they said before the transaction, so
// the next allocation takes the same pages again. The transaction adds
// enough pages to grow the file.
TEST_F(CommitCrashTest, AnUndoGivesBackThePagesTheTransactionTook) {
  auto transact = [this](TKDXDiskPageManager& pm) {
    std::vector<int32_t> added{Transact(pm)};
    for (int i = 0; i < 7; ++i) added.push_back(AddPageStartingWith(pm, New));
    return added;
  };
  int64_t commitWrites = 0;
  std::vector<int32_t> added;
  {
    FaultyFileSystem& files = Db.Files();
    auto pm = OpenCopy(Copy("probe.db"));
    const int32_t pagesBefore = pm->GetPageCount();
    added = transact(*pm);
    ASSERT_GT(pm->GetPageCount(), pagesBefore) << "the transaction grows the file";
    const int64_t before = files.WriteCount();
    pm->CommitSession(Session);
    commitWrites = files.WriteCount() - before;
  }
  auto usedPages = [](TKDXDiskPageManager& pm, int32_t Count) {
    std::vector<bool> used;
    for (int32_t page = 0; page < Count; ++page) used.push_back(pm.FreeSpace().IsPageUsed(page));
    return used;
  };
  std::vector<bool> usedBefore;
  {
    auto pm = OpenCopy(Copy("before.db"));
    usedBefore = usedPages(*pm, added.back() + 1);
  }
  for (int64_t k = 2; k < commitWrites; ++k) {
    SCOPED_TRACE(k);
    const std::string name = Copy("undo.db");
    ASSERT_EQ(RunInChild([&] {
                auto pm = OpenCopy(name);
                transact(*pm);
                Db.Files().FaultAfterWrites(k, FaultyFileSystem::FaultKind::Exit);
                pm->CommitSession(Session);
              }),
              FaultyFileSystem::ExitCode);
    ASSERT_EQ(RunInChild([&] { OpenCopy(name); }), 0);
    auto pm = OpenCopy(name);
    EXPECT_EQ(usedPages(*pm, added.back() + 1), usedBefore);
    EXPECT_EQ(transact(*pm), added) << "the same pages are taken again";
    pm->CommitSession(Session);
    for (int32_t page : added) EXPECT_TRUE(pm->FreeSpace().IsPageUsed(page)) << page;
  }
}

// An allocation that grows the file, its process dying at each of its
// writes in turn (the map page written and the file grown, the header not
// yet): the file opens clean and the next allocation succeeds.
TEST(KDXDiskPageCrashTest, AnAllocationCutShortLeavesTheNextOneWorking) {
  // Pages 2..5 fill the first 6 pages: the next allocation grows the file.
  auto fill = [](TestDatabase& Db) {
    auto pm = Db.Open({.MultiUser = false});
    for (int i = 0; i < 4; ++i) AddPageStartingWith(*pm, Old);
    pm->CommitSession(Session);
  };
  int64_t allocationWrites = 0;
  {
    TestDatabase db;
    fill(db);
    auto pm = db.Open({.MultiUser = false});
    const int64_t before = db.Files().WriteCount();
    pm->AddPage(Session, ptTableRecord).Reset();
    allocationWrites = db.Files().WriteCount() - before;
    pm->RollbackSession(Session);
  }
  ASSERT_GE(allocationWrites, 2);
  for (int64_t k = 0; k < allocationWrites; ++k) {
    SCOPED_TRACE(k);
    TestDatabase db;
    fill(db);
    EXPECT_EQ(RunInChild([&] {
                auto pm = db.Open({.MultiUser = false});
                db.Files().FaultAfterWrites(k, FaultyFileSystem::FaultKind::Exit);
                pm->AddPage(Session, ptTableRecord);
              }),
              FaultyFileSystem::ExitCode);
    bool repairNeeded = true;
    auto pm = db.Open({.MultiUser = false, .RepairNeeded = &repairNeeded});
    EXPECT_FALSE(repairNeeded);
    const int32_t added = AddPageStartingWith(*pm, New);
    EXPECT_GT(added, 5);
    pm->CommitSession(Session);
    EXPECT_TRUE(pm->FreeSpace().IsPageUsed(added));
    EXPECT_EQ(ReadStoredCounters(db.Name()).LastUsedPageNo, added);
    EXPECT_EQ(FirstByte(*pm, added), New);
  }
}

TEST_F(CommitCrashTest, AFlushFaultReachesTheCaller) {
  FaultyFileSystem& files = Db.Files();
  std::string name = Copy("flush.db");
  auto pm = OpenCopy(name);
  files.FaultAfterFlushes(0, FaultyFileSystem::FaultKind::Fail);
  EXPECT_TRUE(RaisesKDXError([&] { pm->FlushFileBuffers(); }, 30379,
              "Cannot flush file buffers for file: '" + name +
                  "'. ErrorCode:5. ErrorMessage: Input/output error - Native error: 30379"));
  EXPECT_EQ(files.FlushCount(), 2) << "tried, and tried again after checking the handle";
}

// Two processes open the file for shared use: each sees the other's
// committed pages, and pages they add never collide.
TEST(KDXDiskPageMultiUserTest, TwoProcessesSeeEachOthersCommittedPages) {
  TestDatabase db;
  auto pmOwned = db.Open({.MultiUser = true});
  TKDXDiskPageManager& pm = *pmOwned;
  ASSERT_TRUE(pm.MultiUser());
  int32_t a = AddPageStartingWith(pm, 0x10);
  pm.CommitSession(Session);

  PeerProcess peer(PagePeer([&](std::unique_ptr<TKDXDiskPageManager>& Theirs) {
    Theirs = db.Open({.MultiUser = true});
    return Theirs->MultiUser() ? 'y' : 'n';
  }));
  ASSERT_EQ(peer.Ask('o'), 'y');
  EXPECT_EQ(peer.Ask('r', a), 0x10);
  Rewrite(pm, a, 0x11);
  pm.CommitSession(Session);
  EXPECT_EQ(peer.Ask('r', a), 0x11) << "the child's cached copy was checked against the disk";
  ASSERT_EQ(peer.Ask('w', a), 'y');
  EXPECT_EQ(FirstByte(pm, a), 0x20);

  int32_t theirPage = peer.Ask('a');
  ASSERT_GT(theirPage, a);
  EXPECT_EQ(FirstByte(pm, theirPage), 0x30);
  int32_t myPage = pm.AddPage(Session, ptTableRecord)->PageNo();
  EXPECT_NE(myPage, theirPage) << "allocation reloads the maps' counters from the file";
  pm.CommitSession(Session);
  EXPECT_EQ(peer.Finish(), 0);
}

// A page freed by another process between two transactions, in the middle
// of the file (the header's counters do not move): the next allocation here
// sees it free in the maps and takes it.
TEST(KDXDiskPageMultiUserTest, APageAnotherProcessFreedIsSeenByTheNextAllocation) {
  TestDatabase db;
  auto pmOwned = db.Open({.MultiUser = true});
  TKDXDiskPageManager& pm = *pmOwned;
  std::vector<int32_t> mine;
  for (int i = 0; i < 4; ++i) mine.push_back(AddPageStartingWith(pm, 0x10));
  pm.CommitSession(Session);
  const auto before = ReadStoredCounters(db.Name());

  PeerProcess peer(PagePeer([&](std::unique_ptr<TKDXDiskPageManager>& Theirs) {
    Theirs = db.Open({.MultiUser = true});
    return 'y';
  }));
  ASSERT_EQ(peer.Ask('o'), 'y');
  ASSERT_EQ(peer.Ask('d', mine[1]), 'y');
  ASSERT_EQ(ReadStoredCounters(db.Name()).LastUsedPageNo, before.LastUsedPageNo);
  EXPECT_EQ(AddPageStartingWith(pm, 0x40), mine[1]);
  pm.CommitSession(Session);
  EXPECT_EQ(peer.Finish(), 0);
}

}  // namespace
}  // namespace orrivane

namespace orrivane {
namespace {

// The help viewer beside the manager: both open the file single-user, the
// second one finds it held and works read-only. Its cached pages must still
// follow what the writer commits.
TEST(KDXDiskPageMultiUserTest, AReadOnlyReaderSeesTheWritersLaterCommits) {
  TestDatabase db;
  const std::string& name = db.Name();
  auto writerOwned = db.Open({.MultiUser = false});
  TKDXDiskPageManager& writer = *writerOwned;
  ASSERT_FALSE(writer.MultiUser());
  int32_t a = AddPageStartingWith(writer, 0x10);
  writer.CommitSession(Session);

  PeerProcess peer(PagePeer([&](std::unique_ptr<TKDXDiskPageManager>& Reader) {
    Reader = std::make_unique<TKDXDiskPageManager>(db.Env());
    TKDXDatabaseOpenMode mode;
    Reader->OpenDatabaseFile(name, {}, mode);
    return mode.ReadOnly ? 'r' : 'w';
  }));
  ASSERT_EQ(peer.Ask('o'), 'r');
  EXPECT_EQ(peer.Ask('r', a), 0x10);
  Rewrite(writer, a, 0x11);
  writer.CommitSession(Session);
  EXPECT_EQ(peer.Ask('r', a), 0x11) << "the reader's cached copy must be checked against the file";
  EXPECT_EQ(peer.Finish(), 0);
}

}  // namespace
}  // namespace orrivane
