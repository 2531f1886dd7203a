// TCriticalSection: a re-entrant lock that knows how deeply its owner holds
// it, so that a long wait can leave it at every level and take it back to
// the same depth afterwards (other threads of the process are not stalled
// for the length of a lock wait).
//
// Usable with std::lock_guard / std::unique_lock (lock, unlock, try_lock).
#pragma once

#include <cstdint>
#include <mutex>

namespace orrivane {

class TCriticalSection {
 public:
  TCriticalSection() = default;
  TCriticalSection(const TCriticalSection&) = delete;
  TCriticalSection& operator=(const TCriticalSection&) = delete;

  void lock() {
    FMutex.lock();
    ++FDepth;
  }
  bool try_lock() {
    if (!FMutex.try_lock()) return false;
    ++FDepth;
    return true;
  }
  void unlock() {
    --FDepth;
    FMutex.unlock();
  }

  // Levels the calling thread holds (0 when another thread or nobody holds
  // the section).
  int32_t HeldLevels() {
    if (!try_lock()) return 0;
    const int32_t depth = FDepth - 1;
    unlock();
    return depth;
  }

  // Leaves every level the calling thread holds and answers how many there
  // were.
  int32_t LeaveAll() {
    const int32_t depth = HeldLevels();
    for (int32_t i = 0; i < depth; ++i) unlock();
    return depth;
  }
  // Takes the section back to Depth levels.
  void EnterAgain(int32_t Depth) {
    for (int32_t i = 0; i < Depth; ++i) lock();
  }

 private:
  std::recursive_mutex FMutex;
  int32_t FDepth = 0;  // changed only by the owner while it holds FMutex
};

// Leaves Section (when given) at every level the calling thread holds for a
// scope, and takes it back to that depth after.
class TCriticalSectionLeave {
 public:
  explicit TCriticalSectionLeave(TCriticalSection* Section)
      : FSection(Section), FDepth(FSection ? FSection->LeaveAll() : 0) {}
  ~TCriticalSectionLeave() {
    if (FSection) FSection->EnterAgain(FDepth);
  }
  TCriticalSectionLeave(const TCriticalSectionLeave&) = delete;
  TCriticalSectionLeave& operator=(const TCriticalSectionLeave&) = delete;

 private:
  TCriticalSection* FSection;
  int32_t FDepth;
};

}  // namespace orrivane
