// The field base: identity, the typed accessors over Value, and the path to
// the dataset's field-data hooks.
#include "platform/data/Field.h"

#include <cstring>
#include <limits>

#include "platform/data/DataSet.h"
#include "platform/rtl/TextServices.h"

namespace orrivane {

// Both settle whether a post checks the field for a value: the dataset's
// list of such fields is worked out again.
void TField::SetFieldKind(TFieldKind Value) {
  FFieldKind = Value;
  // A field not yet added has no dataset and no list to update.
  if (FDataSet) FDataSet->Fields().RequiredChanged();
}

void TField::SetRequired(bool Value) {
  FRequired = Value;
  if (FDataSet) FDataSet->Fields().RequiredChanged();
}

TField::TField(TFieldType DataType, int32_t Size) : FDataType(DataType), FSize(Size) {}

TDataSet& TField::CheckDataSet() const {
  if (!FDataSet) DatabaseErrorFmt("Field '%s' has no dataset", {FFieldName});
  return *FDataSet;
}

bool TField::GetData(void* Buffer) const {
  TDataSet& dataSet = CheckDataSet();
  // A null Buffer asks only whether a value is present, which is how IsNull calls the hook;
  // otherwise the buffer is zeroed so bytes the hook leaves unwritten read as zero.
  if (Buffer) std::memset(Buffer, 0, static_cast<size_t>(DataSize()));
  // The const_cast fits the hook's non-const field parameter; reading does not change the field.
  return dataSet.GetFieldData(const_cast<TField&>(*this), Buffer);
}

void TField::SetData(const void* Buffer) { CheckDataSet().SetFieldData(*this, Buffer); }

bool TField::IsNull() const { return !CheckDataSet().GetFieldData(const_cast<TField&>(*this), nullptr); }

void TField::RangeError(const std::string& ValueText) const {
  DatabaseErrorFmt("Value %s is out of range for field '%s'", {ValueText, DisplayName()});
}

void TField::ConvertError(const std::string& Text) const {
  DatabaseErrorFmt("'%s' is not a valid value for field '%s'", {Text, DisplayName()});
}

std::string TField::AsString() const {
  Variant value = GetAsVariant();
  return value.IsNull() ? std::string() : value.AsString();
}

// Going through SetAsVariant lets each descendant decide how text is parsed.
void TField::SetAsString(const std::string& Value) { SetAsVariant(Variant(Value)); }

// Both wide accessors convert through UTF-8, so a descendant overriding AsString or SetAsString
// serves them too.
std::u16string TField::AsWideString() const { return Utf8ToUtf16(AsString()); }

void TField::SetAsWideString(const std::u16string& Value) { SetAsString(Utf16ToUtf8(Value)); }

// Built on AsLargeInt so a descendant's override serves both; a value such as 3000000000 raises,
// and a NULL gives 0.
int32_t TField::AsInteger() const {
  int64_t value = AsLargeInt();
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max())
    RangeError(std::to_string(value));
  return static_cast<int32_t>(value);
}

int64_t TField::AsLargeInt() const {
  Variant value = GetAsVariant();
  return value.IsNull() ? 0 : value.AsInt64();
}

void TField::SetAsLargeInt(int64_t Value) { SetAsVariant(Variant(Value)); }

double TField::AsFloat() const {
  Variant value = GetAsVariant();
  return value.IsNull() ? 0.0 : value.AsDouble();
}

void TField::SetAsFloat(double Value) { SetAsVariant(Variant(Value)); }

bool TField::AsBoolean() const {
  Variant value = GetAsVariant();
  return value.IsNull() ? false : value.AsBoolean();
}

void TField::SetAsBoolean(bool Value) { SetAsVariant(Variant(Value)); }

Currency TField::AsCurrency() const {
  Variant value = GetAsVariant();
  return value.IsNull() ? Currency{} : value.AsCurrency();
}

void TField::SetAsCurrency(Currency Value) { SetAsVariant(Variant(Value)); }

TDateTime TField::AsDateTime() const {
  Variant value = GetAsVariant();
  if (value.IsNull()) return 0.0;
  // Text holds a date in the user's form, not a day number.
  if (IsText(value)) {
    std::string text = value.AsString();
    TDateTime result = 0.0;
    if (!TryStrToDateTime(text, result)) ConvertError(text);
    return result;
  }
  // A non-text value is taken as a TDateTime day count.
  return value.AsDouble();
}

void TField::SetAsDateTime(TDateTime Value) { SetAsVariant(Variant::FromDateTime(Value)); }

}  // namespace orrivane
