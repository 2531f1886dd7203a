// TDateFormater: the date format texts of the SQL functions TODATE and
// TOSTRING ('DD.MM.YYYY HH24:NN', 'Month YYYY', ...).
//
// A format text is cut once into tokens; the same tokens then read a
// date-time from text and write one as text. Token names are matched
// ignoring case, the longest name first; text in single or double quotes,
// and any character that starts no token, is literal. Reading does not
// compare literals: it steps over as many characters as they have.
//
// Two documented quirks are kept because stored queries rely on them: HH and
// HH12 are the hour modulo 12 (12:30 writes as 00, with AMPM giving PM), and
// DY is the day of the year, not a day name.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/value/KDXTypes.h"
#include "platform/rtl/DateTime.h"

namespace orrivane {

// The token kinds, in the order in which their names are tried.
enum TDateFormatType : uint8_t {
  dftYYYY = 0,
  dftYY = 1,
  dftYEAR = 2,
  dftQ = 3,
  dftMONTH = 4,
  dftMON = 5,
  dftMM = 6,
  dftM = 7,
  dftRM = 8,
  dftDDD = 9,
  dftDD = 10,
  dftDAY = 11,
  dftDY = 12,
  dftDW = 13,
  dftD = 14,
  dftHH12 = 15,
  dftHH24 = 16,
  dftHH = 17,
  dftH12 = 18,
  dftH24 = 19,
  dftH = 20,
  dftNN = 21,
  dftN = 22,
  dftSS = 23,
  dftS = 24,
  dftAMPM = 25,
  dftLiteral = 26,
};

struct TDateFormatToken {
  TDateFormatType Kind;
  std::string Text;  // the token as written, or the literal text
};

class TDateFormater {
 public:
  explicit TDateFormater(std::string_view FormatText);

  // Reads Text by the tokens. A date without year, month or day falls back to
  // 1899-12-30. Raises EConvertError for digits that are not a number and for
  // a day or time that does not exist, 30129 for a missing AM/PM word.
  TDateTime ParseDateTime(std::string_view Text) const;
  // Writes Value by the tokens, names from FormatSettings().
  std::string FormatDateTime(TDateTime Value) const;
  // The widest text FormatDateTime can give (names counted at 9 and 12).
  int32_t GetMaxResultLength() const;
  // aftDate, aftTime or aftDateTime by the kinds of tokens present.
  TKDXAdvancedFieldType GetResultFieldType() const;

  const std::vector<TDateFormatToken>& Tokens() const { return FTokens; }

 private:
  std::vector<TDateFormatToken> FTokens;
};

}  // namespace orrivane
