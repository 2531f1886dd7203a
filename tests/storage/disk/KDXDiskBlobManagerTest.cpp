// A disk table's BLOB values: the small-BLOB page layout and its shift on
// delete, where the small/large border lies, large chains and their page
// list, damaged chains, the probe of id 255, and the cache that record
// buffers reach through checked handles.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/foundation/stream/KDXMemoryStream.h"
#include "engine/storage/table/record/KDXRecordBuffer.h"
#include "engine/storage/disk/KDXDiskBlobManager.h"
#include "engine/storage/disk/KDXDiskRecordManager.h"
#include "engine/storage/disk/KDXSmallBlobPage.h"
#include "tests/support/StorageTestIds.h"
#include "platform/rtl/ByteOrder.h"
#include "tests/storage/MemoryPageStore.h"
#include "tests/storage/TableTestSupport.h"
#include "tests/support/ExpectKDXError.h"

namespace orrivane {
namespace {

using testing::MemoryPageStore;

using testing::Session;
using testing::TableID;
using testing::MemoField;

// ID INTEGER, NOTE MEMO over 4096-byte pages (PageDataSize 4056).
struct DiskBlobManagerFixture {
  // Pages of 4096 bytes leave 4056 bytes of data each; the small/large border and the page counts
  // checked below all follow from that 4056.
  MemoryPageStore Store{4096};
  TKDXBaseFieldManager Fields{nullptr};
  std::unique_ptr<TKDXDiskRecordManager> Records;
  std::unique_ptr<TKDXDiskBlobManager> Blobs;

  DiskBlobManagerFixture() {
    testing::SetFields(Fields, [](TKDXFieldDefs& Defs) {
      testing::MakeFields(Defs, {{"ID", aftInteger}, {"NOTE", aftMemo}});
      // The memo field's BLOB block size is set in the field definition before the record and BLOB
      // managers are built over these fields.
      Defs.GetFieldDef(MemoField)->SetBlobBlockSize(1024);
    });
    Records = std::make_unique<TKDXDiskRecordManager>(&Store, &Fields, TableID);
    Records->SetRecordSize(Fields.FieldDefs().GetRecordBufferSize(), Fields.FieldDefs().GetStoredRecordSize());
    Records->CreatePageIndex();
    Blobs = std::make_unique<TKDXDiskBlobManager>(&Store, Records.get(), &Fields);
    Blobs->CreateBlobPageIndex();
    // Committing the index roots made above under the system session stores them, so page counts
    // taken at the start of a test include them and a test sees only the pages its values add.
    Store.CommitSession(SystemSessionID);
  }
  // Runs at the end of every test and of each loop iteration that makes its own fixture, so a
  // cache entry still held fails the test there.
  ~DiskBlobManagerFixture() { EXPECT_EQ(Blobs->CachedCount(), 0) << "every cache entry was released"; }

  // BlockCount 3 and UncompressedSize twice the stored size are counts the manager stores as
  // given; the golden header shows them as 3 and 200 for a 100-byte value.
  static TKDXBlobCacheEntry Value(int64_t Size, uint8_t Seed) {
    TKDXBlobCacheEntry entry;
    entry.BlockCount = 3;
    entry.UncompressedSize = Size * 2;
    // The bytes run Seed, Seed+7, Seed+14 and wrap at 256, so values written with different seeds
    // differ from their first byte.
    for (int64_t i = 0; i < Size; ++i) entry.Data.push_back(static_cast<uint8_t>(Seed + i * 7));
    return entry;
  }
  std::vector<uint8_t> Buffer() const {
    // The record buffer plus the trailer that record buffers carry after their data, zeroed so no
    // field is set by chance.
    return std::vector<uint8_t>(Fields.FieldDefs().GetRecordBufferSize() + RecordBufferTrailerSize, 0);
  }
  TKDXBlobCacheEntry Read(const TKDXBlobRef& Ref) {
    // A fresh entry each time, so nothing from an earlier read can pass for the value.
    TKDXBlobCacheEntry entry;
    Blobs->ReadBlobValue(Session, entry, Ref);
    return entry;
  }
  // The committed data part of a page.
  std::vector<uint8_t> Data(int32_t PageNo) const { return Store.Data(PageNo); }
};

void ExpectSameValue(const TKDXBlobCacheEntry& Got, const TKDXBlobCacheEntry& Want, const char* What) {
  EXPECT_EQ(Got.BlockCount, Want.BlockCount) << What;
  EXPECT_EQ(Got.UncompressedSize, Want.UncompressedSize) << What;
  // A value read from the store is not marked as changed, unlike one put into a record buffer
  // through PutBlobData.
  EXPECT_FALSE(Got.Modified) << What;
  EXPECT_EQ(Got.Data, Want.Data) << What;
}

TEST(KDXDiskBlobManager, GoldenSmallBlobPageAndTheShiftOnDelete) {
  DiskBlobManagerFixture f;
  TKDXBlobRef first, second;
  f.Blobs->WriteBlobValue(Session, DiskBlobManagerFixture::Value(100, 1), first);
  f.Blobs->WriteBlobValue(Session, DiskBlobManagerFixture::Value(100, 2), second);
  f.Store.CommitSession(Session);
  // Two 100-byte values fit one small-BLOB page, so both land on it, with ids given in the order
  // they were written.
  ASSERT_EQ(first.PageNo, second.PageNo);
  EXPECT_EQ(first.BlobID, 0);
  EXPECT_EQ(second.BlobID, 1);
  // UsedBytes leaves out the 2-byte count: each entry is a 22-byte header plus 100 data bytes, so
  // 2 × 122 = 244.
  EXPECT_EQ(f.Blobs->UsedBytes(Session, first.PageNo), 244);
  std::vector<uint8_t> data = f.Data(first.PageNo);
  // The header is little-endian: a count of 2, then the first entry's id 0, BlockCount 3,
  // StoredSize 100 and UncompressedSize 200, so its data fills bytes 24 to 124.
  const std::vector<uint8_t> header0 = {2, 0,                                      // Count
                                        0, 0,                                      // id 0
                                        3, 0, 0, 0,                                // BlockCount
                                        100, 0, 0, 0, 0, 0, 0, 0,                  // StoredSize
                                        200, 0, 0, 0, 0, 0, 0, 0};                 // UncompressedSize
  EXPECT_EQ(std::vector<uint8_t>(data.begin(), data.begin() + 24), header0);
  EXPECT_EQ(std::vector<uint8_t>(data.begin() + 24, data.begin() + 124), DiskBlobManagerFixture::Value(100, 1).Data);
  // The second entry starts right after the first one's data: its id at 124, its 22-byte header up
  // to 146, and its data at 146 to 246.
  EXPECT_EQ(GetUInt16(data.data() + 124), 1);  // the second entry's id
  EXPECT_EQ(std::vector<uint8_t>(data.begin() + 146, data.begin() + 246), DiskBlobManagerFixture::Value(100, 2).Data);

  // DeleteBlobValue also resets the reference it was given to the empty one.
  f.Blobs->DeleteBlobValue(Session, first);
  EXPECT_EQ(first, TKDXBlobRef{});
  f.Store.CommitSession(Session);
  data = f.Data(second.PageNo);
  EXPECT_EQ(GetUInt16(data.data()), 1);
  // Entries stay packed: deleting id 0 moves the rest down over it, keeping their ids, and zeroes
  // the 122 bytes freed at the end.
  EXPECT_EQ(GetUInt16(data.data() + 2), 1) << "the second entry moved down to offset 2";
  EXPECT_EQ(std::vector<uint8_t>(data.begin() + 24, data.begin() + 124), DiskBlobManagerFixture::Value(100, 2).Data);
  EXPECT_EQ(std::vector<uint8_t>(data.begin() + 124, data.begin() + 246), std::vector<uint8_t>(122, 0));
  EXPECT_EQ(f.Blobs->UsedBytes(Session, second.PageNo), 122);
  ExpectSameValue(f.Read(second), DiskBlobManagerFixture::Value(100, 2), "the moved value");
}

TEST(KDXDiskBlobManager, SizesAroundTheSmallLargeBorder) {
  struct Case {
    const char* What;
    int64_t Size;
    bool Large;
    int32_t ListOffset;  // in the list page; -1: not large
    int32_t PageCount;
    bool ListOnNewPage;
  };
  // A small value fits while Size plus 24 bytes (count and entry header) stays below 4056. A large
  // first page keeps 32 header bytes and 4024 data bytes; for 4032 the 8 remaining bytes go on
  // page two with the list right after them, while 8080 fills two pages exactly and the list
  // starts a third page. With 12130, the third page holds 4050 bytes and the 12-byte list of three
  // pages has only 6 bytes left there.
  const Case cases[] = {
      {"4031 + 24 < 4056 is small", 4031, false, -1, 0, false},
      {"4032 is large: 4024 bytes, then 8 and the list", 4032, true, 8, 2, false},
      {"4024 + 4056 fills both pages: the list starts a page", 4024 + 4056, true, 0, 2, true},
      {"a list that runs past its page continues on a chained page", 4024 + 4056 + 4050, true, 4050, 3, false},
  };
  for (const Case& c : cases) {
    DiskBlobManagerFixture f;
    // Taken after the fixture, so the difference counts only the pages of this value.
    const size_t pagesBefore = f.Store.Stored.size();
    TKDXBlobRef ref;
    f.Blobs->WriteBlobValue(Session, DiskBlobManagerFixture::Value(c.Size, 9), ref);
    f.Store.CommitSession(Session);
    EXPECT_EQ(ref.BlobID == LargeBlobID, c.Large) << c.What;
    if (c.Large) {
      const std::vector<uint8_t> first = f.Data(ref.PageNo);
      // Offsets in a large value's first page: 6 holds the 64-bit stored size, 22 the page of the
      // list, 26 the list's offset in it, 28 the count of data pages, and the data starts at 32.
      const int32_t listPage = GetInt32(first.data() + 22);
      EXPECT_EQ(GetUInt16(first.data() + 26), c.ListOffset) << c.What;
      EXPECT_EQ(GetInt32(first.data() + 28), c.PageCount) << c.What;
      EXPECT_EQ(GetInt64(first.data() + 6), c.Size) << c.What;
      const TKDXBlobCacheEntry value = DiskBlobManagerFixture::Value(c.Size, 9);
      EXPECT_EQ(std::vector<uint8_t>(first.begin() + 32, first.begin() + 40),
                std::vector<uint8_t>(value.Data.begin(), value.Data.begin() + 8))
          << c.What;
      const size_t dataPages = static_cast<size_t>(c.PageCount) + (c.ListOnNewPage ? 1 : 0);
      // The pages added are the data pages, plus a page of its own for a list that starts one,
      // plus the chained page a list that runs over needs.
      EXPECT_EQ(f.Store.Stored.size() - pagesBefore, dataPages + (c.ListOffset == 4050 ? 1 : 0)) << c.What;
      const std::vector<uint8_t> list = f.Data(listPage);
      EXPECT_EQ(GetInt32(list.data() + c.ListOffset), ref.PageNo) << c.What << ": the list names the first page first";
    } else {
      // A small value uses its 22-byte entry header plus its data; the page's count is not counted
      // here either.
      EXPECT_EQ(f.Blobs->UsedBytes(Session, ref.PageNo), c.Size + 22) << c.What;
    }
    ExpectSameValue(f.Read(ref), DiskBlobManagerFixture::Value(c.Size, 9), c.What);
    EXPECT_EQ(f.Blobs->IsLargeBlob(Session, ref), c.Large) << c.What;
    f.Blobs->DeleteBlobValue(Session, ref);
    f.Store.CommitSession(Session);
    // Deleting the value and committing gives the store back the count it had before the write.
    EXPECT_EQ(f.Store.Stored.size(), pagesBefore) << c.What << ": every page of the value is freed";
  }
}

TEST(KDXDiskBlobManager, DamagedLargeChainsAreRefused) {
  struct Case {
    const char* What;
    int32_t Offset;  // in the first page's data
    std::vector<uint8_t> Bytes;
  };
  const Case cases[] = {
      {"page count not matching the size", 28, {200, 0, 0, 0}},
      {"a size that would be small", 6, {10, 0, 0, 0, 0, 0, 0, 0}},
      {"a negative size", 6, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"a list pointer into the data", 26, {0, 0}},
  };
  for (const Case& c : cases) {
    DiskBlobManagerFixture f;
    TKDXBlobRef ref;
    // 6000 bytes make a two-page chain: 4024 bytes on the first page, 1976 on the second with the
    // list after them; each case then patches one field of the first page's header.
    f.Blobs->WriteBlobValue(Session, DiskBlobManagerFixture::Value(6000, 4), ref);
    f.Store.CommitSession(Session);
    {
      // The page is taken for writing and marked modified so that the commit below stores the
      // patched bytes.
      TKDXPageHandle page = f.Store.GetPage(Session, ref.PageNo, true, ptTableBlob);
      std::copy(c.Bytes.begin(), c.Bytes.end(), page->GetData() + c.Offset);
      page->MarkModified();
    }
    f.Store.CommitSession(Session);
    // The reader checks the header against the chain before it follows it, so each kind of damage
    // is refused with 20162 instead of being read.
    EXPECT_TRUE(RaisesKDXError([&] { f.Read(ref); }, 20162, "Cannot read BLOB field value - Native error: 20162"))
        << c.What;
  }
}

// A reference to an entry its small-BLOB page does not hold (the value was
// deleted, or the page never got it) is no value: reading it is refused,
// never taken for an empty value.
TEST(KDXDiskBlobManager, ASmallValueItsPageDoesNotHoldIsRefused) {
  DiskBlobManagerFixture f;
  TKDXBlobRef first, second;
  f.Blobs->WriteBlobValue(Session, DiskBlobManagerFixture::Value(100, 1), first);
  f.Blobs->WriteBlobValue(Session, DiskBlobManagerFixture::Value(100, 2), second);
  f.Store.CommitSession(Session);
  // Copied first, because DeleteBlobValue clears the reference it deletes.
  const TKDXBlobRef deleted = first;
  f.Blobs->DeleteBlobValue(Session, first);
  f.Store.CommitSession(Session);
  // Id 0 was deleted and the survivor kept id 1, while id 7 was never given on that page; neither
  // names an entry.
  for (const TKDXBlobRef& ref : {deleted, TKDXBlobRef{second.PageNo, 7}}) {
    EXPECT_TRUE(RaisesKDXError([&] { f.Read(ref); }, 20162, "Cannot read BLOB field value - Native error: 20162"))
        << "id " << ref.BlobID;
  }
  ExpectSameValue(f.Read(second), DiskBlobManagerFixture::Value(100, 2), "the value the page holds");
}

TEST(KDXDiskBlobManager, IdTwoFiftyFiveIsReadWhicheverWaySucceeds) {
  DiskBlobManagerFixture f;
  TKDXBlobRef large, small;
  // 5000 bytes are over the border and make a chain, while 50 bytes go on a small-BLOB page.
  f.Blobs->WriteBlobValue(Session, DiskBlobManagerFixture::Value(5000, 1), large);
  f.Blobs->WriteBlobValue(Session, DiskBlobManagerFixture::Value(50, 2), small);
  f.Store.CommitSession(Session);
  // Older files wrote id 255 for values of both kinds.
  {
    TKDXPageHandle page = f.Store.GetPage(Session, small.PageNo, true, ptTableBlob);
    // Offset 2 is the id of the page's first entry, as the golden layout shows.
    PutUInt16(page->GetData() + 2, AmbiguousBlobID);
    page->MarkModified();
  }
  f.Store.CommitSession(Session);
  small.BlobID = AmbiguousBlobID;
  ExpectSameValue(f.Read(small), DiskBlobManagerFixture::Value(50, 2), "a small value with id 255");
  // The same id on the large value's first page is read too, so the id alone does not decide which
  // kind of value a page holds.
  ExpectSameValue(f.Read({large.PageNo, AmbiguousBlobID}), DiskBlobManagerFixture::Value(5000, 1), "a large value with id 255");
}

TEST(KDXDiskBlobManager, RecordBuffersReachTheCacheOnlyThroughHandlesItHolds) {
  DiskBlobManagerFixture f;
  std::vector<uint8_t> buffer = f.Buffer();
  const TKDXBlobCacheEntry value = DiskBlobManagerFixture::Value(300, 5);
  // The value goes into the cache with BlockCount 3, UncompressedSize 600 and StoredSize 300, the
  // order the checks after the store read them back in.
  f.Blobs->PutBlobData(buffer.data(), MemoField, value.Data.data(), {3, 600, 300});
  EXPECT_FALSE(IsFieldNull(buffer.data(), MemoField));
  TKDXBlobCacheEntry* entry = nullptr;
  f.Blobs->GetBlobRef(buffer.data(), MemoField, &entry);
  ASSERT_NE(entry, nullptr);
  EXPECT_TRUE(entry->Modified);

  // A copy of the buffer keeps the handle; once the entry is freed through
  // the original, the copy finds nothing instead of freed memory.
  std::vector<uint8_t> copy = buffer;
  // Without force, an entry marked Modified is kept; CheckCacheReleased raises 20150 for as long
  // as any entry remains.
  f.Blobs->FreeCachedBlob(buffer.data(), MemoField, false);
  EXPECT_EQ(f.Blobs->CachedCount(), 1) << "a modified entry stays unless forced";
  EXPECT_TRUE(RaisesKDXError([&] { f.Blobs->CheckCacheReleased(); }, 20150, "Blob cache not released - Native error: 20150"));
  f.Blobs->FreeCachedBlob(buffer.data(), MemoField, true);
  // The forced free clears the 32-bit handle kept 6 bytes into the field's place in the record
  // buffer.
  EXPECT_EQ(GetUInt32(buffer.data() + f.Fields.FieldDefs().GetFieldDef(MemoField)->BufferOffset() + 6), 0u);
  // The copy still holds the old handle, but the cache no longer does, so the lookup gives null.
  f.Blobs->GetBlobRef(copy.data(), MemoField, &entry);
  EXPECT_EQ(entry, nullptr);
  PutUInt32(copy.data() + f.Fields.FieldDefs().GetFieldDef(MemoField)->BufferOffset() + 6, 0xDEADBEEF);
  f.Blobs->GetBlobRef(copy.data(), MemoField, &entry);
  EXPECT_EQ(entry, nullptr) << "a forged handle reaches nothing";

  // Store on insert: the value is written, the entry freed; a re-read gets it.
  f.Blobs->PutBlobData(buffer.data(), MemoField, value.Data.data(), {3, 600, 300});
  // A null old record stands for an insert: the value is written with no earlier value to delete,
  // and its cache entry is freed.
  f.Blobs->StoreBlobFields(Session, buffer.data(), nullptr);
  EXPECT_EQ(f.Blobs->CachedCount(), 0);
  const TKDXBlobRef stored = f.Blobs->GetBlobRef(buffer.data(), MemoField);
  ASSERT_TRUE(stored.Stored());
  const uint8_t* data = nullptr;
  TKDXBlobDataInfo info;
  // With no cache entry left, the value is read from its pages, and its counts come from the
  // stored header.
  f.Blobs->GetBlobData(Session, buffer.data(), MemoField, data, info);
  EXPECT_EQ(info.BlockCount, 3);
  EXPECT_EQ(info.UncompressedSize, 600);
  ASSERT_EQ(info.StoredSize, 300);
  EXPECT_EQ(std::vector<uint8_t>(data, data + 300), value.Data);

  // A record read again has no handle: change detection must still see the
  // same record (the handle is not part of the compared bytes).
  std::vector<uint8_t> reread = f.Buffer();
  // Only the stored reference is written into the fresh buffer, as a record read from the table
  // would carry it.
  f.Blobs->SetBlobRef(reread.data(), MemoField, stored);
  EXPECT_TRUE(f.Fields.RecordBuffersEqual(buffer.data(), reread.data()));

  // An empty value makes the field NULL and deletes the stored one.
  const std::vector<uint8_t> asStored = buffer;  // the record as the insert stored it
  // A null value with zero counts marks the field NULL instead of caching an empty entry.
  f.Blobs->PutBlobData(buffer.data(), MemoField, nullptr, {0, 0, 0});
  EXPECT_TRUE(IsFieldNull(buffer.data(), MemoField));
  // The old record gives StoreBlobFields the stored reference that the NULL replaces, which it
  // deletes.
  f.Blobs->StoreBlobFields(Session, buffer.data(), asStored.data());
  EXPECT_FALSE(f.Blobs->GetBlobRef(buffer.data(), MemoField).Stored());
  f.Store.CommitSession(Session);
  // -1 here: the page held only this value and is gone once the commit frees it.
  EXPECT_EQ(f.Blobs->UsedBytes(Session, stored.PageNo), -1);
  f.Blobs->GetBlobData(Session, buffer.data(), MemoField, data, info);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(info.StoredSize, 0);
  // Releases whatever the buffer still refers to in the cache, so the check after it and the
  // fixture's destructor find nothing held.
  f.Blobs->ReleaseBlobFields(buffer.data());
  f.Blobs->CheckCacheReleased();
}

// Emptying the table deletes every record's values: the BLOB pages are
// freed at commit and only the two index roots stay.
TEST(KDXDiskBlobManager, EmptyingTheTableFreesEveryValue) {
  DiskBlobManagerFixture f;
  const size_t pagesBefore = f.Store.Stored.size();
  for (int32_t i = 0; i < 6; ++i) {
    std::vector<uint8_t> buffer = f.Buffer();
    PutInt32(buffer.data() + 1, i);
    // Even records get 700-byte small values and odd ones 5000-byte chains, so both kinds of page
    // are emptied.
    const TKDXBlobCacheEntry value = DiskBlobManagerFixture::Value(i % 2 ? 5000 : 700, static_cast<uint8_t>(i));
    f.Blobs->PutBlobData(buffer.data(), MemoField, value.Data.data(), {1, 1, value.StoredSize()});
    f.Blobs->StoreBlobFields(Session, buffer.data(), nullptr);
    TKDXRecordID id;
    ASSERT_TRUE(f.Records->InsertRecord(Session, buffer.data(), id));
  }
  f.Store.CommitSession(Session);
  // Each of the three chains takes two pages (4024 bytes plus 976 and the list), so the values
  // alone add more than six pages.
  EXPECT_GT(f.Store.Stored.size(), pagesBefore + 6);
  f.Blobs->EmptyBlobs(Session);
  f.Records->EmptyTable(Session);
  f.Store.CommitSession(Session);
  // Back to the fixture's count: only the index roots made when the fixture was built remain.
  EXPECT_EQ(f.Store.Stored.size(), pagesBefore);
}

// A stored value read into a stream: its stored bytes at the stream's
// position and its counts in the descriptor; a NULL field zeroes them; a
// non-NULL field without a stored value is refused.
TEST(KDXDiskBlobManager, ReadingIntoAStreamGivesTheStoredBytesAndCounts) {
  DiskBlobManagerFixture f;
  const TKDXBlobCacheEntry value = DiskBlobManagerFixture::Value(5000, 3);
  std::vector<uint8_t> buffer = f.Buffer();
  f.Blobs->PutBlobData(buffer.data(), MemoField, value.Data.data(), {3, 10000, 5000});
  f.Blobs->StoreBlobFields(Session, buffer.data(), nullptr);
  f.Store.CommitSession(Session);

  TKDXMemoryStream stream;
  // The stream's position is left after "ab", so the value is written after those two bytes rather
  // than over them.
  stream.Write("ab", 2);
  TKDXBLOBStreamDescriptor descriptor;
  f.Blobs->ReadBlobIntoStream(Session, buffer.data(), MemoField, stream, descriptor);
  EXPECT_EQ(descriptor.BlockCount, 3);
  EXPECT_EQ(descriptor.UncompressedSize, 10000);
  // 2 bytes already there plus the 5000 stored bytes.
  ASSERT_EQ(stream.GetSize(), 5002);
  std::vector<uint8_t> bytes(5002);
  stream.SetPosition(0);
  stream.Read(bytes.data(), 5002);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 2, bytes.end()), value.Data);
  f.Blobs->ReleaseBlobFields(buffer.data());

  SetFieldNull(buffer.data(), MemoField, true);
  f.Blobs->ReadBlobIntoStream(Session, buffer.data(), MemoField, stream, descriptor);
  EXPECT_EQ(descriptor.BlockCount, 0);
  EXPECT_EQ(descriptor.UncompressedSize, 0);
  // A NULL field zeroes the descriptor and writes nothing, so the stream keeps its 5002 bytes.
  EXPECT_EQ(stream.GetSize(), 5002);

  SetFieldNull(buffer.data(), MemoField, false);
  // An empty reference on a field not marked NULL names no value, so the read is refused with
  // 20162.
  f.Blobs->SetBlobRef(buffer.data(), MemoField, {});
  EXPECT_TRUE(RaisesKDXError([&] { f.Blobs->ReadBlobIntoStream(Session, buffer.data(), MemoField, stream, descriptor); },
                             20162, "Cannot read BLOB field value - Native error: 20162"));
}

// A large value whose third page cannot be had leaves, once the session's
// pages are rolled back, nothing in the store.
TEST(KDXDiskBlobManager, LargeValueFailingPartWayLeavesNothingAfterRollback) {
  DiskBlobManagerFixture f;
  TKDXBlobRef kept;
  f.Blobs->WriteBlobValue(Session, DiskBlobManagerFixture::Value(100, 1), kept);
  f.Store.CommitSession(Session);
  const auto before = f.Store.Stored;
  // The 10000-byte value needs three data pages (4024, 4056 and 1920 bytes), and the fault is set
  // to fall on the third one.
  f.Store.FailAllocationAt = f.Store.Allocations + 3;
  TKDXBlobRef ref;
  EXPECT_TRUE(RaisesKDXError([&] { f.Blobs->WriteBlobValue(Session, DiskBlobManagerFixture::Value(10000, 2), ref); }, 12345,
                             "Injected allocation fault - Native error: 12345"));
  EXPECT_EQ(ref, TKDXBlobRef{}) << "no reference to a half-written value";
  // The two pages the write got before the fault are held by the session, not stored.
  EXPECT_EQ(f.Store.DirtyPageCount(Session), 2);
  // Rolling back drops those pages, so the commit after it changes nothing and the store matches
  // the snapshot taken before.
  f.Store.RollbackSession(Session);
  f.Store.CommitSession(Session);
  EXPECT_EQ(f.Store.Stored, before);
  ExpectSameValue(f.Read(kept), DiskBlobManagerFixture::Value(100, 1), "the value stored before");
}

}  // namespace
}  // namespace orrivane
