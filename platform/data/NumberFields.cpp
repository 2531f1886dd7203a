// The numeric and boolean fields over their native record formats.
#include "platform/data/NumberFields.h"

#include <cstring>
#include <limits>

#include "platform/data/FieldNames.h"

namespace orrivane {

namespace {

struct IntRange {
  int64_t Min;
  int64_t Max;
};

// ftInteger, ftAutoInc and any other type fall to the default Int32 range, matching the 4-byte
// default of DataSize.
IntRange RangeOf(TFieldType DataType) {
  switch (DataType) {
    case ftSmallint: return {std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()};
    case ftWord: return {0, std::numeric_limits<uint16_t>::max()};
    case ftLargeint: return {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()};
    default: return {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
  }
}

// memcpy reads the value from record bytes that need not be aligned for T, without breaking
// aliasing rules.
template <typename T>
T Load(const uint8_t* Buffer) {
  T value;
  std::memcpy(&value, Buffer, sizeof(T));
  return value;
}

template <typename T>
void Store(uint8_t* Buffer, T Value) {
  std::memcpy(Buffer, &Value, sizeof(T));
}

}  // namespace

// ---- TIntegerField ----------------------------------------------------------

int32_t TIntegerField::DataSize() const {
  switch (DataType()) {
    case ftSmallint:
    case ftWord: return 2;
    case ftLargeint: return 8;
    default: return 4;
  }
}

// The Variant keeps the native width of the data type, e.g. a Word field yields a uint16_t
// Variant.
Variant TIntegerField::GetAsVariant() const {
  int64_t value = 0;
  if (!ReadLargeInt(value)) return Variant::Null();
  switch (DataType()) {
    case ftSmallint: return Variant(static_cast<int16_t>(value));
    case ftWord: return Variant(static_cast<uint16_t>(value));
    case ftLargeint: return Variant(value);
    default: return Variant(static_cast<int32_t>(value));
  }
}

// Text goes through SetAsString so a bad number raises the field's conversion error rather than a
// Variant error.
void TIntegerField::SetAsVariant(const Variant& Value) {
  if (Value.IsNull() || Value.IsEmpty())
    SetData(nullptr);
  else if (IsText(Value))
    SetAsString(Value.AsString());
  else
    SetAsLargeInt(Value.AsInt64());
}

// A NULL field reads as 0, since ReadLargeInt leaves value untouched.
int64_t TIntegerField::AsLargeInt() const {
  int64_t value = 0;
  ReadLargeInt(value);
  return value;
}

bool TIntegerField::ReadLargeInt(int64_t& Value) const {
  // Eight bytes hold the widest native format, Int64; narrower types use the front of the buffer.
  uint8_t buffer[8];
  if (!GetData(buffer)) return false;
  switch (DataType()) {
    case ftSmallint: Value = Load<int16_t>(buffer); break;
    case ftWord: Value = Load<uint16_t>(buffer); break;
    case ftLargeint: Value = Load<int64_t>(buffer); break;
    default: Value = Load<int32_t>(buffer); break;
  }
  return true;
}

void TIntegerField::SetAsLargeInt(int64_t Value) {
  IntRange range = RangeOf(DataType());
  // The check comes before the narrowing casts below, so an out-of-range value is refused rather
  // than wrapped. Example: 70000 or -1 on a Word field (0..65535) raises RangeError with the
  // number's text.
  if (Value < range.Min || Value > range.Max) RangeError(std::to_string(Value));
  // Zero-filled so the unused tail of the buffer holds no stray bytes.
  uint8_t buffer[8] = {};
  switch (DataType()) {
    case ftSmallint: Store(buffer, static_cast<int16_t>(Value)); break;
    case ftWord: Store(buffer, static_cast<uint16_t>(Value)); break;
    case ftLargeint: Store(buffer, Value); break;
    default: Store(buffer, static_cast<int32_t>(Value)); break;
  }
  SetData(buffer);
}

void TIntegerField::SetAsString(const std::string& Value) {
  if (Value.empty()) {
    SetData(nullptr);
    return;
  }
  int64_t number = 0;
  try {
    // Parsing goes through Variant; its EVariantError becomes the field's ConvertError with the
    // original text, and a parsed value still meets the range check in SetAsLargeInt.
    number = Variant(Value).AsInt64();
  } catch (const EVariantError&) {
    ConvertError(Value);
  }
  SetAsLargeInt(number);
}

// ---- TBooleanField ----------------------------------------------------------

Variant TBooleanField::GetAsVariant() const {
  uint8_t buffer[2];
  if (!GetData(buffer)) return Variant::Null();
  // Any nonzero Int16 reads as true, not only the 1 this field writes.
  return Variant(Load<int16_t>(buffer) != 0);
}

void TBooleanField::SetAsVariant(const Variant& Value) {
  if (Value.IsNull() || Value.IsEmpty()) {
    SetData(nullptr);
  } else if (IsText(Value)) {
    SetAsString(Value.AsString());
  } else {
    uint8_t buffer[2];
    // True is stored as 1 and false as 0 in the 2-byte Int16 format.
    Store(buffer, static_cast<int16_t>(Value.AsBoolean() ? 1 : 0));
    SetData(buffer);
  }
}

// SameName allows any case, so "TRUE" and "false" are accepted; other texts such as "1" or "yes"
// raise ConvertError.
void TBooleanField::SetAsString(const std::string& Value) {
  if (Value.empty())
    SetData(nullptr);
  else if (SameName(Value, "True"))
    SetAsVariant(Variant(true));
  else if (SameName(Value, "False"))
    SetAsVariant(Variant(false));
  else
    ConvertError(Value);
}

// ---- TFloatField, TCurrencyField --------------------------------------------

Variant TFloatField::GetAsVariant() const {
  uint8_t buffer[8];
  if (!GetData(buffer)) return Variant::Null();
  return Variant(Load<double>(buffer));
}

void TFloatField::SetAsVariant(const Variant& Value) {
  if (Value.IsNull() || Value.IsEmpty()) {
    SetData(nullptr);
  } else if (IsText(Value)) {
    SetAsString(Value.AsString());
  } else {
    uint8_t buffer[8];
    Store(buffer, Value.AsDouble());
    SetData(buffer);
  }
}

void TFloatField::SetAsString(const std::string& Value) {
  if (Value.empty()) {
    SetData(nullptr);
    return;
  }
  double number = 0;
  try {
    number = Variant(Value).AsDouble();
  } catch (const EVariantError&) {
    ConvertError(Value);
  }
  // The parsed number re-enters SetAsVariant as a double Variant, so it takes the non-text branch
  // and is stored directly.
  SetAsVariant(Variant(number));
}

Variant TCurrencyField::GetAsVariant() const {
  Variant value = TFloatField::GetAsVariant();
  if (value.IsNull()) return value;
  Currency amount;
  // The stored double is turned into a Currency; when TryFromDouble fails, RangeError reports the
  // double's text.
  if (!Currency::TryFromDouble(value.AsDouble(), amount)) RangeError(value.AsString());
  return Variant(amount);
}

}  // namespace orrivane
