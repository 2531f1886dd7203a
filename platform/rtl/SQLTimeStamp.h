// TSQLTimeStamp: the calendar record of an SQL time stamp, each part in its
// own field, as data-access code passes time-stamp values around.
#pragma once

#include <cstdint>

namespace orrivane {

struct TSQLTimeStamp {
  int16_t Year = 0;
  uint16_t Month = 0;
  uint16_t Day = 0;
  uint16_t Hour = 0;
  uint16_t Minute = 0;
  uint16_t Second = 0;
  uint32_t Fractions = 0;  // milliseconds
  bool operator==(const TSQLTimeStamp&) const = default;
};

}  // namespace orrivane
