// TKDXPPMdAllocator: the sub-allocator that holds the whole PPM model in one
// heap block of a fixed size.
//
// Layout of the block (offsets are 32-bit and count from the block's start;
// offset 0 is never handed out, so it serves as the null reference):
//
//   [4, UnitsStart)        text area: the symbols seen so far, written upward
//                          from offset 4; states whose successor context does
//                          not exist yet point into it
//   [UnitsStart, LoUnit)   units handed out upward (symbol lists)
//   [LoUnit, HiUnit)       not yet used
//   [HiUnit, End)          units handed out downward (contexts)
//   [End, End + 12)        a sentinel unit for gluing free blocks
//
// Memory is counted in 12-byte units. Freed blocks go to one of 38 free lists
// by size class (1, 2, 3, 4, 6, 8, 10, 12, 15, 18, 21, 24, 28, 32, ... 128
// units). When a request finds nothing, adjacent free blocks are glued
// together and sorted into the lists again; when even that fails, units are
// taken from the top of the text area. A request that cannot be met returns 0:
// the model then starts afresh.
//
// Gluing tells used blocks from free ones by their first 16-bit word, so a
// block must get a non-zero one (a context's symbol count, a state's symbol
// and frequency) before the next request.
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
  TKDXPPMdAllocator() = default;
  TKDXPPMdAllocator(const TKDXPPMdAllocator&) = delete;
  TKDXPPMdAllocator& operator=(const TKDXPPMdAllocator&) = delete;

  // Takes a zero-filled block of Size bytes (a multiple of 4, at most 2^30);
  // false when the heap refuses it.
  bool Start(uint32_t Size);
  // Forgets every allocation: all memory is free again, the text area empty.
  void Reset();

  uint8_t* At(uint32_t Offset) const { return FHeap.get() + Offset; }
  uint32_t OffsetOf(const void* P) const { return static_cast<uint32_t>(static_cast<const uint8_t*>(P) - FHeap.get()); }

  // Size classes: units of class Index, class of a count of units (1..128).
  static unsigned IndexToUnits(unsigned Index) { return kTables.IndexToUnits[Index]; }
  static unsigned UnitsToIndex(unsigned Units) { return kTables.UnitsToIndex[Units - 1]; }

  // One unit for a context, taken from the top end first; 0 when out of memory.
  uint32_t AllocContext();
  // A block of Units units (1..128) for a symbol list; 0 when out of memory.
  uint32_t AllocUnits(unsigned Units);
  // Moves a block of OldUnits units to a block one unit larger when its size
  // class changes; returns the (possibly same) block, 0 when out of memory
  // (the old block is then left as it was).
  uint32_t ExpandUnits(uint32_t Block, unsigned OldUnits);
  // Shrinks a block from OldUnits to NewUnits: gives back its tail, or moves
  // it to a free block of the smaller class when there is one. Returns the
  // block.
  uint32_t ShrinkUnits(uint32_t Block, unsigned OldUnits, unsigned NewUnits);
  // Releases a whole block of Units units.
  void FreeUnits(uint32_t Block, unsigned Units) { InsertNode(Block, UnitsToIndex(Units)); }

  // The text area: Text is the next byte to write; false when the text has
  // reached the units.
  uint32_t Text() const { return FText; }
  bool PutText(uint8_t Symbol) {
    FHeap.get()[FText++] = Symbol;
    return FText < FUnitsStart;
  }
  void UnputText() { FText--; }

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
  void InsertRun(uint32_t Node, unsigned Units);
  void GlueFreeBlocks();
  uint32_t AllocUnitsRare(unsigned Index);

  std::unique_ptr<uint8_t, TFree> FHeap;  // owns Size + 16 bytes
  uint32_t FSize = 0;
  uint32_t FText = 0;
  uint32_t FUnitsStart = 0;
  uint32_t FLoUnit = 0;
  uint32_t FHiUnit = 0;
  unsigned FGlueCount = 0;  // allocations from the text area left before the next glue
  uint32_t FFreeList[kPPMdIndexCount] = {};  // heads of the free lists, by size class
};

inline constexpr TKDXPPMdAllocator::TSizeTables TKDXPPMdAllocator::kTables{};

}  // namespace orrivane
