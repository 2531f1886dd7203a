// TKDXInternalDBTransactedAccessFile: a byte stream kept inside the database
// as a chain of pages that is read and written whole through the page
// cache, as part of a session's page transaction, optionally compressed.
// The table list, the system directory and each table's metadata and
// most-updated information are such files.
//
// Layout: the chain and 10-byte header of KDXInternalFileHeader.h. The
// stored bytes (compressed or not) run from data offset 10 of the first
// page on, each later page taking its whole data area.
//
// A file that shrinks gives its surplus pages back at the session's commit,
// so the chain always has exactly the pages its stored size needs. Nothing
// read from the disk is trusted: chain walks stop at a page seen before,
// and a compressed file must decompress to exactly the size it records.
//
// Callers hold the database data's critical section.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/storage/page/KDXPageManager.h"

namespace orrivane {

class TKDXInternalDBTransactedAccessFile {
 public:
  // A closed file over PageManager (not owned) whose pages have PageType.
  TKDXInternalDBTransactedAccessFile(TKDXPageManager& PageManager, uint16_t PageType);
  TKDXInternalDBTransactedAccessFile(const TKDXInternalDBTransactedAccessFile&) = delete;
  TKDXInternalDBTransactedAccessFile& operator=(const TKDXInternalDBTransactedAccessFile&) = delete;

  // A new empty file in one page of the session; 30383 when already open.
  void CreateInternalFile(int32_t SessionID);
  // Opens the file at StartPageNo; -1 leaves the file as it is.
  void OpenInternalFile(int32_t StartPageNo);
  // Deletes every page of the chain from StartPageNo (-1: the open file's)
  // in the session and closes the file.
  void DeleteInternalFile(int32_t SessionID, int32_t StartPageNo);

  // The operations below raise 30389 naming themselves while the file is
  // closed.

  // The header fields, and whether the first page was just read from the
  // store (Reloaded).
  void GetSize(int32_t SessionID, int32_t& StoredSize, bool Revalidate, bool& Reloaded,
               uint8_t& CompressionAlgorithm, int32_t& UncompressedSize);
  // UncompressedSize, with revalidation.
  int32_t GetUncompressedSize(int32_t SessionID);
  // Fits the chain to StoredSize bytes and records the three header fields.
  void SetSize(int32_t SessionID, int32_t StoredSize, uint8_t CompressionAlgorithm, int32_t UncompressedSize);
  // Reads the file's first Count bytes (after decompression) into Dest:
  // 30387 when the file is shorter than Count, 30388 when the chain holds
  // fewer bytes than recorded, 20189 when the stored bytes do not
  // decompress to the recorded size (or a compressed file records none).
  void ReadFile(int32_t SessionID, void* Dest, bool Revalidate, int32_t Count);
  // The whole content, read as ReadFile reads it (revalidated when asked).
  // Its buffer is taken only once the chain is known to hold the recorded
  // bytes, so a damaged size fails without asking for the memory it names.
  std::vector<uint8_t> ReadWholeFile(int32_t SessionID, bool Revalidate);
  // The file as stored, for telling whether it changed without
  // decompressing it: the compression algorithm (1 byte), the stored and
  // the uncompressed size (Int32 each), then the stored bytes. The same
  // checks as ReadFile guard the chain.
  std::vector<uint8_t> ReadStoredImage(int32_t SessionID, bool Revalidate);
  static constexpr size_t StoredImageHeaderSize = 9;
  // Replaces the file's content by Count bytes of Source, compressed with
  // CompressionAlgorithm (0 none) at CompressionMode; 20187 when that
  // fails. An empty content is always stored uncompressed.
  void WriteFile(int32_t SessionID, const void* Source, uint8_t CompressionMode, uint8_t CompressionAlgorithm,
                 int32_t Count);

  bool IsOpen() const { return FStartPageNo != -1; }
  int32_t StartPageNo() const { return FStartPageNo; }

 private:
  void CheckOpen(const char* Operation) const;
  // The page numbers of the chain from StartPageNo, at most MaxPages of
  // them, each page read (revalidated when asked) and type-checked.
  std::vector<int32_t> Chain(int32_t SessionID, int32_t StartPageNo, bool Revalidate, int32_t MaxPages);
  // The chain of a file of StoredSize bytes, enough of it for Wanted of
  // them; 30388 when it holds fewer.
  std::vector<int32_t> CheckedChain(int32_t SessionID, bool Revalidate, int32_t StoredSize, int32_t Wanted);
  // Copies Count bytes from the chain's data, from data offset 10 of the
  // first page on, into ReadInto, or from WriteFrom into the chain (the
  // pages written are marked modified). Returns the bytes moved (fewer when
  // the chain is short).
  // ReadFile's work: Count bytes (-1: all) into the buffer Dest gives for
  // that many, asked for once every check has passed.
  void ReadContent(int32_t SessionID, bool Revalidate, int32_t Count,
                   const std::function<uint8_t*(int32_t Size)>& Dest);
  int32_t Transfer(int32_t SessionID, const std::vector<int32_t>& Pages, int32_t Count, bool Revalidate,
                   uint8_t* ReadInto, const uint8_t* WriteFrom);

  TKDXPageManager& FPageManager;
  uint16_t FPageType;
  int32_t FStartPageNo = -1;
};

}  // namespace orrivane
