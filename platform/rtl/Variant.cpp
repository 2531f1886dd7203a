// Variant values and their conversions: see Variant.h.
#include "platform/rtl/Variant.h"

#include <cmath>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/NumberText.h"
#include "platform/rtl/TextServices.h"

namespace orrivane {
namespace {

// Any code with the array bit reports "Array" before its element type is looked at; a code this
// switch does not list falls to "String".
const char* VarTypeName(TVarType T) {
  if (T & varArray) return "Array";
  switch (T) {
    case varEmpty: return "Empty";
    case varNull: return "Null";
    case varSmallint: return "Smallint";
    case varInteger: return "Integer";
    case varSingle: return "Single";
    case varDouble: return "Double";
    case varCurrency: return "Currency";
    case varDate: return "Date";
    case varOleStr: return "OleStr";
    case varBoolean: return "Boolean";
    case varShortInt: return "ShortInt";
    case varByte: return "Byte";
    case varWord: return "Word";
    case varLongWord: return "LongWord";
    case varInt64: return "Int64";
    default: return "String";
  }
}

// Booleans count as integers, so they read as 0 or 1 through every integer path; currency is left
// out because FInt holds it scaled by 10000.
bool IsIntegerKind(TVarType T) {
  switch (T) {
    case varSmallint: case varInteger: case varShortInt: case varByte:
    case varWord: case varLongWord: case varInt64: case varBoolean:
      return true;
    default:
      return false;
  }
}

// A date counts as a float because FFloat holds its TDateTime.
bool IsFloatKind(TVarType T) { return T == varSingle || T == varDouble || T == varDate; }

}  // namespace

Variant Variant::Null() {
  Variant v;
  v.FType = varNull;
  return v;
}

Variant Variant::FromDateTime(double Value) {
  Variant v(Value);
  v.FType = varDate;
  return v;
}

Variant Variant::CreateArray(int32_t Low, int32_t High) {
  // High equal to Low - 1 is allowed and gives an empty array; for example, Low 1 and High 0 gives
  // no elements.
  if (High < Low - 1) throw EVariantError("Invalid variant array bounds");
  Variant v;
  v.FType = varArray | varVariant;
  v.FLow = Low;
  // The count is computed in 64 bits so that High - Low + 1 cannot overflow int32: Low INT32_MIN
  // with High INT32_MAX asks for 2^32 elements.
  v.FElements.resize(static_cast<size_t>(static_cast<int64_t>(High) - Low + 1));
  return v;
}

void Variant::CastError(const char* Target) const {
  throw EVariantError(std::string("Could not convert variant of type (") + VarTypeName(FType) + ") into type (" +
                      Target + ")");
}

int64_t Variant::AsInt64() const {
  if (IsIntegerKind(FType) || FType == varCurrency) {
    // For currency, FInt 25000 (2.5) gives 2 and FInt 35000 (3.5) gives 4.
    if (FType != varCurrency) return FInt;
    // Whole units, halves to even, as the library rounds money.
    return static_cast<int64_t>(std::nearbyint(static_cast<long double>(FInt) / 10000.0L));
  }
  if (IsFloatKind(FType)) {
    double r = std::nearbyint(FFloat);
    // The upper bound is exclusive because 2^63 does not fit int64, while -2^63 does; a NaN fails
    // both tests and ends in CastError.
    if (r >= -9223372036854775808.0 && r < 9223372036854775808.0) return static_cast<int64_t>(r);
  } else if (FType == varString || FType == varOleStr) {
    int64_t v;
    if (TryStrToInt64(AsString(), v)) return v;
  }
  // Empty, null, array and unparsable or out-of-range values all end here; CastError never
  // returns.
  CastError("Int64");
}

double Variant::AsDouble() const {
  if (IsFloatKind(FType)) return FFloat;
  if (FType == varCurrency) return Currency{FInt}.ToDouble();
  if (IsIntegerKind(FType)) return static_cast<double>(FInt);
  if (FType == varString || FType == varOleStr) {
    long double v;
    // Text that parses to an infinity, or past the range of a double, is refused rather than
    // returned.
    if (TryStrToFloat(AsString(), v) && std::isfinite(static_cast<double>(v))) return static_cast<double>(v);
  }
  CastError("Double");
}

Currency Variant::AsCurrency() const {
  if (FType == varCurrency) return Currency{FInt};
  Currency c;
  if (IsIntegerKind(FType)) {
    // The scaling by 10000 is checked: an integer above about 9.22e14 overflows and is refused.
    if (!__builtin_mul_overflow(FInt, int64_t{10000}, &c.Scaled)) return c;
  } else if (IsFloatKind(FType)) {
    if (Currency::TryFromDouble(FFloat, c)) return c;
  } else if (FType == varString || FType == varOleStr) {
    if (TryStrToCurr(AsString(), c)) return c;
  }
  CastError("Currency");
}

bool Variant::AsBoolean() const {
  if (IsIntegerKind(FType) || FType == varCurrency) return FInt != 0;
  if (IsFloatKind(FType)) return FFloat != 0;
  if (FType == varString || FType == varOleStr) {
    // Upper-casing lets "true", "True" and "TRUE" all match; any other text is read as a number,
    // so "0.0" gives false and "2" gives true.
    std::string s = UpperA(AsString());
    if (s == "TRUE") return true;
    if (s == "FALSE") return false;
    long double v;
    if (TryStrToFloat(s, v)) return v != 0;
  }
  CastError("Boolean");
}

std::string Variant::AsString() const {
  switch (FType) {
    case varString: return FText;
    case varOleStr: return Utf16ToUtf8(FWide);
    // This is the text that AsBoolean reads back.
    case varBoolean: return FInt ? "True" : "False";
    case varCurrency: return CurrToStr(Currency{FInt});
    // The value is narrowed back to float before formatting, so it prints at single precision.
    case varSingle: return FloatToStr(static_cast<float>(FFloat));
    case varDouble: return FloatToStr(FFloat);
    case varDate: return DateTimeToStr(FFloat);
    default:
      // Empty, null and array variants fall through to CastError.
      if (IsIntegerKind(FType)) return std::to_string(FInt);
      CastError("String");
  }
}

std::u16string Variant::AsWideString() const {
  // Only an OLE string is returned without a round trip through UTF-8.
  if (FType == varOleStr) return FWide;
  return Utf8ToUtf16(AsString());
}

void Variant::CheckArray() const {
  if (!IsArray()) throw EVariantError("Variant is not an array");
}

size_t Variant::Slot(int32_t Index) const {
  CheckArray();
  // Subtracting in 64 bits keeps this from overflowing; for example, Low -5 and Index 2 gives slot
  // 7.
  int64_t slot = static_cast<int64_t>(Index) - FLow;
  if (slot < 0 || slot >= static_cast<int64_t>(FElements.size()))
    throw EVariantError("Variant or safe array index out of bounds");
  return static_cast<size_t>(slot);
}

int32_t Variant::ArrayLowBound() const {
  CheckArray();
  return FLow;
}

int32_t Variant::ArrayHighBound() const {
  CheckArray();
  // For an empty array this gives Low - 1, which matches the bounds that CreateArray accepted.
  return static_cast<int32_t>(FLow + static_cast<int64_t>(FElements.size()) - 1);
}

const Variant& Variant::Element(int32_t Index) const { return FElements[Slot(Index)]; }

void Variant::PutElement(int32_t Index, Variant Value) { FElements[Slot(Index)] = std::move(Value); }

}  // namespace orrivane
