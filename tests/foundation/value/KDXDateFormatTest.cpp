/*
 * Tests the date formatter in both directions. A format string is split into tokens; each token
 * reads its own width of text when parsing and writes its own field when formatting. The same
 * tokens also set an upper bound on the output length and decide whether the format yields a date,
 * a time or both. Tests that format names replace the global format settings under a guard, so
 * month and day names come from the defaults or from one deliberately edited entry.
 */
#include "engine/foundation/value/KDXDateFormat.h"

#include <gtest/gtest.h>

#include "engine/foundation/base/KDXExcept.h"
#include "platform/rtl/Exception.h"
#include "tests/support/FormatSettingsGuard.h"

namespace orrivane {
namespace {

// Flattens a token list to "kind:text|" per token so a whole list compares as one string. An empty
// list gives an empty string, which is what the empty-format row expects.
std::string Describe(const std::vector<TDateFormatToken>& Tokens) {
  std::string s;
  for (const auto& t : Tokens) s += std::to_string(t.Kind) + ":" + t.Text + "|";
  return s;
}

// Date and time parts become one TDateTime, with the time defaulting to midnight. The parse rows
// use At(1899, 12, 30, ...) for text that has only time tokens.
TDateTime At(int Y, int M, int D, int H = 0, int N = 0, int S = 0) {
  return ComposeDateTime(EncodeDate(Y, M, D), EncodeTime(H, N, S, 0));
}

// A doubled quote inside single quotes ends one literal token and starts the next, as "'It''s'"
// gives "It" and "s". A quote left unclosed still yields the rest of the format as text.
TEST(DateFormater, TokenizerTakesTheLongestNameAndKeepsQuotedTextLiteral) {
  struct Case {
    const char* Format;
    const char* Tokens;  // kind:text| per token
  };
  const Case cases[] = {
      {"DD.MM.YYYY", "10:DD|26:.|6:MM|26:.|0:YYYY|"},
      {"Month", "4:Month|"},
      {"\"Day\" DD", "26:Day|26: |10:DD|"},
      {"hh24:nn", "16:hh24|26::|21:nn|"},
      {"HH12 H12 H24 H", "15:HH12|26: |18:H12|26: |19:H24|26: |20:H|"},
      {"DDD DAY DY DW D", "9:DDD|26: |11:DAY|26: |12:DY|26: |13:DW|26: |14:D|"},
      {"'It''s' D", "26:It|26:s|26: |14:D|"},
      {"'a\"b' Q", "26:a\"b|26: |3:Q|"},
      {"YYYY 'open", "0:YYYY|26: |26:open|"},
      {"AMPM RM", "25:AMPM|26: |8:RM|"},
      {"x", "26:x|"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Describe(TDateFormater(c.Format).Tokens()), c.Tokens) << c.Format;
}

TEST(DateFormater, ParsingReadsEachTokensWidth) {
  struct Case {
    const char* Format;
    const char* Text;
    TDateTime Expected;
  };
  // Two-digit years split between 29 and 30: "29" reads as 2029 and "30" as 1930. With PM the hour
  // gains 12, so "00:30 PM" gives 12:30, while "12:30 PM" would give hour 24 and fails in the
  // error test below. Single-letter tokens such as D and M accept one digit or two.
  const Case cases[] = {
      {"YYYY-MM-DD", "2024-02-29", At(2024, 2, 29)},
      {"YYYY-MM-DD", "2024/02/29", At(2024, 2, 29)},  // literals are stepped over
      {"DD/MM/YY", "05/06/29", At(2029, 6, 5)},
      {"DD/MM/YY", "05/06/30", At(1930, 6, 5)},
      {"HH:NN AMPM", "03:15 PM", At(1899, 12, 30, 15, 15)},
      {"HH:NN AMPM", "03:15 am", At(1899, 12, 30, 3, 15)},
      {"HH:NN AMPM", "00:30 PM", At(1899, 12, 30, 12, 30)},
      {"D.M.YYYY", "5.6.2024", At(2024, 6, 5)},
      {"D.M.YYYY", "05.06.2024", At(2024, 6, 5)},
      {"HH24:NN", "13:45", At(1899, 12, 30, 13, 45)},
      {"H24:N:S", "7:5:9", At(1899, 12, 30, 7, 5, 9)},
      {"DD Q YYYY", "01 2 2024", At(2024, 4, 1)},
      {"Q YYYY", "2 2024", 0},
      {"MON DD YYYY", "Jun 05 2024", 0},  // names are skipped, so no month
      {"YEAR MM DD HH24 NN SS", "2024 06 05 13 07 09", At(2024, 6, 5, 13, 7, 9)},
      // before 1899-12-30 the time still belongs to the day read
      {"YYYY-MM-DD HH24:NN", "1800-01-01 10:00", At(1800, 1, 1, 10, 0)},
  };
  // Rows whose text cannot give a whole date expect 0 instead of an error: a quarter with no day,
  // or a month name, which is skipped.
  for (const auto& c : cases) EXPECT_EQ(TDateFormater(c.Format).ParseDateTime(c.Text), c.Expected) << c.Text;
  int y, m, d, h, n, s, ms;
  // Decoding the early value back into its fields checks the day and the hour actually read, not
  // only that the encoded value equals At().
  TDateTime early = TDateFormater("YYYY-MM-DD HH24:NN").ParseDateTime("1800-01-01 10:00");
  DecodeDate(early, y, m, d);
  DecodeTime(early, h, n, s, ms);
  EXPECT_EQ(std::vector<int>({y, m, d, h, n}), std::vector<int>({1800, 1, 1, 10, 0}));
}

TEST(DateFormater, UnreadableTextRaisesItsCodeOrTheConversionError) {
  try {
    // An unknown AM/PM word raises the engine's own exception with a native code, not a conversion
    // error, and its message quotes the text found.
    TDateFormater("HH:NN AMPM").ParseDateTime("03:15 XM");
    ADD_FAILURE() << "no error";
  } catch (const EKDXException& e) {
    EXPECT_EQ(e.NativeError(), 30129);
    EXPECT_EQ(e.Message(), "AM/PM word expected, but 'XM' found - Native error: 30129");
  }
  struct Case {
    const char* Format;
    const char* Text;
    const char* Message;
  };
  // Fields out of range fail only when the date or time is encoded: 2023 has no 29 February, and
  // hour 24 is refused. Text that is not digits gives the integer message quoting exactly what the
  // token took. That text is empty when the input has run out, and keeps a trailing space when the
  // token's two-character width takes it.
  const Case cases[] = {
      {"YYYY-MM-DD", "2023-02-29", "Invalid argument to date encode"},
      {"HH:NN AMPM", "12:30 PM", "Invalid argument to time encode"},
      {"HH24:NN", "24:00", "Invalid argument to time encode"},
      {"YYYY", "x024", "'x024' is not a valid integer value"},
      {"YYYY-MM", "2024-", "'' is not a valid integer value"},
      {"DD", "5 ", "'5 ' is not a valid integer value"},
  };
  for (const auto& c : cases) {
    try {
      TDateFormater(c.Format).ParseDateTime(c.Text);
      ADD_FAILURE() << "no error for " << c.Text;
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), c.Message) << c.Text;
    }
  }
}

TEST(DateFormater, FormattingWritesEveryToken) {
  // The guard restores the global settings afterwards. Assigning a default-constructed
  // TFormatSettings supplies the names the expected strings use.
  FormatSettingsGuard guard;
  FormatSettings() = TFormatSettings();
  struct Case {
    TDateTime Value;
    const char* Format;
    const char* Expected;
  };
  // On 5 June 2024, DY is 157 (31+29+31+30+31+5). DW is 3 because Monday counts as 1; 31 December
  // 2024 is a Tuesday and gives 2, and 9 June is a Sunday and gives 7.
  const TDateTime wed = At(2024, 6, 5, 13, 7, 9);
  // HH writes the hour modulo 12, so 13:07 gives "01", noon gives "00 PM" and midnight "00 AM".
  // YYYY pads year 5 to "0005", and YY gives "05".
  const Case cases[] = {
      {wed, "RM DY DW HH NN", "VI 157 3 01 07"},
      {wed, "YYYY YY YEAR Q", "2024 24 2024 2"},
      {wed, "MONTH MON MM M", "June Jun 06 6"},
      {wed, "DDD DD D DAY", "Wed 05 5 Wednesday"},
      {wed, "HH12 H12 H HH24 H24", "01 1 1 13 13"},
      {wed, "NN N SS S AMPM", "07 7 09 9 PM"},
      {wed, "\"Day\" DD", "Day 05"},
      {At(2024, 12, 31, 0, 5, 3), "DY DW HH H24 AMPM RM Q", "366 2 00 0 AM XII 4"},
      {At(2024, 6, 9, 12, 30), "DW HH:NN AMPM", "7 00:30 PM"},
      {At(5, 1, 2), "YYYY YY DY", "0005 05 2"},
      {At(1800, 1, 1, 10, 0), "YYYY-MM-DD HH24:NN", "1800-01-01 10:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(TDateFormater(c.Format).FormatDateTime(c.Value), c.Expected) << c.Format;
}

TEST(DateFormater, NamesComeFromTheFormatSettings) {
  FormatSettingsGuard guard;
  // Name arrays are indexed from zero: LongMonthNames[5] is June, and ShortDayNames[3] is the
  // Wednesday that DDD prints for 5 June.
  FormatSettings().LongMonthNames[5] = "červen";
  FormatSettings().ShortDayNames[3] = "st";
  EXPECT_EQ(TDateFormater("MONTH DDD").FormatDateTime(At(2024, 6, 5)), "červen st");
}

TEST(DateFormater, MaxResultLengthCoversEveryText) {
  FormatSettingsGuard guard;
  FormatSettings() = TFormatSettings();
  struct Case {
    const char* Format;
    int32_t Length;
  };
  // Each token counts its widest possible output. With default names, "DD MONTH YYYY" is 2+1+9+1+4
  // = 17, nine being the length of September.
  const Case cases[] = {
      {"DD MONTH YYYY", 17},
      {"RM Q DDD DAY AMPM", 4 + 1 + 1 + 1 + 3 + 1 + 12 + 1 + 2},
      {"'abc' HH24", 6},
      {"DY", 3},  // 1-366
      {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(TDateFormater(c.Format).GetMaxResultLength(), c.Length) << c.Format;
  // A locale whose names are longer in bytes widens the result.
  FormatSettings().LongMonthNames[8] = "сентября";  // 16 bytes
  // Lengths are counted in bytes, so an eight-letter Cyrillic name takes 16 bytes in UTF-8 and
  // becomes the widest month.
  EXPECT_EQ(TDateFormater("MONTH").GetMaxResultLength(), 16);
  TDateFormater wide("DD MONTH");
  // The real output for 30 September, which uses that longer name, must stay within the reported
  // maximum.
  EXPECT_LE(static_cast<int32_t>(wide.FormatDateTime(At(2024, 9, 30)).size()), wide.GetMaxResultLength());
}

TEST(DateFormater, ResultTypeFollowsTheKindsOfTokens) {
  struct Case {
    const char* Format;
    TKDXAdvancedFieldType Type;
  };
  // Only date tokens give aftDate, and only time tokens give aftTime; DW counts as date and AMPM
  // as time. A mix of both, literals alone, or an empty format all give aftDateTime.
  const Case cases[] = {
      {"DD.MM.YYYY", aftDate}, {"DW", aftDate},          {"HH24:NN", aftTime}, {"AMPM", aftTime},
      {"DD HH", aftDateTime},  {"'abc'", aftDateTime},   {"", aftDateTime},
  };
  for (const auto& c : cases) EXPECT_EQ(TDateFormater(c.Format).GetResultFieldType(), c.Type) << c.Format;
}

}  // namespace
}  // namespace orrivane
