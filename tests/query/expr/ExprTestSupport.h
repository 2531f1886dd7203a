// Helpers of the expression tests: a readable dump of a tree, a typed
// value as text, and parsing and evaluating a text in one call.
#pragma once

#include <charconv>
#include <string>

#include "engine/query/expr/KDXExprConditions.h"
#include "engine/query/expr/KDXExprFunctions.h"
#include "engine/query/expr/KDXExprNodes.h"
#include "engine/query/expr/KDXExpression.h"
#include "platform/os/Clock.h"

namespace orrivane {

inline std::string ShowDouble(double D) {
  char text[32];
  auto r = std::to_chars(text, text + sizeof text, D);
  return std::string(text, r.ptr);
}

// "NULL INTEGER", "INTEGER 5", "FLOAT 3.5", "VARCHAR 'ab'", "BOOLEAN TRUE".
inline std::string Show(const TKDXVariant& V) {
  const std::string type(BaseFieldTypeName(V.DataType()));
  if (V.IsNull()) return "NULL " + type;
  switch (V.DataType()) {
    case bftSingle:
    case bftFloat:
    case bftExtended:
    case bftCurrency:
      return type + " " + ShowDouble(V.GetAsDouble());
    case bftLogical:
      return type + (V.GetAsBoolean() ? " TRUE" : " FALSE");
    case bftDate:
      return type + " " + ShowDouble(V.GetAsTDate());
    case bftTime:
      return type + " " + ShowDouble(V.GetAsTTime());
    case bftDateTime:
      return type + " " + ShowDouble(V.GetAsDateTime());
    default:
      if (V.IsString()) return type + " '" + V.GetAsString() + "'";
      return type + " " + V.GetAsString();
  }
}

inline std::string Dump(const TKDXExprNode* N);

inline std::string DumpOperands(const TKDXExprNode* N) {
  std::string out = "(";
  for (int32_t i = 0; i < N->OperandCount(); ++i) out += (i ? ", " : "") + Dump(N->Operand(i));
  return out + ")";
}

// Constants show their value; columns their name; comparisons infix with
// their flags {KeepNullCodes, case-insensitive, partial}; everything else
// its operator and operands.
inline std::string Dump(const TKDXExprNode* N) {
  if (!N) return "nil";
  if (auto* c = dynamic_cast<const TKDXExprNodeConst*>(N)) return Show(c->Value());
  if (auto* f = dynamic_cast<const TKDXExprNodeField*>(N)) return f->Qualifier().empty() ? f->Name() : f->Qualifier() + "." + f->Name();
  if (auto* c = dynamic_cast<const TKDXExprNodeComparison*>(N))
    return "(" + Dump(N->Operand(0)) + " " + OperatorName(N->Operator()) + " " + Dump(N->Operand(1)) + "){" +
           std::to_string(c->KeepNullCodes()) + std::to_string(N->CaseInsensitive()) + std::to_string(N->Partial()) + "}";
  std::string label = OperatorName(N->Operator());
  if (label == "unknown") label = "#" + std::to_string(N->Operator());
  if (auto* a = dynamic_cast<const TKDXExprNodeAggregated*>(N); a && a->Distinct()) label += " DISTINCT";
  if (auto* c = dynamic_cast<const TKDXExprNodeCast*>(N)) label = "CAST:" + std::string(AdvancedFieldTypeName(c->TargetType()));
  if (auto* c = dynamic_cast<const TKDXExprNodeCase*>(N)) label = c->IsCoalesce() ? "COALESCE" : "CASE";
  if (auto* b = dynamic_cast<const TKDXExprNodeBoolean*>(N); b && !b->Escape().empty()) label += " ESCAPE " + b->Escape();
  if (auto* d = dynamic_cast<const TKDXExprNodeDateFunction*>(N); d && !d->FormatText().empty()) label += " '" + d->FormatText() + "'";
  return label + DumpOperands(N);
}

// Parses Text as a value expression over no table and evaluates it with
// Time as its clock.
inline std::string EvalText(const std::string& Text, Clock& Time = SystemClock()) {
  TKDXLexer lexer(Text, nullptr);
  lexer.NextCommand();
  TKDXExpression e;
  e.ParseValueExpression(nullptr, lexer);
  if (!e.Root()) return "nothing parsed";
  e.Root()->UseClock(Time);
  e.Root()->Prepare();
  return Show(*e.GetValue(true));
}

// Parses Text as a condition over no table and evaluates it (NULL kept).
inline std::string EvalCondition(const std::string& Text) {
  TKDXLexer lexer(Text, nullptr);
  lexer.NextCommand();
  TKDXExpression e;
  e.ParseSearchCondition(nullptr, lexer);
  e.Root()->UseClock(SystemClock());
  e.Root()->Prepare();
  return Show(*e.GetValue(true));
}

}  // namespace orrivane
