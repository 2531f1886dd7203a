// Arithmetic, mathematical and string function nodes.
//
// Arithmetic and concatenation work on typed values with the promotion
// rule, so an expression's result type follows its operands' types. The
// math functions read their operand as a double or a 32-bit integer; a
// result that is not a finite number (ACOS(2), LOG(0), EXP(1000)) raises
// 30511, and a whole-number result beyond 32 bits (CEIL(1e20)) 30512, so
// that no NaN, infinity or undefined conversion ever becomes a value.
#pragma once

#include "engine/query/expr/KDXExprNode.h"

namespace orrivane {

// Operators 21-24 and the math functions 50-65. Integer results are exact
// or raise 30515 "Integer overflow in numeric operator '%s'" (a quotient
// 30128): the negation of an unsigned value is signed, so a difference of
// unsigned values is a signed number (KDXExactInteger.h).
class TKDXExprNodeArithmetic : public TKDXExprNode {
 public:
  explicit TKDXExprNodeArithmetic(TKDXExprOperator Operator) : TKDXExprNode(Operator) {}
  // 30121 "Unknown operator: '%s'" for another code; 30513 for a ROUND mode
  // word that is no rounding mode.
  TKDXVariant& GetValue() override;
  TKDXAdvancedFieldType GetDataType() override;

 protected:
  std::unique_ptr<TKDXExprNode> CloneNode() const override;

 private:
  TKDXVariant& OperatorValue();  // +, -, *, /
  TKDXVariant& AbsValue();
  TKDXVariant& FunctionValue();  // the math functions but ABS and SQR
  void SetRounded(double X);
  void SetDouble(double Result);
  void SetWhole(long double Result);
};

// Concatenation (25), UPPER, LOWER, TRIM, LTRIM, RTRIM (26-30), LENGTH (31),
// POS (32), SUBSTRING (33). Characters of 8-bit text are whole UTF-8
// characters, of wide text UTF-16 units.
class TKDXExprNodeStringFunction : public TKDXExprNode {
 public:
  explicit TKDXExprNodeStringFunction(TKDXExprOperator Operator) : TKDXExprNode(Operator) {}
  // 30131 "Unknown operator: '%s'" for another code.
  TKDXVariant& GetValue() override;
  TKDXAdvancedFieldType GetDataType() override;
  int32_t GetDataSize() override;

 protected:
  std::unique_ptr<TKDXExprNode> CloneNode() const override;
};

}  // namespace orrivane
