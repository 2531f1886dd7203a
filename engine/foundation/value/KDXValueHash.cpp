// Hashes of values that equal values share (KDXValueHash.h).
#include "engine/foundation/value/KDXValueHash.h"

#include <cstring>

#include "engine/foundation/value/KDXValueLoad.h"
#include "engine/foundation/value/KDXVariant.h"
#include "platform/rtl/TextServices.h"

namespace orrivane {

namespace {

// Answers the bit pattern of a double. A Single is widened first, so 0.5 as Single and as Float
// hash alike, and both zeros give the bits of +0.0.
uint64_t HashNumber(double Value) {
  if (Value == 0) Value = 0;  // -0.0 equals 0.0
  uint64_t bits = 0;
  std::memcpy(&bits, &Value, sizeof bits);
  return bits;
}

}  // namespace

// The shifted copies of Hash make the result depend on the order values are folded in, so (a, b)
// and (b, a) usually differ.
uint64_t MixValueHash(uint64_t Hash, uint64_t Value) {
  Hash ^= Value + 0x9e3779b97f4a7c15ULL + (Hash << 6) + (Hash >> 2);
  return Hash;
}

uint64_t HashValueForCompare(const TKDXVariant& Value) {
  if (Value.IsNull()) return 1;
  const void* data = Value.Data();
  switch (Value.DataType()) {
    case bftChar:
    case bftString:
    case bftBytes:
      return CollationHashA(static_cast<const char*>(data));
    case bftWideChar:
    case bftWideString: return CollationHashW(Value.GetAsWideString());
    // Signed integers are sign-extended, so -1 hashes the same at every width.
    case bftShortInt: return static_cast<uint64_t>(Load<int8_t>(data));
    case bftSmallInt: return static_cast<uint64_t>(Load<int16_t>(data));
    case bftInteger:
    case bftDate:
    case bftTime:
      return static_cast<uint64_t>(Load<int32_t>(data));
    case bftLargeInt: return static_cast<uint64_t>(Load<int64_t>(data));
    case bftByte: return Load<uint8_t>(data);
    case bftWord: return Load<uint16_t>(data);
    case bftCardinal: return Load<uint32_t>(data);
    case bftSingle: return HashNumber(Load<float>(data));
    case bftFloat:
    case bftCurrency:
      return HashNumber(Load<double>(data));
    case bftDateTime:
      return MixValueHash(static_cast<uint64_t>(Load<int32_t>(data)),
                          static_cast<uint64_t>(Load<int32_t>(static_cast<const uint8_t*>(data) + 4)));
    // Any non-zero word is true, so -1 and 1 hash alike.
    case bftLogical: return Load<int16_t>(data) != 0 ? 3 : 2;
    // BLOBs, memos, VarBytes, Extended and untyped values all hash to 0.
    default: return 0;
  }
}

}  // namespace orrivane
