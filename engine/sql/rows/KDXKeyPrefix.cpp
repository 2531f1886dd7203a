#include "engine/sql/rows/KDXKeyPrefix.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>

#include "engine/foundation/value/KDXValueLoad.h"
#include "platform/rtl/TextServices.h"

namespace orrivane {

namespace {

// Values number from 1: 0 is NULL's.
constexpr uint64_t kFirstValue = 1;
// Text numbers: a one byte in front of this many sort key bytes, so that
// every text is above NULL.
constexpr size_t kTextKeyBytes = 7;
// A text's number while every text has a plain one: above NULL's.
constexpr uint64_t kPlainText = uint64_t{1} << 63;

// A signed integer as an unsigned one of the same order.
template <typename T>
uint64_t Unsigned(T V) {
  using U = std::make_unsigned_t<T>;
  return static_cast<uint64_t>(static_cast<U>(V) ^ (U{1} << (sizeof(U) * 8 - 1)));
}

// The IEEE order: a negative float's bits reversed, a positive one's sign
// set; -0.0 is 0.0 first.
uint64_t FloatOrder(double V) {
  if (V == 0) V = 0;
  const auto bits = std::bit_cast<uint64_t>(V);
  return bits >> 63 ? ~bits : bits | (uint64_t{1} << 63);
}

uint64_t FloatOrder(float V) {
  if (V == 0) V = 0;
  const auto bits = std::bit_cast<uint32_t>(V);
  return bits >> 31 ? static_cast<uint32_t>(~bits) : bits | (uint32_t{1} << 31);
}

uint64_t BigEndian(const uint8_t* Bytes, size_t Count) {
  uint64_t n = 0;
  for (size_t i = 0; i < Count; ++i) n = n << 8 | Bytes[i];
  return n;
}

}  // namespace

TKDXKeyPrefix::TKDXKeyPrefix(const TKDXKeyPart& First) : FPart(First) {}

uint64_t TKDXKeyPrefix::Of(const uint8_t* FullKey) {
  if (FPart.FullSize == 0) return 0;  // a key of no parts
  const uint64_t n = FullKey[0] != 0 ? 0 : OfValue(FullKey + 1);
  return FPart.Descending ? ~n : n;
}

uint64_t TKDXKeyPrefix::OfValue(const uint8_t* Value) {
  const size_t valueBytes = static_cast<size_t>(FPart.FullSize - 1);
  switch (static_cast<TKDXBaseFieldType>(FPart.DataType)) {
    case bftShortInt: return Unsigned(Load<int8_t>(Value)) + kFirstValue;
    case bftSmallInt: return Unsigned(Load<int16_t>(Value)) + kFirstValue;
    case bftInteger:
    case bftDate:
    case bftTime:
      return Unsigned(Load<int32_t>(Value)) + kFirstValue;
    case bftLargeInt: return (Unsigned(Load<int64_t>(Value)) >> 1) + kFirstValue;
    case bftByte: return Load<uint8_t>(Value) + kFirstValue;
    case bftWord: return Load<uint16_t>(Value) + kFirstValue;
    case bftCardinal: return Load<uint32_t>(Value) + kFirstValue;
    case bftLogical: return (Load<int16_t>(Value) != 0 ? 1 : 0) + kFirstValue;
    case bftDateTime:
      return ((Unsigned(Load<int32_t>(Value)) << 32 | Unsigned(Load<int32_t>(Value + 4))) >> 1) + kFirstValue;
    case bftSingle: {
      const auto v = Load<float>(Value);
      if (std::isnan(v)) FDecides = false;
      return FloatOrder(v) + kFirstValue;
    }
    case bftFloat:
    case bftCurrency: {
      const auto v = Load<double>(Value);
      if (std::isnan(v)) FDecides = false;
      return (FloatOrder(v) >> 1) + kFirstValue;
    }
    case bftChar:
    case bftString: {
      const auto* bytes = reinterpret_cast<const char*>(Value);
      const std::string_view text(bytes, strnlen(bytes, valueBytes));
      uint64_t plain = 0;
      if (FPlainTexts && PlainOrderNumberA(text, plain)) return kPlainText | plain;
      FPlainTexts = false;
      uint8_t key[kTextKeyBytes];
      CollationKeyPrefixA(text, FPart.CaseInsensitive, key, sizeof key);
      return uint64_t{1} << (kTextKeyBytes * 8) | BigEndian(key, sizeof key);
    }
    case bftWideChar:
    case bftWideString: {
      size_t units = 0;
      while (2 * units + 1 < valueBytes && (Value[2 * units] | Value[2 * units + 1]) != 0) ++units;
      uint64_t plain = 0;
      if (FPlainTexts && PlainOrderNumberW(Value, units, plain)) return kPlainText | plain;
      FPlainTexts = false;
      // The units are copied out: a key part need not be aligned for them.
      std::u16string text(units, u'\0');
      std::memcpy(text.data(), Value, 2 * units);
      uint8_t key[kTextKeyBytes];
      CollationKeyPrefixW(text, FPart.CaseInsensitive, key, sizeof key);
      return uint64_t{1} << (kTextKeyBytes * 8) | BigEndian(key, sizeof key);
    }
    default: return 0;
  }
}

}  // namespace orrivane
