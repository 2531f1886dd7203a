/*
 * Releases every level the owning thread holds and returns that count, so that Reenter can take
 * exactly as many back.
 */
#include "engine/storage/table/KDXCriticalSection.h"

namespace orrivane {

int32_t TKDXCriticalSection::LeaveAll() {
  int32_t depth = FDepth;
  FDepth = 0;
  for (int32_t i = 0; i < depth; ++i) FMutex.unlock();
  return depth;
}

void TKDXCriticalSection::Reenter(int32_t Depth) {
  for (int32_t i = 0; i < Depth; ++i) FMutex.lock();
  FDepth = Depth;
}

}  // namespace orrivane
