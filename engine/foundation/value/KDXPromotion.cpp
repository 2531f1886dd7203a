// The promotion rule of arithmetic and comparison, kept as the table it is.
//
// Rows are the left operand's base type, columns the right one's, both 1-24;
// 0 (X) is incompatible. A cell built by D(a, c) gives a for arithmetic and c
// for a comparison: text meeting a date, time or datetime is concatenated as
// text but compared as the date type. The table is not symmetric where signed
// meets unsigned integers or currency meets floats ((5, 10) is 10 but
// (10, 5) is 7; (12, 22) is 22 but (22, 12) is 12): stored expressions and
// index keys were typed by these cells, so they stay as they are.
#include "engine/foundation/value/KDXConvert.h"

namespace orrivane {
namespace {

constexpr uint16_t X = 0;
constexpr uint16_t D(uint16_t Arithmetic, uint16_t Comparison) { return Arithmetic | Comparison << 8; }

// clang-format off
constexpr uint16_t ResultTypes[24][24] = {
    /*  1 */ {1, 2, 3, 4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, D(1, 15), D(1, 16), D(1, 17), X, 1, 2, 1, 1, X, X},
    /*  2 */ {2, 2, 2, 4, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, D(2, 15), D(2, 16), D(2, 17), X, 2, 2, 2, 2, X, X},
    /*  3 */ {3, 2, 3, 4, 3, 3, 3, 3, 3, 3, 3, 3, 3, 3, D(3, 15), D(3, 16), D(3, 17), X, 3, 4, 3, 3, X, X},
    /*  4 */ {4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 4, D(4, 15), D(4, 16), D(4, 17), X, 4, 4, 4, 4, X, X},
    /*  5 */ {1, 2, 3, 4, 5, 6, 7, 8, 6, 10, 11, 12, 13, 14, 15, 16, 17, X, X, X, 5, 22, X, X},
    /*  6 */ {1, 2, 3, 4, 6, 6, 7, 8, 6, 10, 11, 12, 13, 14, 15, 16, 17, X, X, X, 6, 22, X, X},
    /*  7 */ {1, 2, 3, 4, 7, 7, 7, 8, 7, 7, 8, 12, 13, 14, 15, 16, 17, X, X, X, 7, 22, X, X},
    /*  8 */ {1, 2, 3, 4, 8, 8, 8, 8, 8, 8, 8, 12, 13, 14, 15, 16, 17, X, X, X, 8, 22, X, X},
    /*  9 */ {1, 2, 3, 4, 6, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, X, X, X, 9, 22, X, X},
    /* 10 */ {1, 2, 3, 4, 7, 7, 7, 8, 10, 10, 11, 12, 13, 14, 15, 16, 17, X, X, X, 10, 22, X, X},
    /* 11 */ {1, 2, 3, 4, 8, 8, 8, 8, 11, 11, 11, 12, 13, 14, 15, 16, 17, X, X, X, 11, 22, X, X},
    /* 12 */ {1, 2, 3, 4, 12, 12, 12, 12, 12, 12, 12, 12, 13, 14, 15, 16, 17, X, X, X, 12, 22, X, X},
    /* 13 */ {1, 2, 3, 4, 13, 13, 13, 13, 13, 13, 13, 13, 13, 14, 15, 16, 17, X, X, X, 13, 22, X, X},
    /* 14 */ {1, 2, 3, 4, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 15, 16, 17, X, X, X, 14, 22, X, X},
    /* 15 */ {D(1, 15), D(2, 15), D(3, 15), D(4, 15), 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 17, 17, X, X, X, X, X, X, X},
    /* 16 */ {D(1, 16), D(2, 16), D(3, 16), D(4, 16), 16, 16, 16, 16, 16, 16, 16, 16, 16, 16, 17, 16, 17, X, X, X, X, X, X, X},
    /* 17 */ {D(1, 17), D(2, 17), D(3, 17), D(4, 17), 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, 17, X, X, X, X, X, X, X},
    /* 18 */ {X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X},
    /* 19 */ {1, 2, 3, 4, X, X, X, X, X, X, X, X, X, X, X, X, X, X, 1, 2, X, X, X, X},
    /* 20 */ {2, 2, 4, 4, X, X, X, X, X, X, X, X, X, X, X, X, X, X, 2, 2, X, X, X, X},
    /* 21 */ {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, X, X, X, X, X, X, 21, X, X, X},
    /* 22 */ {1, 2, 3, 4, 22, 22, 22, 22, 22, 22, 22, 12, 13, 14, X, X, X, X, X, X, X, 22, X, X},
    /* 23 */ {X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X},
    /* 24 */ {X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X, X},
};
// clang-format on

}  // namespace

TKDXBaseFieldType GetResultDataType(TKDXBaseFieldType Type1, TKDXBaseFieldType Type2, bool ForComparison) {
  if (Type1 < 1 || Type1 > 24 || Type2 < 1 || Type2 > 24) return bftNone;
  uint16_t cell = ResultTypes[Type1 - 1][Type2 - 1];
  uint16_t comparison = cell >> 8;
  return static_cast<TKDXBaseFieldType>(ForComparison && comparison != 0 ? comparison : cell & 0xFF);
}

TKDXAdvancedFieldType GetAdvancedResultDataType(TKDXAdvancedFieldType A1, TKDXAdvancedFieldType A2,
                                                bool ForComparison) {
  TKDXBaseFieldType b1 = AdvancedToBaseFieldType(A1), b2 = AdvancedToBaseFieldType(A2);
  TKDXBaseFieldType r = GetResultDataType(b1, b2, ForComparison);
  if (r == bftNone) return aftNone;
  if (b1 == r) return A1;
  if (b2 == r) return A2;
  return BaseToAdvancedFieldType(r);
}

}  // namespace orrivane
