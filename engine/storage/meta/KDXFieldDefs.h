// TKDXFieldDef and TKDXFieldDefs: a table's column definitions and the
// record layout they give.
//
// Record layout (CalculateOffsets) of N fields: a null bitmap of
// B = ceil(N / 8) bytes (bit i mod 8 of byte i div 8 for field i), then the
// fields in order. In a record buffer each field takes BufferSize bytes
// (its value-buffer size); in a stored record StoredSize bytes, which is 6
// for BLOB, MEMO and WIDEMEMO (a reference to the BLOB data) and BufferSize
// otherwise.
//
// Stream form of one field definition, after the object header:
//   UInt8  BaseType
//   UInt8  AdvancedType
//   Int32  Size
//   UInt8  BlobCompressionAlgorithm  (this and the next two only for
//   UInt8  BlobCompressionMode        the base types 18, 19, 20)
//   Int32  BlobBlockSize
//   Int64  AutoincIncrement, AutoincInitialValue, AutoincMinValue,
//          AutoincMaxValue
//   UInt8  AutoincCycled
//   value  DefaultValue in the typed value's stream form (2 bytes if NULL)
// Offsets are not stored: the owner's CalculateOffsets makes them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/foundation/value/KDXTypes.h"
#include "engine/foundation/value/KDXVariant.h"
#include "engine/storage/meta/KDXDefaultExpression.h"
#include "engine/storage/meta/KDXFieldSettings.h"
#include "engine/storage/meta/KDXMetaObjectDef.h"

namespace orrivane {

// No field value may take more bytes in a record buffer than the largest
// page holds (the database header keeps the page size in 16 bits), since a
// record lives in one page; a key part never holds more than its field.
inline constexpr int32_t MaxFieldBufferSize = 65535;

// The autoincrement and BLOB settings come from TKDXFieldSettings.
class TKDXFieldDef : public TKDXMetaObjectDef, public TKDXFieldSettings {
 public:
  // Sets the advanced type, its base type and the declared length, and
  // recomputes BufferSize and StoredSize. An advanced type without a base
  // type raises 30007 "Unsupported data type '%s'".
  void SetDataType(TKDXAdvancedFieldType AdvancedType, int32_t Size);

  TKDXBaseFieldType BaseType() const { return FBaseType; }
  TKDXAdvancedFieldType AdvancedType() const { return FAdvancedType; }
  int32_t Size() const { return FSize; }
  int32_t BufferSize() const { return FBufferSize; }
  int32_t StoredSize() const { return FStoredSize; }
  int32_t BufferOffset() const { return FBufferOffset; }
  int32_t StoredOffset() const { return FStoredOffset; }

  // Re-derives DefaultExpression from DefaultValue: parsed through the
  // registered factory when the value is an expression text, none otherwise.
  void PrepareDefaultExpression();
  // The parsed default, or nullptr when the default is a literal.
  const TKDXDefaultExpression* DefaultExpression() const { return FDefaultExpression.get(); }

  // Copies everything but TableFieldNo; the default value gets its own
  // buffer and the expression is parsed again.
  void Assign(const TKDXMetaObjectDef& Source) override;
  // Loading recomputes the sizes from the stored types and re-derives the
  // expression; offsets stay for the owner's CalculateOffsets. Refused: an
  // unknown base type (30050), an advanced type without a base type (10188),
  // a base type other than the advanced type's (10187), and a Size below 0,
  // above MaxFieldBufferSize or with a value buffer above it (10189).
  void LoadFromStream(TStream& Stream) override;
  void SaveToStream(TStream& Stream) const override;

  // Position in the table's field list, set by a cursor on its own copies.
  int32_t TableFieldNo() const { return FTableFieldNo; }
  void SetTableFieldNo(int32_t Value) { FTableFieldNo = Value; }

  // The default, NULL for none. Setting it copies Value into the
  // definition's own buffer and re-derives DefaultExpression, so the two
  // never disagree.
  const TKDXVariant& DefaultValue() const { return FDefaultValue; }
  void SetDefaultValue(const TKDXVariant& Value);

 private:
  friend class TKDXFieldDefs;  // sets the offsets
  void UpdateSizes();
  // The checks of a stored definition (see LoadFromStream).
  void CheckStoredTypes() const;
  void CheckStoredSize() const;

  TKDXBaseFieldType FBaseType = bftNone;
  TKDXAdvancedFieldType FAdvancedType = aftNone;
  int32_t FSize = 0;  // declared length of the sized types, 0 otherwise
  int32_t FBufferSize = 0;
  int32_t FStoredSize = 0;
  int32_t FBufferOffset = 0;
  int32_t FStoredOffset = 0;
  int32_t FTableFieldNo = 0;
  TKDXVariant FDefaultValue;
  std::unique_ptr<TKDXDefaultExpression> FDefaultExpression;  // parsed from FDefaultValue
};

class TKDXFieldDefs : public TKDXTypedMetaObjectDefs<TKDXFieldDef> {
 public:
  TKDXFieldDefs() : TKDXTypedMetaObjectDefs("TKDXFieldDefs") {}

  // Appends a new, empty field definition.
  TKDXFieldDef* AddFieldDef() { return InternalAddCreated(); }
  // Read-only through a const list; changing a field needs a changeable one.
  const TKDXFieldDef* GetFieldDef(int32_t Index) const { return Get(Index); }
  TKDXFieldDef* GetFieldDef(int32_t Index) { return Get(Index); }
  const TKDXFieldDef* FindFieldByName(std::string_view Name) const { return Find(Name); }
  TKDXFieldDef* FindFieldByName(std::string_view Name) { return Find(Name); }

  // Clear, then copies of Source's fields; a repeated name raises 10424.
  void Assign(const TKDXFieldDefs& Source) { AssignItems(Source); }
  // Clear, then copies of the fields of a list that Assign filled, whose
  // names are distinct already: no name is checked again.
  void AssignDistinct(const TKDXFieldDefs& Source) { AssignDistinctItems(Source); }
  // Renames field OldName to NewName cut to 255 characters. No field
  // OldName raises NotFoundCode "Field '%s' not found"; a field NewName
  // already there (ignoring case) raises ExistsCode "Cannot rename field
  // '%s'. Field '%s' already exists". The codes are the caller's: the table
  // and a cursor report each its own.
  void RenameField(const std::string& OldName, const std::string& NewName, int32_t NotFoundCode, int32_t ExistsCode);

  // Lays the fields out (see the top of this file). Sums that overflow raise
  // the platform's integer-overflow error.
  void CalculateOffsets();
  // Null bitmap plus all BufferSize / all StoredSize, as of the last
  // CalculateOffsets.
  int32_t GetRecordBufferSize() const { return FRecordBufferSize; }
  int32_t GetStoredRecordSize() const { return FStoredRecordSize; }

 private:
  int32_t FRecordBufferSize = 0;
  int32_t FStoredRecordSize = 0;
};

}  // namespace orrivane
