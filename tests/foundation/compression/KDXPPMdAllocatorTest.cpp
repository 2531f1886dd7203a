// The PPM sub-allocator: blocks never overlap each other or the text, freed
// blocks come back whole after gluing, and exhaustion is reported as 0. A
// fault here would not break round trips (the coder and the decoder would
// share it), so it is checked on its own.
#include "engine/foundation/compression/KDXPPMdAllocator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

namespace orrivane {
namespace {

constexpr uint32_t kSize = 96 * 1024;

// Live blocks by offset, each filled with its own non-zero byte.
class TBlocks {
 public:
  explicit TBlocks(TKDXPPMdAllocator& A) : FAlloc(A) {}

  void Add(uint32_t Block, unsigned Units) {
    ASSERT_NE(Block, 0u);
    ASSERT_GE(Block, 4u);
    ASSERT_LE(Block + Units * kPPMdUnitSize, 4 + kSize);
    uint8_t fill = static_cast<uint8_t>(1 + FNext++ % 250);
    std::memset(FAlloc.At(Block), fill, Units * kPPMdUnitSize);
    FLive[Block] = {Units, fill};
  }
  void Remove(uint32_t Block) { FLive.erase(Block); }
  // Every live block still holds its fill, and the text its bytes.
  void Verify(uint32_t TextEnd) const {
    for (uint32_t i = 4; i < TextEnd; i++) ASSERT_EQ(FAlloc.At(i)[0], 0x5A) << "text byte " << i;
    uint32_t end = 0;
    for (const auto& [block, entry] : FLive) {
      ASSERT_GE(block, end) << "blocks overlap";
      ASSERT_GE(block, TextEnd) << "block inside the text";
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

TEST(PPMAllocator, RandomTrafficKeepsBlocksApartUntilExhaustion) {
  TKDXPPMdAllocator alloc;
  ASSERT_TRUE(alloc.Start(kSize));
  std::mt19937 random(9);
  // Some text first: the units must not be carved out of it later.
  while (alloc.Text() < 2000) ASSERT_TRUE(alloc.PutText(0x5A));
  const uint32_t textEnd = alloc.Text();

  struct TBlock {
    uint32_t Offset;
    unsigned Units;
  };
  std::vector<TBlock> blocks;
  TBlocks check(alloc);
  int failures = 0;
  for (int step = 0; step < 20000 && failures < 50; step++) {
    unsigned op = random() % 10;
    if (op < 5 || blocks.empty()) {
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
    if (step % 97 == 0) check.Verify(textEnd);
  }
  check.Verify(textEnd);
  EXPECT_EQ(failures, 50) << "the memory never ran out";

  // With everything freed, gluing gives the units back as whole blocks. It is
  // throttled: it runs once per 256 requests that had to fall back to the
  // text area, so keep asking past that.
  for (const TBlock& b : blocks) {
    alloc.FreeUnits(b.Offset, b.Units);
    check.Remove(b.Offset);
  }
  unsigned big = 0;
  for (int attempt = 0; attempt < 600; attempt++) {
    uint32_t block = alloc.AllocUnits(128);
    if (block == 0) continue;
    check.Add(block, 128);
    big++;
  }
  check.Verify(textEnd);
  // The units area is 7/8 of the memory; a block or two goes to the pieces
  // around the unused gap.
  EXPECT_GE(big, kSize * 7 / 8 / kPPMdUnitSize / 128 - 2);
}

TEST(PPMAllocator, ResetForgetsEverything) {
  TKDXPPMdAllocator alloc;
  ASSERT_TRUE(alloc.Start(kSize));
  uint32_t first = alloc.AllocUnits(4);
  while (alloc.AllocUnits(128) != 0) {
  }
  alloc.Reset();
  EXPECT_EQ(alloc.Text(), 4u);
  EXPECT_EQ(alloc.AllocUnits(4), first);
}

}  // namespace
}  // namespace orrivane
