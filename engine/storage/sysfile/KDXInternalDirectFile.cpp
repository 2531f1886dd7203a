// TKDXInternalDBDirectAccessFile; the layout and the locking rules are in the
// header.
#include "engine/storage/sysfile/KDXInternalDirectFile.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/storage/sysfile/KDXInternalFileHeader.h"
#include "platform/rtl/ByteOrder.h"

namespace orrivane {
namespace {

// Page header fields as read from the page's byte 1 on (see KDXPage.h).
constexpr int32_t HeaderReadFrom = 1;
// The header bytes after byte 1; field offsets below are shifted by HeaderReadFrom to index this
// buffer.
constexpr int32_t HeaderReadSize = DiskPageHeaderSize - HeaderReadFrom;
constexpr int32_t PageTypeAt = 8 - HeaderReadFrom;
constexpr int32_t NextPageNoAt = 10 - HeaderReadFrom;
// StoredSize inside the start page: after the page header and DataOffset.
constexpr int32_t StoredSizeAt = DiskPageHeaderSize + 1;

}  // namespace

TKDXInternalDBDirectAccessFile::TKDXInternalDBDirectAccessFile(TKDXDiskPageManager& PageManager, uint16_t PageType)
    : FPageManager(PageManager), FPageType(PageType), FPages(0, 4, 1024) {}

void TKDXInternalDBDirectAccessFile::CheckOpen(const char* Operation) const {
  if (!IsOpen())
    throw EKDXException::CreateFmt(20156, "Cannot perform this operation (%s) on closed internal file", {Operation});
}

// ---- Creating, opening, deleting ----

void TKDXInternalDBDirectAccessFile::CreateInternalFile(int32_t Size) {
  if (IsOpen())
    throw EKDXException::CreateFmt(20157, "Cannot create Internal file. File already exists. StartPageNo=%d",
                                   {FStartPageNo});
  // The chain is linked as it grows: each new page's number goes into the previous page, which is
  // then marked modified so the link is written.
  const int32_t pageCount = InternalFilePageCount(Size, FPageManager.DataSize());
  TKDXIntegerArray pages(0, 4, 1024);
  TKDXPageHandle page = FPageManager.AddPage(SystemSessionID, FPageType);
  // Not enciphered, since these bytes are later read and locked straight in the database file.
  page->SetEncryptable(false);
  WriteInternalFileHeader(page->GetData(), {Size, 0, 0});
  pages.Append(page->PageNo());
  for (int32_t i = 1; i < pageCount; ++i) {
    TKDXPageHandle next = FPageManager.AddPage(SystemSessionID, FPageType);
    next->SetEncryptable(false);
    page->SetNextPageNo(next->PageNo());
    page->MarkModified();
    pages.Append(next->PageNo());
    page = std::move(next);
  }
  // Opened only once the whole chain exists: a failure leaves it closed.
  FStartPageNo = pages[0];
  FSize = Size;
  FPages = std::move(pages);
}

void TKDXInternalDBDirectAccessFile::OpenInternalFile(int32_t StartPageNo) {
  // Set first because ReadStoredSize reads the start page through it; the catch below resets it so
  // the file stays closed.
  FStartPageNo = StartPageNo;
  try {
    const int32_t stored = ReadStoredSize();
    const int32_t dataSize = FPageManager.DataSize();
    FPages.SetCount(0);
    // FilePageCount bounds the walk, so a corrupt stored size cannot lead it past the pages the
    // file holds.
    WalkChain(StartPageNo, std::min(InternalFilePageCount(stored, dataSize), FilePageCount()), FPages);
    if (FPages.Count() == 1)
      FSize = static_cast<int32_t>(InternalFileCapacity(1, dataSize));
    else
      FSize = static_cast<int32_t>(std::min<int64_t>(stored, InternalFileCapacity(FPages.Count(), dataSize)));
  } catch (...) {
    FStartPageNo = -1;
    FPages.SetCount(0);
    throw;
  }
}

void TKDXInternalDBDirectAccessFile::DeleteInternalFile(int32_t StartPageNo) {
  if (StartPageNo == -1) StartPageNo = FStartPageNo;
  TKDXIntegerArray chain(0, 4, 1024);
  // The whole chain is walked, with its types checked, before the first DeletePage.
  WalkChain(StartPageNo, FilePageCount(), chain);
  for (int32_t i = 0; i < chain.Count(); ++i) FPageManager.DeletePage(SystemSessionID, chain[i]);
  FStartPageNo = -1;
  FSize = 0;
  FPages.SetCount(0);
}

void TKDXInternalDBDirectAccessFile::WalkChain(int32_t StartPageNo, int32_t PageLimit, TKDXIntegerArray& Pages) {
  std::unordered_set<int32_t> seen;
  uint8_t header[HeaderReadSize];
  // max(PageLimit, 1) still reads the start page when the limit is 0. The seen set ends a chain
  // that loops back on itself.
  for (int32_t pageNo = StartPageNo; pageNo != -1 && Pages.Count() < std::max(PageLimit, 1);) {
    if (!seen.insert(pageNo).second) break;
    // Reading from byte 1 skips byte 0 of the start page, which may be held as another process's
    // file lock.
    FPageManager.ReadPageBytes(header, pageNo, HeaderReadSize, HeaderReadFrom);
    const uint16_t type = GetUInt16(&header[PageTypeAt]);
    if (type != FPageType)
      throw EKDXException::CreateFmt(20155, "Invalid PageType found: %d but expecting: %d", {type, FPageType});
    Pages.Append(pageNo);
    pageNo = GetInt32(&header[NextPageNoAt]);
  }
}

int32_t TKDXInternalDBDirectAccessFile::FilePageCount() {
  TKDXDatabaseHeader& header = FPageManager.Header();
  // Pages after the file's first page offset, clamped to int32_t.
  const int64_t pages = (FPageManager.FileSize() - header.FirstPageOffset()) / FPageManager.PageSize();
  return static_cast<int32_t>(std::clamp<int64_t>(pages, 0, INT32_MAX));
}

int32_t TKDXInternalDBDirectAccessFile::ReadStoredSize() {
  uint8_t bytes[4];
  // StoredSize sits just after the page header and the DataOffset byte of the start page.
  FPageManager.ReadPageBytes(bytes, FStartPageNo, 4, StoredSizeAt);
  return GetInt32(bytes);
}

int32_t TKDXInternalDBDirectAccessFile::GetSize() {
  CheckOpen("GetSize");
  return ReadStoredSize();
}

// ---- Bytes ----

TKDXInternalDBDirectAccessFile::TKDXPagePlace TKDXInternalDBDirectAccessFile::Place(int64_t Position,
                                                                                    int64_t Last) const {
  // Size never exceeds what the loaded chain holds, so every position up to
  // Size - 1 lies on a loaded page.
  const int32_t dataSize = FPageManager.DataSize();
  // The 10-byte file header comes before byte 0. With a 40-byte page header, position 0 lands on
  // page index 0 at offset 50, and position DataSize - 10 lands on index 1 at offset 40.
  const int64_t chainOffset = Position + InternalFileHeaderSize;
  if (Position < 0 || Position > Last)
    throw EKDXException::CreateFmt(20159, "Seek position bigger then file size. FileSize=%d. Position=%d",
                                   {FSize, Position});
  return {static_cast<int32_t>(chainOffset / dataSize),
          static_cast<int32_t>(DiskPageHeaderSize + chainOffset % dataSize)};
}

void TKDXInternalDBDirectAccessFile::DirectReadBuffer(void* Dest, int32_t Count, int32_t Position) {
  CheckOpen("DirectReadBuffer");
  // Returns before Place, so an empty read at any position raises nothing.
  if (Count <= 0) return;
  TKDXPagePlace at = Place(Position, FSize);
  auto* out = static_cast<uint8_t*>(Dest);
  int32_t done = 0;
  // Stops at the end of the loaded chain; the memset then fills the rest of Dest with zeros.
  for (; done < Count && at.Index < FPages.Count(); ++at.Index, at.Offset = DiskPageHeaderSize) {
    const int32_t part = std::min(FPageManager.PageSize() - at.Offset, Count - done);
    FPageManager.ReadPageBytes(out + done, FPages[at.Index], part, at.Offset);
    done += part;
  }
  std::memset(out + done, 0, static_cast<size_t>(Count - done));
}

void TKDXInternalDBDirectAccessFile::DirectWriteBuffer(const void* Source, int32_t Count, int32_t Position) {
  CheckOpen("DirectWriteBuffer");
  // The stored size, not the one loaded at open, is the limit; a chain
  // shorter than it limits writes as well.
  const int32_t limit = std::min(ReadStoredSize(), FSize);
  // The check is done in int64_t so that Position + Count cannot overflow. It runs before the
  // Count <= 0 return, so an empty write past the limit still raises 20158.
  if (int64_t{Position} + Count > limit)
    throw EKDXException::CreateFmt(20158, "Cannot write after end of file. FileSize=%d. Position=%d, Count=%d",
                                   {limit, Position, Count});
  if (Count <= 0) return;
  TKDXPagePlace at = Place(Position, FSize);
  const auto* in = static_cast<const uint8_t*>(Source);
  for (int32_t done = 0; done < Count; ++at.Index, at.Offset = DiskPageHeaderSize) {
    const int32_t part = std::min(FPageManager.PageSize() - at.Offset, Count - done);
    FPageManager.WritePageBytes(in + done, FPages[at.Index], part, at.Offset);
    done += part;
  }
}

// ---- Byte locks ----

bool TKDXInternalDBDirectAccessFile::LockFile() {
  CheckOpen("LockFile");
  // Byte 0 of the start page, which is also skipped by the header reads in WalkChain.
  return FPageManager.LockPageByte(FStartPageNo, 0);
}

bool TKDXInternalDBDirectAccessFile::UnlockFile() {
  CheckOpen("UnlockFile");
  return FPageManager.UnlockPageByte(FStartPageNo, 0);
}

bool TKDXInternalDBDirectAccessFile::LockByte(int32_t Position) {
  CheckOpen("LockByte");
  // Last is FSize - 1 here, so position Size is refused, unlike the reads, which accept it.
  TKDXPagePlace at = Place(Position, FSize - 1);
  return FPageManager.LockPageByte(FPages[at.Index], at.Offset);
}

bool TKDXInternalDBDirectAccessFile::UnlockByte(int32_t Position) {
  CheckOpen("UnlockByte");
  TKDXPagePlace at = Place(Position, FSize - 1);
  return FPageManager.UnlockPageByte(FPages[at.Index], at.Offset);
}

bool TKDXInternalDBDirectAccessFile::IsByteLocked(int32_t Position) {
  CheckOpen("IsByteLocked");
  TKDXPagePlace at = Place(Position, FSize - 1);
  return FPageManager.IsPageByteLocked(FPages[at.Index], at.Offset);
}

template <typename TVisit>
bool TKDXInternalDBDirectAccessFile::EachPagePart(int32_t Position, int32_t Count, TVisit Visit) {
  TKDXPagePlace first = Place(Position, FSize - 1);
  // Both ends are checked by Place, so a region running past Size - 1 raises 20159 before anything
  // is visited.
  TKDXPagePlace last = Place(int64_t{Position} + Count - 1, FSize - 1);
  // Page by page, each part running to the page's end, the last part up to
  // and including the region's last byte.
  for (TKDXPagePlace at = first; at.Index <= last.Index; ++at.Index, at.Offset = DiskPageHeaderSize) {
    // Example: a region from offset 100 of one page to offset 60 of the next gives two parts: 100
    // up to PageSize on the first page, then 40 through 60 on the second, 21 bytes.
    const int32_t end = at.Index == last.Index ? last.Offset + 1 : FPageManager.PageSize();
    if (!Visit(FPages[at.Index], at.Offset, end - at.Offset)) return false;
  }
  return true;
}

bool TKDXInternalDBDirectAccessFile::IsRegionLocked(int32_t Position, int32_t Count) {
  CheckOpen("IsRegionLocked");
  if (Count <= 0) return false;
  // Visit answers false on a locked part, which stops the walk; the negation turns that into true.
  return !EachPagePart(Position, Count, [&](int32_t PageNo, int32_t Offset, int32_t Part) {
    return !FPageManager.IsPageRegionLocked(PageNo, Offset, Part);
  });
}

bool TKDXInternalDBDirectAccessFile::LockRegion(int32_t Position, int32_t Count) {
  CheckOpen("LockRegion");
  if (Count <= 0) return true;
  int32_t taken = 0;  // bytes whose page parts are locked
  if (EachPagePart(Position, Count, [&](int32_t PageNo, int32_t Offset, int32_t Part) {
        if (!FPageManager.LockPageByte(PageNo, Offset, Part)) return false;
        taken += Part;
        return true;
      }))
    return true;
  // The parts taken are contiguous from Position, so unlocking taken bytes from there releases
  // exactly the locks this call holds.
  if (taken > 0) UnlockRegion(Position, taken);
  return false;
}

bool TKDXInternalDBDirectAccessFile::UnlockRegion(int32_t Position, int32_t Count) {
  CheckOpen("UnlockRegion");
  if (Count <= 0) return true;
  bool all = true;
  EachPagePart(Position, Count, [&](int32_t PageNo, int32_t Offset, int32_t Part) {
    // The unlock call comes before && so that every part is still tried after one of them fails.
    all = FPageManager.UnlockPageByte(PageNo, Offset, Part) && all;
    return true;
  });
  return all;
}

}  // namespace orrivane
