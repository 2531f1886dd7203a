// Compressed BLOB stream: the block chain of a stored BLOB value.
#include "engine/foundation/stream/KDXCompressedBLOBStream.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/compression/KDXCompression.h"
#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/base/KDXMemory.h"

namespace orrivane {

namespace {

// Each block's compressed data starts HeaderSize bytes past its header offset.
constexpr int32_t HeaderSize = TKDXCompressedBlockHeader::StoredSize;

// 10082: the raw stream ends before a block header or its data.
[[noreturn]] void RaiseStreamTooSmall(int64_t Size, int64_t Needed) {
  throw EKDXException::CreateFmt(10082, "Stream size = %d too small. Should be at least = %d", {Size, Needed});
}

}  // namespace

int32_t DefaultBLOBBlockSize(uint8_t CompMode) {
  if (CompMode == 0) return 102400;
  if (CompMode <= 3) return 524288;
  if (CompMode <= 6) return 1048576;
  return 1572864;
}

TKDXCompressedBLOBStream::TKDXCompressedBLOBStream(TStream& RawStream, const TKDXBLOBStreamDescriptor& Descriptor,
                                                   bool IsNew)
    : FRawStream(RawStream), FDescriptor(Descriptor) {
  // ReadHeaders reads from the raw stream's current position, so that position must be
  // StartPosition before it runs.
  SeekStreamChecked(FRawStream, 10103, FDescriptor.StartPosition);
  if (Compressed()) {
    // A block size of 0 would leave every read and append without a block
    // to divide by; a stored value gets the default too, and its headers
    // must then fit it.
    if (FDescriptor.BlockSize <= 0) FDescriptor.BlockSize = DefaultBLOBBlockSize(FDescriptor.CompMode);
    // A new compressed BLOB is forced to zero blocks, whatever the descriptor says, so ReadHeaders
    // reads nothing and the size starts at 0.
    if (IsNew) FDescriptor.BlockCount = 0;
    SetBlockSize(FDescriptor.BlockSize);
    ReadHeaders();
  } else {
    // Here BlockSize is kept even when it is 0, because the uncompressed paths never divide by it.
    SetBlockSize(FDescriptor.BlockSize);
    if (IsNew) {
      FUncompressedSize = 0;
    } else {
      FUncompressedSize = FDescriptor.UncompressedSize;
      int64_t position = FRawStream.Position();
      int64_t size = FRawStream.GetSize();
      // Example: start 100, raw size 1000, value 950. Then 900 < 950, so 10081 is raised, needing
      // 1050.
      if (size - position < FUncompressedSize)
        throw EKDXException::CreateFmt(10081, "Stream size = %d too small. Should be at least = %d",
                                       {size, position + FUncompressedSize});
    }
  }
}

void TKDXCompressedBLOBStream::ReadHeaders() {
  FUncompressedSize = 0;
  FBlockHeaders.clear();
  // Each pass reads the header at the current position, checks it against the raw size and the
  // layout rules, and seeks to the next header.
  for (int64_t i = 0; i < FDescriptor.BlockCount; ++i) {
    TBlockEntry entry;
    entry.HeaderOffset = FRawStream.Position();
    int64_t size = FRawStream.GetSize();
    if (size - entry.HeaderOffset < HeaderSize)
      RaiseStreamTooSmall(size, entry.HeaderOffset + HeaderSize);
    uint8_t stored[HeaderSize];
    ReadStreamChecked(stored, HeaderSize, FRawStream, 10082);
    TKDXCompressedBlockHeader& h = entry.Header;
    h = TKDXCompressedBlockHeader::Load(stored);
    int64_t dataEnd = entry.HeaderOffset + HeaderSize + h.CompSize;
    // A negative CompSize skips this size test and is caught by the 10084 check below.
    if (h.CompSize >= 0 && dataEnd > size)
      RaiseStreamTooSmall(size, dataEnd);
    // Reads and appends find a byte's block by division, so every block but
    // the last must be full, and no block may claim more than BlockSize
    // (decompression is bounded by the claim).
    bool last = i == FDescriptor.BlockCount - 1;
    // Example: with BlockSize 524288, a first block of three claiming UncompSize 1000 is rejected,
    // because it is not the last block.
    if (h.CompSize < 0 || h.UncompSize < 1 || h.UncompSize > FDescriptor.BlockSize ||
        (!last && h.UncompSize != FDescriptor.BlockSize) || h.NextHeaderOffset != HeaderSize + int64_t{h.CompSize})
      throw EKDXException::CreateFmt(10084,
                                     "Invalid block header. Block = %d, CompSize = %d, UncompSize = %d, "
                                     "NextHeaderOffset = %d, BlockSize = %d",
                                     {i, h.CompSize, h.UncompSize, h.NextHeaderOffset, FDescriptor.BlockSize});
    // In compressed mode the size is this sum; the descriptor's stored UncompressedSize is not
    // read.
    FUncompressedSize += h.UncompSize;
    FBlockHeaders.push_back(entry);
    // The check above ensures NextHeaderOffset equals HeaderSize plus CompSize, so the next header
    // lies right after this block's data.
    SeekStreamChecked(FRawStream, 10083, entry.HeaderOffset + h.NextHeaderOffset);
  }
}

THeapBlock TKDXCompressedBLOBStream::ReadBlock(int64_t Index) {
  const TKDXCompressedBlockHeader& h = FBlockHeaders[static_cast<size_t>(Index)].Header;
  TKDXMemBlock packed;
  // When CompSize is 0, packed is left empty.
  if (h.CompSize > 0) packed = TKDXMemBlock(h.CompSize);
  FRawStream.SetPosition(FBlockHeaders[static_cast<size_t>(Index)].HeaderOffset + HeaderSize);
  ReadStreamChecked(packed.Get(), h.CompSize, FRawStream, 10086);
  THeapBlock data;
  // size goes in as the header's promise and comes back as the count actually produced, which must
  // match it.
  int32_t size = h.UncompSize;
  if (!DecompressBuffer(FDescriptor.CompAlg, packed.Get(), h.CompSize, data, size))
    throw EKDXException::CreateFmt(10087, "Decompress buffer failed. CompAlg = %d, InSize = %d, OutSize = %d",
                                   {int32_t{FDescriptor.CompAlg}, h.CompSize, size});
  if (size != h.UncompSize)
    throw EKDXException::CreateFmt(10088, "Decompress buffer failed. UncompSize = %d, Header.UncompSize = %d",
                                   {size, h.UncompSize});
  // The CRC is taken over the decompressed bytes with seed 0, the same way CompressBlock computes
  // it.
  uint32_t crc = CalcBufferCRC32(0, data.Data(), size);
  if (crc != h.Crc32)
    throw EKDXException::CreateFmt(10089, "Decompress buffer failed. CheckSum = %d, Header.Crc32 = %d",
                                   {crc, h.Crc32});
  return data;
}

const uint8_t* TKDXCompressedBLOBStream::Block(int64_t Index) {
  if (FCachedIndex != Index) {
    // The old index is dropped before reading, so a throw in ReadBlock leaves no index naming data
    // that is not there.
    ForgetCachedBlock();
    FCached = ReadBlock(Index);
    FCachedIndex = Index;
  }
  return FCached.Data();
}

void TKDXCompressedBLOBStream::CompressBlock(const void* Data, int32_t Size, TKDXCompressedBlockHeader& Header,
                                             THeapBlock& Packed) {
  // The CRC covers the uncompressed bytes, which is what ReadBlock checks after inflating them.
  Header.UncompSize = Size;
  Header.Crc32 = CalcBufferCRC32(0, Data, Size);
  if (!CompressBuffer(FDescriptor.CompAlg, FDescriptor.CompMode, Data, Size, Packed, Header.CompSize))
    throw EKDXException::CreateFmt(10085,
                                   "Compress buffer failed. CompAlg = %d, CompMode = %d, InSize = %d, OutSize = %d",
                                   {int32_t{FDescriptor.CompAlg}, int32_t{FDescriptor.CompMode}, Size, Header.CompSize});
  // This places the next header right after the compressed bytes, the layout that ReadHeaders
  // requires.
  Header.NextHeaderOffset = HeaderSize + int64_t{Header.CompSize};
}

void TKDXCompressedBLOBStream::WriteBlock(int64_t Index, TBlockEntry& Entry, const void* Data, int32_t Size) {
  // The cached copy of this block would go stale once it is rewritten.
  if (FCachedIndex == Index) ForgetCachedBlock();
  TKDXCompressedBlockHeader h;
  THeapBlock packed;
  CompressBlock(Data, Size, h, packed);
  SeekStreamChecked(FRawStream, 10099, Entry.HeaderOffset);
  uint8_t stored[HeaderSize];
  h.Store(stored);
  WriteStreamChecked(stored, HeaderSize, FRawStream, 10100);
  WriteStreamChecked(packed.Data(), h.CompSize, FRawStream, 10101);
  // Entry's header is updated only after both writes succeed.
  Entry.Header = h;
}

int32_t TKDXCompressedBLOBStream::Read(void* Buffer, int32_t Count) {
  if (!Compressed()) return ReadUncompressed(Buffer, Count);
  if (Count <= 0 || FPosition < 0 || FPosition >= FUncompressedSize) return 0;
  auto* out = static_cast<uint8_t*>(Buffer);
  int32_t delivered = 0;
  while (FPosition < FUncompressedSize && delivered < Count) {
    // Example: with BlockSize 524288 and FPosition 600000, index is 1 and offset is 75712, so at
    // most 448576 bytes come from this block.
    int64_t index = FPosition / BlockSize64();
    int64_t offset = FPosition % BlockSize64();
    int64_t n = std::min({BlockSize64() - offset, int64_t{Count - delivered}, FUncompressedSize - FPosition});
    std::memcpy(out + delivered, Block(index) + offset, static_cast<size_t>(n));
    delivered += static_cast<int32_t>(n);
    FPosition += n;
  }
  return delivered;
}

int32_t TKDXCompressedBLOBStream::Write(const void* Buffer, int32_t Count) {
  if (!Compressed()) return WriteUncompressed(Buffer, Count);
  // A write before the end stores nothing but still syncs the descriptor's size.
  if (Count <= 0 || FPosition < FUncompressedSize) {
    FDescriptor.UncompressedSize = FUncompressedSize;
    return 0;
  }
  // Grow appends zeros up to FPosition. Afterwards FPosition equals the size, so the tail below is
  // measured at the real end.
  if (FPosition > FUncompressedSize) Grow(FPosition);
  const auto* source = static_cast<const uint8_t*>(Buffer);
  int64_t remaining = Count;
  // Size and position follow each block as it is stored, so that a failure
  // leaves headers, blocks and size consistent up to the last good block.
  auto stored = [&](int64_t n) {
    source += n;
    remaining -= n;
    FUncompressedSize += n;
    FPosition += n;
    FDescriptor.BlockCount = static_cast<int64_t>(FBlockHeaders.size());
    FDescriptor.UncompressedSize = FUncompressedSize;
  };
  // Example: with BlockSize 100 and size 250, tail is 50. Block 2 holds 50 bytes and can take up
  // to 50 more.
  int64_t tail = FPosition % BlockSize64();
  if (tail > 0) {
    // Fill up the partly filled last block and store it again in place.
    int64_t last = static_cast<int64_t>(FBlockHeaders.size()) - 1;
    THeapBlock block;
    block.Resize(static_cast<size_t>(BlockSize64()));
    // The old content is read through Block before WriteBlock clears the cache for this index.
    std::memcpy(block.Data(), Block(last), static_cast<size_t>(tail));
    int64_t n = std::min(remaining, BlockSize64() - tail);
    std::memcpy(block.Data() + tail, source, static_cast<size_t>(n));
    WriteBlock(last, FBlockHeaders[static_cast<size_t>(last)], block.Data(), static_cast<int32_t>(tail + n));
    // The cache, cleared by WriteBlock, is reinstated with the buffer. Its first tail + n bytes
    // are the block's new content.
    FCached = std::move(block);  // the block as it now stands
    FCachedIndex = last;
    stored(n);
  }
  if (remaining > 0) {
    int64_t offset = FDescriptor.StartPosition;
    // New blocks start right after the last block's data, or at StartPosition when there are none.
    // Any stale bytes there are overwritten.
    if (!FBlockHeaders.empty()) offset = FBlockHeaders.back().HeaderOffset + FBlockHeaders.back().Header.NextHeaderOffset;
    SeekStreamChecked(FRawStream, 10102, offset);
    while (remaining > 0) {
      TBlockEntry entry;
      entry.HeaderOffset = FRawStream.Position();
      int64_t n = std::min(remaining, BlockSize64());
      // The index passed is one past the current blocks, which is never the cached index, so the
      // cache survives.
      WriteBlock(static_cast<int64_t>(FBlockHeaders.size()), entry, source, static_cast<int32_t>(n));
      FBlockHeaders.push_back(entry);
      stored(n);
    }
  }
  return Count;
}

int64_t TKDXCompressedBLOBStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t target;
  if (!SeekTarget(Offset, Origin, FPosition, FUncompressedSize, target)) return FPosition;
  if (target < 0) target = 0;
  // A compressed position may lie past the end: reads there give 0, and a write first fills the
  // gap.
  if (Compressed()) {
    FPosition = target;
  } else {
    FRawStream.SetPosition(FDescriptor.StartPosition + target);
    // Without compression, the position is taken back from the raw stream, so it is whatever that
    // stream reached.
    FPosition = FRawStream.Position() - FDescriptor.StartPosition;
  }
  return FPosition;
}

void TKDXCompressedBLOBStream::SetSize(int64_t NewSize) {
  if (NewSize < 0) NewSize = 0;
  if (!Compressed()) {
    FRawStream.SetSize(FDescriptor.StartPosition + NewSize);
  } else if (NewSize > FUncompressedSize) {
    Grow(NewSize);
  } else if (NewSize < FUncompressedSize) {
    Shrink(NewSize);
  }
  // Both Grow and Shrink leave the size at NewSize, and setting it here also covers an unchanged
  // size.
  FUncompressedSize = NewSize;
  FDescriptor.UncompressedSize = NewSize;
  if (FPosition > NewSize) FPosition = NewSize;
}

void TKDXCompressedBLOBStream::Grow(int64_t NewSize) {
  // Starting at the old end means each Write below appends at most one block of zeros and never
  // re-enters Grow.
  FPosition = FUncompressedSize;
  TKDXMemBlock zeros(BlockSize64(), true);
  while (FUncompressedSize < NewSize) {
    int64_t n = std::min(BlockSize64(), NewSize - FUncompressedSize);
    Write(zeros.Get(), static_cast<int32_t>(n));
  }
}

void TKDXCompressedBLOBStream::Shrink(int64_t NewSize) {
  // Example: with BlockSize 100 and NewSize 250, keep is 2 and rest is 50. Blocks 0 and 1 stay,
  // and the first 50 bytes of block 2 become the new last block.
  int64_t keep = NewSize / BlockSize64();
  int32_t rest = static_cast<int32_t>(NewSize % BlockSize64());
  TKDXCompressedBlockHeader h;
  THeapBlock packed;
  // Compression happens before anything is cut, while block keep is still listed and readable. A
  // throw here changes nothing.
  if (rest > 0) CompressBlock(Block(keep), rest, h, packed);
  ForgetCachedBlock();
  // The whole blocks before the cut stay as they are whatever happens to the
  // raw stream from there on: until the last block is stored the stream
  // holds just those, so a failure below leaves size, headers and
  // descriptor in agreement.
  KeepBlocks(keep);
  // On a block boundary the raw stream keeps its bytes: the next append
  // overwrites them.
  if (rest == 0) return;
  TBlockEntry entry;
  entry.HeaderOffset = FDescriptor.StartPosition;
  if (keep > 0) entry.HeaderOffset = FBlockHeaders.back().HeaderOffset + FBlockHeaders.back().Header.NextHeaderOffset;
  // The raw stream is cut where the new last block goes. The two checks then confirm its size and
  // that its end sits at that offset before writing.
  FRawStream.SetSize(entry.HeaderOffset);
  int64_t size = FRawStream.GetSize();
  if (size != entry.HeaderOffset)
    throw EKDXException::CreateFmt(10093, "Invalid stream size = %d. Should be = %d", {size, entry.HeaderOffset});
  int64_t end = FRawStream.Seek(0, soEnd);
  if (end != entry.HeaderOffset)
    throw EKDXException::CreateFmt(10094, "Cannot set stream position to %d. Position = %d, Size = %d",
                                   {entry.HeaderOffset, end, size});
  entry.Header = h;
  uint8_t stored[HeaderSize];
  h.Store(stored);
  if (FRawStream.Write(stored, HeaderSize) != HeaderSize) throw EKDXException(10095, "Error writing to stream");
  if (FRawStream.Write(packed.Data(), h.CompSize) != h.CompSize) throw EKDXException(10096, "Error writing to stream");
  // The block is listed only after its header and data are both written.
  FBlockHeaders.push_back(entry);
  FDescriptor.BlockCount = static_cast<int64_t>(FBlockHeaders.size());
}

void TKDXCompressedBLOBStream::KeepBlocks(int64_t Count) {
  FBlockHeaders.resize(static_cast<size_t>(Count));
  FDescriptor.BlockCount = Count;
  // Every kept block is full, so the size is their count times BlockSize.
  FUncompressedSize = Count * BlockSize64();
  FDescriptor.UncompressedSize = FUncompressedSize;
}

int32_t TKDXCompressedBLOBStream::ReadUncompressed(void* Buffer, int32_t Count) {
  if (Count <= 0 || FPosition >= FUncompressedSize) return 0;
  // The raw stream is positioned from FPosition on each call, so FPosition stays the authority.
  FRawStream.SetPosition(FDescriptor.StartPosition + FPosition);
  // The read is clipped to the value's end, so raw bytes beyond it are never returned.
  int32_t n = FRawStream.Read(Buffer, static_cast<int32_t>(std::min<int64_t>(Count, FUncompressedSize - FPosition)));
  FPosition = FRawStream.Position() - FDescriptor.StartPosition;
  return n;
}

int32_t TKDXCompressedBLOBStream::WriteUncompressed(const void* Buffer, int32_t Count) {
  FRawStream.SetPosition(FDescriptor.StartPosition + FPosition);
  int32_t n = FRawStream.Write(Buffer, Count);
  FPosition = FRawStream.Position() - FDescriptor.StartPosition;
  // The size follows the raw stream's length from StartPosition, so a write past the end extends
  // the value.
  FUncompressedSize = FRawStream.GetSize() - FDescriptor.StartPosition;
  FDescriptor.UncompressedSize = FUncompressedSize;
  return n;
}

}  // namespace orrivane
