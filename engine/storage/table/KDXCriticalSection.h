// TKDXCriticalSection: the re-entrant critical section of a database data,
// which knows how many levels its owning thread holds: the platform's
// TCriticalSection.
//
// A cursor that must wait for a lock of another session (Post, Delete)
// leaves every level it holds while it sleeps, so that the other threads of
// the process, among them the one that will release the lock, can work on
// the database; afterwards it takes the same number of levels again.
#pragma once

#include "platform/os/CriticalSection.h"

namespace orrivane {

using TKDXCriticalSection = TCriticalSection;

// Leaves every level of Section for a scope and takes them again at its end,
// exceptions included.
class TKDXSectionRelease {
 public:
  explicit TKDXSectionRelease(TKDXCriticalSection& Section) : FLeave(&Section) {}

 private:
  TCriticalSectionLeave FLeave;
};

}  // namespace orrivane
