/*
 * Defaults of the base record manager: identifier order from the free CompareRecordIDs, a position
 * estimate of 0, and the growth size of record arrays.
 */
#include "engine/storage/table/record/KDXRecordManager.h"

#include <algorithm>

namespace orrivane {

int TKDXBaseRecordManager::CompareRecordIDs(const TKDXRecordID& A, const TKDXRecordID& B) const {
  return orrivane::CompareRecordIDs(A, B);
}

int64_t TKDXBaseRecordManager::GetApproxRecNo(int32_t, const TKDXRecordID&) const { return 0; }

int64_t TKDXBaseRecordManager::GrowthStep(int64_t Capacity, int32_t GrowStep) {
  const int64_t step = std::max(GrowStep, 1);
  // A GrowStep below 1 counts as 1. Example with GrowStep 64: Capacity 1000 gives 448, and
  // Capacity 100 gives 64.
  return std::max(step, Capacity / 2 / step * step);
}

}  // namespace orrivane
