// Where "now" comes from as a calendar date and time: the one thing date
// texts need of a clock (a year left out, a two-digit year). The runtime
// library names only this; the operating system's clock is one, and tests
// hand a fixed one.
#pragma once

#include <cstdint>

namespace orrivane {

class CalendarSource {
 public:
  virtual ~CalendarSource() = default;
  // The local date and time: milliseconds since 1970-01-01 00:00 of the
  // local time zone. Not monotonic: the calendar may be set back.
  virtual int64_t CalendarTime() = 0;
};

// The machine's wall clock in its local time zone.
CalendarSource& SystemCalendar();

}  // namespace orrivane
