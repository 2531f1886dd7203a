// A manual clock that lets a test act while the code under test sleeps:
// every sleep calls the test back with its length and the number of sleeps
// so far (to let a peer process go at a chosen point of a wait), and the
// sleeps of one chosen length (the delay of the wait under test) are counted.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/os/Clock.h"

namespace orrivane::testing {

class CallbackClock : public ManualClock {
 public:
  void Sleep(uint32_t Ms) override {
    ManualClock::Sleep(Ms);
    if (Ms == Counted) ++Count;
    if (OnSleep) OnSleep(Ms, static_cast<int64_t>(SleepCount()));
  }

  uint32_t Counted = 0;  // the length of the sleeps Count counts
  int64_t Count = 0;
  std::function<void(uint32_t Ms, int64_t Sleeps)> OnSleep;
};

}  // namespace orrivane::testing
