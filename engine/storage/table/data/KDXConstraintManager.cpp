/*
 * Resolves each constraint definition to the ObjectIDs of the index or field it names, gives
 * unnamed NOT NULL and CHECK constraints a name, keeps the constraints implied by primary and
 * unique indexes in step with index adds and drops, and checks a record buffer against every
 * constraint. Primary and unique constraints keep their index's ObjectID in ColumnID and each key
 * column's field ObjectID; NOT NULL and CHECK keep their field's ObjectID in ColumnID.
 * CheckConstraints finds fields only through those stored IDs, so ResolveConstraint must have run
 * for a definition before records are checked against it, and it needs the table's field and index
 * definitions in place.
 */
#include "engine/storage/table/data/KDXConstraintManager.h"

#include <optional>
#include <string>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/value/KDXConvert.h"
#include "engine/storage/table/data/KDXDatabaseData.h"
#include "engine/storage/table/index/KDXIndexConstraint.h"
#include "engine/storage/table/record/KDXRecordBuffer.h"
#include "engine/storage/table/data/KDXTableData.h"
#include "platform/os/Clock.h"

namespace orrivane {

namespace {

// Position of the field with that ObjectID, negative when no field has it; every caller here
// throws on a negative result.
int32_t FieldNoOfID(const TKDXFieldDefs& Fields, int32_t ObjectID) { return Fields.IndexOfID(ObjectID); }

}  // namespace

void TKDXBaseConstraintManager::ResolveConstraints() {
  for (int32_t i = 0; i < FConstraintDefs.GetCount(); ++i) ResolveConstraint(*FConstraintDefs.GetConstraintDef(i));
}

// The kind decides what ColumnName holds: an index name for primary and unique, a field name for
// NOT NULL and CHECK; a missing name throws with a code that depends on the kind.
void TKDXBaseConstraintManager::ResolveConstraint(TKDXConstraintDef& Def) {
  const TKDXFieldDefs& fields = FTableData->FieldManager()->FieldDefs();
  switch (Def.Kind()) {
    case ckPrimary:
    case ckUnique: {
      bool primary = Def.Kind() == ckPrimary;
      const TKDXIndexDef* index = FTableData->IndexManager()->IndexDefs().FindIndexByName(Def.ColumnName());
      if (!index) throw EKDXException::CreateFmt(primary ? 30325 : 30326, "Index '%s' not found", {Def.ColumnName()});
      Def.SetColumnID(index->ObjectID());
      // Primary and unique definitions are taken to be TKDXConstraintDefUnique, so their key
      // columns can be read and numbered.
      auto& key = static_cast<TKDXConstraintDefUnique&>(Def);
      for (size_t i = 0; i < key.KeyColumns().size(); ++i) {
        const std::string& name = key.KeyColumns()[i].Name;
        const TKDXFieldDef* field = fields.FindFieldByName(name);
        if (!field) throw EKDXException::CreateFmt(primary ? 30331 : 30332, "Field '%s' not found", {name});
        // Each key column gets its field's ObjectID, matched by name in list order; the first
        // unknown name throws and leaves the columns before it already numbered.
        key.SetKeyColumnID(i, field->ObjectID());
      }
      return;
    }
    case ckNotNull:
    case ckCheck: {
      const TKDXFieldDef* field = fields.FindFieldByName(Def.ColumnName());
      if (!field) throw EKDXException::CreateFmt(30027, "Field '%s' not found", {Def.ColumnName()});
      Def.SetColumnID(field->ObjectID());
      return;
    }
  }
  // Reached only by a kind outside the four handled cases, which fall out of the switch.
  throw EKDXException(30037, "Not implemented yet");
}

// Only definitions with an empty name are touched; an unnamed primary or unique constraint throws
// 30038, and the definitions before it keep the names already given.
void TKDXBaseConstraintManager::GenerateConstraintNames() {
  for (int32_t i = 0; i < FConstraintDefs.GetCount(); ++i) {
    TKDXConstraintDef& def = *FConstraintDefs.GetConstraintDef(i);
    if (!def.Name().empty()) continue;
    std::string base;
    if (def.Kind() == ckNotNull)
      base = "$C_NotNull$" + def.TableName() + "$" + def.ColumnName();
    else if (def.Kind() == ckCheck)
      base = "$C_Check$" + def.TableName() + "$" + def.ColumnName();
    else
      throw EKDXException(30038, "Not implemented yet");
    // The base name is kept when free; otherwise a number is appended and the whole name is tested
    // again against every definition.
    std::string name = base;
    // Random suffixes first; should the clock keep drawing taken ones, the
    // numbers are tried in order so that naming always ends.
    for (uint32_t attempt = 0; FConstraintDefs.FindByName(name); ++attempt)
      name = base + std::to_string(attempt < 64 ? FTableData->DatabaseData()->Env().Time().Random(65535) : attempt - 64);
    // The stored name is cut to at most 255 characters.
    def.SetName(name.substr(0, 255));
  }
}

void TKDXBaseConstraintManager::AddIndexConstraint(const TKDXIndexDef& IndexDef) {
  // MakeIndexConstraint may make no constraint for this index (it then returns nullptr) and
  // nothing more happens; a made one gets its ObjectID and table name before resolving, since
  // ResolveConstraint throws when the index is unknown.
  if (TKDXConstraintDef* made = MakeIndexConstraint(IndexDef, FConstraintDefs)) {
    made->SetObjectID(FTableData->DatabaseData()->GetNextObjectID());
    made->SetTableName(FTableData->TableName());
    ResolveConstraint(*made);
  }
}

void TKDXBaseConstraintManager::RemoveIndexConstraint(int32_t IndexID) {
  for (int32_t i = 0; i < FConstraintDefs.GetCount(); ++i) {
    const TKDXConstraintDef& def = *FConstraintDefs.GetConstraintDef(i);
    if ((def.Kind() == ckPrimary || def.Kind() == ckUnique) && def.ColumnID() == IndexID) {
      // Only the first match is deleted; returning at once also avoids walking a list whose
      // positions Delete has just shifted.
      FConstraintDefs.Delete(i);
      return;
    }
  }
}

bool TKDXBaseConstraintManager::IsKeyViolated(int32_t SessionID, int32_t IndexID, bool Inserting,
                                              const uint8_t* OldRecordBuffer, const uint8_t* RecordBuffer) {
  // An empty table cannot hold a duplicate, so the index is not consulted.
  if (FTableData->RecordManager()->RecordCount() == 0) return false;
  TKDXIndex& index = FTableData->IndexManager()->GetIndex(IndexID);
  // An insert tests the new buffer alone; an update also passes the old buffer to the index's
  // update check.
  return Inserting ? !index.CheckUniqueKey(SessionID, RecordBuffer)
                   : !index.CheckUniqueKeyOnUpdate(SessionID, OldRecordBuffer, RecordBuffer);
}

// Constraints are tested in definition order and the walk ends at the first violation; a field
// that cannot be found throws whatever RaiseOnViolation says.
bool TKDXBaseConstraintManager::CheckConstraints(int32_t SessionID, const uint8_t* RecordBuffer,
                                                 const uint8_t* OldRecordBuffer, bool Inserting, const TKDXRecordID&,
                                                 bool RaiseOnViolation) {
  const TKDXFieldDefs& fields = FTableData->FieldManager()->FieldDefs();
  for (int32_t i = 0; i < FConstraintDefs.GetCount(); ++i) {
    const TKDXConstraintDef& def = *FConstraintDefs.GetConstraintDef(i);
    std::optional<EKDXException> violation;
    switch (def.Kind()) {
      case ckPrimary:
      case ckUnique: {
        const auto& key = static_cast<const TKDXConstraintDefUnique&>(def);
        // A primary key is refused only when every key column is null; a key with some columns
        // null goes on to the duplicate test.
        if (def.Kind() == ckPrimary) {
          bool allNull = true;
          for (const TKDXKeyColumn& column : key.KeyColumns()) {
            int32_t no = FieldNoOfID(fields, column.ID);
            if (no < 0) throw EKDXException::CreateFmt(30329, "Field #%d not found", {column.ID});
            allNull = allNull && IsFieldNull(RecordBuffer, no);
          }
          // With no key columns allNull stays true, so the emptiness test keeps an empty key from
          // counting as all null.
          if (allNull && !key.KeyColumns().empty()) {
            // Named only when refused: every insert passes here.
            std::string names;
            for (const TKDXKeyColumn& column : key.KeyColumns()) names += (names.empty() ? "" : ",") + column.Name;
            violation = EKDXException::CreateFmt(
                30330, "Constraint '%s' violated. Value in field '%s' cannot be null", {def.Name(), names});
            // Leaving the switch here skips the duplicate test for a key already refused.
            break;
          }
        }
        if (IsKeyViolated(SessionID, def.ColumnID(), Inserting, OldRecordBuffer, RecordBuffer))
          violation = def.Kind() == ckPrimary
                          ? EKDXException::CreateFmt(30319, "Primary Key constraint '%s' violated. Duplicate found.",
                                                     {def.Name()})
                          : EKDXException::CreateFmt(30320, "Constraint unique '%s' violated. Duplicate found.",
                                                     {def.Name()});
        break;
      }
      case ckNotNull: {
        int32_t no = FieldNoOfID(fields, def.ColumnID());
        if (no < 0) throw EKDXException::CreateFmt(30024, "Field #%d not found", {def.ColumnID()});
        if (IsFieldNull(RecordBuffer, no))
          violation = EKDXException::CreateFmt(30026, "Constraint '%s' violated. Value in field '%s' cannot be null",
                                               {def.Name(), fields.GetFieldDef(no)->Name()});
        break;
      }
      case ckCheck: {
        const auto& check = static_cast<const TKDXConstraintDefCheck&>(def);
        int32_t no = FieldNoOfID(fields, def.ColumnID());
        if (no < 0) throw EKDXException::CreateFmt(30028, "Field #%d not found", {def.ColumnID()});
        // A null value passes the check, whatever its bounds.
        if (IsFieldNull(RecordBuffer, no)) break;
        const TKDXFieldDef& field = *fields.GetFieldDef(no);
        const uint8_t* value = RecordBuffer + field.BufferOffset();
        // The bound is the left operand: crGreater means the bound is above the value, crLess
        // means it is below.
        auto compare = [&](const TKDXVariant& Bound) {
          return CompareValueBuffers({.Buffer = Bound.Data(), .Type = Bound.DataType()},
                                     {.Buffer = value, .Type = field.BaseType()});
        };
        // With minimum 10 and value 5, compare gives crGreater and 30029 is made; with maximum 100
        // and value 150, compare gives crLess and 30030 is made; a null bound is not tested.
        if (!check.MinValue().IsNull() && compare(check.MinValue()) == crGreater)
          violation = EKDXException::CreateFmt(
              30029, "Constraint '%s' violated. Value in field '%s' cannot be lower than '%s'",
              {def.Name(), field.Name(), check.MinValue().GetAsString()});
        else if (!check.MaxValue().IsNull() && compare(check.MaxValue()) == crLess)
          violation = EKDXException::CreateFmt(
              30030, "Constraint '%s' violated. Value in field '%s' cannot be greater than '%s'",
              {def.Name(), field.Name(), check.MaxValue().GetAsString()});
        break;
      }
      default:
        throw EKDXException(30036, "Not implemented yet");
    }
    // The violation is only built as a value while testing, so it is thrown or turned into false
    // here, after the switch.
    if (violation) {
      if (RaiseOnViolation) throw *violation;
      return false;
    }
  }
  // True only when no constraint was violated.
  return true;
}

}  // namespace orrivane
