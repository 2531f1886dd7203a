// RetryCall; see the header.
#include "engine/storage/file/KDXRetryCall.h"

#include "platform/os/Clock.h"

namespace orrivane {

bool RetryCall(int32_t Tries, uint32_t SleepMs, const std::function<bool()>& Test) {
  for (int32_t i = 0; i < Tries; ++i) {
    if (i > 0) CurrentClock().Sleep(SleepMs);
    if (Test()) return true;
  }
  return false;
}

}  // namespace orrivane
