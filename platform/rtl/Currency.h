// Currency: the component library's money value, a 64-bit integer counting
// ten-thousandths, so amounts keep exactly four decimals.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orrivane {

struct Currency {
  int64_t Scaled = 0;  // the amount times 10,000

  // The amount rounded to four decimals (halves to even); false for NaN,
  // infinities and amounts beyond +-922,337,203,685,477.5807.
  static bool TryFromDouble(long double Amount, Currency& Value);
  double ToDouble() const { return static_cast<double>(Scaled) / 10000.0; }

  friend bool operator==(Currency, Currency) = default;
};

// Reads an amount as TryStrToFloat does, rounded to four decimals.
bool TryStrToCurr(std::string_view S, Currency& Value);

// The amount without currency symbol or grouping, up to four decimals with
// trailing zeros dropped, with the format settings' decimal separator.
std::string CurrToStr(Currency Value);

}  // namespace orrivane
