// Strict readers of digit-group dates and times, used for SQL date literals
// and text-to-date casts before the locale's formats are tried.
//
// The text is read as groups of digits of fixed widths (date 4-2-2, time
// 2-2-2, date and time 4-2-2-2-2-2), each group ended by any one character
// or by the end of the text: '2024-01-31', '2024 01 31' and '2024/01/31' are
// read; '24-01-31', '2024-1-31' and '20240131' are not. One character after
// the last group is tolerated, two are not.
//
// Groups that are read but name no real date or time (month 13, hour 25)
// raise the platform's conversion error rather than answering false.
#pragma once

#include <string_view>

#include "engine/foundation/value/KDXTimeStamp.h"

namespace orrivane {

bool TryParseDateDigits(std::string_view Text, TDateTime& Value);
bool TryParseTimeDigits(std::string_view Text, TDateTime& Value);
bool TryParseDateTimeDigits(std::string_view Text, TDateTime& Value);

}  // namespace orrivane
