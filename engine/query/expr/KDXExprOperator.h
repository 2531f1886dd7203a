// TKDXExprOperator: the one-byte operator code that every expression node
// carries, and its display text for error messages.
//
// The codes are fixed: parsers, planners and messages name operators by
// them. Codes 19 and 20 are unused. Constants, column references, CASE and
// COALESCE nodes carry 0; their class tells what they are.
#pragma once

#include <cstdint>
#include <string>

namespace orrivane {

enum TKDXExprOperator : uint8_t {
  eoNone = 0,
  eoEqual = 1,
  eoNotEqual = 2,
  eoGreater = 3,
  eoLess = 4,
  eoGreaterEqual = 5,
  eoLessEqual = 6,
  eoNot = 7,
  eoAnd = 8,
  eoOr = 9,
  eoIn = 10,
  eoNotIn = 11,
  eoExists = 12,
  eoBetween = 13,
  eoNotBetween = 14,
  eoLike = 15,
  eoNotLike = 16,
  eoIsNull = 17,
  eoIsNotNull = 18,
  eoSum = 21,         // any number of operands
  eoNegate = 22,      // unary minus
  eoMultiply = 23,
  eoDivide = 24,
  eoConcat = 25,      // any number of operands
  eoUpper = 26,
  eoLower = 27,
  eoTrim = 28,
  eoLTrim = 29,
  eoRTrim = 30,
  eoLength = 31,
  eoPos = 32,
  eoSubstring = 33,
  eoAggSum = 34,
  eoAggAvg = 35,
  eoAggMin = 36,
  eoAggMax = 37,
  eoAggCount = 38,
  eoCountAll = 39,
  eoSysDate = 40,
  eoCurrentDate = 41,
  eoCurrentTime = 42,
  eoToDate = 43,
  eoToString = 44,
  eoExtract = 45,
  eoCast = 46,
  eoLastAutoinc = 47,
  eoMimeToBin = 48,
  eoRowNum = 49,
  eoAbs = 50,
  eoAcos = 51,
  eoAsin = 52,
  eoAtan = 53,
  eoCeil = 54,
  eoCos = 55,
  eoExp = 56,
  eoFloor = 57,
  eoLog = 58,
  eoPower = 59,
  eoRand = 60,
  eoRound = 61,
  eoSign = 62,
  eoSin = 63,
  eoSqr = 64,
  eoSqrt = 65,
};

// The display text of a code: "=", "AND", "UPPER", "COUNT(*)", ...;
// "unknown" for every code without one (SUBSTRING and the date and math
// functions among them).
std::string OperatorName(uint8_t Code);

}  // namespace orrivane
