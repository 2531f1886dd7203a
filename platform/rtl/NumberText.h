// Numbers to text and back, as the component library's conversion routines
// do it.
//
// Reading never depends on the locale: a decimal point is always ".", because
// the texts come from SQL, filters and stored values. Writing floats uses the
// format settings' decimal separator, because the texts are shown to people.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orrivane {

// Reads a 32-bit integer: optional blanks, an optional sign, then decimal
// digits or "$" and hexadecimal digits (up to 8, which may set the sign bit).
// False when anything else follows or the value does not fit.
bool TryStrToInt(std::string_view S, int32_t& Value);
// The same for 64 bits (up to 16 hexadecimal digits).
bool TryStrToInt64(std::string_view S, int64_t& Value);

// Reads a float: blanks around it, an optional sign, digits with an optional
// "." and an optional exponent "E[sign]digits". Too small a value reads as 0;
// too large a value, and "INF" or "NAN", are refused.
bool TryStrToFloat(std::string_view S, long double& Value);

// The general float text: at most 15 significant digits, no trailing zeros,
// scientific form ("1.5E20", "1E-5") when the decimal exponent is above 15 or
// below -4, "NAN", "INF", "-INF" for the special values.
std::string FloatToStr(long double Value);

}  // namespace orrivane
