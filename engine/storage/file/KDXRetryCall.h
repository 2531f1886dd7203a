// RetryCall: the polling loop behind every wait for a file-area lock byte of
// the disk engine. Byte locks never block; a caller that must wait asks again
// after a pause, through the injectable clock, so tests of long waits run at
// once.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/os/Clock.h"

namespace orrivane {

// Calls Test up to Tries times, sleeping SleepMs on Time between two calls;
// true at the first success, false when every call failed (or Tries is 0 or
// below).
bool RetryCall(Clock& Time, int32_t Tries, uint32_t SleepMs, const std::function<bool()>& Test);

// The common wait for a file-area byte: 4500 tries 20 ms apart (90 seconds).
constexpr int32_t FileAreaLockTries = 4500;
constexpr uint32_t FileAreaLockSleepMs = 20;

}  // namespace orrivane
