// TKDXInternalDBDirectAccessFile: a fixed-size internal file whose bytes are
// read, written and byte-locked in place in the database file, outside the
// page cache and outside any transaction, so that every process sharing the
// file sees them at once. The sessions file and the tables' lock files are
// such files: their bytes serve as the byte-range locks of the processes.
//
// Layout: the chain and 10-byte header of KDXInternalFileHeader.h, with
// UncompressedSize and CompressionAlgorithm 0. File byte p lies on the
// chain's page (p + 10) div DataSize at page offset 40 + (p + 10) mod
// DataSize. The pages are never enciphered, even in an encrypted database.
//
// Page headers are read straight from the file starting at their byte 1:
// byte 0 of the start page is the file's own lock (LockFile), and a byte
// another process holds must not make the reads of others fail.
//
// All work is done as the system session (-2). Callers hold the database
// data's critical section.
#pragma once

#include <cstdint>

#include "engine/foundation/base/KDXIntegerArray.h"
#include "engine/storage/page/KDXDiskPageManager.h"

namespace orrivane {

class TKDXInternalDBDirectAccessFile {
 public:
  // A closed file over PageManager (not owned) whose pages have PageType.
  TKDXInternalDBDirectAccessFile(TKDXDiskPageManager& PageManager, uint16_t PageType);
  TKDXInternalDBDirectAccessFile(const TKDXInternalDBDirectAccessFile&) = delete;
  TKDXInternalDBDirectAccessFile& operator=(const TKDXInternalDBDirectAccessFile&) = delete;

  // Makes the chain for Size bytes in the system session and opens the file
  // on it; the pages reach the disk when the system session commits. 20157
  // when the file is already open.
  void CreateInternalFile(int32_t Size);
  // Opens the file at StartPageNo and loads its chain. 20155 for a page of
  // another type; the file stays closed after a failure. A chain shorter
  // than the stored size asks for limits Size to what the chain holds; a
  // one-page chain always offers that page's whole capacity.
  void OpenInternalFile(int32_t StartPageNo);
  // Frees every page of the chain from StartPageNo (-1: the open file's) in
  // the system session and closes the file. The whole chain is checked
  // (20155) before any page is freed.
  void DeleteInternalFile(int32_t StartPageNo);

  // The operations below raise 20156 naming themselves while the file is
  // closed.

  // StoredSize as it stands in the file.
  int32_t GetSize();
  // Reads Count bytes from Position; 20159 for a position outside the file.
  // Bytes past the end of the chain read as zeros.
  void DirectReadBuffer(void* Dest, int32_t Count, int32_t Position);
  // Writes Count bytes at Position; 20158 when they would pass the end of
  // the file as stored.
  void DirectWriteBuffer(const void* Source, int32_t Count, int32_t Position);

  // Byte 0 of the start page: the lock that serialises changes of the
  // file's lock bytes. One try each.
  bool LockFile();
  bool UnlockFile();
  // The database-file byte that holds file byte Position (20159 outside the
  // file). One try each; IsByteLocked counts locks of this process too.
  bool LockByte(int32_t Position);
  bool UnlockByte(int32_t Position);
  bool IsByteLocked(int32_t Position);
  // Whether any of Count bytes from Position is locked; false for Count <= 0.
  bool IsRegionLocked(int32_t Position, int32_t Count);
  // Locks Count bytes from Position with one lock a page they lie on (one
  // try); false, and nothing held, when any of them is locked. Only
  // UnlockRegion of the same bytes releases them.
  bool LockRegion(int32_t Position, int32_t Count);
  // True when every page's part was released.
  bool UnlockRegion(int32_t Position, int32_t Count);

  bool IsOpen() const { return FStartPageNo != -1; }
  int32_t StartPageNo() const { return FStartPageNo; }
  // The size the open file offers (see OpenInternalFile).
  int32_t Size() const { return FSize; }
  // The chain's page numbers in order, loaded at open.
  const TKDXIntegerArray& Pages() const { return FPages; }

 private:
  // Where file byte Position lies: the page number and the offset in it.
  struct TKDXPagePlace {
    int32_t Index;   // into FPages
    int32_t Offset;  // from the page's first byte, header included
  };
  void CheckOpen(const char* Operation) const;
  // 20159 unless 0 <= Position <= Last, where Last is the highest position
  // the caller accepts. The index may equal the page count for Position
  // Size.
  TKDXPagePlace Place(int64_t Position, int64_t Last) const;
  // Visit(PageNo, Offset, Count) for each page's part of Count > 0 bytes
  // from Position, in order, until it answers false; whether all answered
  // true.
  template <typename TVisit>
  bool EachPagePart(int32_t Position, int32_t Count, TVisit Visit);
  // The chain from StartPageNo as far as PageLimit pages, each page's type
  // checked; stops at -1 and at a page already seen.
  void WalkChain(int32_t StartPageNo, int32_t PageLimit, TKDXIntegerArray& Pages);
  // Pages the database file has room for: the bound of every chain walk.
  int32_t FilePageCount();
  int32_t ReadStoredSize();

  TKDXDiskPageManager& FPageManager;
  uint16_t FPageType;
  int32_t FStartPageNo = -1;
  int32_t FSize = 0;
  TKDXIntegerArray FPages;
};

}  // namespace orrivane
