// The expression facade: builders, evaluation, binding, AND surgery and
// index scan conditions. The grammar is in KDXExprParser.cpp.
#include "engine/query/expr/KDXExpression.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <deque>
#include <string_view>
#include <unordered_map>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/query/expr/KDXExprConditions.h"
#include "engine/query/expr/KDXExprLists.h"
#include "engine/query/expr/KDXExprNodes.h"
#include "engine/query/expr/KDXExprSubquery.h"
#include "engine/foundation/value/KDXLike.h"
#include "engine/storage/table/scan/KDXCompiledFilter.h"
#include "engine/storage/table/cursor/KDXCursor.h"
#include "engine/storage/table/scan/KDXStoredFieldTest.h"

namespace orrivane {
namespace {

bool IsAnd(const TKDXExprNode* Node) {
  return Node && Node->Operator() == eoAnd && dynamic_cast<const TKDXExprNodeBoolean*>(Node);
}

// A comparison, or an IS [NOT] NULL: what an index can answer.
bool IsIndexCandidate(const TKDXExprNode* Node) {
  if (dynamic_cast<const TKDXExprNodeComparison*>(Node)) return true;
  return dynamic_cast<const TKDXExprNodeBoolean*>(Node) &&
         (Node->Operator() == eoIsNull || Node->Operator() == eoIsNotNull);
}

}  // namespace

TKDXExpression::~TKDXExpression() = default;

// ---- builders ----

namespace {

// The key value a Locate compares field Field with: element I of KeyValues
// (an array) or KeyValues itself. A number searched in a date field is that
// date-time's serial number.
void SetLocateKey(TKDXExprNodeConst& Key, const TKDXExprNodeField& Field, const Variant& KeyValues, int32_t I) {
  Variant key = KeyValues.IsArray() ? KeyValues.Element(KeyValues.ArrayLowBound() + I) : KeyValues;
  const TKDXBaseFieldType base = Field.BaseType();
  const TVarType kind = key.VarType();
  const bool number = kind == varSmallint || kind == varInteger || kind == varSingle || kind == varDouble ||
                      kind == varShortInt || kind == varByte || kind == varWord || kind == varLongWord ||
                      kind == varInt64;
  if ((base == bftDate || base == bftTime || base == bftDateTime) && number) key = Variant::FromDateTime(key.AsDouble());
  Key.Value().Clear();  // as a new constant holds it: a NULL keeps no type
  Key.Value().SetAsVariant(key);
}

int32_t LocateKeyCount(const Variant& KeyValues) {
  return KeyValues.IsArray() ? KeyValues.ArrayHighBound() - KeyValues.ArrayLowBound() + 1 : 1;
}

}  // namespace

void TKDXExpression::BuildLocateCondition(TKDXCursor* C, const std::string& KeyFields, const Variant& KeyValues,
                                          bool CaseInsensitiveKey, bool PartialKey) {
  Clear();
  FCursor = C;
  FKeepNullCodes = false;
  TKDXStringList names;
  SplitList(names, KeyFields);
  const bool isArray = KeyValues.IsArray();
  const int32_t count = LocateKeyCount(KeyValues);
  if (count != static_cast<int32_t>(names.size()))
    throw EKDXException::CreateFmt(30112, "Count of FieldNames (%d) not equal counts of KeyValues (%d)",
                                   {static_cast<int32_t>(names.size()), count});
  std::vector<TNode> comparisons;
  for (int32_t i = 0; i < count; ++i) {
    auto field = std::make_unique<TKDXExprNodeField>(C, "", names[static_cast<size_t>(i)]);
    auto constant = std::make_unique<TKDXExprNodeConst>();
    SetLocateKey(*constant, *field, KeyValues, i);
    constant->MarkSearchKey();
    comparisons.push_back(std::make_unique<TKDXExprNodeComparison>(
        eoEqual, std::move(field), std::move(constant),
        TKDXCompareOptions{.CaseInsensitive = CaseInsensitiveKey, .PartialKey = PartialKey}));
  }
  if (isArray) {
    auto conjunction = std::make_unique<TKDXExprNodeBoolean>(eoAnd);
    for (auto& c : comparisons) conjunction->AddOperand(std::move(c));
    FRoot = std::move(conjunction);
  } else {
    FRoot = std::move(comparisons.front());
  }
  FRoot->Prepare();
}

bool TKDXExpression::RefillLocateCondition(const Variant& KeyValues) {
  if (!FRoot) return false;
  const bool wasArray = IsAnd(FRoot.get());
  const int32_t count = LocateKeyCount(KeyValues);
  if (KeyValues.IsArray() != wasArray || count != (wasArray ? FRoot->OperandCount() : 1)) return false;
  for (int32_t i = 0; i < count; ++i) {
    TKDXExprNode& comparison = wasArray ? *FRoot->Operand(i) : *FRoot;
    SetLocateKey(static_cast<TKDXExprNodeConst&>(*comparison.Operand(1)),
                 static_cast<const TKDXExprNodeField&>(*comparison.Operand(0)), KeyValues, i);
  }
  FRoot->Prepare();
  return true;
}

void TKDXExpression::BuildFieldComparison(TKDXCursor* C, const std::string& FieldName, uint8_t Operator,
                                          const TKDXVariant& Value) {
  Clear();
  FCursor = C;
  FKeepNullCodes = false;
  auto field = std::make_unique<TKDXExprNodeField>(C, "", FieldName);
  auto constant = std::make_unique<TKDXExprNodeConst>();
  constant->Value().Assign(Value, true);
  FRoot = std::make_unique<TKDXExprNodeComparison>(static_cast<TKDXExprOperator>(Operator), std::move(field),
                                                   std::move(constant), TKDXCompareOptions{});
  FRoot->Prepare();
}

// ---- evaluating and binding ----

TKDXVariant* TKDXExpression::GetValue(bool KeepNull) {
  if (!FRoot) return nullptr;
  TKDXVariant& value = FRoot->GetValue();
  if (value.IsNull() && !KeepNull) {
    value.Clear(bftLogical);
    value.SetAsBoolean(false);
  }
  return &value;
}

bool TKDXExpression::GetBoolean() {
  if (!FRoot) throw EKDXException(30110, "Value is Null");
  return GetValue(false)->GetAsBoolean();
}

void TKDXExpression::FetchRow() {
  if (FRoot) FRoot->FetchRow();
}

TKDXVariant* TKDXExpression::GetRowValue(int32_t Index) { return FRoot ? FRoot->GetRowValue(Index) : nullptr; }
bool TKDXExpression::IsAggregated() { return FRoot && FRoot->IsAggregated(); }
bool TKDXExpression::IsCountAll() { return FRoot && FRoot->IsCountAll(); }
bool TKDXExpression::IsAggregateCall() const { return FRoot && FRoot->IsAggregateCall(); }

void TKDXExpression::ResetAggregate() {
  if (FRoot) FRoot->ResetAggregate();
}

void TKDXExpression::RestartRowCount() {
  if (FRoot) FRoot->RestartRowCount();
}

void TKDXExpression::Accumulate() {
  if (FRoot) FRoot->Accumulate();
}

void TKDXExpression::SetCount(int32_t Count) {
  if (FRoot) FRoot->SetCount(Count);
}

void TKDXExpression::BindToOperator(TKDXAO* Node, TKDXAO* OuterNode, TKDXCursor* OuterCursor) {
  ++FBindingCount;
  if (!FRoot) return;
  FRoot->BindToOperator(Node, OuterNode, OuterCursor);
  FRoot->Prepare();
}

void TKDXExpression::BindToCursor(TKDXCursor* C, TKDXAO* OuterNode, TKDXCursor* OuterCursor) {
  ++FBindingCount;
  if (!FRoot) return;
  if (C) FRoot->UseClock(C->Env().Time());
  FRoot->BindToCursor(C, OuterNode, OuterCursor);
  FRoot->Prepare();
}

// The clock stays the one the same cursor gave.
void TKDXExpression::BindToSameCursor() {
  if (!FRoot) return;
  FRoot->RestoreCursorBuffers();
  FRoot->Prepare();
}

// Only the buffer the field nodes read changes: what Prepare settles (the
// constants compared in their column's type) depends on the binding to a
// cursor or an operator, which prepared the tree already. Preparing again
// for every record a scan tests would repeat that work per record.
void TKDXExpression::BindToRecordBuffer(const uint8_t* Buffer, bool OuterFlag) {
  if (!FRoot) return;
  FRoot->BindToRecordBuffer(Buffer, OuterFlag);
}

TKDXAdvancedFieldType TKDXExpression::GetDataType() { return FRoot ? FRoot->GetDataType() : aftNone; }
int32_t TKDXExpression::GetDataSize() { return FRoot ? FRoot->GetDataSize() : 0; }
int32_t TKDXExpression::GetPrecision() { return FRoot ? FRoot->GetPrecision() : 0; }

bool TKDXExpression::IsEmptyCondition() const {
  return !FRoot || (dynamic_cast<TKDXExprNodeBoolean*>(FRoot.get()) && FRoot->Operator() == eoAnd &&
                    FRoot->OperandCount() == 0);
}

namespace {

bool IsIntegerConstant(const TKDXVariant& Value) {
  switch (Value.DataType()) {
    case bftShortInt: case bftSmallInt: case bftInteger: case bftLargeInt:
    case bftByte: case bftWord: case bftCardinal: return !Value.IsNull();
    default: return false;
  }
}

// Node as "column = constant" on an integer column of Cursor, read from the
// cursor's own record: the stored test it gives.
bool EqualityTest(const TKDXExprNode& Node, const TKDXCursor& Cursor, TKDXStoredFieldTest& Test) {
  const auto* comparison = dynamic_cast<const TKDXExprNodeComparison*>(&Node);
  if (!comparison || comparison->Operator() != eoEqual || comparison->Quantifier() != qtNone ||
      comparison->OperandCount() != 2)
    return false;
  for (int side = 0; side < 2; ++side) {
    const auto* column = AsField(comparison->Operand(side));
    const auto* constant = AsConst(comparison->Operand(1 - side));
    if (!column || !constant || column->Cursor() != &Cursor || column->AO() || column->IsOuterReference() ||
        column->FieldNo() < 0 || column->BaseType() != bftInteger || !IsIntegerConstant(constant->Value()))
      continue;
    const int64_t value = constant->Value().GetAsLargeInt();
    if (value < INT32_MIN || value > INT32_MAX) return false;  // no record holds it
    const int32_t narrow = static_cast<int32_t>(value);
    Test.FieldNo = column->FieldNo();
    Test.Size = sizeof(narrow);
    std::memcpy(Test.Bytes.data(), &narrow, sizeof(narrow));
    return true;
  }
  return false;
}

// Node as "column = 'prefix'" compared in part (what LIKE 'prefix%' and a
// partial-compare filter's 'prefix*' become) on a text column of Cursor,
// read from the cursor's own record: the column's text cut to the prefix's
// length in bytes, collated case-sensitively, equals the prefix. Where no
// other text collates equal to the prefix (CollatesOnlyAsItself), every text
// that passes begins with the prefix's bytes: the stored test it gives (at
// most the prefix's first MaxBytes bytes, which such a text begins with as
// well).
bool PrefixTest(const TKDXExprNode& Node, const TKDXCursor& Cursor, TKDXStoredFieldTest& Test) {
  const auto* comparison = dynamic_cast<const TKDXExprNodeComparison*>(&Node);
  if (!comparison || comparison->Operator() != eoEqual || comparison->Quantifier() != qtNone ||
      comparison->OperandCount() != 2 || comparison->Partial() == 0 || comparison->CaseInsensitive() != 0)
    return false;
  const auto* column = AsField(comparison->Operand(0));
  const auto* constant = AsConst(comparison->Operand(1));
  if (!column || !constant || column->Cursor() != &Cursor || column->AO() || column->IsOuterReference() ||
      column->FieldNo() < 0 || column->BaseType() != bftString || constant->Value().IsNull() ||
      constant->Value().DataType() != bftString)
    return false;
  const std::string prefix = constant->Value().GetAsString();
  if (prefix.empty() || !std::all_of(prefix.begin(), prefix.end(), CollatesOnlyAsItself)) return false;
  Test.FieldNo = column->FieldNo();
  Test.Size = static_cast<int32_t>(std::min<size_t>(prefix.size(), TKDXStoredFieldTest::MaxBytes));
  std::memcpy(Test.Bytes.data(), prefix.data(), static_cast<size_t>(Test.Size));
  Test.Prefix = true;
  // Not cut: a text passing the test collates equal to the prefix.
  Test.EndsCharacter = Test.Size == static_cast<int32_t>(prefix.size());
  return true;
}

// The first test Make gives for the root or one conjunct of an AND root.
template <typename TMake>
bool FirstTest(const TKDXExprNode* Root, const TKDXCursor& Cursor, TKDXStoredFieldTest& Test, TMake Make) {
  if (!Root) return false;
  if (Make(*Root, Cursor, Test)) return true;
  if (!IsAnd(Root)) return false;
  for (const auto& operand : Root->Operands())
    if (Make(*operand, Cursor, Test)) return true;
  return false;
}

}  // namespace

bool TKDXExpression::StoredFieldTest(const TKDXCursor& Cursor, TKDXStoredFieldTest& Test) const {
  return FirstTest(FRoot.get(), Cursor, Test, EqualityTest);
}

bool TKDXExpression::StoredPrefixTest(const TKDXCursor& Cursor, TKDXStoredFieldTest& Test) const {
  return FirstTest(FRoot.get(), Cursor, Test, PrefixTest);
}

bool TKDXExpression::IsFieldReference() const { return AsField(FRoot.get()) != nullptr; }

bool TKDXExpression::HasFieldReference() const {
  if (!FRoot) return false;
  if (IsFieldReference()) return true;
  for (const auto& operand : FRoot->Operands())
    if (AsField(operand.get())) return true;
  return false;
}

void TKDXExpression::GetFieldReference(std::string& TableName, std::string& FieldName) const {
  const auto* field = AsField(FRoot.get());
  if (!field) throw EKDXException(30198, "Node is not a field");
  TableName = field->Qualifier();
  FieldName = field->Name();
}

bool TKDXExpression::UsesOnlyFields(const std::string& FieldList) {
  return !FRoot || FRoot->UsesOnlyFields(FieldList);
}

void TKDXExpression::ResolveAliases(const std::vector<TKDXSelectListItem>& SelectList) {
  if (FRoot) FRoot->ResolveAliases(SelectList);
}

// ---- restructuring AND conditions ----

void TKDXExpression::FlattenAnd() {
  if (!IsAnd(FRoot.get())) return;
  int32_t i = 0;
  while (i < FRoot->OperandCount()) {
    if (!IsAnd(FRoot->Operand(i))) {
      ++i;
      continue;
    }
    TNode nested = FRoot->RemoveOperand(i);
    for (auto& operand : nested->TakeOperands()) FRoot->AddOperand(std::move(operand));
  }
}

void TKDXExpression::AppendAnd(TKDXExpression& Other) {
  if (!FRoot) {
    FRoot = std::move(Other.FRoot);
    return;
  }
  if (!IsAnd(FRoot.get())) {
    auto conjunction = std::make_unique<TKDXExprNodeBoolean>(eoAnd);
    conjunction->AddOperand(std::move(FRoot));
    FRoot = std::move(conjunction);
  }
  FRoot->AddOperand(std::move(Other.FRoot));
  FlattenAnd();
}

namespace {

// Whether Node or a node under it meets Test.
template <typename TTest>
bool AnyNode(const TKDXExprNode& Node, TTest Test) {
  if (Test(Node)) return true;
  for (const auto& operand : Node.Operands())
    if (AnyNode(*operand, Test)) return true;
  return false;
}

// A value that depends on how many evaluations came before it.
bool ReadsEvaluationCount(const TKDXExprNode& Node) {
  return Node.Operator() == eoRowNum || Node.Operator() == eoRand;
}

// A value that reads rows besides the one it is evaluated on.
bool ReadsOtherRows(const TKDXExprNode& Node) {
  return AsSubquery(&Node) || dynamic_cast<const TKDXExprNodeAggregated*>(&Node);
}

}  // namespace

void TKDXExpression::PushIntoPreservedInput(TKDXAO* Node, TKDXAO* OuterNode, TKDXCursor* OuterCursor, bool Flag) {
  TKDXAO* preserved = Node->PreservedInput();
  if (!preserved || !FRoot) return;
  const bool conjunction = IsAnd(FRoot.get());
  // Filtering the input first would change what ROWNUM and RAND count.
  if (AnyNode(*FRoot, ReadsEvaluationCount)) return;
  std::vector<TNode> conjuncts;
  if (conjunction) {
    conjuncts = FRoot->TakeOperands();
  } else {
    conjuncts.push_back(std::move(FRoot));
  }
  // The operands that stay go back in their first order.
  std::unordered_map<const TKDXExprNode*, size_t> place;
  auto candidates = std::make_unique<TKDXExprNodeBoolean>(eoAnd);
  std::vector<TNode> staying;
  for (TNode& operand : conjuncts) {
    place.emplace(operand.get(), place.size());
    if (AnyNode(*operand, ReadsOtherRows)) {
      staying.push_back(std::move(operand));
    } else {
      candidates->AddOperand(std::move(operand));
    }
  }
  TKDXExpression movable(std::move(candidates));
  movable.PushDownConditions(preserved, OuterNode, OuterCursor, true, Flag);
  if (movable.FRoot)
    for (TNode& operand : movable.FRoot->TakeOperands()) staying.push_back(std::move(operand));
  std::sort(staying.begin(), staying.end(),
            [&](const TNode& A, const TNode& B) { return place.at(A.get()) < place.at(B.get()); });
  if (staying.empty()) {
    FRoot.reset();
  } else if (!conjunction) {
    FRoot = std::move(staying.front());
  } else {
    FRoot->SetOperands(std::move(staying));
  }
}

void TKDXExpression::PushDownConditions(TKDXAO* Node, TKDXAO* OuterNode, TKDXCursor* OuterCursor,
                                        bool PushIntoInputs, bool Flag) {
  if (!Node) return;
  if (PushIntoInputs && !Node->IsOuterJoin()) {
    PushDownConditions(Node->LeftInput(), OuterNode, OuterCursor, PushIntoInputs, Flag);
    PushDownConditions(Node->RightInput(), OuterNode, OuterCursor, PushIntoInputs, Flag);
  } else if (PushIntoInputs) {
    PushIntoPreservedInput(Node, OuterNode, OuterCursor, Flag);
  }
  if (!FRoot) return;
  TNode moved;
  if (IsAnd(FRoot.get())) {
    // Every operand is asked before any moves, and they move in one pass: a
    // condition of many operands is not shifted once per operand taken.
    std::vector<bool> movable;
    movable.reserve(FRoot->Operands().size());
    for (auto& operand : FRoot->Operands()) movable.push_back(operand->CanEvaluateIn(Node, OuterNode, OuterCursor, Flag));
    std::vector<TNode> operands = FRoot->TakeOperands();
    std::vector<TNode> kept;
    std::vector<TNode> taken;
    for (size_t i = 0; i < movable.size(); ++i) (movable[i] ? taken : kept).push_back(std::move(operands[i]));
    FRoot->SetOperands(std::move(kept));
    if (taken.size() == 1) {
      moved = std::move(taken.front());
    } else if (!taken.empty()) {
      moved = std::make_unique<TKDXExprNodeBoolean>(eoAnd);
      for (TNode& operand : taken) moved->AddOperand(std::move(operand));
    }
    if (FRoot->OperandCount() == 0) FRoot.reset();
  } else if (FRoot->CanEvaluateIn(Node, OuterNode, OuterCursor, Flag)) {
    moved = std::move(FRoot);
  }
  if (moved) Node->AddFilter(std::make_unique<TKDXExpression>(std::move(moved)));
}

int32_t TKDXExpression::ExtractJoinKeys(TKDXAO* LeftNode, TKDXAO* RightNode, TKDXFields& LeftFields,
                                        TKDXFields& RightFields) {
  auto take = [&](TKDXExprNode& Comparison) {
    const auto& first = static_cast<const TKDXExprNodeField&>(*Comparison.Operand(0));
    const auto& second = static_cast<const TKDXExprNodeField&>(*Comparison.Operand(1));
    LeftFields.push_back({first.Qualifier(), first.Name()});
    RightFields.push_back({second.Qualifier(), second.Name()});
  };
  if (!FRoot) return 0;
  int32_t taken = 0;
  if (IsAnd(FRoot.get())) {
    int32_t i = 0;
    while (i < FRoot->OperandCount()) {
      if (!FRoot->Operand(i)->IsJoinCondition(LeftNode, RightNode)) {
        ++i;
        continue;
      }
      take(*FRoot->Operand(i));
      FRoot->RemoveOperand(i);
      ++taken;
    }
    if (FRoot->OperandCount() == 0) FRoot.reset();
  } else if (dynamic_cast<TKDXExprNodeComparison*>(FRoot.get()) && FRoot->IsJoinCondition(LeftNode, RightNode)) {
    take(*FRoot);
    FRoot.reset();
    taken = 1;
  }
  return taken;
}

// ---- compiling for a table's scans ----

namespace {

// The conjuncts of a condition: the operands of nested ANDs, or the node.
void CollectConjuncts(TKDXExprNode* Node, std::vector<TKDXExprNode*>& Out) {
  if (IsAnd(Node)) {
    for (auto& operand : Node->Operands()) CollectConjuncts(operand.get(), Out);
  } else if (Node) {
    Out.push_back(Node);
  }
}

// An operand whose value a scan cannot know when it is compiled: a column
// of an outer query's current row, or a Locate's key value.
bool IsOuterValue(const TKDXExprNode& Operand) {
  const auto* field = AsField(&Operand);
  if (field) return field->IsOuterReference();
  const auto* key = AsConst(&Operand);
  return key && key->IsSearchKey();
}

bool ReadsOuterRow(const TKDXExprNode& Node) {
  for (const auto& operand : Node.Operands()) {
    if (IsOuterValue(*operand)) return true;
    if (!AsField(operand.get()) && ReadsOuterRow(*operand)) return true;
  }
  return false;
}

void CollectOuterValues(TKDXExprNode& Node, std::vector<TKDXExprNode*>& Out, bool& SearchKeys) {
  for (auto& operand : Node.Operands()) {
    if (IsOuterValue(*operand)) {
      Out.push_back(operand.get());
      SearchKeys = SearchKeys || AsConst(operand.get());
    } else if (!AsField(operand.get())) {
      CollectOuterValues(*operand, Out, SearchKeys);
    }
  }
}

// The tests on stored record bytes (KDXStoredFieldTest.h) that Conjuncts
// give: a passing integer equality holds; a passing prefix holds when it
// was not cut to MaxBytes.
void AddStoredTests(TKDXCompiledFilter& Filter, const std::vector<TKDXExprNode*>& Conjuncts,
                    const TKDXCursor& Cursor) {
  for (size_t i = 0; i < Conjuncts.size(); ++i) {
    TKDXStoredFieldTest test;
    if (!EqualityTest(*Conjuncts[i], Cursor, test)) continue;
    test.Conjunct = static_cast<int32_t>(i);
    Filter.StoredTests.push_back(test);
  }
  for (size_t i = 0; i < Conjuncts.size(); ++i) {
    TKDXStoredFieldTest test;
    if (!PrefixTest(*Conjuncts[i], Cursor, test)) continue;
    if (test.EndsCharacter) test.Conjunct = static_cast<int32_t>(i);
    Filter.StoredTests.push_back(test);
  }
}

// A part of a compiled filter made from a conjunct that reads the enclosing
// row: Count conditions from First made on index definition IndexNo, or
// (Extension >= 0) one key extension.
struct TOuterPart {
  TKDXExprNode* Node = nullptr;  // a node of the compiled expression's tree
  int32_t Conjunct = 0;
  int32_t IndexNo = -1;
  int32_t First = 0;
  int32_t Count = 0;
  int32_t Extension = -1;
};

// The enclosing row's columns (or a Locate's key values) a compiled
// filter's conditions were made from, as they were then, and how to make
// those conditions again. Key values give stored tests too, made again
// with them. Which
// indexes serve a comparison, and how many conditions it makes, depend on
// its key value's class (TKDXExprNodeComparison::KeyValueClass), not on the
// value itself: values of the classes the filter was compiled with need
// only the parts made from them made again.
class TOuterRebinding : public TKDXOuterValues {
 public:
  // Tests: the cursor and conjuncts the stored tests are made again from,
  // or nullptr when the values give none.
  TOuterRebinding(std::vector<TKDXExprNode*> Columns, std::vector<TKDXExprNodeComparison*> Comparisons,
                  std::vector<TOuterPart> Parts, const TKDXCursor* Tests, std::vector<TKDXExprNode*> Conjuncts)
      : FColumns(std::move(Columns)),
        FFields(FieldsOf(FColumns)),
        FValues(FColumns.size()),
        FParts(std::move(Parts)),
        FTests(Tests),
        FConjuncts(std::move(Conjuncts)) {
    KeepValues();
    for (TKDXExprNodeComparison* comparison : Comparisons) {
      TDecider decider;
      decider.Node = comparison;
      if (!comparison->FindIndexOperands(decider.Operands)) continue;  // no index, whatever the value
      decider.Class = TKDXExprNodeComparison::KeyValueClass(decider.Operands);
      FDeciders.push_back(decider);
    }
  }

  TRebind Rebind(TKDXCompiledFilter& Filter, const TKDXIndexDefs& IndexDefs) override {
    TRowRead row(FFields);
    row.Read();
    if (!FPartlyRemade && Unchanged()) return TRebind::Same;
    TKeyValuesRead keys(FDeciders);
    keys.Read();
    for (const TDecider& decider : FDeciders)
      if (TKDXExprNodeComparison::KeyValueClass(decider.Operands) != decider.Class) return TRebind::Changed;
    // The conditions are written in place: until every part is made, they
    // match neither the kept values nor the new ones.
    FPartlyRemade = true;
    for (const TOuterPart& part : FParts)
      if (!Remake(part, Filter, IndexDefs)) return TRebind::Changed;
    if (FTests) {
      Filter.StoredTests.clear();
      AddStoredTests(Filter, FConjuncts, *FTests);
    }
    KeepValues();
    FPartlyRemade = false;
    return TRebind::Rebound;
  }

 private:
  // A value kept is copied into the block the one before it took, where
  // the sizes agree (mostly: keys of one type), not into a new one.
  void KeepValues() {
    for (size_t i = 0; i < FColumns.size(); ++i) {
      const TKDXVariant& value = FColumns[i]->GetValue();
      if (value.IsNull() || value.Size() <= 0)
        FValues[i].Assign(value, true);
      else
        FValues[i].SetDataBuffer(value.Data(), value.Size(), value.DataType(), true);
    }
  }

  // The enclosing row's columns read once each and held for the steps of
  // one rebinding, which each read them again (the comparison with the
  // kept values, the value class, the conditions made, the values kept).
  // The fields held are the first FHeld of Fields (a read that raises
  // leaves the rest unheld), so that a rebinding allocates nothing. Read
  // runs after construction, so that a raise still releases the holds.
  class TRowRead {
   public:
    explicit TRowRead(const std::vector<TKDXExprNodeField*>& Fields) : FFields(Fields) {}
    void Read() {
      for (TKDXExprNodeField* field : FFields) {
        field->GetValue();
        field->HoldValue(true);
        ++FHeld;
      }
    }
    TRowRead(const TRowRead&) = delete;
    TRowRead& operator=(const TRowRead&) = delete;
    ~TRowRead() {
      for (size_t i = 0; i < FHeld; ++i) FFields[i]->HoldValue(false);
    }

   private:
    const std::vector<TKDXExprNodeField*>& FFields;
    size_t FHeld = 0;
  };

  // Each comparison's key operand read once and lent to the steps of one
  // rebinding (its class, the count of its conditions, their keys), which
  // would each compute it again. An operand whose reading raises is left
  // unread, so that each step meets the raise where it did. The loans end
  // with the rebinding: a later step reads the operand anew.
  struct TDecider;
  class TKeyValuesRead {
   public:
    explicit TKeyValuesRead(std::vector<TDecider>& Deciders) : FDeciders(Deciders) {}
    void Read() {
      for (TDecider& decider : FDeciders) {
        try {
          decider.Operands.Value = &decider.Operands.Constant->GetValue();
        } catch (const Exception&) {
          decider.Operands.Value = nullptr;
        }
      }
    }
    TKeyValuesRead(const TKeyValuesRead&) = delete;
    TKeyValuesRead& operator=(const TKeyValuesRead&) = delete;
    ~TKeyValuesRead() {
      for (TDecider& decider : FDeciders) decider.Operands.Value = nullptr;
    }

   private:
    std::vector<TDecider>& FDeciders;
  };

  static std::vector<TKDXExprNodeField*> FieldsOf(const std::vector<TKDXExprNode*>& Columns) {
    std::vector<TKDXExprNodeField*> fields;
    for (TKDXExprNode* column : Columns)
      if (TKDXExprNodeField* field = AsField(column)) fields.push_back(field);
    return fields;
  }

  bool Unchanged() {
    for (size_t i = 0; i < FColumns.size(); ++i)
      if (!SameBytes(FColumns[i]->GetValue(), FValues[i])) return false;
    return true;
  }

  static bool SameBytes(const TKDXVariant& A, const TKDXVariant& B) {
    if (A.DataType() != B.DataType() || A.IsNull() != B.IsNull()) return false;
    if (A.IsNull()) return true;
    return A.Size() == B.Size() && std::memcmp(A.Data(), B.Data(), static_cast<size_t>(A.Size())) == 0;
  }

  // A comparison that reads the row, with its operands and their class
  // at compilation.
  struct TDecider {
    TKDXExprNodeComparison* Node = nullptr;  // a node of the compiled expression's tree
    TKDXExprNodeComparison::TIndexOperands Operands;
    uint32_t Class = 0;
  };

  // Part made again in its place from the values now; false where it no
  // longer fits that place.
  bool Remake(const TOuterPart& Part, TKDXCompiledFilter& Filter, const TKDXIndexDefs& IndexDefs) const {
    if (Part.Extension >= 0)
      return Part.Node->FillKeyExtension(Filter.Extensions[static_cast<size_t>(Part.Extension)], Part.Conjunct);
    const TKDXIndexDef& def = *IndexDefs.GetIndexDef(Part.IndexNo);
    if (const TDecider* decider = DeciderOf(Part.Node))
      return decider->Node->RefillScanConditions(Filter.Conditions, Part.First, Part.Count, def, Part.Conjunct,
                                                 decider->Operands);
    TKDXScanSearchConditionArray made;
    Part.Node->AddScanCondition(made, def, Part.Conjunct);
    if (made.Count() != Part.Count) return false;
    for (int32_t k = 0; k < Part.Count; ++k) Filter.Conditions[Part.First + k].Assign(made[k]);
    return true;
  }

  std::vector<TKDXExprNode*> FColumns;  // nodes of the compiled expression's tree
  std::vector<TKDXExprNodeField*> FFields;  // the columns among FColumns
  std::deque<TKDXVariant> FValues;
  const TDecider* DeciderOf(const TKDXExprNode* Node) const {
    for (const TDecider& decider : FDeciders)
      if (decider.Node == Node) return &decider;
    return nullptr;
  }

  std::vector<TDecider> FDeciders;  // the conjuncts that read the row and an index could serve
  std::vector<TOuterPart> FParts;
  const TKDXCursor* FTests;
  std::vector<TKDXExprNode*> FConjuncts;  // nodes of the compiled expression's tree
  bool FPartlyRemade = false;  // a remaking of the conditions did not finish
};

// What brings Filter's conditions made from the outer row to new values:
// nullptr when one of the conjuncts they come from has a value that changes
// by itself.
std::unique_ptr<TKDXOuterValues> OuterValuesOf(const std::vector<TKDXExprNode*>& Conjuncts,
                                               std::vector<TOuterPart> Parts, const TKDXCursor& Cursor) {
  std::vector<TKDXExprNode*> columns;
  std::vector<TKDXExprNodeComparison*> comparisons;
  bool searchKeys = false;
  for (TKDXExprNode* node : Conjuncts) {
    if (!IsIndexCandidate(node) || !ReadsOuterRow(*node)) continue;
    if (ValueMayChangeByItself(*node)) return nullptr;
    CollectOuterValues(*node, columns, searchKeys);
    if (auto* comparison = dynamic_cast<TKDXExprNodeComparison*>(node)) comparisons.push_back(comparison);
  }
  return std::make_unique<TOuterRebinding>(std::move(columns), std::move(comparisons), std::move(Parts),
                                           searchKeys ? &Cursor : nullptr, Conjuncts);
}

// The condition over one record as a scan calls it: the conjuncts not
// skipped, each true, in order; the first that is not ends the test.
class TConjunctPredicate : public TKDXRecordPredicate {
 public:
  TConjunctPredicate(TKDXExpression& Expression, std::vector<TKDXExprNode*> Conjuncts)
      : FExpression(Expression), FConjuncts(std::move(Conjuncts)) {}

  bool Passes(TKDXCursor& Cursor, const TKDXConjunctSet& Skipped) override {
    FExpression.BindToRecordBuffer(Cursor.CurrentRecordBuffer(), false);
    for (size_t i = 0; i < FConjuncts.size(); ++i) {
      if (i < Skipped.size() && Skipped[i]) continue;
      const TKDXVariant& value = FConjuncts[i]->GetValue();
      if (value.IsNull() || !value.GetAsBoolean()) return false;
    }
    return true;
  }

 private:
  TKDXExpression& FExpression;
  std::vector<TKDXExprNode*> FConjuncts;  // nodes of FExpression's tree
};

}  // namespace

std::unique_ptr<TKDXCompiledFilter> TKDXExpression::Compile(const TKDXCursor& Cursor, const TKDXIndexDefs& IndexDefs,
                                                            int32_t SessionID) {
  auto filter = std::make_unique<TKDXCompiledFilter>();
  std::vector<TKDXExprNode*> conjuncts;
  if (!IsEmptyCondition()) CollectConjuncts(FRoot.get(), conjuncts);
  filter->ConjunctCount = static_cast<int32_t>(conjuncts.size());
  for (int32_t d = 0; d < IndexDefs.GetCount(); ++d) filter->IndexIDs.push_back(IndexDefs.GetIndexDef(d)->ObjectID());
  std::vector<TOuterPart> outerParts;
  for (int32_t i = 0; i < filter->ConjunctCount; ++i) {
    TKDXExprNode* node = conjuncts[static_cast<size_t>(i)];
    if (!IsIndexCandidate(node)) continue;
    const bool readsOuterRow = ReadsOuterRow(*node);
    filter->ValuesVary = filter->ValuesVary || readsOuterRow;
    for (int32_t d = 0; d < IndexDefs.GetCount(); ++d) {
      const TKDXIndexDef& def = *IndexDefs.GetIndexDef(d);
      if (!node->CanUseIndex(0, sccNone, def, SessionID)) continue;
      const int32_t first = filter->Conditions.Count();
      node->AddScanCondition(filter->Conditions, def, i);
      if (readsOuterRow) outerParts.push_back({node, i, d, first, filter->Conditions.Count() - first});
    }
  }
  for (int32_t i = 0; i < filter->ConjunctCount; ++i) {
    auto* in = dynamic_cast<TKDXExprNodeBoolean*>(conjuncts[static_cast<size_t>(i)]);
    if (!in || in->Operator() != eoIn) continue;
    for (int32_t d = 0; d < IndexDefs.GetCount(); ++d) {
      TKDXInListSeeks seeks;
      seeks.IndexID = IndexDefs.GetIndexDef(d)->ObjectID();
      if (in->AddInListSeeks(seeks.Seeks, *IndexDefs.GetIndexDef(d), SessionID, i))
        filter->InLists.push_back(std::move(seeks));
    }
  }
  // Only an equality condition is lengthened, by the first conjunct that
  // can give its next column.
  for (int32_t d = 0; d < IndexDefs.GetCount(); ++d) {
    const TKDXIndexDef& def = *IndexDefs.GetIndexDef(d);
    for (int32_t position = 1; position < def.GetColumnCount(); ++position)
      for (int32_t i = 0; i < filter->ConjunctCount; ++i) {
        TKDXExprNode* node = conjuncts[static_cast<size_t>(i)];
        if (!IsIndexCandidate(node) || !node->CanUseIndex(position, sccEqual, def, -1)) continue;
        TKDXKeyExtension extension;
        extension.IndexID = def.ObjectID();
        extension.ColumnPosition = position;
        if (!node->FillKeyExtension(extension, i)) break;
        if (ReadsOuterRow(*node))
          outerParts.push_back({.Node = node, .Conjunct = i, .Extension = static_cast<int32_t>(filter->Extensions.size())});
        filter->Extensions.push_back(std::move(extension));
        break;
      }
  }
  AddStoredTests(*filter, conjuncts, Cursor);
  if (filter->ValuesVary) filter->OuterValues = OuterValuesOf(conjuncts, std::move(outerParts), Cursor);
  if (filter->ConjunctCount > 0) filter->Predicate = std::make_unique<TConjunctPredicate>(*this, std::move(conjuncts));
  return filter;
}

}  // namespace orrivane
