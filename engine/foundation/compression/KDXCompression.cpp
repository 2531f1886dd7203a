// Compression dispatch, CRC-32 and algorithm names.
#include "engine/foundation/compression/KDXCompression.h"

#include <zlib.h>

#include <array>
#include <climits>
#include <cstring>
#include <string>

#include "engine/foundation/compression/KDXBZip2.h"
#include "engine/foundation/compression/KDXPPMd.h"
#include "engine/foundation/compression/KDXZlib.h"
#include "platform/rtl/TextServices.h"

namespace orrivane {

namespace {

constexpr std::array<std::string_view, 4> AlgorithmNames = {"NONE", "ZLIB", "BZIP", "PPM"};

// PPM model order and sub-allocator megabytes by mode 1-9 (index 0 unused).
constexpr std::array<int32_t, 10> PPMOrder = {0, 2, 3, 4, 5, 7, 8, 10, 13, 16};
constexpr std::array<int32_t, 10> PPMMemoryMB = {0, 2, 3, 7, 16, 22, 25, 40, 100, 100};

// The coded data goes into a block of InSize + InSize / 20 + 50 bytes; the
// coder stops at that capacity, so data that will not fit fails cleanly.
bool PPMCompress(uint8_t CompMode, const void* InBuf, int32_t InSize, THeapBlock& OutBuf, int32_t& OutSize) {
  if (CompMode < 1 || CompMode > 9) return false;
  int64_t capacity = int64_t{InSize} + InSize / 20 + 50;
  if (capacity > INT32_MAX) return false;
  OutBuf.Resize(static_cast<size_t>(capacity));
  std::memset(OutBuf.Data(), 0, OutBuf.Size());
  OutSize = PPMCompressBuffer(InBuf, InSize, OutBuf.Data(), static_cast<int32_t>(capacity), PPMOrder[CompMode],
                              PPMMemoryMB[CompMode]);
  return true;
}

// The decoder writes into a block of the expected size and fails (0) rather
// than pass it.
bool PPMDecompress(const void* InBuf, int32_t InSize, int32_t Expected, THeapBlock& OutBuf, int32_t& OutSize) {
  OutBuf.Resize(static_cast<size_t>(Expected));
  std::memset(OutBuf.Data(), 0, OutBuf.Size());
  OutSize = PPMDecompressBuffer(InBuf, InSize, OutBuf.Data(), Expected);
  if (OutSize > 0) OutBuf.Resize(static_cast<size_t>(OutSize));
  return true;
}

// Runs one coder; whatever fails inside it (a library error, the heap
// refusing) becomes false with nothing left behind.
template <typename TCoder>
bool RunCoder(THeapBlock& OutBuf, int32_t& OutSize, TCoder Coder) {
  try {
    if (Coder() && OutSize > 0) return true;
  } catch (...) {
  }
  OutBuf.Reset();
  OutSize = 0;
  return false;
}

}  // namespace

bool CompressBuffer(uint8_t CompAlg, uint8_t CompMode, const void* InBuf, int32_t InSize, THeapBlock& OutBuf,
                    int32_t& OutSize) {
  OutBuf.Reset();
  OutSize = 0;
  if (CompAlg == caNone || InSize <= 0) return false;
  return RunCoder(OutBuf, OutSize, [&] {
    switch (CompAlg) {
      case caZlib:
        ZlibCompressBuffer(InBuf, InSize, OutBuf, OutSize, CompMode);
        return true;
      case caBZip:
        BZip2CompressBuffer(InBuf, InSize, OutBuf, OutSize, CompMode);
        return true;
      case caPPM:
        return PPMCompress(CompMode, InBuf, InSize, OutBuf, OutSize);
      default:
        return false;
    }
  });
}

bool DecompressBuffer(uint8_t CompAlg, const void* InBuf, int32_t InSize, THeapBlock& OutBuf, int32_t& OutSize) {
  int32_t expected = OutSize;
  OutBuf.Reset();
  OutSize = 0;
  if (CompAlg == caNone || InSize <= 0 || expected <= 0) return false;
  return RunCoder(OutBuf, OutSize, [&] {
    switch (CompAlg) {
      case caZlib:
        ZlibDecompressBuffer(InBuf, InSize, expected, OutBuf, OutSize);
        return true;
      case caBZip:
        BZip2DecompressBuffer(InBuf, InSize, expected, OutBuf, OutSize);
        return true;
      case caPPM:
        return PPMDecompress(InBuf, InSize, expected, OutBuf, OutSize);
      default:
        return false;
    }
  });
}

uint32_t CalcBufferCRC32(uint32_t Crc, const void* Buffer, int32_t Size) {
  if (Buffer == nullptr || Size <= 0) return Crc;
  // zlib's crc32 inverts on entry and exit; inverting around it gives the
  // plain table-driven register that the stored checksums hold.
  return ~static_cast<uint32_t>(crc32(~Crc, static_cast<const Bytef*>(Buffer), static_cast<uInt>(Size)));
}

TKDXCompressionAlgorithm CompressionAlgorithmFromName(std::string_view Name) {
  std::string upper = UpperA(std::string(Name));
  for (size_t i = 0; i < AlgorithmNames.size(); ++i)
    if (upper == AlgorithmNames[i]) return static_cast<TKDXCompressionAlgorithm>(i);
  return caNone;
}

}  // namespace orrivane
