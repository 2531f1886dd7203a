// TKDXVariant: the engine's container for one typed value: a field's default,
// a CHECK bound, an SQL parameter, every intermediate value of an expression.
//
// The value is held in its base type's value-buffer form (KDXConvert.h) in
// Data, either a block of KDXMemoryManager that the value owns or a buffer
// borrowed from its owner (a record buffer), which the value never writes
// and must not outlive. It is NULL when NullFlag is not 0 or there is no
// Data. Once typed, a value keeps its type: setters convert into it, so
// SetAsInteger(5) on a FLOAT value stores 5.0. An empty text is never
// stored: setting one leaves the value NULL.
//
// Stream form (table metadata; fixed), little-endian:
//   offset 0  DataType  1 byte
//   offset 1  NullFlag  1 byte: 0 = a value follows; anything else = NULL,
//                       nothing follows
//   offset 2  Size      Int32, only when not NULL
//   offset 6  Data      Size bytes as held (texts with their terminator)
// A NULL INTEGER is the two bytes 07 FF.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "engine/foundation/value/KDXConvert.h"
#include "engine/foundation/value/KDXTimeStamp.h"
#include "engine/foundation/value/KDXTypes.h"
#include "platform/rtl/Stream.h"
#include "platform/rtl/Variant.h"

namespace orrivane {

// How TKDXVariant::Compare orders two values. Without KeepNullCodes NULL
// sorts first and equals NULL (3 -> 1, 4 -> 2, 5 -> 0). PartialKey compares
// text only as long as the other value's, so a text equals any of its
// prefixes.
struct TKDXCompareOptions {
  bool KeepNullCodes = false;
  bool CaseInsensitive = false;
  bool PartialKey = false;
};

class TKDXVariant {
 public:
  // A NULL value of DataType (0 = untyped), owning nothing.
  explicit TKDXVariant(TKDXBaseFieldType DataType = bftNone) { Clear(DataType); }
  virtual ~TKDXVariant();
  TKDXVariant(const TKDXVariant&) = delete;
  TKDXVariant& operator=(const TKDXVariant&) = delete;

  TKDXBaseFieldType DataType() const { return FDataType; }
  // Bytes in Data; texts count their terminator.
  int32_t Size() const { return FSize; }
  const uint8_t* Data() const { return FData; }
  bool DataNotOwned() const { return FDataNotOwned; }
  uint8_t NullFlag() const { return FNullFlag; }

  // Frees an owned buffer and leaves a NULL value of DataType.
  void Clear(TKDXBaseFieldType DataType = bftNone);
  // Marks the value NULL; type, size and buffer stay.
  void SetNull() { FNullFlag = 255; }
  bool IsNull() const { return FNullFlag != 0 || FData == nullptr; }
  // Raises 30016 "Value is Null" for a NULL value.
  void CheckNotNull() const;
  // A NULL value just takes the type; a value is converted, and becomes a
  // NULL of the new type when it does not convert.
  void SetDataType(TKDXBaseFieldType DataType);
  // Converts the value in place, raising the conversion's errors.
  void ConvertTo(TKDXBaseFieldType DataType);
  // Takes Source's type, size and NULL state; its bytes are copied into an
  // owned block with CopyData, else borrowed.
  void Assign(const TKDXVariant& Source, bool CopyData);
  // A non-NULL value from raw bytes, copied with CopyData (reusing an owned
  // block of the same size), else borrowed.
  void SetDataBuffer(const void* Buffer, int32_t Size, TKDXBaseFieldType DataType, bool CopyData);
  // Copies the bytes to Dest and answers True; False for NULL and for a text
  // of no characters. Raises 20056 "Buffer size exceeded" when Capacity is
  // not -1 and below Size.
  bool CopyDataTo(void* Dest, int32_t Capacity) const;
  // Characters of a non-NULL text without its terminator; -1 otherwise.
  int32_t GetStringLength() const;

  bool IsNumeric() const { return IsNumericBaseType(FDataType); }
  bool IsString() const { return IsStringBaseType(FDataType); }
  bool IsWideString() const { return IsWideStringBaseType(FDataType); }
  bool IsBlob() const { return IsBlobBaseType(FDataType); }
  bool IsDateTime() const { return IsDateTimeBaseType(FDataType); }

  // Sets the value from Source, a value of SourceType (for text types the
  // zero-terminated characters), converting into the value's own type when
  // it has one.
  void SetValue(const void* Source, TKDXBaseFieldType SourceType);
  // Reads the value as DestType into Dest: for 8-bit text types Dest is a
  // std::string, for wide ones a std::u16string (NULL reads as empty text),
  // otherwise the bytes of a DestType value (NULL raises 30016).
  void GetValue(void* Dest, TKDXBaseFieldType DestType) const;

  void SetAsShortInt(int8_t V) { SetValue(&V, bftShortInt); }
  void SetAsSmallInt(int16_t V) { SetValue(&V, bftSmallInt); }
  void SetAsInteger(int32_t V) { SetValue(&V, bftInteger); }
  void SetAsLargeInt(int64_t V) { SetValue(&V, bftLargeInt); }
  void SetAsByte(uint8_t V) { SetValue(&V, bftByte); }
  void SetAsWord(uint16_t V) { SetValue(&V, bftWord); }
  void SetAsCardinal(uint32_t V) { SetValue(&V, bftCardinal); }
  void SetAsString(const std::string& V) { SetValue(V.c_str(), bftString); }
  void SetAsWideString(const std::u16string& V) { SetValue(V.c_str(), bftWideString); }
  void SetAsSingle(float V) { SetValue(&V, bftSingle); }
  void SetAsDouble(double V) { SetValue(&V, bftFloat); }
  void SetAsExtended(long double V);
  void SetAsDate(int32_t Day) { SetValue(&Day, bftDate); }
  void SetAsTDate(TDateTime V) { SetAsDate(DateTimeToEngineDate(V)); }
  void SetAsTime(int32_t Ms) { SetValue(&Ms, bftTime); }
  void SetAsTTime(TDateTime V) { SetAsTime(DateTimeToEngineTime(V)); }
  void SetAsTimeStamp(const TKDXTimeStamp& V);
  void SetAsDateTime(TDateTime V) { SetAsTimeStamp(DateTimeToEngineTimeStamp(V)); }
  void SetAsBoolean(bool V);
  void SetAsCurrency(double V) { SetValue(&V, bftCurrency); }

  int8_t GetAsShortInt() const { return Get<int8_t>(bftShortInt); }
  int16_t GetAsSmallInt() const { return Get<int16_t>(bftSmallInt); }
  int32_t GetAsInteger() const { return Get<int32_t>(bftInteger); }
  int64_t GetAsLargeInt() const { return Get<int64_t>(bftLargeInt); }
  uint8_t GetAsByte() const { return Get<uint8_t>(bftByte); }
  uint16_t GetAsWord() const { return Get<uint16_t>(bftWord); }
  uint32_t GetAsCardinal() const { return Get<uint32_t>(bftCardinal); }
  std::string GetAsString() const;
  std::u16string GetAsWideString() const;
  float GetAsSingle() const { return Get<float>(bftSingle); }
  double GetAsDouble() const { return Get<double>(bftFloat); }
  long double GetAsExtended() const;
  int32_t GetAsDate() const { return Get<int32_t>(bftDate); }
  TDateTime GetAsTDate() const { return EngineDateToDateTime(GetAsDate()); }
  int32_t GetAsTime() const { return Get<int32_t>(bftTime); }
  TDateTime GetAsTTime() const { return EngineTimeToDateTime(GetAsTime()); }
  TKDXTimeStamp GetAsTimeStamp() const;
  TDateTime GetAsDateTime() const { return EngineTimeStampToDateTime(GetAsTimeStamp()); }
  bool GetAsBoolean() const { return Get<int16_t>(bftLogical) != 0; }
  double GetAsCurrency() const { return Get<double>(bftCurrency); }

  // Sets the value from a platform variant by its type code (empty and null
  // give SetNull); raises 30113 "Unsupported Variant Type %s" for others,
  // variant arrays among them.
  void SetAsVariant(const Variant& Value);
  // The value as a platform variant (NULL gives the null variant); raises
  // 30114 "Unsupported Variant Type %s" for memos and byte strings.
  Variant GetAsVariant() const;

  // In-place arithmetic on this (left) operand; see KDXVariantArithmetic.cpp
  // for NULLs, promotion and faults. There is no subtraction: a difference
  // is the sum with a negated term.
  void Negate();
  void Add(const TKDXVariant& Other);
  void Multiply(const TKDXVariant& Other);
  void Divide(const TKDXVariant& Other);

  // The order of this value against Other.
  TKDXCompareResult Compare(const TKDXVariant& Other, TKDXCompareOptions Options = {}) const;

  // Writes the stream form (see the top of this file); raises 10179-10182
  // for a short write. A value that is NULL by having no buffer is written
  // as NULL.
  void SaveToStream(TStream& Stream) const;
  // Replaces the value with one read in the stream form; raises 10183-10186
  // for a short read, leaving the value cleared or partly read.
  void LoadFromStream(TStream& Stream);

 private:
  template <typename T>
  T Get(TKDXBaseFieldType Type) const {
    T v;
    // A value already of the asked type needs no conversion: filters read
    // their operands' results this way once per record.
    if (FDataType == Type && !IsNull() && FSize == static_cast<int32_t>(sizeof(T))) {
      std::memcpy(&v, FData, sizeof(T));
      return v;
    }
    GetValue(&v, Type);
    return v;
  }
  // Takes Block (of KDXMemoryManager) as the owned, non-NULL value.
  void Adopt(uint8_t* Block, int32_t Size);
  void Arithmetic(const TKDXVariant& Other, char Operator);

  TKDXBaseFieldType FDataType = bftNone;
  int32_t FSize = 0;
  uint8_t* FData = nullptr;     // owned block, or a borrowed buffer never written
  bool FDataNotOwned = false;
  uint8_t FNullFlag = 255;      // 255 = NULL, 0 = a value is present
};

// A named value: an SQL parameter. The parameter list creates each one
// untyped and NULL.
class TKDXSQLParam : public TKDXVariant {
 public:
  explicit TKDXSQLParam(std::string Name = "") : FName(std::move(Name)) {}

  const std::string& Name() const { return FName; }
  void SetName(std::string Name) { FName = std::move(Name); }

 private:
  std::string FName;
};

}  // namespace orrivane
