/*
 * Defaults of the base record manager: record IDs compare through the free CompareRecordIDs
 * function, and every approximate record number is 0.
 */
#include "engine/storage/table/KDXRecordManager.h"

namespace orrivane {

int TKDXBaseRecordManager::CompareRecordIDs(const TKDXRecordID& A, const TKDXRecordID& B) const {
  return orrivane::CompareRecordIDs(A, B);
}

int64_t TKDXBaseRecordManager::GetApproxRecNo(int32_t, const TKDXRecordID&) const { return 0; }

}  // namespace orrivane
