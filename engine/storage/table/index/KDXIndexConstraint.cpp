/*
 * Derives the constraint that a primary or unique index implies and adds it to ConstraintDefs; an
 * index that is neither adds nothing and yields nullptr.
 */
#include "engine/storage/table/index/KDXIndexConstraint.h"

namespace orrivane {

TKDXConstraintDef* MakeIndexConstraint(const TKDXIndexDef& IndexDef, TKDXConstraintDefs& ConstraintDefs) {
  TKDXConstraintDefUnique* constraint = nullptr;
  if (IndexDef.Primary()) {
    constraint = ConstraintDefs.AddPrimary();
    constraint->SetName("C_PK");
  } else if (IndexDef.Unique()) {
    constraint = ConstraintDefs.AddUnique();
    constraint->SetName("C_Unique");
  } else {
    return nullptr;
  }
  constraint->SetColumnName(IndexDef.Name());
  constraint->SetColumnID(IndexDef.ObjectID());
  for (int32_t i = 0; i < IndexDef.GetColumnCount(); ++i) {
    const std::string& field = IndexDef.GetColumn(i).FieldName;
    constraint->AddKeyColumn({field, 0});
    // The name grows one suffix per column: a primary index on A and B ends up named C_PK$A$B.
    constraint->SetName(constraint->Name() + "$" + field);
  }
  return constraint;
}

}  // namespace orrivane
