// Variant: the component library's self-describing value, as the dataset
// layer and the engine's typed value exchange it.
//
// A variant holds one value and its type code (VarType). The codes are the
// library's own and are compared by callers, so they are fixed:
//   0 empty, 1 null, 2 smallint, 3 integer, 4 single, 5 double, 6 currency,
//   7 date (a TDateTime), 8 OLE string (UTF-16), 11 boolean, 16 shortint,
//   17 byte, 18 word, 19 longword, 20 int64, 256 string (8-bit, UTF-8).
// Codes 256-287 are the library's string types; this one makes 256 only.
// A variant array (VarType = varArray | varVariant) is one-dimensional with
// its own low and high bounds and holds variants; Locate passes several key
// values that way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/rtl/Currency.h"
#include "platform/rtl/Exception.h"

namespace orrivane {

using TVarType = uint16_t;

constexpr TVarType varEmpty = 0;
constexpr TVarType varNull = 1;
constexpr TVarType varSmallint = 2;
constexpr TVarType varInteger = 3;
constexpr TVarType varSingle = 4;
constexpr TVarType varDouble = 5;
constexpr TVarType varCurrency = 6;
constexpr TVarType varDate = 7;
constexpr TVarType varOleStr = 8;
constexpr TVarType varBoolean = 11;
constexpr TVarType varVariant = 12;
constexpr TVarType varShortInt = 16;
constexpr TVarType varByte = 17;
constexpr TVarType varWord = 18;
constexpr TVarType varLongWord = 19;
constexpr TVarType varInt64 = 20;
constexpr TVarType varString = 256;
constexpr TVarType varArray = 0x2000;

// True for the library's string type codes (256-287).
constexpr bool VarTypeIsString(TVarType T) { return T >= 256 && T <= 287; }

// Raised when a variant cannot be read as the type asked for, or an array
// index is outside the bounds.
class EVariantError : public Exception {
 public:
  using Exception::Exception;
};

class Variant {
 public:
  // An empty variant (varEmpty).
  Variant() = default;
  Variant(int8_t V) : FType(varShortInt), FInt(V) {}
  Variant(uint8_t V) : FType(varByte), FInt(V) {}
  Variant(int16_t V) : FType(varSmallint), FInt(V) {}
  Variant(uint16_t V) : FType(varWord), FInt(V) {}
  Variant(int32_t V) : FType(varInteger), FInt(V) {}
  Variant(uint32_t V) : FType(varLongWord), FInt(V) {}
  Variant(int64_t V) : FType(varInt64), FInt(V) {}
  Variant(float V) : FType(varSingle), FFloat(V) {}
  Variant(double V) : FType(varDouble), FFloat(V) {}
  Variant(bool V) : FType(varBoolean), FInt(V ? 1 : 0) {}
  Variant(Currency V) : FType(varCurrency), FInt(V.Scaled) {}
  Variant(std::string V) : FType(varString), FText(std::move(V)) {}
  Variant(const char* V) : FType(varString), FText(V) {}
  Variant(std::u16string V) : FType(varOleStr), FWide(std::move(V)) {}
  Variant(const char16_t* V) : FType(varOleStr), FWide(V) {}
  // Other pointers would silently become booleans.
  Variant(const void*) = delete;

  // The null variant (varNull).
  static Variant Null();
  // A date variant holding a TDateTime (days since 1899-12-30 plus the
  // fraction of the day).
  static Variant FromDateTime(double Value);
  // A variant array of High - Low + 1 empty variants, indexed Low..High.
  static Variant CreateArray(int32_t Low, int32_t High);

  TVarType VarType() const { return FType; }
  bool IsNull() const { return FType == varNull; }
  bool IsEmpty() const { return FType == varEmpty; }
  bool IsArray() const { return (FType & varArray) != 0; }

  // Reads the value as the named type, converting between the numeric
  // kinds, booleans and text (numbers in text use "."). Raises
  // EVariantError for empty, null and array variants, text that is not a
  // number, and values that do not fit an integer.
  int64_t AsInt64() const;
  double AsDouble() const;  // a date gives its TDateTime
  Currency AsCurrency() const;
  bool AsBoolean() const;
  std::string AsString() const;  // UTF-8; a date in the locale's date-time form
  std::u16string AsWideString() const;
  // The text of a varString (varOleStr) variant where it lies, for a reader
  // that would otherwise copy it; nullptr for a variant of any other type.
  const std::string* PeekString() const { return FType == varString ? &FText : nullptr; }
  const std::u16string* PeekWideString() const { return FType == varOleStr ? &FWide : nullptr; }

  // Array bounds and elements; raise EVariantError for a variant that is
  // not an array or an index outside Low..High.
  int32_t ArrayLowBound() const;
  int32_t ArrayHighBound() const;
  const Variant& Element(int32_t Index) const;
  void PutElement(int32_t Index, Variant Value);

 private:
  [[noreturn]] void CastError(const char* Target) const;
  void CheckArray() const;
  size_t Slot(int32_t Index) const;

  TVarType FType = varEmpty;
  int64_t FInt = 0;      // integer kinds, booleans (0/1), currency (scaled)
  double FFloat = 0;     // single, double, date
  std::string FText;     // varString
  std::u16string FWide;  // varOleStr
  int32_t FLow = 0;      // low bound of an array
  std::vector<Variant> FElements;  // an array's elements, Low first
};

}  // namespace orrivane
