// Date and time converters. Day numbers are widened to 64 bits before the
// shift to the platform's zero, so every Int32 day number converts exactly.
#include "engine/foundation/value/KDXTimeStamp.h"

#include <cmath>

#include "platform/rtl/CheckedMath.h"
#include "platform/rtl/Exception.h"

namespace orrivane {
namespace {

// X - Trunc(X): keeps the sign of X. Not a number for NaN and infinities.
double FractionOf(double X) { return X - std::trunc(X); }

// The fractional part of X in milliseconds, rounded half to even (the
// default rounding mode); may be +-MSecsPerDay just below a whole day.
int32_t RoundedMilliseconds(TDateTime X) {
  double ms = std::nearbyint(FractionOf(X) * MSecsPerDay);
  if (!(std::fabs(ms) <= MSecsPerDay)) throw EIntOverflow();  // NaN
  return static_cast<int32_t>(ms);
}

}  // namespace

TDateTime EngineDateToDateTime(int32_t Day) { return static_cast<double>(int64_t{Day} - DateDelta); }

int32_t DateTimeToEngineDate(TDateTime X) {
  double day = std::trunc(X) + DateDelta;
  // The range test is false for NaN as well.
  if (!(day >= INT32_MIN && day <= INT32_MAX)) throw EIntOverflow();
  return static_cast<int32_t>(day);
}

TDateTime EngineTimeToDateTime(int32_t Ms) { return FractionOf(static_cast<double>(Ms) / MSecsPerDay); }

int32_t DateTimeToEngineTime(TDateTime X) {
  int32_t ms = RoundedMilliseconds(X);
  return ms % MSecsPerDay;
}

TDateTime EngineTimeStampToDateTime(const TKDXTimeStamp& TS) {
  return EngineDateToDateTime(TS.Date) + EngineTimeToDateTime(TS.Time);
}

TKDXTimeStamp DateTimeToEngineTimeStamp(TDateTime X) {
  TKDXTimeStamp ts;
  ts.Date = DateTimeToEngineDate(X);
  int32_t ms = RoundedMilliseconds(X);
  // A fraction a hair below a whole day rounds to MSecsPerDay, which is no
  // time of day: it is the next (for negative values the previous) midnight.
  if (ms == MSecsPerDay || ms == -MSecsPerDay) {
    ts.Date = CheckedAdd(ts.Date, ms / MSecsPerDay);
    ms = 0;
  }
  ts.Time = ms;
  return ts;
}

}  // namespace orrivane
