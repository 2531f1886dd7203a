/*
 * Checks Format, which fills %-directives from a vector of FormatArg values. It covers integer,
 * string, character and floating arguments with width, precision, index and * forms, EFormatError
 * when a directive and its argument don't fit, and which directives follow the locale settings.
 */
#include "platform/rtl/Format.h"

#include <gtest/gtest.h>

#include "platform/rtl/FormatSettings.h"

namespace orrivane {
namespace {

struct FormatCase {
  const char* Fmt;
  std::vector<FormatArg> Args;
  const char* Expected;
};

TEST(Format, DirectivesProduceTheirTexts) {
  // Precision pads %d with zeros and width pads with spaces. "%1:s" takes argument 1 by index. "*"
  // takes the width (4) from the next argument. %f defaults to two decimals. %e gives fifteen
  // significant digits and a three-digit exponent. %x of -1 prints all 64 bits.
  const FormatCase cases[] = {
      {"%d", {42}, "42"},
      {"%.5d", {2011}, "02011"},
      {"%5d", {2011}, " 2011"},
      {"%5d", {30286}, "30286"},
      {"%-5d|", {7}, "7    |"},
      {"%d", {-12}, "-12"},
      {"%x", {255}, "FF"},
      {"%u", {4294967295u}, "4294967295"},
      {"%s and %s", {"a", std::string("b")}, "a and b"},
      {"%.2s", {"abcdef"}, "ab"},
      {"%1:s %0:s", {"x", "y"}, "y x"},
      {"%f", {1.5}, "1.50"},
      {"%.3f", {2.0}, "2.000"},
      {"%*d", {4, 7}, "   7"},
      {"100%%", {}, "100%"},
      {"%s", {'c'}, "c"},
      {"%e", {1.5}, "1.50000000000000E+000"},
      {"%.3e", {-12345.0}, "-1.23E+004"},
      {"%g", {0.5}, "0.5"},
      {"%g", {1e20}, "1E+20"},
      {"%x", {-1}, "FFFFFFFFFFFFFFFF"},
  };
  for (const auto& c : cases) EXPECT_EQ(Format(c.Fmt, c.Args), c.Expected) << c.Fmt;
}

TEST(Format, MismatchedArgumentsRaiseInsteadOfReadingGarbage) {
  // Expected is left empty because only the throw is checked.
  const FormatCase cases[] = {
      {"%d", {}, ""},          // missing
      {"%d", {"text"}, ""},    // wrong kind
      {"%s", {3}, ""},         // wrong kind
      {"%f", {3}, ""},         // integers are not floats
      {"%q", {3}, ""},         // unknown directive
      {"%", {}, ""},           // cut short
      {"%3:d", {1}, ""},       // index out of range
  };
  for (const auto& c : cases) EXPECT_THROW(Format(c.Fmt, c.Args), EFormatError) << c.Fmt;
}

TEST(Format, MoneyAndThousandsFollowTheSettings) {
  TFormatSettings saved = FormatSettings();
  FormatSettings().DecimalSeparator = ',';
  FormatSettings().ThousandSeparator = ' ';
  FormatSettings().CurrencyString = "Kč";
  FormatSettings().CurrencyFormat = 3;
  FormatSettings().NegCurrFormat = 8;
  EXPECT_EQ(Format("%n", {1234567.891}), "1 234 567,89");
  EXPECT_EQ(Format("%m", {1234.5}), "1 234,50 Kč");
  EXPECT_EQ(Format("%m", {-2.0}), "-2,00 Kč");
  // %f and %e keep '.' whatever DecimalSeparator holds, while %n and %m use the settings, so
  // 1234567.891 rounds to two decimals grouped by spaces.
  EXPECT_EQ(Format("%f", {0.5}), "0.50");  // %f stays machine-readable
  EXPECT_EQ(Format("%e", {0.5}), "5.00000000000000E-001");
  FormatSettings() = saved;
}

}  // namespace
}  // namespace orrivane
