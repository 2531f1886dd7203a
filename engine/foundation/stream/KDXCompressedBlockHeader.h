// TKDXCompressedBlockHeader: the 20-byte header in front of each block of a
// compressed BLOB's stored form (in memory BLOBs, temporary tables and the
// BLOB pages of the database file).
//
// Stored layout, little-endian:
//
//   Offset  Width  Field             Meaning
//   0       Int32  CompSize          compressed bytes that follow the header
//   4       Int32  UncompSize        bytes of the block once decompressed
//   8       UInt32 Crc32             CalcBufferCRC32(0, the uncompressed bytes)
//   12      Int64  NextHeaderOffset  from this header to the next: 20 + CompSize
#pragma once

#include <cstdint>

#include "platform/rtl/ByteOrder.h"

namespace orrivane {

struct TKDXCompressedBlockHeader {
  static constexpr int32_t StoredSize = 20;

  int32_t CompSize = 0;
  int32_t UncompSize = 0;
  uint32_t Crc32 = 0;
  int64_t NextHeaderOffset = 0;

  void Store(uint8_t* Dest) const {
    PutInt32(Dest, CompSize);
    PutInt32(Dest + 4, UncompSize);
    PutUInt32(Dest + 8, Crc32);
    PutInt64(Dest + 12, NextHeaderOffset);
  }
  static TKDXCompressedBlockHeader Load(const uint8_t* Source) {
    TKDXCompressedBlockHeader h;
    h.CompSize = GetInt32(Source);
    h.UncompSize = GetInt32(Source + 4);
    h.Crc32 = GetUInt32(Source + 8);
    h.NextHeaderOffset = GetInt64(Source + 12);
    return h;
  }
};

}  // namespace orrivane
