/*
 * Keeps BLOB images in memory blocks keyed by an increasing reference. Add copies a header plus
 * the raw stream into a new block. Get and Image look the reference up, and Release removes it; an
 * unknown reference raises the caller's error code.
 */
#include "engine/storage/memory/KDXMemoryBlobStore.h"

#include <cstring>

#include "engine/foundation/base/KDXExcept.h"
#include "platform/rtl/CheckedMath.h"

namespace orrivane {

int64_t TKDXMemoryBlobStore::Add(int32_t BlockCount, int64_t UncompressedSize, std::span<const uint8_t> Raw) {
  // The overflow-checked sum of header size and raw length.
  TKDXMemBlock block(CheckedAdd<int64_t>(BlobHeaderSize, static_cast<int64_t>(Raw.size())));
  TKDXBlobImageHeader{BlockCount, UncompressedSize}.Store(block.Get());
  if (!Raw.empty()) std::memcpy(block.Get() + BlobHeaderSize, Raw.data(), Raw.size());
  const int64_t reference = FNextReference;
  FBlocks.emplace(reference, std::move(block));
  // The counter moves past the reference only after the block is stored.
  ++FNextReference;
  return reference;
}

std::span<const uint8_t> TKDXMemoryBlobStore::Image(int64_t Reference, int32_t ErrorCode) const {
  auto it = FBlocks.find(Reference);
  if (it == FBlocks.end()) RaiseNilPointer(ErrorCode);
  return {it->second.Get(), static_cast<size_t>(it->second.Size())};
}

TKDXMemoryBlob TKDXMemoryBlobStore::Get(int64_t Reference, int32_t ErrorCode) const {
  std::span<const uint8_t> image = Image(Reference, ErrorCode);
  const TKDXBlobImageHeader header = TKDXBlobImageHeader::Load(image.data());
  // The subspan skips the 12-byte header, so Raw has the block size minus 12 bytes.
  return {header.BlockCount, header.UncompressedSize, image.subspan(BlobHeaderSize)};
}

void TKDXMemoryBlobStore::Release(int64_t Reference, int32_t ErrorCode) {
  // Returns 0 for an unknown or already released reference.
  if (FBlocks.erase(Reference) == 0) RaiseNilPointer(ErrorCode);
}

}  // namespace orrivane
