// The one source of time and sleeps for the engine: tick counts, sleeps,
// the random delays of lock polling and of RAND, and the calendar time that
// NOW and its relatives read. Lock waits of 90 seconds run through it,
// so tests hand the engine an environment with a fake clock whose sleeps only
// advance its tick count.
#pragma once

#include <cstdint>

#include "platform/rtl/CalendarSource.h"

namespace orrivane {

class Clock : public CalendarSource {
 public:
  virtual ~Clock() = default;
  // Milliseconds since an arbitrary start; wraps like a 32-bit tick counter.
  virtual uint32_t TickCount() = 0;
  // Blocks the calling thread for Ms milliseconds.
  virtual void Sleep(uint32_t Ms) = 0;
  // A pseudo-random integer in [0, Range); 0 when Range is 0.
  virtual uint32_t Random(uint32_t Range) = 0;
  // CalendarTime() comes from CalendarSource.
};

// The operating system's clock: a monotonic millisecond tick, real sleeps,
// a random generator seeded once per process, and the local wall-clock time. Engine objects reach it
// only through their environment (platform/os/Env.h).
Clock& SystemClock();

// A clock for tests: time moves only when someone sleeps or calls Advance;
// the calendar starts at 1970-01-01 00:00 unless set and moves with it.
class ManualClock : public Clock {
 public:
  uint32_t TickCount() override { return FNow; }
  void Sleep(uint32_t Ms) override {
    FNow += Ms;
    FCalendar += Ms;
    FSlept += Ms;
    ++FSleeps;
  }
  uint32_t Random(uint32_t Range) override { return Range == 0 ? 0 : FNextRandom % Range; }
  int64_t CalendarTime() override { return FCalendar; }

  void Advance(uint32_t Ms) {
    FNow += Ms;
    FCalendar += Ms;
  }
  void SetCalendarTime(int64_t Ms) { FCalendar = Ms; }
  uint64_t SleptMs() const { return FSlept; }
  uint64_t SleepCount() const { return FSleeps; }
  void SetRandom(uint32_t Value) { FNextRandom = Value; }

 private:
  uint32_t FNow = 0;
  int64_t FCalendar = 0;
  uint64_t FSlept = 0;
  uint64_t FSleeps = 0;
  uint32_t FNextRandom = 0;
};

}  // namespace orrivane
