// TFieldDefs: the field definitions of a dataset, the structure that its
// fields are made from (name, type, size, required), in field order.
//
// A dataset owns one list. Reading a table's structure fills it; a program
// fills it itself before it creates a table. FieldNo of a definition is its
// position counted from 1 and is the number a data field of that name gets.
// The list is "updated" once it holds the dataset's current structure;
// Update reads the structure from the dataset when it is not.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/data/FieldTypes.h"
#include "platform/rtl/NameKey.h"

namespace orrivane {

class TDataSet;

class TFieldDef {
 public:
  TFieldDef(std::string Name, TFieldType DataType, int32_t Size, bool Required, int32_t FieldNo)
      : FName(std::move(Name)),
        FDataType(DataType),
        FSize(Size),
        FRequired(Required),
        FFieldNo(FieldNo) {}

  const std::string& Name() const { return FName; }
  void SetName(std::string Value) {
    FName = std::move(Value);
    FNameKey = TNameKey(FName);
  }
  TFieldType DataType() const { return FDataType; }
  void SetDataType(TFieldType Value) { FDataType = Value; }
  // Characters of a string field, bytes of a bytes field; 0 for other types.
  int32_t Size() const { return FSize; }
  void SetSize(int32_t Value) { FSize = Value; }
  bool Required() const { return FRequired; }
  void SetRequired(bool Value) { FRequired = Value; }
  // Position in the list, counted from 1.
  int32_t FieldNo() const { return FFieldNo; }

 private:
  friend class TFieldDefs;
  std::string FName;
  // Unset, or the key of FName: a list longer than a few names keeps keys
  // (TFieldDefs::Add) so that a search compares texts only where they allow.
  TNameKey FNameKey;
  TFieldType FDataType;
  int32_t FSize;
  bool FRequired;
  int32_t FFieldNo;
};

class TFieldDefs {
 public:
  // Owner is the dataset Update reads the structure from; it outlives the list.
  explicit TFieldDefs(TDataSet& Owner) : FOwner(Owner) {}
  TFieldDefs(const TFieldDefs&) = delete;
  TFieldDefs& operator=(const TFieldDefs&) = delete;

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // The definition at Index (0-based); raises EDatabaseError
  // "List index out of bounds (%d)" outside 0..Count-1.
  TFieldDef& operator[](int32_t Index) const;

  // Appends a definition and returns it. Raises EDatabaseError
  // "Duplicate field name '%s'" when the list holds that name (any case).
  TFieldDef& Add(const std::string& Name, TFieldType DataType, int32_t Size = 0, bool Required = false);
  void Clear() { FItems.clear(); }

  // Position of the definition named Name (any case), or -1.
  int32_t IndexOf(std::string_view Name) const { return IndexOf(Name, TNameKey()); }
  // The same, for a caller that may hold Name's key (TNameKey(Name), else
  // unset) already.
  int32_t IndexOf(std::string_view Name, TNameKey Key) const;
  // The definition named Name; raises EDatabaseError "Field '%s' not found".
  TFieldDef& Find(std::string_view Name) const;

  // Whether the list holds the dataset's current structure.
  bool Updated() const { return FUpdated; }
  void SetUpdated(bool Value) { FUpdated = Value; }
  // Reads the structure from the dataset (TDataSet::InitFieldDefs) unless
  // the list is already updated.
  void Update();

 private:
  TDataSet& FOwner;
  std::vector<std::unique_ptr<TFieldDef>> FItems;  // owned, in field order
  bool FUpdated = false;
};

}  // namespace orrivane
