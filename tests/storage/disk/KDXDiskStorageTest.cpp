// Records and BLOB values of a table in a real database file: what one
// process commits another reads identically, deleting a record with a large
// value gives every page back to free space, and the BLOB pages' stored
// bytes, plain and enciphered, including pages whose buffers held other
// pages before.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string_view>
#include <vector>

#include "engine/foundation/compression/KDXCompression.h"

#include "engine/storage/page/KDXDiskPageManager.h"
#include "engine/storage/page/KDXFreeSpaceManager.h"
#include "engine/storage/table/record/KDXRecordBuffer.h"
#include "engine/storage/disk/KDXDiskBlobManager.h"
#include "engine/storage/disk/KDXDiskRecordManager.h"
#include "tests/support/StorageTestIds.h"
#include "platform/rtl/ByteOrder.h"
#include "tests/storage/TableTestSupport.h"
#include "tests/storage/TestDatabase.h"
#include "tests/support/Hex.h"
#include "platform/os/Clock.h"

namespace orrivane {
namespace {

using testing::Session;
using testing::TableID;
using testing::MemoField;

// ID INTEGER, NOTE MEMO: the managers of one table over an open file.
struct DiskTable {
  explicit DiskTable(TKDXDiskPageManager& Pages) : Pages(Pages) {
    testing::SetFields(Fields, [](TKDXFieldDefs& Defs) {
      testing::MakeFields(Defs, {{"ID", aftInteger}, {"NOTE", aftMemo}});
      Defs.GetFieldDef(MemoField)->SetBlobBlockSize(1024);
    });
    Records.SetRecordSize(Fields.FieldDefs().GetRecordBufferSize(), Fields.FieldDefs().GetStoredRecordSize());
  }
  std::vector<uint8_t> Buffer() const {
    return std::vector<uint8_t>(Fields.FieldDefs().GetRecordBufferSize() + RecordBufferTrailerSize, 0);
  }
  static std::vector<uint8_t> Value(int32_t ID) {
    std::vector<uint8_t> bytes(static_cast<size_t>(ID % 3 == 0 ? 0 : ID % 3 == 1 ? 90 + ID : 4500 + 100 * ID));
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(ID * 31 + i);
    return bytes;
  }
  TKDXRecordID Insert(int32_t ID) {
    std::vector<uint8_t> buffer = Buffer();
    PutInt32(buffer.data() + 1, ID);
    const std::vector<uint8_t> value = Value(ID);
    Blobs.PutBlobData(buffer.data(), MemoField, value.data(),
                      {1, static_cast<int64_t>(value.size()), static_cast<int64_t>(value.size())});
    Blobs.StoreBlobFields(Session, buffer.data(), nullptr);
    TKDXRecordID id;
    if (!Records.InsertRecord(Session, buffer.data(), id)) std::rethrow_exception(Records.InsertFailure());
    return id;
  }
  // Every record in storage order: its ID and whether its value is the one
  // written for that ID.
  std::vector<std::pair<int32_t, bool>> ReadAll() {
    std::vector<std::pair<int32_t, bool>> rows;
    std::vector<uint8_t> buffer = Buffer();
    TKDXNavigationInfo nav;
    nav.Mode = grmNext;
    nav.Bof = 1;
    nav.RecordBuffer = buffer.data();
    for (Records.GetRecord(Session, nav); nav.Result == nrFound; Records.GetRecord(Session, nav)) {
      const int32_t id = GetInt32(buffer.data() + 1);
      const uint8_t* data = nullptr;
      TKDXBlobDataInfo info;
      Blobs.GetBlobData(Session, buffer.data(), MemoField, data, info);
      const std::vector<uint8_t> got = data ? std::vector<uint8_t>(data, data + info.StoredSize) : std::vector<uint8_t>{};
      rows.emplace_back(id, got == Value(id) && IsFieldNull(buffer.data(), MemoField) == got.empty());
      Blobs.ReleaseBlobFields(buffer.data());
    }
    return rows;
  }

  TKDXDiskPageManager& Pages;
  TKDXBaseFieldManager Fields{nullptr};
  TKDXDiskRecordManager Records{&Pages, &Fields, TableID};
  TKDXDiskBlobManager Blobs{&Pages, &Records, &Fields};
};

int32_t UsedPages(TKDXDiskPageManager& Pages) {
  int32_t used = 0;
  for (int32_t p = 0; p < Pages.GetPageCount(); ++p) used += Pages.FreeSpace().IsPageUsed(p);
  return used;
}

TEST(KDXDiskStorage, WhatOneProcessCommitsAnotherReadsIdentically) {
  testing::TestDatabase db;
  auto pages = db.Open({.MultiUser = true});
  DiskTable table(*pages);
  table.Records.CreatePageIndex();
  table.Blobs.CreateBlobPageIndex();
  pages->CommitSession(SystemSessionID);
  std::vector<std::pair<int32_t, bool>> expected;
  for (int32_t id = 1; id <= 12; ++id) {
    table.Insert(id);
    expected.emplace_back(id, true);
  }
  pages->CommitSession(Session, true);
  ASSERT_EQ(table.ReadAll(), expected);
  uint8_t counters[8];
  int32_t offset = 0;
  table.Records.SaveCounters(counters, offset);
  const int32_t recordRoot = table.Records.PageIndexRoot(), blobRoot = table.Blobs.PageIndexRoot();

  EXPECT_EQ(testing::RunInChild([&] {
              auto mine = db.Open({.MultiUser = true});
              DiskTable reader(*mine);
              reader.Records.SetPageIndexRoot(recordRoot);
              reader.Blobs.SetPageIndexRoot(blobRoot);
              int32_t at = 0;
              reader.Records.LoadCounters(counters, at);
              if (reader.ReadAll() != expected) throw std::runtime_error("the other process reads other values");
              reader.Blobs.CheckCacheReleased();
            }),
            0);
}

TEST(KDXDiskStorage, DeletingTheLastRecordAndItsLargeValueGivesEveryPageBack) {
  testing::TestDatabase db;
  auto pages = db.Open({.MultiUser = false});
  DiskTable table(*pages);
  table.Records.CreatePageIndex();
  table.Blobs.CreateBlobPageIndex();
  pages->CommitSession(SystemSessionID);
  const int32_t baseline = UsedPages(*pages);
  const TKDXRecordID id = table.Insert(2);  // 4700 bytes: a large value
  pages->CommitSession(Session);
  EXPECT_EQ(UsedPages(*pages), baseline + 3) << "a record page and a large value of two pages";

  std::vector<uint8_t> buffer = table.Buffer();
  TKDXNavigationInfo nav;
  nav.RecordID = id;
  nav.RecordBuffer = buffer.data();
  table.Records.GetRecord(Session, nav);
  ASSERT_EQ(nav.Result, nrFound);
  table.Blobs.DeleteBlobFields(Session, buffer.data());
  ASSERT_TRUE(table.Records.DeleteRecord(Session, id));
  pages->CommitSession(Session);
  EXPECT_EQ(UsedPages(*pages), baseline);
  EXPECT_EQ(table.ReadAll(), (std::vector<std::pair<int32_t, bool>>{}));
}

// A value whose bytes are never 0, so that a byte left over from another
// page cannot pass for one of them.
TKDXBlobCacheEntry BlobValue(int32_t Size, uint8_t Seed) {
  TKDXBlobCacheEntry entry;
  entry.BlockCount = 1;
  entry.UncompressedSize = Size + 5;
  for (int32_t i = 0; i < Size; ++i) entry.Data.push_back(static_cast<uint8_t>(0x80 | ((Seed + i * 7) & 0x7F)));
  return entry;
}

std::vector<uint8_t> Bytes(const TKDXBlobCacheEntry& Value, size_t From, size_t Count) {
  return std::vector<uint8_t>(Value.Data.begin() + From, Value.Data.begin() + From + Count);
}

// The parts one after another, then zeros up to Size bytes.
std::vector<uint8_t> PageImage(std::initializer_list<std::vector<uint8_t>> Parts, size_t Size) {
  std::vector<uint8_t> bytes;
  for (const std::vector<uint8_t>& part : Parts) bytes.insert(bytes.end(), part.begin(), part.end());
  bytes.resize(Size, 0);
  return bytes;
}

// The BLOB pages of a file of 256-byte pages after three commits: two small
// values on a page, a value spanning three pages with its page list after
// its data, the first small value deleted beside a new value (which goes to
// a new page: the page gave up a value in the same transaction), and a
// value written into the room the deletion left. Plain, every byte of the
// five pages is pinned. Enciphered, the header is (its CRC covers the plain
// data part, the zeros after the values included) and so is a CRC of each
// stored page.
TEST(KDXDiskStorage, GoldenBlobPages) {
  using testing::HexToBytes;
  const TKDXBlobCacheEntry a = BlobValue(12, 1), b = BlobValue(20, 2), large = BlobValue(420, 3),
                           c = BlobValue(10, 4), d = BlobValue(8, 5);
  struct Case {
    const char* What;
    TKDXPassword Password;
    bool Enciphered;
  };
  const Case cases[] = {{"plain", {}, false}, {"enciphered", {"blob secret", 1}, true}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.What);
    ManualClock clock;
    testing::TestDatabase db({.PageSize = 256, .Password = k.Password});
    db.UseClock(clock);
    TKDXBlobRef refA, refB, refLarge, refC, refD;
    {
      auto pages = db.Open({.MultiUser = false});
      DiskTable table(*pages);
      table.Records.CreatePageIndex();
      table.Blobs.CreateBlobPageIndex();
      pages->CommitSession(SystemSessionID);
      table.Blobs.WriteBlobValue(Session, a, refA);
      table.Blobs.WriteBlobValue(Session, b, refB);
      table.Blobs.WriteBlobValue(Session, large, refLarge);
      pages->CommitSession(Session);
      table.Blobs.DeleteBlobValue(Session, refA);
      table.Blobs.WriteBlobValue(Session, c, refC);
      pages->CommitSession(Session);
      table.Blobs.WriteBlobValue(Session, d, refD);
      pages->CommitSession(Session);
    }
    ASSERT_EQ(refB, (TKDXBlobRef{4, 1}));
    ASSERT_EQ(refLarge, (TKDXBlobRef{5, LargeBlobID}));
    ASSERT_EQ(refC, (TKDXBlobRef{8, 0})) << "not where a value left in the same transaction";
    ASSERT_EQ(refD, (TKDXBlobRef{8, 1})) << "beside the last page's value";

    // Page header as the plain store writes it: "KDXP", version (the clock's
    // random start 0, +1 per write), type 11, no next page, no CRC, no
    // cipher, no owner.
    auto header = [](int Version) {
      return HexToBytes("4B445850 0" + std::to_string(Version) +
                        "000000 0B00 FFFFFFFF 00000000 0000 00 00 FFFFFFFF FFFFFFFF 0000 0000000000000000");
    };
    const std::vector<uint8_t> plain[] = {
        // B, id 1, moved down over A: count 1; id, BlockCount, StoredSize,
        // UncompressedSize; the bytes.
        PageImage({header(2), HexToBytes("0100  0100 01000000 1400000000000000 1900000000000000"), b.Data}, 256),
        // The large value's first page: its entry header with id 0, then
        // list page 7, list offset 20, three pages, then 184 data bytes.
        PageImage({header(1), HexToBytes("0000 01000000 A401000000000000 A901000000000000 07000000 1400 03000000"),
                   Bytes(large, 0, 184)},
                  256),
        PageImage({header(1), Bytes(large, 184, 216)}, 256),
        // The last 20 bytes, then the list: pages 5, 6, 7.
        PageImage({header(1), Bytes(large, 400, 20), HexToBytes("05000000 06000000 07000000")}, 256),
        // C and D.
        PageImage({header(2), HexToBytes("0200  0000 01000000 0A00000000000000 0F00000000000000"), c.Data,
                   HexToBytes("0100 01000000 0800000000000000 0D00000000000000"), d.Data},
                  256),
    };
    // Enciphered: the header with the CRC of the plain data part and cipher
    // 1, and the CRC of the stored page.
    struct Enciphered {
      const char* Header;
      uint32_t StoredCRC;
    };
    const Enciphered enciphered[] = {
        {"4B445850 02000000 0B00 FFFFFFFF E941B27B 0000 01 00 FFFFFFFF FFFFFFFF 0000 0000000000000000", 0xB10ED76B},
        {"4B445850 01000000 0B00 FFFFFFFF 1DEBB5EC 0000 01 00 FFFFFFFF FFFFFFFF 0000 0000000000000000", 0x38A2A0D3},
        {"4B445850 01000000 0B00 FFFFFFFF BBCDB7E7 0000 01 00 FFFFFFFF FFFFFFFF 0000 0000000000000000", 0x3F4EB971},
        {"4B445850 01000000 0B00 FFFFFFFF DDC82FF6 0000 01 00 FFFFFFFF FFFFFFFF 0000 0000000000000000", 0x0A4BACAC},
        {"4B445850 02000000 0B00 FFFFFFFF 3537 95D6 0000 01 00 FFFFFFFF FFFFFFFF 0000 0000000000000000", 0x4B6111DB},
    };
    for (int32_t i = 0; i < 5; ++i) {
      const std::vector<uint8_t> stored = db.Page(4 + i);
      ASSERT_EQ(stored.size(), 256u) << "page " << 4 + i;
      if (!k.Enciphered) {
        EXPECT_EQ(testing::BytesToHex(stored), testing::BytesToHex(plain[i])) << "page " << 4 + i;
        continue;
      }
      EXPECT_EQ(std::vector<uint8_t>(stored.begin(), stored.begin() + 40), HexToBytes(enciphered[i].Header))
          << "page " << 4 + i;
      EXPECT_EQ(GetUInt32(stored.data() + 14), CalcBufferCRC32(0, plain[i].data() + 40, 216))
          << "page " << 4 + i << ": the plain data is the plain file's";
      EXPECT_EQ(CalcBufferCRC32(0, stored.data(), 256), enciphered[i].StoredCRC) << "page " << 4 + i;
    }
  }
}

// A transaction that adds more pages than it holds writes the oldest ahead
// and gives their buffers to the next pages it adds, still holding the old
// pages' bytes. Every BLOB page after that must store exactly its values and
// zeros: small values one to a page, and values of two pages whose list
// follows the data on the second.
TEST(KDXDiskStorage, BlobPagesOnReusedBuffersStoreNoOldBytes) {
  testing::TestDatabase db({.PageSize = 256});
  auto pages = db.Open({.MultiUser = false});
  DiskTable table(*pages);
  table.Records.CreatePageIndex();
  table.Blobs.CreateBlobPageIndex();
  pages->CommitSession(SystemSessionID);
  // 150 + 22 bytes: one to a page; 300 bytes: 184 on the first page, 116 and
  // the list on the second.
  std::vector<std::pair<TKDXBlobCacheEntry, TKDXBlobRef>> values;
  for (int32_t i = 0; i < 1200; ++i) {
    values.emplace_back(BlobValue(i % 4 == 3 ? 300 : 150, static_cast<uint8_t>(i)), TKDXBlobRef{});
    table.Blobs.WriteBlobValue(Session, values.back().first, values.back().second);
  }
  ASSERT_GT(pages->WrittenAheadCount(Session), 0) << "buffers were reused";
  pages->CommitSession(Session);

  auto entryHeader = [](uint16_t ID, const TKDXBlobCacheEntry& Value) {
    std::vector<uint8_t> h(22);
    PutUInt16(h.data(), ID);
    PutInt32(h.data() + 2, Value.BlockCount);
    PutInt64(h.data() + 6, Value.StoredSize());
    PutInt64(h.data() + 14, Value.UncompressedSize);
    return h;
  };
  auto dataOf = [&](int32_t PageNo) {
    const std::vector<uint8_t> page = db.Page(PageNo);
    return std::vector<uint8_t>(page.begin() + DiskPageHeaderSize, page.end());
  };
  int32_t wrong = 0;
  for (const auto& [value, ref] : values) {
    std::vector<std::vector<uint8_t>> want, got;
    if (ref.BlobID != LargeBlobID) {
      want.push_back(PageImage({{1, 0}, entryHeader(ref.BlobID, value), value.Data}, 216));
      got.push_back(dataOf(ref.PageNo));
    } else {
      const std::vector<uint8_t> first = dataOf(ref.PageNo);
      const int32_t second = GetInt32(first.data() + 22);
      std::vector<uint8_t> list(12);
      PutInt32(list.data(), second);
      PutUInt16(list.data() + 4, 116);
      PutInt32(list.data() + 6, 2);
      std::vector<uint8_t> pageNos(8);
      PutInt32(pageNos.data(), ref.PageNo);
      PutInt32(pageNos.data() + 4, second);
      want.push_back(PageImage({entryHeader(0, value), std::vector<uint8_t>(list.begin(), list.begin() + 10),
                                Bytes(value, 0, 184)},
                               216));
      want.push_back(PageImage({Bytes(value, 184, 116), pageNos}, 216));
      got.push_back(first);
      got.push_back(dataOf(second));
    }
    if (got != want && ++wrong <= 3) {
      for (size_t p = 0; p < got.size(); ++p)
        EXPECT_EQ(testing::BytesToHex(got[p]), testing::BytesToHex(want[p])) << "value at page " << ref.PageNo;
    }
  }
  EXPECT_EQ(wrong, 0) << "values whose pages store other bytes";
}

}  // namespace
}  // namespace orrivane
