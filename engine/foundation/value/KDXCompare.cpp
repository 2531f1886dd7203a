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

// Uses only < and >, so T needs no equality operator.
template <typename T>
TKDXCompareResult Order(T A, T B) {
  if (A < B) return crLess;
  if (A > B) return crGreater;
  return crEqual;  // also for NaN, which is neither less nor greater
}

// Maps a collation result of any magnitude to its sign: -7 gives crLess.
TKDXCompareResult FromCollation(int C) { return C < 0 ? crLess : C > 0 ? crGreater : crEqual; }

// Both buffers must already hold type T. Length and CaseInsensitive matter only to the text cases.
TKDXCompareResult CompareAs(TKDXBaseFieldType T, const void* A, const void* B, int32_t Length, bool CaseInsensitive) {
  switch (T) {
    case bftChar:
    case bftString:
    case bftBytes:
      // bftBytes goes through the same bounded single-byte comparison as the character types.
      return FromCollation(CompareBoundedTextA(A, B, Length, CaseInsensitive));
    case bftWideChar:
    case bftWideString:
      return FromCollation(CompareBoundedTextW(A, B, Length, CaseInsensitive));
    case bftShortInt: return Order(Load<int8_t>(A), Load<int8_t>(B));
    case bftSmallInt: return Order(Load<int16_t>(A), Load<int16_t>(B));
    // Date and Time are stored as Int32, so a plain integer order applies.
    case bftInteger:
    case bftDate:
    case bftTime:
      return Order(Load<int32_t>(A), Load<int32_t>(B));
    case bftLargeInt: return Order(Load<int64_t>(A), Load<int64_t>(B));
    case bftByte: return Order(Load<uint8_t>(A), Load<uint8_t>(B));
    case bftWord: return Order(Load<uint16_t>(A), Load<uint16_t>(B));
    case bftCardinal: return Order(Load<uint32_t>(A), Load<uint32_t>(B));
    case bftSingle: return Order(Load<float>(A), Load<float>(B));
    // Currency is held as a double here and compared as one.
    case bftFloat:
    case bftCurrency:
      return Order(Load<double>(A), Load<double>(B));
    case bftExtended: return Order(ReadExtended(A), ReadExtended(B));
    // Two Int32 halves: the first decides and the one at offset 4 breaks ties. Example: (5, 100)
    // against (5, 200) gives crLess.
    case bftDateTime: {
      TKDXCompareResult r = Order(Load<int32_t>(A), Load<int32_t>(B));
      if (r != crEqual) return r;
      const auto* a = static_cast<const uint8_t*>(A);
      const auto* b = static_cast<const uint8_t*>(B);
      return Order(Load<int32_t>(a + 4), Load<int32_t>(b + 4));
    }
    // Any nonzero Int16 is true, so 1 and -1 compare equal, and false orders before true.
    case bftLogical: return Order(Load<int16_t>(A) != 0, Load<int16_t>(B) != 0);
    default:
      // Types without a case, the memo types among them, raise 30047.
      throw EKDXException::CreateFmt(30047, "Unknown DataType: '%s'", {BaseFieldTypeName(T)});
  }
}

}  // namespace

// Nulls are settled before any type check, so a null never raises 30044.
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
  // Memo and WideMemo are converted even against their own type, so they never reach CompareAs
  // unchanged.
  if (Type1 != Type2 || Type1 == bftMemo || Type1 == bftWideMemo) {
    common = GetResultDataType(Type1, Type2, true);
    if (common == bftNone)
      throw EKDXException::CreateFmt(30044, "Cannot compare Incompatible DataTypes: '%s' and '%s'",
                                     {BaseFieldTypeName(Type1), BaseFieldTypeName(Type2)});
    int32_t size;
    if (Type1 != common && Buffer1) {
      // The converted block owns the new bytes until this function returns; the size it reports is
      // not used.
      converted1 = ConvertValueBuffer(Buffer1, -1, Type1, size, common);
      Buffer1 = converted1.Get();
    }
    if (Type2 != common && Buffer2) {
      converted2 = ConvertValueBuffer(Buffer2, -1, Type2, size, common);
      Buffer2 = converted2.Get();
    }
  }
  // A side with no buffer is skipped by the conversion above and caught here.
  if (!Buffer1 || !Buffer2) throw EKDXException(30140, "Value is Null");
  return CompareAs(common, Buffer1, Buffer2, Text.Length, Text.CaseInsensitive);
}

// Skips the null handling and conversion: both buffers must be non-null and of Type.
int CompareSameTypeSign(const void* Buffer1, const void* Buffer2, TKDXBaseFieldType Type, int32_t Length,
                        bool CaseInsensitive) {
  switch (CompareAs(Type, Buffer1, Buffer2, Length, CaseInsensitive)) {
    case crLess: return -1;
    case crGreater: return 1;
    default: return 0;
  }
}

// A left null gives -1 and a right null gives 1, so null orders before any value; two nulls give
// 0.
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
