// The numeric and boolean fields.
//
// Native record formats:
//   TSmallintField  Int16          TWordField      UInt16
//   TIntegerField   Int32          TAutoIncField   Int32
//   TLargeintField  Int64          TBooleanField   Int16, 0 false, else true
//   TFloatField     Double         TCurrencyField  Double (the amount)
//   TBCDField       Double (the amount; the engine keeps decimals as floats)
// Integers out of the native range are refused with EDatabaseError
// "Value %s is out of range for field '%s'"; an empty text clears the field.
#pragma once

#include "platform/data/Field.h"

namespace orrivane {

// The integer fields; the data type decides the native width.
class TIntegerField : public TField {
 public:
  TIntegerField() : TIntegerField(ftInteger) {}

  int32_t DataSize() const override;
  Variant GetAsVariant() const override;
  void SetAsVariant(const Variant& Value) override;
  int64_t AsLargeInt() const override;
  void SetAsLargeInt(int64_t Value) override;
  void SetAsString(const std::string& Value) override;

 protected:
  // DataType is one of ftSmallint, ftWord, ftInteger, ftAutoInc, ftLargeint.
  explicit TIntegerField(TFieldType DataType) : TField(DataType, 0) {}

 private:
  // The value in one read of the record; false (Value untouched) for NULL.
  bool ReadLargeInt(int64_t& Value) const;
};

class TSmallintField final : public TIntegerField {
 public:
  TSmallintField() : TIntegerField(ftSmallint) {}
};

class TWordField final : public TIntegerField {
 public:
  TWordField() : TIntegerField(ftWord) {}
};

class TAutoIncField final : public TIntegerField {
 public:
  TAutoIncField() : TIntegerField(ftAutoInc) {}
};

class TLargeintField final : public TIntegerField {
 public:
  TLargeintField() : TIntegerField(ftLargeint) {}
};

class TBooleanField final : public TField {
 public:
  TBooleanField() : TField(ftBoolean, 0) {}

  int32_t DataSize() const override { return 2; }
  Variant GetAsVariant() const override;
  void SetAsVariant(const Variant& Value) override;
  // "True" / "False"; an empty text clears the field.
  void SetAsString(const std::string& Value) override;
};

class TFloatField : public TField {
 public:
  TFloatField() : TField(ftFloat, 0) {}

  int32_t DataSize() const override { return 8; }
  Variant GetAsVariant() const override;
  void SetAsVariant(const Variant& Value) override;
  void SetAsString(const std::string& Value) override;

 protected:
  TFloatField(TFieldType DataType, int32_t Size) : TField(DataType, Size) {}
};

// A float field holding an amount of money: its Variant is a currency.
class TCurrencyField : public TFloatField {
 public:
  TCurrencyField() : TFloatField(ftCurrency, 0) {}

  Variant GetAsVariant() const override;

 protected:
  TCurrencyField(TFieldType DataType, int32_t Size) : TFloatField(DataType, Size) {}
};

// A decimal field: an amount read and written as a currency; Size is the
// number of decimal places its definition declares.
class TBCDField final : public TCurrencyField {
 public:
  explicit TBCDField(int32_t Size = 4) : TCurrencyField(ftBCD, Size) {}
};

}  // namespace orrivane
