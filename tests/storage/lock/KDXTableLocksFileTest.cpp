#include "engine/storage/lock/KDXTableLocksFile.h"

#include <gtest/gtest.h>

#include "tests/storage/TestDatabase.h"
#include "tests/support/Hex.h"
#include "tests/support/ExpectKDXError.h"

namespace orrivane {
namespace {

using testing::HexToBytes;
using testing::TestDatabase;

TEST(KDXTableLocksFileTest, FiveHundredConnectionsTakeSixThousandBytesOnTwoPages) {
  TestDatabase db({.PageSize = 4096});
  auto pm = db.Open();
  TKDXTableLocksFile locks(*pm);
  const int32_t start = locks.CreateLocksFile(500);
  EXPECT_EQ(locks.MaxConnections(), 500);
  pm->CommitSession(SystemSessionID);

  TKDXTableLocksFile opened(*pm);
  opened.OpenLocksFile(start);
  EXPECT_EQ(opened.StartPageNo(), start);
  EXPECT_EQ(opened.MaxConnections(), 500);
  ASSERT_NE(opened.File(), nullptr);
  EXPECT_EQ(opened.File()->GetSize(), 6000);
  EXPECT_EQ(opened.File()->Pages().Count(), 2);
  std::vector<uint8_t> page = db.Page(start);
  EXPECT_EQ(std::vector<uint8_t>(page.begin() + 8, page.begin() + 10), HexToBytes("0700"));
  EXPECT_EQ(std::vector<uint8_t>(page.begin() + 40, page.begin() + 50), HexToBytes("0A 70170000 00000000 00"));
}

// The areas of a file for N = 3: five mode rows and the record-lock row of
// three bytes each, then three six-byte record ids.
TEST(KDXTableLocksFileTest, AreasOfEachSlot) {
  TestDatabase db({.PageSize = 4096});
  auto pm = db.Open();
  TKDXTableLocksFile locks(*pm);
  locks.CreateLocksFile(3);
  struct Case {
    int32_t Slot, Mode, ModeByte, RecordByte, RecordID;
  } cases[] = {
      {0, 0, 0, 15, 18},
      {2, 0, 2, 17, 30},
      {1, 1, 4, 16, 24},
      {0, 4, 12, 15, 18},
      {2, 4, 14, 17, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "slot " << c.Slot << " mode " << c.Mode);
    EXPECT_EQ(locks.ModeBytePosition(c.Slot, c.Mode), c.ModeByte);
    EXPECT_EQ(locks.RecordLockBytePosition(c.Slot), c.RecordByte);
    EXPECT_EQ(locks.RecordIDPosition(c.Slot), c.RecordID);
  }
  // The last record id ends at the file's last byte.
  EXPECT_EQ(locks.RecordIDPosition(2) + TKDXTableLocksFile::RecordIDSize, 12 * 3);
}

// A file keeps the N it was made with: opening it never takes the
// database's current number of connections.
TEST(KDXTableLocksFileTest, KeepsTheSlotCountItWasCreatedWith) {
  TestDatabase db({.PageSize = 256});
  auto pm = db.Open();
  TKDXTableLocksFile small(*pm), large(*pm);
  const int32_t smallStart = small.CreateLocksFile(3);
  const int32_t largeStart = large.CreateLocksFile(40);  // 480 bytes: three 216-byte pages
  pm->CommitSession(SystemSessionID);
  struct Case {
    int32_t Start, N, Pages;
  } cases[] = {{smallStart, 3, 1}, {largeStart, 40, 3}};
  for (const Case& c : cases) {
    TKDXTableLocksFile opened(*pm);
    opened.OpenLocksFile(c.Start);
    EXPECT_EQ(opened.MaxConnections(), c.N);
    EXPECT_EQ(opened.File()->Pages().Count(), c.Pages);
  }
}

// A record id written in place is read by another process's handle at
// once, without a commit.
TEST(KDXTableLocksFileTest, RecordIdsAreSharedInPlace) {
  TestDatabase db({.PageSize = 256});
  auto pm = db.Open();
  auto other = db.Open();
  TKDXTableLocksFile writer(*pm), reader(*other);
  const int32_t start = writer.CreateLocksFile(20);
  pm->CommitSession(SystemSessionID);
  writer.OpenLocksFile(start);
  reader.OpenLocksFile(start);
  const std::vector<uint8_t> id = HexToBytes("0B0000000200");
  // Slot 14's id, file bytes 204 to 209, runs from the first page onto the
  // second (file byte 206 is the second page's first).
  writer.File()->DirectWriteBuffer(id.data(), 6, writer.RecordIDPosition(14));
  std::vector<uint8_t> seen(6);
  reader.File()->DirectReadBuffer(seen.data(), 6, reader.RecordIDPosition(14));
  EXPECT_EQ(seen, id);
  EXPECT_EQ(pm->DirtyPageCount(SystemSessionID), 0);
}

TEST(KDXTableLocksFileTest, DeleteFreesThePagesAndCloses) {
  TestDatabase db({.PageSize = 4096});
  auto pm = db.Open();
  TKDXTableLocksFile locks(*pm);
  const int32_t start = locks.CreateLocksFile(10);
  pm->CommitSession(SystemSessionID);
  locks.OpenLocksFile(start);
  locks.DeleteLocksFile();
  EXPECT_EQ(locks.File(), nullptr);
  EXPECT_EQ(locks.MaxConnections(), 0);
  pm->CommitSession(SystemSessionID);
  EXPECT_EQ(GetInt32(&db.Page(start)[4]), FreedPageVersion);
  EXPECT_TRUE(RaisesKDXError([&] { locks.StartPageNo(); }, 10483, "Nil pointer occured - Native error: 10483"));
}

}  // namespace
}  // namespace orrivane
