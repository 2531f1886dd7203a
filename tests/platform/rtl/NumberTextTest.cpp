/*
 * Checks reading integer and floating texts, writing floats, and the Currency type. Integer texts
 * take decimal or $hex with a sign and leading spaces. Reading a float always uses '.', while
 * FloatToStr and CurrToStr write the settings' DecimalSeparator, which SettingsGuard sets to ','
 * for each test. Currency keeps the amount times 10000 in Scaled.
 */
#include "platform/rtl/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/rtl/Currency.h"
#include "platform/rtl/FormatSettings.h"

namespace orrivane {
namespace {

// Assigns the format settings for one test and restores them afterwards.
class SettingsGuard {
 public:
  // Copies all settings before changing the separator and assigns them back on destruction, so
  // each test leaves FormatSettings as it found them.
  explicit SettingsGuard(char DecimalSeparator) : FSaved(FormatSettings()) {
    FormatSettings().DecimalSeparator = DecimalSeparator;
  }
  ~SettingsGuard() { FormatSettings() = FSaved; }

 private:
  TFormatSettings FSaved;
};

TEST(NumberText, IntegerTextsAreDecimalOrDollarHex) {
  // "$FFFFFFFF" is taken as the 32-bit pattern of -1, while "$100000000" needs 33 bits and fails.
  // Leading spaces pass but trailing ones fail, and "0x" hex is refused.
  struct Case {
    const char* Text;
    bool Ok;
    int32_t Value;
  } cases[] = {
      {"0", true, 0},           {"  42", true, 42},          {"+7", true, 7},
      {"-2147483648", true, INT32_MIN}, {"2147483647", true, INT32_MAX},
      {"2147483648", false, 0}, {"-2147483649", false, 0},   {"$1F", true, 31},
      {"$FFFFFFFF", true, -1},  {"-$10", true, -16},         {"$100000000", false, 0},
      {"", false, 0},           {"-", false, 0},             {"12 ", false, 0},
      {"1.5", false, 0},        {"abc", false, 0},           {"0x10", false, 0},
  };
  // v is compared only on success; what a failed call leaves there is not checked.
  for (const Case& c : cases) {
    int32_t v = 0;
    EXPECT_EQ(TryStrToInt(c.Text, v), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_EQ(v, c.Value) << c.Text;
    }
  }
  int64_t w = 0;
  EXPECT_TRUE(TryStrToInt64("-9223372036854775808", w));
  EXPECT_EQ(w, INT64_MIN);
  EXPECT_FALSE(TryStrToInt64("9223372036854775808", w));
  EXPECT_TRUE(TryStrToInt64("$FFFFFFFFFFFFFFFF", w));
  EXPECT_EQ(w, -1);
}

TEST(NumberText, FloatTextsReadADotWhateverTheSettings) {
  SettingsGuard comma(',');
  // "1e-99999" underflows to 0 and succeeds, while "1e99999" overflows and fails. The comma form
  // fails under comma settings, and inf and nan spellings are refused.
  struct Case {
    const char* Text;
    bool Ok;
    long double Value;
  } cases[] = {
      {"12.5", true, 12.5L}, {" -0.25 ", true, -0.25L}, {"1e3", true, 1000.0L}, {"+2.5E-1", true, 0.25L},
      {".5", true, 0.5L},    {"5.", true, 5.0L},        {"1e-99999", true, 0.0L}, {"1e99999", false, 0},
      {"12,5", false, 0},    {"", false, 0},            {"inf", false, 0},        {"nan", false, 0},
      {"1e", false, 0},      {"0x10", false, 0},        {"1..2", false, 0},
  };
  for (const Case& c : cases) {
    long double v = -1;
    EXPECT_EQ(TryStrToFloat(c.Text, v), c.Ok) << c.Text;
    if (c.Ok) {
      EXPECT_EQ(v, c.Value) << c.Text;
    }
  }
}

TEST(NumberText, FloatToStrUsesFifteenDigitsAndTheLocaleSeparator) {
  SettingsGuard comma(',');
  // Fifteen significant digits: 1/3 prints fifteen threes, and the float nearest 0.1, widened,
  // shows its error from the ninth digit. Exponent form starts below 0.0001 (0.00001 gives 1E-5)
  // and at 1E15, while the fifteen-digit 123456789012345 stays plain.
  struct Case {
    long double Value;
    const char* Text;
  } cases[] = {
      {0, "0"},
      {12.5L, "12,5"},
      {-0.25L, "-0,25"},
      {0.1L, "0,1"},
      {1.0L / 3, "0,333333333333333"},
      {static_cast<float>(0.1), "0,100000001490116"},
      {0.0001L, "0,0001"},
      {0.00001L, "1E-5"},
      {123456789012345.0L, "123456789012345"},
      {1e15L, "1E15"},
      {1.5e20L, "1,5E20"},
      {-2.5e-10L, "-2,5E-10"},
      {NAN, "NAN"},
      {INFINITY, "INF"},
      {-INFINITY, "-INF"},
  };
  for (const Case& c : cases) EXPECT_EQ(FloatToStr(c.Value), c.Text) << static_cast<double>(c.Value);
}

TEST(Currency, AmountsKeepFourDecimalsRoundedHalfToEven) {
  SettingsGuard comma(',');
  struct Case {
    long double Amount;
    bool Ok;
    int64_t Scaled;
    const char* Text;
  } cases[] = {
      {1.5L, true, 15000, "1,5"},
      {-0.00005L, true, 0, "0"},
      {0.00015L, true, 2, "0,0002"},
      {-12.3456L, true, -123456, "-12,3456"},
      {922337203685477.5807L, true, INT64_MAX, "922337203685477,5807"},
      {1e16L, false, 0, ""},
      {NAN, false, 0, ""},
  };
  for (const Case& c : cases) {
    Currency v;
    EXPECT_EQ(Currency::TryFromDouble(c.Amount, v), c.Ok) << static_cast<double>(c.Amount);
    if (!c.Ok) continue;
    EXPECT_EQ(v.Scaled, c.Scaled) << static_cast<double>(c.Amount);
    EXPECT_EQ(CurrToStr(v), c.Text);
  }
  Currency parsed;
  // 2.71828 × 10000 = 27182.8 rounds to 27183. Parsing reads '.', so "2,5" fails even under comma
  // settings.
  EXPECT_TRUE(TryStrToCurr("2.71828", parsed));
  EXPECT_EQ(parsed.Scaled, 27183);
  EXPECT_FALSE(TryStrToCurr("2,5", parsed));
}

}  // namespace
}  // namespace orrivane
