#include "engine/storage/page/KDXPageRun.h"

namespace orrivane {

void TKDXPageRun::Reset(int32_t PageSize, int32_t Capacity) {
  FBuffer = TKDXMemBlock(static_cast<int64_t>(PageSize) * Capacity, false);
  FPageSize = PageSize;
  FCapacity = Capacity;
  FCount = 0;
}

void TKDXPageRun::Keep(int32_t First, int32_t Count, uint64_t Stamp) {
  FFirst = First;
  FCount = Count;
  FStamp = Stamp;
}

const uint8_t* TKDXPageRun::Find(int32_t PageNo, uint64_t Stamp) const {
  if (Stamp != FStamp || PageNo < FFirst || PageNo - FFirst >= FCount) return nullptr;
  return FBuffer.Get() + static_cast<int64_t>(PageNo - FFirst) * FPageSize;
}

}  // namespace orrivane
