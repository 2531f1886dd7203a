// Arithmetic and string function nodes.
#include "engine/query/expr/KDXExprFunctions.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/value/KDXConvert.h"
#include "engine/foundation/value/KDXDecimalRound.h"
#include "engine/foundation/value/KDXExactInteger.h"
#include "engine/query/expr/KDXExprNodes.h"
#include "platform/os/Clock.h"
#include "platform/rtl/TextServices.h"

namespace orrivane {
namespace {

// The SQL names of the math functions 50-65, for messages.
constexpr const char* MathNames[] = {"ABS", "ACOS", "ASIN", "ATAN", "CEIL", "COS", "EXP", "FLOOR",
                                     "LOG", "POWER", "RAND", "ROUND", "SIGN", "SIN", "SQR", "SQRT"};

std::string FunctionName(uint8_t Operator) {
  return Operator >= eoAbs && Operator <= eoSqrt ? MathNames[Operator - eoAbs] : OperatorName(Operator);
}

constexpr int16_t HalfEvenWord = 283;  // reserved-word code of HALFEVEN; the modes follow it

// Byte offsets of the characters of UTF-8 text, plus its end.
std::vector<size_t> CharacterStarts(const std::string& S) {
  std::vector<size_t> starts;
  for (size_t i = 0; i < S.size(); ++i)
    if ((static_cast<unsigned char>(S[i]) & 0xC0) != 0x80) starts.push_back(i);
  starts.push_back(S.size());
  return starts;
}

bool IsSpace(char16_t C) { return C <= 32; }

template <typename S>
S TrimText(const S& Text, bool Left, bool Right) {
  size_t b = 0, e = Text.size();
  while (Left && b < e && IsSpace(static_cast<char16_t>(static_cast<std::make_unsigned_t<typename S::value_type>>(Text[b])))) ++b;
  while (Right && e > b && IsSpace(static_cast<char16_t>(static_cast<std::make_unsigned_t<typename S::value_type>>(Text[e - 1])))) --e;
  return Text.substr(b, e - b);
}

// A copy of the operand's value, as 8-bit text unless it already is text.
void TakeAsString(TKDXVariant& Dest, const TKDXVariant& Source) {
  Dest.Assign(Source, true);
  if (!Dest.IsString()) Dest.ConvertTo(bftString);
}

}  // namespace

// ---- arithmetic ----

std::unique_ptr<TKDXExprNode> TKDXExprNodeArithmetic::CloneNode() const {
  return std::make_unique<TKDXExprNodeArithmetic>(Operator);
}

void TKDXExprNodeArithmetic::SetDouble(double Result) {
  if (!std::isfinite(Result))
    throw EKDXException::CreateFmt(30511, "Invalid floating point operation in function '%s'",
                                   {FunctionName(Operator)});
  Value.Clear(bftFloat);
  Value.SetAsDouble(Result);
}

void TKDXExprNodeArithmetic::SetWhole(long double Result) {
  if (!(Result >= std::numeric_limits<int32_t>::min() && Result <= std::numeric_limits<int32_t>::max()))
    throw EKDXException::CreateFmt(30512, "Value out of range for function '%s'", {FunctionName(Operator)});
  Value.Clear(bftInteger);
  Value.SetAsInteger(static_cast<int32_t>(Result));
}

TKDXVariant& TKDXExprNodeArithmetic::GetValue() {
  switch (Operator) {
    case eoSum:
    case eoMultiply:
    case eoDivide:
      return OperatorValue();
    case eoNegate:
      Value.Assign(Operand(0)->GetValue(), true);
      NegateExact(Value);
      return Value;
    case eoSqr: {
      const TKDXVariant& v = Operand(0)->GetValue();
      Value.Assign(v, true);
      CombineExact(Value, v, '*', "*");
      return Value;
    }
    case eoAbs:
      return AbsValue();
    default:
      if (Operator < eoAbs || Operator > eoSqrt)
        throw EKDXException::CreateFmt(30121, "Unknown operator: '%s'", {OperatorName(Operator)});
      return FunctionValue();
  }
}

// Integer results are exact or raise (CombineExact). A negated term of a sum
// is subtracted: a - b is exact even where -b alone would not fit b's type.
TKDXVariant& TKDXExprNodeArithmetic::OperatorValue() {
  Value.Assign(Operand(0)->GetValue(), true);
  for (int32_t i = 1; i < OperandCount(); ++i) {
    TKDXExprNode* operand = Operand(i);
    if (Operator == eoSum && operand->Operator == eoNegate)
      CombineExact(Value, operand->Operand(0)->GetValue(), '-', "-");
    else if (Operator == eoSum)
      CombineExact(Value, operand->GetValue(), '+', "+");
    else
      CombineExact(Value, operand->GetValue(), Operator == eoMultiply ? '*' : '/', Operator == eoMultiply ? "*" : "/");
  }
  return Value;
}

// ABS keeps its operand's type: the smallest value of a signed type has no
// absolute value there and raises.
TKDXVariant& TKDXExprNodeArithmetic::AbsValue() {
  Value.Assign(Operand(0)->GetValue(), true);
  if (Value.IsNull()) return Value;
  TKDXVariant zero(bftInteger);
  zero.SetAsInteger(0);
  if (Value.Compare(zero, {.KeepNullCodes = true}) == crLess) NegateExact(Value);
  return Value;
}

// The math functions 51-65 of one value (POWER and ROUND of more).
TKDXVariant& TKDXExprNodeArithmetic::FunctionValue() {
  const TKDXVariant& v = Operand(0)->GetValue();
  if (v.IsNull()) {
    // A function of NULL is NULL of the function's type.
    Value.Clear(AdvancedToBaseFieldType(GetDataType()));
    return Value;
  }
  switch (Operator) {
    case eoAcos: SetDouble(std::acos(v.GetAsDouble())); break;
    case eoAsin: SetDouble(std::asin(v.GetAsDouble())); break;
    case eoAtan: SetDouble(std::atan(v.GetAsDouble())); break;
    case eoCos: SetDouble(std::cos(v.GetAsDouble())); break;
    case eoExp: SetDouble(std::exp(v.GetAsDouble())); break;
    case eoLog: SetDouble(std::log(v.GetAsDouble())); break;
    case eoSin: SetDouble(std::sin(v.GetAsDouble())); break;
    case eoSqrt: SetDouble(std::sqrt(v.GetAsDouble())); break;
    case eoCeil: SetWhole(std::ceil(v.GetAsDouble())); break;
    case eoFloor: SetWhole(std::floor(v.GetAsDouble())); break;
    case eoSign: {
      const double d = v.GetAsDouble();
      SetWhole(d < 0 ? -1 : d > 0 ? 1 : 0);
      break;
    }
    case eoPower: {
      const TKDXVariant& e = Operand(1)->GetValue();
      if (e.IsNull()) {
        Value.Clear(bftFloat);
        break;
      }
      SetDouble(std::pow(v.GetAsDouble(), e.GetAsDouble()));
      break;
    }
    case eoRand: {
      const int32_t range = v.GetAsInteger();
      SetWhole(range > 0 ? Time().Random(static_cast<uint32_t>(range)) : 0);
      break;
    }
    default:
      SetRounded(v.GetAsDouble());
      break;
  }
  return Value;
}

// ROUND of X: to a whole number, or to the digits and in the mode the
// further operands give.
void TKDXExprNodeArithmetic::SetRounded(double X) {
  if (!std::isfinite(X)) SetDouble(X);
  if (OperandCount() == 1) {
    SetWhole(DecimalRound(0, rmHalfEven, X));
    return;
  }
  const int32_t digits = Operand(1)->GetValue().GetAsInteger();
  TKDXRoundingMode mode = rmHalfEven;
  if (OperandCount() > 2) {
    const int32_t word = Operand(2)->GetValue().GetAsInteger();
    if (word < HalfEvenWord || word > HalfEvenWord + 8)
      throw EKDXException::CreateFmt(30513, "Unknown rounding mode for function '%s'", {"ROUND"});
    mode = static_cast<TKDXRoundingMode>(word - HalfEvenWord + 1);
  }
  SetDouble(static_cast<double>(DecimalRound(digits, mode, X)));
}

TKDXAdvancedFieldType TKDXExprNodeArithmetic::GetDataType() {
  switch (Operator) {
    case eoAbs:
    case eoSqr:
      return Operand(0)->GetDataType();
    case eoNegate:
      return NegatedType(Operand(0)->GetDataType());
    case eoCeil:
    case eoFloor:
    case eoRand:
    case eoSign:
      return aftInteger;
    case eoRound:
      return OperandCount() == 1 ? aftInteger : aftFloat;
    case eoAcos: case eoAsin: case eoAtan: case eoCos: case eoExp:
    case eoLog: case eoPower: case eoSin: case eoSqrt:
      return aftFloat;
    default:
      return TKDXExprNode::GetDataType();
  }
}

// ---- strings ----

std::unique_ptr<TKDXExprNode> TKDXExprNodeStringFunction::CloneNode() const {
  return std::make_unique<TKDXExprNodeStringFunction>(Operator);
}

TKDXVariant& TKDXExprNodeStringFunction::GetValue() {
  switch (Operator) {
    case eoConcat:
      TakeAsString(Value, Operand(0)->GetValue());
      for (int32_t i = 1; i < OperandCount(); ++i) Value.Add(Operand(i)->GetValue());
      return Value;
    case eoUpper:
    case eoLower:
    case eoTrim:
    case eoLTrim:
    case eoRTrim: {
      TakeAsString(Value, Operand(0)->GetValue());
      if (Value.IsNull()) return Value;
      const TKDXBaseFieldType type = Value.DataType();
      const bool left = Operator != eoRTrim, right = Operator != eoLTrim;
      if (Value.IsWideString()) {
        std::u16string w = Value.GetAsWideString();
        w = Operator == eoUpper ? UpperW(w) : Operator == eoLower ? LowerW(w) : TrimText(w, left, right);
        Value.Clear(type);
        Value.SetAsWideString(w);
      } else {
        std::string s = Value.GetAsString();
        s = Operator == eoUpper ? UpperA(s) : Operator == eoLower ? LowerA(s) : TrimText(s, left, right);
        Value.Clear(type);
        Value.SetAsString(s);
      }
      return Value;
    }
    case eoLength: {
      TKDXVariant text;
      TakeAsString(text, Operand(0)->GetValue());
      int32_t length = 0;
      if (!text.IsNull())
        length = text.IsWideString() ? static_cast<int32_t>(text.GetAsWideString().size())
                                     : static_cast<int32_t>(CharacterStarts(text.GetAsString()).size() - 1);
      Value.Clear(bftInteger);
      Value.SetAsInteger(length);
      return Value;
    }
    case eoPos: {
      TKDXVariant needle, haystack;
      TakeAsString(needle, Operand(0)->GetValue());
      TakeAsString(haystack, Operand(1)->GetValue());
      int32_t position = 0;
      if (!needle.IsNull() && !haystack.IsNull()) {
        if (needle.IsWideString() || haystack.IsWideString()) {
          const size_t at = haystack.GetAsWideString().find(needle.GetAsWideString());
          if (at != std::u16string::npos) position = static_cast<int32_t>(at) + 1;
        } else {
          const std::string h = haystack.GetAsString();
          const size_t at = h.find(needle.GetAsString());
          if (at != std::string::npos) position = static_cast<int32_t>(CharacterStarts(h.substr(0, at)).size());
        }
      }
      Value.Clear(bftInteger);
      Value.SetAsInteger(position);
      return Value;
    }
    case eoSubstring: {
      const int32_t start = std::max(Operand(1)->GetValue().GetAsInteger(), 1);
      TakeAsString(Value, Operand(0)->GetValue());
      if (Value.IsNull()) return Value;
      const TKDXBaseFieldType type = Value.DataType();
      const int64_t count = OperandCount() > 2 ? Operand(2)->GetValue().GetAsInteger() : INT32_MAX;
      const size_t from = static_cast<size_t>(start - 1);
      const size_t n = count < 0 ? 0 : static_cast<size_t>(count);
      if (Value.IsWideString()) {
        const std::u16string w = Value.GetAsWideString();
        Value.Clear(type);
        if (from < w.size()) Value.SetAsWideString(w.substr(from, n));
      } else {
        const std::string s = Value.GetAsString();
        const std::vector<size_t> starts = CharacterStarts(s);
        const size_t chars = starts.size() - 1;
        Value.Clear(type);
        if (from < chars) {
          const size_t to = n >= chars - from ? chars : from + n;
          Value.SetAsString(s.substr(starts[from], starts[to] - starts[from]));
        }
      }
      return Value;
    }
    default:
      throw EKDXException::CreateFmt(30131, "Unknown operator: '%s'", {OperatorName(Operator)});
  }
}

TKDXAdvancedFieldType TKDXExprNodeStringFunction::GetDataType() {
  switch (Operator) {
    case eoLength:
    case eoPos:
      return aftInteger;
    case eoConcat:
      return TKDXExprNode::GetDataType();
    default: {
      const TKDXAdvancedFieldType t = Operand(0)->GetDataType();
      if (IsStringAdvancedType(t)) return t;
      const TKDXBaseFieldType base = AdvancedToBaseFieldType(t);
      return base == bftMemo ? aftString : base == bftWideMemo ? aftWideString : t;
    }
  }
}

int32_t TKDXExprNodeStringFunction::GetDataSize() {
  switch (Operator) {
    case eoConcat: {
      const TKDXAdvancedFieldType type = GetDataType();
      int32_t size = 0;
      for (int32_t i = 0; i < OperandCount(); ++i) {
        if (Operand(i)->GetDataType() != type && !dynamic_cast<TKDXExprNodeCast*>(Operand(i)))
          ReplaceOperand(i, std::make_unique<TKDXExprNodeCast>(std::move(Operands[i]), nullptr, type));
        size += Operand(i)->GetDataSize();
      }
      return size;
    }
    case eoUpper: case eoLower: case eoTrim: case eoLTrim: case eoRTrim:
      return Operand(0)->GetDataSize();
    case eoSubstring: {
      const int32_t size = Operand(0)->GetDataSize();
      if (size != 0 || !IsStringAdvancedType(GetDataType())) return size;
      return OperandCount() > 2 ? Operand(2)->GetValue().GetAsInteger() : 4096;
    }
    default:
      return 0;
  }
}

}  // namespace orrivane
