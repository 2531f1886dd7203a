#include "engine/storage/page/KDXPageArena.h"

#include <algorithm>

#include "engine/foundation/base/KDXExcept.h"

namespace orrivane {
namespace {

// The first block holds a few slots, each next one twice as many up to the
// cap: 64 slots of 4 KiB pages are a quarter MiB a block.
constexpr int32_t FirstBlockSlots = 4;
constexpr int32_t MaxBlockSlots = 64;

}  // namespace

uint8_t* TKDXPageArena::Take(int32_t Size) {
  const int32_t slotSize = (Size + 15) & ~15;
  if (slotSize != FSlotSize) {
    Release();
    if (!FBlocks.empty()) throw EKDXException(20039, "Invalid page modification");
    FSlotSize = slotSize;
  }
  if (FFree.empty()) Grow(Size);
  uint8_t* slot = FFree.back();
  FFree.pop_back();
  ++FInUse;
  return slot;
}

void TKDXPageArena::Give(uint8_t* Slot) {
  FFree.push_back(Slot);
  --FInUse;
}

void TKDXPageArena::Release() {
  if (FInUse != 0) return;
  FFree.clear();
  FBlocks.clear();
}

void TKDXPageArena::Grow(int32_t Size) {
  int32_t slots = std::min(MaxBlockSlots, FirstBlockSlots << std::min<size_t>(FBlocks.size(), 8));
  TKDXMemBlock block;
  try {
    block = TKDXMemBlock(static_cast<int64_t>(slots) * FSlotSize);
  } catch (const EKDXException&) {
    // Near the memory limit a page that fits is still had, one at a time.
    if (slots == 1) throw;
    slots = 1;
    block = TKDXMemBlock(Size);
  }
  uint8_t* base = block.Get();
  FBlocks.push_back(std::move(block));
  // Handed out from the block's start onwards: pages added one after the
  // other lie one after the other in memory.
  for (int32_t i = slots - 1; i >= 0; --i) FFree.push_back(base + static_cast<int64_t>(i) * FSlotSize);
}

}  // namespace orrivane
