// Tokenizing, reading and writing of date format texts.
#include "engine/foundation/value/KDXDateFormat.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>

#include "engine/foundation/base/KDXExcept.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FormatSettings.h"

namespace orrivane {

namespace {

// Token names by kind; the tokenizer tries them in this order.
constexpr std::array<std::string_view, 26> TokenNames = {
    "YYYY", "YY", "YEAR", "Q",    "MONTH", "MON",  "MM", "M",  "RM",   "DDD", "DD", "DAY", "DY",
    "DW",   "D",  "HH12", "HH24", "HH",    "H12",  "H24", "H", "NN",   "N",   "SS", "S",   "AMPM"};

// Computed at compile time so that MaxTokenLength follows the table; the widest name is "MONTH",
// which the static_assert below pins at 5.
constexpr size_t LongestTokenName() {
  size_t longest = 0;
  for (auto name : TokenNames) longest = name.size() > longest ? name.size() : longest;
  return longest;
}

// The widest window the tokenizer tries.
constexpr size_t MaxTokenLength = LongestTokenName();
static_assert(MaxTokenLength == 5);

bool IsDateKind(TDateFormatType Kind) { return Kind <= dftD; }
bool IsTimeKind(TDateFormatType Kind) { return Kind >= dftHH12 && Kind <= dftAMPM; }

// The kind whose name equals Window ignoring case, or dftLiteral.
TDateFormatType KindOf(std::string_view Window) {
  // The index k is cast straight to TDateFormatType, so the order of TokenNames must match the
  // enum's values one for one. Only names of Window's exact width are compared, which lets the
  // constructor try the widest window first.
  for (size_t k = 0; k < TokenNames.size(); ++k) {
    std::string_view name = TokenNames[k];
    if (name.size() != Window.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i)
      same = std::toupper(static_cast<unsigned char>(Window[i])) == name[i];
    if (same) return static_cast<TDateFormatType>(k);
  }
  return dftLiteral;
}

// The platform's text-to-integer reading: leading blanks, an optional sign,
// then decimal digits to the end, within Int32.
int32_t StrToInt(std::string_view Text) {
  std::string_view rest = Text;
  while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
  // The limit check allows one more for a negative number: "-2147483648" reaches 2147483648, which
  // is max + 1, and still passes.
  bool negative = !rest.empty() && rest.front() == '-';
  if (!rest.empty() && (rest.front() == '-' || rest.front() == '+')) rest.remove_prefix(1);
  int64_t value = 0;
  bool ok = !rest.empty();
  // Empty text, a lone sign and any non-digit all leave ok false and raise EConvertError, so a
  // field cut short at the end of the text fails here.
  for (size_t i = 0; ok && i < rest.size(); ++i) {
    ok = rest[i] >= '0' && rest[i] <= '9';
    value = value * 10 + (rest[i] - '0');
    ok = ok && value <= int64_t{std::numeric_limits<int32_t>::max()} + negative;
  }
  if (!ok) throw EConvertError(Format("'%s' is not a valid integer value", {Text}));
  return static_cast<int32_t>(negative ? -value : value);
}

std::string Padded(int Value, size_t Width) {
  std::string s = std::to_string(Value);
  // Only pads and never cuts: Padded(7, 2) gives "07", and Padded(12345, 4) gives all five digits.
  return s.size() < Width ? std::string(Width - s.size(), '0') + s : s;
}

// Reads a date-time token by token from a 0-based position.
class TextReader {
 public:
  explicit TextReader(std::string_view Text) : FText(Text) {}

  // Count characters as a number (fewer at the end of the text).
  int32_t Fixed(size_t Count) {
    // The start is clamped so that reading past the end gives an empty part, which StrToInt
    // rejects. FPos still moves on by Count.
    std::string_view part = FText.substr(std::min(FPos, FText.size()), Count);
    FPos += Count;
    return StrToInt(part);
  }
  // One character, or two when the second is a digit as well.
  int32_t OneOrTwo() {
    size_t next = FPos + 1;
    // At "7/3" the position after the '7' holds '/', so only one character is read. At "07/3" two
    // are read.
    bool two = next < FText.size() && FText[next] >= '0' && FText[next] <= '9';
    return Fixed(two ? 2 : 1);
  }
  std::string_view Take(size_t Count) {
    std::string_view part = FText.substr(std::min(FPos, FText.size()), Count);
    FPos += Count;
    return part;
  }
  void Skip(size_t Count) { FPos += Count; }

 private:
  std::string_view FText;
  size_t FPos = 0;
};

struct DateParts {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Min = 0, Sec = 0;
};

void ReadToken(const TDateFormatToken& T, TextReader& R, DateParts& P) {
  switch (T.Kind) {
    case dftYYYY:
    case dftYEAR: P.Year = R.Fixed(4); break;
    case dftYY: {
      int y = R.Fixed(2);
      // Two-digit years pivot at 30: 29 reads as 2029 and 30 as 1930.
      P.Year = y < 30 ? y + 2000 : y + 1900;
      break;
    }
    // A quarter maps to its first month: 2 gives 3 * 2 - 2 = 4, April.
    case dftQ: P.Month = 3 * R.Fixed(1) - 2; break;
    case dftMM: P.Month = R.Fixed(2); break;
    case dftM: P.Month = R.OneOrTwo(); break;
    case dftDD: P.Day = R.Fixed(2); break;
    case dftD: P.Day = R.OneOrTwo(); break;
    case dftHH12:
    case dftHH:
    case dftH24: P.Hour = R.OneOrTwo(); break;
    case dftHH24: P.Hour = R.Fixed(2); break;
    case dftNN: P.Min = R.Fixed(2); break;
    case dftN: P.Min = R.OneOrTwo(); break;
    case dftSS: P.Sec = R.Fixed(2); break;
    case dftS: P.Sec = R.OneOrTwo(); break;
    case dftAMPM: {
      std::string word(R.Take(2));
      for (char& c : word) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      // This adds to whatever hour was read before it. An hour token coming after AMPM overwrites
      // P.Hour, and the 12 added here is lost.
      if (word == "PM") P.Hour += 12;
      else if (word != "AM") throw EKDXException::CreateFmt(30129, "AM/PM word expected, but '%s' found", {word});
      break;
    }
    default:
      // Literals and the name-like tokens are stepped over, not compared.
      R.Skip(T.Text.size());
      break;
  }
}

const char* const RomanMonths[12] = {"I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX", "X", "XI", "XII"};

template <size_t N>
int32_t LongestName(const std::array<std::string, N>& Names, int32_t AtLeast) {
  for (const auto& name : Names) AtLeast = std::max(AtLeast, static_cast<int32_t>(name.size()));
  return AtLeast;
}

int DayOfYear(int Year, int Month, int Day) {
  // Adds the lengths of the earlier months: 1 March in a leap year gives 31 + 29 + 1 = 61.
  for (int m = 1; m < Month; ++m) Day += DaysInMonth(Year, m);
  return Day;
}

}  // namespace

TDateFormater::TDateFormater(std::string_view FormatText) {
  auto literal = [this](std::string_view Text) { FTokens.push_back({dftLiteral, std::string(Text)}); };
  size_t mark = 0;  // where the pending literal begins
  size_t i = 0;
  while (i < FormatText.size()) {
    char c = FormatText[i];
    // Text inside quotes becomes one literal. Any literal still pending is flushed first, so "DD
    // 'of' MM" gives DD, " ", "of", " ", MM. Empty quotes push an empty literal.
    if (c == '\'' || c == '"') {
      if (i > mark) literal(FormatText.substr(mark, i - mark));
      size_t close = FormatText.find(c, i + 1);
      if (close == std::string_view::npos) {
        // An unclosed quote runs to the end, where the rest becomes literal.
        mark = i + 1;
        break;
      }
      literal(FormatText.substr(i + 1, close - i - 1));
      i = mark = close + 1;
      continue;
    }
    size_t window = std::min(MaxTokenLength, FormatText.size() - i);
    TDateFormatType kind = dftLiteral;
    // Tries the widest window first, so "HH24" wins over "HH" and "MONTH" over "MON" and "M".
    for (; window > 0; --window) {
      kind = KindOf(FormatText.substr(i, window));
      if (kind != dftLiteral) break;
    }
    if (kind == dftLiteral) {
      // A character that starts no token stays in the pending literal that begins at mark.
      ++i;
      continue;
    }
    if (i > mark) literal(FormatText.substr(mark, i - mark));
    FTokens.push_back({kind, std::string(FormatText.substr(i, window))});
    i = mark = i + window;
  }
  if (mark < FormatText.size()) literal(FormatText.substr(mark));
}

TDateTime TDateFormater::ParseDateTime(std::string_view Text) const {
  TextReader reader(Text);
  DateParts p;
  for (const auto& t : FTokens) ReadToken(t, reader, p);
  // If any of the three parts is zero, the date is 0, which gives a time of day alone (for example
  // "HH24:NN").
  TDateTime date = p.Year == 0 || p.Month == 0 || p.Day == 0 ? 0 : EncodeDate(p.Year, p.Month, p.Day);
  return ComposeDateTime(date, EncodeTime(p.Hour, p.Min, p.Sec, 0));
}

std::string TDateFormater::FormatDateTime(TDateTime Value) const {
  const TFormatSettings& fs = FormatSettings();
  int year, month, day, hour, min, sec, msec;
  DecodeDate(Value, year, month, day);
  DecodeTime(Value, hour, min, sec, msec);
  // DayOfWeek is 1-based from Sunday, which is why the name tables are indexed with weekDay - 1.
  const int weekDay = DayOfWeek(Value);  // 1 = Sunday
  std::string out;
  for (const auto& t : FTokens) {
    switch (t.Kind) {
      case dftYYYY:
      case dftYEAR: out += Padded(year, 4); break;
      case dftYY: out += Padded(year % 100, 2); break;
      case dftQ: out += std::to_string((month - 1) / 3 + 1); break;
      case dftMONTH: out += fs.LongMonthNames[month - 1]; break;
      case dftMON: out += fs.ShortMonthNames[month - 1]; break;
      case dftMM: out += Padded(month, 2); break;
      case dftM: out += std::to_string(month); break;
      case dftRM: out += RomanMonths[month - 1]; break;
      case dftDDD: out += fs.ShortDayNames[weekDay - 1]; break;
      case dftDD: out += Padded(day, 2); break;
      case dftD: out += std::to_string(day); break;
      case dftDAY: out += fs.LongDayNames[weekDay - 1]; break;
      case dftDY: out += std::to_string(DayOfYear(year, month, day)); break;
      // Renumbers the days from Monday: Sunday (1) becomes 7 and Monday (2) becomes 1.
      case dftDW: out += std::to_string(weekDay == 1 ? 7 : weekDay - 1); break;
      case dftHH12:
      // At 12:30 this writes "00".
      case dftHH: out += Padded(hour % 12, 2); break;
      case dftH12:
      case dftH: out += std::to_string(hour % 12); break;
      case dftHH24: out += Padded(hour, 2); break;
      case dftH24: out += std::to_string(hour); break;
      case dftNN: out += Padded(min, 2); break;
      case dftN: out += std::to_string(min); break;
      case dftSS: out += Padded(sec, 2); break;
      case dftS: out += std::to_string(sec); break;
      case dftAMPM: out += hour > 11 ? "PM" : "AM"; break;
      case dftLiteral: out += t.Text; break;
    }
  }
  return out;
}

int32_t TDateFormater::GetMaxResultLength() const {
  const TFormatSettings& fs = FormatSettings();
  int32_t length = 0;
  for (const auto& t : FTokens) {
    switch (t.Kind) {
      case dftYYYY:
      case dftYEAR:
      // Four characters is enough for a four-digit year and for the widest Roman month, "VIII".
      case dftRM: length += 4; break;
      case dftQ: length += 1; break;
      // Names are at least as wide as the English ones; a locale's longer
      // names (several bytes a letter in UTF-8) widen the result.
      case dftMONTH: length += LongestName(fs.LongMonthNames, 9); break;
      case dftMON: length += LongestName(fs.ShortMonthNames, 3); break;
      case dftDDD: length += LongestName(fs.ShortDayNames, 3); break;
      case dftDAY: length += LongestName(fs.LongDayNames, 12); break;
      // The day of the year runs to three digits.
      case dftDY: length += 3; break;
      case dftLiteral: length += static_cast<int32_t>(t.Text.size()); break;
      // Every other token writes at most two digits, so two are counted.
      default: length += 2; break;
    }
  }
  return length;
}

TKDXAdvancedFieldType TDateFormater::GetResultFieldType() const {
  bool hasDate = false, hasTime = false;
  for (const auto& t : FTokens) {
    // Tokens 0 to 14 count as date parts and 15 to 25 as time parts. A format made only of
    // literals matches neither and ends up as aftDateTime.
    hasDate = hasDate || IsDateKind(t.Kind);
    hasTime = hasTime || IsTimeKind(t.Kind);
  }
  if (hasDate && !hasTime) return aftDate;
  if (hasTime && !hasDate) return aftTime;
  return aftDateTime;
}

}  // namespace orrivane
