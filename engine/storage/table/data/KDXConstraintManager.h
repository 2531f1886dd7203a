// TKDXBaseConstraintManager: a table's constraint definitions; names the
// unnamed ones and checks records against them.
//
// Kinds: 0 primary key, 2 unique (both through their index), 3 not null,
// 4 check (a minimum and a maximum). Unnamed NOT NULL and CHECK constraints
// are named "$C_NotNull$<table>$<field>" and "$C_Check$<table>$<field>",
// with a random number behind when that name is taken.
#pragma once

#include <cstdint>

#include "engine/storage/meta/KDXConstraintDefs.h"
#include "engine/storage/meta/KDXIndexDefs.h"
#include "engine/storage/table/record/KDXRecordID.h"
#include "platform/rtl/Stream.h"

namespace orrivane {

class TKDXTableData;

class TKDXBaseConstraintManager {
 public:
  explicit TKDXBaseConstraintManager(TKDXTableData* TableData) : FTableData(TableData) {}
  virtual ~TKDXBaseConstraintManager() = default;
  TKDXBaseConstraintManager(const TKDXBaseConstraintManager&) = delete;
  TKDXBaseConstraintManager& operator=(const TKDXBaseConstraintManager&) = delete;

  void LoadFromStream(TStream& Stream) { FConstraintDefs.LoadFromStream(Stream); }
  void SaveToStream(TStream& Stream) const { FConstraintDefs.SaveToStream(Stream); }
  // ResolveConstraint for each definition in order.
  void ResolveConstraints();
  // Records the index id (kinds 0, 2) or field ObjectID (3, 4) the
  // constraint names; see the .cpp for the codes.
  void ResolveConstraint(TKDXConstraintDef& Def);
  void GenerateConstraintNames();
  // The constraint a primary or unique index implies, with a new ObjectID,
  // resolved.
  void AddIndexConstraint(const TKDXIndexDef& IndexDef);
  // Deletes the first primary-key or unique constraint on IndexID.
  void RemoveIndexConstraint(int32_t IndexID);
  // Each constraint in order; the first violation is raised when
  // RaiseOnViolation, else answered false.
  bool CheckConstraints(int32_t SessionID, const uint8_t* RecordBuffer, const uint8_t* OldRecordBuffer,
                        bool Inserting, const TKDXRecordID& RecordID, bool RaiseOnViolation);

  const TKDXConstraintDefs& ConstraintDefs() const { return FConstraintDefs; }
  // For the owning table data, which assigns the definitions, numbers them
  // and names their table before resolving them here.
  TKDXConstraintDefs& EditConstraintDefs() { return FConstraintDefs; }
  // The table the constraints belong to, fixed at construction.
  TKDXTableData* TableData() const { return FTableData; }

 private:
  bool IsKeyViolated(int32_t SessionID, int32_t IndexID, bool Inserting, const uint8_t* OldRecordBuffer,
                     const uint8_t* RecordBuffer);

  TKDXConstraintDefs FConstraintDefs;
  TKDXTableData* FTableData;  // not owned
};

}  // namespace orrivane
