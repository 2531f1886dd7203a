// The growable Int32 array.
#include "engine/foundation/base/KDXIntegerArray.h"

#include <algorithm>
#include <stdexcept>

#include "platform/rtl/CheckedMath.h"

namespace orrivane {

namespace {

void CheckIndex(int32_t Index, int32_t Count) {
  if (Index < 0 || Index >= Count)
    throw std::out_of_range("integer array index " + std::to_string(Index) + " of " + std::to_string(Count));
}

}  // namespace

TKDXIntegerArray::TKDXIntegerArray(int32_t InitialCount, int32_t Delta, int32_t MaxDelta)
    : FGrowth{Delta, Delta, MaxDelta} {
  // Both steps start at Delta. SetCount sizes the storage through the growth rule, so the capacity
  // is at least InitialCount.
  SetCount(InitialCount);
}

void TKDXIntegerArray::SetCount(int32_t NewCount) {
  CheckedCast<uint32_t>(NewCount);
  // For example, Delta 4 and MaxDelta 64, growing from count 0 and capacity 0 to count 1:
  // GrowDelta doubles to 8, and the capacity becomes max(0 + 8, 1) = 8.
  int64_t capacity = FGrowth.NewCapacity(FCount, Capacity(), NewCount);
  if (capacity != Capacity()) {
    // Capacity() is FItems.size(), so the vector's size is the chosen capacity; shrink_to_fit lets
    // it give back memory beyond that.
    FItems.resize(CheckedCast<size_t>(capacity));
    FItems.shrink_to_fit();
  }
  // Slots that come back into use after a shrink within the capacity read as
  // zero, as fresh ones do.
  if (NewCount > FCount) std::fill(FItems.begin() + FCount, FItems.begin() + NewCount, 0);
  FCount = NewCount;
}

void TKDXIntegerArray::Append(int32_t Value) {
  SetCount(CheckedAdd(FCount, 1));
  // The count is raised first, so the slot at FCount - 1 already exists and is checked against
  // overflow.
  FItems[FCount - 1] = Value;
}

void TKDXIntegerArray::Delete(int32_t Index) {
  CheckIndex(Index, FCount);
  // The later items shift one place down. The old last slot keeps a stale value, which SetCount
  // zeroes if the slot comes back into use.
  std::copy(FItems.begin() + Index + 1, FItems.begin() + FCount, FItems.begin() + Index);
  --FCount;
}

bool TKDXIntegerArray::Contains(int32_t Value) const {
  // Only the first FCount slots are searched, so stale values past the count are never found.
  return std::find(FItems.begin(), FItems.begin() + FCount, Value) != FItems.begin() + FCount;
}

int32_t& TKDXIntegerArray::operator[](int32_t Index) {
  CheckIndex(Index, FCount);
  return FItems[Index];
}

int32_t TKDXIntegerArray::operator[](int32_t Index) const {
  CheckIndex(Index, FCount);
  return FItems[Index];
}

}  // namespace orrivane
