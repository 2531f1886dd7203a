// TKDXPPMdAllocator: the sub-allocator of PPMd variant G, which holds the
// whole PPM model in one heap block of a fixed size.
//
// The model's records are counted in 12-byte units, exactly as in the author's
// 32-bit coder: a context takes one unit, a list of N states (N + 1) / 2
// units. The point where the memory runs out (and the model restarts) is part
// of the stored format, so the accounting below must stay unit for unit that
// of the original.
//
// Layout of the block (offsets are 32-bit and count from the block's start;
// offset 0 is never handed out, so it serves as the null reference; the
// first unit, [0, 12), is spare and reads as zeros):
//
//   [Base, Base + 16384 units)   the reserve: 128 blocks of 128 units, given to
//                                the free lists the first time the units run out
//   [Base + 16384 units, LoUnit) units handed out upward (symbol lists)
//   [LoUnit, HiUnit)             not yet used
//   [HiUnit, Base + Size/12*12)  units handed out downward (contexts)
//
// Freed blocks go to one of 38 free lists by size class (1, 2, 3, 4, 6, 8,
// 10, 12, 15, 18, 21, 24, 28, 32, ... 128 units); a free list is a chain of
// 32-bit offsets kept in the blocks' first four bytes. A request takes its
// own class's list first, then the unused gap, then (once) the reserve, then
// a block of a larger class, split. A request that cannot be met returns 0:
// the model then starts afresh.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace orrivane {

inline constexpr uint32_t kPPMdUnitSize = 12;
inline constexpr unsigned kPPMdIndexCount = 38;

class TKDXPPMdAllocator {
 public:
  // Offset of the block's first usable byte.
  static constexpr uint32_t kBase = kPPMdUnitSize;
  // The reserve at the bottom: 128 blocks of 128 units.
  static constexpr uint32_t kReserveBytes = 128 * 128 * kPPMdUnitSize;

  TKDXPPMdAllocator() = default;
  TKDXPPMdAllocator(const TKDXPPMdAllocator&) = delete;
  TKDXPPMdAllocator& operator=(const TKDXPPMdAllocator&) = delete;

  // Takes a zero-filled block of Size bytes (at least twice the reserve, at
  // most 2^30); false when the heap refuses it or Size is out of bounds.
  bool Start(uint32_t Size);
  // Forgets every allocation: all memory is free again, the reserve held back.
  void Reset();

  uint8_t* At(uint32_t Offset) const { return FHeap.get() + Offset; }
  uint32_t OffsetOf(const void* P) const { return static_cast<uint32_t>(static_cast<const uint8_t*>(P) - FHeap.get()); }

  // Size classes: units of class Index, class of a count of units (1..128).
  static unsigned IndexToUnits(unsigned Index) { return kTables.IndexToUnits[Index]; }
  static unsigned UnitsToIndex(unsigned Units) { return kTables.UnitsToIndex[Units - 1]; }

  // One unit for a context, taken from the top end while the gap lasts; 0
  // when out of memory.
  uint32_t AllocContext();
  // A block of Units units (1..128); 0 when out of memory.
  uint32_t AllocUnits(unsigned Units);
  // Moves a block of OldUnits units to a block one unit larger when its size
  // class changes; returns the (possibly same) block, 0 when out of memory
  // (the old block is then left as it was).
  uint32_t ExpandUnits(uint32_t Block, unsigned OldUnits);
  // Shrinks a block from OldUnits to NewUnits: moves it to a free block of
  // the smaller class when there is one, else gives back its tail. Returns
  // the block.
  uint32_t ShrinkUnits(uint32_t Block, unsigned OldUnits, unsigned NewUnits);
  // Releases a whole block of Units units.
  void FreeUnits(uint32_t Block, unsigned Units) { InsertNode(Block, UnitsToIndex(Units)); }

 private:
  struct TSizeTables {
    uint8_t IndexToUnits[kPPMdIndexCount] = {};
    uint8_t UnitsToIndex[128] = {};
    // Classes grow by 1 unit four times, then by 2, by 3, and by 4 up to 128.
    constexpr TSizeTables() {
      unsigned k = 0;
      for (unsigned i = 0; i < kPPMdIndexCount; i++) {
        unsigned step = i >= 12 ? 4 : (i >> 2) + 1;
        do {
          UnitsToIndex[k++] = static_cast<uint8_t>(i);
        } while (--step);
        IndexToUnits[i] = static_cast<uint8_t>(k);
      }
    }
  };
  static const TSizeTables kTables;
  static uint32_t IndexToBytes(unsigned Index) { return IndexToUnits(Index) * kPPMdUnitSize; }

  struct TFree {
    void operator()(uint8_t* P) const { std::free(P); }
  };

  uint32_t Load32(uint32_t Offset) const {
    uint32_t v;
    std::memcpy(&v, FHeap.get() + Offset, 4);
    return v;
  }
  void Store32(uint32_t Offset, uint32_t Value) { std::memcpy(FHeap.get() + Offset, &Value, 4); }

  void InsertNode(uint32_t Node, unsigned Index) {
    Store32(Node, FFreeList[Index]);
    FFreeList[Index] = Node;
  }
  uint32_t RemoveNode(unsigned Index) {
    uint32_t node = FFreeList[Index];
    FFreeList[Index] = Load32(node);
    return node;
  }
  void SplitBlock(uint32_t Block, unsigned OldIndex, unsigned NewIndex);
  void ReleaseReserve();

  std::unique_ptr<uint8_t, TFree> FHeap;  // owns kBase + Size bytes
  uint32_t FSize = 0;
  uint32_t FLoUnit = 0;
  uint32_t FHiUnit = 0;
  bool FReserveHeld = false;                 // the reserve is not in the free lists yet
  uint32_t FFreeList[kPPMdIndexCount] = {};  // heads of the free lists, by size class
};

inline constexpr TKDXPPMdAllocator::TSizeTables TKDXPPMdAllocator::kTables{};

}  // namespace orrivane
