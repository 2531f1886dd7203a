// The system clock: a monotonic millisecond tick, nanosleep, a random
// generator seeded per process (so that two processes polling one lock do
// not sleep in step), and the runtime library's wall clock.
#include "platform/os/Clock.h"

#include <chrono>
#include <mutex>
#include <random>
#include <thread>

namespace orrivane {
namespace {

class SystemClockImpl : public Clock {
 public:
  uint32_t TickCount() override {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now().time_since_epoch());
    return static_cast<uint32_t>(ms.count());
  }
  void Sleep(uint32_t Ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(Ms)); }
  uint32_t Random(uint32_t Range) override {
    if (Range == 0) return 0;
    std::lock_guard<std::mutex> g(FLock);
    if (!FSeeded) {
      std::random_device rd;
      FEngine.seed(rd());
      FSeeded = true;
    }
    return std::uniform_int_distribution<uint32_t>(0, Range - 1)(FEngine);
  }
  int64_t CalendarTime() override { return SystemCalendar().CalendarTime(); }

 private:
  std::mutex FLock;
  std::mt19937 FEngine;
  bool FSeeded = false;
};

}  // namespace

Clock& SystemClock() {
  static SystemClockImpl clock;
  return clock;
}

}  // namespace orrivane
