// Converters between the engine's day numbers, millisecond counts and time
// stamps and the platform's TDateTime.
#include "engine/foundation/value/KDXTimeStamp.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/rtl/Exception.h"

namespace orrivane {
namespace {

TEST(KDXTimeStamp, SplitsDateTimesIntoDayAndMilliseconds) {
  struct Case {
    TDateTime X;
    int32_t Date, Time;
  };
  const Case cases[] = {
      {0.0, 693594, 0},                     // 1899-12-30, the platform's zero
      {0.5, 693594, 43'200'000},            // 1899-12-30 12:00
      {-693593.0, 1, 0},                    // 0001-01-01 00:00
      {45322.25, 738'916, 21'600'000},      // 2024-01-31 06:00
      {-1.25, 693593, -21'600'000},         // negative: both parts keep the sign
      {1.0 / 2048, 693594, 42'188},         // 42,187.5 ms: halves go to even
      {3.0 / 2048, 693594, 126'562},        // 126,562.5 ms
      {1.9999999999, 693596, 0},            // rounds to a whole day: carries
      {-1.9999999999, 693592, 0},           // and backwards for negative values
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.X);
    TKDXTimeStamp ts = DateTimeToEngineTimeStamp(c.X);
    EXPECT_EQ(ts.Date, c.Date);
    EXPECT_EQ(ts.Time, c.Time);
    EXPECT_EQ(DateTimeToEngineDate(c.X), int32_t(std::trunc(c.X) + 693594));
    // The parts add up to the value again, to the half millisecond.
    EXPECT_NEAR(EngineTimeStampToDateTime(ts), c.X, 0.5 / 86'400'000 + 1e-12);
  }
}

TEST(KDXTimeStamp, LoneTimesStayWithinTheDay) {
  EXPECT_EQ(DateTimeToEngineTime(0.75), 64'800'000);
  EXPECT_EQ(DateTimeToEngineTime(-0.75), -64'800'000);
  EXPECT_EQ(DateTimeToEngineTime(1.9999999999), 0);  // midnight, not 86,400,000
  EXPECT_EQ(DateTimeToEngineTime(5.0), 0);
  EXPECT_DOUBLE_EQ(EngineTimeToDateTime(43'200'000), 0.5);
  EXPECT_DOUBLE_EQ(EngineTimeToDateTime(86'400'000 + 21'600'000), 0.25);  // whole days drop out
  EXPECT_DOUBLE_EQ(EngineTimeToDateTime(-21'600'000), -0.25);
}

TEST(KDXTimeStamp, DayNumbersConvertExactlyOverTheirWholeRange) {
  EXPECT_EQ(EngineDateToDateTime(693594), 0.0);
  EXPECT_EQ(EngineDateToDateTime(1), -693593.0);
  EXPECT_EQ(EngineDateToDateTime(738'916), 45322.0);
  EXPECT_EQ(EngineDateToDateTime(INT32_MIN), double(INT32_MIN) - 693594);
  EXPECT_EQ(EngineDateToDateTime(-2'146'790'054), -2'147'483'648.0);
  EXPECT_EQ(EngineTimeStampToDateTime({693595, 43'200'000}), 1.5);
}

TEST(KDXTimeStamp, UnrepresentableDateTimesRaise) {
  const TDateTime bad[] = {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity(), 3e9, -3e9};
  for (TDateTime x : bad) {
    SCOPED_TRACE(x);
    EXPECT_THROW(DateTimeToEngineDate(x), EIntOverflow);
    EXPECT_THROW(DateTimeToEngineTimeStamp(x), EIntOverflow);
  }
  EXPECT_THROW(DateTimeToEngineTime(std::numeric_limits<double>::quiet_NaN()), EIntOverflow);
}

}  // namespace
}  // namespace orrivane
