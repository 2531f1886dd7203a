// StoreValueInField: how INSERT and UPDATE write an evaluated value into a
// field of a table component, converting it by the field's data type.
#pragma once

#include "engine/foundation/value/KDXVariant.h"
#include "platform/data/Field.h"

namespace orrivane {

// Value null raises 30359 "Value is Null"; a NULL value clears the field.
// Otherwise integer fields take the value as a 32-bit and large-integer
// fields as a 64-bit integer, date and time fields as a date-time, BLOB and
// graphic fields its bytes, memo fields its text, and every other field
// the value's platform variant.
void StoreValueInField(const TKDXVariant* Value, TField& Field);

}  // namespace orrivane
