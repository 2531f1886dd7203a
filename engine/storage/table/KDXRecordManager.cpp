#include "engine/storage/table/KDXRecordManager.h"

namespace orrivane {

int TKDXBaseRecordManager::CompareRecordIDs(const TKDXRecordID& A, const TKDXRecordID& B) const {
  return orrivane::CompareRecordIDs(A, B);
}

}  // namespace orrivane
