// The ids storage tests work under when they drive a page store, a B-tree or
// a record manager directly, without a database to hand ids out.
#pragma once

#include <cstdint>

namespace orrivane::testing {

inline constexpr int32_t Session = 1;   // the one session of a test
inline constexpr int32_t TableID = 77;  // a table made outside a database
inline constexpr int32_t MemoField = 1;  // its memo field, where BLOBs go

}  // namespace orrivane::testing
