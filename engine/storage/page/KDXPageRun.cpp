/*
 * Holds one run of consecutive stored pages. Buffer gives room for a read, replacing a buffer that
 * is too short and dropping what it held. Keep then records the range and the stamp, and Find
 * serves a page only at that stamp.
 */
#include "engine/storage/page/KDXPageRun.h"

namespace orrivane {

void TKDXPageRun::Reset(int32_t PageSize, int32_t Capacity) {
  FBuffer = TKDXMemBlock();
  FRoom = 0;
  FPageSize = PageSize;
  FCapacity = Capacity;
  FCount = 0;
}

uint8_t* TKDXPageRun::Buffer(int32_t Count) {
  if (Count > FRoom) {
    // The old buffer goes first: at no time are both held.
    FCount = 0;
    FRoom = 0;
    FBuffer = TKDXMemBlock();
    FBuffer = TKDXMemBlock(static_cast<int64_t>(FPageSize) * Count, false);
    FRoom = Count;
  }
  return FBuffer.Get();
}

void TKDXPageRun::Keep(int32_t First, int32_t Count, uint64_t Stamp) {
  FFirst = First;
  FCount = Count;
  FStamp = Stamp;
}

const uint8_t* TKDXPageRun::Find(int32_t PageNo, uint64_t Stamp) const {
  // With First 100 and Count 4, pages 100 to 103 are found.
  if (Stamp != FStamp || PageNo < FFirst || PageNo - FFirst >= FCount) return nullptr;
  return FBuffer.Get() + static_cast<int64_t>(PageNo - FFirst) * FPageSize;
}

}  // namespace orrivane
