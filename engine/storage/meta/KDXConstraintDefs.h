// TKDXConstraintDef, its four kinds and TKDXConstraintDefs: a table's
// constraints (primary key, unique, not null, check).
//
// Every constraint carries three name/identifier pairs: a first pair that
// the engine copies and stores but neither fills nor reads, the table, and
// the column (for unique and primary-key constraints the index they belong
// to: ColumnName is the index name, ColumnID its ObjectID).
//
// Stream forms, after the object header:
//   not null, check:  3 x Int32 (ReservedID, TableID, ColumnID), then the
//                     three names each as UInt8 N = L + 1 followed by N
//                     bytes (the length byte L and L characters), so these
//                     names hold at most 254 bytes; a check then carries
//                     MinValue and MaxValue in the typed value's form.
//   unique, primary:  3 x Int32 as above, the three names each as Int32
//                     N = L + 1 followed by the same N bytes, Int32 key
//                     column count K, then K x (Int32 ID, Int32 N, N bytes).
// In the collection each item is preceded by its kind byte: 0 primary key,
// 2 unique, 3 not null, 4 check (there is no kind 1).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/value/KDXVariant.h"
#include "engine/storage/meta/KDXMetaObjectDef.h"

namespace orrivane {

enum TKDXConstraintKind : uint8_t {
  ckPrimary = 0,
  ckUnique = 2,
  ckNotNull = 3,
  ckCheck = 4,
};

// The stream codes of one constraint layout, load or save.
struct TKDXConstraintPairCodes;

class TKDXConstraintDef : public TKDXMetaObjectDef {
 public:
  TKDXConstraintKind Kind() const { return FKind; }

  // Copies the header and the three pairs.
  void Assign(const TKDXMetaObjectDef& Source) override;

  // Copied and stored; no role in this engine.
  const std::string& ReservedName() const { return FReservedName; }
  void SetReservedName(std::string Name) { FReservedName = std::move(Name); }
  int32_t ReservedID() const { return FReservedID; }
  void SetReservedID(int32_t ID) { FReservedID = ID; }
  const std::string& TableName() const { return FTableName; }
  void SetTableName(std::string Name) { FTableName = std::move(Name); }
  int32_t TableID() const { return FTableID; }
  void SetTableID(int32_t ID) { FTableID = ID; }
  // Unique / primary key: the index name and ObjectID.
  const std::string& ColumnName() const { return FColumnName; }
  void SetColumnName(std::string Name) { FColumnName = std::move(Name); }
  int32_t ColumnID() const { return FColumnID; }
  void SetColumnID(int32_t ID) { FColumnID = ID; }

 protected:
  explicit TKDXConstraintDef(TKDXConstraintKind Kind) : FKind(Kind) {}

  // The three identifiers, then the three names framed by a byte or an
  // Int32 as each layout stores them.
  void LoadPairs(TStream& Stream, const TKDXConstraintPairCodes& Codes, bool IntFramed);
  void SavePairs(TStream& Stream, const TKDXConstraintPairCodes& Codes, bool IntFramed) const;

 private:
  TKDXConstraintKind FKind;
  std::string FReservedName;
  int32_t FReservedID = 0;
  std::string FTableName;
  int32_t FTableID = 0;
  std::string FColumnName;
  int32_t FColumnID = 0;
};

class TKDXConstraintDefNotNull : public TKDXConstraintDef {
 public:
  TKDXConstraintDefNotNull() : TKDXConstraintDef(ckNotNull) {}

  // A name over 254 bytes cannot be stored and is refused with its length
  // code (10243, 10245, 10247).
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) const override;
};

class TKDXConstraintDefCheck : public TKDXConstraintDef {
 public:
  TKDXConstraintDefCheck() : TKDXConstraintDef(ckCheck) {}

  // Copies the pairs and both bounds with their own buffers.
  void Assign(const TKDXMetaObjectDef& Source) override;
  // A name over 254 bytes cannot be stored and is refused with its length
  // code (10221, 10223, 10225).
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) const override;

  // NULL = no lower / upper bound.
  const TKDXVariant& MinValue() const { return FMinValue; }
  const TKDXVariant& MaxValue() const { return FMaxValue; }
  // Copies Value with its own buffer.
  void SetMinValue(const TKDXVariant& Value) { FMinValue.Assign(Value, true); }
  void SetMaxValue(const TKDXVariant& Value) { FMaxValue.Assign(Value, true); }

 private:
  TKDXVariant FMinValue;
  TKDXVariant FMaxValue;
};

struct TKDXKeyColumn {
  std::string Name;
  int32_t ID = 0;
};

class TKDXConstraintDefUnique : public TKDXConstraintDef {
 public:
  TKDXConstraintDefUnique() : TKDXConstraintDef(ckUnique) {}

  // Copies the pairs and the key columns.
  void Assign(const TKDXMetaObjectDef& Source) override;
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) const override;

  // One per index column, in the index's order.
  const std::vector<TKDXKeyColumn>& KeyColumns() const { return FKeyColumns; }
  void AddKeyColumn(TKDXKeyColumn Column) { FKeyColumns.push_back(std::move(Column)); }
  // The field id of column Index, once its name is resolved.
  void SetKeyColumnID(size_t Index, int32_t ID) { FKeyColumns[Index].ID = ID; }

 protected:
  explicit TKDXConstraintDefUnique(TKDXConstraintKind Kind) : TKDXConstraintDef(Kind) {}

 private:
  std::vector<TKDXKeyColumn> FKeyColumns;
};

class TKDXConstraintDefPrimary : public TKDXConstraintDefUnique {
 public:
  TKDXConstraintDefPrimary() : TKDXConstraintDefUnique(ckPrimary) {}
};

class TKDXConstraintDefs : public TKDXMetaObjectDefs {
 public:
  TKDXConstraintDefs() : TKDXMetaObjectDefs("TKDXConstraintDefs") {}

  // Each creates a constraint of its kind and appends it.
  TKDXConstraintDefNotNull* AddNotNull() { return Add(std::make_unique<TKDXConstraintDefNotNull>()); }
  TKDXConstraintDefCheck* AddCheck() { return Add(std::make_unique<TKDXConstraintDefCheck>()); }
  TKDXConstraintDefPrimary* AddPrimary() { return Add(std::make_unique<TKDXConstraintDefPrimary>()); }
  TKDXConstraintDefUnique* AddUnique() { return Add(std::make_unique<TKDXConstraintDefUnique>()); }
  // Read-only through a const list; changing a constraint needs a
  // changeable one.
  const TKDXConstraintDef* GetConstraintDef(int32_t Index) const {
    return static_cast<const TKDXConstraintDef*>(GetItem(Index));
  }
  TKDXConstraintDef* GetConstraintDef(int32_t Index) { return static_cast<TKDXConstraintDef*>(GetItem(Index)); }

  // Clear, then a copy of each of Source's constraints, made by its kind.
  // Names may repeat.
  void Assign(const TKDXConstraintDefs& Source);

 protected:
  // Reads the kind byte (10220) and the constraint of that kind; a kind
  // outside 0, 2, 3, 4 raises 30316 "Unknown Constraint Type: '%d'".
  void LoadItem(TStream& Stream) override;
  // Writes the kind byte (10219), then the constraint.
  void SaveItem(TStream& Stream, const TKDXMetaObjectDef& Item) const override;

 private:
  template <typename T>
  T* Add(std::unique_ptr<T> Item) {
    T* raw = Item.get();
    AddItem(std::move(Item));
    return raw;
  }
  // The new, appended constraint of Kind; 0 when the kind is unknown.
  TKDXConstraintDef* AddOfKind(uint8_t Kind);
};

}  // namespace orrivane
