// TKDXExprNode: one node of an expression tree, and the contract every node
// class keeps.
//
// A node owns its operands (in the order its operator defines) and its
// value. GetValue computes the node's value from its operands' values into
// the node's own TKDXVariant and returns it; the caller reads it before the
// next evaluation and never frees it. A value may borrow bytes of a record
// buffer, so it is valid only while that buffer is.
//
// Binding gives column references their source (an operator node, a cursor
// or a raw record buffer) and must happen before evaluation; Prepare runs
// once after binding.
//
// Nodes that read the calendar or draw random numbers (NOW and its
// relatives, RAND) take them from the clock of the environment they run in:
// the environment of the database of the cursor they are bound to
// (UseClock), otherwise the engine's.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/value/KDXScanSearchCondition.h"
#include "engine/foundation/value/KDXTypes.h"
#include "engine/foundation/value/KDXVariant.h"
#include "engine/query/expr/KDXExprOperator.h"
#include "engine/query/operator/KDXAO.h"
#include "engine/storage/meta/KDXIndexDefs.h"

namespace orrivane {

class Clock;
class TKDXCursor;
class TKDXExpression;
struct TKDXKeyExtension;

class TKDXExprNode {
 public:
  // A node with an operator code and the two flag bytes; operands are added
  // with AddOperand (null operands are skipped).
  explicit TKDXExprNode(TKDXExprOperator Operator, uint8_t CaseInsensitive = 1, uint8_t Partial = 0);
  virtual ~TKDXExprNode();
  TKDXExprNode(const TKDXExprNode&) = delete;
  TKDXExprNode& operator=(const TKDXExprNode&) = delete;

  int32_t OperandCount() const { return static_cast<int32_t>(FOperands.size()); }
  TKDXExprNode* Operand(int32_t Index) const { return FOperands[Index].get(); }
  void AddOperand(std::unique_ptr<TKDXExprNode> Node);
  // Takes operand Index out of the list; the caller owns it.
  std::unique_ptr<TKDXExprNode> RemoveOperand(int32_t Index);
  // Puts Node in place of operand Index, freeing the old one.
  void ReplaceOperand(int32_t Index, std::unique_ptr<TKDXExprNode> Node);
  // A deep copy: same class, operator, flags, operands and settings (not
  // the current value). The parser re-uses parsed alternatives through it.
  std::unique_ptr<TKDXExprNode> Clone() const;
  // Hands this node and every operand Time, borrowed: it must outlive the
  // node's evaluations.
  void UseClock(Clock& Time);

  // ---- virtual operations ----
  virtual void Prepare();
  virtual TKDXVariant& GetValue() = 0;
  virtual void FetchRow() {}
  virtual TKDXVariant* GetRowValue(int32_t) { return nullptr; }
  virtual bool IsAggregated();
  virtual bool IsCountAll() { return false; }
  // The node is an aggregate call itself: once its group is read its value
  // is the group's, whatever row the input stands on.
  virtual bool IsAggregateCall() const { return false; }
  virtual void ResetAggregate();
  // A query opened again counts its rows from the start (ROWNUM).
  virtual void RestartRowCount();
  virtual void Accumulate();
  virtual void SetCount(int32_t) {}
  virtual void BindToOperator(TKDXAO* Node, TKDXAO* OuterNode, TKDXCursor* OuterCursor);
  virtual void BindToCursor(TKDXCursor* Cursor, TKDXAO* OuterNode, TKDXCursor* OuterCursor);
  virtual void BindToRecordBuffer(const uint8_t* Buffer, bool OuterFlag);
  // Each node bound to a cursor takes that cursor's current record buffer
  // again, and one bound to an operator node no buffer, as BindToCursor
  // left them: for a tree bound once whose scans have since bound it to
  // other buffers (TKDXExpression::BindToSameCursor).
  virtual void RestoreCursorBuffers();
  // The operands' types combined by the promotion rule; 30283 when there is
  // none.
  virtual TKDXAdvancedFieldType GetDataType();
  virtual int32_t GetDataSize();
  virtual int32_t GetPrecision() { return 0; }
  virtual bool CanEvaluateIn(TKDXAO* Node, TKDXAO* OuterNode, TKDXCursor* OuterCursor, bool Flag);
  virtual bool CanUseIndex(int32_t ColumnPosition, uint8_t ConditionCode, const TKDXIndexDef& IndexDef,
                           int32_t SessionID);
  // Adds the index condition this node gives on IndexDef; Conjunct is the
  // node's number among its condition's conjuncts, recorded as answered
  // when the index range selects exactly the records the node accepts.
  virtual void AddScanCondition(TKDXScanSearchConditionArray& Conditions, const TKDXIndexDef& IndexDef,
                                int32_t Conjunct);
  // Fills FieldNo, Value and Conjunct (-1 unless answered exactly) of
  // Extension, an equality on a further key column (after CanUseIndex said
  // yes for it); false when the node has no column bound to a cursor.
  virtual bool FillKeyExtension(TKDXKeyExtension& Extension, int32_t Conjunct);
  virtual bool IsJoinCondition(TKDXAO* LeftNode, TKDXAO* RightNode);
  virtual void ResolveAliases(const std::vector<TKDXSelectListItem>& SelectList);
  virtual bool UsesOnlyFields(const std::string& FieldList);

  const std::vector<std::unique_ptr<TKDXExprNode>>& Operands() const { return FOperands; }
  // Takes every operand out of the list at once (regrouping conjuncts); the
  // caller owns them and the node is left with none.
  std::vector<std::unique_ptr<TKDXExprNode>> TakeOperands() { return std::exchange(FOperands, {}); }
  // Puts Nodes in place of the whole operand list, freeing the old operands.
  void SetOperands(std::vector<std::unique_ptr<TKDXExprNode>> Nodes) { FOperands = std::move(Nodes); }
  TKDXExprOperator Operator() const { return FOperator; }
  // The node's last result (see GetValue).
  const TKDXVariant& Value() const { return FValue; }
  uint8_t CaseInsensitive() const { return FCaseInsensitive; }
  uint8_t Partial() const { return FPartial; }

  // The node classes that conditions and plans tell apart, fixed when the
  // node is made: telling them apart on a path run for every outer row
  // then costs no run-time type lookup (AsConst, AsField, AsSubquery).
  enum class TKind : uint8_t { Other, Constant, Column, Subselect };
  TKind Kind() const { return FKind; }

 protected:
  // A node of a class Kind names, without operator.
  explicit TKDXExprNode(TKind Kind) : TKDXExprNode(eoNone) { FKind = Kind; }

  std::vector<std::unique_ptr<TKDXExprNode>> FOperands;  // owned
  TKDXExprOperator FOperator;
  TKDXVariant FValue;  // the node's result
  uint8_t FCaseInsensitive;
  uint8_t FPartial;

  // A new node of the same class with the same settings and no operands.
  virtual std::unique_ptr<TKDXExprNode> CloneNode() const = 0;
  // The clock handed by UseClock, else the engine environment's (10495
  // "Database registry is not initialized" without a running engine).
  Clock& Time() const;

 private:
  Clock* FTime = nullptr;  // not owned
  TKind FKind = TKind::Other;
};

using TKDXExprNodeOwner = std::unique_ptr<TKDXExprNode>;

}  // namespace orrivane
