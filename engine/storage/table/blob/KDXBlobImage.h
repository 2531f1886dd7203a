// The image of a BLOB as a table data's GetBlobData hands it out and its
// PutBlobData takes it back (the in-memory and temporary tables also keep
// their BLOBs in this form):
//
//   offset  size  field
//        0     4  BlockCount        Int32, little-endian
//        4     8  UncompressedSize  Int64, little-endian; 0 for an empty BLOB
//       12     -  the stored bytes (compressed blocks, or the data itself)
#pragma once

#include <cstdint>

#include "platform/rtl/ByteOrder.h"

namespace orrivane {

struct TKDXBlobImageHeader {
  static constexpr int32_t StoredSize = 12;

  int32_t BlockCount = 0;
  int64_t UncompressedSize = 0;

  // Writes the header at the start of Image (at least StoredSize bytes).
  void Store(uint8_t* Image) const {
    PutInt32(Image, BlockCount);
    PutInt64(Image + 4, UncompressedSize);
  }
  // Reads the header at the start of Image (at least StoredSize bytes).
  static TKDXBlobImageHeader Load(const uint8_t* Image) { return {GetInt32(Image), GetInt64(Image + 4)}; }
};

}  // namespace orrivane
