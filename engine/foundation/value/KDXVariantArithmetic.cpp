// TKDXVariant: negation, the in-place sum, product and quotient, and
// comparison.
//
// The left operand is first converted to the promoted type of both operands
// (GetResultDataType for arithmetic); the right one is read as that type.
// Integer sums and products wrap in the promoted width, as typed values
// always have; computed values (expressions, aggregates) go through the
// exact arithmetic of KDXExactInteger.h instead. Faults that Linux would not report are raised: an integer
// quotient by zero or of the smallest Int32/Int64 by -1, and a float result
// that turned infinite or NaN from finite operands. A quotient's faults
// become 30128 "Division error: %s" with the platform's text.
#include <cfloat>
#include <cmath>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/value/KDXVariant.h"
#include "platform/rtl/CheckedMath.h"
#include "platform/rtl/MathErrors.h"

namespace orrivane {
namespace {

bool IsSignedInteger(TKDXBaseFieldType T) { return T >= bftShortInt && T <= bftLargeInt; }
bool IsUnsignedInteger(TKDXBaseFieldType T) { return T >= bftByte && T <= bftCardinal; }

// An integer value of type T (5-11) widened to Int64.
int64_t ReadInteger(const TKDXVariant& V, TKDXBaseFieldType T) {
  switch (T) {
    case bftShortInt: return V.GetAsShortInt();
    case bftSmallInt: return V.GetAsSmallInt();
    case bftInteger: return V.GetAsInteger();
    case bftLargeInt: return V.GetAsLargeInt();
    case bftByte: return V.GetAsByte();
    case bftWord: return V.GetAsWord();
    default: return V.GetAsCardinal();
  }
}

// Stores V cut to the width of T (two's complement).
void WriteInteger(TKDXVariant& V, TKDXBaseFieldType T, int64_t Value) {
  switch (T) {
    case bftShortInt: V.SetAsShortInt(static_cast<int8_t>(Value)); break;
    case bftSmallInt: V.SetAsSmallInt(static_cast<int16_t>(Value)); break;
    case bftInteger: V.SetAsInteger(static_cast<int32_t>(Value)); break;
    case bftLargeInt: V.SetAsLargeInt(Value); break;
    case bftByte: V.SetAsByte(static_cast<uint8_t>(Value)); break;
    default: V.SetAsCardinal(static_cast<uint32_t>(Value)); break;
  }
}

long double ReadFloat(const TKDXVariant& V, TKDXBaseFieldType T) {
  switch (T) {
    case bftSingle: return V.GetAsSingle();
    case bftExtended: return V.GetAsExtended();
    case bftCurrency: return V.GetAsCurrency();
    default: return V.GetAsDouble();
  }
}

// Stores a float result in the width of T; one that only overflows in that
// width is a fault like any other overflow.
void WriteFloat(TKDXVariant& V, TKDXBaseFieldType T, long double A, long double B, long double R, bool Division) {
  CheckFloatResult(A, B, R, Division);
  long double limit = T == bftSingle ? FLT_MAX : T == bftExtended ? LDBL_MAX : DBL_MAX;
  if (std::isfinite(A) && std::isfinite(B) && std::fabs(R) > limit) throw EOverflow();
  switch (T) {
    case bftSingle: V.SetAsSingle(static_cast<float>(R)); break;
    case bftExtended: V.SetAsExtended(R); break;
    case bftCurrency: V.SetAsCurrency(static_cast<double>(R)); break;
    default: V.SetAsDouble(static_cast<double>(R)); break;
  }
}

// Wrapping sum and product of two's complement integers.
int64_t WrapAdd(int64_t A, int64_t B) { return static_cast<int64_t>(static_cast<uint64_t>(A) + static_cast<uint64_t>(B)); }
int64_t WrapMul(int64_t A, int64_t B) { return static_cast<int64_t>(static_cast<uint64_t>(A) * static_cast<uint64_t>(B)); }

// A quotient truncated toward zero. Smallest is the value of the operation's
// width that overflows when divided by -1 (Int32 and Int64 quotients fault as
// the processor's division does); narrower widths wrap when they are stored.
int64_t Quotient(int64_t A, int64_t B, int64_t Smallest) {
  if (B == 0) throw EDivByZero();
  if (B == -1 && A == Smallest) throw EIntOverflow();
  return A / B;
}

int32_t Combine32(char Operator, int32_t A, int32_t B) {
  switch (Operator) {
    case '+': return static_cast<int32_t>(WrapAdd(A, B));
    case '*': return static_cast<int32_t>(WrapMul(A, B));
    default: return static_cast<int32_t>(Quotient(A, B, INT32_MIN));
  }
}

[[noreturn]] void NotNumeric(char Operator) {
  int32_t code = Operator == '+' ? 30124 : Operator == '*' ? 30126 : 30127;
  throw EKDXException::CreateFmt(code, "Not numeric argument in numeric operator '%s'", {Operator});
}

}  // namespace

void TKDXVariant::Negate() {
  if (IsNull()) return;
  switch (FDataType) {
    case bftShortInt:
    case bftByte:
      SetAsShortInt(static_cast<int8_t>(-ReadInteger(*this, FDataType)));
      break;
    case bftSmallInt:
    case bftWord:
      SetAsSmallInt(static_cast<int16_t>(-ReadInteger(*this, FDataType)));
      break;
    case bftInteger:
      SetAsInteger(CheckedSub<int32_t>(0, GetAsInteger()));
      break;
    case bftCardinal:
      SetAsInteger(static_cast<int32_t>(-static_cast<int64_t>(GetAsCardinal())));
      break;
    case bftLargeInt:
      SetAsLargeInt(CheckedSub<int64_t>(0, GetAsLargeInt()));
      break;
    case bftSingle: SetAsSingle(-GetAsSingle()); break;
    case bftFloat: SetAsDouble(-GetAsDouble()); break;
    case bftExtended: SetAsExtended(-GetAsExtended()); break;
    case bftCurrency: SetAsCurrency(-GetAsCurrency()); break;
    case bftDate: SetAsDate(CheckedSub<int32_t>(0, GetAsDate())); break;
    case bftLogical: SetAsBoolean(!GetAsBoolean()); break;
    default:
      throw EKDXException::CreateFmt(30123, "Cannot invert value with not numeric type '%s'",
                                     {BaseFieldTypeName(FDataType)});
  }
}

void TKDXVariant::Add(const TKDXVariant& Other) {
  if (Other.IsNull()) {
    // Text plus NULL keeps the text: NULL columns do not blank a concatenation.
    if (!IsString()) SetNull();
    return;
  }
  if (IsNull()) {
    if (IsString()) Assign(Other, true);
    return;
  }
  Arithmetic(Other, '+');
}

void TKDXVariant::Multiply(const TKDXVariant& Other) {
  if (Other.IsNull()) {
    SetNull();
    return;
  }
  if (!IsNull()) Arithmetic(Other, '*');
}

void TKDXVariant::Divide(const TKDXVariant& Other) {
  if (Other.IsNull()) {
    SetNull();
    return;
  }
  if (IsNull()) return;
  try {
    Arithmetic(Other, '/');
  } catch (const EKDXException&) {
    throw;
  } catch (const Exception& e) {
    throw EKDXException::CreateFmt(30128, "Division error: %s", {e.Message()});
  }
}

void TKDXVariant::Arithmetic(const TKDXVariant& Other, char Operator) {
  TKDXBaseFieldType t = GetResultDataType(FDataType, Other.DataType(), false);
  if (t == bftNone) NotNumeric(Operator);
  ConvertTo(t);
  switch (t) {
    case bftChar:
    case bftString:
      if (Operator != '+') NotNumeric(Operator);
      SetAsString(GetAsString() + Other.GetAsString());
      return;
    case bftWideChar:
    case bftWideString:
      if (Operator != '+') NotNumeric(Operator);
      SetAsWideString(GetAsWideString() + Other.GetAsWideString());
      return;
    case bftSingle:
    case bftFloat:
    case bftExtended:
    case bftCurrency: {
      long double a = ReadFloat(*this, t), b = ReadFloat(Other, t);
      long double r = Operator == '+' ? a + b : Operator == '*' ? a * b : a / b;
      WriteFloat(*this, t, a, b, r, Operator == '/');
      return;
    }
    case bftDate:
      SetAsDate(Combine32(Operator, GetAsDate(), Other.GetAsDate()));
      return;
    case bftTime:
      SetAsTime(Combine32(Operator, GetAsTime(), Other.GetAsTime()));
      return;
    case bftDateTime: {
      TKDXTimeStamp a = GetAsTimeStamp(), b = Other.GetAsTimeStamp();
      TKDXTimeStamp r{Combine32(Operator, a.Date, b.Date), Combine32(Operator, a.Time, b.Time)};
      if (r.Time > MSecsPerDay - 1) {
        r.Date = static_cast<int32_t>(WrapAdd(r.Date, r.Time / MSecsPerDay));
        r.Time %= MSecsPerDay;
      }
      SetAsTimeStamp(r);
      return;
    }
    case bftLogical:
      // Every operator is a logical OR on LOGICAL values.
      SetAsBoolean(GetAsBoolean() || Other.GetAsBoolean());
      return;
    default:
      if (!IsSignedInteger(t) && !IsUnsignedInteger(t)) NotNumeric(Operator);
      int64_t a = ReadInteger(*this, t), b = ReadInteger(Other, t);
      // Only Int32 and Int64 quotients can overflow; narrower ones are
      // computed in 64 bits, where -128 / -1 is simply 128 and no operand
      // can be the smallest Int64.
      int64_t smallest = t == bftInteger ? INT32_MIN : INT64_MIN;
      int64_t r = Operator == '+' ? WrapAdd(a, b) : Operator == '*' ? WrapMul(a, b) : Quotient(a, b, smallest);
      WriteInteger(*this, t, r);
      return;
  }
}

TKDXCompareResult TKDXVariant::Compare(const TKDXVariant& Other, TKDXCompareOptions Options) const {
  TKDXCompareResult r = CompareValueBuffers(
      {.Buffer = FData, .Type = FDataType, .Null = IsNull()},
      {.Buffer = Other.FData, .Type = Other.FDataType, .Null = Other.IsNull()},
      {.Length = Options.PartialKey ? Other.GetStringLength() : -1, .CaseInsensitive = Options.CaseInsensitive});
  if (Options.KeepNullCodes) return r;
  switch (r) {
    case crLeftNull: return crLess;
    case crRightNull: return crGreater;
    case crBothNull: return crEqual;
    default: return r;
  }
}

}  // namespace orrivane
