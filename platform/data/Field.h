// TField: one column of a dataset as code reads and writes it: the value of
// that column in the dataset's record buffer of the moment.
//
// A field owns no value. It reads and writes its column through its
// dataset's field-data hooks (TDataSet::GetFieldData / SetFieldData) in the
// column's native record format, which each descendant states, and converts
// between that format and the typed accessors (AsString, AsInteger, ...) and
// Value (a Variant). Which record buffer is read (the current record, the
// record being edited, a key, a record being filtered or calculated) is the
// dataset's choice by its state. BLOB fields go through the dataset's BLOB
// streams instead.
//
// A NULL reads as Null, "" , 0, false or 0.0 through the typed accessors.
// A field belongs to the dataset that owns it (TFields); data fields take
// their number from the field definition of the same name when the dataset
// opens; calculated fields live in the record's calculated-field area.
#pragma once

#include <cstdint>
#include <string>

#include "platform/data/FieldTypes.h"
#include "platform/rtl/Currency.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/NameKey.h"
#include "platform/rtl/Variant.h"

namespace orrivane {

class TDataSet;

enum TFieldKind : uint8_t { fkData, fkCalculated };

class TField {
 public:
  TField(TFieldType DataType, int32_t Size);
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;
  virtual ~TField() = default;

  const std::string& FieldName() const { return FFieldName; }
  // TNameKey(FieldName()) where the field's list keeps keys (past a few
  // fields), else unset: for searches by this field's name.
  TNameKey FieldNameKey() const { return FFieldNameKey; }
  void SetFieldName(std::string Value) {
    FFieldName = std::move(Value);
    FFieldNameKey = TNameKey();
  }
  // The name shown to users: DisplayLabel when set, else FieldName.
  const std::string& DisplayName() const { return FDisplayLabel.empty() ? FFieldName : FDisplayLabel; }
  void SetDisplayLabel(std::string Value) { FDisplayLabel = std::move(Value); }
  TFieldType DataType() const { return FDataType; }
  TFieldKind FieldKind() const { return FFieldKind; }
  void SetFieldKind(TFieldKind Value);
  // Characters of a string field, bytes of a bytes field, else 0.
  int32_t Size() const { return FSize; }
  void SetSize(int32_t Value) { FSize = Value; }
  // Posting a record in which this data field is NULL is refused.
  bool Required() const { return FRequired; }
  void SetRequired(bool Value);
  // Data fields: the number of the field definition (from 1) while the
  // dataset is open; calculated fields: -1.
  int32_t FieldNo() const { return FFieldNo; }
  // Position among the dataset's fields (from 0).
  int32_t Index() const { return FIndex; }
  // Calculated fields: where the field's presence byte lies in the
  // calculated-field area (its value follows it); 0 for data fields.
  int32_t Offset() const { return FOffset; }
  TDataSet* DataSet() const { return FDataSet; }

  // Bytes of the native record format (0 for BLOBs, which have none).
  virtual int32_t DataSize() const = 0;
  virtual bool IsBlob() const { return false; }

  bool IsNull() const;
  // Sets the field NULL (a BLOB field: empty).
  void Clear() { SetAsVariant(Variant::Null()); }

  // The value as a Variant: Null for NULL, else the descendant's type.
  virtual Variant GetAsVariant() const = 0;
  // Stores a Variant; Null and Empty clear the field. Values that do not
  // fit the field's type raise the conversion's error.
  virtual void SetAsVariant(const Variant& Value) = 0;
  Variant Value() const { return GetAsVariant(); }
  void SetValue(const Variant& Value) { SetAsVariant(Value); }

  virtual std::string AsString() const;  // UTF-8
  virtual void SetAsString(const std::string& Value);
  virtual std::u16string AsWideString() const;
  virtual void SetAsWideString(const std::u16string& Value);
  // Raises EDatabaseError "Value %s is out of range for field '%s'" when
  // the value does not fit 32 bits.
  int32_t AsInteger() const;
  void SetAsInteger(int32_t Value) { SetAsLargeInt(Value); }
  virtual int64_t AsLargeInt() const;
  virtual void SetAsLargeInt(int64_t Value);
  virtual double AsFloat() const;
  virtual void SetAsFloat(double Value);
  virtual bool AsBoolean() const;
  virtual void SetAsBoolean(bool Value);
  virtual Currency AsCurrency() const;
  virtual void SetAsCurrency(Currency Value);
  virtual TDateTime AsDateTime() const;
  virtual void SetAsDateTime(TDateTime Value);

 protected:
  // Reads the native value into Buffer (DataSize bytes, zeroed first);
  // false for NULL.
  bool GetData(void* Buffer) const;
  // Writes the native value from Buffer; nullptr makes the field NULL.
  void SetData(const void* Buffer);
  // Whether Value holds text (8-bit or wide), which fields parse.
  static bool IsText(const Variant& Value) { return VarTypeIsString(Value.VarType()) || Value.VarType() == varOleStr; }
  // EDatabaseError "Value %s is out of range for field '%s'".
  [[noreturn]] void RangeError(const std::string& ValueText) const;
  // EDatabaseError "'%s' is not a valid value for field '%s'".
  [[noreturn]] void ConvertError(const std::string& Text) const;
  // The owning dataset; raises EDatabaseError "Field '%s' has no dataset".
  TDataSet& CheckDataSet() const;

 private:
  friend class TFields;
  friend class TDataSet;

  std::string FFieldName;
  // Unset, or the key of FFieldName: a list longer than a few fields keeps
  // keys (TFields::Add) so that a search compares texts only where they allow.
  TNameKey FFieldNameKey;
  std::string FDisplayLabel;
  TFieldType FDataType;
  TFieldKind FFieldKind = fkData;
  int32_t FSize;
  bool FRequired = false;
  int32_t FFieldNo = 0;
  int32_t FIndex = -1;
  int32_t FOffset = 0;
  TDataSet* FDataSet = nullptr;  // the owning dataset; null until added
};

}  // namespace orrivane
