#include "engine/storage/page/KDXPageArena.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

#include "engine/foundation/base/KDXMemory.h"
#include "tests/support/Raised.h"

namespace orrivane {
namespace {

// Slots are distinct, aligned and fully writable; the memory manager counts
// every block the arena holds, and Release gives all of it back once no slot
// is in use. Counts cover no slot, a slot, the first block's bound (4), one
// past it, and many blocks.
TEST(KDXPageArena, SlotsAreDistinctAlignedAndCountedUntilReleased) {
  for (int32_t count : {0, 1, 4, 5, 300}) {
    for (int32_t size : {64, 4096, 4100}) {
      const int64_t before = KDXMemoryManager->Allocated();
      TKDXPageArena arena;
      std::vector<uint8_t*> slots;
      for (int32_t i = 0; i < count; ++i) {
        uint8_t* slot = arena.Take(size);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(slot) % 16, 0u);
        std::memset(slot, i & 0xFF, static_cast<size_t>(size));
        slots.push_back(slot);
      }
      for (int32_t i = 0; i < count; ++i)
        EXPECT_EQ(slots[i][size - 1], i & 0xFF) << count << " " << size << " " << i;  // no slot overlaps another
      EXPECT_EQ(std::set<uint8_t*>(slots.begin(), slots.end()).size(), slots.size());
      EXPECT_EQ(arena.SlotsInUse(), count);
      EXPECT_GE(KDXMemoryManager->Allocated() - before, int64_t{count} * size);

      if (count > 0) {
        arena.Release();  // slots in use: nothing goes
        EXPECT_GT(arena.BlockCount(), 0);
      }
      for (uint8_t* slot : slots) arena.Give(slot);
      arena.Release();
      EXPECT_EQ(arena.BlockCount(), 0);
      EXPECT_EQ(KDXMemoryManager->Allocated(), before) << count << " " << size;
    }
  }
}

// A slot given back is the next one handed out: a session that frees and
// adds pages in turn takes no new block.
TEST(KDXPageArena, AGivenBackSlotIsReused) {
  TKDXPageArena arena;
  std::vector<uint8_t*> held;
  for (int i = 0; i < 4; ++i) held.push_back(arena.Take(4096));
  const int32_t blocks = arena.BlockCount();
  for (int i = 0; i < 100; ++i) {
    uint8_t* slot = held.back();
    held.pop_back();
    arena.Give(slot);
    held.push_back(arena.Take(4096));
    EXPECT_EQ(held.back(), slot);
  }
  EXPECT_EQ(arena.BlockCount(), blocks);
  for (uint8_t* slot : held) arena.Give(slot);
}

// Another slot size while slots are in use is refused; once every slot is
// back the arena starts over with the new size.
TEST(KDXPageArena, SlotSizeChangesOnlyWhenEmpty) {
  TKDXPageArena arena;
  uint8_t* slot = arena.Take(4096);
  EXPECT_EQ(RaisedBy([&] { arena.Take(8192); }), (Raised{20039, "Invalid page modification - Native error: 20039"}));
  arena.Give(slot);
  slot = arena.Take(8192);
  std::memset(slot, 1, 8192);
  arena.Give(slot);
  arena.Release();
}

// Near the memory limit a block of several slots does not fit, but a page
// still does: the arena takes it alone. Past the limit the memory manager's
// refusal comes through.
TEST(KDXPageArena, NearTheMemoryLimitSlotsComeOneAtATime) {
  const int64_t limit = KDXMemoryManager->Limit();
  TKDXPageArena arena;
  KDXMemoryManager->SetLimit(KDXMemoryManager->Allocated() + 4096 + 100);
  uint8_t* slot = arena.Take(4096);
  std::memset(slot, 7, 4096);
  EXPECT_EQ(arena.BlockCount(), 1);
  Raised raised = RaisedBy([&] { arena.Take(4096); });
  KDXMemoryManager->SetLimit(limit);
  EXPECT_EQ(raised.Code, 30004) << raised;
  EXPECT_EQ(raised.Message.rfind("Memory limit exceeded (Limit = ", 0), 0u) << raised;
  arena.Give(slot);
  arena.Release();
}

}  // namespace
}  // namespace orrivane
