// The PPM sub-allocator of variant G: blocks never overlap, the reserve is
// given out once and in the original's order, and exhaustion is reported as
// 0. A fault here would not always break round trips (the coder and the
// decoder would share it), so it is checked on its own; the exact point where
// the memory runs out is checked by the restart vectors in
// KDXPPMdVectorsTest.
#include "engine/foundation/compression/KDXPPMdAllocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace orrivane {
namespace {

constexpr uint32_t kSize = 1 << 20;
constexpr uint32_t kBase = TKDXPPMdAllocator::kBase;
constexpr uint32_t kReserve = TKDXPPMdAllocator::kReserveBytes;
// End of the units: the memory rounded down to whole units.
constexpr uint32_t kEnd = kBase + kSize / kPPMdUnitSize * kPPMdUnitSize;

// Live blocks by offset, each filled with its own non-zero byte.
class TBlocks {
 public:
  explicit TBlocks(TKDXPPMdAllocator& A) : FAlloc(A) {}

  void Add(uint32_t Block, unsigned Units) {
    ASSERT_GE(Block, kBase);
    ASSERT_LE(Block + Units * kPPMdUnitSize, kEnd);
    ASSERT_EQ((Block - kBase) % kPPMdUnitSize, 0u);
    uint8_t fill = static_cast<uint8_t>(1 + FNext++ % 250);
    std::memset(FAlloc.At(Block), fill, Units * kPPMdUnitSize);
    FLive[Block] = {Units, fill};
  }
  void Remove(uint32_t Block) { FLive.erase(Block); }
  // Every live block still holds its fill and none overlaps the next.
  void Verify() const {
    uint32_t end = 0;
    for (const auto& [block, entry] : FLive) {
      ASSERT_GE(block, end) << "blocks overlap";
      for (uint32_t i = 0; i < entry.Units * kPPMdUnitSize; i++)
        ASSERT_EQ(FAlloc.At(block)[i], entry.Fill) << "block " << block << " byte " << i;
      end = block + entry.Units * kPPMdUnitSize;
    }
  }

 private:
  struct TEntry {
    unsigned Units;
    uint8_t Fill;
  };
  TKDXPPMdAllocator& FAlloc;
  std::map<uint32_t, TEntry> FLive;
  unsigned FNext = 0;
};

TEST(PPMAllocator, SizeClassesCoverOneTo128Units) {
  const unsigned expected[] = {1,  2,  3,  4,  6,  8,  10, 12, 15, 18,  21,  24,  28,  32,  36,  40,  44,  48,  52,
                               56, 60, 64, 68, 72, 76, 80, 84, 88, 92, 96, 100, 104, 108, 112, 116, 120, 124, 128};
  for (unsigned i = 0; i < kPPMdIndexCount; i++) EXPECT_EQ(TKDXPPMdAllocator::IndexToUnits(i), expected[i]);
  for (unsigned units = 1; units <= 128; units++) {
    unsigned index = TKDXPPMdAllocator::UnitsToIndex(units);
    EXPECT_GE(TKDXPPMdAllocator::IndexToUnits(index), units);
    if (index > 0) {
      EXPECT_LT(TKDXPPMdAllocator::IndexToUnits(index - 1), units);
    }
  }
}

TEST(PPMAllocator, RefusesMemoryThatCannotHoldTheReserve) {
  TKDXPPMdAllocator alloc;
  EXPECT_FALSE(alloc.Start(2 * kReserve - 4));
  EXPECT_FALSE(alloc.Start((1u << 30) + 4));
  EXPECT_TRUE(alloc.Start(2 * kReserve));
}

TEST(PPMAllocator, ListsGrowUpwardAndContextsDownward) {
  TKDXPPMdAllocator alloc;
  ASSERT_TRUE(alloc.Start(kSize));
  // Lists start above the reserve, contexts at the top unit.
  EXPECT_EQ(alloc.AllocUnits(128), kBase + kReserve);
  EXPECT_EQ(alloc.AllocContext(), kEnd - kPPMdUnitSize);
  EXPECT_EQ(alloc.AllocContext(), kEnd - 2 * kPPMdUnitSize);
  // A request takes its whole class: 5 units take 6.
  EXPECT_EQ(alloc.AllocUnits(5), kBase + kReserve + 128 * kPPMdUnitSize);
  EXPECT_EQ(alloc.AllocUnits(1), kBase + kReserve + 134 * kPPMdUnitSize);
  // A freed block comes back first for its class; a shrunk one gives back
  // its tail (6 units to 2: a 4-unit block behind the first two).
  alloc.FreeUnits(kBase + kReserve, 128);
  EXPECT_EQ(alloc.AllocUnits(127), kBase + kReserve);
  const uint32_t six = kBase + kReserve + 128 * kPPMdUnitSize;
  EXPECT_EQ(alloc.ShrinkUnits(six, 6, 2), six);
  EXPECT_EQ(alloc.AllocUnits(4), six + 2 * kPPMdUnitSize);
  // Growing within a class keeps the block; across classes moves it and
  // files the old block under its class.
  const uint32_t five = alloc.AllocUnits(5);
  EXPECT_EQ(alloc.ExpandUnits(five, 5), five);
  const uint32_t moved = alloc.ExpandUnits(five, 6);
  EXPECT_NE(moved, five);
  EXPECT_NE(moved, 0u);
  EXPECT_EQ(alloc.AllocUnits(6), five);
}

TEST(PPMAllocator, TheReserveIsGivenOutOnceWhenTheGapRunsOut) {
  TKDXPPMdAllocator alloc;
  ASSERT_TRUE(alloc.Start(kSize));
  // Fill the gap with 128-unit blocks, then with single units.
  unsigned big = 0;
  while (alloc.AllocUnits(128) != 0) big++;
  EXPECT_EQ(big, (kEnd - kBase - kReserve) / (128 * kPPMdUnitSize));
  // The failing request released the reserve into the 128-unit list but did
  // not look there: the next one gets its highest block first, then the
  // others downward.
  for (unsigned i = 0; i < 128; i++)
    ASSERT_EQ(alloc.AllocUnits(128), kBase + (127 - i) * 128 * kPPMdUnitSize) << i;
  // The rest of the gap went in single units to contexts; after that, nothing.
  while (alloc.AllocContext() != 0) {
  }
  EXPECT_EQ(alloc.AllocUnits(1), 0u);
  EXPECT_EQ(alloc.AllocUnits(128), 0u);
}

TEST(PPMAllocator, SmallRequestsSplitTheReserveOnceTheGapIsGone) {
  TKDXPPMdAllocator alloc;
  ASSERT_TRUE(alloc.Start(kSize));
  const unsigned gap = (kEnd - kBase - kReserve) / kPPMdUnitSize;
  for (unsigned i = 0; i < gap; i++) ASSERT_NE(alloc.AllocUnits(1), 0u) << i;
  // The first request past the gap splits the reserve's highest block: it
  // gets the head, and the 127 units behind it go back to the free lists.
  const uint32_t highest = kBase + 127 * 128 * kPPMdUnitSize;
  EXPECT_EQ(alloc.AllocUnits(1), highest);
  EXPECT_EQ(alloc.AllocUnits(124), highest + kPPMdUnitSize);
  EXPECT_EQ(alloc.AllocUnits(3), highest + 125 * kPPMdUnitSize);
}

TEST(PPMAllocator, RandomTrafficKeepsBlocksApartUntilExhaustion) {
  TKDXPPMdAllocator alloc;
  ASSERT_TRUE(alloc.Start(kSize));
  std::mt19937 random(9);
  struct TBlock {
    uint32_t Offset;
    unsigned Units;
  };
  std::vector<TBlock> blocks;
  TBlocks check(alloc);
  int failures = 0;
  for (int step = 0; step < 40000 && failures < 50; step++) {
    unsigned op = random() % 10;
    if (op < 6 || blocks.empty()) {
      bool context = op == 0;
      unsigned units = context ? 1 : 1 + random() % 128;
      uint32_t block = context ? alloc.AllocContext() : alloc.AllocUnits(units);
      if (block == 0) {
        failures++;
        continue;
      }
      check.Add(block, units);
      blocks.push_back({block, units});
    } else if (op < 8) {
      size_t i = random() % blocks.size();
      alloc.FreeUnits(blocks[i].Offset, blocks[i].Units);
      check.Remove(blocks[i].Offset);
      blocks.erase(blocks.begin() + static_cast<ptrdiff_t>(i));
    } else {
      // Grow by one unit or shrink, as the model does with symbol lists.
      size_t i = random() % blocks.size();
      TBlock& b = blocks[i];
      uint32_t moved;
      unsigned units;
      if (op == 8 && b.Units < 128) {
        units = b.Units + 1;
        moved = alloc.ExpandUnits(b.Offset, b.Units);
        if (moved == 0) {
          failures++;
          continue;
        }
      } else {
        if (b.Units == 1) continue;
        units = 1 + random() % (b.Units - 1);
        moved = alloc.ShrinkUnits(b.Offset, b.Units, units);
      }
      check.Remove(b.Offset);
      check.Add(moved, units);
      b = {moved, units};
    }
    if (step % 97 == 0) check.Verify();
  }
  check.Verify();
  EXPECT_EQ(failures, 50) << "the memory never ran out";
}

TEST(PPMAllocator, ResetForgetsEverything) {
  TKDXPPMdAllocator alloc;
  ASSERT_TRUE(alloc.Start(kSize));
  const uint32_t first = alloc.AllocUnits(4);
  const uint32_t context = alloc.AllocContext();
  while (alloc.AllocUnits(128) != 0) {
  }
  alloc.Reset();
  EXPECT_EQ(alloc.AllocUnits(4), first);
  EXPECT_EQ(alloc.AllocContext(), context);
  // The reserve is held back again.
  while (alloc.AllocUnits(128) != 0) {
  }
  EXPECT_EQ(alloc.AllocUnits(128), kBase + 127 * 128 * kPPMdUnitSize);
}

}  // namespace
}  // namespace orrivane
