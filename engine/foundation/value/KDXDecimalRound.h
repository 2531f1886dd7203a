// Decimal rounding for the SQL function ROUND: to a number of decimal places
// (or to tens, hundreds, ... for negative counts) by one of nine modes, with
// a relative fuzz that makes a stored binary value count as the decimal it
// stands for (2.675 rounds to 2.68 although its double is a hair below).
#pragma once

#include <cstdint>

namespace orrivane {

// The modes are the SQL keywords of ROUND; 0 leaves the value unchanged.
enum TKDXRoundingMode : uint8_t {
  rmNone = 0,
  rmHalfEven = 1,  // HALFEVEN: halves to the even neighbour
  rmHalfPos = 2,   // HALFPOS: halves toward +infinity
  rmHalfNeg = 3,   // HALFNEG: halves toward -infinity
  rmHalfDown = 4,  // HALFDOWN: halves toward zero
  rmHalfUp = 5,    // HALFUP: halves away from zero
  rmRndNeg = 6,    // RNDNEG: toward -infinity
  rmRndPos = 7,    // RNDPOS: toward +infinity
  rmRndDown = 8,   // RNDDOWN: toward zero
  rmRndUp = 9,     // RNDUP: away from zero
};

// RoundWithFuzz with the engine's fuzz, 5.481726184209375e-16.
long double DecimalRound(int32_t Digits, TKDXRoundingMode Mode, double Value);

// Value rounded to Digits places by Mode, treating values within
// |Value * Fuzz| of a rounding boundary as on it. Not-a-number, infinities
// and mode 0 come back unchanged; so do values too large to have anything
// below the rounding unit.
long double RoundWithFuzz(int32_t Digits, TKDXRoundingMode Mode, long double Value, double Fuzz);

}  // namespace orrivane
