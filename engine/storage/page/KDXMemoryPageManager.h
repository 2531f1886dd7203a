// TKDXMemoryPageManager: the page store of memory tables' indexes, and of the
// pages a temporary page store keeps in memory.
//
// Each page number owns one zero-filled 4096-byte block for the manager's
// whole life; a page object works on that block in place (it borrows it), so
// a read never copies. Memory pages have no header: no type, version or CRC.
// A freed page keeps its block and its bytes; page numbers are reused lowest
// first. The page map and the blocks grow 50 pages at a time.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/foundation/base/KDXBitsArray.h"
#include "engine/foundation/base/KDXMemory.h"
#include "engine/storage/page/KDXPageManager.h"

namespace orrivane {

class TKDXMemoryPageManager : public TKDXPageManager {
 public:
  static constexpr uint16_t MemoryPageSize = 4096;
  static constexpr int32_t GrowStep = 50;

  explicit TKDXMemoryPageManager(const TEnv& Env, int32_t CacheCapacity = -1);

  // The lowest free page number (a new one past MaxPageNo when none is
  // free); the page borrows that number's block.
  void AllocatePage(TKDXPage& Page) override;
  // The number becomes free; its block and bytes are kept for reuse.
  void FreePage(int32_t PageNo) override;
  // The page borrows its number's block: 10392 "Page allocation not
  // released" for a number that is not allocated.
  void ReadPage(TKDXPage& Page) override;
  // A page that owns its buffer (it was enlarged) has its first PageSize
  // bytes copied into its number's block; 10393 for a number that is not
  // allocated.
  void WritePage(TKDXPage& Page) override;

  // Whether PageNo is allocated.
  bool IsAllocated(int32_t PageNo) const;
  // Number of page numbers the page map covers.
  int32_t Capacity() const { return FAllocatedPages.BitCount(); }
  // Highest page number ever allocated; -1 before the first.
  int32_t MaxPageNo() const { return FMaxPageNo; }
  // Number of page blocks held.
  int32_t BufferCount() const { return static_cast<int32_t>(FPageBuffers.size()); }

 private:
  TKDXBitsArray FAllocatedPages;           // bit n set = page n allocated
  std::vector<TKDXMemBlock> FPageBuffers;  // one PageSize block per page number
  int32_t FMaxPageNo = -1;
};

}  // namespace orrivane
