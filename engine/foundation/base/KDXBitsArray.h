// TKDXBitsArray: a bit map with a kept count of its set bits (page-use maps
// of memory and temporary storage, record bitmaps of scans), and bit access
// on raw byte buffers (null bitmaps of records).
//
// Bit i is bit (i mod 8) of byte (i div 8), lowest bit first. Bits past
// BitCount in the last byte are always zero, so that a map that grows again
// shows only cleared bits there.
//
// Stored form (little-endian):
//   offset 0  Int32  BitCount
//   offset 4  Int32  SetCount
//   offset 8  ceil(BitCount / 8) bytes of bits, only when BitCount > 0
#pragma once

#include <cstdint>
#include <span>

#include "engine/foundation/base/KDXMemory.h"
#include "platform/rtl/Stream.h"

namespace orrivane {

class TKDXBitsArray {
 public:
  TKDXBitsArray() = default;

  int32_t BitCount() const { return FBitCount; }
  int32_t SetCount() const { return FSetCount; }

  // Resizes to BitCount bits; added bits are clear. 0 frees the buffer.
  // Shrinking recounts the set bits.
  void SetSize(int32_t BitCount);
  // Raise 10394 / 10395 "Invalid bit no = %d, number of bits = %d" for an
  // index outside 0 .. BitCount - 1.
  bool GetBit(int32_t Index) const;
  void SetBit(int32_t Index, bool Value);
  // Position of the N-th set bit (0-based). Raises 10428 when N is not
  // within 0 .. SetCount - 1 (or the map holds fewer set bits than counted).
  int32_t FindNthSetBit(int32_t N) const;
  // The number of set bits at 0 .. Index, minus 1. Raises 10429 for an index
  // outside the map.
  int32_t GetSetBitOrdinal(int32_t Index) const;
  // Every bit set.
  void SetAllBits();
  // The first bit equal to Value.
  bool FindFirst(bool Value, int32_t& Index) const;
  // The first set bit from the first (Forward) or last bit when First, else
  // from Current + 1 (Forward) or Current - 1.
  bool FindNextSetBit(bool First, bool Forward, int32_t Current, int32_t& Index) const;
  // Recounts the set bits, keeps and returns the count.
  int32_t CountSetBits();

  // The stored form; write errors 10398 (bit count), 10427 (set count),
  // 10400 (bytes).
  void SaveToStream(TStream& Stream) const;
  // Reads the stored form and takes its SetCount as it stands. Read errors
  // 10401, 10426, 10402; a negative BitCount raises 10401 and a SetCount
  // outside 0 .. BitCount raises 10426, "Invalid bit no = %d, number of bits
  // = %d" with the stored counts. The map is unchanged on failure.
  void LoadFromStream(TStream& Stream);

 private:
  int32_t ByteCount() const { return (FBitCount + 7) / 8; }
  uint8_t* Bytes() const { return FBits.Get(); }
  // Zeroes the bits past BitCount in the last byte.
  void ClearTail();

  TKDXMemBlock FBits;  // ceil(BitCount / 8) bytes; empty for 0 bits
  int32_t FBitCount = 0;
  int32_t FSetCount = 0;
};

// Bit Index of a raw buffer, in the map's bit order. Raise 10394 / 10395 for
// an index outside the buffer's bits.
bool GetBit(int32_t Index, std::span<const uint8_t> Buffer);
void SetBit(bool Value, int32_t Index, std::span<uint8_t> Buffer);

}  // namespace orrivane
