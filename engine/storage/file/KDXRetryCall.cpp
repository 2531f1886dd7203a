// RetryCall; see the header.
#include "engine/storage/file/KDXRetryCall.h"


namespace orrivane {

bool RetryCall(Clock& Time, int32_t Tries, uint32_t SleepMs, const std::function<bool()>& Test) {
  for (int32_t i = 0; i < Tries; ++i) {
    // No sleep before the first call or after the last: 3 tries 20 ms apart sleep 40 ms at most.
    if (i > 0) Time.Sleep(SleepMs);
    if (Test()) return true;
  }
  return false;
}

}  // namespace orrivane
