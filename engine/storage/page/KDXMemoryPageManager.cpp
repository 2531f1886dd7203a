/*
 * Gives each page number a block of its own that pages borrow, so memory pages are read without
 * copying. AllocatePage takes a number from the bit map and grows the map and block list as
 * needed. ReadPage and WritePage accept only allocated numbers. FreePage clears the bit but keeps
 * the block for the next page given that number.
 */
#include "engine/storage/page/KDXMemoryPageManager.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/base/KDXExcept.h"

namespace orrivane {

TKDXMemoryPageManager::TKDXMemoryPageManager(const TEnv& Env, int32_t CacheCapacity)
    : TKDXPageManager(Env, MemoryPageSize, 0, CacheCapacity) {}

bool TKDXMemoryPageManager::IsAllocated(int32_t PageNo) const {
  return PageNo >= 0 && PageNo < FAllocatedPages.BitCount() && FAllocatedPages.GetBit(PageNo);
}

void TKDXMemoryPageManager::AllocatePage(TKDXPage& Page) {
  int32_t no = 0;
  if (!FAllocatedPages.FindFirst(false, no)) {
    no = FMaxPageNo + 1;
    if (no >= FAllocatedPages.BitCount()) FAllocatedPages.SetSize(FAllocatedPages.BitCount() + GrowStep);
  }
  // The block comes first: a failure to get memory must leave the page map
  // as it was.
  const int32_t buffers = BufferCount();
  // Grows by at least GrowStep blocks: with 50 blocks and number 50 the target is max(51, 100) =
  // 100, so 50 new blocks are made.
  if (no >= buffers) {
    const size_t target = static_cast<size_t>(std::max(no + 1, buffers + GrowStep));
    std::vector<TKDXMemBlock> added;
    added.reserve(target - FPageBuffers.size());
    while (FPageBuffers.size() + added.size() < target) added.emplace_back(PageSize(), true);
    FPageBuffers.reserve(target);
    for (TKDXMemBlock& block : added) FPageBuffers.push_back(std::move(block));
  }
  FAllocatedPages.SetBit(no, true);
  ++FPageCount;
  FMaxPageNo = std::max(FMaxPageNo, no);
  Page.SetPageNo(no);
  Page.BorrowBuffer(FPageBuffers[static_cast<size_t>(no)].Get());
}

void TKDXMemoryPageManager::FreePage(int32_t PageNo) {
  // An unallocated number is ignored, so a second free does not lower FPageCount again; FMaxPageNo
  // is never lowered.
  if (!IsAllocated(PageNo)) return;
  FAllocatedPages.SetBit(PageNo, false);
  --FPageCount;
}

void TKDXMemoryPageManager::ReadPage(TKDXPage& Page) {
  if (!IsAllocated(Page.PageNo())) throw EKDXException(10392, "Page allocation not released");
  Page.BorrowBuffer(FPageBuffers[static_cast<size_t>(Page.PageNo())].Get());
}

void TKDXMemoryPageManager::WritePage(TKDXPage& Page) {
  if (!IsAllocated(Page.PageNo())) throw EKDXException(10393, "Page allocation not released");
  uint8_t* block = FPageBuffers[static_cast<size_t>(Page.PageNo())].Get();
  // A page still on its borrowed block was changed in place and needs no copy.
  if (Page.GetHeader() != block) std::memcpy(block, Page.GetHeader(), PageSize());
}

}  // namespace orrivane
