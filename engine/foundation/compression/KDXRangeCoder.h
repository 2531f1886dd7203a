// The carry-less range coder under the PPM coder.
//
// Low and Range are 32-bit. After every step the coder shifts out the top
// byte while it is settled (Low and Low + Range agree in it, the 2^24 top
// bound); when Range falls below the 2^15 bottom bound without the top byte
// settling, Range is cut to end at the next multiple of 2^15 so that it can
// settle. No carry can ever reach a byte already written, so the encoder
// writes straight into its output. The encoder ends by flushing the four
// bytes of Low; the decoder primes itself with four bytes and reads 0xFF past
// the end of its input.
//
// A total larger than the current Range cannot be coded; both sides report it
// as a failure instead of looping on an empty range.
#pragma once

#include <cstdint>

namespace orrivane {

inline constexpr uint32_t kRangeTop = 1u << 24;
inline constexpr uint32_t kRangeBottom = 1u << 15;

class TKDXRangeEncoder {
 public:
  // Writes into Out[0 .. Capacity); bytes beyond it are dropped and
  // Overflowed() turns true.
  TKDXRangeEncoder(uint8_t* Out, int32_t Capacity) : FOut(Out), FCapacity(Capacity) {}

  // Codes the interval [Start, Start + Size) of Total; false when the range
  // cannot carry it.
  bool Encode(uint32_t Start, uint32_t Size, uint32_t Total) {
    FRange /= Total;
    return Narrow(Start, Size);
  }
  // The same with Total = 2^Bits.
  bool EncodeShift(uint32_t Start, uint32_t Size, unsigned Bits) {
    FRange >>= Bits;
    return Narrow(Start, Size);
  }
  void Flush() {
    for (int i = 0; i < 4; i++) {
      Put(static_cast<uint8_t>(FLow >> 24));
      FLow <<= 8;
    }
  }

  int32_t Written() const { return FWritten; }
  bool Overflowed() const { return FOverflowed; }

 private:
  bool Narrow(uint32_t Start, uint32_t Size) {
    if (FRange == 0) return false;
    FLow += Start * FRange;
    FRange *= Size;
    if (FRange == 0) return false;
    while ((FLow ^ (FLow + FRange)) < kRangeTop ||
           (FRange < kRangeBottom && ((FRange = (0u - FLow) & (kRangeBottom - 1)), true))) {
      Put(static_cast<uint8_t>(FLow >> 24));
      FRange <<= 8;
      FLow <<= 8;
    }
    return true;
  }
  void Put(uint8_t Byte) {
    if (FWritten < FCapacity)
      FOut[FWritten++] = Byte;
    else
      FOverflowed = true;
  }

  uint8_t* FOut;  // borrowed
  int32_t FCapacity;
  int32_t FWritten = 0;
  bool FOverflowed = false;
  uint32_t FLow = 0;
  uint32_t FRange = 0xFFFFFFFFu;
};

class TKDXRangeDecoder {
 public:
  TKDXRangeDecoder(const uint8_t* In, int32_t Size) : FIn(In), FSize(Size) {
    for (int i = 0; i < 4; i++) FCode = (FCode << 8) | Next();
  }

  // The count the encoder's interval starts at, out of Total; a value of
  // Total or more means the input is damaged. Sets FRange for Consume.
  // Returns Total when the range cannot carry it.
  uint32_t GetCount(uint32_t Total) {
    FRange /= Total;
    return FRange == 0 ? Total : (FCode - FLow) / FRange;
  }
  uint32_t GetCountShift(unsigned Bits) {
    FRange >>= Bits;
    return (FCode - FLow) / FRange;  // FRange >= 2^15 before the shift
  }
  // Removes the decoded interval [Start, Start + Size) (Size > 0).
  void Consume(uint32_t Start, uint32_t Size) {
    FLow += Start * FRange;
    FRange *= Size;
    while ((FLow ^ (FLow + FRange)) < kRangeTop ||
           (FRange < kRangeBottom && ((FRange = (0u - FLow) & (kRangeBottom - 1)), true))) {
      FCode = (FCode << 8) | Next();
      FRange <<= 8;
      FLow <<= 8;
    }
  }

 private:
  uint32_t Next() { return FPos < FSize ? FIn[FPos++] : 0xFFu; }

  const uint8_t* FIn;  // borrowed
  int32_t FSize;
  int32_t FPos = 0;
  uint32_t FLow = 0;
  uint32_t FCode = 0;
  uint32_t FRange = 0xFFFFFFFFu;
};

}  // namespace orrivane
