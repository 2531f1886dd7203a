// The bit map, its searches and its stored form.
#include "engine/foundation/base/KDXBitsArray.h"

#include <bit>
#include <cstring>

#include "engine/foundation/base/KDXCheckedStream.h"
#include "engine/foundation/base/KDXExcept.h"
#include "platform/rtl/CheckedMath.h"
#include "platform/rtl/ByteOrder.h"

namespace orrivane {

namespace {

constexpr const char* InvalidBitNo = "Invalid bit no = %d, number of bits = %d";

void CheckBitNo(int32_t Index, int64_t BitCount, int32_t ErrorCode) {
  // BitCount is an Int64 so that the buffer overloads can pass 8 times the buffer size without
  // Int32 overflow.
  if (Index < 0 || Index >= BitCount) throw EKDXException::CreateFmt(ErrorCode, InvalidBitNo, {Index, BitCount});
}

int32_t SetBitsIn(const uint8_t* Bytes, int32_t Count) {
  int32_t n = 0;
  for (int32_t i = 0; i < Count; ++i) n += std::popcount(Bytes[i]);
  return n;
}

// Bit 11, for example, is bit 3 of byte 1.
bool BitAt(const uint8_t* Bytes, int32_t Index) { return (Bytes[Index >> 3] >> (Index & 7)) & 1; }

void PutBit(uint8_t* Bytes, int32_t Index, bool Value) {
  uint8_t mask = static_cast<uint8_t>(1u << (Index & 7));
  if (Value)
    Bytes[Index >> 3] |= mask;
  else
    Bytes[Index >> 3] &= static_cast<uint8_t>(~mask);
}

int32_t ReadInt32(TStream& Stream, int32_t ErrorCode) {
  uint8_t b[4];
  ReadStreamChecked(b, 4, Stream, ErrorCode);
  return GetInt32(b);
}

void WriteInt32(TStream& Stream, int32_t Value, int32_t ErrorCode) {
  uint8_t b[4];
  PutInt32(b, Value);
  WriteStreamChecked(b, 4, Stream, ErrorCode);
}

}  // namespace

void TKDXBitsArray::ClearTail() {
  // Keeps the low BitCount mod 8 bits of the last byte: for 11 bits the mask on byte 1 is 0x07.
  if (FBitCount % 8 != 0) Bytes()[FBitCount / 8] &= static_cast<uint8_t>((1u << (FBitCount % 8)) - 1);
}

void TKDXBitsArray::SetSize(int32_t BitCount) {
  CheckedCast<uint32_t>(BitCount);
  if (BitCount == 0) {
    FBits = TKDXMemBlock();
    FBitCount = FSetCount = 0;
    return;
  }
  // Rounds up to whole bytes, so 11 bits need 2 bytes.
  const int32_t newBytes = BitCount / 8 + (BitCount % 8 != 0);
  if (newBytes != ByteCount()) FBits.Resize(newBytes, true);
  // Growing needs no recount, since the added bits are clear. Shrinking can cut off set bits, so
  // the new tail is zeroed and the count rebuilt from the bytes.
  const bool shrinks = BitCount < FBitCount;
  FBitCount = BitCount;
  if (shrinks) {
    ClearTail();
    FSetCount = SetBitsIn(Bytes(), newBytes);
  }
}

bool TKDXBitsArray::GetBit(int32_t Index) const {
  CheckBitNo(Index, FBitCount, 10394);
  return BitAt(Bytes(), Index);
}

void TKDXBitsArray::SetBit(int32_t Index, bool Value) {
  CheckBitNo(Index, FBitCount, 10395);
  // The early return keeps FSetCount exact; setting an already set bit would otherwise count it
  // twice.
  if (BitAt(Bytes(), Index) == Value) return;
  PutBit(Bytes(), Index, Value);
  FSetCount += Value ? 1 : -1;
}

int32_t TKDXBitsArray::FindNthSetBit(int32_t N) const {
  auto invalid = [&] { return EKDXException::CreateFmt(10428, InvalidBitNo, {N, FSetCount}); };
  if (N < 0 || N >= FSetCount) throw invalid();
  // With every bit set, the N-th set bit is bit N.
  if (FSetCount == FBitCount) return N;
  // Whole bytes first, then the bits of the byte that holds the N-th one.
  int32_t seen = 0;
  for (int32_t b = 0; b < ByteCount(); ++b) {
    int32_t inByte = std::popcount(Bytes()[b]);
    // The N-th one lies in this byte once the running count passes N. For example, with N = 3 and
    // bytes 0x07, 0x05: after byte 0 seen is 3, and byte 1 brings it to 5 > 3, so bit 8 is set and
    // seen++ == 3 returns 8.
    if (seen + inByte > N) {
      for (int32_t i = b * 8;; ++i)
        if (BitAt(Bytes(), i) && seen++ == N) return i;
    }
    seen += inByte;
  }
  // Fewer bits set than counted: a stored count that does not match its map.
  throw invalid();
}

int32_t TKDXBitsArray::GetSetBitOrdinal(int32_t Index) const {
  CheckBitNo(Index, FBitCount, 10429);
  if (FSetCount == FBitCount) return Index;
  // Whole bytes before Index's byte are counted first, then that byte's bits up to and including
  // Index. For a set bit the minus one makes the ordinal 0-based, the inverse of FindNthSetBit.
  int32_t n = SetBitsIn(Bytes(), Index / 8);
  for (int32_t i = Index / 8 * 8; i <= Index; ++i) n += BitAt(Bytes(), i);
  return n - 1;
}

void TKDXBitsArray::SetAllBits() {
  if (FBitCount == 0) return;
  // Filling with 0xFF also sets the tail bits, so ClearTail must run before the count is set to
  // BitCount.
  std::memset(Bytes(), 0xFF, ByteCount());
  ClearTail();
  FSetCount = FBitCount;
}

bool TKDXBitsArray::FindFirst(bool Value, int32_t& Index) const {
  const uint8_t skip = Value ? 0x00 : 0xFF;  // bytes that cannot hold the bit
  for (int32_t b = 0; b < ByteCount(); ++b) {
    // A byte equal to skip passes 8 bits at once. The inner bound stops at BitCount, so zero tail
    // bits are never reported as a match for false.
    if (Bytes()[b] == skip) continue;
    for (int32_t i = b * 8; i < b * 8 + 8 && i < FBitCount; ++i)
      if (BitAt(Bytes(), i) == Value) {
        Index = i;
        return true;
      }
  }
  return false;
}

bool TKDXBitsArray::FindNextSetBit(bool First, bool Forward, int32_t Current, int32_t& Index) const {
  const int32_t step = Forward ? 1 : -1;
  // Int64 keeps Current + step from overflowing, and lets -1 end a backward walk.
  int64_t i = First ? (Forward ? 0 : int64_t{FBitCount} - 1) : int64_t{Current} + step;
  for (; i >= 0 && i < FBitCount; i += step) {
    // A clear byte is passed over whole.
    if (Bytes()[i >> 3] == 0) {
      // Jumps to the byte's last bit (forward) or first bit (backward), and the loop step then
      // enters the next byte. Forward from bit 10: 10 | 7 = 15, then 16.
      i = Forward ? (i | 7) : (i & ~int64_t{7});
      continue;
    }
    if (BitAt(Bytes(), static_cast<int32_t>(i))) {
      Index = static_cast<int32_t>(i);
      return true;
    }
  }
  return false;
}

int32_t TKDXBitsArray::CountSetBits() {
  FSetCount = FBitCount == 0 ? 0 : SetBitsIn(Bytes(), ByteCount());
  return FSetCount;
}

void TKDXBitsArray::SaveToStream(TStream& Stream) const {
  WriteInt32(Stream, FBitCount, 10398);
  WriteInt32(Stream, FSetCount, 10427);
  // The bytes are written only for a non-empty map, matching LoadFromStream, which reads them only
  // then.
  if (FBitCount > 0) WriteStreamChecked(Bytes(), ByteCount(), Stream, 10400);
}

void TKDXBitsArray::LoadFromStream(TStream& Stream) {
  const int32_t bitCount = ReadInt32(Stream, 10401);
  if (bitCount < 0) throw EKDXException::CreateFmt(10401, InvalidBitNo, {bitCount, bitCount});
  const int32_t setCount = ReadInt32(Stream, 10426);
  if (setCount < 0 || setCount > bitCount)
    throw EKDXException::CreateFmt(10426, InvalidBitNo, {setCount, bitCount});
  // The data goes into a local block and is assigned only after every read and check succeeded, so
  // a failure leaves the map as it was.
  TKDXMemBlock bits;
  if (bitCount > 0) {
    const int32_t bytes = bitCount / 8 + (bitCount % 8 != 0);
    bits = TKDXMemBlock(bytes);
    ReadStreamChecked(bits.Get(), bytes, Stream, 10402);
  }
  FBits = std::move(bits);
  FBitCount = bitCount;
  FSetCount = setCount;
  // Stray tail bits from the stream are zeroed, but the stored set count is kept as read, not
  // recounted.
  if (FBitCount > 0) ClearTail();
}

bool GetBit(int32_t Index, std::span<const uint8_t> Buffer) {
  CheckBitNo(Index, int64_t{8} * static_cast<int64_t>(Buffer.size()), 10394);
  return BitAt(Buffer.data(), Index);
}

void SetBit(bool Value, int32_t Index, std::span<uint8_t> Buffer) {
  CheckBitNo(Index, int64_t{8} * static_cast<int64_t>(Buffer.size()), 10395);
  PutBit(Buffer.data(), Index, Value);
}

}  // namespace orrivane
