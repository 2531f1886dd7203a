// TFields: the fields a dataset owns, in order, and the factory that makes
// the field class belonging to a field type.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/data/Field.h"

namespace orrivane {

class TFields {
 public:
  // Owner is the dataset every added field belongs to.
  explicit TFields(TDataSet& Owner) : FOwner(Owner) {}
  TFields(const TFields&) = delete;
  TFields& operator=(const TFields&) = delete;

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // The field at Index (0-based); raises EDatabaseError
  // "List index out of bounds (%d)" outside 0..Count-1.
  TField& operator[](int32_t Index) const;

  // Takes Field over, appends it and returns it. Raises EDatabaseError
  // "Field name missing" for an unnamed field and "Duplicate field name
  // '%s'" for a name (any case) the list already holds.
  TField& Add(std::unique_ptr<TField> Field);
  void Clear() {
    FItems.clear();
    RequiredChanged();
  }

  // The data fields (fkData) that are Required, in list order: worked out
  // once and kept until a field is added, the list is cleared, or a field of
  // the list changes its Required flag or kind (which calls RequiredChanged),
  // so that every post does not walk the whole list.
  const std::vector<TField*>& RequiredDataFields() const;
  void RequiredChanged() { FRequiredKnown = false; }

  // The field named Name (any case), or null.
  TField* FindField(std::string_view Name) const;
  // As FindField; raises EDatabaseError "Field '%s' not found".
  TField& FieldByName(std::string_view Name) const;

 private:
  // FindField for a caller that may hold Name's key (else unset).
  TField* FindField(std::string_view Name, TNameKey Key) const;

  TDataSet& FOwner;
  std::vector<std::unique_ptr<TField>> FItems;  // owned, in order
  mutable std::vector<TField*> FRequired;  // RequiredDataFields while FRequiredKnown
  mutable bool FRequiredKnown = false;
};

// A new field of the class that serves DataType (TStringField for ftString,
// TBlobField for ftBlob, ...), with Size where the class has one. Raises
// EDatabaseError "Field type %d is not supported" for a type that no class
// serves (ftADT, ftCursor, ftVariant, ...).
std::unique_ptr<TField> CreateFieldOfType(TFieldType DataType, int32_t Size);

}  // namespace orrivane
