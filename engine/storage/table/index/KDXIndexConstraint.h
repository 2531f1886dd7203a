// MakeIndexConstraint: the constraint that a primary or unique index implies.
#pragma once

#include "engine/storage/meta/KDXConstraintDefs.h"
#include "engine/storage/meta/KDXIndexDefs.h"

namespace orrivane {

// A primary index adds a primary-key constraint named "C_PK", a unique (not
// primary) one a unique constraint named "C_Unique"; "$" + field name is
// appended per index column, each column also becomes a key column. The
// constraint's column pair names the index (its name and ObjectID). Answers
// the new constraint, or nullptr for an index that is neither.
TKDXConstraintDef* MakeIndexConstraint(const TKDXIndexDef& IndexDef, TKDXConstraintDefs& ConstraintDefs);

}  // namespace orrivane
