// The base behaviour of expression nodes: operand lists, cloning, and the
// default of every virtual operation (forward to the operands).
#include "engine/query/expr/KDXExprNode.h"

#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/value/KDXConvert.h"
#include "engine/storage/cursor/KDXDatabaseDataRegistry.h"

namespace orrivane {

TKDXExprNode::TKDXExprNode(TKDXExprOperator Operator, uint8_t CaseInsensitive, uint8_t Partial)
    : FOperator(Operator), FCaseInsensitive(CaseInsensitive), FPartial(Partial) {}

TKDXExprNode::~TKDXExprNode() = default;

void TKDXExprNode::AddOperand(std::unique_ptr<TKDXExprNode> Node) {
  // Skipping nulls lets a caller pass an optional operand unconditionally. TKDXExprNodeCast relies
  // on this and records separately whether its second operand exists.
  if (Node) FOperands.push_back(std::move(Node));
}

std::unique_ptr<TKDXExprNode> TKDXExprNode::RemoveOperand(int32_t Index) {
  // Index must be in range. Every later operand moves down one place, so any position remembered
  // elsewhere no longer names the same operand.
  std::unique_ptr<TKDXExprNode> node = std::move(FOperands[Index]);
  FOperands.erase(FOperands.begin() + Index);
  return node;
}

void TKDXExprNode::ReplaceOperand(int32_t Index, std::unique_ptr<TKDXExprNode> Node) {
  // Unlike RemoveOperand, positions stay as they are. TKDXExprNodeCase uses this to wrap a result
  // operand in a CAST in place.
  FOperands[Index] = std::move(Node);
}

std::unique_ptr<TKDXExprNode> TKDXExprNode::Clone() const {
  // CloneNode makes the bare node of the subclass. Subclasses build it through constructors given
  // null operands, which AddOperand skips, so the copy starts with no operands before the
  // recursive clones are appended in the same order.
  std::unique_ptr<TKDXExprNode> copy = CloneNode();
  copy->FCaseInsensitive = FCaseInsensitive;
  copy->FPartial = FPartial;
  // The clock pointer is shared, not duplicated, so the copy borrows the same clock as the
  // original.
  copy->FTime = FTime;
  for (const auto& operand : FOperands) copy->FOperands.push_back(operand->Clone());
  return copy;
}

void TKDXExprNode::UseClock(Clock& Time) {
  // Applied to the whole subtree, so every node reading the calendar below this one uses the same
  // clock.
  FTime = &Time;
  for (auto& operand : FOperands) operand->UseClock(Time);
}

Clock& TKDXExprNode::Time() const { return FTime ? *FTime : DatabaseDataRegistry().Env().Time(); }

void TKDXExprNode::Prepare() {
  for (auto& operand : FOperands) operand->Prepare();
}

bool TKDXExprNode::IsAggregated() {
  for (auto& operand : FOperands)
    if (operand->IsAggregated()) return true;
  return false;
}

void TKDXExprNode::ResetAggregate() {
  for (auto& operand : FOperands) operand->ResetAggregate();
}

void TKDXExprNode::RestartRowCount() {
  for (auto& operand : FOperands) operand->RestartRowCount();
}

void TKDXExprNode::Accumulate() {
  for (auto& operand : FOperands) operand->Accumulate();
}

void TKDXExprNode::BindToOperator(TKDXAO* Node, TKDXAO* OuterNode, TKDXCursor* OuterCursor) {
  for (auto& operand : FOperands) operand->BindToOperator(Node, OuterNode, OuterCursor);
}

void TKDXExprNode::BindToCursor(TKDXCursor* Cursor, TKDXAO* OuterNode, TKDXCursor* OuterCursor) {
  for (auto& operand : FOperands) operand->BindToCursor(Cursor, OuterNode, OuterCursor);
}

void TKDXExprNode::BindToRecordBuffer(const uint8_t* Buffer, bool OuterFlag) {
  for (auto& operand : FOperands) operand->BindToRecordBuffer(Buffer, OuterFlag);
}

void TKDXExprNode::RestoreCursorBuffers() {
  for (auto& operand : FOperands) operand->RestoreCursorBuffers();
}

TKDXAdvancedFieldType TKDXExprNode::GetDataType() {
  // Folds the operand types left to right: the first operand's type, then each next one combined
  // with the running type by the promotion rule. An aftNone stops the loop. A node with no
  // operands also ends with aftNone and raises 30283.
  TKDXAdvancedFieldType type = aftNone;
  for (int32_t i = 0; i < OperandCount(); ++i) {
    TKDXAdvancedFieldType next = Operand(i)->GetDataType();
    type = i == 0 ? next : GetAdvancedResultDataType(type, next, false);
    if (type == aftNone) break;
  }
  if (type == aftNone) throw EKDXException(30283, "Cannot determine expression type");
  return type;
}

int32_t TKDXExprNode::GetDataSize() {
  // Only +, || and CAST with a text result add up their operands' sizes. For example 'ab' || 'cde'
  // gives 2 + 3 = 5. Any other node reports 0.
  if (FOperator != eoSum && FOperator != eoConcat && FOperator != eoCast) return 0;
  if (!IsStringBaseType(AdvancedToBaseFieldType(GetDataType()))) return 0;
  int32_t size = 0;
  for (auto& operand : FOperands) size += operand->GetDataSize();
  return size;
}

bool TKDXExprNode::CanEvaluateIn(TKDXAO* Node, TKDXAO* OuterNode, TKDXCursor* OuterCursor, bool Flag) {
  // Every operand must be evaluable there. A node without operands passes anywhere.
  for (auto& operand : FOperands)
    if (!operand->CanEvaluateIn(Node, OuterNode, OuterCursor, Flag)) return false;
  return true;
}

// The index hooks below default to "no index use". Only node classes that test columns override
// them.
bool TKDXExprNode::CanUseIndex(int32_t, uint8_t, const TKDXIndexDef&, int32_t) { return false; }

void TKDXExprNode::AddScanCondition(TKDXScanSearchConditionArray&, const TKDXIndexDef&, int32_t) {}

bool TKDXExprNode::FillKeyExtension(TKDXKeyExtension&, int32_t) { return false; }

bool TKDXExprNode::IsJoinCondition(TKDXAO*, TKDXAO*) { return false; }

void TKDXExprNode::ResolveAliases(const std::vector<TKDXSelectListItem>& SelectList) {
  for (auto& operand : FOperands) operand->ResolveAliases(SelectList);
}

// True when there are no operands, so a node built only of constants passes a GROUP BY check.
bool TKDXExprNode::UsesOnlyFields(const std::string& FieldList) {
  for (auto& operand : FOperands)
    if (!operand->UsesOnlyFields(FieldList)) return false;
  return true;
}

}  // namespace orrivane
