// The 80-bit extended float of EXTENDED values: 10 bytes, little-endian, a
// 64-bit mantissa with explicit integer bit, a 15-bit exponent and the sign.
// On x86-64 this is long double's own layout, so the bytes are its first 10.
#pragma once

#include <bit>
#include <cfloat>
#include <cstring>

namespace orrivane {

static_assert(LDBL_MANT_DIG == 64 && std::endian::native == std::endian::little,
              "EXTENDED values need the x87 80-bit long double");

inline constexpr int ExtendedSize = 10;

inline long double ReadExtended(const void* Bytes) {
  long double v = 0;
  std::memcpy(&v, Bytes, ExtendedSize);
  return v;
}

inline void WriteExtended(void* Bytes, long double Value) { std::memcpy(Bytes, &Value, ExtendedSize); }

}  // namespace orrivane
