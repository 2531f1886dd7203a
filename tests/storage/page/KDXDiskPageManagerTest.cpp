#include "engine/storage/page/KDXDiskPageManager.h"
#include "engine/storage/page/KDXPageRun.h"
#include "tests/support/StorageTestIds.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <filesystem>
#include <functional>
#include <utility>

#include "engine/foundation/compression/KDXCompression.h"
#include "platform/os/Clock.h"
#include "tests/storage/TestDatabase.h"
#include "tests/support/FaultyFileSystem.h"
#include "tests/support/ExpectKDXError.h"

namespace orrivane {
namespace {

using testing::FaultyFileSystem;
using testing::PageFileOffset;
using testing::PatchFile;
using testing::RawMainHeader;
using testing::RawPage;
using testing::ReadFileBytes;
using testing::ReadStoredCounters;
using testing::TestDatabase;

using testing::Session;

// Adds a record page whose data is Fill, and returns its number.
int32_t AddFilledPage(TKDXDiskPageManager& pm, uint8_t Fill, int32_t SessionID = Session) {
  auto page = pm.AddPage(SessionID, ptTableRecord);
  std::memset(page->GetData(), Fill, static_cast<size_t>(page->GetDataSize()));
  return page->PageNo();
}

std::vector<uint8_t> DataOf(const TKDXPage& Page) {
  return std::vector<uint8_t>(Page.GetData(), Page.GetData() + Page.GetDataSize());
}

int32_t StoredVersion(const std::string& Name, int32_t PageNo, int32_t PageSize) {
  return GetInt32(&RawPage(Name, PageNo, PageSize)[4]);
}

TEST(KDXDiskPageManagerTest, CacheOfTwoPagesEvictsTheLeastRecentlyUsed) {
  TestDatabase db;
  const std::string& name = db.Name();
  auto pmOwned = db.Open({.MultiUser = false, .CacheCapacity = 2});
  TKDXDiskPageManager& pm = *pmOwned;
  int32_t a = AddFilledPage(pm, 0xA1), b = AddFilledPage(pm, 0xB2), c = AddFilledPage(pm, 0xC3);
  pm.CommitSession(Session);
  // Only two fit: the third was written and let go.
  EXPECT_TRUE(pm.IsCached(a));
  EXPECT_TRUE(pm.IsCached(b));
  EXPECT_FALSE(pm.IsCached(c));
  EXPECT_EQ(RawPage(name, c, 4096)[40], 0xC3);

  pm.GetPage(Session, a, false, ptTableRecord).Reset();  // a is now the most recent
  {
    auto pc = pm.GetPage(Session, c, false, ptTableRecord);
    EXPECT_EQ(pc->GetData()[0], 0xC3);
  }
  EXPECT_TRUE(pm.IsCached(a));
  EXPECT_FALSE(pm.IsCached(b)) << "b was the least recently used";
  EXPECT_TRUE(pm.IsCached(c));

  // A page in use is never evicted, even over capacity.
  auto heldA = pm.GetPage(Session, a, false, ptTableRecord);
  auto heldC = pm.GetPage(Session, c, false, ptTableRecord);
  pm.GetPage(Session, b, false, ptTableRecord).Reset();
  EXPECT_TRUE(pm.IsCached(a));
  EXPECT_TRUE(pm.IsCached(c));
  EXPECT_EQ(pm.CachedPageCount(), 2);

  EXPECT_TRUE(RaisesKDXError([&] { pm.GetPage(2, a, false, ptTableRecord); }, 20090,
              "Page is used by other session - Native error: 20090"));
}

// A full cache reads each page into the buffer of the page it evicted: the
// page read holds its own bytes only, also where the file gives none.
TEST(KDXDiskPageManagerTest, APageReadIntoAnEvictedPagesBufferHoldsOnlyItsOwnBytes) {
  TestDatabase db;
  int32_t a, b;
  {
    auto pmOwned = db.Open({.MultiUser = false});
    a = AddFilledPage(*pmOwned, 0xA1);
    b = AddFilledPage(*pmOwned, 0xB2);
    pmOwned->CommitSession(Session);
  }
  auto pmOwned = db.Open({.MultiUser = false, .CacheCapacity = 1});
  TKDXDiskPageManager& pm = *pmOwned;
  struct Read {
    int32_t PageNo;
    uint8_t Fill;  // every data byte; 0 also for the header of a page beyond the file
  };
  const Read reads[] = {{a, 0xA1}, {b, 0xB2}, {1000, 0}, {a, 0xA1}, {1001, 0}, {b, 0xB2}};
  for (const Read& read : reads) {
    SCOPED_TRACE(read.PageNo);
    auto page = pm.GetPage(Session, read.PageNo, false, AnyPageType);
    EXPECT_EQ(DataOf(*page), std::vector<uint8_t>(static_cast<size_t>(page->GetDataSize()), read.Fill));
    if (read.Fill == 0) {
      EXPECT_EQ(page->PageType(), 0) << "nothing of the evicted page's header is left";
    }
    page.Reset();
    EXPECT_EQ(pm.CachedPageCount(), 1);
  }
}

// A commit refused because the session still holds a page leaves the file
// exactly as it was, and a rollback gives the pages back to the maps.
TEST(KDXDiskPageManagerTest, RefusedCommitLeavesTheFileAndRollbackFreesThePages) {
  TestDatabase db;
  const std::string& name = db.Name();
  auto pmOwned = db.Open({.MultiUser = false, .CacheCapacity = 2});
  TKDXDiskPageManager& pm = *pmOwned;
  int32_t a = AddFilledPage(pm, 1);
  pm.CommitSession(Session);
  auto held = pm.GetPage(Session, a, false, ptTableRecord);
  int32_t added = AddFilledPage(pm, 2);
  EXPECT_TRUE(pm.FreeSpace().IsPageUsed(added));
  std::vector<uint8_t> before = ReadFileBytes(name);
  EXPECT_TRUE(RaisesKDXError([&] { pm.CommitSession(Session); }, 20152, "Some session pages not released - Native error: 20152"));
  EXPECT_EQ(ReadFileBytes(name), before);
  EXPECT_EQ(pm.Header().HeaderLockCount(), 0);

  held.Reset();
  pm.RollbackSession(Session);
  EXPECT_FALSE(pm.FreeSpace().IsPageUsed(added));
  EXPECT_EQ(ReadStoredCounters(name).LastUsedPageNo, a);
  EXPECT_EQ(StoredVersion(name, added, 4096), FreedPageVersion);
  EXPECT_EQ(pm.DirtyPageCount(Session), 0);
}

// A page number the maps refuse (beyond the file, as a damaged chain link
// may name, or already free) gets no freed marker: written first, the marker
// grew the file up to that page's offset before the free failed.
TEST(KDXDiskPageManagerTest, AFreeTheMapsRefuseWritesNothing) {
  TestDatabase db;
  const std::string& name = db.Name();
  auto pmOwned = db.Open({.MultiUser = false});
  TKDXDiskPageManager& pm = *pmOwned;
  for (uint8_t fill = 1; fill <= 4; ++fill) AddFilledPage(pm, fill);  // pages 2..5 of 6
  pm.CommitSession(Session);
  pm.FreePage(4);
  const std::vector<uint8_t> before = ReadFileBytes(name);
  EXPECT_TRUE(RaisesKDXError([&] { pm.FreePage(100000); }, 30430,
              "Page: 100000 cannot be addressed. TotalPageCount=6 - Native error: 30430"));
  EXPECT_EQ(ReadFileBytes(name), before);
  PatchFile(name, PageFileOffset(4, 4096) + 4, {0x11, 0x22, 0x33, 0x04});
  const std::vector<uint8_t> patched = ReadFileBytes(name);
  EXPECT_TRUE(RaisesKDXError([&] { pm.FreePage(4); }, 30427, "Page: 4 already free - Native error: 30427"));
  EXPECT_EQ(ReadFileBytes(name), patched);
  EXPECT_EQ(pm.Header().HeaderLockCount(), 0);
}

TEST(KDXDiskPageManagerTest, CommitMarksTheHeaderAroundThePages) {
  TestDatabase db;
  const std::string& name = db.Name();
  FaultyFileSystem& files = db.Files();
  auto pmOwned = db.Open({.MultiUser = false});
  TKDXDiskPageManager& pm = *pmOwned;
  int32_t a = AddFilledPage(pm, 0x11), b = AddFilledPage(pm, 0x22);
  int64_t writes = files.WriteCount();
  const size_t size = ReadFileBytes(name).size();
  pm.CommitSession(Session);
  // The rollback record (only the header's old image: both pages are new),
  // State 1, two pages, State 2: nothing else, and no flush. The record is
  // cut off again.
  EXPECT_EQ(files.WriteCount() - writes, 5);
  EXPECT_EQ(files.FlushCount(), 0);
  EXPECT_EQ(ReadFileBytes(name).size(), size);
  auto c = ReadStoredCounters(name);
  EXPECT_EQ(c.CommitCount, 1);
  EXPECT_EQ(c.State, 2);
  EXPECT_EQ(RawPage(name, a, 4096)[40], 0x11);
  EXPECT_EQ(RawPage(name, b, 4096)[40], 0x22);

  // Nothing to write: the header is not touched at all.
  pm.GetPage(Session, a, false, ptTableRecord).Reset();
  writes = files.WriteCount();
  pm.CommitSession(Session);
  pm.CommitSession(7);  // a session never seen
  EXPECT_EQ(files.WriteCount(), writes);
  EXPECT_EQ(ReadStoredCounters(name).CommitCount, 1);

  // A deleted page is freed in the maps and marked freed on disk.
  pm.DeletePage(Session, b);
  pm.CommitSession(Session);
  EXPECT_FALSE(pm.FreeSpace().IsPageUsed(b));
  EXPECT_EQ(StoredVersion(name, b, 4096), FreedPageVersion);
  EXPECT_EQ(ReadStoredCounters(name).CommitCount, 2);
}

TEST(KDXDiskPageManagerTest, AFailedPageWriteLeavesTheFileNeedingRepair) {
  TestDatabase db;
  const std::string& name = db.Name();
  {
    FaultyFileSystem& files = db.Files();
    auto pmOwned = db.Open({.MultiUser = false});
    TKDXDiskPageManager& pm = *pmOwned;
    int32_t a = AddFilledPage(pm, 0x11);
    // The rollback record and the marked header are written, the page not
    // (the record lies past the file's last page meanwhile: the header and
    // the added page's two map pages, 76 + 2 x 4096 bytes and their heads).
    files.FaultAfterWrites(2, FaultyFileSystem::FaultKind::Fail);
    EXPECT_TRUE(RaisesKDXError([&] { pm.CommitSession(Session); }, 10469,
                "Cannot Write to file: '" + name + "' Position = " + std::to_string(PageFileOffset(a, 4096)) +
                    ", Count = 4096, FilePosition = " + std::to_string(PageFileOffset(a, 4096)) +
                    ", FileSize = 33260, ErrorCode:5. ErrorMessage: Input/output error - Native error: 10469"));
    EXPECT_EQ(pm.Header().HeaderLockCount(), 0);
    EXPECT_EQ(pm.DirtyPageCount(Session), 1) << "the page not written stays dirty";
    EXPECT_EQ(ReadStoredCounters(name).State, 1);
    // A later commit that succeeds must not hide the half-written one.
    files.ClearFaults();
    pm.CommitSession(Session);
    EXPECT_EQ(pm.DirtyPageCount(Session), 0);
    EXPECT_EQ(ReadStoredCounters(name).State, 1);
  }
  bool repairNeeded = false;
  db.Open({.MultiUser = false, .RepairNeeded = &repairNeeded});
  EXPECT_TRUE(repairNeeded);
}

// Every refusal of a commit comes before the header is marked: the file is
// left exactly as it was, and the commit succeeds once the pages are let go.
TEST(KDXDiskPageManagerTest, ARefusedCommitWritesNothing) {
  struct Case {
    const char* What;
    // Makes a change in the session and returns the page it keeps holding.
    std::function<TKDXPageHandle(TKDXDiskPageManager&, int32_t Committed)> Hold;
    int32_t Code;
    const char* Message;
  };
  const Case cases[] = {
      {"a page held since AddPage",
       [](TKDXDiskPageManager& pm, int32_t) { return pm.AddPage(Session, ptTableRecord); }, 20086,
       "Cannot write used page - Native error: 20086"},
      {"a changed page fetched again",
       [](TKDXDiskPageManager& pm, int32_t Committed) {
         pm.GetPage(Session, Committed, false, ptTableRecord)->MarkModified();
         return pm.GetPage(Session, Committed, false, ptTableRecord);
       },
       20086, "Cannot write used page - Native error: 20086"},
      {"a clean cached page held",
       [](TKDXDiskPageManager& pm, int32_t Committed) {
         AddFilledPage(pm, 7);
         return pm.GetPage(Session, Committed, false, ptTableRecord);
       },
       20152, "Some session pages not released - Native error: 20152"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TestDatabase db;
    const std::string& name = db.Name();
    auto pm = db.Open({.MultiUser = false});
    const int32_t committed = AddFilledPage(*pm, 1);
    pm->CommitSession(Session);
    TKDXPageHandle held = c.Hold(*pm, committed);
    const std::vector<uint8_t> before = ReadFileBytes(name);
    EXPECT_TRUE(RaisesKDXError([&] { pm->CommitSession(Session); }, c.Code, c.Message));
    EXPECT_EQ(ReadFileBytes(name), before);
    EXPECT_EQ(pm->Header().HeaderLockCount(), 0);
    held.Reset();
    pm->CommitSession(Session);
    EXPECT_EQ(ReadStoredCounters(name).CommitCount, 2);
    EXPECT_EQ(ReadStoredCounters(name).State, 2);
  }

  // A session without changes returns before any check.
  TestDatabase db;
  auto pm = db.Open({.MultiUser = false});
  const int32_t committed = AddFilledPage(*pm, 1);
  pm->CommitSession(Session);
  auto held = pm->GetPage(Session, committed, false, ptTableRecord);
  const std::vector<uint8_t> before = ReadFileBytes(db.Name());
  pm->CommitSession(Session);
  EXPECT_EQ(ReadFileBytes(db.Name()), before);
}

// Marks the page free in the first PFS page of a file of 4 KiB pages, as a
// damaged map shows a page in use.
void ClearPFSBit(const std::string& Name, int32_t PageNo) {
  const int64_t at = PageFileOffset(0, 4096) + DiskPageHeaderSize + PageNo / 8;
  const uint8_t byte = ReadFileBytes(Name)[static_cast<size_t>(at)];
  PatchFile(Name, at, {static_cast<uint8_t>(byte & ~(1u << (PageNo % 8)))});
}

// A damaged free-space map shows a page in use as free and hands it out to
// the session that already holds it (changed in place, added, or deleted):
// either copy written would destroy the other, and a deleted one freed at
// the commit would lose the new page. The session is refused with a coded
// error, and the file is left for a repair.
TEST(KDXDiskPageManagerTest, APageTheMapsHandOutToItsHolderIsRefusedAndTheFileLeftForARepair) {
  struct Case {
    const char* What;
    // Makes the session hold a page and answers its number.
    std::function<int32_t(TKDXDiskPageManager&, int32_t Committed)> Hold;
  };
  const Case cases[] = {
      {"changed in place",
       [](TKDXDiskPageManager& pm, int32_t Committed) {
         pm.GetPage(Session, Committed, false, ptTableRecord)->MarkModified();
         return Committed;
       }},
      {"added", [](TKDXDiskPageManager& pm, int32_t) { return AddFilledPage(pm, 0x33); }},
      {"deleted",
       [](TKDXDiskPageManager& pm, int32_t Committed) {
         pm.DeletePage(Session, Committed);
         return Committed;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TestDatabase db;
    const std::string& name = db.Name();
    int32_t committed = -1;
    {
      auto pm = db.Open({.MultiUser = false});
      committed = AddFilledPage(*pm, 0x11);
      AddFilledPage(*pm, 0x22);
      pm->CommitSession(Session);
    }
    {
      auto pm = db.Open({.MultiUser = false});
      const int32_t held = c.Hold(*pm, committed);
      ClearPFSBit(name, held);
      EXPECT_TRUE(RaisesKDXError(
          [&] {
            EXPECT_EQ(AddFilledPage(*pm, 0x44), held) << "the damaged map hands the held page out";
            pm->CommitSession(Session);
          },
          20085, "Invalid page - Native error: 20085"));
      EXPECT_EQ(pm->Header().HeaderLockCount(), 0);
      pm->RollbackSession(Session);
    }
    bool repairNeeded = false;
    db.Open({.MultiUser = false, .RepairNeeded = &repairNeeded});
    EXPECT_TRUE(repairNeeded);
  }
}

// A commit that fails at any of its writes leaves the session able to try
// again, which then frees each deleted page once and writes every page, or
// to roll back, which frees every added page the commit did not write.
TEST(KDXDiskPageManagerTest, ACommitFailingAtAnyWriteCanBeRetriedOrRolledBack) {
  struct Transaction {
    int32_t Rewritten, Deleted, DeletedLast, Kept, Added;
  };
  // Pages 2..5 hold 1; then 2 gets 0xA0, 3 and 5 (the last used page, whose
  // free moves LastUsedPageNo in the header) are deleted and one is added
  // with 0xE0 (the file grows for it).
  auto begin = [](TestDatabase& Db) {
    auto pm = Db.Open({.MultiUser = false});
    Transaction t{};
    t.Rewritten = AddFilledPage(*pm, 1);
    t.Deleted = AddFilledPage(*pm, 1);
    t.Kept = AddFilledPage(*pm, 1);
    t.DeletedLast = AddFilledPage(*pm, 1);
    pm->CommitSession(Session);
    {
      auto page = pm->GetPage(Session, t.Rewritten, false, ptTableRecord);
      std::memset(page->GetData(), 0xA0, static_cast<size_t>(page->GetDataSize()));
      page->MarkModified();
    }
    pm->DeletePage(Session, t.Deleted);
    pm->DeletePage(Session, t.DeletedLast);
    t.Added = AddFilledPage(*pm, 0xE0);
    return std::make_pair(std::move(pm), t);
  };
  int64_t commitWrites = 0;
  {
    TestDatabase db;
    auto [pm, t] = begin(db);
    const int64_t writes = db.Files().WriteCount();
    pm->CommitSession(Session);
    commitWrites = db.Files().WriteCount() - writes;
  }
  ASSERT_GE(commitWrites, 8);
  for (int64_t k = 0; k < commitWrites; ++k) {
    for (bool retry : {true, false}) {
      SCOPED_TRACE(::testing::Message() << "failing write " << k << (retry ? ", retried" : ", rolled back"));
      TestDatabase db;
      const std::string& name = db.Name();
      auto [pm, t] = begin(db);
      db.Files().FaultAfterWrites(k, FaultyFileSystem::FaultKind::Fail);
      EXPECT_THROW(pm->CommitSession(Session), EKDXException);
      db.Files().ClearFaults();
      EXPECT_EQ(pm->Header().HeaderLockCount(), 0);
      if (retry) {
        pm->CommitSession(Session);
        EXPECT_EQ(RawPage(name, t.Rewritten, 4096)[40], 0xA0);
        EXPECT_EQ(RawPage(name, t.Added, 4096)[40], 0xE0);
        EXPECT_TRUE(pm->FreeSpace().IsPageUsed(t.Added));
        EXPECT_FALSE(pm->FreeSpace().IsPageUsed(t.Deleted));
        EXPECT_FALSE(pm->FreeSpace().IsPageUsed(t.DeletedLast));
        // The first two writes are the rollback record and the marked header.
        EXPECT_EQ(ReadStoredCounters(name).State, k <= 1 ? 2 : 1) << "a commit cut short stays marked";
      } else {
        pm->RollbackSession(Session);
        EXPECT_TRUE(!pm->FreeSpace().IsPageUsed(t.Added) || RawPage(name, t.Added, 4096)[40] == 0xE0)
            << "an added page the commit did not write is freed";
      }
      EXPECT_EQ(pm->DirtyPageCount(Session), 0);
      EXPECT_TRUE(pm->FreeSpace().IsPageUsed(t.Kept));
      EXPECT_EQ(RawPage(name, t.Kept, 4096)[40], 1);
    }
  }
}

TEST(KDXDiskPageManagerTest, CommitWaitsForTheHeaderLock) {
  TestDatabase db;
  const std::string& name = db.Name();
  auto pmOwned = db.Open({.MultiUser = false});
  TKDXDiskPageManager& pm = *pmOwned;
  AddFilledPage(pm, 3);
  TKDXDatabaseFile other(TEnv::System());
  other.OpenFile(name, DatabaseAccessReadWrite, DatabaseShareReadWrite);
  ASSERT_TRUE(other.LockByte(1, 360));
  ManualClock clock;
  db.UseClock(clock);
  std::vector<uint8_t> before = ReadFileBytes(name);
  EXPECT_TRUE(RaisesKDXError([&] { pm.CommitSession(Session); }, 20213, "Database is locked - Native error: 20213"));
  EXPECT_EQ(clock.SleepCount(), 4499u);
  EXPECT_TRUE(RaisesKDXError([&] { pm.GetPageCount(); }, 20236, "Database is locked - Native error: 20236"));
  EXPECT_EQ(clock.SleepCount(), 4499u) << "the page count tries once";
  EXPECT_EQ(ReadFileBytes(name), before);
  EXPECT_EQ(pm.DirtyPageCount(Session), 1);
  other.UnlockByte(1, 360);
  pm.CommitSession(Session);
  EXPECT_EQ(pm.GetPageCount(), 6);
}

TEST(KDXDiskPageManagerTest, PageVersionsAdvanceAndWrap) {
  TestDatabase db;
  const std::string& name = db.Name();
  auto pmOwned = db.Open({.MultiUser = false});
  TKDXDiskPageManager& pm = *pmOwned;
  ManualClock clock;
  clock.SetRandom(1000);
  db.UseClock(clock);
  int32_t a = AddFilledPage(pm, 1);
  pm.CommitSession(Session);
  EXPECT_EQ(StoredVersion(name, a, 4096), 1001);
  struct Case {
    int32_t Cached, Stored;
  };
  const Case cases[] = {{1001, 1002}, {0x7FFFFFFB, 0x7FFFFFFC}, {0x7FFFFFFC, 0}, {FreedPageVersion, 0}};
  for (const Case& c : cases) {
    {
      auto page = pm.GetPage(Session, a, false, ptTableRecord);
      page->SetPageVersion(c.Cached);
      page->MarkModified();
    }
    pm.CommitSession(Session);
    EXPECT_EQ(StoredVersion(name, a, 4096), c.Stored) << std::hex << c.Cached;
  }
}

// A page of the wrong type, or one that cannot be read, never enters the
// cache; a page beyond the end of the file reads as zeros.
TEST(KDXDiskPageManagerTest, PagesThatFailToReadAreNotCached) {
  TestDatabase db;
  const std::string& name = db.Name();
  int32_t a;
  {
    auto pmOwned = db.Open({.MultiUser = false});
    TKDXDiskPageManager& pm = *pmOwned;
    a = AddFilledPage(pm, 5);
    pm.CommitSession(Session);
  }
  FaultyFileSystem& files = db.Files();
  auto pmOwned = db.Open({.MultiUser = false});
  TKDXDiskPageManager& pm = *pmOwned;
  EXPECT_TRUE(RaisesKDXError([&] { pm.GetPage(Session, a, false, ptTableIndex); }, 20153,
              "Invalid page type. Possible data corruption. Expecting type 12, but found 10 - Native error: 20153"));
  EXPECT_FALSE(pm.IsCached(a));
  EXPECT_EQ(pm.GetPage(Session, a, false, ptTableRecord)->GetData()[0], 5);

  {
    auto beyond = pm.GetPage(Session, 1000, false, AnyPageType);
    EXPECT_EQ(beyond->PageType(), 0);
    EXPECT_EQ(beyond->PageVersion(), 0);
    EXPECT_EQ(beyond->GetHeader()[0], 0) << "no signature: nothing was read";
    const uint8_t* bytes = beyond->GetHeader();
    EXPECT_EQ(std::count(bytes, bytes + pm.PageSize(), 0), pm.PageSize()) << "every byte of the page is zero";
  }
  EXPECT_TRUE(RaisesKDXError([&] { pm.GetPage(Session, 1001, false, ptTableRecord); }, 20153,
              "Invalid page type. Possible data corruption. Expecting type 10, but found 0 - Native error: 20153"));

  ManualClock clock;
  db.UseClock(clock);
  files.BreakOpenHandles();
  files.FailNextOpens(3);
  int32_t b = 2 == a ? 3 : 2;
  EXPECT_TRUE(RaisesKDXError([&] { pm.GetPage(Session, b, false, AnyPageType); }, 10472,
              "Cannot Read from file: '" + name + "' Position = " + std::to_string(PageFileOffset(b, 4096)) +
                  ", Count = 4096, FilePosition = " + std::to_string(PageFileOffset(b, 4096)) +
                  ", FileSize = -1, ErrorCode:5. ErrorMessage: Input/output error - Native error: 10472"));
  EXPECT_FALSE(pm.IsCached(b));
}

TEST(KDXDiskPageManagerTest, APlainDatabaseStoresPlainDataWithoutCRC) {
  TestDatabase db;
  const std::string& name = db.Name();
  auto pmOwned = db.Open({.MultiUser = false});
  TKDXDiskPageManager& pm = *pmOwned;
  int32_t a = AddFilledPage(pm, 0x5A);
  pm.CommitSession(Session);
  std::vector<uint8_t> raw = RawPage(name, a, 4096);
  EXPECT_EQ(GetUInt32(&raw[14]), 0u);
  EXPECT_EQ(raw[20], 0);
  EXPECT_EQ(std::vector<uint8_t>(raw.begin() + 40, raw.end()), std::vector<uint8_t>(4056, 0x5A));
}

std::vector<uint8_t> Pattern(int32_t Size, uint8_t Seed) {
  std::vector<uint8_t> bytes(static_cast<size_t>(Size));
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + Seed);
  return bytes;
}

TEST(KDXDiskPageManagerTest, EveryCipherSurvivesCommitAndReopen) {
  for (TKDXCipherId id = 0; id < KDXCipherIdCount; ++id) {
    SCOPED_TRACE(static_cast<int>(id));
    const TKDXPassword password{"page secret", id};
    TestDatabase db({.Password = password});
    const std::string& name = db.Name();
    const std::vector<uint8_t> plain = Pattern(4056, id);
    int32_t a;
    {
      auto pmOwned = db.Open({.MultiUser = false});
      TKDXDiskPageManager& pm = *pmOwned;
      {
        auto page = pm.AddPage(Session, ptTableRecord);
        a = page->PageNo();
        std::memcpy(page->GetData(), plain.data(), plain.size());
      }
      pm.CommitSession(Session);
      EXPECT_EQ(DataOf(*pm.GetPage(Session, a, false, ptTableRecord)), plain) << "the cached copy stays plain";
    }
    std::vector<uint8_t> raw = RawPage(name, a, 4096);
    EXPECT_EQ(GetUInt16(&raw[8]), ptTableRecord) << "the header stays plain";
    EXPECT_EQ(raw[20], id);
    EXPECT_EQ(GetUInt32(&raw[14]), CalcBufferCRC32(0, plain.data(), 4056));
    EXPECT_NE(std::vector<uint8_t>(raw.begin() + 40, raw.end()), plain);
    EXPECT_EQ(RawPage(name, 0, 4096)[40], 0x07) << "map pages stay plain";

    auto reopenedOwned = db.Open({.MultiUser = false});
    TKDXDiskPageManager& reopened = *reopenedOwned;
    EXPECT_EQ(DataOf(*reopened.GetPage(Session, a, false, ptTableRecord)), plain);
  }
}

TEST(KDXDiskPageManagerTest, AChangedByteOfAnEncipheredPageFailsTheCRC) {
  const TKDXPassword password{"page secret", 1};
  TestDatabase db({.Password = password});
  const std::string& name = db.Name();
  int32_t a;
  {
    auto pmOwned = db.Open({.MultiUser = false});
    TKDXDiskPageManager& pm = *pmOwned;
    a = AddFilledPage(pm, 0x42);
    pm.CommitSession(Session);
  }
  std::vector<uint8_t> raw = RawPage(name, a, 4096);
  PatchFile(name, PageFileOffset(a, 4096) + 1000, {static_cast<uint8_t>(raw[1000] ^ 0x01)});
  auto pmOwned = db.Open({.MultiUser = false});
  TKDXDiskPageManager& pm = *pmOwned;
  EXPECT_TRUE(RaisesKDXError([&] { pm.GetPage(Session, a, false, ptTableRecord); }, 30446,
              "Decrypt page error. Check CRC failed. PageNo: " + std::to_string(a) + " - Native error: 30446"));
  EXPECT_FALSE(pm.IsCached(a));
  // A page never written is no enciphered page either.
  EXPECT_TRUE(RaisesKDXError([&] { pm.GetPage(Session, 500, false, AnyPageType); }, 30446,
              "Decrypt page error. Check CRC failed. PageNo: 500 - Native error: 30446"));
}

// A read-only handle beside the file's writer: an enciphered page that
// neither the file nor its header holds any more was cut off by a commit
// and reads as the zero page a plain store gives; a page the header still
// counts fails its check as a damaged one does.
TEST(KDXDiskPageManagerTest, AReadOnlyHandleReadsAnEncipheredPageCutOffAsZeros) {
  const TKDXPassword password{"page secret", 1};
  TestDatabase db({.Password = password});
  const std::string& name = db.Name();
  auto writerOwned = db.Open({.MultiUser = false});
  TKDXDiskPageManager& writer = *writerOwned;
  const int32_t a = AddFilledPage(writer, 0x42);
  const int32_t b = AddFilledPage(writer, 0x43);
  writer.CommitSession(Session);
  const int32_t counted = writer.Header().TotalPageCount();
  ASSERT_LT(b, counted);

  auto readerOwned = db.Open({.MultiUser = false});
  TKDXDiskPageManager& reader = *readerOwned;
  ASSERT_EQ(reader.Header().File().AccessMode(), DatabaseAccessRead) << "the writer holds the file";
  {
    auto page = reader.GetPage(Session, counted + 3, false, AnyPageType);
    EXPECT_EQ(page->PageType(), 0);
    EXPECT_EQ(DataOf(*page), std::vector<uint8_t>(4056, 0)) << "no page: zeros, never deciphered noise";
  }
  std::vector<uint8_t> raw = RawPage(name, a, 4096);
  PatchFile(name, PageFileOffset(a, 4096) + 1000, {static_cast<uint8_t>(raw[1000] ^ 0x01)});
  EXPECT_TRUE(RaisesKDXError([&] { reader.GetPage(Session, a, false, ptTableRecord); }, 30446,
              "Decrypt page error. Check CRC failed. PageNo: " + std::to_string(a) + " - Native error: 30446"));
  // The file cut inside what the header counts: damage, not a commit.
  std::filesystem::resize_file(name, static_cast<uintmax_t>(PageFileOffset(b, 4096)));
  EXPECT_TRUE(RaisesKDXError([&] { reader.GetPage(Session, b, false, AnyPageType); }, 30446,
              "Decrypt page error. Check CRC failed. PageNo: " + std::to_string(b) + " - Native error: 30446"));
  EXPECT_FALSE(reader.IsCached(b));
}

// A writer that holds the file and has committed filled pages up to its
// last used one, with at least Spare pages grown past it and not used, and
// a read-only handle beside it.
struct ReaderBesideWriter {
  std::unique_ptr<TKDXDiskPageManager> Writer, Reader;
  int32_t LastUsed = -1;
};

ReaderBesideWriter OpenReaderBesideWriter(const TestDatabase& Db, int32_t Spare) {
  ReaderBesideWriter open;
  open.Writer = Db.Open({.MultiUser = false});
  do {
    open.LastUsed = AddFilledPage(*open.Writer, 0x43);
  } while (open.Writer->Header().TotalPageCount() - open.LastUsed <= Spare);
  open.Writer->CommitSession(Session);
  EXPECT_EQ(open.Writer->Header().LastUsedPageNo(), open.LastUsed);
  open.Reader = Db.Open({.MultiUser = false});
  EXPECT_EQ(open.Reader->Header().File().AccessMode(), DatabaseAccessRead) << "the writer holds the file";
  return open;
}

// A commit grows the file by a step of pages and uses only some: the rest,
// counted by the header past its last used page, hold zeros or whatever a
// write left there, and no committed page; so does a page a transaction
// took from them and has not written yet. A reader that kept the number of
// a page a commit freed may read one of them: it reads as the zero page the
// plain store gives, never as a failed check.
TEST(KDXDiskPageManagerTest, AReadOnlyHandleReadsAnEncipheredPagePastTheLastUsedAsZeros) {
  TestDatabase db({.Password = {"page secret", 1}});
  const std::string& name = db.Name();
  const ReaderBesideWriter open = OpenReaderBesideWriter(db, 3);
  const int32_t lastUsed = open.LastUsed;
  // Taken by the writer's open transaction (the maps and the header count
  // it at once) and not written yet; never written; half written (a torn
  // write's new bytes over zeros).
  const int32_t taken = AddFilledPage(*open.Writer, 0x44);
  ASSERT_EQ(taken, lastUsed + 1);
  ASSERT_EQ(RawPage(name, taken, 4096), std::vector<uint8_t>(4096, 0)) << "not written before its commit";
  PatchFile(name, PageFileOffset(lastUsed + 3, 4096) + 2000, std::vector<uint8_t>(1000, 0x5A));
  for (const int32_t pageNo : {taken, lastUsed + 2, lastUsed + 3}) {
    ASSERT_EQ(RawPage(name, pageNo, 4096).size(), 4096u) << "inside the file";
    auto page = open.Reader->GetPage(Session, pageNo, false, AnyPageType);
    EXPECT_EQ(page->PageType(), 0) << pageNo;
    EXPECT_EQ(DataOf(*page), std::vector<uint8_t>(4056, 0)) << pageNo << ": zeros, never deciphered noise";
  }
  // The last used page, damaged, is counted: its failure stands.
  std::vector<uint8_t> raw = RawPage(name, lastUsed, 4096);
  PatchFile(name, PageFileOffset(lastUsed, 4096) + 1000, {static_cast<uint8_t>(raw[1000] ^ 0x01)});
  EXPECT_TRUE(RaisesKDXError([&] { open.Reader->GetPage(Session, lastUsed, false, ptTableRecord); }, 30446,
              "Decrypt page error. Check CRC failed. PageNo: " + std::to_string(lastUsed) + " - Native error: 30446"));
}

// A commit that cuts the file while a reader reads a page it cut off leaves
// the reader a read that ends inside the page. Plain or enciphered, such a
// page past the header's last used one reads as wholly beyond the end; one
// the header still counts as used was cut short, and the failure stands.
TEST(KDXDiskPageManagerTest, AReadOnlyHandleReadsAPageCutOffWhileReadAsBeyondTheEnd) {
  for (const TKDXPassword& password : {TKDXPassword{}, TKDXPassword{"page secret", 1}}) {
    SCOPED_TRACE(password.CipherId == 0 ? "plain" : "enciphered");
    TestDatabase db({.Password = password});
    const std::string& name = db.Name();
    const ReaderBesideWriter open = OpenReaderBesideWriter(db, 2);
    const int32_t lastUsed = open.LastUsed;
    std::filesystem::resize_file(name, static_cast<uintmax_t>(PageFileOffset(lastUsed + 1, 4096) + 100));
    auto page = open.Reader->GetPage(Session, lastUsed + 1, false, AnyPageType);
    EXPECT_EQ(page->PageType(), 0);
    EXPECT_EQ(DataOf(*page), std::vector<uint8_t>(4056, 0));
    std::filesystem::resize_file(name, static_cast<uintmax_t>(PageFileOffset(lastUsed, 4096) + 100));
    EXPECT_TRUE(RaisesKDXError([&] { open.Reader->GetPage(Session, lastUsed, false, ptTableRecord); }, 10472,
                "The file ends inside page " + std::to_string(lastUsed) +
                    ". Possible data corruption. - Native error: 10472"));
  }
}

TEST(KDXDiskPageManagerTest, LargeOddPageSize) {
  for (const TKDXPassword& password : {TKDXPassword{}, TKDXPassword{"odd", 4}}) {
    TestDatabase db({.PageSize = 15535, .Password = password});
    const std::string& name = db.Name();
    std::vector<int32_t> pages;
    {
      auto pmOwned = db.Open({.MultiUser = false});
      TKDXDiskPageManager& pm = *pmOwned;
      EXPECT_EQ(pm.DataSize(), 15495);
      EXPECT_EQ(pm.FreeSpace().PagesPerPFS(), 15495 * 8);
      for (uint8_t seed = 0; seed < 3; ++seed) {
        auto page = pm.AddPage(Session, ptTableBlob);
        std::vector<uint8_t> data = Pattern(15495, seed);
        std::memcpy(page->GetData(), data.data(), data.size());
        pages.push_back(page->PageNo());
      }
      pm.CommitSession(Session);
    }
    EXPECT_EQ(ReadFileBytes(name).size(), 380u + 6 * 15535);
    auto pmOwned = db.Open({.MultiUser = false});
    TKDXDiskPageManager& pm = *pmOwned;
    for (uint8_t seed = 0; seed < 3; ++seed)
      EXPECT_EQ(DataOf(*pm.GetPage(Session, pages[seed], false, ptTableBlob)), Pattern(15495, seed));
  }
}

// One committed page of a single-user database, for the direct page calls.
class DirectPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Owned = Db.Open({.MultiUser = false});
    Page = AddFilledPage(*Owned, 0);
    Owned->CommitSession(Session);
  }
  TestDatabase Db;
  std::unique_ptr<TKDXDiskPageManager> Owned;
  int32_t Page = -1;
};

TEST_F(DirectPageTest, BytesAreReadAndWrittenInsideThePageOnly) {
  TKDXDiskPageManager& pm = *Owned;
  const uint8_t bytes[4] = {1, 2, 3, 4};
  pm.WritePageBytes(bytes, Page, 4, 4092);
  uint8_t back[4] = {};
  pm.ReadPageBytes(back, Page, 4, 4092);
  EXPECT_EQ(std::memcmp(back, bytes, 4), 0);
  EXPECT_EQ(RawPage(Db.Name(), Page, 4096)[4095], 4);

  struct Case {
    int32_t Count, Offset;
    const char* End;
  };
  const Case cases[] = {{5, 4092, "4097"}, {1, 4096, "4097"}, {4, -5, "-1"}, {-1, 10, "9"}};
  for (const Case& c : cases) {
    EXPECT_TRUE(RaisesKDXError([&] { pm.ReadPageBytes(back, Page, c.Count, c.Offset); }, 10476,
                std::string("Error - invalid page offset = ") + c.End + ", page size = 4096 - Native error: 10476"));
    EXPECT_TRUE(RaisesKDXError([&] { pm.WritePageBytes(bytes, Page, c.Count, c.Offset); }, 10477,
                std::string("Error - invalid page offset = ") + c.End + ", page size = 4096 - Native error: 10477"));
  }
}

TEST_F(DirectPageTest, VersionsAreWrittenButNotReadInSingleUser) {
  EXPECT_EQ(Owned->ReadPageVersion(Page), FreedPageVersion) << "single-user: no version is read";
  Owned->WritePageVersion(Page, 77);
  EXPECT_EQ(StoredVersion(Db.Name(), Page, 4096), 77);
}

TEST_F(DirectPageTest, PageBytesLockAgainstOtherHandles) {
  TKDXDiskPageManager& pm = *Owned;
  EXPECT_TRUE(pm.LockPageByte(Page, 10));
  EXPECT_TRUE(pm.IsPageByteLocked(Page, 10));
  EXPECT_FALSE(pm.IsPageByteLocked(Page, 11));
  EXPECT_TRUE(pm.IsPageRegionLocked(Page, 0, 11));
  EXPECT_FALSE(pm.IsPageRegionLocked(Page, 11, 100));
  TKDXDatabaseFile other(TEnv::System());
  other.OpenFile(Db.Name(), DatabaseAccessReadWrite, DatabaseShareReadWrite);
  EXPECT_FALSE(other.LockByte(1, PageFileOffset(Page, 4096) + 10));
  EXPECT_TRUE(pm.UnlockPageByte(Page, 10));
  EXPECT_FALSE(pm.UnlockPageByte(Page, 10));
  EXPECT_TRUE(other.LockByte(1, PageFileOffset(Page, 4096) + 10));
}

// Pages read one after the other on disk: the second read brings the pages
// that follow with it, and those are served without another read only while
// they are still what the file holds.
class ReadAheadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto pm = Db.Open({.MultiUser = false});
    for (uint8_t i = 0; i < 4; ++i) Pages.push_back(AddFilledPage(*pm, static_cast<uint8_t>(0x10 + i)));
    pm->CommitSession(Session);
    for (size_t i = 1; i < Pages.size(); ++i) ASSERT_EQ(Pages[i], Pages[0] + static_cast<int32_t>(i));
  }
  // The first data byte of page I, read through the cache.
  static uint8_t FirstByteOf(TKDXDiskPageManager& Pm, int32_t PageNo) {
    return Pm.GetPage(Session, PageNo, true, ptTableRecord)->GetData()[0];
  }

  TestDatabase Db;
  std::vector<int32_t> Pages;
};

TEST_F(ReadAheadTest, TheFollowingPagesComeWithoutAReadUntilTheFileChanges) {
  auto pm = Db.Open({.MultiUser = false, .CacheCapacity = 1});
  EXPECT_EQ(FirstByteOf(*pm, Pages[0]), 0x10);
  EXPECT_EQ(FirstByteOf(*pm, Pages[1]), 0x11);
  const int64_t reads = Db.Files().ReadCount();
  EXPECT_EQ(FirstByteOf(*pm, Pages[2]), 0x12);
  EXPECT_EQ(Db.Files().ReadCount(), reads) << "read ahead with the page before";
  // A write through this manager makes what was read ahead stale.
  const std::vector<uint8_t> changed{0x7E};
  pm->WritePageBytes(changed.data(), Pages[3], 1, DiskPageHeaderSize);
  EXPECT_EQ(FirstByteOf(*pm, Pages[3]), 0x7E);
}

TEST_F(ReadAheadTest, APageAnotherProcessChangedAfterTheReadAheadIsReadAgain) {
  auto reader = Db.Open({.MultiUser = true, .CacheCapacity = 1});
  auto writer = Db.Open({.MultiUser = true});
  EXPECT_EQ(FirstByteOf(*reader, Pages[0]), 0x10);
  EXPECT_EQ(FirstByteOf(*reader, Pages[1]), 0x11);
  {
    auto page = writer->GetPage(Session, Pages[2], true, ptTableRecord);
    page->GetData()[0] = 0x5C;
    page->MarkModified();
  }
  writer->CommitSession(Session);
  EXPECT_EQ(FirstByteOf(*reader, Pages[2]), 0x5C) << "its version on disk moved since the read-ahead";
  EXPECT_EQ(FirstByteOf(*reader, Pages[3]), 0x13);
  // A reader that drops its cache to read again after another process
  // wrote drops what it read ahead too (here a write that kept the version).
  const std::vector<uint8_t> changed{0x6D};
  writer->WritePageBytes(changed.data(), Pages[3], 1, DiskPageHeaderSize);
  reader->DropUnusedCachedPages();
  EXPECT_EQ(FirstByteOf(*reader, Pages[3]), 0x6D);
}

TEST_F(ReadAheadTest, APageAFewPagesOnBringsItsFollowersOnlyInAWalk) {
  // Read 0 then 2 (a step over one page), then ask for 3: only a walk's read
  // of 2 brought 3 with it.
  for (const bool walk : {false, true}) {
    auto pm = Db.Open({.MultiUser = false, .CacheCapacity = 1});
    auto read = [&](int32_t PageNo) {
      return walk ? pm->GetPageInWalk(Session, PageNo, true, ptTableRecord)
                  : pm->GetPage(Session, PageNo, true, ptTableRecord);
    };
    EXPECT_EQ(read(Pages[0])->GetData()[0], 0x10);
    EXPECT_EQ(read(Pages[2])->GetData()[0], 0x12);
    const int64_t reads = Db.Files().ReadCount();
    EXPECT_EQ(FirstByteOf(*pm, Pages[3]), 0x13);
    EXPECT_EQ(Db.Files().ReadCount() - reads, walk ? 0 : 1) << (walk ? "walk" : "not a walk");
  }
}

TEST_F(ReadAheadTest, AFileEndingInsideAPageReadAheadFailsAsAlone) {
  std::filesystem::resize_file(Db.Name(), PageFileOffset(Pages[3], 4096) + 100);
  auto pm = Db.Open({.MultiUser = false, .CacheCapacity = 1});
  EXPECT_EQ(FirstByteOf(*pm, Pages[1]), 0x11);
  EXPECT_EQ(FirstByteOf(*pm, Pages[2]), 0x12);
  EXPECT_TRUE(RaisesKDXError([&] { pm->GetPage(Session, Pages[3], true, ptTableRecord); }, 10472,
              "The file ends inside page " + std::to_string(Pages[3]) +
                  ". Possible data corruption. - Native error: 10472"));
  auto beyond = pm->GetPage(Session, Pages[3] + 1, true, AnyPageType);
  EXPECT_EQ(beyond->PageType(), 0) << "a page beyond the end still reads as zeros";
}

// A run read ahead near the end of the file reaches no further than the
// pages the file holds, and an open store holds no room for runs until it
// reads one: a store opened for a moment (or over a small file) never takes
// the longest run's buffer.
TEST_F(ReadAheadTest, ARunEndsAtTheLastPageAndItsRoomIsTakenWhenFirstRead) {
  const int64_t before = KDXMemoryManager->Allocated();
  auto pm = Db.Open({.MultiUser = false, .CacheCapacity = 1});
  EXPECT_LT(KDXMemoryManager->Allocated() - before, 64 * 1024) << "no room for runs taken at the open";
  const int32_t pages = pm->Header().TotalPageCount();
  const int64_t fileSize = static_cast<int64_t>(std::filesystem::file_size(Db.Name()));
  ASSERT_EQ(fileSize, PageFileOffset(pages, 4096)) << "the file holds the pages the header counts";
  std::vector<std::pair<int64_t, int64_t>> reads;
  Db.Files().BeforeEachRead([&](const std::string& Name, int64_t Position, int64_t Count) {
    if (Name == Db.Name()) reads.emplace_back(Position, Count);
  });
  // The second page read in a row brings those after it: here the last one.
  EXPECT_EQ(pm->GetPage(Session, pages - 3, true, AnyPageType)->PageNo(), pages - 3);
  EXPECT_EQ(pm->GetPage(Session, pages - 2, true, AnyPageType)->PageNo(), pages - 2);
  const size_t readsBeforeLast = reads.size();
  EXPECT_EQ(pm->GetPage(Session, pages - 1, true, AnyPageType)->PageNo(), pages - 1);
  Db.Files().BeforeEachRead({});
  EXPECT_EQ(reads.size(), readsBeforeLast) << "the last page came with the run before it";
  for (const auto& [position, count] : reads) EXPECT_LE(position + count, fileSize) << "a read at " << position;
}

TEST(KDXPageRunTest, TheBufferGrowsToTheRunAskedForAndDropsWhatItHeldThen) {
  TKDXPageRun run;
  const int64_t before = KDXMemoryManager->Allocated();
  run.Reset(512, 256);
  EXPECT_EQ(run.Room(), 0);
  EXPECT_EQ(KDXMemoryManager->Allocated(), before) << "nothing taken before a read";
  // Each step: pages asked for, the room after it, whether the run kept
  // before it still serves its page.
  struct Step {
    int32_t Count, Room;
    bool Kept;
  };
  for (const Step& step : {Step{4, 4, false}, Step{2, 4, true}, Step{4, 4, true}, Step{16, 16, false},
                           Step{256, 256, false}, Step{8, 256, true}}) {
    SCOPED_TRACE(step.Count);
    const uint8_t* held = run.Find(10, 7);
    uint8_t* buffer = run.Buffer(step.Count);
    EXPECT_EQ(run.Room(), step.Room);
    EXPECT_EQ(KDXMemoryManager->Allocated() - before, int64_t{512} * step.Room);
    if (held) {
      EXPECT_EQ(run.Find(10, 7) != nullptr, step.Kept);
    }
    std::memset(buffer, 0x5A, static_cast<size_t>(512) * step.Count);
    run.Keep(10, step.Count, 7);
    ASSERT_NE(run.Find(10, 7), nullptr);
    EXPECT_EQ(run.Find(10 + step.Count - 1, 7)[511], 0x5A);
    EXPECT_EQ(run.Find(10 + step.Count, 7), nullptr);
  }
  run.Reset(512, 256);
  EXPECT_EQ(KDXMemoryManager->Allocated(), before) << "a reset gives the room back";
}

TEST(KDXDiskPageManagerTest, AClosedManagerRefusesPageWork) {
  TKDXDiskPageManager pm(TEnv::System());
  EXPECT_TRUE(RaisesKDXError([&] { pm.AddPage(Session, ptTableRecord); }, 30376,
              "Cannot perform this operation (FreeSpace) on a closed file - Native error: 30376"));
}

}  // namespace
}  // namespace orrivane
