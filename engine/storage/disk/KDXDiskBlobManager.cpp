// Writing, reading and deleting a disk table's BLOB values, and the cache of
// values held by record buffers.
#include "engine/storage/disk/KDXDiskBlobManager.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/storage/table/record/KDXRecordBuffer.h"
#include "engine/storage/disk/KDXSmallBlobPage.h"
#include "platform/rtl/ByteOrder.h"

namespace orrivane {

namespace {
// Right after the 22-byte entry header on a large value's first page: Int32 ListPage at 22, UInt16
// ListOffset at 26, Int32 PageCount at 28.
constexpr int32_t ListPointerOffset = 22;
// The list pointer ends here, so the first page carries DataSize - 32 bytes of the value.
constexpr int32_t LargeDataOffset = 32;

// Code tells the callers' cases apart: 20162 for a damaged or unreadable stored value, 20291 when
// GetBlobData finds no entry after loading.
[[noreturn]] void RaiseCannotRead(int32_t Code) { throw EKDXException(Code, "Cannot read BLOB field value"); }

// The 22-byte entry header at P.
void PutEntryHeader(uint8_t* P, uint16_t BlobID, const TKDXBlobCacheEntry& Entry) {
  // Id at 0, BlockCount at 2, StoredSize at 6, UncompressedSize at 14; ReadLargeLayout, ReadLarge
  // and IsLargeBlob read them back at these offsets.
  PutUInt16(P, BlobID);
  PutInt32(P + 2, Entry.BlockCount);
  PutInt64(P + 6, Entry.StoredSize());
  PutInt64(P + 14, Entry.UncompressedSize);
}
}  // namespace

TKDXDiskBlobManager::TKDXDiskBlobManager(TKDXPageManager* PageManager, TKDXBaseRecordManager* RecordManager,
                                         TKDXBaseFieldManager* FieldManager)
    : FPageManager(PageManager), FRecordManager(RecordManager), FFieldManager(FieldManager), FPageIndex(PageManager) {}

void TKDXDiskBlobManager::CheckCacheReleased() const {
  if (!FCache.empty()) throw EKDXException(20150, "Blob cache not released");
}

// With a data size of, say, 1000 bytes, a 975-byte value is small (999 < 1000) and a 976-byte one
// is large, so a large value always exceeds the 968 bytes its first page holds.
bool TKDXDiskBlobManager::IsSmall(int64_t StoredSize) const { return StoredSize + 24 < FPageManager->DataSize(); }

// The first page holds DataSize - 32 bytes and the rest is rounded up to whole pages: with
// DataSize 1000 and 2500 bytes, 968 go first, 1532 remain, (1532 + 999) / 1000 = 2 more, 3 in all.
int64_t TKDXDiskBlobManager::LargePageCount(int64_t StoredSize) const {
  const int64_t first = FPageManager->DataSize() - LargeDataOffset;
  const int64_t rest = std::max<int64_t>(0, StoredSize - first);
  return 1 + (rest + FPageManager->DataSize() - 1) / FPageManager->DataSize();
}

// ---- values -------------------------------------------------------------

void TKDXDiskBlobManager::WriteBlobValue(int32_t SessionID, const TKDXBlobCacheEntry& Entry, TKDXBlobRef& Ref) {
  // The same size test is applied by ReadLargeLayout, which refuses a large header whose size
  // IsSmall accepts.
  if (IsSmall(Entry.StoredSize()))
    WriteSmall(SessionID, Entry, Ref);
  else
    WriteLarge(SessionID, Entry, Ref);
}

void TKDXDiskBlobManager::WriteSmall(int32_t SessionID, const TKDXBlobCacheEntry& Entry, TKDXBlobRef& Ref) {
  // Room taken in the page: the entry header plus the stored bytes; the same amount is added to
  // the page index below and removed again by DeleteSmall.
  const int32_t amount = static_cast<int32_t>(Entry.StoredSize()) + BlobEntryHeaderSize;
  int32_t pageNo = 0;
  TKDXPageHandle page;
  // The index names a page whose recorded used bytes leave room for amount; with none, or when
  // that page is refused below, a new page is added.
  if (FPageIndex.FindPageWithRoom(SessionID, amount, pageNo)) {
    page = FPageManager->GetPage(SessionID, pageNo, true, ptTableBlob);
    // A page that gave up a value in this transaction is written after the
    // records (see DeleteSmall): a new value there could be missing when a
    // record that points at it is already written.
    if (page->WriteLast()) page.Reset();
  }
  // A new page's bytes are the value's and zeros: it is not filled twice.
  const bool fresh = !page;
  if (fresh) page = FPageManager->AddPage(SessionID, ptTableBlob, TKDXPageManager::TKDXNewPageData::Undefined);
  TKDXSmallBlobPage view(*page);
  if (fresh) view.StartUnfilled(amount);
  // EndOffset is where the next entry goes; the check catches an index that recorded more room
  // than the page has, and reports the index's figure beside the page's.
  const int32_t offset = view.EndOffset();
  if (offset + amount > page->GetDataSize())
    throw EKDXException::CreateFmt(
        20290,
        "Cannot add blob. Page is full: BlobCount=%d, BlobOffset=%d, BlobSize=%d, PageDataSize=%d, "
        "SizeInBlobPageIndex=%d",
        {view.GetCount(), offset, amount, page->GetDataSize(), FPageIndex.GetUsedBytes(SessionID, page->PageNo())});
  view.AddBlob(Entry, Ref);
  // The record that will point at the value is written after the page.
  page->MarkWriteEarly();
  // Keeps the index in step with the page, so the next FindPageWithRoom sees less room here.
  FPageIndex.AddUsedBytes(SessionID, amount, page->PageNo());
}

void TKDXDiskBlobManager::WriteLarge(int32_t SessionID, const TKDXBlobCacheEntry& Entry, TKDXBlobRef& Ref) {
  const int32_t dataSize = FPageManager->DataSize();
  // Data pages come unfilled: the data covers them but for the last one's
  // tail, zeroed here before the list may go there.
  auto addDataPage = [&] {
    // Undefined leaves the new page's bytes unset, so every byte a reader may look at is written
    // below.
    return FPageManager->AddPage(SessionID, ptTableBlob, TKDXPageManager::TKDXNewPageData::Undefined);
  };
  auto zeroTail = [&](TKDXPage& Page, int32_t End) {
    std::memset(Page.GetData() + End, 0, static_cast<size_t>(dataSize - End));
  };
  TKDXPageHandle first = addDataPage();
  // The id is written as 0; the reference to a large value carries 65535 instead.
  PutEntryHeader(first->GetData(), 0, Entry);
  // The list pointer is written last: until then it reads as none.
  std::memset(first->GetData() + ListPointerOffset, 0, LargeDataOffset - ListPointerOffset);
  // Data page numbers in data order, the first included; they become the list.
  std::vector<int32_t> pages{first->PageNo()};
  // Data: from offset 32 of the first page, then whole pages.
  const uint8_t* source = Entry.Data.data();
  int64_t left = Entry.StoredSize();
  // With DataSize 1000 and 2500 bytes: 968 here, then 1000 on the second page and 532 on the
  // third, leaving end at 532.
  int32_t n = static_cast<int32_t>(std::min<int64_t>(left, dataSize - LargeDataOffset));
  std::memcpy(first->GetData() + LargeDataOffset, source, n);
  zeroTail(*first, LargeDataOffset + n);
  source += n;
  left -= n;
  TKDXPageHandle last;
  int32_t end = LargeDataOffset + n;
  while (left > 0) {
    last = addDataPage();
    n = static_cast<int32_t>(std::min<int64_t>(left, dataSize));
    std::memcpy(last->GetData(), source, n);
    zeroTail(*last, n);
    source += n;
    left -= n;
    end = n;
    pages.push_back(last->PageNo());
  }
  // The list starts right after the data, on the last data page, or on the first page when no
  // other data page was added.
  TKDXPage* list = last ? last.Get() : first.Get();
  // The list goes after the data when a whole Int32 still fits there.
  TKDXPageHandle more;
  // Fewer than 4 bytes left after the data: with DataSize 1000 and end 998 the list starts at
  // offset 0 of a new page holding no data.
  if (end + 4 > dataSize) {
    more = FPageManager->AddPage(SessionID, ptTableBlob);
    list = more.Get();
    end = 0;
  }
  PutInt32(first->GetData() + ListPointerOffset, list->PageNo());
  PutUInt16(first->GetData() + ListPointerOffset + 4, static_cast<uint16_t>(end));
  PutInt32(first->GetData() + ListPointerOffset + 6, static_cast<int32_t>(pages.size()));
  for (int32_t pageNo : pages) {
    // A full list page chains to a new page through its next-page field, and the numbers go on at
    // offset 0 there.
    if (end + 4 > dataSize) {
      TKDXPageHandle next = FPageManager->AddPage(SessionID, ptTableBlob);
      list->SetNextPageNo(next->PageNo());
      list->MarkModified();
      more = std::move(next);
      list = more.Get();
      end = 0;
    }
    PutInt32(list->GetData() + end, pageNo);
    end += 4;
  }
  first->MarkModified();
  if (last) last->MarkModified();
  list->MarkModified();
  // Id 65535 makes readers take the value as large without probing.
  Ref = {first->PageNo(), LargeBlobID};
}

// Reads the header, then walks the list until PageCount numbers are gathered, checking each step
// so a damaged chain raises 20162 instead of running on.
TKDXDiskBlobManager::LargeLayout TKDXDiskBlobManager::ReadLargeLayout(int32_t SessionID, const TKDXBlobRef& Ref) {
  const int32_t dataSize = FPageManager->DataSize();
  LargeLayout layout;
  int32_t listPage = 0, listOffset = 0, pageCount = 0;
  {
    // The first page's handle is released at the end of this block, before list pages are fetched.
    TKDXPageHandle first = FPageManager->GetPage(SessionID, Ref.PageNo, true, ptTableBlob);
    layout.StoredSize = GetInt64(first->GetData() + 6);
    listPage = GetInt32(first->GetData() + ListPointerOffset);
    listOffset = GetUInt16(first->GetData() + ListPointerOffset + 4);
    pageCount = GetInt32(first->GetData() + ListPointerOffset + 6);
  }
  // A damaged header must not make us allocate or walk without bound.
  if (layout.StoredSize < 0 || IsSmall(layout.StoredSize) || pageCount != LargePageCount(layout.StoredSize) ||
      listOffset > dataSize)
    RaiseCannotRead(20162);
  // The first list page is recorded too, so DeleteLarge can free it.
  layout.ListPages.push_back(listPage);
  while (static_cast<int32_t>(layout.DataPages.size()) < pageCount) {
    TKDXPageHandle list = FPageManager->GetPage(SessionID, listPage, true, ptTableBlob);
    // Only whole Int32 numbers are read before the page end, as the writer never splits one over
    // two pages.
    for (; listOffset + 4 <= dataSize && static_cast<int32_t>(layout.DataPages.size()) < pageCount; listOffset += 4)
      layout.DataPages.push_back(GetInt32(list->GetData() + listOffset));
    if (static_cast<int32_t>(layout.DataPages.size()) == pageCount) break;
    listPage = list->NextPageNo();
    listOffset = 0;
    // A missing next page, or more list pages than data pages, means a broken chain; PageCount
    // bounds the walk.
    if (listPage <= 0 || static_cast<int64_t>(layout.ListPages.size()) > pageCount) RaiseCannotRead(20162);
    layout.ListPages.push_back(listPage);
  }
  // A list whose first entry is not the reference's own page belongs to no value of this
  // reference.
  if (layout.DataPages.empty() || layout.DataPages[0] != Ref.PageNo) RaiseCannotRead(20162);
  return layout;
}

void TKDXDiskBlobManager::ReadLarge(int32_t SessionID, TKDXBlobCacheEntry& Entry, const TKDXBlobRef& Ref) {
  const int32_t dataSize = FPageManager->DataSize();
  LargeLayout layout = ReadLargeLayout(SessionID, Ref);
  TKDXBlobCacheEntry value;
  value.Data.resize(static_cast<size_t>(layout.StoredSize));
  int64_t done = 0;
  for (size_t i = 0; i < layout.DataPages.size(); ++i) {
    TKDXPageHandle page = FPageManager->GetPage(SessionID, layout.DataPages[i], true, ptTableBlob);
    // Only the first page has the header, so its data starts at 32 and BlockCount and
    // UncompressedSize come from it.
    const int32_t from = i == 0 ? LargeDataOffset : 0;
    if (i == 0) {
      value.BlockCount = GetInt32(page->GetData() + 2);
      value.UncompressedSize = GetInt64(page->GetData() + 14);
    }
    // The last page is read only up to StoredSize: 968, 1000, then 532 bytes for 2500 with
    // DataSize 1000.
    const int64_t n = std::min<int64_t>(layout.StoredSize - done, dataSize - from);
    std::memcpy(value.Data.data() + done, page->GetData() + from, static_cast<size_t>(n));
    done += n;
  }
  // Entry changes only after the whole value was read, so a failed read leaves it as it was.
  Entry = std::move(value);
}

void TKDXDiskBlobManager::ReadSmall(int32_t SessionID, TKDXBlobCacheEntry& Entry, const TKDXBlobRef& Ref) {
  TKDXPageHandle page = FPageManager->GetPage(SessionID, Ref.PageNo, true, ptTableBlob);
  // A reference to an entry the page does not hold is no value: taken for
  // an empty one, it would pass a lost value off as read.
  if (!TKDXSmallBlobPage(*page).ReadBlob(Entry, Ref)) RaiseCannotRead(20162);
}

// A plausibility test for id 255: the stored size must lie strictly between PageCount - 2 and
// PageCount whole pages, e.g. 1000 < 2500 < 3000 for PageCount 3 and DataSize 1000.
bool TKDXDiskBlobManager::IsLargeBlob(int32_t SessionID, const TKDXBlobRef& Ref) {
  try {
    const int32_t dataSize = FPageManager->DataSize();
    TKDXPageHandle first = FPageManager->GetPage(SessionID, Ref.PageNo, true, ptTableBlob);
    const int64_t stored = GetInt64(first->GetData() + 6);
    const int64_t count = GetInt32(first->GetData() + ListPointerOffset + 6);
    return (count - 2) * dataSize < stored && stored < count * dataSize;
  } catch (const std::exception&) {
    // Any exception, a page that cannot be fetched included, answers false, so the caller tries
    // the small reading first.
    return false;
  }
}

bool TKDXDiskBlobManager::ReadsAsLarge(int32_t SessionID, const TKDXBlobRef& Ref) {
  // Id 65535 is always large; any id other than 255 is always small.
  if (Ref.BlobID == LargeBlobID) return true;
  if (Ref.BlobID != AmbiguousBlobID) return false;
  return IsLargeBlob(SessionID, Ref);
}

void TKDXDiskBlobManager::ReadBlobValue(int32_t SessionID, TKDXBlobCacheEntry& Entry, const TKDXBlobRef& Ref) {
  const bool large = ReadsAsLarge(SessionID, Ref);
  try {
    large ? ReadLarge(SessionID, Entry, Ref) : ReadSmall(SessionID, Entry, Ref);
  } catch (const std::exception&) {
    // Id 255 was written for both kinds: the other reading may succeed.
    if (Ref.BlobID != AmbiguousBlobID) throw;
    // If this second reading fails too, its exception propagates, not the first one.
    large ? ReadSmall(SessionID, Entry, Ref) : ReadLarge(SessionID, Entry, Ref);
  }
}

void TKDXDiskBlobManager::DeleteSmall(int32_t SessionID, const TKDXBlobRef& Ref) {
  int32_t removed = 0;
  bool empty = false;
  {
    TKDXPageHandle page = FPageManager->GetPage(SessionID, Ref.PageNo, true, ptTableBlob);
    TKDXSmallBlobPage view(*page);
    // RemoveBlob gives the bytes the entry took; they leave the page index below.
    removed = view.RemoveBlob(Ref);
    empty = view.GetCount() == 0;
    // The committed record that pointed at the value is rewritten in this
    // transaction: the page must not reach the disk before it does.
    page->MarkWriteLast();
  }
  // The page's handle was released at the end of the block above before the page is deleted.
  if (empty) FPageManager->DeletePage(SessionID, Ref.PageNo);
  FPageIndex.RemoveUsedBytes(SessionID, removed, Ref.PageNo);
}

void TKDXDiskBlobManager::DeleteLarge(int32_t SessionID, const TKDXBlobRef& Ref) {
  LargeLayout layout = ReadLargeLayout(SessionID, Ref);
  // Every data page goes, the first included.
  for (int32_t pageNo : layout.DataPages) FPageManager->DeletePage(SessionID, pageNo);
  // The list's first page can be the last data page, deleted above; skipping it avoids a second
  // delete.
  for (int32_t pageNo : layout.ListPages)
    if (pageNo != layout.DataPages.back()) FPageManager->DeletePage(SessionID, pageNo);
}

void TKDXDiskBlobManager::DeleteBlobValue(int32_t SessionID, TKDXBlobRef& Ref) {
  // The same probe and fallback as ReadBlobValue.
  const bool large = ReadsAsLarge(SessionID, Ref);
  try {
    large ? DeleteLarge(SessionID, Ref) : DeleteSmall(SessionID, Ref);
  } catch (const std::exception&) {
    if (Ref.BlobID != AmbiguousBlobID) throw;
    large ? DeleteSmall(SessionID, Ref) : DeleteLarge(SessionID, Ref);
  }
  // The default reference {-1, 65535} reads as no value stored.
  Ref = {};
}

// ---- record buffers -----------------------------------------------------

bool TKDXDiskBlobManager::IsBlobField(int32_t FieldNo) const {
  return IsBlobBaseType(FFieldManager->FieldDefs().GetFieldDef(FieldNo)->BaseType());
}

uint8_t* TKDXDiskBlobManager::FieldAt(uint8_t* RecordBuffer, int32_t FieldNo) const {
  // The field's 6-byte reference starts here; its UInt32 handle follows.
  return RecordBuffer + FFieldManager->FieldDefs().GetFieldDef(FieldNo)->BufferOffset();
}

const uint8_t* TKDXDiskBlobManager::FieldAt(const uint8_t* RecordBuffer, int32_t FieldNo) const {
  return RecordBuffer + FFieldManager->FieldDefs().GetFieldDef(FieldNo)->BufferOffset();
}

// A handle not in the map finds nothing, 0 included, since AttachCacheEntry never hands it out.
TKDXBlobCacheEntry* TKDXDiskBlobManager::FindEntry(uint32_t Handle) const {
  auto it = FCache.find(Handle);
  return it == FCache.end() ? nullptr : it->second.get();
}

TKDXBlobRef TKDXDiskBlobManager::GetBlobRef(const uint8_t* RecordBuffer, int32_t FieldNo,
                                            TKDXBlobCacheEntry** Entry) const {
  const uint8_t* field = FieldAt(RecordBuffer, FieldNo);
  if (Entry) *Entry = FindEntry(GetUInt32(field + BlobHandleOffset));
  return ReadBlobRef(field);
}

void TKDXDiskBlobManager::SetBlobRef(uint8_t* RecordBuffer, int32_t FieldNo, const TKDXBlobRef& Ref) const {
  WriteBlobRef(FieldAt(RecordBuffer, FieldNo), Ref);
}

TKDXBlobCacheEntry& TKDXDiskBlobManager::AttachCacheEntry(uint8_t* RecordBuffer, int32_t FieldNo) {
  // Handles are not reused until the counter wraps, and 0 means none, so a
  // buffer left with an old handle finds nothing.
  do {
    // At 4294967295 the increment wraps to 0, which is skipped, and 1 is taken unless a live entry
    // still holds it.
    ++FLastHandle;
  } while (FLastHandle == 0 || FCache.count(FLastHandle) != 0);
  auto& slot = FCache[FLastHandle];
  slot = std::make_unique<TKDXBlobCacheEntry>();
  // An earlier handle in the buffer is overwritten, not freed: PutBlobData frees first, and
  // LoadBlob calls this only when the handle finds no entry.
  PutUInt32(FieldAt(RecordBuffer, FieldNo) + BlobHandleOffset, FLastHandle);
  return *slot;
}

void TKDXDiskBlobManager::FreeCachedBlob(uint8_t* RecordBuffer, int32_t FieldNo, bool Force) {
  uint8_t* handle = FieldAt(RecordBuffer, FieldNo) + BlobHandleOffset;
  auto it = FCache.find(GetUInt32(handle));
  if (it != FCache.end()) {
    // A Modified value not yet stored is kept, and the buffer keeps its handle to it.
    if (it->second->Modified && !Force) return;
    FCache.erase(it);
  }
  // Cleared even when the handle was unknown, so the buffer no longer carries a number a later
  // entry could take.
  PutUInt32(handle, 0);
}

void TKDXDiskBlobManager::ReleaseBlobField(uint8_t* RecordBuffer, int32_t FieldNo, bool Force) {
  if (!RecordBuffer) return;
  TKDXBlobCacheEntry* entry = nullptr;
  GetBlobRef(RecordBuffer, FieldNo, &entry);
  // A handle this manager does not hold is left in the buffer as it is.
  if (entry) FreeCachedBlob(RecordBuffer, FieldNo, Force);
}

void TKDXDiskBlobManager::LoadBlob(int32_t SessionID, uint8_t* RecordBuffer, int32_t FieldNo) {
  TKDXBlobCacheEntry* entry = nullptr;
  TKDXBlobRef ref = GetBlobRef(RecordBuffer, FieldNo, &entry);
  // Nothing to read when a value is already cached or the reference stores none.
  if (entry || !ref.Stored()) return;
  TKDXBlobCacheEntry& fresh = AttachCacheEntry(RecordBuffer, FieldNo);
  try {
    ReadBlobValue(SessionID, fresh, ref);
  } catch (...) {
    // The empty entry goes, so the buffer never shows an empty value as if it had been read.
    FreeCachedBlob(RecordBuffer, FieldNo, true);
    throw;
  }
}

void TKDXDiskBlobManager::GetBlobData(int32_t SessionID, uint8_t* RecordBuffer, int32_t FieldNo, const uint8_t*& Data,
                                      TKDXBlobDataInfo& Info) {
  Data = nullptr;
  Info = {};
  if (IsFieldNull(RecordBuffer, FieldNo)) return;
  LoadBlob(SessionID, RecordBuffer, FieldNo);
  TKDXBlobCacheEntry* entry = nullptr;
  GetBlobRef(RecordBuffer, FieldNo, &entry);
  // A non-NULL field whose reference stores nothing gets no entry from LoadBlob.
  if (!entry) RaiseCannotRead(20291);
  Info = {entry->BlockCount, entry->UncompressedSize, entry->StoredSize()};
  // An empty value gives nullptr although an entry exists.
  Data = entry->Data.empty() ? nullptr : entry->Data.data();
}

void TKDXDiskBlobManager::ReadBlobIntoStream(int32_t SessionID, uint8_t* RecordBuffer, int32_t FieldNo, TStream& Stream,
                                             TKDXBLOBStreamDescriptor& Descriptor) {
  if (IsFieldNull(RecordBuffer, FieldNo)) {
    Descriptor.BlockCount = 0;
    Descriptor.UncompressedSize = 0;
    return;
  }
  LoadBlob(SessionID, RecordBuffer, FieldNo);
  TKDXBlobCacheEntry* entry = nullptr;
  GetBlobRef(RecordBuffer, FieldNo, &entry);
  if (!entry) RaiseCannotRead(20162);
  if (!entry->Data.empty()) Stream.Write(entry->Data.data(), static_cast<int32_t>(entry->Data.size()));
  Descriptor.BlockCount = entry->BlockCount;
  Descriptor.UncompressedSize = entry->UncompressedSize;
}

void TKDXDiskBlobManager::PutBlobData(uint8_t* RecordBuffer, int32_t FieldNo, const void* Data,
                                      const TKDXBlobDataInfo& Info) {
  const uint8_t* bytes = static_cast<const uint8_t*>(Data);
  // StoredSize bytes are copied from Data; a size of 0 or less takes none and Data is not read.
  PutBlobData(RecordBuffer, FieldNo,
              Info.StoredSize > 0 ? std::vector<uint8_t>(bytes, bytes + Info.StoredSize) : std::vector<uint8_t>{},
              Info);
}

void TKDXDiskBlobManager::PutBlobData(uint8_t* RecordBuffer, int32_t FieldNo, std::vector<uint8_t> Stored,
                                      const TKDXBlobDataInfo& Info) {
  // Forced: an earlier Modified value in the buffer is dropped for the new one.
  FreeCachedBlob(RecordBuffer, FieldNo, true);
  TKDXBlobCacheEntry& entry = AttachCacheEntry(RecordBuffer, FieldNo);
  entry.BlockCount = Info.BlockCount;
  entry.UncompressedSize = Info.UncompressedSize;
  entry.Data = std::move(Stored);
  entry.Modified = true;
  // NULL follows StoredSize alone, so an empty value makes the field NULL.
  SetFieldNull(RecordBuffer, FieldNo, Info.StoredSize == 0);
}

void TKDXDiskBlobManager::StoreBlobField(int32_t SessionID, uint8_t* RecordBuffer, int32_t FieldNo,
                                         const uint8_t* Stored) {
  TKDXBlobCacheEntry* entry = nullptr;
  const TKDXBlobRef carried = GetBlobRef(RecordBuffer, FieldNo, &entry);
  // The value the record owns is the stored record's, never what the buffer
  // carries: a buffer may be fresh, copied or stale. A new record owns none.
  TKDXBlobRef owned = Stored && !IsFieldNull(Stored, FieldNo) ? GetBlobRef(Stored, FieldNo) : TKDXBlobRef{};
  // The old owned value is deleted first; the new one is written unless its UncompressedSize is 0,
  // leaving the default reference, no value stored.
  if (entry && entry->Modified) {
    if (owned.Stored()) DeleteBlobValue(SessionID, owned);
    TKDXBlobRef written;
    if (entry->UncompressedSize > 0) WriteBlobValue(SessionID, *entry, written);
    SetBlobRef(RecordBuffer, FieldNo, written);
    // Cleared first, since a non-forced free keeps a Modified entry.
    entry->Modified = false;
    FreeCachedBlob(RecordBuffer, FieldNo, false);
    return;
  }
  // An insert without a Modified value keeps the buffer's reference as it is.
  if (!Stored) return;
  if (IsFieldNull(RecordBuffer, FieldNo)) {
    // Set to NULL: the value goes.
    if (owned.Stored()) DeleteBlobValue(SessionID, owned);
    SetBlobRef(RecordBuffer, FieldNo, TKDXBlobRef{});
  } else if (carried != owned) {
    // A reference the record does not own cannot be given to it: the
    // record keeps its value, and a cached copy of the other one goes.
    ReleaseBlobField(RecordBuffer, FieldNo, true);
    // A buffer copied from record A and written as an update of record B ends up with B's
    // reference, so A's value is neither shared nor deleted.
    SetBlobRef(RecordBuffer, FieldNo, owned);
    SetFieldNull(RecordBuffer, FieldNo, !owned.Stored());
  }
}

void TKDXDiskBlobManager::DeleteBlobField(int32_t SessionID, uint8_t* RecordBuffer, int32_t FieldNo) {
  if (IsFieldNull(RecordBuffer, FieldNo)) return;
  TKDXBlobCacheEntry* entry = nullptr;
  TKDXBlobRef ref = GetBlobRef(RecordBuffer, FieldNo, &entry);
  if (ref.Stored()) DeleteBlobValue(SessionID, ref);
  // The entry stays with the buffer; without the mark a later non-forced free drops it.
  if (entry) entry->Modified = false;
}

void TKDXDiskBlobManager::StoreBlobFields(int32_t SessionID, uint8_t* RecordBuffer, const uint8_t* Stored) {
  for (int32_t i = 0; i < FFieldManager->FieldDefs().GetCount(); ++i)
    if (IsBlobField(i)) StoreBlobField(SessionID, RecordBuffer, i, Stored);
}

void TKDXDiskBlobManager::DeleteBlobFields(int32_t SessionID, uint8_t* RecordBuffer) {
  for (int32_t i = 0; i < FFieldManager->FieldDefs().GetCount(); ++i)
    if (IsBlobField(i)) DeleteBlobField(SessionID, RecordBuffer, i);
}

void TKDXDiskBlobManager::ReleaseBlobFields(uint8_t* RecordBuffer) {
  for (int32_t i = 0; i < FFieldManager->FieldDefs().GetCount(); ++i)
    if (IsBlobField(i)) ReleaseBlobField(RecordBuffer, i, true);
}

// ---- table --------------------------------------------------------------

void TKDXDiskBlobManager::CreateBlobPageIndex() { FPageIndex.CreateRoot(SystemSessionID); }

void TKDXDiskBlobManager::EmptyBlobs(int32_t SessionID) {
  if (FFieldManager->HasBlobFields()) {
    // Scratch sized for a record buffer and its trailer, zeroed before the first read.
    std::vector<uint8_t> scratch(FFieldManager->FieldDefs().GetRecordBufferSize() + RecordBufferTrailerSize, 0);
    TKDXNavigationInfo nav;
    nav.Mode = grmNext;
    nav.Bof = 1;
    nav.RecordBuffer = scratch.data();
    // From before the first record, each found record is read into scratch and its stored values
    // deleted, until Result is no longer nrFound.
    for (FRecordManager->GetRecord(SessionID, nav); nav.Result == nrFound; FRecordManager->GetRecord(SessionID, nav))
      DeleteBlobFields(SessionID, scratch.data());
  }
  // A table without BLOB fields never made its page index.
  if (FPageIndex.RootPageNo() != -1) FPageIndex.Clear(SessionID);
}

void TKDXDiskBlobManager::DropBlobs(int32_t SessionID) {
  EmptyBlobs(SessionID);
  // EmptyBlobs has already cleared the index; only an index that exists is dropped.
  if (FPageIndex.RootPageNo() != -1) FPageIndex.Drop(SessionID);
}

}  // namespace orrivane
