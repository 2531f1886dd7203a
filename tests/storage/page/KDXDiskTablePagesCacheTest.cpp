#include "engine/storage/page/KDXDiskTablePagesCache.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/storage/page/KDXDiskPageManager.h"
#include "platform/os/Clock.h"
#include "tests/storage/TestDatabase.h"
#include "tests/support/FaultyFileSystem.h"
#include "tests/support/TempDir.h"
#include "tests/support/ExpectKDXError.h"

namespace orrivane {
namespace {

using testing::FaultyFileSystem;
using testing::TempDir;

TEST(KDXDiskTablePagesCacheTest, AVersionIsTrustedOnlyUnderALockAndInsideAnOperation) {
  TKDXDiskTablePagesCacheManager cache;
  const int32_t table = 11, other = 12;  // object ids
  int32_t version = 0;
  EXPECT_FALSE(cache.GetCurrentTableVersion(3, version)) << "no operation running";

  cache.PushReadTable(3, table);
  cache.SetTableVersion(3, table, 40);
  EXPECT_TRUE(cache.IsTableVersionKnown(3, table));
  EXPECT_FALSE(cache.GetCurrentTableVersion(3, version)) << "no lock held";
  cache.IncReadLock(3, table);
  ASSERT_TRUE(cache.GetCurrentTableVersion(3, version));
  EXPECT_EQ(version, 40);
  cache.SetTableVersion(3, table, 41);  // a known version is kept
  cache.GetCurrentTableVersion(3, version);
  EXPECT_EQ(version, 40);

  cache.IncWriteLock(3, table);
  cache.DecReadLock(3, table);
  EXPECT_TRUE(cache.IsTableVersionKnown(3, table)) << "the write lock still holds";
  cache.PushReadTable(3, other);
  EXPECT_FALSE(cache.GetCurrentTableVersion(3, version)) << "the table on top counts";
  cache.PopReadTable(3, other);
  EXPECT_TRUE(cache.GetCurrentTableVersion(3, version));
  EXPECT_FALSE(cache.GetCurrentTableVersion(4, version)) << "per session";

  cache.DecWriteLock(3, table);
  EXPECT_FALSE(cache.IsTableVersionKnown(3, table)) << "the last lock gone, the version is forgotten";
  EXPECT_EQ(cache.SessionInfo(3).TableInfo(table).Version, -1);
  cache.DecWriteLock(3, table);  // below 0 is ignored
  EXPECT_EQ(cache.SessionInfo(3).TableInfo(table).WriteLockCount, 0);
  cache.PopReadTable(3, table);
  cache.PopReadTable(3, table);  // an empty stack stays empty
  EXPECT_TRUE(cache.SessionInfo(3).ReadTables().empty());

  // The system session is an ordinary one; nothing below it is.
  cache.IncReadLock(SystemSessionID, table);
  EXPECT_EQ(cache.SessionInfo(SystemSessionID).TableInfo(table).ReadLockCount, 1);
  EXPECT_TRUE(RaisesKDXError([&] { cache.IncReadLock(-3, table); }, 20186, "Invalid Session ID - Native error: 20186"));
}

class CoherenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(Mine.MultiUser());
    auto page = Mine.AddPage(1, ptTableRecord);
    page->GetData()[0] = 0x10;
    Page = page->PageNo();
    page.Reset();
    Mine.CommitSession(1);
  }
  // The other database object of the file writes new data to the page.
  void TheyChangeThePage(uint8_t Value) {
    {
      auto page = Theirs.GetPage(1, Page, true, ptTableRecord);
      page->GetData()[0] = Value;
      page->MarkModified();
    }
    Theirs.CommitSession(1);
  }
  uint8_t FirstByte(int32_t SessionID, bool Revalidate) {
    return Mine.GetPage(SessionID, Page, Revalidate, ptTableRecord)->GetData()[0];
  }

  // Mine counts its reads on the database's file system; the other object
  // works through the plain one, so that its reads do not count.
  testing::TestDatabase Db;
  const TEnv Plain = TEnv::System();
  std::unique_ptr<TKDXDiskPageManager> MineOwned = Db.Open({.MultiUser = true});
  std::unique_ptr<TKDXDiskPageManager> TheirsOwned = Db.Open({.MultiUser = true, .Env = &Plain});
  TKDXDiskPageManager& Mine = *MineOwned;
  TKDXDiskPageManager& Theirs = *TheirsOwned;
  testing::FaultyFileSystem& Files = Db.Files();
  int32_t Page = -1;
  const int32_t Table = 11;  // the table's object id
};

TEST_F(CoherenceTest, ACachedPageIsCheckedAgainstTheVersionOnDisk) {
  TheyChangeThePage(0x20);
  EXPECT_EQ(FirstByte(1, false), 0x10) << "without revalidation the cache is trusted";
  EXPECT_EQ(FirstByte(1, true), 0x20);
  int64_t reads = Files.ReadCount();
  EXPECT_EQ(FirstByte(1, true), 0x20);
  EXPECT_EQ(Files.ReadCount(), reads + 1) << "only the version is read while it has not moved";
}

TEST_F(CoherenceTest, ALockedTableWithAKnownVersionNeedsNoRead) {
  TKDXDiskTablePagesCacheManager& cache = Mine.TablePagesCache();
  cache.IncReadLock(1, Table);
  cache.SetTableVersion(1, Table, 5);
  cache.PushReadTable(1, Table);
  int64_t reads = Files.ReadCount();
  FirstByte(1, true);  // validated once at counter 5
  EXPECT_EQ(Files.ReadCount(), reads + 1);
  reads = Files.ReadCount();
  for (int i = 0; i < 3; ++i) FirstByte(1, true);
  EXPECT_EQ(Files.ReadCount(), reads) << "trusted at the same counter";
  FirstByte(2, true);
  EXPECT_EQ(Files.ReadCount(), reads + 1) << "another session validates for itself";

  // The lock goes: the next use asks the disk again.
  cache.DecReadLock(1, Table);
  reads = Files.ReadCount();
  FirstByte(1, true);
  EXPECT_EQ(Files.ReadCount(), reads + 1);
  // Locked again at a new counter: checked once more, then trusted.
  cache.IncWriteLock(1, Table);
  cache.SetTableVersion(1, Table, 6);
  TheyChangeThePage(0x30);
  reads = Files.ReadCount();
  EXPECT_EQ(FirstByte(1, true), 0x30);
  EXPECT_EQ(FirstByte(1, true), 0x30);
  EXPECT_EQ(Files.ReadCount(), reads + 2) << "the version, then the page; then nothing";
}

// A page another process freed belongs to no table any more: the cached
// copy is not trusted (nor written back as if it were current) but leaves
// the cache, and the page is read afresh, freed marker and all.
TEST_F(CoherenceTest, APageFreedOnDiskLeavesTheCache) {
  int32_t cached = Mine.GetPage(1, Page, false, ptTableRecord)->PageVersion();
  TheyChangeThePage(0x20);
  Theirs.DeletePage(1, Page);
  Theirs.CommitSession(1);
  ASSERT_EQ(Mine.ReadPageVersion(Page), FreedPageVersion);
  {
    auto page = Mine.GetPage(1, Page, true, ptTableRecord);
    EXPECT_NE(page->PageVersion(), cached);
    EXPECT_EQ(page->PageVersion(), FreedPageVersion);
    EXPECT_EQ(page->GetData()[0], 0x20) << "the bytes on disk, not the stale copy";
  }
  int64_t reads = Files.ReadCount();
  EXPECT_EQ(FirstByte(1, true), 0x20);
  EXPECT_EQ(Files.ReadCount(), reads + 1) << "read as freed, the copy now matches the disk";
}

// A page validated for one table at a counter says nothing about another
// table at the same counter: the page may have been freed and reused for it.
// Tables are told apart by their object ids, which the database never gives
// twice: a table whose data object lies where a freed one's lay (the same
// address) is another table all the same.
TEST_F(CoherenceTest, AValidationHoldsOnlyForTheTableItWasMadeFor) {
  const int32_t other = 12;
  TKDXDiskTablePagesCacheManager& cache = Mine.TablePagesCache();
  cache.IncReadLock(1, Table);
  cache.SetTableVersion(1, Table, 3);
  cache.PushReadTable(1, Table);
  EXPECT_EQ(FirstByte(1, true), 0x10);  // validated for Table at counter 3
  cache.PopReadTable(1, Table);
  cache.DecReadLock(1, Table);

  // The other process frees the page and hands it to another table.
  Theirs.DeletePage(1, Page);
  Theirs.CommitSession(1);
  {
    auto reused = Theirs.AddPage(1, ptTableRecord);
    ASSERT_EQ(reused->PageNo(), Page);
    reused->GetData()[0] = 0x55;
  }
  Theirs.CommitSession(1);

  cache.IncReadLock(1, other);
  cache.SetTableVersion(1, other, 3);
  cache.PushReadTable(1, other);
  EXPECT_EQ(FirstByte(1, true), 0x55) << "checked against the disk, not trusted from the other table's stamp";
  int64_t reads = Files.ReadCount();
  EXPECT_EQ(FirstByte(1, true), 0x55);
  EXPECT_EQ(Files.ReadCount(), reads) << "now validated for this table at its counter";
}

// A version that cannot be read is an error of the read, as for the page
// itself: not taken for a freed page, nor for an unchanged one.
TEST_F(CoherenceTest, AVersionThatCannotBeReadRaises) {
  FirstByte(1, true);
  ManualClock clock;
  Db.UseClock(clock);
  Files.BreakOpenHandles();
  Files.FailNextOpens(3);
  const int64_t at = testing::PageFileOffset(Page, 4096) + 4;
  EXPECT_TRUE(RaisesKDXError([&] { Mine.GetPage(1, Page, true, ptTableRecord); }, 10472,
              "Cannot Read from file: '" + Db.Name() + "' Position = " + std::to_string(at) +
                  ", Count = 4, FilePosition = " + std::to_string(at) +
                  ", FileSize = -1, ErrorCode:5. ErrorMessage: Input/output error - Native error: 10472"));
}

TEST_F(CoherenceTest, APageInUseKeepsItsHoldersBytes) {
  auto held = Mine.GetPage(1, Page, false, ptTableRecord);
  held->GetData()[0] = 0x77;  // being changed, not yet released
  held->MarkModified();
  TheyChangeThePage(0x20);
  EXPECT_TRUE(RaisesKDXError([&] { Mine.GetPage(2, Page, true, ptTableRecord); }, 20090,
              "Page is used by other session - Native error: 20090"));
  EXPECT_EQ(held->GetData()[0], 0x77);
}

}  // namespace
}  // namespace orrivane
