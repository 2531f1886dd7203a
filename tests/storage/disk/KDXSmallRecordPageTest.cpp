// The record page: how many slots a page takes, where the presence bitmap
// and the slots lie, and the slot operations and their refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/storage/disk/KDXSmallRecordPage.h"
#include "tests/storage/MemoryPageStore.h"
#include "tests/support/ExpectKDXError.h"
#include "tests/support/StorageTestIds.h"

namespace orrivane {
namespace {

using testing::MemoryPageStore;

using testing::Session;

TEST(KDXSmallRecordPage, RecordsPerPageIsTheWholeSlotsWithTheirPresenceBits) {
  struct Case {
    int32_t DataSize, StoredSize, Expected;
  };
  const Case cases[] = {
      {4056, 100, 40},   // 4055 / 100.125 = 40.5
      {4056, 4054, 1},   // the largest record that fits
      {4056, 4055, 0},   // 4055 / 4055.125 < 1
      {36, 5, 6},        // 35 / 5.125 = 6.8
      {9, 1, 7},         // 8 / 1.125 = 7.1: the bitmap's byte is kept back
      {65495, 1, 58216}, // the largest page: 65494 / 1.125 = 58216.9
      {801, 100, 7},     // 800 / 100.125 = 7.99
      {802, 100, 8},     // 801 / 100.125 = 8 exactly
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RecordsPerPage(c.DataSize, c.StoredSize), c.Expected) << c.DataSize << " / " << c.StoredSize;
    // The integer form agrees with the floating-point one it replaces.
    EXPECT_EQ(c.Expected, static_cast<int32_t>(std::trunc((c.DataSize - 1) / (c.StoredSize + 0.125))));
  }
}

// A 4096-byte page with 100-byte records: 40 slots behind a 5-byte bitmap.
struct PageFixture {
  MemoryPageStore Store{4096};
  TKDXPageHandle Page = Store.AddPage(Session, ptTableRecord);
  TKDXSmallRecordPage View{*Page, 40, 100};

  static std::vector<uint8_t> Record(uint8_t Fill) { return std::vector<uint8_t>(100, Fill); }
  TKDXRecordID Add(uint8_t Fill) {
    TKDXRecordID id;
    View.AddRecord(Record(Fill).data(), id);
    return id;
  }
};

TEST(KDXSmallRecordPage, GoldenLayoutOfFortySlotsBehindAFiveByteBitmap) {
  PageFixture f;
  EXPECT_EQ(f.View.BitmapSize(), 5);
  for (int i = 0; i < 10; ++i) f.Add(static_cast<uint8_t>(0xA0 + i));
  ASSERT_TRUE(f.View.DeleteRecord({f.Page->PageNo(), 1}));
  ASSERT_TRUE(f.View.DeleteRecord({f.Page->PageNo(), 8}));
  const uint8_t* data = f.Page->GetData();
  // Slots 0, 2..7, 9 used: bits 0 and 2..7 of byte 0, bit 1 of byte 1.
  EXPECT_EQ(std::vector<uint8_t>(data, data + 5), (std::vector<uint8_t>{0xFD, 0x02, 0x00, 0x00, 0x00}));
  // Slot s at 5 + 100 s; a deleted slot keeps its bytes.
  for (int s = 0; s < 10; ++s) {
    EXPECT_EQ(data[5 + 100 * s], 0xA0 + s) << s;
    EXPECT_EQ(data[5 + 100 * s + 99], 0xA0 + s) << s;
  }
  EXPECT_EQ(data[5 + 100 * 10], 0);
  EXPECT_EQ(data[5 + 100 * 40], 0);  // the last 51 bytes are not used
  EXPECT_TRUE(f.Page->Modified());
  EXPECT_EQ(f.View.CountRecords(), 8);
  // The next record takes the lowest free slot.
  EXPECT_EQ(f.Add(0xEE), (TKDXRecordID{f.Page->PageNo(), 1}));
}

TEST(KDXSmallRecordPage, SlotOperationsFollowTheBitmap) {
  PageFixture f;
  const int32_t no = f.Page->PageNo();
  for (int i = 0; i < 6; ++i) f.Add(static_cast<uint8_t>(i + 1));
  ASSERT_TRUE(f.View.DeleteRecord({no, 0}));
  ASSERT_TRUE(f.View.DeleteRecord({no, 3}));
  EXPECT_FALSE(f.View.DeleteRecord({no, 3}));
  EXPECT_FALSE(f.View.UpdateRecord(PageFixture::Record(9).data(), {no, 3}));
  EXPECT_EQ(f.Page->GetData()[5 + 300], 4);  // a refused update writes nothing
  ASSERT_TRUE(f.View.UpdateRecord(PageFixture::Record(9).data(), {no, 4}));
  std::vector<uint8_t> out(100);
  EXPECT_FALSE(f.View.ReadRecord({no, 3}, out.data()));
  EXPECT_FALSE(f.View.ReadRecord({no, 40}, out.data()));
  ASSERT_TRUE(f.View.ReadRecord({no, 4}, out.data()));
  EXPECT_EQ(out, PageFixture::Record(9));

  TKDXRecordID id;
  f.View.GetFirst(id);
  EXPECT_EQ(id, (TKDXRecordID{no, 1}));
  f.View.GetLast(id);
  EXPECT_EQ(id, (TKDXRecordID{no, 5}));
  id = {no, 2};
  ASSERT_TRUE(f.View.GetNext(id));
  EXPECT_EQ(id.SlotNo, 4);
  ASSERT_TRUE(f.View.GetPrior(id));
  EXPECT_EQ(id.SlotNo, 2);
  id = {no, 5};
  EXPECT_FALSE(f.View.GetNext(id));
  id = {no, 1};
  EXPECT_FALSE(f.View.GetPrior(id));
  struct Nth {
    int64_t N;
    uint16_t Slot;
  };
  for (const Nth& c : {Nth{0, 1}, Nth{1, 2}, Nth{2, 4}, Nth{3, 5}}) {
    f.View.GetNth(c.N, id);
    EXPECT_EQ(id.SlotNo, c.Slot) << c.N;
    EXPECT_EQ(f.View.CountBefore(id), c.N) << c.N;
  }
  EXPECT_EQ(f.View.CountBefore({no, 39}), 4);
  EXPECT_TRUE(RaisesKDXError([&] { f.View.GetNth(4, id); }, 20146, "Record not found - Native error: 20146"));
}

// The search by stored bytes: the used slots from a given one on whose
// bytes at the test's offset match, read in place; deleted slots keep
// their bytes and are passed over.
TEST(KDXSmallRecordPage, FindPassingTakesTheNextUsedSlotWithTheBytes) {
  PageFixture f;
  for (uint8_t fill : {7, 3, 7, 7, 5, 7}) f.Add(fill);  // slots 0-5
  ASSERT_TRUE(f.View.DeleteRecord({f.Page->PageNo(), 2}));
  TKDXStoredFieldTest test;
  test.StoredOffset = 96;
  test.Size = 4;
  test.Bytes = {7, 7, 7, 7};
  const struct {
    int32_t From;
    int32_t Found;  // -1: none
  } cases[] = {{0, 0}, {1, 3}, {3, 3}, {4, 5}, {6, -1}, {40, -1}, {-1, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.From);
    TKDXRecordID id;
    ASSERT_EQ(f.View.FindPassing(c.From, test, id), c.Found >= 0);
    if (c.Found >= 0) {
      EXPECT_EQ(id, (TKDXRecordID{f.Page->PageNo(), static_cast<uint16_t>(c.Found)}));
    }
  }
  // Only the bytes in the test's reach count: three of four sevens fail.
  test.Bytes = {7, 7, 7, 8};
  TKDXRecordID id;
  EXPECT_FALSE(f.View.FindPassing(0, test, id));
}

// The lowest free slot and the count of used ones, read from bitmaps of
// pages whose slot count is and is not a multiple of 8: empty, full, one
// free slot at each place, patterns, and bits set beyond the last slot
// (they name no slot: never taken, never counted).
TEST(KDXSmallRecordPage, FreeSlotAndCountFollowEveryBitOfTheBitmapUpToTheLastSlot) {
  for (const int32_t slots : {1, 7, 8, 9, 16, 17, 40, 63}) {
    MemoryPageStore store(4096);
    TKDXPageHandle page = store.AddPage(Session, ptTableRecord);
    TKDXSmallRecordPage view(*page, slots, 8);
    const int32_t bytes = view.BitmapSize();
    uint8_t* bitmap = page->GetData();
    std::vector<std::vector<bool>> patterns;
    patterns.emplace_back(slots, false);
    patterns.emplace_back(slots, true);
    for (int32_t free = 0; free < slots; ++free) {
      patterns.emplace_back(slots, true);
      patterns.back()[static_cast<size_t>(free)] = false;
    }
    for (uint32_t seed = 1; seed < 40; ++seed) {
      std::vector<bool> bits(static_cast<size_t>(slots));
      for (int32_t s = 0; s < slots; ++s) bits[static_cast<size_t>(s)] = ((seed * 2654435761u) >> (s % 29)) & 1;
      patterns.push_back(bits);
    }
    for (const std::vector<bool>& bits : patterns) {
      for (const bool strayBits : {false, true}) {
        std::memset(bitmap, 0, static_cast<size_t>(bytes));
        for (int32_t s = 0; s < bytes * 8; ++s) {
          const bool set = s < slots ? bits[static_cast<size_t>(s)] : strayBits;
          if (set) bitmap[s / 8] |= static_cast<uint8_t>(1u << (s % 8));
        }
        int32_t expectedFree = -1;
        int64_t expectedCount = 0;
        for (int32_t s = slots - 1; s >= 0; --s) {
          if (!bits[static_cast<size_t>(s)]) expectedFree = s;
          expectedCount += bits[static_cast<size_t>(s)];
        }
        SCOPED_TRACE(::testing::Message() << slots << " slots, first byte " << int{bitmap[0]} << ", stray "
                                          << strayBits);
        int32_t slot = -7;
        ASSERT_EQ(view.FindFreeSlot(slot), expectedFree >= 0);
        if (expectedFree >= 0) {
          EXPECT_EQ(slot, expectedFree);
        }
        EXPECT_EQ(view.CountRecords(), expectedCount);
      }
    }
  }
}

TEST(KDXSmallRecordPage, Refusals) {
  PageFixture f;
  EXPECT_TRUE(RaisesKDXError([&] { TKDXSmallRecordPage(*f.Page, 41, 100); }, 20140,
                             "Invalid number of records on page - Native error: 20140"));
  TKDXRecordID id;
  EXPECT_TRUE(RaisesKDXError([&] { f.View.GetFirst(id); }, 20143,
                             "Record not found. PageNo=" + std::to_string(f.Page->PageNo()) +
                                 ", PageRecordCount=0 - Native error: 20143"));
  EXPECT_TRUE(RaisesKDXError([&] { f.View.GetLast(id); }, 20144, "Record not found - Native error: 20144"));
  for (int i = 0; i < 40; ++i) f.Add(1);
  int32_t slot = 0;
  EXPECT_FALSE(f.View.FindFreeSlot(slot));
  EXPECT_TRUE(RaisesKDXError([&] { f.Add(2); }, 20141, "Cannot add record to page. Page is full - Native error: 20141"));
}

}  // namespace
}  // namespace orrivane
