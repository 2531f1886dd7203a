// TKDXCompressedBLOBStream: the stream through which a cursor reads and
// writes a BLOB value, over the value's stored form in a raw stream.
//
// With compression, the raw stream holds, from StartPosition on and without
// gaps, a chain of blocks: a 20-byte TKDXCompressedBlockHeader, then that
// block's compressed bytes (as CompressBuffer produced them, even when longer
// than the block). Every block but the last holds exactly BlockSize
// uncompressed bytes, the last 1 to BlockSize; stale bytes may follow the
// last block. Reads decompress only the blocks they touch; writes only
// append (rewriting the partly filled last block); resizing grows with zero
// bytes or cuts at a block. Without compression (CompAlg 0) the raw stream
// from StartPosition on simply is the value.
//
// Stored headers are checked when the stream is made (10082, 10083, 10084);
// block data when a block is read (10086 to 10089). Decompression never
// produces more than the header promises. The last block read stays
// decompressed, so reads that walk a block in small pieces inflate it once.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/foundation/stream/KDXCompressedBlockHeader.h"
#include "engine/foundation/stream/KDXStream.h"
#include "platform/rtl/HeapBlock.h"

namespace orrivane {

// What the table data knows about a stored BLOB; the stream keeps its copy
// current (BlockSize, BlockCount, UncompressedSize) for the write-back.
struct TKDXBLOBStreamDescriptor {
  int32_t BlockSize = 0;         // uncompressed bytes per block
  int64_t BlockCount = 0;        // blocks in the raw stream
  int64_t UncompressedSize = 0;  // total uncompressed bytes
  int64_t StartPosition = 0;     // first block header (or byte) in the raw stream
  uint8_t CompAlg = 0;           // a TKDXCompressionAlgorithm
  uint8_t CompMode = 0;          // 1-9
};

// The block size of a new BLOB whose descriptor leaves it 0: 102400 for mode
// 0, 524288 for modes 1-3, 1048576 for 4-6, 1572864 for 7 and above.
int32_t DefaultBLOBBlockSize(uint8_t CompMode);

class TKDXCompressedBLOBStream : public TKDXStream {
 public:
  // RawStream stays the caller's and must outlive this stream. IsNew: the
  // BLOB has no stored data yet. A BlockSize of 0 (or below) becomes the
  // mode's default. Raises 10103 when RawStream cannot reach StartPosition,
  // 10081 when an uncompressed value is longer than the raw data, and for
  // stored block headers that do not fit the layout 10082 (too short a raw
  // stream), 10083 (next header unreachable) or 10084 (invalid header).
  TKDXCompressedBLOBStream(TStream& RawStream, const TKDXBLOBStreamDescriptor& Descriptor, bool IsNew);

  int64_t GetSize() override { return FUncompressedSize; }
  // Grows with zero bytes (the position then ends at the new end) or cuts;
  // a position beyond the new size is pulled back. Negative sizes count as 0.
  // A cut that fails once it began (10093 to 10096) leaves the stream
  // holding the whole blocks before the cut, and sized so.
  void SetSize(int64_t NewSize) override;
  // Nothing (0) for Count <= 0 or a position at or past the end.
  int32_t Read(void* Buffer, int32_t Count) override;
  // Appends only: at a position before the end nothing is written (0); past
  // the end the gap is first filled with zero bytes.
  int32_t Write(const void* Buffer, int32_t Count) override;
  // A target at or before 0 gives 0; past the end is allowed. Unknown
  // origins leave the position.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;

  // The raw stream's size: what storing the BLOB takes.
  int64_t GetCompressedSize() { return FRawStream.GetSize(); }
  const TKDXBLOBStreamDescriptor& Descriptor() const { return FDescriptor; }

 private:
  struct TBlockEntry {
    TKDXCompressedBlockHeader Header;
    int64_t HeaderOffset = 0;  // where the header lies in the raw stream
  };

  bool Compressed() const { return FDescriptor.CompAlg != 0; }
  int64_t BlockSize64() const { return FDescriptor.BlockSize; }

  void ReadHeaders();
  // Block Index decompressed and checked; stays valid until the next block
  // operation.
  const uint8_t* Block(int64_t Index);
  THeapBlock ReadBlock(int64_t Index);
  // Header and compressed bytes of Size bytes of Data (10085 on failure).
  void CompressBlock(const void* Data, int32_t Size, TKDXCompressedBlockHeader& Header, THeapBlock& Packed);
  // Compresses Data into block Entry and writes it at Entry's header offset.
  void WriteBlock(int64_t Index, TBlockEntry& Entry, const void* Data, int32_t Size);
  void Grow(int64_t NewSize);
  void Shrink(int64_t NewSize);
  // Cuts the stream back to its first Count blocks, all of them full.
  void KeepBlocks(int64_t Count);
  void ForgetCachedBlock() {
    FCachedIndex = -1;
    FCached.Reset();
  }

  int32_t ReadUncompressed(void* Buffer, int32_t Count);
  int32_t WriteUncompressed(const void* Buffer, int32_t Count);

  TStream& FRawStream;                 // the stored form; not owned
  TKDXBLOBStreamDescriptor FDescriptor;
  std::vector<TBlockEntry> FBlockHeaders;
  int64_t FUncompressedSize = 0;
  int64_t FPosition = 0;               // in the uncompressed data
  int64_t FCachedIndex = -1;           // block held decompressed in FCached
  THeapBlock FCached;
};

}  // namespace orrivane
