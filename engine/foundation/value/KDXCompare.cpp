// CompareValueBuffers: the order of two value buffers, after bringing them to
// their common comparison type.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "engine/foundation/value/KDXConvert.h"
#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/value/KDXExtended.h"
#include "engine/foundation/value/KDXValueLoad.h"
#include "platform/rtl/TextServices.h"

namespace orrivane {
namespace {

template <typename T>
TKDXCompareResult Order(T A, T B) {
  if (A < B) return crLess;
  if (A > B) return crGreater;
  return crEqual;  // also for NaN, which is neither less nor greater
}

TKDXCompareResult FromCollation(int C) { return C < 0 ? crLess : C > 0 ? crGreater : crEqual; }

// The first Length bytes of an 8-bit text, cut back so that no UTF-8
// character is split; the whole text for a negative Length.
std::string_view Prefix(const void* P, int32_t Length) {
  const auto* text = static_cast<const char*>(P);
  if (Length < 0) return text;
  // One byte beyond Length is read to see whether a character would be
  // split; nothing further, so a text without its terminator is not run past.
  std::string_view s(text, strnlen(text, static_cast<size_t>(Length) + 1));
  if (static_cast<size_t>(Length) >= s.size()) return s;
  size_t n = static_cast<size_t>(Length);
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

// The same for wide text, counted in UTF-16 units; a surrogate pair stays
// whole. The units are counted in place: a key part may start at an odd
// address, and the comparison reads them there (CompareTextWAt).
size_t WideUnits(const void* P, int32_t Length) {
  const auto* bytes = static_cast<const unsigned char*>(P);
  // One unit beyond Length is read to see whether a pair would be split.
  const size_t limit = Length < 0 ? SIZE_MAX : static_cast<size_t>(Length) + 1;
  // Each unit is read whole (one load where the machine allows it).
  size_t units = 0;
  for (char16_t unit; units < limit; ++units) {
    std::memcpy(&unit, bytes + 2 * units, sizeof unit);
    if (unit == 0) break;
  }
  if (Length < 0 || static_cast<size_t>(Length) >= units) return units;
  size_t n = static_cast<size_t>(Length);
  char16_t next;
  std::memcpy(&next, bytes + 2 * n, sizeof next);
  if (n > 0 && next >= 0xDC00 && next <= 0xDFFF) --n;
  return n;
}

TKDXCompareResult CompareAs(TKDXBaseFieldType T, const void* A, const void* B, int32_t Length, bool CaseInsensitive) {
  switch (T) {
    case bftChar:
    case bftString:
    case bftBytes:
      return FromCollation(CompareTextA(Prefix(A, Length), Prefix(B, Length), CaseInsensitive));
    case bftWideChar:
    case bftWideString:
      return FromCollation(CompareTextWAt(A, WideUnits(A, Length), B, WideUnits(B, Length), CaseInsensitive));
    case bftShortInt: return Order(Load<int8_t>(A), Load<int8_t>(B));
    case bftSmallInt: return Order(Load<int16_t>(A), Load<int16_t>(B));
    case bftInteger:
    case bftDate:
    case bftTime:
      return Order(Load<int32_t>(A), Load<int32_t>(B));
    case bftLargeInt: return Order(Load<int64_t>(A), Load<int64_t>(B));
    case bftByte: return Order(Load<uint8_t>(A), Load<uint8_t>(B));
    case bftWord: return Order(Load<uint16_t>(A), Load<uint16_t>(B));
    case bftCardinal: return Order(Load<uint32_t>(A), Load<uint32_t>(B));
    case bftSingle: return Order(Load<float>(A), Load<float>(B));
    case bftFloat:
    case bftCurrency:
      return Order(Load<double>(A), Load<double>(B));
    case bftExtended: return Order(ReadExtended(A), ReadExtended(B));
    case bftDateTime: {
      TKDXCompareResult r = Order(Load<int32_t>(A), Load<int32_t>(B));
      if (r != crEqual) return r;
      const auto* a = static_cast<const uint8_t*>(A);
      const auto* b = static_cast<const uint8_t*>(B);
      return Order(Load<int32_t>(a + 4), Load<int32_t>(b + 4));
    }
    case bftLogical: return Order(Load<int16_t>(A) != 0, Load<int16_t>(B) != 0);
    default:
      throw EKDXException::CreateFmt(30047, "Unknown DataType: '%s'", {BaseFieldTypeName(T)});
  }
}

}  // namespace

TKDXCompareResult CompareValueBuffers(TKDXValueBufferRef Value1, TKDXValueBufferRef Value2, TKDXTextCompare Text) {
  if (Value1.Null && Value2.Null) return crBothNull;
  if (Value1.Null) return crLeftNull;
  if (Value2.Null) return crRightNull;
  const void* Buffer1 = Value1.Buffer;
  const void* Buffer2 = Value2.Buffer;
  const TKDXBaseFieldType Type1 = Value1.Type;
  const TKDXBaseFieldType Type2 = Value2.Type;
  TKDXBaseFieldType common = Type1;
  // Converted copies of the sides whose type is not the common one.
  TKDXMemBlock converted1, converted2;
  if (Type1 != Type2 || Type1 == bftMemo || Type1 == bftWideMemo) {
    common = GetResultDataType(Type1, Type2, true);
    if (common == bftNone)
      throw EKDXException::CreateFmt(30044, "Cannot compare Incompatible DataTypes: '%s' and '%s'",
                                     {BaseFieldTypeName(Type1), BaseFieldTypeName(Type2)});
    int32_t size;
    if (Type1 != common && Buffer1) {
      converted1 = ConvertValueBuffer(Buffer1, -1, Type1, size, common);
      Buffer1 = converted1.Get();
    }
    if (Type2 != common && Buffer2) {
      converted2 = ConvertValueBuffer(Buffer2, -1, Type2, size, common);
      Buffer2 = converted2.Get();
    }
  }
  if (!Buffer1 || !Buffer2) throw EKDXException(30140, "Value is Null");
  return CompareAs(common, Buffer1, Buffer2, Text.Length, Text.CaseInsensitive);
}

int CompareSameTypeSign(const void* Buffer1, const void* Buffer2, TKDXBaseFieldType Type, int32_t Length,
                        bool CaseInsensitive) {
  switch (CompareAs(Type, Buffer1, Buffer2, Length, CaseInsensitive)) {
    case crLess: return -1;
    case crGreater: return 1;
    default: return 0;
  }
}

int CompareValueBuffersSign(TKDXValueBufferRef Value1, TKDXValueBufferRef Value2, TKDXTextCompare Text) {
  switch (CompareValueBuffers(Value1, Value2, Text)) {
    case crLess:
    case crLeftNull:
      return -1;
    case crGreater:
    case crRightNull:
      return 1;
    default:
      return 0;
  }
}

}  // namespace orrivane
