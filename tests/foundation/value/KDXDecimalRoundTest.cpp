/*
 * Tests DecimalRound, which rounds a double to a number of decimal places (a negative count rounds
 * to tens, hundreds and so on) under a chosen rounding mode. It treats a stored binary value as
 * the short decimal it stands for. The cases cover that decimal fuzz, every mode on halves and
 * non-halves of both signs, and large values where the fuzz is clamped. They also cover
 * infinities, NaN and extreme digit counts.
 */
#include "engine/foundation/value/KDXDecimalRound.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace orrivane {
namespace {

struct Case {
  int32_t Digits;
  TKDXRoundingMode Mode;
  double Value;
  double Expected;
};

// Casting the result back to double lets EXPECT_EQ compare exactly. The failure message prints the
// mode as a number.
void ExpectRounds(const Case& C) {
  double got = static_cast<double>(DecimalRound(C.Digits, C.Mode, C.Value));
  EXPECT_EQ(got, C.Expected) << "ROUND(" << C.Value << ", " << C.Digits << ", mode " << int(C.Mode) << ")";
}

TEST(DecimalRound, FuzzTreatsStoredBinaryValuesAsTheirDecimals) {
  // In binary, 2.675 lies just below 2.675, yet half-even gives 2.68 because the decimal reading
  // is a tie and 8 is even. 2.665 ties down to 2.66 the same way.
  const Case cases[] = {
      {2, rmHalfEven, 2.675, 2.68}, {2, rmHalfEven, 2.665, 2.66}, {-2, rmHalfUp, 1250, 1300},
      {0, rmRndDown, -2.7, -2},     {0, rmRndUp, -2.1, -3},       {1, rmNone, 2.345, 2.345},
      {1, rmHalfUp, 0.15, 0.2},     {1, rmHalfDown, 0.15, 0.1},   {-1, rmRndNeg, -15, -20},
      {2, rmHalfUp, 1.005, 1.01},   {3, rmRndDown, 1.0009999, 1.0},
  };
  for (const auto& c : cases) ExpectRounds(c);
}

TEST(DecimalRound, EveryModeOnHalvesAndNonHalvesOfBothSigns) {
  // Values: 2.5, -2.5, 3.5, -3.5, 2.4, -2.4, 2.6, -2.6, 3 (a whole number).
  const double values[] = {2.5, -2.5, 3.5, -3.5, 2.4, -2.4, 2.6, -2.6, 3};
  struct Row {
    TKDXRoundingMode Mode;
    double Expected[9];
  };
  // The whole number 3 never moves. rmRndNeg and rmRndPos act as floor and ceiling, while
  // rmRndDown and rmRndUp round toward and away from zero: -2.6 gives -3, -2, -2 and -3 in that
  // order.
  const Row rows[] = {
      {rmHalfEven, {2, -2, 4, -4, 2, -2, 3, -3, 3}},
      {rmHalfPos, {3, -2, 4, -3, 2, -2, 3, -3, 3}},
      {rmHalfNeg, {2, -3, 3, -4, 2, -2, 3, -3, 3}},
      {rmHalfDown, {2, -2, 3, -3, 2, -2, 3, -3, 3}},
      {rmHalfUp, {3, -3, 4, -4, 2, -2, 3, -3, 3}},
      {rmRndNeg, {2, -3, 3, -4, 2, -3, 2, -3, 3}},
      {rmRndPos, {3, -2, 4, -3, 3, -2, 3, -2, 3}},
      {rmRndDown, {2, -2, 3, -3, 2, -2, 2, -2, 3}},
      {rmRndUp, {3, -3, 4, -4, 3, -3, 3, -3, 3}},
  };
  for (const auto& r : rows)
    for (int i = 0; i < 9; ++i) ExpectRounds({0, r.Mode, values[i], r.Expected[i]});
}

TEST(DecimalRound, LargeValuesComeBackUnchangedInEveryMode) {
  // Unclamped, the fuzz reaches half a unit near 9e14 units and moves whole
  // numbers to a neighbour: 1e13 to 2 places gave 10000000000000.01.
  const Case large[] = {
      {2, rmNone, 1e13, 1e13},    {0, rmNone, 1e15, 1e15},   {0, rmNone, -1e15, -1e15},
      {0, rmNone, 1e17, 1e17},    {2, rmNone, 1e20, 1e20},   {0, rmNone, 9007199254740991.0, 9007199254740991.0},
      {3, rmNone, -4e14, -4e14},  {-2, rmNone, 1e17, 1e17},
  };
  // Each large value runs through every mode from rmHalfEven to rmRndUp by casting the loop
  // integer, so these enum values must be consecutive.
  for (auto c : large)
    for (int mode = rmHalfEven; mode <= rmRndUp; ++mode) {
      c.Mode = static_cast<TKDXRoundingMode>(mode);
      ExpectRounds(c);
    }
  // Below the clamp the fuzz is as before.
  ExpectRounds({2, rmHalfEven, 1234567.125, 1234567.12});
  ExpectRounds({2, rmHalfUp, 1234567.125, 1234567.13});
}

TEST(DecimalRound, NonNumbersAndExtremeDigitCountsPassThrough) {
  const double inf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(DecimalRound(2, rmHalfEven, inf), inf);
  EXPECT_EQ(DecimalRound(2, rmHalfEven, -inf), -inf);
  EXPECT_TRUE(std::isnan(DecimalRound(2, rmHalfEven, std::numeric_limits<double>::quiet_NaN())));
  // A digit count far past a double's precision returns the value unchanged, while a large
  // negative count rounds it to zero.
  ExpectRounds({6000, rmHalfEven, 2.5, 2.5});
  ExpectRounds({-6000, rmHalfUp, 2.5, 0});
  ExpectRounds({400, rmHalfEven, 2.5, 2.5});
  // A value a little above 2.5 is no tie, so it goes to 3 even under half-even.
  EXPECT_EQ(RoundWithFuzz(0, rmHalfEven, 2.5000001L, 0), 3);
}

}  // namespace
}  // namespace orrivane
