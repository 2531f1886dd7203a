// The growth and shrink rule of the engine's growable arrays (the integer
// array, the block-header array of a compressed BLOB stream): storage grows
// in steps that double up to a maximum, and shrinks only when a cut would
// free more than the current shrink step.
#pragma once

#include <algorithm>
#include <cstdint>

namespace orrivane {

struct TKDXArrayGrowth {
  int64_t GrowDelta;
  int64_t ShrinkDelta;
  int64_t MaxDelta;

  // The capacity to hold NewCount items, given Count items in Capacity slots;
  // doubles the step that it uses. 0 for NewCount 0 (free the storage).
  int64_t NewCapacity(int64_t Count, int64_t Capacity, int64_t NewCount) {
    if (NewCount == 0) return 0;
    if (NewCount > Capacity) {
      GrowDelta = std::min(2 * GrowDelta, MaxDelta);
      return std::max(Capacity + GrowDelta, NewCount);
    }
    if (NewCount < Count && Capacity - NewCount > ShrinkDelta) {
      ShrinkDelta = std::min(2 * ShrinkDelta, MaxDelta);
      return NewCount;
    }
    return Capacity;
  }
};

}  // namespace orrivane
