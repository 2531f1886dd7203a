// TKDXCriticalSection: the re-entrant critical section of a database data,
// which knows how many levels its owning thread holds.
//
// A cursor that must wait for a lock of another session (Post, Delete)
// leaves every level it holds while it sleeps, so that the other threads of
// the process, among them the one that will release the lock, can work on
// the database; afterwards it takes the same number of levels again. A plain
// recursive mutex cannot tell how many levels that is.
//
// It meets the standard Lockable requirements, so std::lock_guard and
// std::unique_lock work on it.
#pragma once

#include <cstdint>
#include <mutex>

namespace orrivane {

class TKDXCriticalSection {
 public:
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

  // Leaves every level the calling thread holds (it must hold at least
  // one); answers how many that were, for Reenter.
  int32_t LeaveAll();
  // Takes Depth levels again (the answer of LeaveAll).
  void Reenter(int32_t Depth);

 private:
  std::recursive_mutex FMutex;
  // Levels held by the owning thread; read and written only while held.
  int32_t FDepth = 0;
};

// Leaves every level of Section for a scope and takes them again at its end,
// exceptions included.
class TKDXSectionRelease {
 public:
  explicit TKDXSectionRelease(TKDXCriticalSection& Section) : FSection(Section), FDepth(Section.LeaveAll()) {}
  ~TKDXSectionRelease() { FSection.Reenter(FDepth); }
  TKDXSectionRelease(const TKDXSectionRelease&) = delete;
  TKDXSectionRelease& operator=(const TKDXSectionRelease&) = delete;

 private:
  TKDXCriticalSection& FSection;
  int32_t FDepth;
};

}  // namespace orrivane
