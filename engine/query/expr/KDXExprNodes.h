// The value nodes of expression trees: constants, column references,
// system values (LASTAUTOINC, ROWNUM), aggregates, CAST, CASE and COALESCE,
// MIMETOBIN and the date functions; and the small tests on nodes that the
// parser and the index planner share.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/foundation/value/KDXDateFormat.h"
#include "engine/query/expr/KDXExprNode.h"

namespace orrivane {

// A constant; its value is set by its maker.
class TKDXExprNodeConst : public TKDXExprNode {
 public:
  TKDXExprNodeConst() : TKDXExprNode(TKind::Constant) {}
  TKDXVariant& GetValue() override { return FValue; }
  // The advanced type of the value's base type.
  TKDXAdvancedFieldType GetDataType() override;
  // Characters of an 8-bit text, bytes of a wide one (no terminator); else 0.
  int32_t GetDataSize() override;
  bool CanEvaluateIn(TKDXAO*, TKDXAO*, TKDXCursor*, bool) override { return true; }
  // The constant itself: whoever builds the node (the parser, a Locate's key)
  // fills it, and may convert it to a column's type before a search.
  const TKDXVariant& Value() const { return FValue; }
  TKDXVariant& Value() { return FValue; }

  // A Locate's key value: filled again for each search of the same fields,
  // so that a filter compiled with it is brought to the new value (like an
  // enclosing row's column) instead of being compiled afresh.
  bool IsSearchKey() const { return FIsSearchKey; }
  void MarkSearchKey() { FIsSearchKey = true; }

 protected:
  std::unique_ptr<TKDXExprNode> CloneNode() const override;

 private:
  bool FIsSearchKey = false;
};

// Node as a constant; null when it is none.
inline const TKDXExprNodeConst* AsConst(const TKDXExprNode* Node) {
  return Node && Node->Kind() == TKDXExprNode::TKind::Constant ? static_cast<const TKDXExprNodeConst*>(Node)
                                                                : nullptr;
}
inline TKDXExprNodeConst* AsConst(TKDXExprNode* Node) {
  return Node && Node->Kind() == TKDXExprNode::TKind::Constant ? static_cast<TKDXExprNodeConst*>(Node) : nullptr;
}

// A column reference. Made with a cursor it binds to it at once (filters,
// Locate); otherwise it waits for BindToOperator or BindToCursor.
class TKDXExprNodeField : public TKDXExprNode {
 public:
  TKDXExprNodeField(TKDXCursor* Cursor, std::string Qualifier, std::string Name);

  // The row's value: NULL when the null bit is set; a memo read whole; any
  // other field shares the bytes of the bound buffer. 30196 with neither a
  // buffer nor an operator node.
  TKDXVariant& GetValue() override;
  // 30197 "Field '%s' not found" (qualifier.name) when no node has it.
  void BindToOperator(TKDXAO* Node, TKDXAO* OuterNode, TKDXCursor* OuterCursor) override;
  // 30202 "Value is Null" without a cursor; 30115 "Field '%s' not found".
  void BindToCursor(TKDXCursor* Cursor, TKDXAO* OuterNode, TKDXCursor* OuterCursor) override;
  // Takes Buffer when OuterFlag equals the outer-reference flag.
  void BindToRecordBuffer(const uint8_t* Buffer, bool OuterFlag) override;
  void RestoreCursorBuffers() override;
  // 30284 "Cannot determine expression type" when unbound.
  TKDXAdvancedFieldType GetDataType() override;
  int32_t GetDataSize() override { return FBinding.FieldSize; }
  int32_t GetPrecision() override { return FBinding.FieldPrecision; }
  bool CanEvaluateIn(TKDXAO* Node, TKDXAO* OuterNode, TKDXCursor* OuterCursor, bool Flag) override;
  void ResolveAliases(const std::vector<TKDXSelectListItem>& SelectList) override;
  bool UsesOnlyFields(const std::string& FieldList) override;

  // The reference as written, and what binding found for it: its source
  // (a cursor with a record buffer, or an operator node), its place there
  // and its type. Only binding (BindTo..., CanEvaluateIn, ResolveAliases)
  // changes them.
  TKDXCursor* Cursor() const { return FBinding.Cursor; }
  TKDXAO* AO() const { return FBinding.AO; }
  const uint8_t* RecordBuffer() const { return FBinding.RecordBuffer; }
  const std::string& Qualifier() const { return FQualifier; }
  const std::string& Name() const { return FName; }
  const std::string& BoundName() const { return FBinding.BoundName; }
  int32_t FieldNo() const { return FBinding.FieldNo; }
  int32_t Offset() const { return FBinding.Offset; }
  TKDXAdvancedFieldType AdvancedType() const { return FBinding.AdvancedType; }
  TKDXBaseFieldType BaseType() const { return FBinding.BaseType; }
  int32_t FieldSize() const { return FBinding.FieldSize; }
  int32_t FieldPrecision() const { return FBinding.FieldPrecision; }
  bool IsOuterReference() const { return FBinding.IsOuterReference; }
  bool OnlyVisible() const { return FBinding.OnlyVisible; }

  // While held, a column read through an operator node answers the value
  // it read last instead of asking the node again: a caller that reads it
  // several times for one row of that node (a compiled filter brought to
  // an enclosing row's values) asks once.
  void HoldValue(bool Held) { FValueHeld = Held; }

 protected:
  std::unique_ptr<TKDXExprNode> CloneNode() const override;

 private:
  // The table field number of the reference in Cursor, or -1.
  int32_t FindInCursor(TKDXCursor& Cursor) const;
  bool TakeFromCursor(TKDXCursor* Cursor);
  bool TakeFromNode(TKDXAO* Node);
  void ReadMemo();

  // Where the column is read and what it is there: one value, so a clone
  // copies it whole and a binding replaces it whole.
  struct TBinding {
    TKDXCursor* Cursor = nullptr;            // bound cursor; not owned
    TKDXAO* AO = nullptr;                    // bound operator node; not owned
    const uint8_t* RecordBuffer = nullptr;   // bound buffer; not owned
    std::string BoundName;                   // the column's name in the operator node
    int32_t FieldNo = -1;                    // a table field number once bound to a cursor
    int32_t Offset = 0;                      // of the field in a record buffer
    TKDXAdvancedFieldType AdvancedType = aftNone;
    TKDXBaseFieldType BaseType = bftNone;
    int32_t FieldSize = 0;
    int32_t FieldPrecision = 0;
    bool IsOuterReference = false;
    bool OnlyVisible = false;  // the flag CanEvaluateIn was given
  };

  std::string FQualifier;
  std::string FName;
  TBinding FBinding;
  bool FValueHeld = false;  // see HoldValue
  // The last match an operator node gave, with the node's stamp and the
  // lookup then: binding again to that node (a sub-select opened for each
  // enclosing row) takes it while the stamp holds, instead of looking the
  // name up again.
  struct TNodeMatch {
    TKDXAO* Node = nullptr;  // not owned; compared only, with Stamp proving it the same
    TKDXAOLookupStamp Stamp;
    bool OnlyVisible = false;
    TKDXAOFieldMatch Match;
  };
  TNodeMatch FLastMatch;
};

// Node as a column reference; null when it is none.
inline const TKDXExprNodeField* AsField(const TKDXExprNode* Node) {
  return Node && Node->Kind() == TKDXExprNode::TKind::Column ? static_cast<const TKDXExprNodeField*>(Node) : nullptr;
}
inline TKDXExprNodeField* AsField(TKDXExprNode* Node) {
  return Node && Node->Kind() == TKDXExprNode::TKind::Column ? static_cast<TKDXExprNodeField*>(Node) : nullptr;
}

// ROWNUM (49). LASTAUTOINC (47) needs the table component of the SQL layer
// and is refused by the parser until then.
class TKDXExprNodeSystem : public TKDXExprNode {
 public:
  explicit TKDXExprNodeSystem(TKDXExprOperator Operator) : TKDXExprNode(Operator) {}
  // ROWNUM counts 1, 2, 3 ... over the evaluations; 30338 for another code.
  TKDXVariant& GetValue() override;
  void RestartRowCount() override { FRowCount = 0; }
  TKDXAdvancedFieldType GetDataType() override;
  int32_t GetDataSize() override { return 0; }

 protected:
  std::unique_ptr<TKDXExprNode> CloneNode() const override;

 private:
  int32_t FRowCount = 0;
};

// SUM, AVG, MIN, MAX, COUNT (34-38) of one operand, COUNT(*) (39) of none.
// With DISTINCT a value counts once per group: the node keeps the values it
// has seen since ResetAggregate.
class TKDXExprNodeAggregated : public TKDXExprNode {
 public:
  TKDXExprNodeAggregated(TKDXExprOperator Operator, bool Distinct);
  // The group's result; reading it changes nothing, so it may be read any
  // number of times.
  TKDXVariant& GetValue() override;
  bool IsAggregated() override { return true; }
  bool IsCountAll() override { return FOperator == eoCountAll; }
  bool IsAggregateCall() const override { return true; }
  void ResetAggregate() override;
  // 30132 / 30133 "Not numeric argument in numeric operator '%s'" for SUM /
  // AVG of a non-numeric value; 30134 for another code.
  void Accumulate() override;
  // Accumulate for a row whose operand is NULL (Null) or Value, an integer
  // of integer base type Type, read by the caller without making a value:
  // the same result and the same errors. Not for DISTINCT, which keeps
  // the values it has seen.
  void AccumulateInteger(bool Null, int64_t Value, TKDXBaseFieldType Type);
  // Accumulate for a row whose operand's value the caller read as the
  // operand reads it: the same result and the same errors.
  void AccumulateOperand(const TKDXVariant& Value);
  void SetCount(int32_t Count) override { FCount = Count; }
  TKDXAdvancedFieldType GetDataType() override;
  int32_t GetDataSize() override;
  bool CanEvaluateIn(TKDXAO* Node, TKDXAO* OuterNode, TKDXCursor* OuterCursor, bool Flag) override;
  bool UsesOnlyFields(const std::string&) override { return true; }

  bool Distinct() const { return FDistinct; }

 protected:
  std::unique_ptr<TKDXExprNode> CloneNode() const override;

 private:
  struct TValueOrder {
    bool operator()(const std::unique_ptr<TKDXVariant>& A, const std::unique_ptr<TKDXVariant>& B) const;
  };
  // True the first time a value is seen in the group (always without DISTINCT).
  bool FirstSighting(const TKDXVariant& V);

  int32_t FCount = 0;
  void AddWholeAverage();
  void AccumulateValue(const TKDXVariant& V);
  // SUM of an integer, MIN or MAX of one, kept as a number while every
  // value so far was an integer (FValue then stale): a row costs an
  // addition or a comparison, not a value's conversion.
  void SumWhole(int64_t Value, TKDXBaseFieldType Type);
  void KeepWholeExtreme(int64_t Value, TKDXBaseFieldType Type);
  // Whether the result so far can be held as a number of Type (starting
  // from FValue when it holds one), which it then is.
  bool HoldsWhole(TKDXBaseFieldType Type);
  // Puts the number back into FValue.
  void SettleWhole();

  bool FDistinct;

  TKDXVariant FSum;  // the running sum of AVG over values that are no integers
  __int128 FWholeSum = 0;  // and over integers, exact: it cannot overflow before the count does
  bool FWholeHeld = false;  // the result so far is FWhole of type FWholeType, not FValue
  int64_t FWhole = 0;
  TKDXBaseFieldType FWholeType = bftNone;
  std::set<std::unique_ptr<TKDXVariant>, TValueOrder> FSeen;  // DISTINCT values of the group
};

// CAST (46): operand 0 the value, operand 1 the size expression when there
// is one.
class TKDXExprNodeCast : public TKDXExprNode {
 public:
  TKDXExprNodeCast(std::unique_ptr<TKDXExprNode> Operand, std::unique_ptr<TKDXExprNode> SizeExpression,
                   TKDXAdvancedFieldType TargetType);
  TKDXVariant& GetValue() override;
  TKDXAdvancedFieldType GetDataType() override { return FTargetType; }
  // 30466 "Unsupported data type '%s'" for a string target over an operand
  // type without a text width.
  int32_t GetDataSize() override;

  TKDXAdvancedFieldType TargetType() const { return FTargetType; }

 protected:
  std::unique_ptr<TKDXExprNode> CloneNode() const override;

 private:
  TKDXAdvancedFieldType FTargetType;
  bool FHasSizeExpression = false;
};

// CASE (simple or searched) and COALESCE. Every part is an operand; the
// positions of the parts are kept as indexes into Operands.
class TKDXExprNodeCase : public TKDXExprNode {
 public:
  TKDXExprNodeCase() : TKDXExprNode(eoNone) {}
  TKDXVariant& GetValue() override;
  TKDXAdvancedFieldType GetDataType() override;
  // Puts a CAST to the node's type over every result of another type, then
  // answers the largest result size.
  int32_t GetDataSize() override;

  // Appenders used by the parser.
  void SetInput(std::unique_ptr<TKDXExprNode> Node);
  void AddWhenThen(std::unique_ptr<TKDXExprNode> When, std::unique_ptr<TKDXExprNode> Then);
  void SetElse(std::unique_ptr<TKDXExprNode> Node);
  void AddCoalesceArgument(std::unique_ptr<TKDXExprNode> Node);
  // COALESCE: the first operand that is not NULL, rather than CASE.
  void SetIsCoalesce(bool IsCoalesce) { FIsCoalesce = IsCoalesce; }
  bool IsCoalesce() const { return FIsCoalesce; }

 protected:
  std::unique_ptr<TKDXExprNode> CloneNode() const override;

 private:
  std::vector<int32_t> ResultIndexes() const;

  bool FIsCoalesce = false;
  int32_t FInputIndex = -1;
  int32_t FElseIndex = -1;
  std::vector<int32_t> FWhenIndexes;
  std::vector<int32_t> FThenIndexes;  // same positions as WhenIndexes
};

// MIMETOBIN (48): the base-64 text of its constant operand decoded.
class TKDXExprNodeBlob : public TKDXExprNode {
 public:
  explicit TKDXExprNodeBlob(std::unique_ptr<TKDXExprNode> Text);
  TKDXVariant& GetValue() override;
  TKDXAdvancedFieldType GetDataType() override { return aftString; }
  int32_t GetDataSize() override { return 0; }

 protected:
  std::unique_ptr<TKDXExprNode> CloneNode() const override;
};

// SYSDATE / NOW / CURRENT_TIMESTAMP (40), CURRENT_DATE (41), CURRENT_TIME
// (42), TODATE (43), TOSTRING (44), EXTRACT (45).
class TKDXExprNodeDateFunction : public TKDXExprNode {
 public:
  TKDXExprNodeDateFunction(TKDXExprOperator Operator, std::string FormatText, uint8_t Part);
  // 30130 "Unknown operator: '%s'" for another code.
  TKDXVariant& GetValue() override;
  // 30287 for another code.
  TKDXAdvancedFieldType GetDataType() override;
  int32_t GetDataSize() override;

  const std::string& FormatText() const { return FFormatText; }

 protected:
  std::unique_ptr<TKDXExprNode> CloneNode() const override;

 private:
  std::string FFormatText;
  uint8_t FPart;  // EXTRACT: 0 year, 1 month, 2 day, 3 hour, 4 minute, 5 second
  std::unique_ptr<TDateFormater> FFormater;  // TODATE and TOSTRING
};

// A column reference not bound to an outer query; or UPPER / LOWER of one.
bool IsIndexableOperand(const TKDXExprNode* Node);
// A constant, or an outer query's column (fixed while the inner query runs).
bool IsConstantOperand(const TKDXExprNode* Node);
// Writes Value into Condition's key as table field FieldNo of Cursor
// (converted to the field's type), counts the key column and records the
// conjunct that the condition now answers for (none when Conjunct is -1:
// the conjunct stays to be evaluated).
void AddKeyValue(const TKDXVariant& Value, TKDXCursor& Cursor, int32_t FieldNo, int32_t Conjunct,
                 TKDXScanSearchCondition& Condition);
// A string constant of at least two characters whose only wildcard is one
// '%' at its end.
bool LikePatternIsPrefix(const TKDXExprNode* Node);
bool IsAllLowerCase(const TKDXExprNode* Node);
bool IsAllUpperCase(const TKDXExprNode* Node);
// Removes the last character of a string constant, keeping its kind.
void DropLastCharacter(TKDXExprNode* Node);

}  // namespace orrivane
