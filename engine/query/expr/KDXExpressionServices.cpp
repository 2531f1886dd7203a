// The expression services that the storage layer reaches through its
// hooks: recognising and parsing default values that are expressions, and
// evaluating filter, scan and default expressions for table data.
#include "engine/foundation/base/KDXExcept.h"
#include "engine/query/expr/KDXExprConditions.h"
#include "engine/query/expr/KDXExprFunctions.h"
#include "engine/query/expr/KDXExprNodes.h"
#include "engine/query/expr/KDXExpression.h"
#include "engine/storage/table/KDXCursor.h"
#include "engine/storage/table/KDXTableHooks.h"
#include "platform/os/Clock.h"

namespace orrivane {
namespace {

// A stored default may compute, but never read records, tables or the
// running query: constants, date functions, CASTs, CASE and the operators
// and functions of those.
bool IsSelfContained(const TKDXExprNode& Node) {
  if (dynamic_cast<const TKDXExprNodeField*>(&Node) || dynamic_cast<const TKDXExprNodeSystem*>(&Node) ||
      dynamic_cast<const TKDXExprNodeAggregated*>(&Node))
    return false;
  for (const auto& operand : Node.Operands)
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

// Comparisons taken out of an expression while a scan answers them; they
// go back, in the order taken, when the scan lets go.
class TSetAside : public TKDXSetAsideConditions {
 public:
  TSetAside(TKDXExpression& Expression, std::vector<std::unique_ptr<TKDXExprNode>> Nodes)
      : FExpression(Expression), FNodes(std::move(Nodes)) {}
  ~TSetAside() override {
    for (auto& node : FNodes) FExpression.AddConjunct(std::move(node));
  }
  TSetAside(const TSetAside&) = delete;
  TSetAside& operator=(const TSetAside&) = delete;

 private:
  TKDXExpression& FExpression;
  std::vector<std::unique_ptr<TKDXExprNode>> FNodes;
};

class TExpressionHooks : public TKDXExpressionHooks {
 public:
  // A filter or scan condition reads the record the table data put in the
  // cursor's current buffer; NULL counts as false.
  bool EvaluateCondition(TKDXExpression& Expression, TKDXCursor& Cursor) const override {
    Expression.BindToRecordBuffer(Cursor.CurrentRecordBuffer, false);
    return Expression.GetBoolean();
  }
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
  TKDXExpressionOwner BuildFieldComparison(TKDXCursor& Cursor, const std::string& FieldName, uint8_t Operator,
                                           const TKDXVariant& Value) const override {
    TKDXExpressionOwner expression(new TKDXExpression);
    expression->BuildFieldComparison(&Cursor, FieldName, Operator, Value);
    return expression;
  }
  void CollectIndexConditions(TKDXExpression& Expression, const TKDXIndexDefs& IndexDefs,
                              TKDXScanSearchConditionArray& Conditions, int32_t SessionID) const override {
    Expression.CollectIndexConditions(IndexDefs, Conditions, SessionID);
  }
  bool ExtendIndexCondition(TKDXExpression& Expression, TKDXScanSearchCondition& Condition,
                            const TKDXIndexDef& IndexDef) const override {
    return Expression.ExtendIndexCondition(Condition, IndexDef);
  }
  std::unique_ptr<TKDXSetAsideConditions> SetAsideUsedConditions(TKDXExpression& Expression,
                                                                 TKDXScanSearchConditionArray& Conditions,
                                                                 int32_t First, int32_t Second) const override {
    return std::make_unique<TSetAside>(Expression, Expression.RemoveUsedConditions(Conditions, First, Second));
  }
  bool IsEmptyCondition(const TKDXExpression& Expression) const override { return Expression.IsEmptyCondition(); }
  bool StoredFieldTest(TKDXExpression& Expression, const TKDXCursor& Cursor,
                       TKDXStoredFieldTest& Test) const override {
    return Expression.StoredFieldTest(Cursor, Test);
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
