// The engine's date and time values and their conversion to and from the
// platform's TDateTime.
//
// A DATE is an Int32 day number counting from 0001-01-01 = day 1 in the
// proleptic Gregorian calendar (day 693594 is 1899-12-30, the zero of
// TDateTime); a TIME is an Int32 count of milliseconds since midnight; a
// DATETIME is a TKDXTimeStamp, 8 bytes in a value buffer: Date Int32 at
// offset 0, Time Int32 at offset 4, little-endian.
//
// A negative TDateTime splits into a day number and a negative millisecond
// count whose sum is the same value again: fractional parts keep the sign.
#pragma once

#include <cstdint>

#include "platform/rtl/DateTime.h"

namespace orrivane {

struct TKDXTimeStamp {
  int32_t Date = 0;  // day number, 1 = 0001-01-01
  int32_t Time = 0;  // milliseconds since midnight
};

inline constexpr int32_t DateDelta = 693594;          // day number of 1899-12-30
inline constexpr int32_t MSecsPerDay = 86'400'000;

// Day - 693594; exact for every Int32 day number.
TDateTime EngineDateToDateTime(int32_t Day);
// Trunc(X) + 693594. Raises EIntOverflow when X is not a number or the day
// does not fit an Int32.
int32_t DateTimeToEngineDate(TDateTime X);
// The fractional part of Ms / 86,400,000.
TDateTime EngineTimeToDateTime(int32_t Ms);
// The fractional part of X in milliseconds, rounded half to even. A fraction
// that rounds to a whole day gives 0 (midnight): a lone time has no day to
// carry into.
int32_t DateTimeToEngineTime(TDateTime X);
TDateTime EngineTimeStampToDateTime(const TKDXTimeStamp& TS);
// Date and time of X; a time that rounds to a whole day carries into Date.
TKDXTimeStamp DateTimeToEngineTimeStamp(TDateTime X);

}  // namespace orrivane
