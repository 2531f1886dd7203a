// A long transaction's added pages written ahead of its commit: the session
// reads them back as it wrote them, the commit makes them durable, a
// rollback frees them, and stores that keep no file hold every page.
#include "engine/storage/page/KDXDiskPageManager.h"
#include "engine/storage/page/KDXMemoryPageManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/rtl/ByteOrder.h"
#include "tests/storage/TestDatabase.h"
#include "tests/support/StorageTestIds.h"

namespace orrivane {
namespace {

using testing::ReadStoredCounters;
using testing::Session;
using testing::TestDatabase;

// More pages than a session holds before it writes ahead.
constexpr int32_t ManyPages = TKDXPageManager::WriteAheadStartBound + 300;

// A byte that tells page I's data apart from its neighbours'.
uint8_t FillOf(int32_t I) { return static_cast<uint8_t>(I * 7 + 1); }

// Adds Count record pages filled with FillOf(i); their numbers.
std::vector<int32_t> AddPages(TKDXPageManager& Store, int32_t Count, int32_t SessionID = Session) {
  std::vector<int32_t> pages;
  for (int32_t i = 0; i < Count; ++i) {
    TKDXPageHandle page = Store.AddPage(SessionID, ptTableRecord);
    std::memset(page->GetData(), FillOf(i), static_cast<size_t>(page->GetDataSize()));
    pages.push_back(page->PageNo());
  }
  return pages;
}

// Whether every page holds what AddPages filled it with.
void ExpectFilled(TKDXPageManager& Store, const std::vector<int32_t>& Pages) {
  for (size_t i = 0; i < Pages.size(); ++i) {
    TKDXPageHandle page = Store.GetPage(Session, Pages[i], true, ptTableRecord);
    const uint8_t* data = page->GetData();
    const int32_t size = page->GetDataSize();
    ASSERT_EQ(data[0], FillOf(static_cast<int32_t>(i))) << "page " << Pages[i];
    ASSERT_EQ(data[size - 1], FillOf(static_cast<int32_t>(i))) << "page " << Pages[i];
  }
}

TEST(KDXWriteAheadTest, ASessionReadsBackWhatItWroteAheadAndTheCommitKeepsIt) {
  TestDatabase db;
  std::vector<int32_t> pages;
  {
    auto pm = db.Open({.MultiUser = false});
    pages = AddPages(*pm, ManyPages);
    EXPECT_GT(pm->WrittenAheadCount(Session), 0);
    EXPECT_LE(pm->DirtyPageCount(Session), TKDXPageManager::WriteAheadStartBound);
    ExpectFilled(*pm, pages);
    // Changed again after it was written ahead: the commit writes the change.
    {
      TKDXPageHandle first = pm->GetPage(Session, pages[0], true, ptTableRecord);
      first->GetData()[1] = 0xEE;
      first->MarkModified();
    }
    pm->CommitSession(Session, true);
    EXPECT_EQ(pm->WrittenAheadCount(Session), 0);
    EXPECT_EQ(pm->DirtyPageCount(Session), 0);
    pm->CloseDatabaseFile();
  }
  auto reopened = db.Open({.MultiUser = false});
  ExpectFilled(*reopened, pages);
  EXPECT_EQ(db.Page(pages[0])[DiskPageHeaderSize + 1], 0xEE);
  for (int32_t no : pages) EXPECT_TRUE(reopened->FreeSpace().IsPageUsed(no)) << no;
}

TEST(KDXWriteAheadTest, ARollbackFreesThePagesWrittenAheadAndALaterOneKeepsCommittedOnes) {
  TestDatabase db;
  auto pm = db.Open({.MultiUser = false});
  const int32_t kept = AddPages(*pm, 1)[0];
  pm->CommitSession(Session);
  const int32_t lastUsed = ReadStoredCounters(db.Name()).LastUsedPageNo;

  std::vector<int32_t> dropped = AddPages(*pm, ManyPages);
  ASSERT_GT(pm->WrittenAheadCount(Session), 0);
  pm->RollbackSession(Session);
  EXPECT_EQ(pm->WrittenAheadCount(Session), 0);
  for (int32_t no : dropped) EXPECT_FALSE(pm->FreeSpace().IsPageUsed(no)) << no;
  EXPECT_EQ(ReadStoredCounters(db.Name()).LastUsedPageNo, lastUsed);

  // Pages written ahead and committed are no longer the session's to free.
  std::vector<int32_t> committed = AddPages(*pm, ManyPages);
  pm->CommitSession(Session);
  AddPages(*pm, 1);
  pm->RollbackSession(Session);
  for (int32_t no : committed) EXPECT_TRUE(pm->FreeSpace().IsPageUsed(no)) << no;
  EXPECT_TRUE(pm->FreeSpace().IsPageUsed(kept));
  ExpectFilled(*pm, committed);
}

TEST(KDXWriteAheadTest, APageDeletedAfterItWasWrittenAheadIsFreedByTheCommit) {
  TestDatabase db;
  auto pm = db.Open({.MultiUser = false});
  std::vector<int32_t> pages = AddPages(*pm, ManyPages);
  ASSERT_GT(pm->WrittenAheadCount(Session), 0);
  const int32_t gone = pages[0];  // the oldest: written ahead first
  pm->DeletePage(Session, gone);
  pm->CommitSession(Session);
  EXPECT_FALSE(pm->FreeSpace().IsPageUsed(gone));
  EXPECT_EQ(GetInt32(&db.Page(gone)[4]), FreedPageVersion);
  pages.erase(pages.begin());
  for (int32_t no : pages) EXPECT_TRUE(pm->FreeSpace().IsPageUsed(no)) << no;
}

TEST(KDXWriteAheadTest, AStoreWithoutAFileHoldsEveryPage) {
  TKDXMemoryPageManager store(TEnv::System());
  std::vector<int32_t> pages = AddPages(store, ManyPages);
  EXPECT_EQ(store.WrittenAheadCount(Session), 0);
  EXPECT_EQ(store.DirtyPageCount(Session), ManyPages);
  ExpectFilled(store, pages);
  store.RollbackSession(Session);
}

}  // namespace
}  // namespace orrivane
