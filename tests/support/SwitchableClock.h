// A clock that passes every call to a target clock the test may change at
// any moment, for tests that give objects already made another clock for a
// while (a slow clock for one wait, a probing clock for another). Objects
// keep the switchable clock in their environment; Use swaps the target for
// the lifetime of a guard.
#pragma once

#include <cstdint>

#include "platform/os/Clock.h"

namespace orrivane::testing {

class SwitchableClock : public Clock {
 public:
  explicit SwitchableClock(Clock& Target) : FTarget(&Target) {}

  uint32_t TickCount() override { return FTarget->TickCount(); }
  void Sleep(uint32_t Ms) override { FTarget->Sleep(Ms); }
  uint32_t Random(uint32_t Range) override { return FTarget->Random(Range); }
  int64_t CalendarTime() override { return FTarget->CalendarTime(); }

  // Passes every later call to Target.
  void SetTarget(Clock& Target) { FTarget = &Target; }

  // Makes Target the clock until the guard goes, then restores the one before.
  class Use {
   public:
    Use(SwitchableClock& Switch, Clock& Target) : FSwitch(Switch), FPrevious(Switch.FTarget) {
      Switch.FTarget = &Target;
    }
    ~Use() { FSwitch.FTarget = FPrevious; }
    Use(const Use&) = delete;
    Use& operator=(const Use&) = delete;

   private:
    SwitchableClock& FSwitch;
    Clock* FPrevious;
  };

 private:
  Clock* FTarget;  // not owned
};

}  // namespace orrivane::testing
