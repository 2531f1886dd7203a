// Exact integer arithmetic on typed values.
//
// TKDXVariant's own integer sums and products wrap in the width of the
// promoted type, as stored values always have. A computed value (an
// expression, an aggregate) is never a wrapped number: these operations
// compute the exact result and store it in the result type, or raise a coded
// error when it does not fit there.
//
// The result type of two operands is the promotion rule's
// (GetResultDataType). A negation is signed: the negation of an unsigned
// value takes the next wider signed type (NegatedType), so that a difference
// of two unsigned values is a signed number, never a wrapped one.
#pragma once

#include <string_view>

#include "engine/foundation/value/KDXVariant.h"

namespace orrivane {

// True for the integer base types 5-11.
bool IsIntegerBaseType(TKDXBaseFieldType T);

// The type of -x for x of type T: SMALLINT for BYTE, INTEGER for WORD,
// LARGEINT for CARDINAL (autoincrement kinds alike); T itself otherwise.
TKDXBaseFieldType NegatedType(TKDXBaseFieldType T);
TKDXAdvancedFieldType NegatedType(TKDXAdvancedFieldType T);

// Value := -Value. An integer value is negated exactly in NegatedType; the
// smallest value of a signed type raises 30515 "Integer overflow in numeric
// operator '-'". Other types negate as TKDXVariant::Negate does (its
// overflow raising the same 30515).
void NegateExact(TKDXVariant& Value);

// Left := Left Operator Right, Operator being '+', '-', '*' or '/'; a
// difference is the sum of the negated right operand (NegateExact). When
// both are non-NULL and their result type is an integer type, the result is
// exact: one that does not fit raises 30515 "Integer overflow in numeric
// operator '%s'" with Name, and a quotient that does not fit (the smallest
// value divided by -1) 30128 "Division error: Integer overflow". Otherwise
// (NULLs, text, floats, dates, a division by zero) TKDXVariant's Add,
// Multiply or Divide.
void CombineExact(TKDXVariant& Left, const TKDXVariant& Right, char Operator, std::string_view Name);

}  // namespace orrivane
