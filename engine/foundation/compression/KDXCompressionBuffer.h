// Output sizing shared by the zlib and bzip2 wrappers.
//
// Compression output starts from a worst-case bound and grows in small steps
// in the rare case that the bound was not enough. Decompression output starts
// small (the expected size is not trusted with a large first allocation:
// stored headers can be damaged), grows as the data proves itself, and never
// passes one byte beyond the size the caller expects: a stream that wants to
// produce more is damaged, and the extra byte is how that is seen.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "platform/rtl/HeapBlock.h"

namespace orrivane {

// Bytes by which compression output grows when the bound was not enough.
constexpr size_t CompressGrowStep = 256;

// The first compression output block: InSize + InSize / 10 + 12, rounded up
// to a multiple of 256.
inline size_t CompressEstimate(int32_t InSize) {
  int64_t n = int64_t{InSize} + InSize / 10 + 12;
  return static_cast<size_t>((n + 255) & ~int64_t{255});
}

// The decompression growth unit: the input size rounded up to 256.
inline size_t DecompressDelta(int32_t InSize) { return static_cast<size_t>((int64_t{InSize} + 255) & ~int64_t{255}); }

// The most a decompressor may hold: Expected bytes plus the one that tells
// an overlong stream.
inline size_t DecompressLimit(int32_t Expected) { return static_cast<size_t>(Expected) + 1; }

// The first decompression output block for Expected bytes from InSize.
inline size_t FirstDecompressSize(int32_t InSize, int32_t Expected) {
  if (Expected <= 10000) return DecompressLimit(Expected);
  return std::min(DecompressLimit(Expected), DecompressDelta(InSize));
}

// Grows a decompression block (doubling, at least by Delta) up to Limit;
// false when it is already there.
inline bool GrowDecompressOutput(THeapBlock& Out, size_t Delta, size_t Limit) {
  if (Out.Size() >= Limit) return false;
  Out.Resize(std::min(Limit, std::max(Out.Size() + Delta, Out.Size() * 2)));
  return true;
}

}  // namespace orrivane
