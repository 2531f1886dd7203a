// TKDXMemoryBlobStore: the BLOB values of one memory table, each in a block
// of the engine memory manager.
//
// Block layout (little-endian):
//   0   Int32   the BLOB's compressed block count
//   4   Int64   the BLOB's uncompressed size
//   12  ...     the raw stream of its compressed BLOB stream; its length is
//               the block's recorded size - 12
//
// A record's BLOB field holds a reference to its block: a number that the
// store gives out once and never again, not the block's address. A record
// buffer that still names a block released since (a copy read before the
// record changed) therefore meets a coded error instead of freed memory.
// Blocks are never changed in place: a new value is a new block.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>

#include "engine/foundation/base/KDXMemory.h"
#include "engine/storage/table/blob/KDXBlobImage.h"

namespace orrivane {

// One stored BLOB, read through its reference.
struct TKDXMemoryBlob {
  int32_t BlockCount = 0;
  int64_t UncompressedSize = 0;
  std::span<const uint8_t> Raw;  // valid until the block is released
};

class TKDXMemoryBlobStore {
 public:
  // Each block is a BLOB image (KDXBlobImage.h).
  static constexpr int32_t BlobHeaderSize = TKDXBlobImageHeader::StoredSize;

  // Copies the BLOB into a new block; its reference (1 or more).
  int64_t Add(int32_t BlockCount, int64_t UncompressedSize, std::span<const uint8_t> Raw);
  // The BLOB Reference names. ErrorCode "Nil pointer occured" when it names
  // no stored block.
  TKDXMemoryBlob Get(int64_t Reference, int32_t ErrorCode) const;
  // The whole block of Reference, header included; ErrorCode as Get.
  std::span<const uint8_t> Image(int64_t Reference, int32_t ErrorCode) const;
  // Releases the block; ErrorCode as Get.
  void Release(int64_t Reference, int32_t ErrorCode);
  // Releases every block; references given out stay unused.
  void Clear() { FBlocks.clear(); }
  // Number of stored blocks.
  int32_t Count() const { return static_cast<int32_t>(FBlocks.size()); }

 private:
  std::unordered_map<int64_t, TKDXMemBlock> FBlocks;  // by reference
  int64_t FNextReference = 1;
};

}  // namespace orrivane
