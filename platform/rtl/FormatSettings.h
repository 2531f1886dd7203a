// The locale-dependent texts used when numbers, money and dates are turned
// into text or read back: one process-wide object, filled once at start-up
// from the system locale and fixed by tests. Numbers read from SQL, filters
// and stored texts never use it: they always take "." as decimal separator.
#pragma once

#include <array>
#include <string>

#include "platform/rtl/CalendarSource.h"

namespace orrivane {

struct TFormatSettings {
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
  std::string CurrencyString = "$";
  // 0 "$1", 1 "1$", 2 "$ 1", 3 "1 $".
  int CurrencyFormat = 0;
  // 0 "($1)", 1 "-$1", 2 "$-1", 3 "$1-", 4 "(1$)", 5 "-1$", 6 "1-$", 7 "1$-",
  // 8 "-1 $", 9 "-$ 1", 10 "1 $-", 11 "$ 1-", 12 "$ -1", 13 "1- $", 14 "($ 1)", 15 "(1 $)".
  int NegCurrFormat = 1;
  int CurrencyDecimals = 2;
  char DateSeparator = '/';
  char TimeSeparator = ':';
  std::string ShortDateFormat = "M/d/yyyy";
  std::string LongDateFormat = "dddd, MMMM d, yyyy";
  std::string ShortTimeFormat = "h:mm AMPM";
  std::string LongTimeFormat = "h:mm:ss AMPM";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> LongMonthNames{"January", "February", "March",     "April",
                                             "May",     "June",     "July",      "August",
                                             "September", "October", "November", "December"};
  // Index 0 is Sunday.
  std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> LongDayNames{"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};
  // Two-digit years within this many years before now belong to this century.
  int TwoDigitYearCenturyWindow = 50;
  // The calendar that "now" is read from when a date text leaves out its
  // year or gives only two digits of it; not owned. Tests set a fixed clock.
  CalendarSource* Calendar = &SystemCalendar();
};

// The process-wide settings. Programs call LoadSystemFormatSettings once at
// start-up; tests assign a fixed object.
TFormatSettings& FormatSettings();

// Fills FormatSettings() from the system locale (LANG / LC_*), without
// changing the process locale.
void LoadSystemFormatSettings();

}  // namespace orrivane
