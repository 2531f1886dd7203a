// The field list of a dataset and the field-class factory.
#include "platform/data/Fields.h"

#include "platform/data/BinaryFields.h"
#include "platform/data/DataSet.h"
#include "platform/data/DateTimeFields.h"
#include "platform/data/FieldNames.h"
#include "platform/data/NumberFields.h"
#include "platform/data/TextFields.h"

namespace orrivane {

// FItems holds owning pointers; the bounds check comes first so an index of -1 or Count() raises
// instead of reaching past the vector.
TField& TFields::operator[](int32_t Index) const {
  if (Index < 0 || Index >= Count()) DatabaseErrorFmt("List index out of bounds (%d)", {Index});
  return *FItems[static_cast<size_t>(Index)];
}

TField& TFields::Add(std::unique_ptr<TField> Field) {
  // A field without a name is refused before anything else, so no unnamed field reaches the
  // duplicate search or the list.
  if (Field->FieldName().empty()) DatabaseError("Field name missing");
  // A list past the few searched by text keeps keys; the search for a
  // duplicate uses the new one's.
  if (Count() >= kNamesSearchedByText) Field->FFieldNameKey = TNameKey(Field->FFieldName);
  // The duplicate check runs before the field is touched or stored, so a refused field leaves the
  // list, its cache and its keys unchanged.
  if (FindField(Field->FieldName(), Field->FFieldNameKey))
    DatabaseErrorFmt("Duplicate field name '%s'", {Field->FieldName()});
  // Each field points back to the owning dataset and knows its position; the index equals Count()
  // before the append, e.g. 3 for the fourth field.
  Field->FDataSet = &FOwner;
  Field->FIndex = Count();
  FItems.push_back(std::move(Field));
  // A new field may be a required data field, so the cached RequiredDataFields must be worked out
  // again on the next call.
  RequiredChanged();
  // The list has just grown past the few searched by text, so every field, older ones included,
  // gets its key; from then on Add gives keys to each new field before its duplicate search.
  if (Count() == kNamesSearchedByText + 1)
    for (const auto& item : FItems) item->FFieldNameKey = TNameKey(item->FFieldName);
  return *FItems.back();
}

const std::vector<TField*>& TFields::RequiredDataFields() const {
  // The list is rebuilt only when RequiredChanged has cleared FRequiredKnown; it is mutable so
  // this const accessor can refill it.
  if (!FRequiredKnown) {
    FRequired.clear();
    for (const auto& item : FItems)
      if (item->FieldKind() == fkData && item->Required()) FRequired.push_back(item.get());
    FRequiredKnown = true;
  }
  return FRequired;
}

// The public search passes an unset key, the case the private overload takes for a caller that
// holds none.
TField* TFields::FindField(std::string_view Name) const { return FindField(Name, TNameKey()); }

TField* TFields::FindField(std::string_view Name, TNameKey Key) const {
  // FindName gets the count and two accessors by position, one for the stored name and one for the
  // stored key, and returns the position of the match or a negative value.
  const int32_t index = FindName(
      Count(), Name, Key, [this](int32_t i) -> std::string_view { return FItems[static_cast<size_t>(i)]->FFieldName; },
      [this](int32_t i) { return FItems[static_cast<size_t>(i)]->FFieldNameKey; });
  return index < 0 ? nullptr : FItems[static_cast<size_t>(index)].get();
}

TField& TFields::FieldByName(std::string_view Name) const {
  TField* field = FindField(Name);
  if (!field) DatabaseErrorFmt("Field '%s' not found", {Name});
  return *field;
}

// Size reaches only the string, wide string, BCD, bytes and var-bytes classes; the other classes
// take none. ftGuid, for instance, ignores Size and gives a TGuidField of its own size 38.
std::unique_ptr<TField> CreateFieldOfType(TFieldType DataType, int32_t Size) {
  switch (DataType) {
    case ftString:
    case ftFixedChar: return std::make_unique<TStringField>(Size, DataType);
    case ftWideString:
    case ftFixedWideChar: return std::make_unique<TWideStringField>(Size, DataType);
    case ftGuid: return std::make_unique<TGuidField>();
    case ftSmallint: return std::make_unique<TSmallintField>();
    case ftInteger: return std::make_unique<TIntegerField>();
    case ftWord: return std::make_unique<TWordField>();
    case ftAutoInc: return std::make_unique<TAutoIncField>();
    case ftLargeint: return std::make_unique<TLargeintField>();
    case ftBoolean: return std::make_unique<TBooleanField>();
    case ftFloat: return std::make_unique<TFloatField>();
    case ftCurrency: return std::make_unique<TCurrencyField>();
    case ftBCD: return std::make_unique<TBCDField>(Size);
    case ftDate: return std::make_unique<TDateField>();
    case ftTime: return std::make_unique<TTimeField>();
    case ftDateTime: return std::make_unique<TDateTimeField>();
    case ftTimeStamp: return std::make_unique<TSQLTimeStampField>();
    case ftBytes: return std::make_unique<TBytesField>(Size);
    case ftVarBytes: return std::make_unique<TVarBytesField>(Size);
    case ftBlob:
    case ftGraphic:
    case ftParadoxOle:
    case ftDBaseOle:
    case ftTypedBinary:
    case ftOraBlob:
    // Every blob-like type shares TBlobField, which keeps DataType so the kinds stay apart.
    case ftOraClob: return std::make_unique<TBlobField>(DataType);
    case ftMemo:
    case ftFmtMemo: return std::make_unique<TMemoField>(DataType);
    case ftWideMemo: return std::make_unique<TWideMemoField>();
    // Any type not listed, such as ftUnknown, raises with its numeric value in the message.
    default: DatabaseErrorFmt("Field type %d is not supported", {static_cast<int>(DataType)});
  }
}

}  // namespace orrivane
