// The reference a record keeps to a BLOB value stored outside it, and the
// in-memory copy of a value that a record buffer read or was given.
//
// BLOB reference, the 6 stored bytes of a BLOB field (little-endian):
//   0  Int32   page number: a small-BLOB page, or a large BLOB's first page;
//              0 or -1 = no value stored
//   4  UInt16  BLOB id in the small-BLOB page; 65535 = a large BLOB
// In a record buffer the reference is followed by a UInt32 handle of the
// field's cache entry in the table's BLOB manager (0 = none). A handle is
// only a number: the manager looks it up and ignores one it does not hold,
// so a stale or copied buffer can never reach freed memory.
#pragma once

#include <cstdint>
#include <vector>

namespace orrivane {

constexpr int32_t BlobRefSize = 6;
// Where the cache handle lies after the reference in a record buffer.
constexpr int32_t BlobHandleOffset = BlobRefSize;
constexpr uint16_t LargeBlobID = 65535;
// An id that older files wrote for values of either kind: read by probing.
constexpr uint16_t AmbiguousBlobID = 255;

struct TKDXBlobRef {
  int32_t PageNo = -1;
  uint16_t BlobID = LargeBlobID;
  // Whether a value is stored.
  bool Stored() const { return PageNo != 0 && PageNo != -1; }
  bool operator==(const TKDXBlobRef&) const = default;
};

TKDXBlobRef ReadBlobRef(const uint8_t* P);
void WriteBlobRef(uint8_t* P, const TKDXBlobRef& Ref);

// One value in memory: its stored bytes (the raw content of a compressed
// BLOB stream) and what they expand to.
struct TKDXBlobCacheEntry {
  int32_t BlockCount = 0;
  int64_t UncompressedSize = 0;
  bool Modified = false;         // holds a value not stored yet
  std::vector<uint8_t> Data;     // the stored bytes; empty for an empty value
  int64_t StoredSize() const { return static_cast<int64_t>(Data.size()); }
};

}  // namespace orrivane
