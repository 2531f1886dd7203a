// TKDXPageArena: page buffers for the pages a session adds, carved from a few
// large blocks instead of one heap block per page.
//
// A session that writes many pages keeps every one of them until it commits,
// so a heap block per page costs an allocation each and scatters them among
// the row buffers the session makes meanwhile. The arena takes blocks of the
// engine's memory manager (so its counters see every byte), each holding a
// run of page-sized slots, and hands the slots out; a slot given back is the
// next one handed out. Blocks grow geometrically up to a fixed number of
// slots, so a session of a few pages takes little and a large one few blocks.
// Release gives every block back once no slot is in use: the page store calls
// it when the session has committed or rolled back.
//
// Not safe for concurrent use: the page store's callers hold its lock.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/foundation/base/KDXMemory.h"

namespace orrivane {

class TKDXPageArena {
 public:
  TKDXPageArena() = default;
  TKDXPageArena(const TKDXPageArena&) = delete;
  TKDXPageArena& operator=(const TKDXPageArena&) = delete;

  // A slot of Size bytes, 16-byte aligned, contents undefined. Size must be
  // the same for every slot while any block is held; raises what the memory
  // manager raises when no block can be had.
  uint8_t* Take(int32_t Size);
  // Gives a slot of this arena back.
  void Give(uint8_t* Slot);
  // Gives every block back when no slot is in use; otherwise nothing.
  void Release();

  int32_t SlotsInUse() const { return FInUse; }
  int32_t BlockCount() const { return static_cast<int32_t>(FBlocks.size()); }

 private:
  void Grow(int32_t Size);

  std::vector<TKDXMemBlock> FBlocks;
  std::vector<uint8_t*> FFree;  // slots given back or not yet handed out
  int32_t FSlotSize = 0;        // Size rounded up to 16
  int32_t FInUse = 0;
};

}  // namespace orrivane
