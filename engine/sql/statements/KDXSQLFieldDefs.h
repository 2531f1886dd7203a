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

class TSQLFieldDef {
 public:
  TSQLFieldDef() = default;
  TSQLFieldDef(const TSQLFieldDef&) = delete;
  TSQLFieldDef& operator=(const TSQLFieldDef&) = delete;

  std::string Name;
  bool IfNotExists = false;
  bool TypeGiven = false;
  TKDXAdvancedFieldType FieldType = aftNone;
  bool SizeGiven = false;
  int32_t Size = 0;
  bool NullGiven = false;
  bool NotNull = false;
  bool IncrementGiven = false;
  int64_t Increment = 0;
  bool InitialValueGiven = false;
  int64_t InitialValue = 0;
  bool AutoincMinGiven = false;
  int64_t AutoincMin = 0;
  bool AutoincMaxGiven = false;
  int64_t AutoincMax = 0;
  bool CycledGiven = false;
  bool Cycled = false;
  bool BlockSizeGiven = false;
  int32_t BlockSize = 0;
  bool CompAlgGiven = false;
  uint8_t CompAlg = 0;
  bool CompModeGiven = false;
  uint8_t CompMode = 0;
  bool DefaultGiven = false;
  TKDXVariant Default;  // empty until written; NULL for DEFAULT NULL
  bool MinValueGiven = false;
  TKDXVariant MinValue{bftNone};  // NULL = no bound
  bool MaxValueGiven = false;
  TKDXVariant MaxValue{bftNone};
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
