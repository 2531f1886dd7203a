// Condition nodes and their index scan conditions.
#include "engine/query/expr/KDXExprConditions.h"

#include <cstdint>
#include <cstring>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/value/KDXConvert.h"
#include "engine/foundation/value/KDXLike.h"
#include "engine/query/expr/KDXExprLists.h"
#include "engine/query/expr/KDXInListSet.h"
#include "engine/query/expr/KDXExprNodes.h"
#include "engine/query/expr/KDXExprSubquery.h"
#include "engine/storage/table/scan/KDXCompiledFilter.h"
#include "engine/storage/table/cursor/KDXCursor.h"
#include "platform/rtl/TextServices.h"

namespace orrivane {
namespace {

// Condition code of a comparison (the column on its left) by the direction
// of the index's first column.
uint8_t ConditionCodeFor(uint8_t Operator, bool Descending) {
  switch (Operator) {
    case eoEqual: return sccEqual;
    case eoLess: return Descending ? sccAbove : sccBelow;
    case eoGreater: return Descending ? sccBelow : sccAbove;
    case eoLessEqual: return Descending ? sccAtOrAbove : sccAtOrBelow;
    case eoGreaterEqual: return Descending ? sccAtOrBelow : sccAtOrAbove;
    default: return sccNone;
  }
}

// Whether Item, held as the column's type in a key, still equals Item as
// comparisons and IN lists compare: a record an equality seek on that key
// finds holds the key's value, so it equals the item. A time of day cut off
// for a DATE key, or a fraction for an integer one, does not.
bool KeyEqualsItem(const TKDXVariant& Item, TKDXBaseFieldType ColumnType) {
  // The common lists need no copy to tell: a key of the item's own type is
  // the item (a floating value only while it equals itself, which NaN does
  // not), and every Int32 is an Int64.
  const TKDXBaseFieldType type = Item.DataType();
  const bool floating = type == bftSingle || type == bftFloat || type == bftExtended || type == bftCurrency;
  if (!Item.IsNull() && ((type == ColumnType && !floating) || (type == bftInteger && ColumnType == bftLargeInt)))
    return true;
  TKDXVariant key;
  key.Assign(Item, true);
  try {
    key.ConvertTo(ColumnType);
  } catch (const Exception&) {
    return false;
  }
  return key.Compare(Item, {.KeepNullCodes = true, .CaseInsensitive = true}) == crEqual;
}

// True when a key of the column's type stands for Constant: only a value
// that converts to that type unchanged does. 1.5 cut to an integer column's
// 1, or 3000000000 wrapped to 32 bits, would move the range's bounds, and
// the rows inside a range are not tested again. An outer reference's value
// is unknown here, so its type must fit the column's.
bool KeyTypeHolds(const TKDXExprNode& Constant, TKDXBaseFieldType ColumnType) {
  if (!IsNumericBaseType(ColumnType)) return true;
  const auto* literal = AsConst(&Constant);
  if (!literal) {
    const auto* outer = AsField(&Constant);
    return !outer || !IsNumericBaseType(outer->BaseType()) ||
           GetResultDataType(ColumnType, outer->BaseType(), false) == ColumnType;
  }
  const TKDXVariant& value = literal->Value();
  if (value.IsNull() || !value.IsNumeric()) return true;
  return KeyEqualsItem(value, ColumnType);
}

// Whether the value Operand gives a text column's key is held whole by a
// key of the column: a constant shorter than the column, or a column of an
// enclosing query of the same type and at most the same size (its value is
// known only when the scan starts).
bool TextFitsKey(TKDXExprNode& Operand, const TKDXExprNodeField& Column) {
  const auto* outer = AsField(&Operand);
  if (outer && outer->IsOuterReference())
    return outer->BaseType() == Column.BaseType() && outer->FieldSize() <= Column.FieldSize();
  return Operand.GetDataSize() < Column.FieldSize();
}

// Whether the index column keeps less of Column's texts than their longest
// value.
bool CutsIndexedValues(const TKDXExprNodeField& Column, const TKDXIndexColumn& IndexColumn) {
  const TKDXFieldDef& def = *Column.Cursor()->TableFieldDefs().GetFieldDef(Column.FieldNo());
  const int32_t longest = def.BufferSize() - (IsWideStringBaseType(Column.BaseType()) ? 2 : 1);
  return IndexColumn.MaxIndexedSize < longest;
}

// A new index condition with an empty key buffer of the column's cursor.
// A condition remade in place keeps the key block it owns where that has
// the cursor's size, zero-filled as a new one would be.
void StartCondition(TKDXScanSearchCondition& C, uint8_t Code, TKDXCursor& Cursor, const TKDXIndexDef& IndexDef) {
  const int32_t size = Cursor.RecordBufferSize();
  if (C.KeyBuffer() && !C.KeyBufferNotOwned() && C.KeySize() == size) {
    std::memset(C.KeyBuffer(), 0, static_cast<size_t>(size));
  } else {
    C.SetKey(Cursor.AllocRecordBuffer(), size, true);
  }
  C.Restart(static_cast<TKDXScanConditionCode>(Code), IndexDef.ObjectID());
}

bool SameName(const std::string& A, const std::string& B) { return SameTextA(A, B); }

// The first character of an ESCAPE text as a code point.
char32_t FirstCodePoint(const std::string& Text) {
  const std::u16string w = Utf8ToUtf16(Text);
  if (w.empty()) return 0;
  if (w.size() > 1 && w[0] >= 0xD800 && w[0] <= 0xDBFF)
    return 0x10000 + ((static_cast<char32_t>(w[0]) - 0xD800) << 10) + (w[1] - 0xDC00);
  return w[0];
}

// A logical result: 0 false, 1 true, 2 NULL. The node's value keeps its
// block from row to row (a filter runs once per record); only a NULL result
// gives it back.
void SetLogical(TKDXVariant& Value, int State) {
  if (State == 2 || Value.DataType() != bftLogical) Value.Clear(bftLogical);
  if (State != 2) Value.SetAsBoolean(State == 1);
}

}  // namespace

// ---- boolean nodes ----

TKDXExprNodeBoolean::TKDXExprNodeBoolean(TKDXExprOperator Operator, uint8_t CaseInsensitive, std::string Escape)
    : TKDXExprNode(Operator, CaseInsensitive), FEscape(std::move(Escape)) {
  FValue.Clear(bftLogical);
}

TKDXExprNodeBoolean::~TKDXExprNodeBoolean() = default;

std::unique_ptr<TKDXExprNode> TKDXExprNodeBoolean::CloneNode() const {
  return std::make_unique<TKDXExprNodeBoolean>(FOperator, FCaseInsensitive, FEscape);
}

TKDXVariant& TKDXExprNodeBoolean::GetValue() {
  // 0 false, 1 true, 2 NULL.
  int state = 2;
  switch (FOperator) {
    case eoNot: {
      const TKDXVariant& v = Operand(0)->GetValue();
      if (!v.IsNull()) state = v.GetAsBoolean() ? 0 : 1;
      break;
    }
    case eoAnd:
    case eoOr: {
      // AND: false wins over NULL, NULL over true; OR the reverse.
      const bool decisive = FOperator == eoOr;
      bool sawNull = false;
      state = decisive ? 0 : 1;
      for (auto& operand : FOperands) {
        const TKDXVariant& v = operand->GetValue();
        if (v.IsNull()) {
          sawNull = true;
        } else if (v.GetAsBoolean() == decisive) {
          state = decisive ? 1 : 0;
          sawNull = false;
          break;
        }
      }
      if (sawNull) state = 2;
      break;
    }
    case eoIn:
    case eoNotIn: {
      if (auto* sub = AsSubquery(OperandCount() == 2 ? Operand(1) : nullptr)) {
        TKDXVariant tested;
        tested.Assign(Operand(0)->GetValue(), true);
        state = sub->IsIn(tested);
        if (FOperator == eoNotIn && state != 2) state = 1 - state;
        break;
      }
      const TKDXVariant& tested = Operand(0)->GetValue();
      if (tested.IsNull()) break;
      state = InListState(tested);
      if (FOperator == eoNotIn) state = 1 - state;
      break;
    }
    case eoBetween:
    case eoNotBetween: {
      TKDXVariant tested, low;
      tested.Assign(Operand(0)->GetValue(), true);
      low.Assign(Operand(1)->GetValue(), true);
      const TKDXVariant& high = Operand(2)->GetValue();
      if (tested.IsNull() || low.IsNull() || high.IsNull()) break;
      // A constant bound is the same value for every record tested: its
      // conversion to the tested value's type is made once.
      const TKDXCompareOptions options{.KeepNullCodes = true, .CaseInsensitive = true};
      const TKDXCompareResult a =
          AsConst(Operand(1)) ? FHeldLow.Compare(tested, low, options, true) : tested.Compare(low, options);
      const TKDXCompareResult b =
          AsConst(Operand(2)) ? FHeldHigh.Compare(tested, high, options, true) : tested.Compare(high, options);
      state = (a == crEqual || a == crGreater) && (b == crEqual || b == crLess) ? 1 : 0;
      if (FOperator == eoNotBetween) state = 1 - state;
      break;
    }
    case eoLike:
    case eoNotLike: {
      const TKDXVariant& text = Operand(0)->GetValue();
      const TKDXVariant& pattern = Operand(1)->GetValue();
      if (pattern.IsNull()) break;
      // A NULL value takes the pattern's type and matches as empty text.
      const TKDXBaseFieldType common =
          GetResultDataType(text.IsNull() ? pattern.DataType() : text.DataType(), pattern.DataType(), false);
      if (!IsStringBaseType(common))
        throw EKDXException::CreateFmt(30120, "Not string argument in function '%s'", {"LIKE"});
      bool match;
      if (IsWideStringBaseType(common)) {
        const std::u16string escape = Utf8ToUtf16(FEscape);
        match = MatchLikePatternWide(text.IsNull() ? u"" : text.GetAsWideString(), pattern.GetAsWideString(),
                                     !FEscape.empty(), escape.empty() ? 0 : escape[0], FCaseInsensitive != 0);
      } else {
        match = MatchLikePattern(text.IsNull() ? "" : text.GetAsString(), pattern.GetAsString(), !FEscape.empty(),
                                 FirstCodePoint(FEscape), FCaseInsensitive != 0);
      }
      state = match == (FOperator == eoLike) ? 1 : 0;
      break;
    }
    case eoExists: {
      auto* sub = AsSubquery(OperandCount() == 1 ? Operand(0) : nullptr);
      if (!sub) throw EKDXException::CreateFmt(30116, "Unknown operator: '%s'", {OperatorName(FOperator)});
      state = sub->Exists() ? 1 : 0;
      break;
    }
    case eoIsNull:
    case eoIsNotNull:
      state = Operand(0)->GetValue().IsNull() == (FOperator == eoIsNull) ? 1 : 0;
      break;
    default:
      throw EKDXException::CreateFmt(30116, "Unknown operator: '%s'", {OperatorName(FOperator)});
  }
  SetLogical(FValue, state);
  return FValue;
}

void TKDXExprNodeBoolean::BindToRecordBuffer(const uint8_t* Buffer, bool OuterFlag) {
  // A record scan binds its filter for every record: a list of constants
  // reads the record through its tested value alone, and visiting each
  // item would cost a walk of the list per record again.
  if ((FOperator == eoIn || FOperator == eoNotIn) && OperandCount() > 1) {
    if (FItemsConstant < 0) {
      FItemsConstant = 1;
      for (int32_t i = 1; i < OperandCount(); ++i)
        if (!AsConst(Operand(i))) FItemsConstant = 0;
    }
    if (FItemsConstant == 1) {
      Operand(0)->BindToRecordBuffer(Buffer, OuterFlag);
      return;
    }
  }
  TKDXExprNode::BindToRecordBuffer(Buffer, OuterFlag);
}

int TKDXExprNodeBoolean::InListState(const TKDXVariant& Tested) {
  // A list of constants is prepared once per type of tested value; any
  // other list, or one the set cannot hold, is walked in order, each item
  // evaluated afresh, as the set's answers are defined to be.
  if (!FInSet || FInSet->TestedType() != Tested.DataType()) {
    std::vector<const TKDXVariant*> items;
    for (int32_t i = 1; i < OperandCount(); ++i) {
      const TKDXExprNodeConst* item = AsConst(Operand(i));
      items.push_back(item ? &item->Value() : nullptr);
    }
    FInSet = std::make_unique<TKDXInListSet>(items, Tested.DataType(), true);
  }
  if (FInSet->Usable())
    if (const int found = FInSet->Contains(Tested); found >= 0) return found;
  // Evaluating an item may reuse the buffer the tested value reads.
  TKDXVariant tested;
  tested.Assign(Tested, true);
  for (int32_t i = 1; i < OperandCount(); ++i) {
    const TKDXVariant& item = Operand(i)->GetValue();
    if (!item.IsNull() && tested.Compare(item, {.KeepNullCodes = true, .CaseInsensitive = true}) == crEqual) return 1;
  }
  return 0;
}

TKDXExprNodeField* TKDXExprNodeBoolean::NullTestColumn() const {
  if ((FOperator != eoIsNull && FOperator != eoIsNotNull) || OperandCount() != 1) return nullptr;
  auto* field = AsField(Operand(0));
  return field && !field->IsOuterReference() ? field : nullptr;
}

bool TKDXExprNodeBoolean::CanUseIndex(int32_t ColumnPosition, uint8_t ConditionCode, const TKDXIndexDef& IndexDef,
                                      int32_t SessionID) {
  TKDXExprNodeField* column = NullTestColumn();
  if (!column || ColumnPosition < 0 || ColumnPosition >= IndexDef.GetColumnCount()) return false;
  if (!SameName(column->Name(), IndexDef.GetColumn(ColumnPosition).FieldName)) return false;
  if (ColumnPosition == 0) return !IndexDef.Temporary() || IndexDef.OwnerSessionID() == SessionID;
  return FOperator == eoIsNull && ConditionCode == sccEqual;
}

void TKDXExprNodeBoolean::AddScanCondition(TKDXScanSearchConditionArray& Conditions, const TKDXIndexDef& IndexDef,
                                           int32_t Conjunct) {
  TKDXExprNodeField* column = NullTestColumn();
  if (!column) return;
  if (!column->Cursor()) throw EKDXException(20254, "Pointer is nil");
  if (IndexDef.GetColumnCount() == 0) throw EKDXException(20255, "Invalid index for search");
  const uint8_t code = FOperator == eoIsNull ? sccEqual : IndexDef.GetColumn(0).Descending ? sccBelow : sccAbove;
  TKDXScanSearchCondition condition(false);
  StartCondition(condition, code, *column->Cursor(), IndexDef);
  AddKeyValue(TKDXVariant(column->BaseType()), *column->Cursor(), column->FieldNo(), Conjunct, condition);
  condition.SetNullsOut(FOperator == eoIsNotNull, -1);
  Conditions.Add(condition);
}

bool TKDXExprNodeBoolean::FillKeyExtension(TKDXKeyExtension& Extension, int32_t Conjunct) {
  TKDXExprNodeField* column = NullTestColumn();
  if (!column || !column->Cursor()) return false;
  Extension.FieldNo = column->FieldNo();
  Extension.Value = std::make_unique<TKDXVariant>(column->BaseType());
  Extension.Conjunct = Conjunct;
  return true;
}

// ---- comparisons ----

TKDXExprNodeComparison::TKDXExprNodeComparison(TKDXExprOperator Operator, std::unique_ptr<TKDXExprNode> Left,
                                               std::unique_ptr<TKDXExprNode> Right, TKDXCompareOptions Options,
                                               TKDXQuantifier Quantifier)
    : TKDXExprNode(Operator, Options.CaseInsensitive ? 1 : 0, Options.PartialKey ? 1 : 0),
      FKeepNullCodes(Options.KeepNullCodes ? 1 : 0),
      FQuantifier(Quantifier) {
  AddOperand(std::move(Left));
  AddOperand(std::move(Right));
  FValue.Clear(bftLogical);
}

std::unique_ptr<TKDXExprNode> TKDXExprNodeComparison::CloneNode() const {
  return std::make_unique<TKDXExprNodeComparison>(
      FOperator, nullptr, nullptr,
      TKDXCompareOptions{
          .KeepNullCodes = FKeepNullCodes != 0, .CaseInsensitive = FCaseInsensitive != 0, .PartialKey = FPartial != 0},
      FQuantifier);
}

void TKDXExprNodeComparison::Prepare() {
  if (OperandCount() == 2) {
    for (int side = 0; side < 2; ++side) {
      auto* column = AsField(Operand(side));
      auto* constant = AsConst(Operand(1 - side));
      if (!column || !constant || constant->Value().IsNull() || (!column->Cursor() && !column->AO())) continue;
      const TKDXAdvancedFieldType columnType = column->GetDataType();
      const TKDXBaseFieldType columnBase = AdvancedToBaseFieldType(columnType);
      if ((columnType == aftChar || columnType == aftString || columnType == aftGuid) &&
          constant->Value().IsWideString()) {
        constant->Value().ConvertTo(bftString);
      } else if (IsNumericBaseType(columnBase) && constant->Value().IsString()) {
        // Compared as the column's type, as the index would; text that is
        // no number of that type stays text and never uses an index.
        try {
          constant->Value().ConvertTo(columnBase);
        } catch (const Exception&) {
        }
      }
    }
  }
  TKDXExprNode::Prepare();
}

TKDXVariant& TKDXExprNodeComparison::GetValue() {
  if (FOperator < eoEqual || FOperator > eoLessEqual)
    throw EKDXException::CreateFmt(30117, "Unknown operator: '%s'", {OperatorName(FOperator)});
  if (FQuantifier != qtNone) {
    auto* sub = AsSubquery(OperandCount() == 2 ? Operand(1) : nullptr);
    if (!sub) throw EKDXException::CreateFmt(30117, "Unknown operator: '%s'", {OperatorName(FOperator)});
    TKDXVariant probe;
    probe.Assign(Operand(0)->GetValue(), true);
    SetLogical(FValue, sub->CompareQuantified(FOperator, FQuantifier, probe));
    return FValue;
  }
  const TKDXVariant& left = Operand(0)->GetValue();
  const TKDXVariant& right = Operand(1)->GetValue();
  const TKDXCompareOptions options{
      .KeepNullCodes = FKeepNullCodes != 0, .CaseInsensitive = FCaseInsensitive != 0, .PartialKey = FPartial != 0};
  // A constant against a column is the same value for every record: its
  // conversion to the column's type is made once.
  const bool constantRight = AsConst(Operand(1)) != nullptr;
  const TKDXCompareResult r = constantRight != (AsConst(Operand(0)) != nullptr)
                                  ? FHeld.Compare(left, right, options, constantRight)
                                  : left.Compare(right, options);
  SetLogical(FValue, ComparisonHolds(FOperator, r, FKeepNullCodes != 0) ? 1 : 0);
  return FValue;
}

// Keys order NULL before every value (after it on a descending column), so
// an index range below a value holds the NULLs, and a key equal to NULL
// finds them; under the SQL rule the comparison is false for every NULL
// operand. The range then answers the comparison only in part: it stays in
// its expression and is evaluated for each record the range gives.
bool TKDXExprNodeComparison::AnswersExactly(const TKDXVariant& Constant, uint8_t ColumnOperator) const {
  if (!FKeepNullCodes) return true;
  return !Constant.IsNull() && ColumnOperator != eoLess && ColumnOperator != eoLessEqual;
}

namespace {

// An expression over constants and an outer query's columns, such as
// T.ID + 2: like an outer column, its value is fixed while the inner query
// runs for one outer row, and the scan condition made from it is made
// again when those columns change.
bool IsOuterExpression(const TKDXExprNode& Node) {
  if (IsConstantOperand(&Node)) return true;
  if (Node.Operands().empty() || AsField(&Node) ||
      dynamic_cast<const TKDXExprNodeAggregated*>(&Node) || ValueMayChangeByItself(Node))
    return false;
  for (const auto& operand : Node.Operands())
    if (!IsOuterExpression(*operand)) return false;
  return true;
}

// What a key compares with: a constant, an outer column, or an expression
// over them.
bool IsKeyOperand(const TKDXExprNode* Node) { return IsConstantOperand(Node) || IsOuterExpression(*Node); }

// Whether an expression over outer columns gives a key of Column that
// stands for its value now (it is evaluated again for each outer row the
// condition is made for): NULL, which the condition answers with no row, or
// a value of a type the column is not compared as text with, whose key
// equals it. The expression's type is known only from its value, and an
// error in evaluating it is left to the scan, which then reads records.
// (ValueFitsKey: the same for a value already at hand.)
bool ValueFitsKey(const TKDXVariant& Value, const TKDXExprNodeField& Column) {
  if (Value.IsNull()) return true;
  if (IsStringBaseType(Column.BaseType()) != Value.IsString()) return false;
  if (!IsStringBaseType(Column.BaseType()) && IsStringBaseType(GetResultDataType(Column.BaseType(), Value.DataType(), true)))
    return false;
  return KeyEqualsItem(Value, Column.BaseType());
}

bool OuterValueFitsKey(TKDXExprNode& Expression, const TKDXExprNodeField& Column) {
  try {
    return ValueFitsKey(Expression.GetValue(), Column);
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace

bool TKDXExprNodeComparison::FindIndexOperands(TIndexOperands& Found) {
  if (OperandCount() != 2) return false;
  TKDXExprNode* left = Operand(0);
  TKDXExprNode* right = Operand(1);
  Found.Constant = IsKeyOperand(right) ? right : IsKeyOperand(left) ? left : nullptr;
  TKDXExprNode* column = IsIndexableOperand(right) ? right : IsIndexableOperand(left) ? left : nullptr;
  if (!Found.Constant || !column || column == Found.Constant) return false;
  Found.ColumnIsRight = column == right;
  if (column->Operator() == eoUpper || column->Operator() == eoLower) {
    const bool fits = column->Operator() == eoUpper ? IsAllUpperCase(Found.Constant) : IsAllLowerCase(Found.Constant);
    if (!fits) return false;
    FCaseInsensitive = 1;
    column = column->Operand(0);
  }
  Found.Column = static_cast<TKDXExprNodeField*>(column);
  return true;
}

bool TKDXExprNodeBoolean::AddInListSeeks(TKDXScanSearchConditionArray& Seeks, const TKDXIndexDef& IndexDef,
                                         int32_t SessionID, int32_t Conjunct) {
  if (FOperator != eoIn || OperandCount() < 2 || IndexDef.GetColumnCount() == 0) return false;
  const auto* column = AsField(Operand(0));
  if (!column || column->IsOuterReference() || !column->Cursor()) return false;
  if (!SameName(column->Name(), IndexDef.GetColumn(0).FieldName)) return false;
  if (IndexDef.Temporary() && IndexDef.OwnerSessionID() != SessionID) return false;
  if (IsBlobBaseType(column->BaseType())) return false;
  const bool isString = IsStringBaseType(column->BaseType());
  // The list compares texts without case. An index that keeps case holds
  // the texts equal without case side by side (the collation weighs case
  // last), so a seek that compares without case finds them all, unless the
  // index cuts values, whose cut keys are ordered by their prefixes.
  const bool seekWithoutCase = isString && !IndexDef.GetColumn(0).CaseInsensitive;
  if (seekWithoutCase && CutsIndexedValues(*column, IndexDef.GetColumn(0))) return false;
  for (int32_t i = 1; i < OperandCount(); ++i) {
    auto* item = AsConst(Operand(i));
    if (!item) return false;
    if (item->Value().IsNull()) continue;
    const TKDXBaseFieldType common = GetResultDataType(column->BaseType(), item->Value().DataType(), true);
    // A number column compared as text, or a text column compared as
    // anything but its own type, is not in the index's order; a text as
    // long as the column would be cut in the key.
    if (isString ? common != column->BaseType() || !item->Value().IsString() || !TextFitsKey(*item, *column)
                 : IsStringBaseType(common))
      return false;
  }
  const bool numberColumn = IsNumericBaseType(column->BaseType());
  for (int32_t i = 1; i < OperandCount(); ++i) {
    const TKDXVariant& item = AsConst(Operand(i))->Value();
    if (item.IsNull()) continue;
    // One conversion tells both whether the item's key answers the IN for
    // the records it finds and, for a number, whether a key stands for the
    // item at all (KeyTypeHolds): a number the column's type changes would
    // seek another key, and finds no record that equals it.
    const bool answers = KeyEqualsItem(item, column->BaseType());
    if (!answers && numberColumn && item.IsNumeric()) continue;
    auto condition = std::make_unique<TKDXScanSearchCondition>(false);
    StartCondition(*condition, sccEqual, *column->Cursor(), IndexDef);
    condition->SetCaseInsensitive(seekWithoutCase);
    AddKeyValue(item, *column->Cursor(), column->FieldNo(), answers ? Conjunct : -1, *condition);
    Seeks.Adopt(std::move(condition));
  }
  return true;
}

bool TKDXExprNodeComparison::CanUseIndex(int32_t ColumnPosition, uint8_t ConditionCode, const TKDXIndexDef& IndexDef,
                                         int32_t SessionID) {
  TIndexOperands found;
  if (!FindIndexOperands(found)) return false;
  if (ColumnPosition < 0 || ColumnPosition >= IndexDef.GetColumnCount()) return false;
  const TKDXIndexColumn& indexColumn = IndexDef.GetColumn(ColumnPosition);
  const TKDXExprNodeField& column = *found.Column;
  if (!SameName(column.Name(), indexColumn.FieldName)) return false;
  if (ColumnPosition == 0 && IndexDef.Temporary() && IndexDef.OwnerSessionID() != SessionID) return false;
  if (IsBlobBaseType(column.BaseType())) return false;
  const bool isString = IsStringBaseType(column.BaseType());
  if (isString && indexColumn.CaseInsensitive != (FCaseInsensitive != 0)) return false;
  if (FPartial) return false;
  if (FOperator < eoEqual || FOperator > eoLessEqual || FOperator == eoNotEqual) return false;
  if (isString && !TextFitsKey(*found.Constant, column)) return false;
  // A scan would compare as text where the index compares as the column's type.
  if (const auto* constant = AsConst(found.Constant)) {
    const TKDXBaseFieldType constantType = constant->Value().DataType();
    if (!isString && constantType != bftNone &&
        IsStringBaseType(GetResultDataType(column.BaseType(), constantType, true)))
      return false;
  }
  if (!KeyTypeHolds(*found.Constant, column.BaseType())) return false;
  if (!IsConstantOperand(found.Constant) && !OuterValueFitsKey(*found.Constant, column)) return false;
  if (ColumnPosition > 0) return ConditionCode == sccEqual && FOperator == eoEqual;
  return true;
}

void TKDXExprNodeComparison::AddScanCondition(TKDXScanSearchConditionArray& Conditions, const TKDXIndexDef& IndexDef,
                                              int32_t Conjunct) {
  TIndexOperands found;
  if (!FindIndexOperands(found)) throw EKDXException(20055, "Pointer is nil");
  AddScanCondition(Conditions, IndexDef, Conjunct, found);
}

void TKDXExprNodeComparison::AddScanCondition(TKDXScanSearchConditionArray& Conditions, const TKDXIndexDef& IndexDef,
                                              int32_t Conjunct, const TIndexOperands& Found) {
  const int32_t count = ScanConditionCount(IndexDef, Found);
  for (int32_t k = 0; k < count; ++k) {
    TKDXScanSearchCondition condition(false);
    MakeScanCondition(condition, k, IndexDef, Conjunct, Found);
    Conditions.Add(condition);
  }
}

bool TKDXExprNodeComparison::RefillScanConditions(TKDXScanSearchConditionArray& Conditions, int32_t First,
                                                  int32_t Count, const TKDXIndexDef& IndexDef, int32_t Conjunct,
                                                  const TIndexOperands& Found) {
  if (ScanConditionCount(IndexDef, Found) != Count) return false;
  TKDXCursor& cursor = *Found.Column->Cursor();
  const int32_t size = cursor.RecordBufferSize();
  for (int32_t k = 0; k < Count; ++k) {
    TKDXScanSearchCondition& condition = Conditions[First + k];
    if (!condition.KeyBuffer() || condition.KeyBufferNotOwned() || condition.KeySize() != size) {
      MakeScanCondition(condition, k, IndexDef, Conjunct, Found);
      continue;
    }
    // The bytes MakeScanCondition's key holds: a zero-filled record with
    // the one value written (a NULL only sets its flag).
    std::memset(condition.KeyBuffer(), 0, static_cast<size_t>(size));
    cursor.SetFieldValue(Found.KeyValue(), Found.Column->FieldNo(), true, condition.KeyBuffer());
  }
  return true;
}

int32_t TKDXExprNodeComparison::ScanConditionCount(const TKDXIndexDef& IndexDef, const TIndexOperands& Found) {
  if (!Found.Column->Cursor()) throw EKDXException(20054, "Pointer is nil");
  if (IndexDef.GetColumnCount() == 0) throw EKDXException(20057, "Invalid index for search");
  return FKeepNullCodes && Found.KeyValue().IsNull() ? 2 : 1;
}

void TKDXExprNodeComparison::MakeScanCondition(TKDXScanSearchCondition& Condition, int32_t Index,
                                               const TKDXIndexDef& IndexDef, int32_t Conjunct,
                                               const TIndexOperands& Found) {
  TKDXCursor& cursor = *Found.Column->Cursor();
  const uint8_t op = Found.ColumnIsRight ? MirrorComparison(FOperator) : static_cast<uint8_t>(FOperator);
  const TKDXVariant& value = Found.KeyValue();
  if (FKeepNullCodes && value.IsNull()) {
    // Under the SQL rule no record compares with NULL. Seeking the NULL
    // keys would read every record that holds one only to reject it (a
    // correlated sub-select seeks once per outer row, so that grew with
    // the square of the NULLs); a range below the NULL key (Index 0) and
    // one above it (Index 1) contradict each other, and the scan plan
    // answers with no record.
    StartCondition(Condition, Index == 0 ? sccBelow : sccAbove, cursor, IndexDef);
    AddKeyValue(value, cursor, Found.Column->FieldNo(), -1, Condition);
    return;
  }
  StartCondition(Condition, ConditionCodeFor(op, IndexDef.GetColumn(0).Descending), cursor, IndexDef);
  Condition.SetCaseInsensitive(FPartial != 0);
  const bool exact = AnswersExactly(value, op);
  AddKeyValue(value, cursor, Found.Column->FieldNo(), exact ? Conjunct : -1, Condition);
  if (!value.IsNull()) {
    Condition.SetNullsOut(op == eoEqual || op == eoGreater || op == eoGreaterEqual,
                          !exact && Conjunct >= 0 ? Conjunct : -1);
  }
}

uint32_t TKDXExprNodeComparison::KeyValueClass(const TIndexOperands& Found) {
  try {
    const TKDXVariant& value = Found.KeyValue();
    const bool fits = IsConstantOperand(Found.Constant) ? KeyTypeHolds(*Found.Constant, Found.Column->BaseType())
                                                        : ValueFitsKey(value, *Found.Column);
    // A text operand's size may come from a value too (a cast's length).
    const bool whole = !IsStringBaseType(Found.Column->BaseType()) || TextFitsKey(*Found.Constant, *Found.Column);
    return 1u | (fits ? 2u : 0u) | (whole ? 4u : 0u) | (value.IsNull() ? 8u : 0u) |
           static_cast<uint32_t>(value.DataType()) << 4;
  } catch (const Exception&) {
    return UINT32_MAX;  // no index serves it (OuterValueFitsKey)
  }
}

bool TKDXExprNodeComparison::FillKeyExtension(TKDXKeyExtension& Extension, int32_t Conjunct) {
  TIndexOperands found;
  if (!FindIndexOperands(found) || !found.Column->Cursor()) return false;
  const TKDXVariant& value = found.Constant->GetValue();
  Extension.FieldNo = found.Column->FieldNo();
  Extension.Value = std::make_unique<TKDXVariant>();
  Extension.Value->Assign(value, true);
  Extension.Conjunct = AnswersExactly(value, static_cast<uint8_t>(FOperator)) ? Conjunct : -1;
  return true;
}

bool TKDXExprNodeComparison::IsJoinCondition(TKDXAO* LeftNode, TKDXAO* RightNode) {
  if (FOperator != eoEqual || OperandCount() != 2) return false;
  auto* first = AsField(Operand(0));
  auto* second = AsField(Operand(1));
  if (!first || !second || first->IsOuterReference() || second->IsOuterReference()) return false;
  auto count = [](TKDXAO* Node, const TKDXExprNodeField& F) {
    return Node ? Node->FindField(F.Name(), F.Qualifier(), TKDXFieldLookup{.Unhide = true}, nullptr) : 0;
  };
  const int32_t firstLeft = count(LeftNode, *first), firstRight = count(RightNode, *first);
  const int32_t secondLeft = count(LeftNode, *second), secondRight = count(RightNode, *second);
  if (firstLeft + firstRight > 1)
    throw EKDXException::CreateFmt(10404, "Ambiguous field reference to '%s'", {first->Name()});
  if (secondLeft + secondRight > 1)
    throw EKDXException::CreateFmt(10405, "Ambiguous field reference to '%s'", {second->Name()});
  if (firstLeft + firstRight != 1 || secondLeft + secondRight != 1) return false;
  return firstLeft != secondLeft;
}

bool ValueMayChangeByItself(const TKDXExprNode& Node) {
  switch (Node.Operator()) {
    case eoSysDate: case eoCurrentDate: case eoCurrentTime: case eoLastAutoinc: case eoRowNum: case eoRand:
      return true;
    default: break;
  }
  if (AsSubquery(&Node)) return true;
  for (const auto& operand : Node.Operands())
    if (ValueMayChangeByItself(*operand)) return true;
  return false;
}

bool ComparisonHolds(TKDXExprOperator Operator, TKDXCompareResult Result, bool KeepNullCodes) {
  switch (Operator) {
    case eoEqual: return Result == crEqual;
    case eoNotEqual: return KeepNullCodes ? Result == crLess || Result == crGreater : Result != crEqual;
    case eoGreater: return Result == crGreater;
    case eoLess: return Result == crLess;
    case eoGreaterEqual: return Result == crEqual || Result == crGreater;
    default: return Result == crEqual || Result == crLess;
  }
}

bool AnswerQuantified(TKDXQuantifier Quantifier, bool ResultEmpty, bool RowFound) {
  if (Quantifier == qtAll) return ResultEmpty || !RowFound;
  return !ResultEmpty && RowFound;
}

}  // namespace orrivane
