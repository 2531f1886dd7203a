// The platform's date-time value and its calendar and text routines: what the
// engine converts its day numbers and millisecond counts from and to, and
// what the components show to users.
//
// A TDateTime is a double: whole days since 1899-12-30 plus the fraction of
// the day. Values before 1899-12-30 are negative, and their fraction counts
// forward from the start of the day just as it does for positive values:
// -1.25 is 1899-12-29 06:00 (the integer part is the day, the fraction's
// magnitude is the time). The calendar is the proleptic Gregorian one, years
// 1 to 9999.
//
// Text forms follow FormatSettings(): dates in ShortDateFormat with
// DateSeparator, times in LongTimeFormat with TimeSeparator and the AM/PM
// strings. Failures raise EConvertError with the component library's texts.
#pragma once

#include <string>
#include <string_view>

namespace orrivane {

using TDateTime = double;

bool IsLeapYear(int Year);
// Days of Month in Year; 0 when Month is outside 1-12.
int DaysInMonth(int Year, int Month);

// Encodes a calendar day; false (Date untouched) for a day that does not exist
// or a year outside 1-9999.
bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Date);
// As TryEncodeDate; raises EConvertError "Invalid argument to date encode".
TDateTime EncodeDate(int Year, int Month, int Day);
// The calendar day of Value (its time is rounded to the millisecond first, so
// 23:59:59.9999 belongs to the next day). Raises EConvertError for a value
// that is not a number or falls outside 0001-01-01 .. 9999-12-31.
void DecodeDate(TDateTime Value, int& Year, int& Month, int& Day);

// Encodes a time of day as the fraction of a day; false for hours outside
// 0-23, minutes or seconds outside 0-59, milliseconds outside 0-999.
bool TryEncodeTime(int Hour, int Min, int Sec, int MSec, TDateTime& Time);
// As TryEncodeTime; raises EConvertError "Invalid argument to time encode".
TDateTime EncodeTime(int Hour, int Min, int Sec, int MSec);
// The time of day of Value, to the millisecond; the range rule of DecodeDate.
void DecodeTime(TDateTime Value, int& Hour, int& Min, int& Sec, int& MSec);

// Date plus a time of day (a fraction), so that the sum reads as that day at
// that time also before 1899-12-30, where the fraction counts away from zero.
TDateTime ComposeDateTime(TDateTime Date, TDateTime Time);

// A calendar time (local milliseconds since 1970-01-01 00:00, as
// CalendarSource::CalendarTime gives it) as a TDateTime.
TDateTime CalendarToDateTime(int64_t CalendarMs);

// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime Value);

// Value's date in ShortDateFormat.
std::string DateToStr(TDateTime Value);
// Value's time in LongTimeFormat.
std::string TimeToStr(TDateTime Value);
// The date, then a blank and the time unless the time is exactly midnight.
std::string DateTimeToStr(TDateTime Value);

// Reads two or three numbers separated by DateSeparator in the order of
// ShortDateFormat (day-month-year, month-day-year or year-month-day); two
// numbers are day and month of the current year. A year of one or two digits
// falls into the hundred years that start TwoDigitYearCenturyWindow years
// before the current year (the current century when the window is 0).
bool TryStrToDate(std::string_view Text, TDateTime& Value);
// Reads hour[:min[:sec[.msec]]] with TimeSeparator and the decimal separator,
// and an AM/PM word (the settings' strings or "AM"/"PM", any case) before or
// after it, which makes the hour a 12-hour one (1-12).
bool TryStrToTime(std::string_view Text, TDateTime& Value);
// A date optionally followed by a time; or a time alone.
bool TryStrToDateTime(std::string_view Text, TDateTime& Value);

// As the Try forms; raise EConvertError "'<text>' is not a valid date" /
// "... time" / "... date and time".
TDateTime StrToDate(std::string_view Text);
TDateTime StrToTime(std::string_view Text);
TDateTime StrToDateTime(std::string_view Text);

}  // namespace orrivane
