// Exact integer arithmetic on typed values: every integer operand is read as
// a 64-bit number (which holds every value of every integer type exactly),
// the result is computed in 128 bits, where no sum, difference, product or
// quotient of two such numbers can wrap, and it is stored only when it fits
// the result type.
#include "engine/foundation/value/KDXExactInteger.h"

#include <cstdint>

#include "engine/foundation/base/KDXExcept.h"

namespace orrivane {
namespace {

struct TIntegerRange {
  int64_t Low;
  int64_t High;
};

TIntegerRange RangeOf(TKDXBaseFieldType T) {
  switch (T) {
    case bftShortInt: return {INT8_MIN, INT8_MAX};
    case bftSmallInt: return {INT16_MIN, INT16_MAX};
    case bftInteger: return {INT32_MIN, INT32_MAX};
    case bftByte: return {0, UINT8_MAX};
    case bftWord: return {0, UINT16_MAX};
    case bftCardinal: return {0, UINT32_MAX};
    default: return {INT64_MIN, INT64_MAX};
  }
}

// Value := R as type T; false, leaving Value as it was, when R does not fit.
bool StoreFitting(TKDXVariant& Value, TKDXBaseFieldType T, __int128 R) {
  const TIntegerRange range = RangeOf(T);
  if (R < range.Low || R > range.High) return false;
  const auto r = static_cast<int64_t>(R);
  // Written through the setter of its own type, a value keeps its buffer.
  if (Value.DataType() != T) Value.Clear(T);
  switch (T) {
    case bftShortInt: Value.SetAsShortInt(static_cast<int8_t>(r)); break;
    case bftSmallInt: Value.SetAsSmallInt(static_cast<int16_t>(r)); break;
    case bftInteger: Value.SetAsInteger(static_cast<int32_t>(r)); break;
    case bftByte: Value.SetAsByte(static_cast<uint8_t>(r)); break;
    case bftWord: Value.SetAsWord(static_cast<uint16_t>(r)); break;
    case bftCardinal: Value.SetAsCardinal(static_cast<uint32_t>(r)); break;
    default: Value.SetAsLargeInt(r); break;
  }
  return true;
}

[[noreturn]] void RaiseOverflow(char Operator, std::string_view Name) {
  // A quotient's faults are division errors, as a division by zero is.
  if (Operator == '/') throw EKDXException::CreateFmt(30128, "Division error: %s", {EIntOverflow().Message()});
  throw EKDXException::CreateFmt(30515, "Integer overflow in numeric operator '%s'", {Name});
}

__int128 Exact(__int128 A, __int128 B, char Operator) {
  switch (Operator) {
    case '+': return A + B;
    case '-': return A - B;
    case '*': return A * B;
    default: return A / B;  // truncated toward zero
  }
}

// The integer type Left Operator Right is computed in, or bftNone when the
// operation is not an integer one (a difference of an integer and a logical
// value adds the logical NOT, which is no integer negation).
TKDXBaseFieldType IntegerResultType(const TKDXVariant& Left, const TKDXVariant& Right, char Operator) {
  TKDXBaseFieldType right = Right.DataType();
  if (Operator == '-') {
    if (!IsIntegerBaseType(right)) return bftNone;
    right = NegatedType(right);
  }
  const TKDXBaseFieldType t = GetResultDataType(Left.DataType(), right, false);
  return IsIntegerBaseType(t) ? t : bftNone;
}

void CombineTyped(TKDXVariant& Left, const TKDXVariant& Right, char Operator) {
  switch (Operator) {
    case '+': Left.Add(Right); return;
    case '*': Left.Multiply(Right); return;
    case '/': Left.Divide(Right); return;
    default: {
      TKDXVariant negated;
      negated.Assign(Right, true);
      NegateExact(negated);
      Left.Add(negated);
      return;
    }
  }
}

}  // namespace

bool IsIntegerBaseType(TKDXBaseFieldType T) { return T >= bftShortInt && T <= bftCardinal; }

TKDXBaseFieldType NegatedType(TKDXBaseFieldType T) {
  switch (T) {
    case bftByte: return bftSmallInt;
    case bftWord: return bftInteger;
    case bftCardinal: return bftLargeInt;
    default: return T;
  }
}

TKDXAdvancedFieldType NegatedType(TKDXAdvancedFieldType T) {
  const TKDXBaseFieldType base = AdvancedToBaseFieldType(T);
  const TKDXBaseFieldType negated = NegatedType(base);
  return negated == base ? T : BaseToAdvancedFieldType(negated);
}

void NegateExact(TKDXVariant& Value) {
  const TKDXBaseFieldType t = Value.DataType();
  if (!IsIntegerBaseType(t)) {
    try {
      Value.Negate();
    } catch (const EIntOverflow&) {
      RaiseOverflow('-', "-");
    }
    return;
  }
  if (Value.IsNull()) {
    Value.Clear(NegatedType(t));
    return;
  }
  if (!StoreFitting(Value, NegatedType(t), -static_cast<__int128>(Value.GetAsLargeInt()))) RaiseOverflow('-', "-");
}

void CombineExact(TKDXVariant& Left, const TKDXVariant& Right, char Operator, std::string_view Name) {
  // An integer added to a LARGEINT, as every row of a SUM over integers is,
  // stays LARGEINT whatever the other integer type (the promotion table's
  // LARGEINT row): added in 64 bits, it overflows exactly where the 128-bit
  // result would not fit, without the lookup and the wide value per row.
  if (Operator == '+' && Left.DataType() == bftLargeInt && IsIntegerBaseType(Right.DataType()) && !Left.IsNull() &&
      !Right.IsNull()) {
    int64_t sum = 0;
    if (__builtin_add_overflow(Left.GetAsLargeInt(), Right.GetAsLargeInt(), &sum)) RaiseOverflow(Operator, Name);
    Left.SetAsLargeInt(sum);
    return;
  }
  const TKDXBaseFieldType t =
      Left.IsNull() || Right.IsNull() ? bftNone : IntegerResultType(Left, Right, Operator);
  // A division by zero raises as the typed value's division does.
  if (t == bftNone || (Operator == '/' && Right.GetAsLargeInt() == 0)) {
    CombineTyped(Left, Right, Operator);
    return;
  }
  if (!StoreFitting(Left, t, Exact(Left.GetAsLargeInt(), Right.GetAsLargeInt(), Operator)))
    RaiseOverflow(Operator, Name);
}

}  // namespace orrivane
