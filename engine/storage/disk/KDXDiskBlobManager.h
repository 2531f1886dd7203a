// TKDXDiskBlobManager: the BLOB values of one disk table, kept outside its
// records, and the cache of values that record buffers read or were given.
//
// A value is small when StoredSize + 24 < PageDataSize: it is packed with
// others into a small-BLOB page (TKDXSmallBlobPage), found through the
// table's BLOB page index (owned here). A larger value gets a chain of pages
// of its own (type 11):
//   first page, 0    the 22-byte entry header (its id is not written)
//   first page, 22   list pointer: Int32 ListPage, UInt16 ListOffset,
//                    Int32 PageCount
//   first page, 32   the first PageDataSize - 32 data bytes
//   further pages    the following data from offset 0, the last partly
//   ListPage         from ListOffset, PageCount Int32 numbers of the data
//                    pages in data order (the first included); it goes on at
//                    offset 0 of the page named by the list page's
//                    next-page field. ListPage is the last data page, the
//                    list just after the data, or a new page when the data
//                    filled the last page exactly. An Int32 never straddles
//                    two pages.
//
// Record buffers hold a 32-bit handle of their cache entry after the
// reference (see KDXBlobValue.h); handles are looked up, never followed.
// The caller holds the database data's lock.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/foundation/stream/KDXCompressedBLOBStream.h"
#include "engine/storage/btree/KDXBTreePageIndex.h"
#include "engine/storage/table/record/KDXFieldManager.h"
#include "engine/storage/table/record/KDXRecordManager.h"
#include "engine/storage/disk/KDXBlobValue.h"

namespace orrivane {

// What GetBlobData and PutBlobData exchange with the table data.
struct TKDXBlobDataInfo {
  int32_t BlockCount = 0;
  int64_t UncompressedSize = 0;
  int64_t StoredSize = 0;
};

class TKDXDiskBlobManager {
 public:
  // None of the three is owned.
  TKDXDiskBlobManager(TKDXPageManager* PageManager, TKDXBaseRecordManager* RecordManager,
                      TKDXBaseFieldManager* FieldManager);
  ~TKDXDiskBlobManager() = default;
  TKDXDiskBlobManager(const TKDXDiskBlobManager&) = delete;
  TKDXDiskBlobManager& operator=(const TKDXDiskBlobManager&) = delete;

  // 20150 "Blob cache not released" while cache entries remain: owners call
  // it before they destroy the manager (a destructor cannot raise).
  void CheckCacheReleased() const;
  int32_t CachedCount() const { return static_cast<int32_t>(FCache.size()); }

  // Whether a value of StoredSize bytes goes to a small-BLOB page.
  bool IsSmall(int64_t StoredSize) const;
  // Stores the entry's value for the session; Ref names it.
  void WriteBlobValue(int32_t SessionID, const TKDXBlobCacheEntry& Entry, TKDXBlobRef& Ref);
  // The stored value of Ref into Entry (not modified). A large value whose
  // list does not match its size raises 20162 "Cannot read BLOB field value".
  void ReadBlobValue(int32_t SessionID, TKDXBlobCacheEntry& Entry, const TKDXBlobRef& Ref);
  // Deletes the stored value for the session (its pages freed at commit);
  // Ref becomes {-1, 65535}.
  void DeleteBlobValue(int32_t SessionID, TKDXBlobRef& Ref);
  // Whether Ref's first page reads as the start of a large value; any
  // failure answers false.
  bool IsLargeBlob(int32_t SessionID, const TKDXBlobRef& Ref);

  // Record-buffer level; FieldNo is a BLOB field of the table.
  // The reference, and the field's cache entry (nullptr when the buffer's
  // handle is not one of this manager's).
  TKDXBlobRef GetBlobRef(const uint8_t* RecordBuffer, int32_t FieldNo, TKDXBlobCacheEntry** Entry = nullptr) const;
  void SetBlobRef(uint8_t* RecordBuffer, int32_t FieldNo, const TKDXBlobRef& Ref) const;
  // A new empty entry whose handle goes into the buffer.
  TKDXBlobCacheEntry& AttachCacheEntry(uint8_t* RecordBuffer, int32_t FieldNo);
  // Frees the field's entry unless it is Modified and Force is off; the
  // buffer's handle is cleared.
  void FreeCachedBlob(uint8_t* RecordBuffer, int32_t FieldNo, bool Force);
  // FreeCachedBlob when there is a buffer and the field has an entry.
  void ReleaseBlobField(uint8_t* RecordBuffer, int32_t FieldNo, bool Force);
  // Reads a stored value into a new entry unless the field has one.
  void LoadBlob(int32_t SessionID, uint8_t* RecordBuffer, int32_t FieldNo);
  // A NULL field: zeroed Info, nullptr Data. Otherwise the cached value
  // (loaded when needed; none: 20291 "Cannot read BLOB field value"); Data
  // stays the entry's until the entry is freed.
  void GetBlobData(int32_t SessionID, uint8_t* RecordBuffer, int32_t FieldNo, const uint8_t*& Data,
                   TKDXBlobDataInfo& Info);
  // A NULL field: BlockCount and UncompressedSize of Descriptor become 0.
  // Otherwise the value (loaded when needed; none: 20162 "Cannot read BLOB
  // field value") is written to Stream at its position and Descriptor takes
  // its BlockCount and UncompressedSize.
  void ReadBlobIntoStream(int32_t SessionID, uint8_t* RecordBuffer, int32_t FieldNo, TStream& Stream,
                          TKDXBLOBStreamDescriptor& Descriptor);
  // Replaces the field's entry by a Modified copy of the value; the field
  // is NULL exactly when StoredSize is 0.
  void PutBlobData(uint8_t* RecordBuffer, int32_t FieldNo, const void* Data, const TKDXBlobDataInfo& Info);
  // The same, taking over the stored bytes (Info.StoredSize of them) rather
  // than copying them.
  void PutBlobData(uint8_t* RecordBuffer, int32_t FieldNo, std::vector<uint8_t> Stored, const TKDXBlobDataInfo& Info);
  // Before an insert (Stored null) or an update of the record Stored, as
  // it is stored: a Modified value replaces Stored's value (an empty one
  // just deletes it), and the entry is then freed. Without a Modified value
  // an update that sets the field NULL deletes Stored's value; any other
  // reference than Stored's is replaced by Stored's, so a record never
  // takes over or loses a value through the buffer it is written from.
  void StoreBlobField(int32_t SessionID, uint8_t* RecordBuffer, int32_t FieldNo, const uint8_t* Stored);
  // For a deleted record: its stored value is deleted; an entry stays but
  // loses its Modified mark.
  void DeleteBlobField(int32_t SessionID, uint8_t* RecordBuffer, int32_t FieldNo);
  // The two above for every BLOB field.
  void StoreBlobFields(int32_t SessionID, uint8_t* RecordBuffer, const uint8_t* Stored);
  void DeleteBlobFields(int32_t SessionID, uint8_t* RecordBuffer);
  // Every entry of the buffer freed (forced): the buffer is going away.
  void ReleaseBlobFields(uint8_t* RecordBuffer);

  // Table level.
  void CreateBlobPageIndex();
  int32_t PageIndexRoot() const { return FPageIndex.RootPageNo(); }
  void SetPageIndexRoot(int32_t PageNo) { FPageIndex.SetRootPageNo(PageNo); }
  // Used bytes the index holds for a small-BLOB page (-1 when none).
  int32_t UsedBytes(int32_t SessionID, int32_t PageNo) { return FPageIndex.GetUsedBytes(SessionID, PageNo); }
  // Deletes the values of every record, then empties the index.
  void EmptyBlobs(int32_t SessionID);
  // EmptyBlobs, then the index frees all its pages and forgets its root.
  void DropBlobs(int32_t SessionID);

 private:
  bool IsBlobField(int32_t FieldNo) const;
  uint8_t* FieldAt(uint8_t* RecordBuffer, int32_t FieldNo) const;
  const uint8_t* FieldAt(const uint8_t* RecordBuffer, int32_t FieldNo) const;
  TKDXBlobCacheEntry* FindEntry(uint32_t Handle) const;
  void WriteSmall(int32_t SessionID, const TKDXBlobCacheEntry& Entry, TKDXBlobRef& Ref);
  void WriteLarge(int32_t SessionID, const TKDXBlobCacheEntry& Entry, TKDXBlobRef& Ref);
  void ReadSmall(int32_t SessionID, TKDXBlobCacheEntry& Entry, const TKDXBlobRef& Ref);
  void ReadLarge(int32_t SessionID, TKDXBlobCacheEntry& Entry, const TKDXBlobRef& Ref);
  void DeleteSmall(int32_t SessionID, const TKDXBlobRef& Ref);
  void DeleteLarge(int32_t SessionID, const TKDXBlobRef& Ref);
  // The data pages of a large value in order, and the pages holding the
  // list; refuses a list that does not fit the value's size (20162).
  struct LargeLayout {
    int64_t StoredSize = 0;
    std::vector<int32_t> DataPages;
    std::vector<int32_t> ListPages;
  };
  LargeLayout ReadLargeLayout(int32_t SessionID, const TKDXBlobRef& Ref);
  // Whether the reference must be read as large (probing id 255).
  bool ReadsAsLarge(int32_t SessionID, const TKDXBlobRef& Ref);
  // Data pages a large value of StoredSize bytes takes.
  int64_t LargePageCount(int64_t StoredSize) const;

  TKDXPageManager* FPageManager;          // not owned
  TKDXBaseRecordManager* FRecordManager;  // not owned
  TKDXBaseFieldManager* FFieldManager;    // not owned
  TKDXBTreeBlobPageIndex FPageIndex;
  std::map<uint32_t, std::unique_ptr<TKDXBlobCacheEntry>> FCache;  // by handle
  uint32_t FLastHandle = 0;
};

}  // namespace orrivane
