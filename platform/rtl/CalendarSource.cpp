// The machine's wall clock, read in the local time zone.
#include "platform/rtl/CalendarSource.h"

#include <chrono>
#include <ctime>

namespace orrivane {
namespace {

class LocalCalendar : public CalendarSource {
 public:
  int64_t CalendarTime() override {
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local{};
    localtime_r(&seconds, &local);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
    // The local milliseconds are the UTC milliseconds since the epoch plus the zone's offset east
    // of UTC (tm_gmtoff, in seconds) for that moment. For example, at UTC+2 this adds 7,200,000,
    // and summer time is included when it is in force.
    return static_cast<int64_t>(ms) + static_cast<int64_t>(local.tm_gmtoff) * 1000;
  }
};

}  // namespace

CalendarSource& SystemCalendar() {
  static LocalCalendar calendar;
  return calendar;
}

}  // namespace orrivane
