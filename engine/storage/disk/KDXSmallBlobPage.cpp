// Entries of a small-BLOB page.
#include "engine/storage/disk/KDXSmallBlobPage.h"

#include <cstring>

#include "engine/foundation/base/KDXExcept.h"
#include "platform/rtl/ByteOrder.h"

namespace orrivane {

// A reference takes six bytes: the Int32 page number at P, then the UInt16 BLOB id at P + 4.
// WriteBlobRef writes the same layout back.
TKDXBlobRef ReadBlobRef(const uint8_t* P) { return {GetInt32(P), GetUInt16(P + 4)}; }

void WriteBlobRef(uint8_t* P, const TKDXBlobRef& Ref) {
  PutInt32(P, Ref.PageNo);
  PutUInt16(P + 4, Ref.BlobID);
}

// SetCount(0) writes bytes 0..1 and the first AddBlob writes bytes 2 up to 2 + FirstAmount, so
// only the tail is cleared here. For example, a FirstAmount of 30 zeroes everything from offset 32
// to the end of the data part.
void TKDXSmallBlobPage::StartUnfilled(int32_t FirstAmount) {
  const int32_t end = 2 + FirstAmount;
  std::memset(FPage.GetData() + end, 0, static_cast<size_t>(FPage.GetDataSize() - end));
  SetCount(0);
}

uint16_t TKDXSmallBlobPage::GetCount() const { return GetUInt16(FPage.GetData()); }

void TKDXSmallBlobPage::SetCount(uint16_t Value) { PutUInt16(FPage.GetData(), Value); }

// First checks that the 22-byte header fits, then that StoredSize lies between 0 and the bytes
// left after the header. For example, with a 100-byte data part and Offset 2, StoredSize may be at
// most 76, which gives a size of 98.
int32_t TKDXSmallBlobPage::EntrySize(int32_t Offset) const {
  if (Offset + BlobEntryHeaderSize > FPage.GetDataSize()) return 0;
  int64_t stored = GetInt64(FPage.GetData() + Offset + 6);
  if (stored < 0 || stored > FPage.GetDataSize() - Offset - BlobEntryHeaderSize) return 0;
  return BlobEntryHeaderSize + static_cast<int32_t>(stored);
}

// A zero size stops the walk, so the answer is the offset of the first bad entry and any entries
// after it cannot be reached.
int32_t TKDXSmallBlobPage::EndOffset() const {
  int32_t offset = 2;
  for (int32_t n = 0; n < GetCount(); ++n) {
    int32_t size = EntrySize(offset);
    if (size == 0) break;
    offset += size;
  }
  return offset;
}

int32_t TKDXSmallBlobPage::FindEntry(uint16_t BlobID) const {
  int32_t offset = 2;
  for (int32_t n = 0; n < GetCount(); ++n) {
    int32_t size = EntrySize(offset);
    if (size == 0) break;
    if (GetUInt16(FPage.GetData() + offset) == BlobID) return offset;
    offset += size;
  }
  return -1;
}

// Cycles through ids 0..65534 for at most 65535 tries. Reaching LargeBlobID ends the search early
// with the same error as finding every id taken.
uint16_t TKDXSmallBlobPage::NewBlobID() const {
  uint32_t id = GetCount();
  for (int32_t tries = 0; tries < 65535; ++tries) {
    if (id == LargeBlobID) break;
    if (FindEntry(static_cast<uint16_t>(id)) < 0) return static_cast<uint16_t>(id);
    id = id == 65534 ? 0 : id + 1;
  }
  throw EKDXException(20172, "Invalid blob field ID");
}

// Writes at EndOffset with no room check of its own. The header records StoredSize(), while the
// bytes copied after it are Data.size() long.
void TKDXSmallBlobPage::AddBlob(const TKDXBlobCacheEntry& Entry, TKDXBlobRef& Ref) {
  uint16_t id = NewBlobID();
  uint8_t* p = FPage.GetData() + EndOffset();
  PutUInt16(p, id);
  PutInt32(p + 2, Entry.BlockCount);
  PutInt64(p + 6, Entry.StoredSize());
  PutInt64(p + 14, Entry.UncompressedSize);
  if (!Entry.Data.empty()) std::memcpy(p + BlobEntryHeaderSize, Entry.Data.data(), Entry.Data.size());
  SetCount(static_cast<uint16_t>(GetCount() + 1));
  FPage.MarkModified();
  Ref = {FPage.PageNo(), id};
}

// Later entries move down by the removed entry's size, and the same number of freed bytes at the
// old end are zeroed, so the area past EndOffset stays zero. For example, removing a 30-byte entry
// at offset 2 with an end of 100 moves 68 bytes from 32 to 2 and clears 70..99.
int32_t TKDXSmallBlobPage::RemoveBlob(const TKDXBlobRef& Ref) {
  int32_t offset = FindEntry(Ref.BlobID);
  if (offset < 0) throw EKDXException(20171, "Cannot find blob field");
  int32_t size = EntrySize(offset);
  int32_t end = EndOffset();
  uint8_t* data = FPage.GetData();
  std::memmove(data + offset, data + offset + size, end - offset - size);
  std::memset(data + end - size, 0, size);
  SetCount(static_cast<uint16_t>(GetCount() - 1));
  FPage.MarkModified();
  return size;
}

// StoredSize is not copied into Entry; it shows only as the length of Data.
bool TKDXSmallBlobPage::ReadBlob(TKDXBlobCacheEntry& Entry, const TKDXBlobRef& Ref) const {
  int32_t offset = FindEntry(Ref.BlobID);
  if (offset < 0) return false;
  const uint8_t* p = FPage.GetData() + offset;
  Entry.BlockCount = GetInt32(p + 2);
  Entry.UncompressedSize = GetInt64(p + 14);
  Entry.Modified = false;
  Entry.Data.assign(p + BlobEntryHeaderSize, p + EntrySize(offset));
  return true;
}

}  // namespace orrivane
