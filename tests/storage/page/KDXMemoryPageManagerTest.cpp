/*
 * Tests the in-memory page manager, whose pages have no header, whose numbers start at 0, and
 * whose map and buffer pool grow together from 50 to 100. Deleted numbers come back lowest first,
 * still holding their old bytes. Handles work on the stored block in place unless their buffer is
 * enlarged; then only the first page-size bytes are copied back. Reads and writes of numbers that
 * are not allocated raise errors. AddPages fills pages in session 1 and commits them before each
 * test goes on.
 */
#include "engine/storage/page/KDXMemoryPageManager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

#include "tests/support/ExpectKDXError.h"

namespace orrivane {
namespace {
namespace memory_pages {

// Adds N pages in session 1, data byte 0 = page number, and commits them.
std::vector<int32_t> AddPages(TKDXPageManager& Store, int n) {
  std::vector<int32_t> numbers;
  for (int i = 0; i < n; ++i) {
    TKDXPageHandle page = Store.AddPage(1, ptTableIndex);
    page->GetData()[0] = static_cast<uint8_t>(page->PageNo());
    numbers.push_back(page->PageNo());
  }
  Store.CommitSession(1);
  return numbers;
}

TEST(MemoryPageManager, PagesHaveNoHeaderAndAreNumberedFromZero) {
  TKDXMemoryPageManager store(TEnv::System());
  EXPECT_EQ(store.PageSize(), 4096);
  EXPECT_EQ(store.HeaderSize(), 0);
  EXPECT_EQ(store.DataSize(), 4096);
  // An empty store reports -1, so MaxPageNo stays one below the page count.
  EXPECT_EQ(store.MaxPageNo(), -1);
  std::vector<int32_t> numbers = AddPages(store, 3);
  EXPECT_EQ(numbers, (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(store.GetPageCount(), 3);
  // Three pages already show a capacity of 50, so capacity is a preset size and not the number of
  // pages.
  EXPECT_EQ(store.Capacity(), 50);
  EXPECT_EQ(store.BufferCount(), 50);
}

TEST(MemoryPageManager, FiftyFirstPageGrowsMapAndBuffersToHundred) {
  TKDXMemoryPageManager store(TEnv::System());
  AddPages(store, 50);
  EXPECT_EQ(store.Capacity(), 50);
  EXPECT_EQ(store.BufferCount(), 50);
  // Page number 50 does not fit a map of 50, so capacity and buffers double to 100.
  AddPages(store, 1);
  EXPECT_EQ(store.Capacity(), 100);
  EXPECT_EQ(store.BufferCount(), 100);
  EXPECT_EQ(store.MaxPageNo(), 50);
  EXPECT_EQ(store.GetPageCount(), 51);
}

TEST(MemoryPageManager, FreedNumberComesBackLowestFirstWithItsBytes) {
  TKDXMemoryPageManager store(TEnv::System());
  AddPages(store, 10);
  store.DeletePage(1, 7);
  store.DeletePage(1, 3);
  store.CommitSession(1);
  EXPECT_FALSE(store.IsAllocated(7));
  // Deleting two of ten pages drops the count to 8.
  EXPECT_EQ(store.GetPageCount(), 8);
  TKDXPageHandle first = store.AddPage(1, ptTableIndex);
  TKDXPageHandle second = store.AddPage(1, ptTableIndex);
  TKDXPageHandle third = store.AddPage(1, ptTableIndex);
  // The free numbers are {3, 7}, so they come out as 3 and then 7; with 0–9 used, the third page
  // gets the fresh number 10.
  EXPECT_EQ(first->PageNo(), 3);
  EXPECT_EQ(second->PageNo(), 7);
  EXPECT_EQ(third->PageNo(), 10);
  // A reused page is not cleared.
  EXPECT_EQ(second->GetData()[0], 7);  // the bytes the page last held
  EXPECT_EQ(store.GetPageCount(), 11);
}

TEST(MemoryPageManager, PagesWorkOnTheStoredBlockInPlace) {
  // A cache of one page makes every GetPage after the first a store read.
  TKDXMemoryPageManager store(TEnv::System(), 1);
  AddPages(store, 3);
  uint8_t* block = nullptr;
  {
    TKDXPageHandle page = store.GetPage(2, 1, false, ptTableIndex);
    block = page->GetData();
    std::memset(block + 1, 0xAB, 4095);
    page->MarkModified();
  }
  store.CommitSession(2);
  // The cache holds one page, so reading page 1 again must come from the store; an equal pointer
  // shows the handle wrote to the stored block itself.
  store.GetPage(2, 0, false, ptTableIndex);  // evicts page 1
  TKDXPageHandle again = store.GetPage(2, 1, false, ptTableIndex);
  EXPECT_EQ(again->GetData(), block);
  // Byte 0 keeps the 1 from AddPages because the memset started at offset 1.
  EXPECT_EQ(again->GetData()[0], 1);
  EXPECT_EQ(again->GetData()[4095], 0xAB);
}

TEST(MemoryPageManager, EnlargedPageIsCopiedBackOnWrite) {
  TKDXMemoryPageManager store(TEnv::System(), 1);
  AddPages(store, 2);
  {
    TKDXPageHandle page = store.GetPage(3, 0, false, ptTableIndex);
    page->SetBufferSize(8192);  // now an owned copy
    page->GetData()[4095] = 0x5C;
    page->GetData()[4096] = 0x77;  // beyond the page: not stored
    page->MarkModified();
  }
  store.CommitSession(3);
  store.GetPage(3, 1, false, ptTableIndex);  // evicts page 0
  TKDXPageHandle again = store.GetPage(3, 0, false, ptTableIndex);
  // Byte 0 is still 0 after the copy back, so the page's first 4096 bytes were kept.
  EXPECT_EQ(again->GetData()[0], 0);
  EXPECT_EQ(again->GetData()[4095], 0x5C);
}

TEST(MemoryPageManager, PagesNotAllocatedAreRefused) {
  TKDXMemoryPageManager store(TEnv::System());
  AddPages(store, 2);
  store.DeletePage(1, 1);
  store.CommitSession(1);
  struct Case {
    int32_t PageNo;
    bool Write;
    int32_t Code;
  };
  // Page 1 was deleted, 60 is past MaxPageNo, and -1 is negative; every read expects 10392 and
  // every write 10393, whatever the cause.
  for (const Case& c : {Case{1, false, 10392}, Case{1, true, 10393}, Case{60, false, 10392}, Case{-1, true, 10393}}) {
    TKDXPage page(&store);
    page.SetPageNo(c.PageNo);
    std::function<void()> call = [&] { store.ReadPage(page); };
    if (c.Write) {
      page.AllocBuffer();
      call = [&] { store.WritePage(page); };
    }
    const std::string message =
        "Page allocation not released - Native error: " + std::to_string(c.Code);
    EXPECT_TRUE(RaisesKDXError(call, c.Code, message)) << "page " << c.PageNo;
  }
}

}  // namespace memory_pages
}  // namespace
}  // namespace orrivane
