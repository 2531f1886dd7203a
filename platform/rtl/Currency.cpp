// Currency values: see Currency.h.
#include "platform/rtl/Currency.h"

#include <cmath>

#include "platform/rtl/FormatSettings.h"
#include "platform/rtl/NumberText.h"

namespace orrivane {

bool Currency::TryFromDouble(long double Amount, Currency& Value) {
  // nearbyint rounds in the current rounding mode, which by default sends halves to even: a scaled
  // 2.5 becomes 2. The bounds are -2^63 inclusive and 2^63 exclusive, so the cast below is always
  // defined.
  long double scaled = std::nearbyint(Amount * 10000.0L);
  // NaN fails both comparisons.
  if (!(scaled >= -9223372036854775808.0L && scaled < 9223372036854775808.0L)) return false;
  Value.Scaled = static_cast<int64_t>(scaled);
  return true;
}

bool TryStrToCurr(std::string_view S, Currency& Value) {
  long double amount;
  return TryStrToFloat(S, amount) && Currency::TryFromDouble(amount, Value);
}

std::string CurrToStr(Currency Value) {
  // The magnitude is taken in unsigned arithmetic, so INT64_MIN is negated without signed
  // overflow.
  uint64_t mag = Value.Scaled < 0 ? 0 - static_cast<uint64_t>(Value.Scaled) : static_cast<uint64_t>(Value.Scaled);
  std::string out = Value.Scaled < 0 ? "-" : "";
  out += std::to_string(mag / 10000);
  unsigned frac = static_cast<unsigned>(mag % 10000);
  if (frac != 0) {
    // Adding 10000 and dropping the leading '1' pads the fraction to four digits. For frac 500
    // this gives "10500", then "0500", then "05" once trailing zeros are cut, so Scaled 10500
    // prints as "1" + separator + "05".
    std::string f = std::to_string(frac + 10000).substr(1);
    while (f.back() == '0') f.pop_back();
    out += FormatSettings().DecimalSeparator;
    out += f;
  }
  return out;
}

}  // namespace orrivane
