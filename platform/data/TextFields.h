// The text fields: 8-bit (UTF-8) strings, wide (UTF-16) strings and GUIDs.
//
// Native record formats:
//   TStringField      Size + 1 bytes: the UTF-8 text, zero-terminated
//   TWideStringField  (Size + 1) * 2 bytes: the UTF-16 text, zero-terminated
//   TGuidField        as TStringField with Size 38 ("{xxxxxxxx-...}")
// A text longer than Size is cut to Size (bytes or UTF-16 units), never in
// the middle of a character.
#pragma once

#include "platform/data/Field.h"

namespace orrivane {

class TStringField : public TField {
 public:
  // DataType is ftString or ftFixedChar (a fixed-length column).
  explicit TStringField(int32_t Size = 20, TFieldType DataType = ftString) : TField(DataType, Size) {}

  int32_t DataSize() const override { return Size() + 1; }
  Variant GetAsVariant() const override;
  void SetAsVariant(const Variant& Value) override;
  std::string AsString() const override;
  void SetAsString(const std::string& Value) override;

 private:
  // The value in one read of the record; false (Value untouched) for NULL.
  bool ReadText(std::string& Value) const;
};

class TWideStringField : public TField {
 public:
  // DataType is ftWideString or ftFixedWideChar (a fixed-length column).
  explicit TWideStringField(int32_t Size = 20, TFieldType DataType = ftWideString) : TField(DataType, Size) {}

  int32_t DataSize() const override { return (Size() + 1) * 2; }
  Variant GetAsVariant() const override;
  void SetAsVariant(const Variant& Value) override;
  std::u16string AsWideString() const override;
  void SetAsWideString(const std::u16string& Value) override;

 private:
  // The value in one read of the record; false (Value untouched) for NULL.
  bool ReadText(std::u16string& Value) const;
};

class TGuidField : public TStringField {
 public:
  TGuidField() : TStringField(38, ftGuid) {}
};

}  // namespace orrivane
