// Whole-buffer compression of the engine: the dispatch over the algorithms
// that compressed BLOB blocks and internal table files use, the name lookup
// of the SQL column options, and the CRC-32 that checks headers, pages and
// BLOB blocks.
//
// Algorithms (TKDXCompressionAlgorithm, stored as a byte): 0 none, 1 zlib
// (zlib-wrapped deflate), 2 bzip2, 3 PPM (PPMd variant G with a 4-byte header
// word). The mode 1-9 is the zlib level, the bzip2 block size in units of
// 100 000 bytes, or a PPM model order and memory size:
//
//   mode        1  2  3  4   5   6   7   8    9
//   PPM order   2  3  4  5   7   8  10  13   16
//   PPM MB      2  3  7 16  22  25  40 100  100
//
// Failures are reported as false, never raised: callers raise their own
// coded errors.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/rtl/HeapBlock.h"

namespace orrivane {

using TKDXCompressionAlgorithm = uint8_t;

constexpr TKDXCompressionAlgorithm caNone = 0;
constexpr TKDXCompressionAlgorithm caZlib = 1;
constexpr TKDXCompressionAlgorithm caBZip = 2;
constexpr TKDXCompressionAlgorithm caPPM = 3;

// Compresses InSize bytes into OutBuf; OutSize is the number of bytes used
// (for PPM the block keeps its estimated size InSize + InSize / 20 + 50).
// False, with OutBuf empty and OutSize 0, for algorithm 0 or an unknown one,
// InSize <= 0, a mode the coder refuses (PPM takes 1-9 only), data PPM cannot
// fit into its estimate, or any other failure of the coder.
bool CompressBuffer(uint8_t CompAlg, uint8_t CompMode, const void* InBuf, int32_t InSize, THeapBlock& OutBuf,
                    int32_t& OutSize);

// Decompresses InSize bytes into OutBuf. OutSize comes in as the size the
// data had before compression and is also the most that will be produced; it
// goes out as the size produced. False, with OutBuf empty and OutSize 0, for
// algorithm 0 or an unknown one, empty input, an expected size <= 0, data
// that proves damaged, and data that would produce more than expected.
bool DecompressBuffer(uint8_t CompAlg, const void* InBuf, int32_t InSize, THeapBlock& OutBuf, int32_t& OutSize);

// Continues a CRC-32 (reflected polynomial 0xEDB88320, no inversion on entry
// or exit) from Crc over Size bytes. Crc itself for a null Buffer or
// Size <= 0. Running it over two pieces in turn equals one run over both.
uint32_t CalcBufferCRC32(uint32_t Crc, const void* Buffer, int32_t Size);

// The algorithm named Name ("NONE", "ZLIB", "BZIP", "PPM", any case); 0 for
// any other name.
TKDXCompressionAlgorithm CompressionAlgorithmFromName(std::string_view Name);

}  // namespace orrivane
