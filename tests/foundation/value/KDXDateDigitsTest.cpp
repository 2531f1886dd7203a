// Digit-group date and time readers: which texts they read, which they
// refuse, and that impossible dates raise the platform's conversion error.
#include "engine/foundation/value/KDXDateDigits.h"

#include <gtest/gtest.h>

#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"

namespace orrivane {
namespace {

using Reader = bool (*)(std::string_view, TDateTime&);

// Read_ is whether the reader should accept the text. Value is checked only when it does.
struct DigitCase {
  Reader Read;
  const char* Text;
  bool Read_;
  TDateTime Value;  // when read
};

const TDateTime Jan31 = 45322.0;  // 2024-01-31
// 10:20:30 as a fraction of a day: 37230 / 86400.
const TDateTime TenTwentyThirty = (10 * 3600 + 20 * 60 + 30) / 86400.0;

// Years need four digits and month, day and time groups need two each. Each separator is exactly
// one character, any one. After the last group, a single extra character is allowed and two are
// refused.
TEST(KDXDateDigits, ReadsDigitGroupsSeparatedByAnyOneCharacter) {
  const DigitCase cases[] = {
      {TryParseDateDigits, "2024-01-31", true, Jan31},
      {TryParseDateDigits, "2024 01 31", true, Jan31},
      {TryParseDateDigits, "2024:01:31", true, Jan31},
      {TryParseDateDigits, "2024/01/31", true, Jan31},
      {TryParseDateDigits, "2024.01.31", true, Jan31},
      {TryParseDateDigits, "2024–01–31", true, Jan31},   // a non-ASCII dash is one character
      {TryParseDateDigits, "2024-01-31T", true, Jan31},  // one trailing character is tolerated
      {TryParseDateDigits, "2024-01-31TX", false, 0},    // two are not
      {TryParseDateDigits, "2024-01-31 10:20:30", false, 0},
      {TryParseDateDigits, "24-01-31", false, 0},
      {TryParseDateDigits, "2024-1-31", false, 0},
      {TryParseDateDigits, "20240131", false, 0},
      {TryParseDateDigits, "2024--01-31", false, 0},
      {TryParseDateDigits, "2024-01", false, 0},
      {TryParseDateDigits, "", false, 0},
      {TryParseDateDigits, "1899-12-30", true, 0.0},
      {TryParseDateDigits, "0001-01-01", true, -693593.0},
      {TryParseTimeDigits, "12:30:45", true, (12 * 3600 + 30 * 60 + 45) / 86400.0},
      {TryParseTimeDigits, "10 20 30", true, TenTwentyThirty},
      {TryParseTimeDigits, "12:30", false, 0},
      {TryParseTimeDigits, "1:30:45", false, 0},
      {TryParseTimeDigits, "12:30:45.5", false, 0},
      {TryParseDateTimeDigits, "2024-01-31 10:20:30", true, Jan31 + TenTwentyThirty},
      {TryParseDateTimeDigits, "2024-01-31T10:20:30Z", true, Jan31 + TenTwentyThirty},
      {TryParseDateTimeDigits, "2024-01-31 10:20", false, 0},
      {TryParseDateTimeDigits, "2024-01-31", false, 0},
      // Before the zero the time still counts forward from the start of the day.
      {TryParseDateTimeDigits, "1899-12-29 06:00:00", true, -1.25},
  };
  for (const DigitCase& c : cases) {
    SCOPED_TRACE(c.Text);
    // v starts at 12345 so that a refused text can be shown to leave it unchanged.
    TDateTime v = 12345.0;
    EXPECT_EQ(c.Read(c.Text, v), c.Read_);
    if (c.Read_)
      EXPECT_NEAR(v, c.Value, 1e-9);
    else
      EXPECT_EQ(v, 12345.0);  // untouched
  }
}

// Texts with the right shape but an impossible value do not return false. They throw
// `EConvertError`: month 13, February 29 in 2023, year 0, month 0, hour 25, minute 60, and
// 24:00:00.
TEST(KDXDateDigits, GroupsThatNameNoDateOrTimeRaise) {
  TDateTime v = 0;
  const char* badDates[] = {"2024-13-01", "2023-02-29", "0000-01-01", "2024-00-10"};
  for (const char* text : badDates) EXPECT_THROW(TryParseDateDigits(text, v), EConvertError) << text;
  EXPECT_THROW(TryParseTimeDigits("25:00:00", v), EConvertError);
  EXPECT_THROW(TryParseTimeDigits("12:60:00", v), EConvertError);
  EXPECT_THROW(TryParseDateTimeDigits("2024-01-31 24:00:00", v), EConvertError);
  // The message is checked exactly.
  try {
    TryParseDateDigits("2024-13-01", v);
    ADD_FAILURE() << "month 13 was accepted";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "Invalid argument to date encode");
  }
}

}  // namespace
}  // namespace orrivane
