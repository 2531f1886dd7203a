#include "engine/storage/page/KDXFreeSpaceManager.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

#include "engine/storage/page/KDXDiskPageManager.h"
#include "platform/os/Clock.h"
#include "tests/storage/TestDatabase.h"
#include "tests/support/Hex.h"
#include "tests/support/FaultyFileSystem.h"
#include "tests/support/ExpectKDXError.h"

namespace orrivane {
namespace {

using testing::FaultyFileSystem;
using testing::HexToBytes;
using testing::PageFileOffset;
using testing::PatchFile;
using testing::RawPage;
using testing::ReadFileBytes;
using testing::ReadStoredCounters;
using testing::TestDatabase;

struct Geometry {
  uint16_t PageSize, ExtentSize;
};

// Tiny pages put map pages every few pages. With 42-byte pages (2 data
// bytes) a PFS page covers 16 pages and an EAM page 8 extents: 16 pages at
// extent size 2 (a multiple of P, so EAM pages sit one after a PFS page) and
// 24 at extent size 3 (EAM pages of their own, except where k x 24 is a
// multiple of 16).
const Geometry AlignedTiny{42, 2};
const Geometry UnalignedTiny{42, 3};

std::set<int64_t> MapPagesBelow100(const Geometry& G) {
  if (G.ExtentSize == 2) return {0, 1, 16, 17, 32, 33, 48, 49, 64, 65, 80, 81, 96, 97};
  return {0, 1, 16, 24, 32, 48, 49, 64, 72, 80, 96, 97};
}

TEST(KDXFreeSpaceManagerTest, MapPagePositions) {
  for (const Geometry& g : {AlignedTiny, UnalignedTiny}) {
    TestDatabase db({.PageSize = g.PageSize, .ExtentSize = g.ExtentSize});
    auto pm = db.Open({.MultiUser = false});
    std::set<int64_t> expected = MapPagesBelow100(g);
    for (int64_t p = -1; p < 100; ++p)
      EXPECT_EQ(pm->FreeSpace().IsMapPage(p), expected.count(p) == 1) << "page " << p << " extent " << g.ExtentSize;
  }
  // The everyday geometry, and one whose EAM interval passes 2^31 pages.
  TestDatabase db;
  auto pmOwned = db.Open({.MultiUser = false});
  TKDXDiskPageManager& pm = *pmOwned;
  EXPECT_EQ(pm.FreeSpace().PagesPerPFS(), 32448);
  EXPECT_EQ(pm.FreeSpace().PagesPerEAM(), 129792);
  for (int64_t p : {32448, 64896, 129792, 129793, 259585, 2 * 129792 + 129792})
    EXPECT_TRUE(pm.FreeSpace().IsMapPage(p)) << p;
  for (int64_t p : {2, 32449, 129794, 259584 + 2}) EXPECT_FALSE(pm.FreeSpace().IsMapPage(p)) << p;
  TestDatabase bigDb({.PageSize = 65535, .ExtentSize = 65535});
  auto bigOwned = bigDb.Open({.MultiUser = false});
  TKDXDiskPageManager& big = *bigOwned;
  EXPECT_EQ(big.FreeSpace().PagesPerEAM(), int64_t{65495} * 4 * 65535);
  EXPECT_FALSE(big.FreeSpace().IsMapPage(0x7FFFFFFF));
}

TEST(KDXFreeSpaceManagerTest, FirstAllocationOfANewFile) {
  TestDatabase db({.PageSize = 64});
  const std::string& name = db.Name();
  auto pmOwned = db.Open({.MultiUser = false});
  TKDXDiskPageManager& pm = *pmOwned;
  EXPECT_EQ(pm.FreeSpace().GetGrowStep(), 6);
  EXPECT_EQ(pm.FreeSpace().AllocatePage(), 2);
  std::vector<uint8_t> file = ReadFileBytes(name);
  EXPECT_EQ(file.size(), 380u + 6 * 64);
  auto counters = ReadStoredCounters(name);
  EXPECT_EQ(counters.TotalPageCount, 6);
  EXPECT_EQ(counters.LastUsedPageNo, 2);
  EXPECT_EQ(counters.CommitCount, 0);
  EXPECT_EQ(counters.State, 2);
  // PFS page 0: written at creation, then for the EAM page's bit and for
  // page 2's (version 3); bits 0-2 set.
  EXPECT_EQ(RawPage(name, 0, 64), HexToBytes("4B445850 03000000 0300 FFFFFFFF 00000000 0000 00 00 FFFFFFFF FFFFFFFF 0000"
                                             "0000000000000000"
                                             "07 0000000000000000000000000000000000000000000000"));
  // EAM page 1: written once; extent 0 partly used.
  EXPECT_EQ(RawPage(name, 1, 64), HexToBytes("4B445850 01000000 0200 FFFFFFFF 00000000 0000 00 00 FFFFFFFF FFFFFFFF 0000"
                                             "0000000000000000"
                                             "01 0000000000000000000000000000000000000000000000"));
  // Page 2 itself is not written until a commit.
  EXPECT_EQ(RawPage(name, 2, 64), std::vector<uint8_t>(64, 0));
  EXPECT_TRUE(pm.FreeSpace().IsPageUsed(2));
  EXPECT_FALSE(pm.FreeSpace().IsPageUsed(3));
}

// Allocating page after page hands out ordinary pages only, each once, and
// never lets the file end on a map page; the maps on disk then hold exactly
// the pages handed out and the map pages.
TEST(KDXFreeSpaceManagerTest, AllocationSkipsMapPagesAndKeepsTheCounters) {
  for (const Geometry& g : {AlignedTiny, UnalignedTiny}) {
    SCOPED_TRACE(g.ExtentSize);
    TestDatabase db({.PageSize = g.PageSize, .ExtentSize = g.ExtentSize});
    const std::string& name = db.Name();
    auto pmOwned = db.Open({.MultiUser = false});
    TKDXDiskPageManager& pm = *pmOwned;
    std::set<int64_t> maps = MapPagesBelow100(g);
    std::set<int64_t> used;
    for (int i = 0; i < 60; ++i) {
      int32_t page = pm.FreeSpace().AllocatePage();
      EXPECT_FALSE(maps.count(page)) << "map page " << page << " handed out";
      EXPECT_TRUE(used.insert(page).second) << "page " << page << " handed out twice";
      auto c = ReadStoredCounters(name);
      EXPECT_EQ(c.LastUsedPageNo, *used.rbegin());
      EXPECT_GT(c.TotalPageCount, page);
      EXPECT_FALSE(maps.count(c.TotalPageCount - 1)) << "file ends on map page " << c.TotalPageCount - 1;
      EXPECT_EQ(ReadFileBytes(name).size(), 380u + static_cast<size_t>(c.TotalPageCount) * g.PageSize);
    }
    int32_t total = ReadStoredCounters(name).TotalPageCount;
    ASSERT_LT(total, 100);
    for (int64_t m : maps) {
      if (m >= total) continue;
      used.insert(m);
      EXPECT_EQ(GetUInt16(&RawPage(name, static_cast<int32_t>(m), g.PageSize)[8]), m % 16 == 0 ? ptPFS : ptEAM)
          << "page " << m;
    }
    for (int32_t pfs = 0; pfs < total; pfs += 16) {
      std::vector<uint8_t> bits(2, 0);
      for (int64_t p : used)
        if (p >= pfs && p < pfs + 16) bits[(p - pfs) / 8] |= static_cast<uint8_t>(1u << ((p - pfs) % 8));
      std::vector<uint8_t> raw = RawPage(name, pfs, g.PageSize);
      EXPECT_EQ(std::vector<uint8_t>(raw.begin() + 40, raw.end()), bits) << "PFS page " << pfs;
    }
  }
}

TEST(KDXFreeSpaceManagerTest, GrowStepIsATenthOfTheFileButAtLeastOneExtent) {
  TestDatabase db;
  const std::string& name = db.Name();
  auto pmOwned = db.Open({.MultiUser = false});
  TKDXDiskPageManager& pm = *pmOwned;
  EXPECT_EQ(pm.FreeSpace().GetGrowStep(), 6);
  std::vector<int32_t> totals;
  for (int i = 0; i < 200; ++i) {
    pm.FreeSpace().AllocatePage();
    int32_t t = ReadStoredCounters(name).TotalPageCount;
    if (totals.empty() || totals.back() != t) totals.push_back(t);
  }
  // 6, then +8 while a tenth is below one extent, then +T/10.
  std::vector<int32_t> expected{6, 14, 22, 30, 38, 46, 54, 62, 70, 78, 86, 94, 103, 113, 124, 136, 149, 163, 179, 196,
                                215};
  EXPECT_EQ(totals, expected);
  EXPECT_EQ(pm.FreeSpace().GetGrowStep(), 21);
}

TEST(KDXFreeSpaceManagerTest, FreedPagesAreReusedAndTheTailIsCutInWholeSteps) {
  TestDatabase db;
  const std::string& name = db.Name();
  auto pmOwned = db.Open({.MultiUser = false});
  TKDXDiskPageManager& pm = *pmOwned;
  for (int i = 0; i < 4; ++i) pm.FreeSpace().AllocatePage();  // 2..5
  pm.FreeSpace().FreePage(3);
  EXPECT_FALSE(pm.FreeSpace().IsPageUsed(3));
  EXPECT_EQ(ReadStoredCounters(name).LastUsedPageNo, 5);
  EXPECT_EQ(pm.FreeSpace().AllocatePage(), 3);

  // Freeing the last used page moves LastUsedPageNo down past free pages;
  // the file keeps its size until the free tail is a whole grow step.
  pm.FreeSpace().FreePage(5);
  pm.FreeSpace().FreePage(4);
  auto c = ReadStoredCounters(name);
  EXPECT_EQ(c.LastUsedPageNo, 3);
  EXPECT_EQ(c.TotalPageCount, 6);
  for (int i = 0; i < 60; ++i) pm.FreeSpace().AllocatePage();  // up to 63, file of 70
  ASSERT_EQ(ReadStoredCounters(name).TotalPageCount, 70);
  struct Case {
    int32_t Free;
    int32_t LastUsed, Total;
  };
  // Grow step max(70 / 10, 8) = 8: tail 6 stays, tail 8 goes, and so on.
  const Case cases[] = {{63, 62, 70}, {62, 61, 62}, {61, 60, 62}, {60, 59, 62}, {59, 58, 62}, {58, 57, 62},
                        {57, 56, 62}, {56, 55, 62}, {55, 54, 62}, {54, 53, 54}};
  for (const Case& k : cases) {
    pm.FreeSpace().FreePage(k.Free);
    auto now = ReadStoredCounters(name);
    EXPECT_EQ(now.LastUsedPageNo, k.LastUsed) << "after freeing " << k.Free;
    EXPECT_EQ(now.TotalPageCount, k.Total) << "after freeing " << k.Free;
    EXPECT_EQ(ReadFileBytes(name).size(), 380u + static_cast<size_t>(now.TotalPageCount) * 4096);
  }
  // Freeing everything leaves no used page.
  for (int32_t p = 53; p >= 2; --p) pm.FreeSpace().FreePage(p);
  EXPECT_EQ(ReadStoredCounters(name).LastUsedPageNo, -1);
}

// Where an EAM page sits right after a PFS page, a shrink can end the file
// on that PFS page, cutting the EAM page off. The interval then has no EAM
// page: the next allocation must neither read one beyond the file nor take
// it for present when the file grows back over it.
TEST(KDXFreeSpaceManagerTest, AShrinkThatEndsTheFileOnAPFSPageBeforeItsEAMPage) {
  TestDatabase db({.PageSize = AlignedTiny.PageSize, .ExtentSize = AlignedTiny.ExtentSize});
  const std::string& name = db.Name();
  auto pmOwned = db.Open({.MultiUser = false});
  TKDXDiskPageManager& pm = *pmOwned;
  while (pm.FreeSpace().AllocatePage() < 18) {
  }
  ASSERT_EQ(ReadStoredCounters(name).TotalPageCount, 19);
  // Pages 16 and 17 are maps: page 15 becomes the last used one and the
  // whole grow step of two goes, leaving PFS page 16 last.
  pm.FreeSpace().FreePage(18);
  auto shrunk = ReadStoredCounters(name);
  ASSERT_EQ(shrunk.LastUsedPageNo, 15);
  ASSERT_EQ(shrunk.TotalPageCount, 17);
  std::vector<int32_t> got;
  for (int i = 0; i < 3; ++i) got.push_back(pm.FreeSpace().AllocatePage());
  EXPECT_EQ(got, (std::vector<int32_t>{18, 19, 20}));
  EXPECT_EQ(GetUInt16(&RawPage(name, 17, 42)[8]), ptEAM);
  EXPECT_TRUE(pm.FreeSpace().IsPageUsed(17));
  pm.FreeSpace().FreePage(19);
  EXPECT_EQ(pm.FreeSpace().AllocatePage(), 19);
}

// A shrink can cut an EAM page off while the PFS page holding its bit stays;
// growing past it again must not trip over that bit.
TEST(KDXFreeSpaceManagerTest, RegrowingOverAnEAMPageCutByAShrink) {
  TestDatabase db({.PageSize = UnalignedTiny.PageSize, .ExtentSize = UnalignedTiny.ExtentSize});
  const std::string& name = db.Name();
  auto pmOwned = db.Open({.MultiUser = false});
  TKDXDiskPageManager& pm = *pmOwned;
  while (pm.FreeSpace().AllocatePage() < 30) {
  }
  int32_t top = ReadStoredCounters(name).LastUsedPageNo;
  for (int32_t p = top; p > 17; --p)
    if (!pm.FreeSpace().IsMapPage(p)) pm.FreeSpace().FreePage(p);
  auto shrunk = ReadStoredCounters(name);
  ASSERT_EQ(shrunk.LastUsedPageNo, 17);
  ASSERT_GT(shrunk.TotalPageCount, 16) << "the PFS page at 16 stays";
  ASSERT_LE(shrunk.TotalPageCount, 24) << "the EAM page at 24 is gone";
  std::vector<int32_t> got;
  for (int i = 0; i < 10; ++i) got.push_back(pm.FreeSpace().AllocatePage());
  EXPECT_EQ(got, (std::vector<int32_t>{18, 19, 20, 21, 22, 23, 25, 26, 27, 28}));
  EXPECT_EQ(GetUInt16(&RawPage(name, 24, 42)[8]), ptEAM);
}

TEST(KDXFreeSpaceManagerTest, ErrorsOfTheMaps) {
  TestDatabase db;
  const std::string& name = db.Name();
  auto pmOwned = db.Open({.MultiUser = false});
  TKDXDiskPageManager& pm = *pmOwned;
  for (int i = 0; i < 4; ++i) pm.FreeSpace().AllocatePage();  // 2..5 of 6
  // A header that says fewer pages are used than the maps do (as an
  // allocation cut short before its header write leaves it): growth starts
  // after the last page the maps mark used, never on a used one.
  PatchFile(name, 34, {0x02, 0, 0, 0});
  EXPECT_EQ(pm.FreeSpace().AllocatePage(), 6);
  EXPECT_EQ(ReadStoredCounters(name).TotalPageCount, 14);
  EXPECT_EQ(ReadStoredCounters(name).LastUsedPageNo, 6);
  EXPECT_EQ(ReadFileBytes(name).size(), 380u + 14 * 4096);
  pm.FreeSpace().FreePage(6);  // the free tail is a whole grow step again
  EXPECT_EQ(ReadStoredCounters(name).TotalPageCount, 6);

  pm.FreeSpace().FreePage(4);
  EXPECT_TRUE(RaisesKDXError([&] { pm.FreeSpace().FreePage(4); }, 30427, "Page: 4 already free - Native error: 30427"));
  // That free cut the file back by a whole grow step.
  EXPECT_TRUE(RaisesKDXError([&] { pm.FreeSpace().FreePage(6); }, 30430,
              "Page: 6 cannot be addressed. TotalPageCount=6 - Native error: 30430"));
  EXPECT_TRUE(RaisesKDXError([&] { pm.FreeSpace().CheckNotMapPage(1); }, 30434,
              "Cannot delete PFS or EAM page. PageNo=1 - Native error: 30434"));
  EXPECT_TRUE(RaisesKDXError([&] { pm.GetPage(1, 0, false, ptPFS); }, 30434,
              "Cannot delete PFS or EAM page. PageNo=0 - Native error: 30434"));
  EXPECT_TRUE(RaisesKDXError([&] { pm.DeletePage(1, 1); }, 30434, "Cannot delete PFS or EAM page. PageNo=1 - Native error: 30434"));
}

// Each site that reads a map page checks its type with its own code.
TEST(KDXFreeSpaceManagerTest, AMapPageOfTheWrongTypeIsRefused) {
  struct Case {
    int32_t Corrupt;  // the map page whose type is wiped
    bool Allocate;    // else free page 2
    int32_t Code;
    const char* Expecting;
  };
  const Case cases[] = {
      {1, true, 30423, "EAM Page"},   // searching the EAM page
      {0, true, 30423, "PFS Page"},   // searching the PFS page it points to
      {0, false, 30424, "PFS Page"},  // setting the bit
      {1, false, 30428, "EAM Page"},  // updating the extent
  };
  for (const Case& c : cases) {
    TestDatabase db;
    const std::string& name = db.Name();
    auto pmOwned = db.Open({.MultiUser = false});
    TKDXDiskPageManager& pm = *pmOwned;
    pm.FreeSpace().AllocatePage();
    PatchFile(name, PageFileOffset(c.Corrupt, 4096) + 8, {ptTableRecord, 0});
    EXPECT_TRUE(RaisesKDXError([&] { c.Allocate ? (void)pm.FreeSpace().AllocatePage() : pm.FreeSpace().FreePage(2); }, c.Code,
                std::string("Wrong page type. Found 'TableRecord Page', but expecting: '") + c.Expecting +
                    "' - Native error: " + std::to_string(c.Code)));
    EXPECT_EQ(pm.Header().HeaderLockCount(), 0) << "the header lock is released";
  }
}

TEST(KDXFreeSpaceManagerTest, IsPageUsedFarBeyondTheLastUsedPageReadsNothing) {
  TestDatabase db;
  FaultyFileSystem& files = db.Files();
  auto pmOwned = db.Open({.MultiUser = false});
  TKDXDiskPageManager& pm = *pmOwned;
  pm.FreeSpace().AllocatePage();
  int64_t reads = files.ReadCount();
  EXPECT_FALSE(pm.FreeSpace().IsPageUsed(1000000));
  EXPECT_EQ(files.ReadCount(), reads);
  EXPECT_TRUE(pm.FreeSpace().IsPageUsed(2));
  EXPECT_EQ(files.ReadCount(), reads + 1);
}

TEST(KDXFreeSpaceManagerTest, AllocationWaitsForTheHeaderLockThenGivesUp) {
  TestDatabase db;
  const std::string& name = db.Name();
  auto pmOwned = db.Open({.MultiUser = false});
  TKDXDiskPageManager& pm = *pmOwned;
  pm.FreeSpace().AllocatePage();
  TKDXDatabaseFile other(TEnv::System());
  other.OpenFile(name, DatabaseAccessReadWrite, DatabaseShareReadWrite);
  ASSERT_TRUE(other.LockByte(1, 360));
  ManualClock clock;
  db.UseClock(clock);
  std::vector<uint8_t> before = ReadFileBytes(name);
  EXPECT_TRUE(RaisesKDXError([&] { pm.FreeSpace().AllocatePage(); }, 20231, "Database is locked - Native error: 20231"));
  EXPECT_EQ(clock.SleptMs(), 4499u * 20);
  EXPECT_TRUE(RaisesKDXError([&] { pm.FreeSpace().FreePage(2); }, 20232, "Database is locked - Native error: 20232"));
  EXPECT_EQ(ReadFileBytes(name), before);
  other.UnlockByte(1, 360);
  EXPECT_EQ(pm.FreeSpace().AllocatePage(), 3);
}

}  // namespace
}  // namespace orrivane

namespace orrivane {
namespace {

// The EAM states after allocations and releases, pinned byte for byte for
// both geometries. With extents of 3 pages and 16 pages to a PFS page some
// extents span two PFS pages (pages 15, 16 and 17): the bits of their last
// pages come from the second one. A state says "full" only when every page
// of the extent is used; an extent that spans into a PFS range beyond the
// last used page when it was last updated keeps "partly" after it fills, a
// state that only costs a search of it; its next update sees both PFS pages.
TEST(KDXFreeSpaceManagerTest, ExtentStatesAfterAllocationsAndReleases) {
  struct Case {
    Geometry G;
    const char* EAMData;  // the data bytes of the EAM pages below 100, in page order
  };
  for (const Case& c : {Case{AlignedTiny, "FF FF FF FF 7D FF 75 FF FD 01"}, Case{UnalignedTiny, "FF F7 FF 7D FF 17"}}) {
    const Geometry& g = c.G;
    SCOPED_TRACE(g.ExtentSize);
    TestDatabase db({.PageSize = g.PageSize, .ExtentSize = g.ExtentSize});
    const std::string& name = db.Name();
    auto pmOwned = db.Open({.MultiUser = false});
    TKDXDatabaseFreeSpaceManager& space = pmOwned->FreeSpace();
    std::vector<int32_t> pages;
    for (int i = 0; i < 60; ++i) pages.push_back(space.AllocatePage());
    for (size_t i = 5; i < pages.size(); i += 7) space.FreePage(pages[i]);  // some extents partly used again
    // Page 30 (one of those freed) is taken again. Its extent with
    // UnalignedTiny, 30 to 32, spans two PFS pages and is full again.
    ASSERT_EQ(pages[26], 30);
    int32_t again = 0;
    while (again < 20 && space.AllocatePage() != 30) ++again;
    ASSERT_LT(again, 20);
    const int64_t total = ReadStoredCounters(name).TotalPageCount;
    ASSERT_LT(total, 100);
    std::vector<uint8_t> eamData;
    for (int64_t m : MapPagesBelow100(g)) {
      if (m >= total || m % 16 == 0) continue;
      const std::vector<uint8_t> raw = RawPage(name, static_cast<int32_t>(m), g.PageSize);
      eamData.insert(eamData.end(), raw.begin() + 40, raw.end());
    }
    EXPECT_EQ(testing::BytesToHex(eamData), c.EAMData);
    const int64_t extentsPerEAM = 4 * (g.PageSize - 40);
    int32_t full = 0;
    for (int64_t extent = 0; (extent + 1) * g.ExtentSize <= total; ++extent) {
      bool allUsed = true;
      for (int64_t p = extent * g.ExtentSize; p < (extent + 1) * g.ExtentSize; ++p) allUsed &= space.IsPageUsed(p);
      int64_t pfs = 0, eam = 0;
      space.MapPagesOf(extent * g.ExtentSize, pfs, eam);
      const int64_t slot = extent % extentsPerEAM;
      const std::vector<uint8_t> raw = RawPage(name, static_cast<int32_t>(eam), g.PageSize);
      const bool markedFull = (raw[40 + static_cast<size_t>(slot / 4)] >> (2 * (slot % 4))) & 2;
      EXPECT_TRUE(allUsed || !markedFull) << "extent " << extent << " marked full with a free page";
      full += markedFull;
    }
    EXPECT_GT(full, 3);
  }
}

// Extents that cross into the next PFS page, as a run of pages given out
// at once (a large BLOB value's pages) makes them: with extents of 3 pages
// and 16 pages to a PFS page, extent 5 is pages 15, 16 (PFS page 1) and 17,
// extent 21 is pages 63, 64 (PFS page 4) and 65. Freeing 17 and 65 leaves
// the first page of each used and the last free, so each extent is partly
// used: its state must read the last page's bit from the second PFS page.
// Read from the first one instead (the PFS page of the extent's first page
// kept for the whole extent), bit 1 there is page 1 or 49, an EAM page and
// so used, and the extent would wrongly read full. The map pages below 80
// are pinned byte for byte.
TEST(KDXFreeSpaceManagerTest, ExtentAcrossTwoPFSPagesReadsEachPagesOwnBit) {
  const Geometry& g = UnalignedTiny;
  TestDatabase db({.PageSize = g.PageSize, .ExtentSize = g.ExtentSize});
  const std::string& name = db.Name();
  auto pmOwned = db.Open({.MultiUser = false});
  TKDXDatabaseFreeSpaceManager& space = pmOwned->FreeSpace();
  std::vector<int32_t> pages;
  while (pages.empty() || pages.back() < 70) space.AllocatePages(7, pages);
  ASSERT_EQ(pages.front(), 2);
  for (int32_t freed : {17, 65, 40}) space.FreePage(freed);
  for (int32_t used : {15, 63}) ASSERT_TRUE(space.IsPageUsed(used)) << used;
  for (int32_t freed : {17, 65}) ASSERT_FALSE(space.IsPageUsed(freed)) << freed;
  auto extentState = [&](int64_t Extent) {
    int64_t pfs = 0, eam = 0;
    space.MapPagesOf(Extent * g.ExtentSize, pfs, eam);
    const int64_t slot = Extent % (4 * (g.PageSize - 40));
    const std::vector<uint8_t> raw = RawPage(name, static_cast<int32_t>(eam), g.PageSize);
    return (raw[40 + static_cast<size_t>(slot / 4)] >> (2 * (slot % 4))) & 3;
  };
  EXPECT_EQ(extentState(5), 1) << "pages 15 to 17: partly used";
  EXPECT_EQ(extentState(21), 1) << "pages 63 to 65: partly used";
  EXPECT_EQ(extentState(13), 1) << "pages 39 to 41: partly used";
  EXPECT_EQ(extentState(4), 3) << "pages 12 to 14: full";
  std::string maps;
  for (int64_t m : MapPagesBelow100(g)) {
    if (m >= 80) continue;
    const std::vector<uint8_t> raw = RawPage(name, static_cast<int32_t>(m), g.PageSize);
    maps += std::to_string(m) + ":" + testing::BytesToHex(std::span<const uint8_t>(raw).subspan(40), "") + " ";
  }
  EXPECT_EQ(maps, "0:FFFF 1:FFF7 16:FDFF 24:DFF7 32:FFFE 48:FFFF 49:FF77 64:7D01 72:0100 ");
}

// While the maps are private, the map pages read once are not read again:
// each allocation reads the main header only.
TEST(KDXFreeSpaceManagerTest, PrivateMapsAreReadOnceAcrossAllocations) {
  TestDatabase db;
  FaultyFileSystem& files = db.Files();
  auto pmOwned = db.Open({.MultiUser = false});
  TKDXDatabaseFreeSpaceManager& space = pmOwned->FreeSpace();
  space.AllocatePage();
  for (bool isPrivate : {false, true}) {
    space.SetMapsPrivate(isPrivate);
    space.AllocatePage();  // reads what the next ones need
    const int64_t reads = files.ReadCount();
    for (int i = 0; i < 3; ++i) space.AllocatePage();
    EXPECT_EQ(files.ReadCount() - reads, isPrivate ? 3 : 9) << (isPrivate ? "private" : "shared")
                                                           << ": the header, and the EAM and PFS pages unless kept";
  }
}

// The same changes with the map pages kept between them and read each
// time: the same pages, the same bytes in the file, across growth over map
// pages and shrinks that cut them off.
TEST(KDXFreeSpaceManagerTest, PrivateMapsGiveTheSameFileAsReadingThemEachTime) {
  for (const Geometry& g : {AlignedTiny, UnalignedTiny}) {
    SCOPED_TRACE(g.ExtentSize);
    TestDatabase shared({.PageSize = g.PageSize, .ExtentSize = g.ExtentSize});
    TestDatabase kept({.PageSize = g.PageSize, .ExtentSize = g.ExtentSize});
    auto sharedPages = shared.Open({.MultiUser = false});
    auto keptPages = kept.Open({.MultiUser = false});
    keptPages->FreeSpace().SetMapsPrivate(true);
    std::mt19937 random(11);
    std::vector<int32_t> used;
    for (int step = 0; step < 600; ++step) {
      // Mostly allocations at first, mostly releases later: the file grows
      // over many map pages, then shrinks below them.
      const bool allocate = used.empty() || static_cast<int>(random() % 600) >= step;
      if (allocate) {
        const int32_t a = sharedPages->FreeSpace().AllocatePage();
        ASSERT_EQ(keptPages->FreeSpace().AllocatePage(), a) << "step " << step;
        used.push_back(a);
      } else {
        const size_t at = random() % used.size();
        sharedPages->FreeSpace().FreePage(used[at]);
        keptPages->FreeSpace().FreePage(used[at]);
        used.erase(used.begin() + static_cast<std::ptrdiff_t>(at));
      }
    }
    EXPECT_EQ(ReadStoredCounters(kept.Name()).TotalPageCount, ReadStoredCounters(shared.Name()).TotalPageCount);
    EXPECT_EQ(ReadFileBytes(kept.Name()), ReadFileBytes(shared.Name()));
  }
}

// A change that fails half way may leave a kept copy unlike the file: the
// next change reads the maps again. Here the PFS write of an allocation
// fails after its bit was set in the copy: the page stays free and is the
// one the next allocation gets.
TEST(KDXFreeSpaceManagerTest, PrivateMapsAreReadAgainAfterAFailedChange) {
  TestDatabase db;
  FaultyFileSystem& files = db.Files();
  auto pmOwned = db.Open({.MultiUser = false});
  TKDXDatabaseFreeSpaceManager& space = pmOwned->FreeSpace();
  space.SetMapsPrivate(true);
  for (int i = 0; i < 4; ++i) space.AllocatePage();  // 2..5
  space.FreePage(3);
  files.FaultAfterWrites(0, FaultyFileSystem::FaultKind::Fail);
  const std::string pfs = std::to_string(PageFileOffset(0, 4096));
  EXPECT_TRUE(RaisesKDXError([&] { space.AllocatePage(); }, 10469,
                             "Cannot Write to file: '" + db.Name() + "' Position = " + pfs +
                                 ", Count = 4096, FilePosition = " + pfs +
                                 ", FileSize = 24956, ErrorCode:5. ErrorMessage: Input/output error - Native error: 10469"));
  files.ClearFaults();
  EXPECT_FALSE(space.IsPageUsed(3));
  EXPECT_EQ(space.AllocatePage(), 3);
}

}  // namespace
}  // namespace orrivane
