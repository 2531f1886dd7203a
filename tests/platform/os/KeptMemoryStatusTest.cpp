#include "platform/os/KeptMemoryStatus.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace orrivane {
namespace {

// A status whose figure the test sets, counting how often it is read.
class CountingMemoryStatus : public MemoryStatus {
 public:
  int64_t AvailablePhysicalMemory() override {
    ++Reads;
    return Bytes;
  }
  int64_t Bytes = 0;
  int Reads = 0;
};

// A reading is kept for the interval of the given clock and taken again
// once the interval has passed, also across the wrap of the tick count.
TEST(KeptMemoryStatus, ReadsAgainOnlyAfterTheIntervalOfItsClock) {
  struct Step {
    uint32_t AdvanceMs;
    int64_t Figure;  // the source's figure from this step on
    int64_t Seen;
    int Reads;
  };
  const uint32_t kept = KeptMemoryStatus::KeptForMs;
  for (uint32_t start : {0u, UINT32_MAX - kept / 2}) {
    SCOPED_TRACE(start);
    CountingMemoryStatus source;
    ManualClock clock;
    clock.Advance(start);
    KeptMemoryStatus status(source, clock);
    for (const Step& s : std::vector<Step>{{0, 5000, 5000, 1},
                                           {0, 3000, 5000, 1},
                                           {kept - 1, 3000, 5000, 1},
                                           {1, 3000, 3000, 2},
                                           {kept / 2, 0, 3000, 2},
                                           {kept, 0, 0, 3}}) {
      clock.Advance(s.AdvanceMs);
      source.Bytes = s.Figure;
      EXPECT_EQ(status.AvailablePhysicalMemory(), s.Seen) << clock.TickCount();
      EXPECT_EQ(source.Reads, s.Reads) << clock.TickCount();
    }
  }
}

}  // namespace
}  // namespace orrivane
