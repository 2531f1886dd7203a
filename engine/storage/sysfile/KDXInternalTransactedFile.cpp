// TKDXInternalDBTransactedAccessFile; the layout is in KDXInternalFileHeader.h.
#include "engine/storage/sysfile/KDXInternalTransactedFile.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <functional>
#include <unordered_set>

#include "engine/foundation/compression/KDXCompression.h"
#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/base/KDXMemory.h"
#include "engine/storage/sysfile/KDXInternalFileHeader.h"
#include "platform/rtl/ByteOrder.h"

namespace orrivane {
namespace {

// Raised by both decompression checks in ReadContent: a compressed file that records no stored
// bytes, and a decoder that fails or returns a size other than the recorded one.
[[noreturn]] void RaiseDecompressionError() {
  throw EKDXException(20189, "Table file decompression error. Possible table corruption");
}

}  // namespace

TKDXInternalDBTransactedAccessFile::TKDXInternalDBTransactedAccessFile(TKDXPageManager& PageManager,
                                                                       uint16_t PageType)
    : FPageManager(PageManager), FPageType(PageType) {}

// The size and content operations call this first and pass their own name for the error message;
// an open file is one whose start page is not -1.
void TKDXInternalDBTransactedAccessFile::CheckOpen(const char* Operation) const {
  if (!IsOpen())
    throw EKDXException::CreateFmt(30389, "Cannot perform this operation (%s) on closed internal file", {Operation});
}

// ---- Creating, opening, deleting ----

void TKDXInternalDBTransactedAccessFile::CreateInternalFile(int32_t SessionID) {
  if (IsOpen())
    throw EKDXException::CreateFmt(30383, "Cannot create Internal file. File already exists. StartPageNo=%d",
                                   {FStartPageNo});
  // AddPage gives the new page the file's page type; its header is zeroed below, so the new file
  // is empty and uncompressed.
  TKDXPageHandle page = FPageManager.AddPage(SessionID, FPageType);
  WriteInternalFileHeader(page->GetData(), {});
  // The start page is taken only after the header is written, so a failure above leaves the object
  // closed.
  FStartPageNo = page->PageNo();
}

void TKDXInternalDBTransactedAccessFile::OpenInternalFile(int32_t StartPageNo) {
  // On -1 a closed file stays closed and an open one keeps its start page.
  if (StartPageNo != -1) FStartPageNo = StartPageNo;
}

void TKDXInternalDBTransactedAccessFile::DeleteInternalFile(int32_t SessionID, int32_t StartPageNo) {
  if (StartPageNo == -1) StartPageNo = FStartPageNo;
  // The chain is walked fully, with revalidation, before any page is deleted; because a repeated
  // page ends the walk, each page of a looped chain is deleted once.
  for (int32_t pageNo : Chain(SessionID, StartPageNo, true, INT32_MAX)) FPageManager.DeletePage(SessionID, pageNo);
  FStartPageNo = -1;
}

std::vector<int32_t> TKDXInternalDBTransactedAccessFile::Chain(int32_t SessionID, int32_t StartPageNo,
                                                               bool Revalidate, int32_t MaxPages) {
  // A chain cannot hold a page twice: a loop read from a damaged disk ends
  // the walk, which is so bounded by the pages the store has.
  std::vector<int32_t> pages;
  std::unordered_set<int32_t> seen;
  // MaxPages bounds the walk for callers that need only a prefix of the chain, such as WriteFile
  // and CheckedChain.
  for (int32_t pageNo = StartPageNo; pageNo != -1 && static_cast<int32_t>(pages.size()) < MaxPages;) {
    if (!seen.insert(pageNo).second) break;
    // The page is fetched with the file's page type, so a link into a page of another kind is not
    // followed silently.
    TKDXPageHandle page = FPageManager.GetPage(SessionID, pageNo, Revalidate, FPageType);
    pages.push_back(pageNo);
    // The link is read from the page just recorded; -1 ends the loop.
    pageNo = page->NextPageNo();
  }
  return pages;
}

// ---- Size ----

void TKDXInternalDBTransactedAccessFile::GetSize(int32_t SessionID, int32_t& StoredSize, bool Revalidate,
                                                 bool& Reloaded, uint8_t& CompressionAlgorithm,
                                                 int32_t& UncompressedSize) {
  CheckOpen("GetSize");
  TKDXPageHandle page = FPageManager.GetPage(SessionID, FStartPageNo, Revalidate, FPageType);
  const TKDXInternalFileHeader header = ReadInternalFileHeader(page->GetData());
  StoredSize = header.StoredSize;
  CompressionAlgorithm = header.CompressionAlgorithm;
  UncompressedSize = header.UncompressedSize;
  // Reloaded reports on the first page only, the one that holds the header.
  Reloaded = page->Reloaded();
}

int32_t TKDXInternalDBTransactedAccessFile::GetUncompressedSize(int32_t SessionID) {
  int32_t stored = 0, uncompressed = 0;
  bool reloaded = false;
  uint8_t algorithm = 0;
  // Always revalidates the first page, unlike GetSize, which lets the caller choose.
  GetSize(SessionID, stored, true, reloaded, algorithm, uncompressed);
  return uncompressed;
}

void TKDXInternalDBTransactedAccessFile::SetSize(int32_t SessionID, int32_t StoredSize, uint8_t CompressionAlgorithm,
                                                 int32_t UncompressedSize) {
  CheckOpen("SetSize");
  // InternalFilePageCount is at least 1, so needed - 1 below is a valid index.
  const int32_t needed = InternalFilePageCount(StoredSize, FPageManager.DataSize());
  const std::vector<int32_t> chain = Chain(SessionID, FStartPageNo, true, INT32_MAX);
  const int32_t have = static_cast<int32_t>(chain.size());
  if (have < needed) {
    // The chain has at least the start page, since the file is open, so back() exists; the new
    // pages are appended after the current last page.
    TKDXPageHandle last = FPageManager.GetPage(SessionID, chain.back(), true, FPageType);
    for (int32_t i = have; i < needed; ++i) {
      TKDXPageHandle next = FPageManager.AddPage(SessionID, FPageType);
      // Each new page is linked from its predecessor, which is marked modified so the new link is
      // written.
      last->SetNextPageNo(next->PageNo());
      last->MarkModified();
      last = std::move(next);
    }
  } else if (have > needed) {
    // The surplus goes back to free space at commit; reads never reach it.
    TKDXPageHandle last = FPageManager.GetPage(SessionID, chain[needed - 1], true, FPageType);
    // The kept prefix is cut off before the surplus pages are deleted, so the chain never points
    // at a deleted page.
    last->SetNextPageNo(-1);
    last->MarkModified();
    for (int32_t i = needed; i < have; ++i) FPageManager.DeletePage(SessionID, chain[i]);
  }
  TKDXPageHandle first = FPageManager.GetPage(SessionID, FStartPageNo, true, FPageType);
  // The header is written last, once the chain is as long as StoredSize needs.
  WriteInternalFileHeader(first->GetData(), {StoredSize, UncompressedSize, CompressionAlgorithm});
  first->MarkModified();
}

// ---- Content ----

int32_t TKDXInternalDBTransactedAccessFile::Transfer(int32_t SessionID, const std::vector<int32_t>& Pages,
                                                     int32_t Count, bool Revalidate, uint8_t* ReadInto,
                                                     const uint8_t* WriteFrom) {
  const int32_t dataSize = FPageManager.DataSize();
  // Only the first page starts past the header; the loop's increment resets offset to 0 for every
  // later page.
  int32_t done = 0, offset = InternalFileHeaderSize;
  for (size_t i = 0; i < Pages.size() && done < Count; ++i, offset = 0) {
    TKDXPageHandle page = FPageManager.GetPage(SessionID, Pages[i], Revalidate, FPageType);
    // For example, with DataSize 100 and Count 150, the first page gives 90 bytes and the second
    // gives 60.
    const int32_t part = std::min(dataSize - offset, Count - done);
    if (WriteFrom) {
      std::memcpy(page->GetData() + offset, WriteFrom + done, static_cast<size_t>(part));
      page->MarkModified();
    } else {
      std::memcpy(ReadInto + done, page->GetData() + offset, static_cast<size_t>(part));
    }
    done += part;
  }
  // Less than Count when Pages runs out first.
  return done;
}

void TKDXInternalDBTransactedAccessFile::WriteFile(int32_t SessionID, const void* Source, uint8_t CompressionMode,
                                                   uint8_t CompressionAlgorithm, int32_t Count) {
  CheckOpen("WriteFile");
  // Nothing to compress: the coders refuse empty input, and an empty file
  // reads back the same without them.
  if (Count <= 0) {
    // A negative Count is stored as an empty file.
    Count = 0;
    CompressionAlgorithm = caNone;
  }
  const uint8_t* stored = static_cast<const uint8_t*>(Source);
  int32_t storedSize = Count;
  THeapBlock compressed;
  if (CompressionAlgorithm != caNone) {
    // CompressBuffer sets storedSize to the compressed length, and that length decides the page
    // count below.
    if (!CompressBuffer(CompressionAlgorithm, CompressionMode, Source, Count, compressed, storedSize))
      throw EKDXException(20187, "Table file compression error");
    stored = compressed.Data();
  }
  // The recorded uncompressed size is the caller's Count; for an uncompressed file it equals
  // storedSize.
  SetSize(SessionID, storedSize, CompressionAlgorithm, Count);
  const std::vector<int32_t> chain =
      Chain(SessionID, FStartPageNo, true, InternalFilePageCount(storedSize, FPageManager.DataSize()));
  Transfer(SessionID, chain, storedSize, true, nullptr, stored);
}

void TKDXInternalDBTransactedAccessFile::ReadFile(int32_t SessionID, void* Dest, bool Revalidate, int32_t Count) {
  CheckOpen("ReadFile");
  // ReadFile supplies its own buffer, so the requested size is ignored and Dest is returned as it
  // is.
  ReadContent(SessionID, Revalidate, Count, [Dest](int32_t) { return static_cast<uint8_t*>(Dest); });
}

std::vector<uint8_t> TKDXInternalDBTransactedAccessFile::ReadStoredImage(int32_t SessionID, bool Revalidate) {
  CheckOpen("ReadStoredImage");
  int32_t storedSize = 0, uncompressedSize = 0;
  bool reloaded = false;
  uint8_t algorithm = caNone;
  GetSize(SessionID, storedSize, Revalidate, reloaded, algorithm, uncompressedSize);
  // A negative recorded size gives an image that has only its 9-byte header.
  const int32_t wanted = std::max(storedSize, 0);
  // The image header is laid out as algorithm (byte 0), stored size (bytes 1 to 4) and
  // uncompressed size (bytes 5 to 8).
  std::vector<uint8_t> image(StoredImageHeaderSize);
  image[0] = algorithm;
  PutInt32(image.data() + 1, storedSize);
  PutInt32(image.data() + 5, uncompressedSize);
  if (wanted == 0) return image;
  // The buffer grows only once the chain is known to hold what the header
  // records, as for ReadContent.
  const std::vector<int32_t> chain = CheckedChain(SessionID, Revalidate, storedSize, wanted);
  image.resize(StoredImageHeaderSize + static_cast<size_t>(wanted));
  Transfer(SessionID, chain, wanted, Revalidate, image.data() + StoredImageHeaderSize, nullptr);
  return image;
}

std::vector<int32_t> TKDXInternalDBTransactedAccessFile::CheckedChain(int32_t SessionID, bool Revalidate,
                                                                      int32_t StoredSize, int32_t Wanted) {
  // Only as many bytes as the header records and the chain really holds are
  // read: a damaged size never makes a buffer larger than the chain.
  const int32_t dataSize = FPageManager.DataSize();
  // The walk stops at the pages Wanted needs, so a huge recorded size does not make the code read
  // more pages than that.
  std::vector<int32_t> chain = Chain(SessionID, FStartPageNo, Revalidate, InternalFilePageCount(Wanted, dataSize));
  // For example, with DataSize 100, 2 pages hold 190 bytes, so a StoredSize of 300 and Wanted of
  // 300 give available 190 and raise 30388.
  const int64_t available =
      std::min<int64_t>(StoredSize, InternalFileCapacity(static_cast<int64_t>(chain.size()), dataSize));
  if (available < Wanted)
    throw EKDXException::CreateFmt(30388, "Cannot Read % bytes from internal file. FileSize=%d. ReadSize=%d, Count=%d",
                                   {StoredSize, std::max<int64_t>(available, 0), Wanted});
  return chain;
}

std::vector<uint8_t> TKDXInternalDBTransactedAccessFile::ReadWholeFile(int32_t SessionID, bool Revalidate) {
  CheckOpen("ReadWholeFile");
  std::vector<uint8_t> content;
  // The buffer is sized by ReadContent's callback only after its checks pass.
  ReadContent(SessionID, Revalidate, -1, [&content](int32_t Size) {
    content.resize(static_cast<size_t>(Size));
    return content.data();
  });
  return content;
}

void TKDXInternalDBTransactedAccessFile::ReadContent(int32_t SessionID, bool Revalidate, int32_t Count,
                                                     const std::function<uint8_t*(int32_t Size)>& Dest) {
  int32_t storedSize = 0, uncompressedSize = 0;
  bool reloaded = false;
  uint8_t algorithm = caNone;
  GetSize(SessionID, storedSize, Revalidate, reloaded, algorithm, uncompressedSize);
  // -1 means the whole uncompressed content.
  if (Count < 0) Count = uncompressedSize;
  if (uncompressedSize < Count)
    throw EKDXException::CreateFmt(30387, "Cannot Read internal file. FileSize=%d. ReadSize=%d",
                                   {uncompressedSize, Count});
  // Nothing to read, so Dest is never called; ReadWholeFile then returns an empty vector.
  if (Count <= 0) return;
  // Compressed bytes that take no room cannot hold any content: damage, to
  // be told as such before a buffer of that size is asked for.
  if (algorithm != caNone && storedSize <= 0) RaiseDecompressionError();
  // An uncompressed file needs only its first Count bytes, but a compressed one must be read whole
  // before it can be decoded.
  const int32_t wanted = algorithm == caNone ? Count : storedSize;
  const std::vector<int32_t> chain = CheckedChain(SessionID, Revalidate, storedSize, wanted);
  if (algorithm == caNone) {
    // The destination is requested only now, after CheckedChain has confirmed the bytes exist.
    Transfer(SessionID, chain, Count, Revalidate, Dest(Count), nullptr);
    return;
  }
  TKDXMemBlock packed(storedSize);
  Transfer(SessionID, chain, storedSize, Revalidate, packed.Get(), nullptr);
  THeapBlock plain;
  int32_t plainSize = uncompressedSize;
  // plainSize goes in as the expected size and comes back as the decoded size; any difference
  // counts as damage.
  if (!DecompressBuffer(algorithm, packed.Get(), storedSize, plain, plainSize) || plainSize != uncompressedSize)
    RaiseDecompressionError();
  // Only the first Count bytes of the decoded content are handed out.
  std::memcpy(Dest(Count), plain.Data(), static_cast<size_t>(Count));
}

}  // namespace orrivane
