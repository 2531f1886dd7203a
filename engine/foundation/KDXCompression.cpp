// Compression dispatch, CRC-32 and algorithm names.
#include "engine/foundation/KDXCompression.h"

#include <zlib.h>

#include <array>
#include <cstring>
#include <string>

#include "engine/foundation/KDXBZip2.h"
#include "engine/foundation/KDXZlib.h"
#include "platform/TextServices.h"

namespace orrivane {

namespace {

constexpr std::array<std::string_view, 4> AlgorithmNames = {"NONE", "ZLIB", "BZIP", "PPM"};

}  // namespace

bool CompressBuffer(uint8_t CompAlg, uint8_t CompMode, const void* InBuf, int32_t InSize, THeapBlock& OutBuf,
                    int32_t& OutSize) {
  // Clearing the outputs first means every false return leaves them empty; caNone, an empty input
  // and an unknown algorithm return false without calling a codec.
  OutBuf.Reset();
  OutSize = 0;
  if (CompAlg == caNone || InSize <= 0) return false;
  try {
    switch (CompAlg) {
      case caZlib:
        ZlibCompressBuffer(InBuf, InSize, OutBuf, OutSize, CompMode);
        break;
      case caBZip:
        BZip2CompressBuffer(InBuf, InSize, OutBuf, OutSize, CompMode);
        break;
      default:
        return false;
    }
  } catch (...) {
    OutBuf.Reset();
    OutSize = 0;
    return false;
  }
  // True only when the codec produced at least one byte.
  return OutSize > 0;
}

bool DecompressBuffer(uint8_t CompAlg, const void* InBuf, int32_t InSize, THeapBlock& OutBuf, int32_t& OutSize) {
  // OutSize is in-out: on entry it carries the expected decompressed size, read before being
  // cleared and handed to the codec; a non-positive expectation returns false.
  int32_t expected = OutSize;
  OutBuf.Reset();
  OutSize = 0;
  if (CompAlg == caNone || InSize <= 0 || expected <= 0) return false;
  try {
    switch (CompAlg) {
      case caZlib:
        ZlibDecompressBuffer(InBuf, InSize, expected, OutBuf, OutSize);
        break;
      case caBZip:
        BZip2DecompressBuffer(InBuf, InSize, expected, OutBuf, OutSize);
        break;
      default:
        return false;
    }
  } catch (...) {
    OutBuf.Reset();
    OutSize = 0;
    return false;
  }
  return OutSize > 0;
}

uint32_t CalcBufferCRC32(uint32_t Crc, const void* Buffer, int32_t Size) {
  // A null buffer or non-positive size returns Crc unchanged, so a running CRC over several
  // buffers passes over empty ones.
  if (Buffer == nullptr || Size <= 0) return Crc;
  // zlib's crc32 inverts on entry and exit; inverting around it gives the
  // plain table-driven register that the stored checksums hold.
  return ~static_cast<uint32_t>(crc32(~Crc, static_cast<const Bytef*>(Buffer), static_cast<uInt>(Size)));
}

TKDXCompressionAlgorithm CompressionAlgorithmFromName(std::string_view Name) {
  std::string upper = UpperA(std::string(Name));
  // Names match ignoring case, and the index in AlgorithmNames becomes the enum value: "bzip"
  // becomes "BZIP" at index 2. Unknown names give caNone.
  for (size_t i = 0; i < AlgorithmNames.size(); ++i)
    if (upper == AlgorithmNames[i]) return static_cast<TKDXCompressionAlgorithm>(i);
  return caNone;
}

}  // namespace orrivane
