/*
 * Checks the direct-access internal file, a byte file stored in a chain of database pages, by
 * creating and committing it through one page manager and reading its raw pages back from disk.
 * Each page gives the file its data size, except that the first page also holds a 10-byte file
 * header, so one page offers DataSize - 10 bytes. The tests cover how the size sets the chain
 * length, where each file byte lands, byte, region and file locks seen through two page-manager
 * handles as two processes would hold them, error codes and messages, damaged links, and freeing
 * the chain.
 */
#include "engine/storage/sysfile/KDXInternalDirectFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <numeric>
#include <vector>

#include "tests/storage/TestDatabase.h"
#include "tests/support/Hex.h"
#include "tests/support/ExpectKDXError.h"

namespace orrivane {
namespace {

using testing::HexToBytes;
using testing::TestDatabase;

// Creates a direct file of Size bytes, commits it and returns its start page.
int32_t CreateCommitted(TKDXDiskPageManager& pm, int32_t Size, uint16_t Type = ptTableLocks) {
  TKDXInternalDBDirectAccessFile file(pm, Type);
  file.CreateInternalFile(Size);
  // The commit under the system session writes the chain to the file, so another handle of the
  // database and the raw page reads in the tests can see it.
  pm.CommitSession(SystemSessionID);
  return file.StartPageNo();
}

// The table shows that a one-page chain offers its full capacity whatever size is stored, while a
// longer chain offers the stored size.
TEST(KDXInternalDirectFileTest, ChainLengthAndOfferedSizeFollowTheStoredSize) {
  TestDatabase db({.PageSize = 4096});
  const int32_t ds = db.DataSize();
  struct Case {
    int32_t Size, Pages, Offered;
  } cases[] = {
      {0, 1, ds - 10},           // a one-page chain offers its whole capacity
      {500, 1, ds - 10},
      {ds - 10, 1, ds - 10},
      {ds - 9, 2, ds - 9},       // one byte more needs a second page
      {3 * ds - 10, 3, 3 * ds - 10},
      {6000, 2, 6000},           // a table-locks file of 500 connections
  };
  auto pm = db.Open();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Size);
    const int32_t start = CreateCommitted(*pm, c.Size);
    TKDXInternalDBDirectAccessFile file(*pm, ptTableLocks);
    file.OpenInternalFile(start);
    EXPECT_EQ(file.Pages().Count(), c.Pages);
    EXPECT_EQ(file.Size(), c.Offered);
    EXPECT_EQ(file.GetSize(), c.Size);
    EXPECT_EQ(file.Pages()[0], start);
  }
}

// The stored header of a direct file: DataOffset 10, StoredSize, and zero
// UncompressedSize and algorithm; the chain is linked through NextPageNo.
TEST(KDXInternalDirectFileTest, StoredHeaderAndChainBytes) {
  TestDatabase db({.PageSize = 256});
  auto pm = db.Open();
  const int32_t start = CreateCommitted(*pm, 300, ptActiveSessionList);
  TKDXInternalDBDirectAccessFile file(*pm, ptActiveSessionList);
  file.OpenInternalFile(start);
  ASSERT_EQ(file.Pages().Count(), 2);  // (300 + 10) / 216 rounded up
  std::vector<uint8_t> first = db.Page(start);
  std::vector<uint8_t> second = db.Page(file.Pages()[1]);
  // The file header follows the 40-byte page header, so it sits at page bytes 40 to 49.
  EXPECT_EQ(std::vector<uint8_t>(first.begin() + 40, first.begin() + 50), HexToBytes("0A 2C010000 00000000 00"));
  std::vector<uint8_t> firstLink = HexToBytes("0500 00000000");
  PutInt32(&firstLink[2], file.Pages()[1]);
  // Bytes 10 to 13 of each page hold the next page's number, and DamagedChainsAreBounded patches
  // that same offset. The last page stores -1 there.
  EXPECT_EQ(std::vector<uint8_t>(first.begin() + 8, first.begin() + 14), firstLink);
  EXPECT_EQ(std::vector<uint8_t>(second.begin() + 8, second.begin() + 14), HexToBytes("0500 FFFFFFFF"));
}

// Bytes go to the page and offset of the mapping: file byte DataSize - 10 is
// the first data byte of the second page, not past the end of the first.
TEST(KDXInternalDirectFileTest, BytesLandWhereTheMappingPutsThem) {
  TestDatabase db({.PageSize = 256});
  const int32_t ds = db.DataSize();
  auto pm = db.Open();
  // With 256-byte pages, ds is 216, so the size is 638 bytes: 206 bytes on the first page and 216
  // on each of the other two.
  const int32_t size = 3 * ds - 10;
  TKDXInternalDBDirectAccessFile file(*pm, ptTableLocks);
  file.OpenInternalFile(CreateCommitted(*pm, size));

  std::vector<uint8_t> all(size);
  std::iota(all.begin(), all.end(), uint8_t{1});
  file.DirectWriteBuffer(all.data(), size, 0);
  const uint8_t mark = 0xEE;
  // File byte 206 (ds - 10) is the first byte past the first page's capacity, so this write must
  // go to the second page.
  file.DirectWriteBuffer(&mark, 1, ds - 10);

  // Page byte 50 is the first data byte: 40 bytes of page header plus the 10-byte file header.
  EXPECT_EQ(db.Page(file.Pages()[0])[40 + 10], all[0]);
  EXPECT_EQ(db.Page(file.Pages()[0])[255], all[ds - 11]);
  // The second page has no file header, so its data starts at page byte 40.
  EXPECT_EQ(db.Page(file.Pages()[1])[40], mark);
  EXPECT_EQ(db.Page(file.Pages()[2])[255], all[size - 1]);

  // The expected copy takes the overwrite too, so the whole read-back can be compared in one step.
  all[ds - 10] = mark;
  std::vector<uint8_t> back(size);
  file.DirectReadBuffer(back.data(), size, 0);
  EXPECT_EQ(back, all);
  // A read across the boundary, from a second object on its own handle.
  auto other = db.Open();
  TKDXInternalDBDirectAccessFile seen(*other, ptTableLocks);
  seen.OpenInternalFile(file.StartPageNo());
  uint8_t two[2];
  // Bytes 205 and 206 lie on either side of the page boundary, so the read has to join two pages.
  seen.DirectReadBuffer(two, 2, ds - 11);
  EXPECT_EQ(two[0], all[ds - 11]);
  EXPECT_EQ(two[1], mark);
}

TEST(KDXInternalDirectFileTest, PagesStayPlainInAnEncryptedDatabase) {
  TestDatabase db({.PageSize = 4096, .Password = {"secret", 1}});
  auto pm = db.Open();
  TKDXInternalDBDirectAccessFile file(*pm, ptTableLocks);
  file.OpenInternalFile(CreateCommitted(*pm, 12));
  const std::vector<uint8_t> id = HexToBytes("010203040506");
  file.DirectWriteBuffer(id.data(), 6, 6);
  std::vector<uint8_t> page = db.Page(file.StartPageNo());
  EXPECT_EQ(std::vector<uint8_t>(page.begin() + 40, page.begin() + 50), HexToBytes("0A 0C000000 00000000 00"));
  // File position 6 maps to page byte 40 + 10 + 6 = 56, and the six bytes stay unenciphered there.
  EXPECT_EQ(std::vector<uint8_t>(page.begin() + 56, page.begin() + 62), id);
}

// Region tests see a lock on the last byte of a region that runs onto the
// next page, and only bytes inside the region.
// A committed file of three 256-byte pages but 10 bytes, open through two
// handles of the database, as two processes hold it.
struct FileThroughTwoHandles {
  TestDatabase Db{{.PageSize = 256}};
  std::unique_ptr<TKDXDiskPageManager> Pm = Db.Open(), OtherPm = Db.Open();
  int32_t Start = CreateCommitted(*Pm, 3 * Db.DataSize() - 10);
  TKDXInternalDBDirectAccessFile File{*Pm, ptTableLocks}, Other{*OtherPm, ptTableLocks};
  FileThroughTwoHandles() {
    File.OpenInternalFile(Start);
    Other.OpenInternalFile(Start);
  }
};

TEST(KDXInternalDirectFileTest, RegionTestsAcrossPagesIncludeTheLastByte) {
  FileThroughTwoHandles two;
  const int32_t ds = two.Db.DataSize(), start = two.Start;
  auto& pm = two.Pm;
  TKDXInternalDBDirectAccessFile &file = two.File, &locker = two.Other;

  const int32_t firstOfSecond = ds - 10, firstOfThird = 2 * ds - 10;
  // The other handle holds file byte 422 (2 * 216 - 10), which is the first data byte of the third
  // page.
  ASSERT_TRUE(locker.LockByte(firstOfThird));
  struct Case {
    int32_t Position, Count;
    bool Locked;
  } cases[] = {
      {0, firstOfThird, false},             // ends just before it
      {0, firstOfThird + 1, true},          // three pages, the last byte is it
      {firstOfSecond, ds + 1, true},        // two pages
      {firstOfThird, 1, true},              // one page
      {firstOfThird + 1, 20, false},
      {firstOfThird, 0, false},
      {firstOfThird, -3, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.Position << "+" << c.Count);
    EXPECT_EQ(file.IsRegionLocked(c.Position, c.Count), c.Locked);
  }
  EXPECT_TRUE(file.IsByteLocked(firstOfThird));
  EXPECT_FALSE(file.LockByte(firstOfThird)) << "held through another handle";
  EXPECT_TRUE(file.LockByte(firstOfSecond));
  EXPECT_TRUE(locker.IsByteLocked(firstOfSecond));
  // A lock can only be released by the handle that took it.
  EXPECT_FALSE(locker.UnlockByte(firstOfSecond)) << "not this handle's lock";
  EXPECT_TRUE(file.UnlockByte(firstOfSecond));
  EXPECT_TRUE(locker.UnlockByte(firstOfThird));
  EXPECT_FALSE(file.IsRegionLocked(0, 3 * ds - 10));

  // The file lock is byte 0 of the start page, outside the data, and does
  // not stop another handle from opening and reading the file.
  ASSERT_TRUE(locker.LockFile());
  // The file lock shuts out a second LockFile, but the data bytes stay free and the file can still
  // be opened and sized.
  EXPECT_FALSE(file.LockFile());
  EXPECT_FALSE(file.IsRegionLocked(0, 3 * ds - 10));
  TKDXInternalDBDirectAccessFile third(*pm, ptTableLocks);
  third.OpenInternalFile(start);
  EXPECT_EQ(third.GetSize(), 3 * ds - 10);
  EXPECT_TRUE(locker.UnlockFile());
  EXPECT_TRUE(file.LockFile());
  EXPECT_TRUE(file.UnlockFile());
}

TEST(KDXInternalDirectFileTest, ARegionLockAcrossPagesHoldsEveryByteUntilItIsReleasedWhole) {
  FileThroughTwoHandles two;
  const int32_t ds = two.Db.DataSize();
  TKDXInternalDBDirectAccessFile &file = two.File, &rival = two.Other;
  const int32_t firstOfSecond = ds - 10, firstOfThird = 2 * ds - 10, size = 3 * ds - 10;

  // A byte the rival holds on the third page: nothing is taken.
  ASSERT_TRUE(rival.LockByte(firstOfThird + 3));
  // Taking the region is all or nothing: one byte held elsewhere makes it fail, and the loop below
  // checks that no byte was left taken.
  EXPECT_FALSE(file.LockRegion(0, size));
  // Each probe locks and releases the byte through the rival, which succeeds only while the failed
  // region lock has left that byte unheld.
  for (const int32_t at : {0, firstOfSecond - 1, firstOfSecond, firstOfThird}) {
    EXPECT_TRUE(rival.LockByte(at)) << "left held at " << at;
    EXPECT_TRUE(rival.UnlockByte(at));
  }
  EXPECT_TRUE(rival.UnlockByte(firstOfThird + 3));

  ASSERT_TRUE(file.LockRegion(0, size));
  for (const int32_t at : {0, firstOfSecond - 1, firstOfSecond, firstOfThird, size - 1}) {
    EXPECT_FALSE(rival.LockByte(at)) << at;
    EXPECT_TRUE(rival.IsByteLocked(at)) << at;
  }
  // The region can only be released as the unit it was taken as.
  EXPECT_FALSE(file.UnlockByte(firstOfSecond)) << "one byte of a region is no lock of its own";
  EXPECT_TRUE(file.UnlockRegion(0, size));
  EXPECT_FALSE(rival.IsRegionLocked(0, size));
  EXPECT_FALSE(file.UnlockRegion(0, size)) << "released already";
  // A zero-length region succeeds and holds no byte.
  EXPECT_TRUE(file.LockRegion(5, 0));
  EXPECT_FALSE(rival.IsRegionLocked(0, size));
}

TEST(KDXInternalDirectFileTest, ErrorsCarryTheirCodesAndMessages) {
  TestDatabase db({.PageSize = 4096});
  auto pm = db.Open();
  // With 4096-byte pages, a 30-byte file still offers 4046 bytes. The messages below show writes
  // checked against the stored 30, while reads and locks are checked against 4046.
  const int32_t start = CreateCommitted(*pm, 30);
  TKDXInternalDBDirectAccessFile closed(*pm, ptTableLocks), open(*pm, ptTableLocks);
  open.OpenInternalFile(start);
  uint8_t buffer[64] = {};
  struct Case {
    std::function<void()> Call;
    int32_t Code;
    std::string Message;
  } cases[] = {
      {[&] { closed.GetSize(); }, 20156,
       "Cannot perform this operation (GetSize) on closed internal file - Native error: 20156"},
      {[&] { closed.DirectReadBuffer(buffer, 1, 0); }, 20156,
       "Cannot perform this operation (DirectReadBuffer) on closed internal file - Native error: 20156"},
      {[&] { closed.DirectWriteBuffer(buffer, 1, 0); }, 20156,
       "Cannot perform this operation (DirectWriteBuffer) on closed internal file - Native error: 20156"},
      {[&] { closed.LockFile(); }, 20156,
       "Cannot perform this operation (LockFile) on closed internal file - Native error: 20156"},
      {[&] { closed.UnlockFile(); }, 20156,
       "Cannot perform this operation (UnlockFile) on closed internal file - Native error: 20156"},
      {[&] { closed.LockByte(0); }, 20156,
       "Cannot perform this operation (LockByte) on closed internal file - Native error: 20156"},
      {[&] { closed.UnlockByte(0); }, 20156,
       "Cannot perform this operation (UnlockByte) on closed internal file - Native error: 20156"},
      {[&] { closed.IsByteLocked(0); }, 20156,
       "Cannot perform this operation (IsByteLocked) on closed internal file - Native error: 20156"},
      {[&] { closed.IsRegionLocked(0, 1); }, 20156,
       "Cannot perform this operation (IsRegionLocked) on closed internal file - Native error: 20156"},
      {[&] { open.CreateInternalFile(10); }, 20157,
       "Cannot create Internal file. File already exists. StartPageNo=" + std::to_string(start) +
           " - Native error: 20157"},
      {[&] { open.DirectWriteBuffer(buffer, 2, 29); }, 20158,
       "Cannot write after end of file. FileSize=30. Position=29, Count=2 - Native error: 20158"},
      {[&] { open.DirectReadBuffer(buffer, 1, 4047); }, 20159,
       "Seek position bigger then file size. FileSize=4046. Position=4047 - Native error: 20159"},
      {[&] { open.LockByte(-1); }, 20159,
       "Seek position bigger then file size. FileSize=4046. Position=-1 - Native error: 20159"},
      {[&] { open.IsRegionLocked(4000, 47); }, 20159,
       "Seek position bigger then file size. FileSize=4046. Position=4046 - Native error: 20159"},
      {[&] { TKDXInternalDBDirectAccessFile(*pm, ptActiveSessionList).OpenInternalFile(start); }, 20155,
       "Invalid PageType found: 7 but expecting: 5 - Native error: 20155"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Message);
    EXPECT_TRUE(RaisesKDXError(c.Call, c.Code, c.Message));
  }
  // Writing up to the stored end is allowed.
  EXPECT_NO_THROW(open.DirectWriteBuffer(buffer, 1, 29));
}

// A damaged link makes the chain end early or loop: opening stays bounded
// and offers only what the loaded pages hold.
TEST(KDXInternalDirectFileTest, DamagedChainsAreBounded) {
  TestDatabase db({.PageSize = 256});
  const int32_t ds = db.DataSize();
  auto pm = db.Open();
  const int32_t start = CreateCommitted(*pm, 3 * ds - 10);
  int32_t second;
  {
    TKDXInternalDBDirectAccessFile file(*pm, ptTableLocks);
    file.OpenInternalFile(start);
    second = file.Pages()[1];
  }
  std::vector<uint8_t> link(4);
  struct Case {
    const char* Name;
    int32_t SecondLinksTo;
  } cases[] = {{"ends early", -1}, {"loops back", start}, {"loops on itself", second}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    PutInt32(link.data(), c.SecondLinksTo);
    // Offset 10 of the second page is its link, so all three patches cut the walk after two pages,
    // either by ending the chain or by pointing back into it.
    testing::PatchFile(db.Name(), testing::PageFileOffset(second, 256) + 10, link);
    TKDXInternalDBDirectAccessFile file(*pm, ptTableLocks);
    file.OpenInternalFile(start);
    EXPECT_EQ(file.Pages().Count(), 2);
    // Two loaded pages offer 2 * 216 - 10 = 422 bytes, while the stored size stays 638.
    EXPECT_EQ(file.Size(), 2 * ds - 10);
    EXPECT_EQ(file.GetSize(), 3 * ds - 10);
    uint8_t byte = 1;
    // Together with the 30-byte case above, this shows writes are refused past the lower of the
    // stored size and what the loaded pages offer.
    EXPECT_TRUE(RaisesKDXError([&] { file.DirectWriteBuffer(&byte, 1, 2 * ds - 10); }, 20158,
                "Cannot write after end of file. FileSize=" + std::to_string(2 * ds - 10) +
                    ". Position=" + std::to_string(2 * ds - 10) + ", Count=1 - Native error: 20158"));
  }
}

TEST(KDXInternalDirectFileTest, DeleteFreesTheWholeChainAtCommit) {
  TestDatabase db({.PageSize = 256});
  auto pm = db.Open();
  const int32_t start = CreateCommitted(*pm, 500);
  TKDXInternalDBDirectAccessFile file(*pm, ptTableLocks);
  file.OpenInternalFile(start);
  std::vector<int32_t> pages;
  for (int32_t i = 0; i < file.Pages().Count(); ++i) pages.push_back(file.Pages()[i]);
  // 500 bytes plus the 10-byte header need (510 / 216) rounded up, which is 3 pages.
  ASSERT_EQ(pages.size(), 3u);
  file.DeleteInternalFile(-1);
  EXPECT_FALSE(file.IsOpen());
  pm->CommitSession(SystemSessionID);
  // Freed pages carry the freed version and are handed out again.
  for (int32_t no : pages) EXPECT_EQ(GetInt32(&db.Page(no)[4]), FreedPageVersion);
  TKDXInternalDBDirectAccessFile again(*pm, ptTableLocks);
  again.CreateInternalFile(10);
  EXPECT_NE(std::find(pages.begin(), pages.end(), again.StartPageNo()), pages.end());
  // The rollback drops the new file, so it is never committed.
  pm->RollbackSession(SystemSessionID);
}

}  // namespace
}  // namespace orrivane
