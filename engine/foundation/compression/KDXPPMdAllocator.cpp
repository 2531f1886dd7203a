// The PPM sub-allocator: free lists by size class, block splitting, gluing of
// adjacent free blocks, and the fallback into the text area.
#include "engine/foundation/compression/KDXPPMdAllocator.h"

namespace orrivane {
namespace {

// The text area starts here so that offset 0 stays the null reference.
constexpr uint32_t kTextStart = 4;

// While gluing, a free block carries this node in its first unit:
//   offset 0  UInt16 Stamp (0 = free; a used block never starts with 0,
//             since a context's symbol count and a state's frequency are > 0)
//   offset 2  UInt16 NU, its length in units
//   offset 4  UInt32 Next, offset 8 UInt32 Prev: the list of free blocks
struct TGlueNode {
  uint8_t* P;
  uint16_t Stamp() const { return Get16(0); }
  uint16_t NU() const { return Get16(2); }
  uint32_t Next() const { return Get32(4); }
  uint32_t Prev() const { return Get32(8); }
  void SetStamp(uint16_t V) { Set16(0, V); }
  void SetNU(uint16_t V) { Set16(2, V); }
  void SetNext(uint32_t V) { Set32(4, V); }
  void SetPrev(uint32_t V) { Set32(8, V); }

  uint16_t Get16(int Offset) const {
    uint16_t v;
    std::memcpy(&v, P + Offset, 2);
    return v;
  }
  uint32_t Get32(int Offset) const {
    uint32_t v;
    std::memcpy(&v, P + Offset, 4);
    return v;
  }
  void Set16(int Offset, uint16_t V) { std::memcpy(P + Offset, &V, 2); }
  void Set32(int Offset, uint32_t V) { std::memcpy(P + Offset, &V, 4); }
};

}  // namespace

bool TKDXPPMdAllocator::Start(uint32_t Size) {
  // Zero-filled so that the model never reads bytes that differ between the
  // coder and the decoder; large blocks come zeroed from the system anyway.
  FHeap.reset(static_cast<uint8_t*>(std::calloc(size_t{kTextStart} + Size + kPPMdUnitSize, 1)));
  if (!FHeap) return false;
  FSize = Size;
  Reset();
  return true;
}

void TKDXPPMdAllocator::Reset() {
  std::memset(FFreeList, 0, sizeof(FFreeList));
  FText = kTextStart;
  FHiUnit = kTextStart + FSize;
  // Seven eighths of the memory hold units, one eighth the text.
  FLoUnit = FUnitsStart = FHiUnit - FSize / 8 / kPPMdUnitSize * 7 * kPPMdUnitSize;
  FGlueCount = 0;
}

void TKDXPPMdAllocator::SplitBlock(uint32_t Block, unsigned OldIndex, unsigned NewIndex) {
  unsigned rest = IndexToUnits(OldIndex) - IndexToUnits(NewIndex);
  InsertRun(Block + IndexToUnits(NewIndex) * kPPMdUnitSize, rest);
}

// Files a run of 1..128 units: in its own class when it has one, else as the
// next smaller class plus the few units left over.
void TKDXPPMdAllocator::InsertRun(uint32_t Node, unsigned Units) {
  unsigned index = UnitsToIndex(Units);
  if (IndexToUnits(index) != Units) {
    unsigned head = IndexToUnits(--index);
    InsertNode(Node + head * kPPMdUnitSize, Units - head - 1);
  }
  InsertNode(Node, index);
}

void TKDXPPMdAllocator::GlueFreeBlocks() {
  // The sentinel unit past the end closes the list and stops every run.
  const uint32_t head = kTextStart + FSize;
  uint32_t n = head;
  FGlueCount = 255;

  // Gather every free block into one doubly-linked list.
  for (unsigned i = 0; i < kPPMdIndexCount; i++) {
    uint32_t next = FFreeList[i];
    FFreeList[i] = 0;
    while (next != 0) {
      TGlueNode node{At(next)};
      uint32_t following = Load32(next);
      node.SetNext(n);
      TGlueNode{At(n)}.SetPrev(next);
      n = next;
      node.SetStamp(0);
      node.SetNU(static_cast<uint16_t>(IndexToUnits(i)));
      next = following;
    }
  }
  TGlueNode headNode{At(head)};
  headNode.SetStamp(1);
  headNode.SetNext(n);
  TGlueNode{At(n)}.SetPrev(head);
  // The unused gap is not a free block: mark it so no run crosses into it.
  if (FLoUnit != FHiUnit) TGlueNode{At(FLoUnit)}.SetStamp(1);

  // Merge each free block with the free blocks right behind it.
  while (n != head) {
    TGlueNode node{At(n)};
    uint32_t units = node.NU();
    for (;;) {
      TGlueNode follower{At(n + units * kPPMdUnitSize)};
      uint32_t merged = units + follower.NU();
      if (follower.Stamp() != 0 || merged >= 0x10000) break;
      TGlueNode{At(follower.Prev())}.SetNext(follower.Next());
      TGlueNode{At(follower.Next())}.SetPrev(follower.Prev());
      units = merged;
      node.SetNU(static_cast<uint16_t>(units));
    }
    n = node.Next();
  }

  // File the merged blocks again, cut into pieces of at most 128 units.
  for (n = headNode.Next(); n != head;) {
    TGlueNode node{At(n)};
    uint32_t next = node.Next();
    unsigned units = node.NU();
    for (; units > 128; units -= 128, n += 128 * kPPMdUnitSize) InsertNode(n, kPPMdIndexCount - 1);
    InsertRun(n, units);
    n = next;
  }
}

uint32_t TKDXPPMdAllocator::AllocUnitsRare(unsigned Index) {
  if (FGlueCount == 0) {
    GlueFreeBlocks();
    if (FFreeList[Index] != 0) return RemoveNode(Index);
  }
  unsigned i = Index;
  do {
    if (++i == kPPMdIndexCount) {
      uint32_t bytes = IndexToUnits(Index) * kPPMdUnitSize;
      FGlueCount--;
      if (FUnitsStart - FText <= bytes) return 0;
      FUnitsStart -= bytes;
      return FUnitsStart;
    }
  } while (FFreeList[i] == 0);
  uint32_t block = RemoveNode(i);
  SplitBlock(block, i, Index);
  return block;
}

uint32_t TKDXPPMdAllocator::AllocContext() {
  if (FHiUnit != FLoUnit) return FHiUnit -= kPPMdUnitSize;
  if (FFreeList[0] != 0) return RemoveNode(0);
  return AllocUnitsRare(0);
}

uint32_t TKDXPPMdAllocator::AllocUnits(unsigned Units) {
  unsigned index = UnitsToIndex(Units);
  if (FFreeList[index] != 0) return RemoveNode(index);
  uint32_t bytes = IndexToUnits(index) * kPPMdUnitSize;
  if (bytes <= FHiUnit - FLoUnit) {
    uint32_t block = FLoUnit;
    FLoUnit += bytes;
    return block;
  }
  return AllocUnitsRare(index);
}

uint32_t TKDXPPMdAllocator::ExpandUnits(uint32_t Block, unsigned OldUnits) {
  unsigned i0 = UnitsToIndex(OldUnits);
  if (i0 == UnitsToIndex(OldUnits + 1)) return Block;
  uint32_t block = AllocUnits(OldUnits + 1);
  if (block != 0) {
    std::memcpy(At(block), At(Block), OldUnits * kPPMdUnitSize);
    InsertNode(Block, i0);
  }
  return block;
}

uint32_t TKDXPPMdAllocator::ShrinkUnits(uint32_t Block, unsigned OldUnits, unsigned NewUnits) {
  unsigned i0 = UnitsToIndex(OldUnits);
  unsigned i1 = UnitsToIndex(NewUnits);
  if (i0 == i1) return Block;
  if (FFreeList[i1] != 0) {
    uint32_t block = RemoveNode(i1);
    std::memcpy(At(block), At(Block), NewUnits * kPPMdUnitSize);
    InsertNode(Block, i0);
    return block;
  }
  SplitBlock(Block, i0, i1);
  return Block;
}

}  // namespace orrivane
