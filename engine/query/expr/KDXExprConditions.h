// Condition nodes: NOT, AND, OR, IN, BETWEEN, LIKE, IS [NOT] NULL and the six
// comparisons; and which of them an index scan can answer.
//
// Conditions are three-valued: AND, OR, NOT, IN, BETWEEN and LIKE can give
// NULL; comparisons and IS NULL never do. A comparison's KeepNullCodes
// chooses the SQL rule (a NULL operand makes it false) or the Locate rule
// (NULL equals NULL and sorts before every value).
//
// An index answers a comparison with the column's type, a record scan with
// the operands' common comparison type. So that both agree, Prepare brings a
// text constant compared with a numeric column to the column's type when it
// converts, and a comparison that still compares as text never uses an index.
#pragma once

#include <memory>
#include <string>

#include "engine/foundation/value/KDXHeldConversion.h"
#include "engine/query/expr/KDXExprNode.h"

namespace orrivane {

class TKDXExprNodeField;
class TKDXInListSet;

class TKDXExprNodeBoolean : public TKDXExprNode {
 public:
  // Escape is the ESCAPE character of LIKE (UTF-8), empty when none.
  explicit TKDXExprNodeBoolean(TKDXExprOperator Operator, uint8_t CaseInsensitive = 1, std::string Escape = "");
  ~TKDXExprNodeBoolean() override;
  // 30116 "Unknown operator: '%s'" for another code; 30120 "Not string
  // argument in function '%s'" for LIKE over values that are no text.
  TKDXVariant& GetValue() override;
  // An IN list of constants binds its tested value only.
  void BindToRecordBuffer(const uint8_t* Buffer, bool OuterFlag) override;
  // IS [NOT] NULL of a column only.
  bool CanUseIndex(int32_t ColumnPosition, uint8_t ConditionCode, const TKDXIndexDef& IndexDef,
                   int32_t SessionID) override;
  // 20254 "Pointer is nil" without a cursor, 20255 "Invalid index for
  // search" for an index without columns.
  void AddScanCondition(TKDXScanSearchConditionArray& Conditions, const TKDXIndexDef& IndexDef,
                        int32_t Conjunct) override;
  bool FillKeyExtension(TKDXKeyExtension& Extension, int32_t Conjunct) override;
  // For an IN over a list of constants whose tested value is a column that
  // leads IndexDef: one equality condition per item that a value of the
  // column could equal (NULLs and values the column's type cannot hold
  // unchanged find nothing), into Seeks. False, with nothing added, for any
  // other node, column, index or item: an item that makes a number column
  // compare as text, which the index does not order by; for a text column,
  // an index that keeps case (the list compares without it), an item that
  // is no text of the column's comparison type, or one as long as the
  // column. A seek whose key holds its item unchanged answers the IN,
  // conjunct Conjunct, for the records it finds.
  bool AddInListSeeks(TKDXScanSearchConditionArray& Seeks, const TKDXIndexDef& IndexDef, int32_t SessionID,
                      int32_t Conjunct);

  const std::string& Escape() const { return FEscape; }

 protected:
  std::unique_ptr<TKDXExprNode> CloneNode() const override;

 private:
  std::string FEscape;
  TKDXExprNodeField* NullTestColumn() const;
  // IN over a list: 1 when Tested (not NULL) equals an item, else 0.
  int InListState(const TKDXVariant& Tested);

  // An IN list of constants prepared for the type of the last tested value
  // (KDXInListSet.h); null until the first test, or for a list that is
  // walked item by item.
  std::unique_ptr<TKDXInListSet> FInSet;
  // IN / NOT IN: whether every item is a constant; -1 until first asked.
  int8_t FItemsConstant = -1;
  // BETWEEN: constant bounds converted to the tested value's type.
  TKDXHeldConversion FHeldLow, FHeldHigh;
};

// Quantifiers of a comparison with a sub-select.
enum TKDXQuantifier : uint8_t { qtNone = 0, qtAll = 1, qtAny = 2 };

class TKDXExprNodeComparison : public TKDXExprNode {
 public:
  TKDXExprNodeComparison(TKDXExprOperator Operator, std::unique_ptr<TKDXExprNode> Left,
                         std::unique_ptr<TKDXExprNode> Right, TKDXCompareOptions Options,
                         TKDXQuantifier Quantifier = qtNone);
  // Brings constants to the column's type (see the top of this file).
  void Prepare() override;
  // 30117 "Unknown operator: '%s'" for another code.
  TKDXVariant& GetValue() override;
  bool CanUseIndex(int32_t ColumnPosition, uint8_t ConditionCode, const TKDXIndexDef& IndexDef,
                   int32_t SessionID) override;
  // 20055 / 20054 "Pointer is nil" without operands / cursor, 20057
  // "Invalid index for search" for an index without columns.
  void AddScanCondition(TKDXScanSearchConditionArray& Conditions, const TKDXIndexDef& IndexDef,
                        int32_t Conjunct) override;
  bool FillKeyExtension(TKDXKeyExtension& Extension, int32_t Conjunct) override;

  // The column an index could answer for and the operand its key is made
  // from (a constant, an outer column or an expression over them).
  // Value, when set, is Constant's value read once by the caller for all
  // the uses of one binding (a computed operand such as T.ID + 2 costs an
  // evaluation per read); it must be what Constant gives now.
  struct TIndexOperands {
    TKDXExprNodeField* Column = nullptr;
    TKDXExprNode* Constant = nullptr;
    bool ColumnIsRight = false;
    const TKDXVariant* Value = nullptr;
    const TKDXVariant& KeyValue() const { return Value ? *Value : Constant->GetValue(); }
  };
  // The operands an index could answer this comparison with; false when
  // there are none, whatever the values.
  bool FindIndexOperands(TIndexOperands& Found);
  // AddScanCondition with Found, what FindIndexOperands gave.
  void AddScanCondition(TKDXScanSearchConditionArray& Conditions, const TKDXIndexDef& IndexDef, int32_t Conjunct,
                        const TIndexOperands& Found);
  // Brings Conditions First .. First + Count - 1, which AddScanCondition
  // made there from a value of the class (KeyValueClass) Found's key
  // operand has now, to that operand's value: their codes, flags and
  // answered conjuncts depend on the class alone, so only each key's
  // bytes are written again, into the block its condition owns (a
  // condition whose block no longer has the cursor's record size is made
  // whole). False, with nothing changed, where the value makes another
  // number of them.
  bool RefillScanConditions(TKDXScanSearchConditionArray& Conditions, int32_t First, int32_t Count,
                            const TKDXIndexDef& IndexDef, int32_t Conjunct, const TIndexOperands& Found);
  // What of Found's key operand's value now decides whether an index
  // serves the comparison and how many conditions it makes there: NULL or
  // not, the value's type, whether a key of the column stands for it. Two
  // values of one class give the same CanUseIndex answers and conditions
  // in the same places.
  static uint32_t KeyValueClass(const TIndexOperands& Found);
  // 10404 / 10405 "Ambiguous field reference to '%s'".
  bool IsJoinCondition(TKDXAO* LeftNode, TKDXAO* RightNode) override;

  uint8_t KeepNullCodes() const { return FKeepNullCodes; }
  TKDXQuantifier Quantifier() const { return FQuantifier; }

 protected:
  std::unique_ptr<TKDXExprNode> CloneNode() const override;

 private:
  uint8_t FKeepNullCodes;
  TKDXQuantifier FQuantifier;
  // A constant side's value converted to the other side's type, for the
  // comparison of every record.
  TKDXHeldConversion FHeld;
  // Whether an index range on the column answers this comparison with
  // Constant entirely (ColumnOperator read with the column on the left).
  bool AnswersExactly(const TKDXVariant& Constant, uint8_t ColumnOperator) const;
  // How many conditions Found's key value makes (two for NULL, whose
  // ranges exclude each other); raises the errors of AddScanCondition.
  int32_t ScanConditionCount(const TKDXIndexDef& IndexDef, const TIndexOperands& Found);
  // Condition number Index of those, made in Condition.
  void MakeScanCondition(TKDXScanSearchCondition& Condition, int32_t Index, const TKDXIndexDef& IndexDef,
                         int32_t Conjunct, const TIndexOperands& Found);
};

// A node whose value may change with no change of the rows it reads: the
// clock, random numbers, counters over evaluations, a sub-select.
bool ValueMayChangeByItself(const TKDXExprNode& Node);

// Whether a comparison with Operator (1-6; 6 for any other code) holds for
// Result, the left operand compared with the right one under the NULL rule
// KeepNullCodes chooses.
bool ComparisonHolds(TKDXExprOperator Operator, TKDXCompareResult Result, bool KeepNullCodes);

// The answer of a quantified comparison over a sub-select's first column:
// ANY / SOME is true when some row satisfies the comparison; ALL when no row
// breaks it, which holds for an empty result as the SQL standard has it.
bool AnswerQuantified(TKDXQuantifier Quantifier, bool ResultEmpty, bool RowFound);

}  // namespace orrivane
