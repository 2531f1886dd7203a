// Small helpers of the expression layer that the planners share: the
// ';'-separated name lists of Locate, GROUP BY checks and index field
// lists, and the comparison operator tables.
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/storage/meta/KDXIndexDefs.h"

namespace orrivane {

// Clears List, then appends each ';'-separated item of Text, trimmed of
// characters up to code 32 at both ends and upper-cased. Empty items between
// two ';' or before a leading ';' are kept; a trailing ';' adds nothing.
void SplitList(TKDXStringList& List, std::string_view Text);

// The operator that compares the same way with its operands swapped
// (5 < Id is Id > 5); 0 for a code that is no comparison (1-6).
uint8_t MirrorComparison(uint8_t Operator);
// The operator that answers the opposite ("<" gives ">="); 0 for a code that
// is no comparison.
uint8_t NegateComparison(uint8_t Operator);

}  // namespace orrivane
