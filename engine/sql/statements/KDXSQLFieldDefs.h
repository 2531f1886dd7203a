// TSQLFieldDef(s) and TKDXSQLIndexClause: a column list of CREATE TABLE or
// ALTER TABLE as it was written, before it reaches a table component.
//
// Every setting carries a flag that says whether the statement wrote it,
// because ALTER TABLE ... MODIFY changes only what was written; the apply
// routines below copy exactly the written settings onto the components'
// advanced definitions (engine/components/defs/KDXAdvDefs.h).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/defs/KDXAdvDefs.h"
#include "engine/foundation/value/KDXTypes.h"
#include "engine/foundation/value/KDXVariant.h"

namespace orrivane {

// One setting of a column: its value, and whether the statement wrote it.
// Writing it marks it written.
template <typename T>
class TSQLWritten {
 public:
  bool Given() const { return FGiven; }
  const T& Value() const { return FValue; }
  void Set(T Value) {
    FValue = Value;
    FGiven = true;
  }
  // The value to write in place (a variant); marks it written.
  T& Write() {
    FGiven = true;
    return FValue;
  }

 private:
  T FValue{};
  bool FGiven = false;
};

class TSQLFieldDef {
 public:
  TSQLFieldDef() = default;
  TSQLFieldDef(const TSQLFieldDef&) = delete;
  TSQLFieldDef& operator=(const TSQLFieldDef&) = delete;

  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value) { FName = Value; }
  bool IfNotExists() const { return FIfNotExists; }
  void SetIfNotExists(bool Value) { FIfNotExists = Value; }

  // The settings, each with whether it was written.
  const TSQLWritten<TKDXAdvancedFieldType>& FieldType() const { return FFieldType; }
  TSQLWritten<TKDXAdvancedFieldType>& FieldType() { return FFieldType; }
  const TSQLWritten<int32_t>& Size() const { return FSize; }
  TSQLWritten<int32_t>& Size() { return FSize; }
  const TSQLWritten<bool>& NotNull() const { return FNotNull; }
  TSQLWritten<bool>& NotNull() { return FNotNull; }
  const TSQLWritten<int64_t>& Increment() const { return FIncrement; }
  TSQLWritten<int64_t>& Increment() { return FIncrement; }
  const TSQLWritten<int64_t>& InitialValue() const { return FInitialValue; }
  TSQLWritten<int64_t>& InitialValue() { return FInitialValue; }
  const TSQLWritten<int64_t>& AutoincMin() const { return FAutoincMin; }
  TSQLWritten<int64_t>& AutoincMin() { return FAutoincMin; }
  const TSQLWritten<int64_t>& AutoincMax() const { return FAutoincMax; }
  TSQLWritten<int64_t>& AutoincMax() { return FAutoincMax; }
  const TSQLWritten<bool>& Cycled() const { return FCycled; }
  TSQLWritten<bool>& Cycled() { return FCycled; }
  const TSQLWritten<int32_t>& BlockSize() const { return FBlockSize; }
  TSQLWritten<int32_t>& BlockSize() { return FBlockSize; }
  const TSQLWritten<uint8_t>& CompAlg() const { return FCompAlg; }
  TSQLWritten<uint8_t>& CompAlg() { return FCompAlg; }
  const TSQLWritten<uint8_t>& CompMode() const { return FCompMode; }
  TSQLWritten<uint8_t>& CompMode() { return FCompMode; }
  // Empty until written; NULL for DEFAULT NULL.
  const TSQLWritten<TKDXVariant>& Default() const { return FDefault; }
  TSQLWritten<TKDXVariant>& Default() { return FDefault; }
  // NULL = no bound.
  const TSQLWritten<TKDXVariant>& MinValue() const { return FMinValue; }
  TSQLWritten<TKDXVariant>& MinValue() { return FMinValue; }
  const TSQLWritten<TKDXVariant>& MaxValue() const { return FMaxValue; }
  TSQLWritten<TKDXVariant>& MaxValue() { return FMaxValue; }

 private:
  std::string FName;
  bool FIfNotExists = false;
  TSQLWritten<TKDXAdvancedFieldType> FFieldType;
  TSQLWritten<int32_t> FSize;
  TSQLWritten<bool> FNotNull;
  TSQLWritten<int64_t> FIncrement;
  TSQLWritten<int64_t> FInitialValue;
  TSQLWritten<int64_t> FAutoincMin;
  TSQLWritten<int64_t> FAutoincMax;
  TSQLWritten<bool> FCycled;
  TSQLWritten<int32_t> FBlockSize;
  TSQLWritten<uint8_t> FCompAlg;
  TSQLWritten<uint8_t> FCompMode;
  TSQLWritten<TKDXVariant> FDefault;
  TSQLWritten<TKDXVariant> FMinValue;
  TSQLWritten<TKDXVariant> FMaxValue;
};

class TSQLFieldDefs {
 public:
  TSQLFieldDefs() = default;
  TSQLFieldDefs(const TSQLFieldDefs&) = delete;
  TSQLFieldDefs& operator=(const TSQLFieldDefs&) = delete;

  // A new definition with nothing written, appended.
  TSQLFieldDef& Add();
  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // Index outside 0 .. Count - 1 raises 10413.
  TSQLFieldDef& GetItem(int32_t Index) const;

 private:
  std::vector<std::unique_ptr<TSQLFieldDef>> FItems;
};

struct TKDXSQLIndexColumn {
  std::string Name;
  bool Descending = false;
  bool CaseInsensitive = false;
};

// PRIMARY KEY, [UNIQUE] INDEX or a column's PRIMARY / UNIQUE clause.
struct TKDXSQLIndexClause {
  std::string Name;  // empty when the statement gave none
  bool Unique = false;
  bool Primary = false;
  std::vector<TKDXSQLIndexColumn> Columns;
};

// Copies onto Target every setting of Source whose flag is set (the name
// always): type, size, Required from NotNull, the autoinc settings, the
// BLOB settings and the three values.
void ApplySQLFieldDef(const TSQLFieldDef& Source, TKDXAdvFieldDef& Target);

// The index definition of one clause. A clause without a name is named
// "C_PK" (primary), "C_Unique" (unique) or "i", followed by "$" and each
// column name; Fields, DescFields and CaseInsFields list the column names
// separated by ",".
void IndexClauseToAdvIndexDef(const TKDXSQLIndexClause& Clause, TKDXAdvIndexDef& Target);

}  // namespace orrivane
