// The date and time fields: conversion between TDateTime and the native
// record formats (days and milliseconds counted from 0001-01-01).
#include "platform/data/DateTimeFields.h"

#include <cmath>
#include <cstring>

#include "platform/data/DataSet.h"

namespace orrivane {

// ---- TDateTimeField ---------------------------------------------------------

int32_t TDateTimeField::DataSize() const { return DataType() == ftDateTime ? 8 : 4; }

// ReadDateTime leaves value untouched for NULL, so a NULL reads as 0.0.
TDateTime TDateTimeField::AsDateTime() const {
  TDateTime value = 0.0;
  ReadDateTime(value);
  return value;
}

bool TDateTimeField::ReadDateTime(TDateTime& Value) const {
  uint8_t buffer[8];
  // Eight bytes hold both the Double and the Int32 formats; GetData zeroes DataSize bytes before
  // the read.
  if (!GetData(buffer)) return false;
  if (DataType() == ftDateTime) {
    double msecs;
    std::memcpy(&msecs, buffer, sizeof msecs);
    // Example: msecs = (693594 + 1.5) * 86400000 gives 1.5, noon of the day after the TDateTime
    // origin.
    Value = msecs / MSecsPerDay - DateDelta;
    return true;
  }
  int32_t native;
  std::memcpy(&native, buffer, sizeof native);
  // Examples: an ftDate native of 693595 gives 1.0; an ftTime native of 43200000 gives 0.5. The
  // integer is widened to double before dividing.
  Value = DataType() == ftDate ? static_cast<double>(native) - DateDelta : native / MSecsPerDay;
  return true;
}

void TDateTimeField::SetAsDateTime(TDateTime Value) {
  // NaN or an infinity is refused before anything is written.
  if (!std::isfinite(Value)) ConvertError(std::to_string(Value));
  uint8_t buffer[8] = {};
  if (DataType() == ftDateTime) {
    // Whole milliseconds, so that a value reads back as it was written.
    double msecs = std::round((Value + DateDelta) * MSecsPerDay);
    std::memcpy(buffer, &msecs, sizeof msecs);
  } else {
    // Dates truncate toward zero (2.75 stores 693596, and -0.5 stores 693594); times keep only the
    // fraction's magnitude (2.75 stores 64800000, and -1.25 stores 21600000).
    double native = DataType() == ftDate ? std::trunc(Value) + DateDelta
                                         : std::round(std::fabs(Value - std::trunc(Value)) * MSecsPerDay);
    // The range test comes before the cast because converting an out-of-range double to int32_t is
    // undefined; a date of 3e9 days raises here.
    if (native < INT32_MIN || native > INT32_MAX) RangeError(std::to_string(Value));
    int32_t stored = static_cast<int32_t>(native);
    std::memcpy(buffer, &stored, sizeof stored);
  }
  SetData(buffer);
}

Variant TDateTimeField::GetAsVariant() const {
  TDateTime value = 0.0;
  if (!ReadDateTime(value)) return Variant::Null();
  return Variant::FromDateTime(value);
}

void TDateTimeField::SetAsVariant(const Variant& Value) {
  // Text is parsed in the user's date forms through SetAsString; any other Variant is taken as a
  // TDateTime day count.
  if (Value.IsNull() || Value.IsEmpty())
    SetData(nullptr);
  else if (IsText(Value))
    SetAsString(Value.AsString());
  else
    SetAsDateTime(Value.AsDouble());
}

std::string TDateTimeField::AsString() const {
  TDateTime value = 0.0;
  if (!ReadDateTime(value)) return std::string();
  switch (DataType()) {
    case ftDate: return DateToStr(value);
    case ftTime: return TimeToStr(value);
    default: return DateTimeToStr(value);
  }
}

void TDateTimeField::SetAsString(const std::string& Value) {
  // An empty text clears the field instead of failing to parse.
  if (Value.empty()) {
    SetData(nullptr);
    return;
  }
  TDateTime parsed = 0.0;
  // ftTimeStamp and ftDateTime both take the combined date-and-time parser.
  bool ok = DataType() == ftDate   ? TryStrToDate(Value, parsed)
            : DataType() == ftTime ? TryStrToTime(Value, parsed)
                                   : TryStrToDateTime(Value, parsed);
  if (!ok) ConvertError(Value);
  SetAsDateTime(parsed);
}

// ---- TSQLTimeStampField -----------------------------------------------------

TSQLTimeStamp TSQLTimeStampField::AsSQLTimeStamp() const {
  uint8_t native[sizeof(TSQLTimeStamp)];
  TSQLTimeStamp result;
  // The const_cast fits DataConvert's non-const field parameter; false here and true in
  // SetAsSQLTimeStamp select the two directions. For a NULL the conversion is skipped and result
  // stays default-constructed.
  if (GetData(native)) CheckDataSet().DataConvert(const_cast<TSQLTimeStampField&>(*this), native, &result, false);
  return result;
}

void TSQLTimeStampField::SetAsSQLTimeStamp(const TSQLTimeStamp& Value) {
  // Zeroed so any bytes DataConvert leaves unwritten are stored as zero.
  uint8_t native[sizeof(TSQLTimeStamp)] = {};
  CheckDataSet().DataConvert(*this, &Value, native, true);
  SetData(native);
}

bool TSQLTimeStampField::ReadDateTime(TDateTime& Value) const {
  // The NULL test comes first, so a NULL returns false instead of an attempt to encode the empty
  // stamp.
  if (IsNull()) return false;
  TSQLTimeStamp stamp = AsSQLTimeStamp();
  TDateTime date = 0.0;
  TDateTime time = 0.0;
  // Fractions is passed as the milliseconds argument, matching SetAsDateTime, which stores
  // milliseconds there.
  if (!TryEncodeDate(stamp.Year, stamp.Month, stamp.Day, date) ||
      !TryEncodeTime(stamp.Hour, stamp.Minute, stamp.Second, static_cast<int>(stamp.Fractions), time))
    ConvertError(std::to_string(stamp.Year) + "-" + std::to_string(stamp.Month) + "-" + std::to_string(stamp.Day));
  Value = ComposeDateTime(date, time);
  return true;
}

void TSQLTimeStampField::SetAsDateTime(TDateTime Value) {
  if (!std::isfinite(Value)) ConvertError(std::to_string(Value));
  int year, month, day, hour, minute, second, msec;
  DecodeDate(Value, year, month, day);
  // Both decodes read the same Value, one for its date part and one for its time part.
  DecodeTime(Value, hour, minute, second, msec);
  TSQLTimeStamp stamp;
  stamp.Year = static_cast<int16_t>(year);
  stamp.Month = static_cast<uint16_t>(month);
  stamp.Day = static_cast<uint16_t>(day);
  stamp.Hour = static_cast<uint16_t>(hour);
  stamp.Minute = static_cast<uint16_t>(minute);
  stamp.Second = static_cast<uint16_t>(second);
  stamp.Fractions = static_cast<uint32_t>(msec);
  SetAsSQLTimeStamp(stamp);
}

}  // namespace orrivane
