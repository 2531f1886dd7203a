// A manual clock that lets a test act while the code under test sleeps:
// every sleep calls the test back with the number of sleeps so far (to let
// a peer process go at a chosen point of a wait).
#pragma once

#include <cstdint>
#include <functional>

#include "platform/os/Clock.h"

namespace orrivane::testing {

class CallbackClock : public ManualClock {
 public:
  void Sleep(uint32_t Ms) override {
    ManualClock::Sleep(Ms);
    if (OnSleep) OnSleep(static_cast<int64_t>(SleepCount()));
  }

  std::function<void(int64_t)> OnSleep;
};

}  // namespace orrivane::testing
