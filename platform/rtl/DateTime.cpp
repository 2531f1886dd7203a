// Calendar arithmetic, text formatting and text parsing of TDateTime.
//
// Internally a value is split into a day number (1 = 0001-01-01, so
// 1899-12-30, the zero of TDateTime, is day 693594) and the milliseconds of
// the day. The split rounds the whole value to the millisecond first and
// truncates the days toward zero, which is what gives negative values their
// "day, then forward by the fraction's magnitude" reading.
#include "platform/rtl/DateTime.h"

#include <cctype>
#include <cmath>
#include <cstdint>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/FormatSettings.h"

namespace orrivane {

namespace {

constexpr int64_t MSecsPerDay = 86400000;
constexpr int64_t DateDelta = 693594;  // day number of 1899-12-30
constexpr int DaysPer400Years = 146097;
constexpr int DaysPer100Years = 36524;
constexpr int DaysPer4Years = 1461;

// For negative values, MSec holds the magnitude of the fraction, counted forward from the start of
// Day.
struct DaySplit {
  int64_t Day;  // 1 = 0001-01-01
  int64_t MSec;  // 0 .. MSecsPerDay - 1
};

// Valid values split into days 1 (0001-01-01) to 3652059 (9999-12-31); the
// negative side reaches to -693593.999..., 0001-01-01 near midnight.
DaySplit SplitValue(TDateTime Value) {
  // This is the most negative millisecond that still splits into day 1: 693593 whole days back
  // plus a fraction just short of one more day. LastMs is the last millisecond of day 3652059.
  constexpr int64_t FirstMs = -(DateDelta - 1) * MSecsPerDay - (MSecsPerDay - 1);
  constexpr int64_t LastMs = (3652059 - DateDelta + 1) * MSecsPerDay - 1;
  // The coarse test keeps the conversion to an integer defined.
  int64_t ms = 0;
  // The 4e6-day bound is wider than any valid value, yet 4e6 * 86,400,000 is about 3.5e14, which
  // fits an int64. Values that pass this test but fall outside [FirstMs, LastMs] are rejected just
  // after.
  bool ok = std::isfinite(Value) && std::fabs(Value) < 4e6;
  if (ok) {
    // Round-to-nearest-even, as the processor rounds.
    ms = static_cast<int64_t>(std::nearbyint(Value * MSecsPerDay));
    ok = ms >= FirstMs && ms <= LastMs;
  }
  if (!ok) throw EConvertError(Format("'%g' is not a valid date and time", {Value}));
  int64_t msAbs = ms < 0 ? -ms : ms;
  // Division truncates toward zero. For example, -1.25 gives ms = -108,000,000, Day = 693594 - 1 =
  // 693593 (1899-12-29) and MSec = 21,600,000, that is 06:00.
  return {DateDelta + ms / MSecsPerDay, msAbs % MSecsPerDay};
}

// The year of the settings' calendar.
int CurrentYear() {
  int year, month, day;
  // Each call reads the calendar source in the current format settings, so tests that swap the
  // source see their own year.
  DecodeDate(CalendarToDateTime(FormatSettings().Calendar->CalendarTime()), year, month, day);
  return year;
}

}  // namespace

bool IsLeapYear(int Year) { return Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0); }

int DaysInMonth(int Year, int Month) {
  static constexpr int Days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A month outside 1 to 12 gives 0 days, which makes TryEncodeDate reject every Day.
  if (Month < 1 || Month > 12) return 0;
  return Month == 2 && IsLeapYear(Year) ? 29 : Days[Month - 1];
}

bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Date) {
  if (Year < 1 || Year > 9999 || Day < 1 || Day > DaysInMonth(Year, Month)) return false;
  int64_t y = Year - 1;
  // Whole preceding years are counted with the Gregorian leap rule, then the months before Month
  // are added. For 1899-12-30: y = 1898, 692770 + 474 - 18 + 4 + 30 = 693260, plus 334 for January
  // to November gives 693594, which is 0 after DateDelta.
  int64_t day = y * 365 + y / 4 - y / 100 + y / 400 + Day;
  for (int m = 1; m < Month; ++m) day += DaysInMonth(Year, m);
  Date = static_cast<TDateTime>(day - DateDelta);
  return true;
}

TDateTime EncodeDate(int Year, int Month, int Day) {
  TDateTime d;
  if (!TryEncodeDate(Year, Month, Day, d)) throw EConvertError("Invalid argument to date encode");
  return d;
}

void DecodeDate(TDateTime Value, int& Year, int& Month, int& Day) {
  // Count whole 400-, 100-, 4- and 1-year spans from 0001-01-01; the last
  // span of each size may hold one day more, which the clamps to 3 keep
  // inside it.
  int64_t n = SplitValue(Value).Day - 1;
  int64_t y = 1 + n / DaysPer400Years * 400;
  n %= DaysPer400Years;
  int64_t c = n / DaysPer100Years;
  // The 400-year span's last day (n = 146096) would give c = 4; clamping to 3 keeps it in the
  // fourth century.
  if (c == 4) c = 3;
  n -= c * DaysPer100Years;
  y += c * 100 + n / DaysPer4Years * 4;
  n %= DaysPer4Years;
  int64_t q = n / 365;
  if (q == 4) q = 3;
  n -= q * 365;
  Year = static_cast<int>(y + q);
  Month = 1;
  while (n >= DaysInMonth(Year, Month)) n -= DaysInMonth(Year, Month++);
  // Traced for day 693594: n = 693593, then 4 spans of 400 years make y = 1601 and n = 109205.
  // Next, c = 2 makes y = 1801 and n = 36157. Then 24 spans of 4 years make y = 1897 and n = 1093.
  // Finally q = 2, so the year is 1899 with n = 363, and the month loop ends at December, day 30.
  Day = static_cast<int>(n) + 1;
}

bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& Time) {
  if (Hour < 0 || Hour > 23 || Min < 0 || Min > 59 || Sec < 0 || Sec > 59 || MSec < 0 || MSec > 999) return false;
  int64_t ms = ((static_cast<int64_t>(Hour) * 60 + Min) * 60 + Sec) * 1000 + MSec;
  // The time becomes a fraction of a day: 12:00 is 43,200,000 / 86,400,000 = 0.5.
  Time = static_cast<TDateTime>(ms) / MSecsPerDay;
  return true;
}

TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec) {
  TDateTime t;
  if (!TryEncodeTime(Hour, Min, Sec, MSec, t)) throw EConvertError("Invalid argument to time encode");
  return t;
}

void DecodeTime(TDateTime Value, int& Hour, int& Min, int& Sec, int& MSec) {
  // For a negative value, MSec is the magnitude of the fraction, so -1.25 decodes as 06:00.
  int64_t ms = SplitValue(Value).MSec;
  MSec = static_cast<int>(ms % 1000);
  Sec = static_cast<int>(ms / 1000 % 60);
  Min = static_cast<int>(ms / 60000 % 60);
  Hour = static_cast<int>(ms / 3600000);
}

// A negative date needs the time subtracted, so that its fraction's magnitude still moves forward
// from that day. Date -1 with 0.25 gives -1.25, which is 06:00 on 1899-12-29.
TDateTime ComposeDateTime(TDateTime Date, TDateTime Time) { return Date >= 0 ? Date + Time : Date - Time; }

TDateTime CalendarToDateTime(int64_t CalendarMs) {
  constexpr int64_t dayMs = 86400000;
  // This is floor division, so a time before 1970 keeps a non-negative ofDay. CalendarMs = -1
  // gives days = -1 and ofDay = 86,399,999, which is 23:59:59.999 on 1969-12-31.
  const int64_t days = CalendarMs >= 0 ? CalendarMs / dayMs : -((-CalendarMs + dayMs - 1) / dayMs);
  const int64_t ofDay = CalendarMs - days * dayMs;
  const auto part = [ofDay](int64_t Unit, int64_t Range) { return static_cast<int>(ofDay / Unit % Range); };
  return ComposeDateTime(EncodeDate(1970, 1, 1) + static_cast<double>(days),
                         EncodeTime(part(3600000, 24), part(60000, 60), part(1000, 60), part(1, 1000)));
}

int DayOfWeek(TDateTime Value) {
  // Day 1, 0001-01-01, was a Monday.
  return static_cast<int>(SplitValue(Value).Day % 7) + 1;
}

// ---------------------------------------------------------------------------
// Formatting by the settings' patterns.
//
// Pattern letters, any case: d dd (day), ddd dddd (day names), m mm (month,
// or minutes right after an hour), mmm mmmm (month names), yy yyyy, h hh,
// n nn, s ss, z zzz (milliseconds), AMPM / am/pm / a/p (any of them makes the
// hours 12-hour ones), '/' and ':' (the settings' separators), quoted text.

namespace {

bool MatchesAt(std::string_view Text, size_t Pos, std::string_view Word) {
  // Pos must not exceed Text.size(): the subtraction is unsigned.
  if (Text.size() - Pos < Word.size()) return false;
  for (size_t i = 0; i < Word.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(Text[Pos + i])) != std::toupper(static_cast<unsigned char>(Word[i])))
      return false;
  return true;
}

std::string TwoDigits(int Value) {
  std::string s = std::to_string(Value);
  return s.size() < 2 ? "0" + s : s;
}

std::string PadNumber(int Value, size_t Width) {
  std::string s = std::to_string(Value);
  return s.size() < Width ? std::string(Width - s.size(), '0') + s : s;
}

// Quoted text is skipped. A marker anywhere else switches every hour in the pattern to 12-hour
// form.
bool HasAmPm(std::string_view Pattern) {
  char quote = 0;
  for (size_t i = 0; i < Pattern.size(); ++i) {
    char c = Pattern[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (MatchesAt(Pattern, i, "AMPM") || MatchesAt(Pattern, i, "AM/PM") || MatchesAt(Pattern, i, "A/P")) {
      return true;
    }
  }
  return false;
}

std::string FormatByPattern(std::string_view Pattern, TDateTime Value) {
  const TFormatSettings& fs = FormatSettings();
  int year, month, day, hour, min, sec, msec;
  DecodeDate(Value, year, month, day);
  DecodeTime(Value, hour, min, sec, msec);
  const bool twelve = HasAmPm(Pattern);
  const bool pm = hour >= 12;
  int shownHour = hour;
  if (twelve) {
    shownHour = hour % 12;
    // In 12-hour form, hour 0 shows as 12 and hour 13 shows as 1.
    if (shownHour == 0) shownHour = 12;
  }
  std::string out;
  bool afterHour = false;  // an m right after an hour means minutes
  size_t i = 0;
  while (i < Pattern.size()) {
    char c = Pattern[i];
    if (c == '"' || c == '\'') {
      size_t end = Pattern.find(c, i + 1);
      if (end == std::string_view::npos) end = Pattern.size();
      out.append(Pattern.substr(i + 1, end - i - 1));
      // An unclosed quote runs to the end of the pattern. i then passes the size, which ends the
      // loop.
      i = end + 1;
      continue;
    }
    if (MatchesAt(Pattern, i, "AMPM")) {
      out += pm ? fs.TimePMString : fs.TimeAMString;
      i += 4;
      continue;
    }
    if (MatchesAt(Pattern, i, "AM/PM")) {
      // Only the marker's first letter picks upper or lower case: "am/PM" prints "am" or "pm".
      bool upper = Pattern[i] == 'A';
      out += pm ? (upper ? "PM" : "pm") : (upper ? "AM" : "am");
      i += 5;
      continue;
    }
    if (MatchesAt(Pattern, i, "A/P")) {
      bool upper = Pattern[i] == 'A';
      out += pm ? (upper ? 'P' : 'p') : (upper ? 'A' : 'a');
      i += 3;
      continue;
    }
    char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t run = 1;
    while (i + run < Pattern.size() && std::tolower(static_cast<unsigned char>(Pattern[i + run])) == letter) ++run;
    bool wasAfterHour = afterHour;
    afterHour = false;
    switch (letter) {
      case 'd':
        if (run == 1) out += std::to_string(day);
        else if (run == 2) out += TwoDigits(day);
        else if (run == 3) out += fs.ShortDayNames[DayOfWeek(Value) - 1];
        else out += fs.LongDayNames[DayOfWeek(Value) - 1];
        break;
      case 'm':
        // "hh:mm" gives minutes, because ':' and other non-letters carry the hour flag forward,
        // while "mm/dd" gives the month.
        if (wasAfterHour && run <= 2) out += run == 1 ? std::to_string(min) : TwoDigits(min);
        else if (run == 1) out += std::to_string(month);
        else if (run == 2) out += TwoDigits(month);
        else if (run == 3) out += fs.ShortMonthNames[month - 1];
        else out += fs.LongMonthNames[month - 1];
        break;
      case 'y':
        // Any run of three or more y's prints the year padded to four digits.
        out += run <= 2 ? TwoDigits(year % 100) : PadNumber(year, 4);
        break;
      case 'h':
        out += run == 1 ? std::to_string(shownHour) : TwoDigits(shownHour);
        afterHour = true;
        break;
      case 'n':
        out += run == 1 ? std::to_string(min) : TwoDigits(min);
        break;
      case 's':
        out += run == 1 ? std::to_string(sec) : TwoDigits(sec);
        break;
      case 'z':
        // "z" and "zz" print milliseconds without padding, and three or more z's pad them to three
        // digits.
        out += run < 3 ? std::to_string(msec) : PadNumber(msec, 3);
        break;
      case '/':
        out.append(run, fs.DateSeparator);
        break;
      case ':':
        out.append(run, fs.TimeSeparator);
        afterHour = wasAfterHour;
        break;
      default:
        out.append(Pattern.substr(i, run));
        // "h:mm" and "h mm": separators between keep the hour's reading
        afterHour = wasAfterHour && !std::isalpha(static_cast<unsigned char>(c));
        break;
    }
    i += run;
  }
  return out;
}

}  // namespace

std::string DateToStr(TDateTime Value) { return FormatByPattern(FormatSettings().ShortDateFormat, Value); }

std::string TimeToStr(TDateTime Value) { return FormatByPattern(FormatSettings().LongTimeFormat, Value); }

std::string DateTimeToStr(TDateTime Value) {
  std::string s = DateToStr(Value);
  // Only a nonzero time of day is appended, so an exact midnight prints as the date alone.
  if (SplitValue(Value).MSec != 0) s += " " + TimeToStr(Value);
  return s;
}

// ---------------------------------------------------------------------------
// Parsing. Blanks are allowed around numbers, separators and AM/PM words; the
// whole text must be used.

namespace {

class Scanner {
 public:
  explicit Scanner(std::string_view Text) : FText(Text) {}

  bool AtEnd() {
    SkipBlanks();
    return FPos == FText.size();
  }
  size_t Pos() const { return FPos; }
  void SetPos(size_t Pos) { FPos = Pos; }

  // One to four digits; Digits tells how many were written.
  bool Number(int& Value, int& Digits) {
    SkipBlanks();
    Value = 0;
    Digits = 0;
    // The scan stops after four digits, so in "12345" the '5' is left for the next step, which
    // usually fails.
    while (FPos < FText.size() && FText[FPos] >= '0' && FText[FPos] <= '9' && Digits < 4) {
      Value = Value * 10 + (FText[FPos++] - '0');
      ++Digits;
    }
    return Digits > 0;
  }
  bool Char(char C) {
    SkipBlanks();
    if (FPos < FText.size() && FText[FPos] == C) {
      ++FPos;
      return true;
    }
    return false;
  }
  // Case-insensitive; an empty word never matches.
  bool Word(std::string_view W) {
    SkipBlanks();
    if (W.empty() || !MatchesAt(FText, FPos, W)) return false;
    FPos += W.size();
    return true;
  }

 private:
  void SkipBlanks() {
    while (FPos < FText.size() && FText[FPos] == ' ') ++FPos;
  }

  std::string_view FText;
  size_t FPos = 0;
};

enum class DateOrder { MDY, DMY, YMD };

// The first of d, y or m outside quotes decides the order: "yyyy-mm-dd" gives YMD. A pattern with
// none of them falls back to MDY.
DateOrder OrderOf(std::string_view Pattern) {
  char quote = 0;
  for (char c : Pattern) {
    if (quote) {
      if (c == quote) quote = 0;
      continue;
    }
    switch (std::tolower(static_cast<unsigned char>(c))) {
      case '"':
      case '\'': quote = c; break;
      case 'd': return DateOrder::DMY;
      case 'y': return DateOrder::YMD;
      case 'm': return DateOrder::MDY;
      default: break;
    }
  }
  return DateOrder::MDY;
}

int ExpandTwoDigitYear(int Year) {
  int window = FormatSettings().TwoDigitYearCenturyWindow;
  int base = CurrentYear() - window;
  Year += base / 100 * 100;
  // With the current year 2024 and a window of 50, base is 1974: 30 becomes 1930, then 2030
  // because it is below base, while 80 stays 1980. With a window of 0, the year is put in the
  // current century, for example 2000 + Year.
  if (window > 0 && Year < base) Year += 100;
  return Year;
}

bool ScanDate(Scanner& S, TDateTime& Value) {
  const TFormatSettings& fs = FormatSettings();
  int n1, n2, n3, l1, l2, l3;
  // At least two numbers and a separator are required. A lone number is never a date.
  if (!S.Number(n1, l1) || !S.Char(fs.DateSeparator) || !S.Number(n2, l2)) return false;
  DateOrder order = OrderOf(fs.ShortDateFormat);
  int y, m, d, yearDigits;
  if (S.Char(fs.DateSeparator)) {
    if (!S.Number(n3, l3)) return false;
    switch (order) {
      case DateOrder::MDY: y = n3, yearDigits = l3, m = n1, d = n2; break;
      case DateOrder::DMY: y = n3, yearDigits = l3, m = n2, d = n1; break;
      case DateOrder::YMD: y = n1, yearDigits = l1, m = n2, d = n3; break;
    }
    // Only a year written with one or two digits is expanded, so "05" and "5" both use the window,
    // while "0005" is year 5.
    if (yearDigits <= 2) y = ExpandTwoDigitYear(y);
  } else {
    // A two-part date takes the current year and the pattern's day/month order.
    y = CurrentYear();
    if (order == DateOrder::DMY) d = n1, m = n2;
    else m = n1, d = n2;
  }
  // Locales such as "dd.mm.yyyy." end their dates with the separator.
  if (fs.DateSeparator == '.') S.Char('.');
  return TryEncodeDate(y, m, d, Value);
}

bool ScanAmPm(Scanner& S, int& BaseHour) {
  const TFormatSettings& fs = FormatSettings();
  // The settings' words are tried before plain AM/PM. An empty settings word never matches,
  // because Word rejects it.
  if (S.Word(fs.TimeAMString) || S.Word("AM")) BaseHour = 0;
  else if (S.Word(fs.TimePMString) || S.Word("PM")) BaseHour = 12;
  else return false;
  return true;
}

bool ScanTime(Scanner& S, TDateTime& Value) {
  const TFormatSettings& fs = FormatSettings();
  int baseHour = -1;
  // A leading AM/PM word is allowed. A trailing one is looked for only when none led.
  ScanAmPm(S, baseHour);
  int hour, min = 0, sec = 0, msec = 0, digits;
  if (!S.Number(hour, digits)) return false;
  if (S.Char(fs.TimeSeparator)) {
    if (!S.Number(min, digits)) return false;
    if (S.Char(fs.TimeSeparator)) {
      if (!S.Number(sec, digits)) return false;
      // The digits after the decimal separator are read as a whole number of milliseconds, not as
      // a fraction: ".5" gives 5 ms, and four digits such as ".1234" exceed 999 and fail.
      if (S.Char(fs.DecimalSeparator) && !S.Number(msec, digits)) return false;
    }
  }
  if (baseHour < 0) ScanAmPm(S, baseHour);
  if (baseHour >= 0) {
    if (hour == 0 || hour > 12) return false;
    // 12 AM becomes 0 and 12 PM stays 12. An hour of 0 or above 12 with an AM/PM word is rejected.
    hour = hour % 12 + baseHour;
  }
  return TryEncodeTime(hour, min, sec, msec, Value);
}

}  // namespace

bool TryStrToDate(std::string_view Text, TDateTime& Value) {
  Scanner s(Text);
  TDateTime d;
  // Value is written only on success, so a failed parse leaves it as it was.
  if (!ScanDate(s, d) || !s.AtEnd()) return false;
  Value = d;
  return true;
}

bool TryStrToTime(std::string_view Text, TDateTime& Value) {
  Scanner s(Text);
  TDateTime t;
  if (!ScanTime(s, t) || !s.AtEnd()) return false;
  Value = t;
  return true;
}

bool TryStrToDateTime(std::string_view Text, TDateTime& Value) {
  Scanner s(Text);
  TDateTime d, t = 0;
  // A date alone keeps t = 0. If no date starts the text, or the text after it is not exactly one
  // time, the whole text is tried as a time only.
  if (ScanDate(s, d) && (s.AtEnd() || (ScanTime(s, t) && s.AtEnd()))) {
    Value = ComposeDateTime(d, t);
    return true;
  }
  return TryStrToTime(Text, Value);
}

namespace {

using TryParse = bool (*)(std::string_view, TDateTime&);

TDateTime ParseOrRaise(TryParse Parse, std::string_view Text, const char* What) {
  TDateTime v = 0;
  // The message repeats the rejected text as it was given.
  if (!Parse(Text, v)) throw EConvertError(Format("'%s' is not a valid %s", {Text, What}));
  return v;
}

}  // namespace

TDateTime StrToDate(std::string_view Text) { return ParseOrRaise(TryStrToDate, Text, "date"); }

TDateTime StrToTime(std::string_view Text) { return ParseOrRaise(TryStrToTime, Text, "time"); }

TDateTime StrToDateTime(std::string_view Text) { return ParseOrRaise(TryStrToDateTime, Text, "date and time"); }

}  // namespace orrivane
