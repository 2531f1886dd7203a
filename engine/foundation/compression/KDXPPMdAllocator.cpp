// The PPM sub-allocator of variant G: free lists by size class, block
// splitting, and the reserve that is given out once when the units run out.
// Every step keeps the order of the author's coder (which list a block goes
// to, which block comes back first), since the model's restart point and the
// placement of its records depend on it.
#include "engine/foundation/compression/KDXPPMdAllocator.h"

namespace orrivane {

bool TKDXPPMdAllocator::Start(uint32_t Size) {
  if (Size < 2 * kReserveBytes || Size > (1u << 30)) return false;
  // Zero-filled so that the model never reads bytes that differ between the
  // coder and the decoder.
  FHeap.reset(static_cast<uint8_t*>(std::calloc(size_t{kBase} + Size, 1)));
  if (!FHeap) return false;
  FSize = Size;
  Reset();
  return true;
}

void TKDXPPMdAllocator::Reset() {
  std::memset(FFreeList, 0, sizeof(FFreeList));
  FHiUnit = kBase + FSize / kPPMdUnitSize * kPPMdUnitSize;
  FLoUnit = kBase + kReserveBytes;
  FReserveHeld = true;
}

// Files the tail of a block of class OldIndex cut down to class NewIndex: in
// its own class when it has one, else as the next smaller class plus the
// units left over.
void TKDXPPMdAllocator::SplitBlock(uint32_t Block, unsigned OldIndex, unsigned NewIndex) {
  unsigned rest = IndexToUnits(OldIndex) - IndexToUnits(NewIndex);
  uint32_t tail = Block + IndexToBytes(NewIndex);
  unsigned index = UnitsToIndex(rest);
  if (IndexToUnits(index) != rest) {
    InsertNode(tail, --index);
    tail += IndexToBytes(index);
    rest -= IndexToUnits(index);
  }
  InsertNode(tail, UnitsToIndex(rest));
}

// The reserve goes to the largest class, lowest block first, so that the
// highest one comes back first.
void TKDXPPMdAllocator::ReleaseReserve() {
  for (uint32_t block = kBase; block < kBase + kReserveBytes; block += IndexToBytes(kPPMdIndexCount - 1))
    InsertNode(block, kPPMdIndexCount - 1);
  FReserveHeld = false;
}

uint32_t TKDXPPMdAllocator::AllocUnits(unsigned Units) {
  const unsigned index = UnitsToIndex(Units);
  if (FFreeList[index] != 0) return RemoveNode(index);
  const uint32_t bytes = IndexToBytes(index);
  if (bytes <= FHiUnit - FLoUnit) {
    uint32_t block = FLoUnit;
    FLoUnit += bytes;
    return block;
  }
  if (FReserveHeld) ReleaseReserve();
  // Only the larger classes are searched, even right after the reserve
  // filled the largest one: a request of 128 units fails then.
  unsigned i = index;
  do {
    if (++i == kPPMdIndexCount) return 0;
  } while (FFreeList[i] == 0);
  uint32_t block = RemoveNode(i);
  SplitBlock(block, i, index);
  return block;
}

uint32_t TKDXPPMdAllocator::AllocContext() {
  if (FHiUnit != FLoUnit) return FHiUnit -= kPPMdUnitSize;
  return AllocUnits(1);
}

uint32_t TKDXPPMdAllocator::ExpandUnits(uint32_t Block, unsigned OldUnits) {
  const unsigned i0 = UnitsToIndex(OldUnits);
  if (i0 == UnitsToIndex(OldUnits + 1)) return Block;
  uint32_t block = AllocUnits(OldUnits + 1);
  if (block != 0) {
    std::memcpy(At(block), At(Block), IndexToBytes(i0));
    InsertNode(Block, i0);
  }
  return block;
}

uint32_t TKDXPPMdAllocator::ShrinkUnits(uint32_t Block, unsigned OldUnits, unsigned NewUnits) {
  const unsigned i0 = UnitsToIndex(OldUnits);
  const unsigned i1 = UnitsToIndex(NewUnits);
  if (i0 == i1) return Block;
  if (FFreeList[i1] != 0) {
    uint32_t block = RemoveNode(i1);
    std::memcpy(At(block), At(Block), IndexToBytes(i1));
    InsertNode(Block, i0);
    return block;
  }
  SplitBlock(Block, i0, i1);
  return Block;
}

}  // namespace orrivane
