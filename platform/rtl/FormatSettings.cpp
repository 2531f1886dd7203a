// Process-wide format settings and their loading from the system locale.
#include "platform/rtl/FormatSettings.h"

#include <langinfo.h>
#include <locale.h>

#include <string_view>

namespace orrivane {

// Keeps one process-wide TFormatSettings and fills it from the system locale. FormatSettings hands
// out a mutable reference to a function-local static, built with its defaults on first use.
// LoadSystemFormatSettings asks the locale for separators, date and time patterns, names and the
// currency layout. It translates the patterns through FromStrftime, picks separators with
// FirstSeparator, and then replaces the whole object in one assignment.
TFormatSettings& FormatSettings() {
  static TFormatSettings settings;
  return settings;
}

namespace {

// Turns a strftime pattern ("%d.%m.%Y") into the settings' own tokens
// ("dd.mm.yyyy"); conversions it does not know are dropped.
std::string FromStrftime(std::string_view p, bool& has12Hour) {
  std::string out;
  for (size_t i = 0; i < p.size(); ++i) {
    // A '%' as the last character has nothing to convert, so it is copied as it is.
    if (p[i] != '%' || i + 1 == p.size()) {
      out += p[i];
      continue;
    }
    switch (p[++i]) {
      case 'd': out += "dd"; break;
      case 'e': out += "d"; break;
      case 'm': out += "mm"; break;
      case 'y': out += "yy"; break;
      case 'Y': out += "yyyy"; break;
      case 'H': out += "hh"; break;
      case 'I': out += "hh"; has12Hour = true; break;
      case 'M': out += "nn"; break;
      case 'S': out += "ss"; break;
      case 'p': out += "AMPM"; has12Hour = true; break;
      case 'b': out += "mmm"; break;
      case 'B': out += "mmmm"; break;
      case 'a': out += "ddd"; break;
      case 'A': out += "dddd"; break;
      case '%': out += '%'; break;
      default: break;
    }
  }
  return out;
}

char FirstSeparator(std::string_view s, char fallback) {
  for (char c : s)
    if (!(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') && c != ' ') return c;
  return fallback;
}

}  // namespace

void LoadSystemFormatSettings() {
  locale_t loc = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
  // If the locale cannot be opened, the current settings stay as they are.
  if (loc == static_cast<locale_t>(0)) return;
  TFormatSettings s;
  // Each answer is copied into a std::string, because the text nl_langinfo_l returns belongs to
  // loc, which is freed below.
  auto info = [loc](nl_item item) { return std::string(nl_langinfo_l(item, loc)); };
  std::string dec = info(RADIXCHAR), thou = info(THOUSEP);
  if (dec.size() == 1) s.DecimalSeparator = dec[0];
  if (thou.size() == 1) s.ThousandSeparator = thou[0];
  bool twelve = false;
  std::string date = FromStrftime(info(D_FMT), twelve);
  if (!date.empty()) {
    s.ShortDateFormat = date;
    s.DateSeparator = FirstSeparator(date, '/');
  }
  std::string time = FromStrftime(info(T_FMT), twelve);
  if (!time.empty()) {
    s.LongTimeFormat = time;
    s.TimeSeparator = FirstSeparator(time, ':');
    size_t last = time.rfind(s.TimeSeparator);
    // The short form drops the last field only when there are at least two separators: "hh:nn:ss"
    // gives "hh:nn", while "hh:nn" stays whole.
    s.ShortTimeFormat = last != std::string::npos && last > time.find(s.TimeSeparator) ? time.substr(0, last) : time;
  }
  s.TimeAMString = info(AM_STR);
  s.TimePMString = info(PM_STR);
  for (int m = 0; m < 12; ++m) {
    s.ShortMonthNames[m] = info(ABMON_1 + m);
    s.LongMonthNames[m] = info(MON_1 + m);
  }
  for (int d = 0; d < 7; ++d) {
    s.ShortDayNames[d] = info(ABDAY_1 + d);
    s.LongDayNames[d] = info(DAY_1 + d);
  }
  // CRNCYSTR is the symbol preceded by '-' (before the amount) or '+' (after).
  std::string cur = info(CRNCYSTR);
  if (cur.size() > 1 && (cur[0] == '-' || cur[0] == '+')) {
    s.CurrencyString = cur.substr(1);
    s.CurrencyFormat = cur[0] == '-' ? 0 : 3;
    // A leading '-' maps to layouts 0 ("$5") and 1 (negative "-$5"); a '+' maps to 3 ("5 $") and 8
    // ("-5 $").
    s.NegCurrFormat = cur[0] == '-' ? 1 : 8;
  }
  char frac = *nl_langinfo_l(FRAC_DIGITS, loc);
  // Only a count of 0 to 4 decimals is taken; any other value keeps the default.
  if (frac >= 0 && frac <= 4) s.CurrencyDecimals = frac;
  freelocale(loc);
  FormatSettings() = s;
}

}  // namespace orrivane
