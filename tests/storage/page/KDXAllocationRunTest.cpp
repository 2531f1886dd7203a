// Pages handed out from runs the maps give under one header lock: once a
// session commits or rolls back, the maps mark used exactly what single
// allocations would have marked, and the pages left of a run are free.
#include "engine/storage/page/KDXDiskPageManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/foundation/base/KDXExcept.h"
#include "tests/storage/TestDatabase.h"
#include "tests/support/FaultyFileSystem.h"
#include "tests/support/StorageTestIds.h"

namespace orrivane {
namespace {

using testing::ReadStoredCounters;
using testing::Session;
using testing::TestDatabase;

std::vector<int32_t> AddPages(TKDXDiskPageManager& pm, int32_t Count) {
  std::vector<int32_t> pages;
  for (int32_t i = 0; i < Count; ++i) {
    TKDXPageHandle page = pm.AddPage(Session, ptTableRecord);
    std::memset(page->GetData(), i + 1, 16);
    pages.push_back(page->PageNo());
  }
  return pages;
}

// The data bytes of map page No; of an EAM page only the bits that are read
// (an extent is full or not).
std::vector<uint8_t> MapData(const TestDatabase& Db, int64_t No, bool EAM) {
  std::vector<uint8_t> page = Db.Page(static_cast<int32_t>(No));
  std::vector<uint8_t> data(page.begin() + DiskPageHeaderSize, page.end());
  if (EAM)
    for (uint8_t& b : data) b &= 0xAA;
  return data;
}

// Every page below the file's end is used exactly when it is a map page or
// one of Used.
void ExpectUsedExactly(TKDXDiskPageManager& pm, const std::vector<int32_t>& Used) {
  const int32_t total = pm.Header().TotalPageCount();
  for (int32_t no = 0; no < total; ++no) {
    const bool expected = pm.FreeSpace().IsMapPage(no) || std::find(Used.begin(), Used.end(), no) != Used.end();
    EXPECT_EQ(pm.FreeSpace().IsPageUsed(no), expected) << "page " << no;
  }
}

struct RunCase {
  int32_t Pages;
  bool Commit;
};

class KDXAllocationRunTest : public ::testing::TestWithParam<RunCase> {};

TEST_P(KDXAllocationRunTest, TheMapsMarkWhatSingleAllocationsWouldHaveMarked) {
  const RunCase c = GetParam();
  TestDatabase byRuns, bySingles;
  auto pm = byRuns.Open({.MultiUser = false});
  auto singles = bySingles.Open({.MultiUser = false});
  const int32_t kept = AddPages(*pm, 3)[0];
  pm->CommitSession(Session);
  std::vector<int32_t> used = {kept, kept + 1, kept + 2};
  for (int32_t i = 0; i < 3; ++i) singles->FreeSpace().AllocatePage();

  std::vector<int32_t> added = AddPages(*pm, c.Pages);
  if (c.Commit) {
    pm->CommitSession(Session, true);
    used.insert(used.end(), added.begin(), added.end());
    for (int32_t i = 0; i < c.Pages; ++i) singles->FreeSpace().AllocatePage();
  } else {
    pm->RollbackSession(Session);
  }
  // Pages come in the order single allocations give them.
  for (size_t i = 1; i < added.size(); ++i) EXPECT_LT(added[i - 1], added[i]);
  ExpectUsedExactly(*pm, used);
  EXPECT_EQ(ReadStoredCounters(byRuns.Name()).LastUsedPageNo, ReadStoredCounters(bySingles.Name()).LastUsedPageNo);
  EXPECT_EQ(MapData(byRuns, 0, false), MapData(bySingles, 0, false));
  EXPECT_EQ(MapData(byRuns, 1, true), MapData(bySingles, 1, true));
  EXPECT_EQ(pm->Header().HeaderLockCount(), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, KDXAllocationRunTest,
                         ::testing::Values(RunCase{1, true}, RunCase{2, true}, RunCase{17, true}, RunCase{40, true},
                                           RunCase{200, true}, RunCase{2, false}, RunCase{40, false},
                                           RunCase{200, false}));

// A return of a run's rest that fails at any of its writes leaves pages
// used that nobody uses, never a page handed out twice.
TEST(KDXAllocationRunFailure, AReturnCutShortNeverHandsAPageOutTwice) {
  for (int64_t k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    TestDatabase db;
    auto pm = db.Open({.MultiUser = false});
    std::vector<int32_t> pages = AddPages(*pm, 40);  // 16 single, runs of 16 and 32: 24 left
    db.Files().FaultAfterWrites(k, testing::FaultyFileSystem::FaultKind::Fail);
    try {
      pm->CommitSession(Session);
    } catch (const EKDXException&) {
    }
    db.Files().ClearFaults();
    if (pm->DirtyPageCount(Session) > 0) pm->CommitSession(Session);
    std::vector<int32_t> more = AddPages(*pm, 100);
    pm->CommitSession(Session);
    pages.insert(pages.end(), more.begin(), more.end());
    std::sort(pages.begin(), pages.end());
    EXPECT_EQ(std::adjacent_find(pages.begin(), pages.end()), pages.end()) << "a page handed out twice";
    for (int32_t no : pages) EXPECT_TRUE(pm->FreeSpace().IsPageUsed(no)) << no;
  }
}

}  // namespace
}  // namespace orrivane
