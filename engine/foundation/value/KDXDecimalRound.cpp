// Decimal rounding with a relative fuzz.
//
// The value is scaled so that the rounding unit is 1 (F), the fuzz becomes
// E in those units, and each mode is one nearest-even rounding of F, of its
// magnitude G, shifted by E or by H = E - 0.5 (which turns nearest into
// floor or ceiling with the fuzz's tolerance).
#include "engine/foundation/value/KDXDecimalRound.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orrivane {

namespace {

// From 2^62 on a long double has no fraction below one half: nothing there
// can be rounded away, and the shifts below would no longer be exact.
constexpr long double NoFractionFrom = 0x1p62L;

long double PowerOfTen(int64_t Exponent) {
  long double p = 1;
  for (int64_t i = 0; i < Exponent && std::isfinite(p); ++i) p *= 10;
  return p;
}

long double RoundScaled(TKDXRoundingMode Mode, long double F, long double E) {
  const long double G = std::fabs(F);
  const long double H = E - 0.5L;
  switch (Mode) {
    case rmHalfEven: {
      long double down = std::nearbyint(F - E);
      return std::fmod(down, 2.0L) == 0 ? down : std::nearbyint(F + E);
    }
    case rmHalfPos: return std::nearbyint(F + E);
    case rmHalfNeg: return std::nearbyint(F - E);
    case rmHalfDown: return std::nearbyint(G - E);
    case rmHalfUp: return std::nearbyint(G + E);
    case rmRndNeg: return std::nearbyint(F + H);
    case rmRndPos: return std::nearbyint(F - H);
    case rmRndDown: return std::nearbyint(G + H);
    case rmRndUp: return std::nearbyint(G - H);
    default: return std::nearbyint(F);
  }
}

bool WorksOnMagnitude(TKDXRoundingMode Mode) {
  return Mode == rmHalfDown || Mode == rmHalfUp || Mode == rmRndDown || Mode == rmRndUp;
}

}  // namespace

long double RoundWithFuzz(int32_t Digits, TKDXRoundingMode Mode, long double Value, double Fuzz) {
  if (!std::isfinite(Value) || Mode == rmNone) return Value;
  const long double P = PowerOfTen(Digits < 0 ? -static_cast<int64_t>(Digits) : Digits);
  // More places than any value has change nothing; a unit beyond every
  // value leaves only zero (the scaling would otherwise give inf/inf).
  if (!std::isfinite(P)) return Digits >= 0 ? Value : std::copysign(0.0L, Value);
  const long double F = Digits >= 0 ? Value * P : Value / P;
  if (std::fabs(F) >= NoFractionFrom) return Value;
  long double E = Digits >= 0 ? std::fabs(Value * Fuzz) * P : std::fabs(Value * Fuzz) / P;
  // The fuzz grows with the value and from about 9e14 units on would reach
  // half a unit, moving whole numbers to a neighbour (1e15 to 1e15 + 1).
  // Keep it one step of F's precision below half a unit.
  const long double step = std::nextafter(std::fabs(F), std::numeric_limits<long double>::infinity()) - std::fabs(F);
  E = std::min(E, 0.5L - step);
  long double R = RoundScaled(Mode, F, E);
  long double result = Digits >= 0 ? R / P : R * P;
  return WorksOnMagnitude(Mode) && Value < 0 ? -result : result;
}

long double DecimalRound(int32_t Digits, TKDXRoundingMode Mode, double Value) {
  return RoundWithFuzz(Digits, Mode, Value, 5.481726184209375e-16);
}

}  // namespace orrivane
