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

// Codes from eoAbs through eoSqrt index MathNames by their distance from eoAbs, so the table's
// order must follow those codes; every other code takes its name from OperatorName.
std::string FunctionName(uint8_t Operator) {
  return Operator >= eoAbs && Operator <= eoSqrt ? MathNames[Operator - eoAbs] : OperatorName(Operator);
}

constexpr int16_t HalfEvenWord = 283;  // reserved-word code of HALFEVEN; the modes follow it

// Byte offsets of the characters of UTF-8 text, plus its end.
std::vector<size_t> CharacterStarts(const std::string& S) {
  // A byte starts a character unless it has the form 10xxxxxx (a UTF-8 continuation byte). The end
  // offset pushed last lets callers take starts[k + 1] - starts[k] as a character's bytes and
  // size() - 1 as the count: "aé" gives {0, 1, 3}, which is two characters.
  std::vector<size_t> starts;
  for (size_t i = 0; i < S.size(); ++i)
    if ((static_cast<unsigned char>(S[i]) & 0xC0) != 0x80) starts.push_back(i);
  starts.push_back(S.size());
  return starts;
}

// Every code unit up to 32 counts as space, so tabs, line breaks and other control characters are
// trimmed too.
bool IsSpace(char16_t C) { return C <= 32; }

template <typename S>
S TrimText(const S& Text, bool Left, bool Right) {
  // The cast through the unsigned character type keeps the bytes of multi-byte UTF-8 characters at
  // 128-255, so they never count as space. Because e stops at b, text made only of spaces trims to
  // empty.
  size_t b = 0, e = Text.size();
  while (Left && b < e && IsSpace(static_cast<char16_t>(static_cast<std::make_unsigned_t<typename S::value_type>>(Text[b])))) ++b;
  while (Right && e > b && IsSpace(static_cast<char16_t>(static_cast<std::make_unsigned_t<typename S::value_type>>(Text[e - 1])))) --e;
  return Text.substr(b, e - b);
}

// A copy of the operand's value, as 8-bit text unless it already is text.
void TakeAsString(TKDXVariant& Dest, const TKDXVariant& Source) {
  // Wide text stays wide here, which is why callers branch on IsWideString afterwards.
  Dest.Assign(Source, true);
  if (!Dest.IsString()) Dest.ConvertTo(bftString);
}

}  // namespace

// ---- arithmetic ----

std::unique_ptr<TKDXExprNode> TKDXExprNodeArithmetic::CloneNode() const {
  return std::make_unique<TKDXExprNodeArithmetic>(FOperator);
}

void TKDXExprNodeArithmetic::SetDouble(double Result) {
  // NaN and infinities raise 30511 instead of being stored: SQRT(-1), LOG(0) and ACOS(2) all end
  // here.
  if (!std::isfinite(Result))
    throw EKDXException::CreateFmt(30511, "Invalid floating point operation in function '%s'",
                                   {FunctionName(FOperator)});
  FValue.Clear(bftFloat);
  FValue.SetAsDouble(Result);
}

void TKDXExprNodeArithmetic::SetWhole(long double Result) {
  // The test is written negated so that NaN, which fails both comparisons, also raises 30512.
  // CEIL(3e9) raises because the result is held as a 32-bit integer.
  if (!(Result >= std::numeric_limits<int32_t>::min() && Result <= std::numeric_limits<int32_t>::max()))
    throw EKDXException::CreateFmt(30512, "Value out of range for function '%s'", {FunctionName(FOperator)});
  FValue.Clear(bftInteger);
  FValue.SetAsInteger(static_cast<int32_t>(Result));
}

TKDXVariant& TKDXExprNodeArithmetic::GetValue() {
  // ABS and SQR are handled before the range check in default, so FunctionValue never sees them.
  switch (FOperator) {
    case eoSum:
    case eoMultiply:
    case eoDivide:
      return OperatorValue();
    case eoNegate:
      FValue.Assign(Operand(0)->GetValue(), true);
      NegateExact(FValue);
      return FValue;
    // The square uses the same exact arithmetic as a product, so an integer square that does not
    // fit its type raises.
    case eoSqr: {
      const TKDXVariant& v = Operand(0)->GetValue();
      FValue.Assign(v, true);
      CombineExact(FValue, v, '*', "*");
      return FValue;
    }
    case eoAbs:
      return AbsValue();
    default:
      if (FOperator < eoAbs || FOperator > eoSqrt)
        throw EKDXException::CreateFmt(30121, "Unknown operator: '%s'", {OperatorName(FOperator)});
      return FunctionValue();
  }
}

// Integer results are exact or raise (CombineExact). A negated term of a sum
// is subtracted: a - b is exact even where -b alone would not fit b's type.
TKDXVariant& TKDXExprNodeArithmetic::OperatorValue() {
  // This is a left fold in operand order. For a + (-b) + c it computes a, then a - b, then (a - b)
  // + c. For a / b / c it computes (a / b) / c.
  FValue.Assign(Operand(0)->GetValue(), true);
  for (int32_t i = 1; i < OperandCount(); ++i) {
    TKDXExprNode* operand = Operand(i);
    if (FOperator == eoSum && operand->Operator() == eoNegate)
      CombineExact(FValue, operand->Operand(0)->GetValue(), '-', "-");
    else if (FOperator == eoSum)
      CombineExact(FValue, operand->GetValue(), '+', "+");
    else
      CombineExact(FValue, operand->GetValue(), FOperator == eoMultiply ? '*' : '/', FOperator == eoMultiply ? "*" : "/");
  }
  return FValue;
}

// ABS keeps its operand's type: the smallest value of a signed type has no
// absolute value there and raises.
TKDXVariant& TKDXExprNodeArithmetic::AbsValue() {
  FValue.Assign(Operand(0)->GetValue(), true);
  // NULL passes through unchanged. Zero and positive values are kept as they are; only a value
  // comparing less than integer 0 is negated.
  if (FValue.IsNull()) return FValue;
  TKDXVariant zero(bftInteger);
  zero.SetAsInteger(0);
  if (FValue.Compare(zero, {.KeepNullCodes = true}) == crLess) NegateExact(FValue);
  return FValue;
}

// The math functions 51-65 of one value (POWER and ROUND of more).
TKDXVariant& TKDXExprNodeArithmetic::FunctionValue() {
  const TKDXVariant& v = Operand(0)->GetValue();
  // Only the first operand is checked here; POWER checks its exponent on its own.
  if (v.IsNull()) {
    // A function of NULL is NULL of the function's type.
    FValue.Clear(AdvancedToBaseFieldType(GetDataType()));
    return FValue;
  }
  switch (FOperator) {
    // These results pass through SetDouble, so an input outside a function's domain raises rather
    // than giving NaN.
    case eoAcos: SetDouble(std::acos(v.GetAsDouble())); break;
    case eoAsin: SetDouble(std::asin(v.GetAsDouble())); break;
    case eoAtan: SetDouble(std::atan(v.GetAsDouble())); break;
    case eoCos: SetDouble(std::cos(v.GetAsDouble())); break;
    case eoExp: SetDouble(std::exp(v.GetAsDouble())); break;
    case eoLog: SetDouble(std::log(v.GetAsDouble())); break;
    case eoSin: SetDouble(std::sin(v.GetAsDouble())); break;
    case eoSqrt: SetDouble(std::sqrt(v.GetAsDouble())); break;
    // CEIL and FLOOR give integers: CEIL(2.1) is 3 and FLOOR(-2.1) is -3.
    case eoCeil: SetWhole(std::ceil(v.GetAsDouble())); break;
    case eoFloor: SetWhole(std::floor(v.GetAsDouble())); break;
    case eoSign: {
      const double d = v.GetAsDouble();
      SetWhole(d < 0 ? -1 : d > 0 ? 1 : 0);
      break;
    }
    case eoPower: {
      const TKDXVariant& e = Operand(1)->GetValue();
      // A NULL exponent gives a NULL float, matching GetDataType's aftFloat for POWER.
      if (e.IsNull()) {
        FValue.Clear(bftFloat);
        break;
      }
      SetDouble(std::pow(v.GetAsDouble(), e.GetAsDouble()));
      break;
    }
    case eoRand: {
      const int32_t range = v.GetAsInteger();
      // A positive operand is passed as the bound to the clock's random source. Zero or a negative
      // operand gives 0 with no draw.
      SetWhole(range > 0 ? Time().Random(static_cast<uint32_t>(range)) : 0);
      break;
    }
    default:
      // When reached from GetValue, ROUND is the only code left in the math range, because ABS and
      // SQR never arrive here.
      SetRounded(v.GetAsDouble());
      break;
  }
  return FValue;
}

// ROUND of X: to a whole number, or to the digits and in the mode the
// further operands give.
void TKDXExprNodeArithmetic::SetRounded(double X) {
  // A non-finite X raises through SetDouble, so the rounding below only ever sees finite values.
  if (!std::isfinite(X)) SetDouble(X);
  if (OperandCount() == 1) {
    // With one operand the result is an integer, range-checked by SetWhole, as GetDataType
    // promises.
    SetWhole(DecimalRound(0, rmHalfEven, X));
    return;
  }
  const int32_t digits = Operand(1)->GetValue().GetAsInteger();
  TKDXRoundingMode mode = rmHalfEven;
  if (OperandCount() > 2) {
    const int32_t word = Operand(2)->GetValue().GetAsInteger();
    // Nine words are accepted, HalfEvenWord through HalfEvenWord + 8. Word 283 maps to mode 1 and
    // word 291 to mode 9.
    if (word < HalfEvenWord || word > HalfEvenWord + 8)
      throw EKDXException::CreateFmt(30513, "Unknown rounding mode for function '%s'", {"ROUND"});
    mode = static_cast<TKDXRoundingMode>(word - HalfEvenWord + 1);
  }
  // With a digit count the result is a float even when it is whole, matching GetDataType.
  SetDouble(static_cast<double>(DecimalRound(digits, mode, X)));
}

TKDXAdvancedFieldType TKDXExprNodeArithmetic::GetDataType() {
  // The types given here must agree with what GetValue stores. ROUND is integer only with one
  // operand, exactly as SetRounded chooses SetWhole.
  switch (FOperator) {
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
  return std::make_unique<TKDXExprNodeStringFunction>(FOperator);
}

TKDXVariant& TKDXExprNodeStringFunction::GetValue() {
  switch (FOperator) {
    case eoConcat:
      TakeAsString(FValue, Operand(0)->GetValue());
      // The first operand fixes the text form; each further operand is appended with Add in order.
      for (int32_t i = 1; i < OperandCount(); ++i) FValue.Add(Operand(i)->GetValue());
      return FValue;
    case eoUpper:
    case eoLower:
    case eoTrim:
    case eoLTrim:
    case eoRTrim: {
      TakeAsString(FValue, Operand(0)->GetValue());
      if (FValue.IsNull()) return FValue;
      // The operand's text type is remembered so the result keeps it after the Clear below.
      const TKDXBaseFieldType type = FValue.DataType();
      // TRIM clears both ends, LTRIM only the left and RTRIM only the right. UPPER and LOWER
      // ignore these flags.
      const bool left = FOperator != eoRTrim, right = FOperator != eoLTrim;
      if (FValue.IsWideString()) {
        std::u16string w = FValue.GetAsWideString();
        w = FOperator == eoUpper ? UpperW(w) : FOperator == eoLower ? LowerW(w) : TrimText(w, left, right);
        FValue.Clear(type);
        FValue.SetAsWideString(w);
      } else {
        std::string s = FValue.GetAsString();
        s = FOperator == eoUpper ? UpperA(s) : FOperator == eoLower ? LowerA(s) : TrimText(s, left, right);
        FValue.Clear(type);
        FValue.SetAsString(s);
      }
      return FValue;
    }
    case eoLength: {
      TKDXVariant text;
      TakeAsString(text, Operand(0)->GetValue());
      int32_t length = 0;
      // A NULL operand gives length 0, not NULL. Wide text is counted in UTF-16 code units and
      // narrow text in UTF-8 characters.
      if (!text.IsNull())
        length = text.IsWideString() ? static_cast<int32_t>(text.GetAsWideString().size())
                                     : static_cast<int32_t>(CharacterStarts(text.GetAsString()).size() - 1);
      FValue.Clear(bftInteger);
      FValue.SetAsInteger(length);
      return FValue;
    }
    case eoPos: {
      TKDXVariant needle, haystack;
      TakeAsString(needle, Operand(0)->GetValue());
      TakeAsString(haystack, Operand(1)->GetValue());
      int32_t position = 0;
      // The position is 1-based, and 0 when the needle is missing or either side is NULL. If
      // either side is wide, both are searched as wide text.
      if (!needle.IsNull() && !haystack.IsNull()) {
        if (needle.IsWideString() || haystack.IsWideString()) {
          const size_t at = haystack.GetAsWideString().find(needle.GetAsWideString());
          if (at != std::u16string::npos) position = static_cast<int32_t>(at) + 1;
        } else {
          const std::string h = haystack.GetAsString();
          const size_t at = h.find(needle.GetAsString());
          // The byte offset is turned into a character number by counting character starts in the
          // prefix. In "éa", "a" sits at byte 2; the prefix "é" gives {0, 2}, so the position is
          // 2. An empty needle gives 1.
          if (at != std::string::npos) position = static_cast<int32_t>(CharacterStarts(h.substr(0, at)).size());
        }
      }
      FValue.Clear(bftInteger);
      FValue.SetAsInteger(position);
      return FValue;
    }
    case eoSubstring: {
      // A start below 1 is treated as 1, so SUBSTRING(x, 0) equals SUBSTRING(x, 1). The count is
      // not shortened by the clamp, and without a third operand it runs to the end.
      const int32_t start = std::max(Operand(1)->GetValue().GetAsInteger(), 1);
      TakeAsString(FValue, Operand(0)->GetValue());
      if (FValue.IsNull()) return FValue;
      const TKDXBaseFieldType type = FValue.DataType();
      const int64_t count = OperandCount() > 2 ? Operand(2)->GetValue().GetAsInteger() : INT32_MAX;
      const size_t from = static_cast<size_t>(start - 1);
      // A negative count gives an empty result.
      const size_t n = count < 0 ? 0 : static_cast<size_t>(count);
      if (FValue.IsWideString()) {
        const std::u16string w = FValue.GetAsWideString();
        FValue.Clear(type);
        // A start past the end leaves only the cleared value of the text type.
        if (from < w.size()) FValue.SetAsWideString(w.substr(from, n));
      } else {
        const std::string s = FValue.GetAsString();
        const std::vector<size_t> starts = CharacterStarts(s);
        const size_t chars = starts.size() - 1;
        FValue.Clear(type);
        if (from < chars) {
          // Comparing n with chars - from avoids overflowing from + n. For 'héllo' from 2 count
          // 10: chars is 5 and from is 1, so to is 5 and the bytes are starts[1]..starts[5].
          const size_t to = n >= chars - from ? chars : from + n;
          FValue.SetAsString(s.substr(starts[from], starts[to] - starts[from]));
        }
      }
      return FValue;
    }
    default:
      throw EKDXException::CreateFmt(30131, "Unknown operator: '%s'", {OperatorName(FOperator)});
  }
}

TKDXAdvancedFieldType TKDXExprNodeStringFunction::GetDataType() {
  // LENGTH and POS are integers. Others keep the operand's text type, turn memo into string and
  // wide memo into wide string, and keep any other type.
  switch (FOperator) {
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
  switch (FOperator) {
    // Sizing also rewrites the tree: each operand whose type differs from the result, and is not
    // already a cast, is wrapped in a cast to that type. The size is then the sum of the operand
    // sizes, for example 10 + 5 gives 15.
    case eoConcat: {
      const TKDXAdvancedFieldType type = GetDataType();
      int32_t size = 0;
      for (int32_t i = 0; i < OperandCount(); ++i) {
        if (Operand(i)->GetDataType() != type && !dynamic_cast<TKDXExprNodeCast*>(Operand(i)))
          ReplaceOperand(i, std::make_unique<TKDXExprNodeCast>(std::move(FOperands[i]), nullptr, type));
        size += Operand(i)->GetDataSize();
      }
      return size;
    }
    case eoUpper: case eoLower: case eoTrim: case eoLTrim: case eoRTrim:
      return Operand(0)->GetDataSize();
    case eoSubstring: {
      const int32_t size = Operand(0)->GetDataSize();
      // A nonzero source size is kept. A zero-size text source takes the current value of the
      // count operand, or 4096 without one.
      if (size != 0 || !IsStringAdvancedType(GetDataType())) return size;
      return OperandCount() > 2 ? Operand(2)->GetValue().GetAsInteger() : 4096;
    }
    default:
      // LENGTH and POS report 0.
      return 0;
  }
}

}  // namespace orrivane
