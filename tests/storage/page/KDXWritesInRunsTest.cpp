// Pages whose numbers follow one another reach the file in one gathered
// write, at the commit and when added pages are written ahead, plain and
// enciphered: the write covers exactly those pages, a run longer than a
// write takes is split, a gap starts a new write, and every page reads back
// as it was written after the file is opened again.
#include "engine/storage/page/KDXDiskPageManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/storage/TestDatabase.h"
#include "tests/support/StorageTestIds.h"

namespace orrivane {
namespace {

using testing::FaultyFileSystem;
using testing::PageFileOffset;
using testing::RawPage;
using testing::Session;
using testing::TestDatabase;

uint8_t RunFillOf(int32_t PageNo) { return static_cast<uint8_t>(PageNo * 13 + 5); }

void RunFill(TKDXPage& Page) {
  std::memset(Page.GetData(), RunFillOf(Page.PageNo()), static_cast<size_t>(Page.GetDataSize()));
}

// Adds Count record pages, each filled by RunFill; their numbers.
std::vector<int32_t> AddFilledPages(TKDXPageManager& Store, int32_t Count) {
  std::vector<int32_t> pages;
  for (int32_t i = 0; i < Count; ++i) {
    TKDXPageHandle page = Store.AddPage(Session, ptTableRecord);
    RunFill(*page);
    pages.push_back(page->PageNo());
  }
  return pages;
}

// The gathered writes since the From-th that start at one of Pages, as
// (first page, page count); the maps, the header and the rollback record
// are written elsewhere.
using PageWrites = std::vector<std::pair<int32_t, int32_t>>;
PageWrites GatheredPageWrites(const FaultyFileSystem& Files, size_t From, int32_t PageSize,
                              const std::vector<int32_t>& Pages) {
  PageWrites writes;
  const auto& all = Files.GatheredWrites();
  for (size_t i = From; i < all.size(); ++i) {
    const int64_t at = all[i].Position - PageFileOffset(0, PageSize);
    if (at < 0 || at % PageSize != 0) continue;
    const int32_t first = static_cast<int32_t>(at / PageSize);
    if (std::find(Pages.begin(), Pages.end(), first) == Pages.end()) continue;
    EXPECT_EQ(all[i].Bytes, int64_t{all[i].Slices} * PageSize) << "whole pages";
    writes.emplace_back(first, all[i].Slices);
  }
  return writes;
}

void ExpectStoredRun(TestDatabase& Db, const std::vector<int32_t>& Pages, bool Enciphered) {
  auto pm = Db.Open({.MultiUser = false});
  for (int32_t no : Pages) {
    TKDXPageHandle page = pm->GetPage(Session, no, false, ptTableRecord);
    const std::vector<uint8_t> want(static_cast<size_t>(page->GetDataSize()), RunFillOf(no));
    ASSERT_EQ(std::memcmp(page->GetData(), want.data(), want.size()), 0) << "page " << no;
    const std::vector<uint8_t> raw = RawPage(Db.Name(), no, Db.PageSize());
    EXPECT_EQ(std::memcmp(raw.data() + DiskPageHeaderSize, want.data(), want.size()) != 0, Enciphered) << no;
  }
}

struct RunShape {
  const char* Name;
  uint16_t PageSize;
  TKDXPassword Password;
  bool Enciphered;
};

const RunShape RunShapes[] = {
    {"plain", 4096, {}, false},
    {"enciphered", 4096, {"gather", 1}, true},
    {"large odd pages, enciphered", 15535, {"gather", 4}, true},
};

TEST(KDXWritesInRunsTest, AddedPagesThatFollowOneAnotherGoInOneWritePerRun) {
  for (const RunShape& shape : RunShapes) {
    for (const int32_t count : {1, 2, 64, 70}) {
      SCOPED_TRACE(std::string(shape.Name) + ", " + std::to_string(count) + " pages");
      TestDatabase db({.PageSize = shape.PageSize, .Password = shape.Password});
      std::vector<int32_t> pages;
      {
        auto pm = db.Open({.MultiUser = false});
        pages = AddFilledPages(*pm, count);
        for (size_t i = 1; i < pages.size(); ++i) ASSERT_EQ(pages[i], pages[i - 1] + 1) << "a fresh file's pages";
        const size_t before = db.Files().GatheredWrites().size();
        pm->CommitSession(Session);
        // At most MaxPagesPerWrite pages a write, in order.
        PageWrites want;
        for (int32_t first = 0; first < count; first += TKDXPageManager::MaxPagesPerWrite)
          want.emplace_back(pages[first], std::min(count - first, TKDXPageManager::MaxPagesPerWrite));
        EXPECT_EQ(GatheredPageWrites(db.Files(), before, shape.PageSize, pages), want);
      }
      ExpectStoredRun(db, pages, shape.Enciphered);
    }
  }
}

TEST(KDXWritesInRunsTest, PagesChangedInPlaceGoInOneWritePerRunAndAGapStartsAnother) {
  for (const RunShape& shape : RunShapes) {
    SCOPED_TRACE(shape.Name);
    TestDatabase db({.PageSize = shape.PageSize, .Password = shape.Password});
    std::vector<int32_t> pages;
    {
      auto pm = db.Open({.MultiUser = false});
      pages = AddFilledPages(*pm, 8);
      for (const int32_t no : pages) {
        TKDXPageHandle page = pm->GetPage(Session, no, false, ptTableRecord);
        std::memset(page->GetData(), 0, static_cast<size_t>(page->GetDataSize()));
      }
      pm->CommitSession(Session);
      // Pages 0-2 and 5 of them change again: two runs.
      for (const size_t i : {0u, 1u, 2u, 5u}) {
        TKDXPageHandle page = pm->GetPage(Session, pages[i], false, ptTableRecord);
        RunFill(*page);
        page->MarkModified();
      }
      const size_t before = db.Files().GatheredWrites().size();
      pm->CommitSession(Session);
      const PageWrites want = {{pages[0], 3}, {pages[5], 1}};
      EXPECT_EQ(GatheredPageWrites(db.Files(), before, shape.PageSize, pages), want);
    }
    ExpectStoredRun(db, {pages[0], pages[1], pages[2], pages[5]}, shape.Enciphered);
  }
}

TEST(KDXWritesInRunsTest, PagesWrittenAheadGoInRunsAndReadBack) {
  for (const RunShape& shape : RunShapes) {
    SCOPED_TRACE(shape.Name);
    TestDatabase db({.PageSize = shape.PageSize, .Password = shape.Password});
    std::vector<int32_t> pages;
    {
      auto pm = db.Open({.MultiUser = false});
      const size_t before = db.Files().GatheredWrites().size();
      pages = AddFilledPages(*pm, TKDXPageManager::WriteAheadStartBound + 200);
      ASSERT_GT(pm->WrittenAheadCount(Session), 0);
      // Written ahead oldest first, which in a fresh file is in page order:
      // whole runs of MaxPagesPerWrite pages.
      const PageWrites ahead = GatheredPageWrites(db.Files(), before, shape.PageSize, pages);
      ASSERT_FALSE(ahead.empty());
      int32_t slices = 0;
      for (const auto& write : ahead) {
        EXPECT_EQ(write.second, TKDXPageManager::MaxPagesPerWrite) << "from page " << write.first;
        slices += write.second;
      }
      EXPECT_EQ(slices, pm->WrittenAheadCount(Session));
      pm->CommitSession(Session);
    }
    ExpectStoredRun(db, pages, shape.Enciphered);
  }
}

}  // namespace
}  // namespace orrivane
