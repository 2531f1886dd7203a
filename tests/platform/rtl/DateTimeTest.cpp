/*
 * Tests the TDateTime value, a day count from 1899-12-30 with the time of day as its fraction. It
 * covers encoding and decoding days and times, refusing impossible dates, writing and parsing text
 * under the process-wide format settings, and turning millisecond calendar time into a value.
 * Tests that change FormatSettings() hold a FormatSettingsGuard and start from a default
 * TFormatSettings or the dotted locale, so separators and patterns are known. Failed conversions
 * are checked two ways: Try functions return false and leave their output as it was, and the
 * throwing forms raise EConvertError quoting the input.
 */
#include "platform/rtl/DateTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <limits>

#include "platform/os/Clock.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FormatSettings.h"
#include "tests/support/FormatSettingsGuard.h"

namespace orrivane {
namespace {

// Comma decimals, dot thousands, day.month.year dates and 24-hour times; fields not set here keep
// whatever the settings already held.
void UseDottedLocale() {
  TFormatSettings& fs = FormatSettings();
  fs.DecimalSeparator = ',';
  fs.ThousandSeparator = '.';
  fs.DateSeparator = '.';
  fs.TimeSeparator = ':';
  fs.ShortDateFormat = "dd.mm.yyyy";
  fs.LongTimeFormat = "hh:nn:ss";
}

// Year of the machine's local date, which a date text without a year is expected to take when the
// settings give no calendar of their own.
int ThisYear() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return local.tm_year + 1900;
}

// Call must throw EConvertError with exactly Message; a normal return records a failure, and other
// exception types pass through and fail the test.
template <typename F>
void ExpectConvertError(F&& Call, const std::string& Message) {
  try {
    Call();
    ADD_FAILURE() << "no EConvertError, expected: " << Message;
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), Message);
  }
}

TEST(DateTime, CalendarDaysEncodeAndDecodeBothWays) {
  struct Case {
    int Y, M, D;
    double Value;
    int WeekDay;  // 1 = Sunday
  };
  // Day 0 is 1899-12-30 and 1970-01-01 is 25569. 1900-03-01 is 61 because 1900 has no Feb 29. Days
  // before day 0 count down to -693593 for 0001-01-01. WeekDay counts Sunday as 1, so day 0, a
  // Saturday, gives 7.
  const Case cases[] = {
      {1899, 12, 30, 0, 7},       {1899, 12, 29, -1, 6},     {1900, 3, 1, 61, 5},
      {1970, 1, 1, 25569, 5},     {2000, 2, 29, 36585, 3},   {1600, 2, 29, -109512, 3},
      {2024, 6, 5, 45448, 4},     {1, 1, 1, -693593, 2},     {9999, 12, 31, 2958465, 6},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(EncodeDate(c.Y, c.M, c.D), c.Value) << c.Y << "-" << c.M << "-" << c.D;
    int y, m, d;
    // a time of day moves away from zero on either side of 1899-12-30
    DecodeDate(c.Value + (c.Value < 0 ? -0.75 : 0.75), y, m, d);
    // Packing as y*10000+m*100+d compares all three fields in one expectation, so 2024-06-05
    // becomes 20240605.
    EXPECT_EQ(y * 10000 + m * 100 + d, c.Y * 10000 + c.M * 100 + c.D) << c.Value;
    EXPECT_EQ(DayOfWeek(c.Value), c.WeekDay) << c.Value;
  }
}

TEST(DateTime, DaysThatDoNotExistAreRefused) {
  // Feb 29 in non-leap years (1900 included, a century not divisible by 400), months 0 and 13,
  // April 31, day 0, and years 0 and 10000 outside 1..9999.
  const int invalid[][3] = {{2023, 2, 29}, {1900, 2, 29}, {2024, 13, 1}, {2024, 0, 1}, {2024, 4, 31},
                            {2024, 1, 0},  {0, 1, 1},     {10000, 1, 1}};
  for (const auto& c : invalid) {
    // Seeded with 123 so a refusal can be shown to leave the output untouched.
    TDateTime v = 123;
    EXPECT_FALSE(TryEncodeDate(c[0], c[1], c[2], v)) << c[0] << "-" << c[1] << "-" << c[2];
    EXPECT_EQ(v, 123);
  }
  ExpectConvertError([] { EncodeDate(2023, 2, 29); }, "Invalid argument to date encode");
  EXPECT_TRUE(IsLeapYear(2000));
  EXPECT_FALSE(IsLeapYear(2100));
  EXPECT_EQ(DaysInMonth(2024, 2), 29);
  EXPECT_EQ(DaysInMonth(2023, 2), 28);
  // A month outside 1..12 yields 0 days rather than raising.
  EXPECT_EQ(DaysInMonth(2023, 13), 0);
}

TEST(DateTime, TimesEncodeAndDecodeToTheMillisecond) {
  struct Case {
    int H, N, S, Ms;
  };
  const Case cases[] = {{0, 0, 0, 0}, {13, 7, 9, 0}, {23, 59, 59, 999}, {12, 0, 0, 1}, {6, 30, 15, 500}};
  for (const auto& c : cases) {
    TDateTime t = EncodeTime(c.H, c.N, c.S, c.Ms);
    int h, n, s, ms;
    // Adding a whole day before decoding checks that DecodeTime reads only the fraction.
    DecodeTime(EncodeDate(2024, 6, 5) + t, h, n, s, ms);
    EXPECT_EQ((((h * 100 + n) * 100 + s) * 1000) + ms, (((c.H * 100 + c.N) * 100 + c.S) * 1000) + c.Ms);
  }
  // Noon is exactly half a day: 12 / 24 = 0.5.
  EXPECT_EQ(EncodeTime(12, 0, 0, 0), 0.5);
  TDateTime v = 7;
  // Each component one past its limit, then a negative hour; v must keep 7 through all of them.
  EXPECT_FALSE(TryEncodeTime(24, 0, 0, 0, v));
  EXPECT_FALSE(TryEncodeTime(0, 60, 0, 0, v));
  EXPECT_FALSE(TryEncodeTime(0, 0, 60, 0, v));
  EXPECT_FALSE(TryEncodeTime(0, 0, 0, 1000, v));
  EXPECT_FALSE(TryEncodeTime(-1, 0, 0, 0, v));
  EXPECT_EQ(v, 7);
  ExpectConvertError([] { EncodeTime(25, 0, 0, 0); }, "Invalid argument to time encode");
}

// The integer part counts days back from 1899-12-30, and the fraction's magnitude is the time of
// day: -1.25 is day -1 (1899-12-29) plus 0.25 of a day, 06:00, not 18:00.
TEST(DateTime, NegativeValuesReadAsDayThenTheFractionsMagnitude) {
  struct Case {
    double Value;
    int Y, M, D, H, N;
  };
  const Case cases[] = {
      {-1.25, 1899, 12, 29, 6, 0},
      {-0.5, 1899, 12, 30, 12, 0},
      {-693593.5, 1, 1, 1, 12, 0},
      // a hair before midnight rounds into the next day
      {45448.9999999999, 2024, 6, 6, 0, 0},
  };
  for (const auto& c : cases) {
    int y, m, d, h, n, s, ms;
    DecodeDate(c.Value, y, m, d);
    DecodeTime(c.Value, h, n, s, ms);
    EXPECT_EQ(std::vector<int>({y, m, d, h, n}), std::vector<int>({c.Y, c.M, c.D, c.H, c.N})) << c.Value;
  }
}

TEST(DateTime, ValuesOutsideTheCalendarRaise) {
  int y, m, d;
  // Values below -693593 (0001-01-01), above 2958465 (9999-12-31), and NaN or infinity all raise.
  const double outside[] = {-693594.0, 2958466.0, 1e300, std::numeric_limits<double>::quiet_NaN(),
                            std::numeric_limits<double>::infinity()};
  for (double v : outside) EXPECT_THROW(DecodeDate(v, y, m, d), EConvertError) << v;
  // The message shows the value without fraction digits and says "date and time" although only the
  // date was asked for.
  ExpectConvertError([&] { DecodeDate(2958466.0, y, m, d); }, "'2958466' is not a valid date and time");
}

TEST(DateTime, TextFormsFollowTheDefaultSettings) {
  FormatSettingsGuard guard;
  // A default-constructed TFormatSettings gives month/day/year dates and 12-hour times with AM/PM.
  FormatSettings() = TFormatSettings();
  TDateTime day = EncodeDate(2024, 6, 5);
  struct Case {
    TDateTime Value;
    const char* Date;
    const char* Time;
    const char* Both;
  };
  // A value without a fraction prints as the date alone in DateTimeToStr. TimeToStr shows midnight
  // as 12:00:00 AM. The value 0.75 is 1899-12-30 at 18:00.
  const Case cases[] = {
      {day + EncodeTime(13, 7, 9, 0), "6/5/2024", "1:07:09 PM", "6/5/2024 1:07:09 PM"},
      {day + EncodeTime(0, 5, 0, 0), "6/5/2024", "12:05:00 AM", "6/5/2024 12:05:00 AM"},
      {day + EncodeTime(12, 0, 0, 0), "6/5/2024", "12:00:00 PM", "6/5/2024 12:00:00 PM"},
      {day, "6/5/2024", "12:00:00 AM", "6/5/2024"},
      {EncodeDate(1, 1, 1), "1/1/0001", "12:00:00 AM", "1/1/0001"},
      {0.75, "12/30/1899", "6:00:00 PM", "12/30/1899 6:00:00 PM"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DateToStr(c.Value), c.Date);
    EXPECT_EQ(TimeToStr(c.Value), c.Time);
    EXPECT_EQ(DateTimeToStr(c.Value), c.Both);
  }
}

// Each pattern becomes ShortDateFormat, so DateToStr spells out the whole pattern, time fields
// included.
TEST(DateTime, PatternsSpellNamesSeparatorsAndQuotedText) {
  FormatSettingsGuard guard;
  FormatSettings() = TFormatSettings();
  TDateTime v = EncodeDate(2024, 6, 5) + EncodeTime(9, 3, 4, 7);
  struct Case {
    const char* Pattern;
    const char* Expected;
  };
  // "mm" right after an hour reads as minutes (03), not the month. "zzz" gives milliseconds. Text
  // in single or double quotes is copied as is, so "d" then d prints d5. The a/p and am/pm markers
  // keep the case written in the pattern.
  const Case cases[] = {
      {"dddd, mmmm d, yyyy", "Wednesday, June 5, 2024"},
      {"ddd dd-mmm-yy", "Wed 05-Jun-24"},
      {"yyyy/mm/dd", "2024/06/05"},
      {"hh:mm:ss.zzz", "09:03:04.007"},
      {"h:nn a/p", "9:03 a"},
      {"h:nn am/pm", "9:03 am"},
      {"'at' h 'h' mm", "at 9 h 03"},
      {"\"d\"d", "d5"},
  };
  for (const auto& c : cases) {
    FormatSettings().ShortDateFormat = c.Pattern;
    EXPECT_EQ(DateToStr(v), c.Expected) << c.Pattern;
  }
}

TEST(DateTime, ParsingFollowsTheDefaultSettings) {
  FormatSettingsGuard guard;
  FormatSettings() = TFormatSettings();
  struct Case {
    const char* Text;
    int Y, M, D, H, N, S, Ms;
  };
  // Spaces around fields and separators are skipped, and AM/PM may come before or after the time
  // in any case. 12:30 am is 00:30. A text holding only a time, even a bare hour, lands on day 0,
  // 1899-12-30.
  const Case cases[] = {
      {"6/5/2024", 2024, 6, 5, 0, 0, 0, 0},
      {" 12 / 31 / 1999 ", 1999, 12, 31, 0, 0, 0, 0},
      {"6/5/2024 1:07:09 PM", 2024, 6, 5, 13, 7, 9, 0},
      {"6/5/2024 12:30 am", 2024, 6, 5, 0, 30, 0, 0},
      {"6/5/2024 PM 12:30", 2024, 6, 5, 12, 30, 0, 0},
      {"6/5/2024 23:59:59.250", 2024, 6, 5, 23, 59, 59, 250},
      {"13:45", 1899, 12, 30, 13, 45, 0, 0},
      {"7", 1899, 12, 30, 7, 0, 0, 0},
  };
  for (const auto& c : cases) {
    TDateTime v = StrToDateTime(c.Text);
    int y, m, d, h, n, s, ms;
    DecodeDate(v, y, m, d);
    DecodeTime(v, h, n, s, ms);
    EXPECT_EQ(std::vector<int>({y, m, d, h, n, s, ms}), std::vector<int>({c.Y, c.M, c.D, c.H, c.N, c.S, c.Ms}))
        << c.Text;
  }
  int y, m, d;
  // A date with only month and day takes the current year.
  DecodeDate(StrToDate("6/5"), y, m, d);
  EXPECT_EQ(y, ThisYear());
  EXPECT_EQ(EncodeDate(y, m, d), EncodeDate(ThisYear(), 6, 5));
  EXPECT_EQ(StrToTime("3:15 PM"), EncodeTime(15, 15, 0, 0));
}

TEST(DateTime, UnreadableTextRaisesWithTheTextInTheMessage) {
  FormatSettingsGuard guard;
  FormatSettings() = TFormatSettings();
  // Feb 30 does not exist, '-' is not the date separator, and the rest have trailing text, are
  // empty, stop after a separator, or name month 13.
  const char* badDates[] = {"2/30/2024", "6-5-2024", "6/5/2024x", "", "6/", "13/1/2024"};
  for (const char* t : badDates) {
    TDateTime v = 42;
    EXPECT_FALSE(TryStrToDate(t, v)) << t;
    EXPECT_EQ(v, 42);
  }
  // With an AM/PM marker the hour must lie in 1..12, so 13 PM and 0 AM fail. 24:00, a minute of
  // 60, a dangling separator, four fields and words are refused too.
  const char* badTimes[] = {"24:00", "13:00 PM", "0:10 AM", "1:60", "1:", "1:2:3:4", "noon"};
  for (const char* t : badTimes) {
    TDateTime v = 42;
    EXPECT_FALSE(TryStrToTime(t, v)) << t;
    EXPECT_EQ(v, 42);
  }
  ExpectConvertError([] { StrToDate("2/30/2024"); }, "'2/30/2024' is not a valid date");
  ExpectConvertError([] { StrToTime("25:00"); }, "'25:00' is not a valid time");
  ExpectConvertError([] { StrToDateTime("6/5/2024 25:00"); }, "'6/5/2024 25:00' is not a valid date and time");
}

TEST(DateTime, CommaDecimalDottedDateLocaleReadsAndWritesItsOwnForms) {
  FormatSettingsGuard guard;
  UseDottedLocale();
  TDateTime v = EncodeDate(2024, 6, 5) + EncodeTime(13, 7, 9, 0);
  EXPECT_EQ(DateToStr(v), "05.06.2024");
  EXPECT_EQ(TimeToStr(v), "13:07:09");
  EXPECT_EQ(DateTimeToStr(v), "05.06.2024 13:07:09");
  EXPECT_EQ(StrToDateTime("05.06.2024 13:07:09"), v);
  // A trailing date separator is accepted, and single-digit day and month need no zero.
  EXPECT_EQ(StrToDate("5.6.2024."), EncodeDate(2024, 6, 5));
  // The digits after the comma are read as a millisecond count, so ",5" gives 5 ms, just as ".250"
  // gives 250 ms.
  EXPECT_EQ(StrToTime("13:07:09,5"), EncodeTime(13, 7, 9, 5));
  // Slash dates fail under dotted settings, and 31.06 fails because June has 30 days.
  EXPECT_FALSE(TryStrToDate("6/5/2024", v));
  EXPECT_FALSE(TryStrToDate("31.06.2024", v));
}

TEST(DateTime, CalendarTimeBecomesTheLocalDateAndTime) {
  struct Case {
    int64_t Ms;
    TDateTime Expected;
  };
  // Whole days of 86400000 ms step from 1970-01-01, and -1 ms is the last millisecond of
  // 1969-12-31. 1709214330250 ms is 19782 days (day 25569 + 19782 = 45351, 2024-02-29) plus
  // 49530250 ms, which is 13:45:30.250.
  const Case cases[] = {
      {0, EncodeDate(1970, 1, 1)},
      {86400000 - 1, ComposeDateTime(EncodeDate(1970, 1, 1), EncodeTime(23, 59, 59, 999))},
      {-1, ComposeDateTime(EncodeDate(1969, 12, 31), EncodeTime(23, 59, 59, 999))},
      {-86400000, EncodeDate(1969, 12, 31)},
      {1709214330250, ComposeDateTime(EncodeDate(2024, 2, 29), EncodeTime(13, 45, 30, 250))},
  };
  for (const auto& c : cases) EXPECT_EQ(CalendarToDateTime(c.Ms), c.Expected) << c.Ms;
}

TEST(DateTime, YearFirstOrderAndTwoDigitYearsFollowTheWindow) {
  FormatSettingsGuard guard;
  // A year-first ShortDateFormat makes the parser read the year first, and a two-field text as
  // month then day.
  FormatSettings().ShortDateFormat = "yyyy-mm-dd";
  FormatSettings().DateSeparator = '-';
  EXPECT_EQ(StrToDate("2024-06-05"), EncodeDate(2024, 6, 5));
  EXPECT_EQ(StrToDate("06-05"), EncodeDate(ThisYear(), 6, 5));

  // "Now" is the settings' calendar, not the machine's: 2087-12-31 23:59.
  ManualClock calendar;
  calendar.SetCalendarTime(static_cast<int64_t>(EncodeDate(2087, 12, 31) - EncodeDate(1970, 1, 1)) * 86400000 +
                           (23 * 60 + 59) * 60000);
  // With Calendar set, the current year for yearless dates and the two-digit window come from this
  // clock rather than the machine's.
  FormatSettings().Calendar = &calendar;
  EXPECT_EQ(StrToDate("06-05"), EncodeDate(2087, 6, 5));
  const int now = 2087;
  FormatSettings().TwoDigitYearCenturyWindow = 50;
  struct Case {
    int TwoDigits;
    int Year;
  };
  // The hundred years [now - 50, now + 49].
  const Case windowed[] = {{now % 100, now}, {(now - 50) % 100, now - 50}, {(now + 49) % 100, now + 49}};
  // With now 2087 and a window of 50: 87 gives 2087, 37 gives 2037, and 36 gives 2136, the
  // window's two ends.
  for (const auto& c : windowed) {
    std::string text = std::to_string(c.TwoDigits) + "-1-1";
    EXPECT_EQ(StrToDate(text), EncodeDate(c.Year, 1, 1)) << text;
  }
  // A window of 0 keeps two-digit years in the current century, so 99 gives 2099. Four digits such
  // as 0099 are taken as written, year 99.
  FormatSettings().TwoDigitYearCenturyWindow = 0;
  EXPECT_EQ(StrToDate("99-1-1"), EncodeDate(2099, 1, 1));
  EXPECT_EQ(StrToDate("0099-1-1"), EncodeDate(99, 1, 1));
}

}  // namespace
}  // namespace orrivane
