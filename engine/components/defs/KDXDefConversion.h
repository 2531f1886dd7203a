// The conversions between a dataset's three forms of its table's structure:
// the dataset library's TFieldDefs / TIndexDefs, the component-level
// TKDXAdvFieldDefs / TKDXAdvIndexDefs (KDXAdvDefs.h) and the engine's own
// TKDXFieldDefs / TKDXIndexDefs / TKDXConstraintDefs. Each converter reads
// its first argument and rebuilds the last from scratch; one that fails
// leaves its target partly rebuilt, for the caller to discard.
//
// Field types always pass through the type catalogue (KDXTypes.h), which
// raises 30289 for a dataset type it has no row for. Field properties the
// engine keeps as constraints become constraints: Required a NOT NULL, a
// MinValue or MaxValue a CHECK, a primary index "C_PK$<col>$<col>..." and a
// unique one "C_Unique$<col>...".
//
// Errors:
//   20048 "Invalid index name '%s'"         an index without a name
//   20049 "Cannot find index field '%s'"    an index without fields
//   20050 "Cannot find index field '%s'"    a column the fields lack
//   30031 / 30032 "Field #%d not found"     a CHECK / NOT NULL on a field
//                                           the table lacks
//   30039 "Not implemented yet"             a constraint of another kind
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/components/defs/KDXAdvDefs.h"
#include "engine/storage/meta/KDXConstraintDefs.h"
#include "engine/storage/meta/KDXFieldDefs.h"
#include "engine/storage/meta/KDXIndexDefs.h"
#include "platform/data/FieldDefs.h"
#include "platform/data/IndexDefs.h"

namespace orrivane {

// The items of a list of names or sizes: every ',' read as ';', split at
// ';', each item trimmed; empty items are kept ("10;;30" has three), a
// trailing ';' ends the list.
std::vector<std::string> SplitFieldList(std::string_view Text);
// Whether FieldDefs holds a definition named Name, ignoring case.
bool FieldDefsContain(const TFieldDefs& FieldDefs, std::string_view Name);

// ---- Fields ---------------------------------------------------------------
// Name (at most 255 characters), type and size.
void FieldDefsToEngineFieldDefs(const TFieldDefs& FieldDefs, TKDXFieldDefs& EngineFieldDefs);
// Name, type, size and Required.
void AdvFieldDefsToFieldDefs(const TKDXAdvFieldDefs& AdvFieldDefs, TFieldDefs& FieldDefs);
// Name, type, size and Required; every other setting its default.
void FieldDefsToAdvFieldDefs(const TFieldDefs& FieldDefs, TKDXAdvFieldDefs& AdvFieldDefs);
// The engine fields of AdvFieldDefs (a BlobBlockSize of 0 or below becomes
// the default), their NOT NULL and CHECK constraints (unnamed; none for a
// temporary table) and one constraint per unique or primary index of
// IndexDefs (MakeIndexConstraint, KDXIndexConstraint.h).
void AdvFieldDefsToEngineDefs(const TKDXAdvFieldDefs& AdvFieldDefs, TKDXFieldDefs& FieldDefs,
                              const TKDXIndexDefs& IndexDefs, bool TemporaryTable,
                              TKDXConstraintDefs& ConstraintDefs);
// The default, minimum and maximum of Def as values of its field's base
// type, as a table is created with them: a value that is not NULL but
// whose text is empty becomes NULL of that type; a default that is an
// expression text (NOW, 1+1) stays text, to be evaluated for each new
// record. Conversion errors pass on.
void NormalizeAdvFieldValues(TKDXAdvFieldDef& Def);
// The fields a cursor shows, with Required, MinValue and MaxValue read back
// from the table's NOT NULL and CHECK constraints.
void EngineDefsToAdvFieldDefs(const TKDXFieldDefs& CursorFieldDefs, const TKDXFieldDefs& TableFieldDefs,
                              const TKDXConstraintDefs& ConstraintDefs, TKDXAdvFieldDefs& AdvFieldDefs);
// The fields a cursor shows as dataset definitions; a NOT NULL makes a
// field required unless it is an autoincrement field.
void EngineDefsToFieldDefs(const TKDXFieldDefs& CursorFieldDefs, const TKDXConstraintDefs& ConstraintDefs,
                           TFieldDefs& FieldDefs);

// ---- Indexes --------------------------------------------------------------
// One index. Options 4 (8) make every column descending (case-insensitive)
// only when DescFields (CaseInsFields) is empty; otherwise the columns it
// names are. A column's key size is its MaxIndexedSizes entry, 20 when the
// entry is missing or empty.
void AdvIndexDefToEngineIndexDef(const TKDXAdvIndexDef& AdvIndexDef, const TFieldDefs& FieldDefs,
                                 TKDXIndexDef& IndexDef);
void AdvIndexDefsToEngineIndexDefs(const TKDXAdvIndexDefs& AdvIndexDefs, const TFieldDefs& FieldDefs,
                                   TKDXIndexDefs& IndexDefs);
void EngineIndexDefToAdvIndexDef(const TKDXIndexDef& IndexDef, TKDXAdvIndexDef& AdvIndexDef);
void EngineIndexDefsToAdvIndexDefs(const TKDXIndexDefs& IndexDefs, TKDXAdvIndexDefs& AdvIndexDefs);
// Name, fields, descending and case-insensitive fields and options; key
// sizes and the temporary flag exist only in the component-level form.
void AdvIndexDefsToIndexDefs(const TKDXAdvIndexDefs& AdvIndexDefs, TIndexDefs& IndexDefs);
void IndexDefsToAdvIndexDefs(const TIndexDefs& IndexDefs, TKDXAdvIndexDefs& AdvIndexDefs);

}  // namespace orrivane
