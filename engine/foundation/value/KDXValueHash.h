// Hashes of values that agree with their comparison: two values that
// TKDXVariant::Compare finds equal (texts by the collation, case-sensitive;
// -0.0 and 0.0; NULL and NULL) hash alike, so that a hash table can find
// equal values and leave the comparison to tell apart those of one hash.
#pragma once

#include <cstdint>

namespace orrivane {

class TKDXVariant;

// Folds Value into Hash (for keys of several values).
uint64_t MixValueHash(uint64_t Hash, uint64_t Value);
// The hash of Value. A type not hashed here (BLOBs and the like) hashes to
// one value: such values are still told apart by the comparison.
uint64_t HashValueForCompare(const TKDXVariant& Value);

}  // namespace orrivane
