// The expression services that the storage layer reaches through its
// hooks: recognising and parsing default values that are expressions, and
// evaluating filter, scan and default expressions for table data.
#include "engine/foundation/base/KDXExcept.h"
#include "engine/query/expr/KDXExprConditions.h"
#include "engine/query/expr/KDXExprFunctions.h"
#include "engine/query/expr/KDXExprNodes.h"
#include "engine/query/expr/KDXExpression.h"
#include "engine/storage/table/scan/KDXCompiledFilter.h"
#include "engine/storage/table/cursor/KDXCursor.h"
#include "engine/storage/table/data/KDXTableHooks.h"
#include "platform/os/Clock.h"

namespace orrivane {
namespace {

// A stored default may compute, but never read records, tables or the
// running query: constants, date functions, CASTs, CASE and the operators
// and functions of those.
bool IsSelfContained(const TKDXExprNode& Node) {
  if (AsField(&Node) || dynamic_cast<const TKDXExprNodeSystem*>(&Node) ||
      dynamic_cast<const TKDXExprNodeAggregated*>(&Node))
    return false;
  for (const auto& operand : Node.Operands())
    if (!IsSelfContained(*operand)) return false;
  return true;
}

class TDefaultExpressionFactory : public TKDXDefaultExpressionFactory {
 public:
  bool IsExpressionDefault(const TKDXVariant& Value) const override { return orrivane::IsExpressionDefault(Value); }

  std::unique_ptr<TKDXDefaultExpression> Parse(const TKDXVariant& Value) const override {
    auto expression = std::make_unique<TKDXExpression>();
    if (!expression->TryParseValueExpression(Value.GetAsString()) || !IsSelfContained(*expression->Root()))
      return nullptr;
    return expression;
  }
};

class TExpressionHooks : public TKDXExpressionHooks {
 public:
  void BindToCursor(TKDXExpression& Expression, TKDXCursor& Cursor) const override {
    Expression.BindToCursor(&Cursor, nullptr, nullptr);
  }
  // Defaults are self-contained (see IsSelfContained): nothing of the
  // session is read, and evaluating one changes no state but its value.
  void EvaluateDefault(const TKDXDefaultExpression& Expression, TKDXBaseSession*,
                       TKDXVariant& Result) const override {
    auto& expression = const_cast<TKDXExpression&>(static_cast<const TKDXExpression&>(Expression));
    const TKDXVariant* value = expression.GetValue(true);
    if (value)
      Result.Assign(*value, true);
    else
      Result.Clear(bftNone);
  }
  void FreeExpression(TKDXExpression* Expression) const override { std::default_delete<TKDXExpression>()(Expression); }
  TKDXExpressionOwner ParseFilter(TKDXCursor& Cursor, const std::string& Text, bool CaseInsensitive,
                                  bool PartialCompare) const override {
    TKDXExpressionOwner expression(new TKDXExpression);
    expression->ParseFilter(&Cursor, Text, CaseInsensitive, PartialCompare);
    return expression;
  }
  TKDXExpressionOwner BuildLocateCondition(TKDXCursor& Cursor, const std::string& KeyFields, const Variant& KeyValues,
                                           bool CaseInsensitive, bool PartialKey) const override {
    TKDXExpressionOwner expression(new TKDXExpression);
    expression->BuildLocateCondition(&Cursor, KeyFields, KeyValues, CaseInsensitive, PartialKey);
    return expression;
  }
  bool RefillLocateCondition(TKDXExpression& Expression, const Variant& KeyValues) const override {
    return Expression.RefillLocateCondition(KeyValues);
  }
  TKDXExpressionOwner BuildFieldComparison(TKDXCursor& Cursor, const std::string& FieldName, uint8_t Operator,
                                           const TKDXVariant& Value) const override {
    TKDXExpressionOwner expression(new TKDXExpression);
    expression->BuildFieldComparison(&Cursor, FieldName, Operator, Value);
    return expression;
  }
  // A filter or scan condition reads the record the table data put in the
  // cursor's current buffer; NULL counts as false.
  std::unique_ptr<TKDXCompiledFilter> CompileFilter(TKDXExpression& Expression, TKDXCursor& Cursor,
                                                    const TKDXIndexDefs& IndexDefs) const override {
    return Expression.Compile(Cursor, IndexDefs, Cursor.SessionID());
  }
};

}  // namespace

bool IsExpressionDefault(const TKDXVariant& Value) {
  if (Value.IsNull() || !IsStringBaseType(Value.DataType())) return false;
  const std::string text = Value.GetAsString();
  if (text.empty()) return false;
  TKDXExpression expression;
  if (!expression.TryParseValueExpression(text) || expression.HasFieldReference() ||
      !IsSelfContained(*expression.Root()))
    return false;
  // Only whether a value comes and differs from the text matters here, not
  // what the time is: NOW and RAND read a clock that stands still.
  ManualClock still;
  expression.Root()->UseClock(still);
  try {
    const TKDXVariant* value = expression.GetValue(true);
    return value && !value->IsNull() && value->GetAsString() != text;
  } catch (const Exception&) {
    return false;
  }
}

void RegisterExpressionServices() {
  static const TDefaultExpressionFactory factory;
  static const TExpressionHooks hooks;
  SetDefaultExpressionFactory(&factory);
  SetExpressionHooks(&hooks);
}

}  // namespace orrivane
