// The date and time fields.
//
// Native record formats (counted from 0001-01-01, which makes day 693594
// the TDateTime origin 1899-12-30):
//   TDateField      Int32: whole days of the TDateTime plus 693594
//   TTimeField      Int32: milliseconds since midnight
//   TDateTimeField  Double: (TDateTime + 693594) * 86400000, milliseconds
//   TSQLTimeStampField  a TSQLTimeStamp, through the dataset's DataConvert
// Text is read and written in the format settings' date and time forms; an
// empty text clears the field.
#pragma once

#include "platform/data/Field.h"
#include "platform/rtl/SQLTimeStamp.h"

namespace orrivane {

// Milliseconds in a day and the TDateTime origin in days from year 1.
constexpr double MSecsPerDay = 86400000.0;
constexpr int32_t DateDelta = 693594;

class TDateTimeField : public TField {
 public:
  TDateTimeField() : TDateTimeField(ftDateTime) {}

  int32_t DataSize() const override;
  Variant GetAsVariant() const override;
  void SetAsVariant(const Variant& Value) override;
  std::string AsString() const override;
  void SetAsString(const std::string& Value) override;
  TDateTime AsDateTime() const override;
  void SetAsDateTime(TDateTime Value) override;

 protected:
  // DataType is ftDate, ftTime, ftDateTime or ftTimeStamp.
  explicit TDateTimeField(TFieldType DataType) : TField(DataType, 0) {}
  // The value in one read of the record; false (Value untouched) for NULL.
  virtual bool ReadDateTime(TDateTime& Value) const;
};

class TDateField final : public TDateTimeField {
 public:
  TDateField() : TDateTimeField(ftDate) {}
};

class TTimeField final : public TDateTimeField {
 public:
  TTimeField() : TDateTimeField(ftTime) {}
};

// A time-stamp column. Its record format is the dataset's own; the dataset's
// DataConvert turns it into a TSQLTimeStamp and back.
class TSQLTimeStampField final : public TDateTimeField {
 public:
  TSQLTimeStampField() : TDateTimeField(ftTimeStamp) {}

  int32_t DataSize() const override { return sizeof(TSQLTimeStamp); }
  void SetAsDateTime(TDateTime Value) override;
  // A NULL gives the all-zero record.
  TSQLTimeStamp AsSQLTimeStamp() const;
  void SetAsSQLTimeStamp(const TSQLTimeStamp& Value);

 protected:
  bool ReadDateTime(TDateTime& Value) const override;
};

}  // namespace orrivane
