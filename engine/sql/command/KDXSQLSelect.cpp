// Parsing one SELECT block, clause by clause, and its FROM references.
#include "engine/sql/command/KDXSQLSelect.h"

#include <optional>
#include <utility>
#include <vector>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/query/expr/KDXExprNodes.h"
#include "engine/query/expr/KDXExprSubquery.h"
#include "engine/query/expr/KDXExpression.h"
#include "engine/query/expr/KDXSQLWords.h"
#include "engine/sql/operator/KDXAOGroupBy.h"
#include "engine/sql/operator/KDXAOJoin.h"
#include "engine/sql/operator/KDXAOTable.h"
#include "engine/sql/operator/KDXAOTableExpr.h"
#include "engine/sql/operator/KDXAOTopRowCount.h"
#include "engine/sql/rows/KDXFromTable.h"
#include "engine/sql/command/KDXSQLUnion.h"
#include "engine/sql/command/KDXStatementWords.h"
#include "platform/rtl/ScopeExit.h"
#include "platform/rtl/TextServices.h"

namespace orrivane {

namespace {

constexpr std::string_view kSourceNameExpected = "Table name expected, but '%s' found at line %d, column %d";

bool SameName(const std::string& A, const std::string& B) { return CompareTextA(A, B, true) == 0; }

// The codes of a FROM table name.
constexpr TKDXTableNameCodes kFromCodes{30180, 30181, 30182, 30178};

}  // namespace

TKDXTableReference::TKDXTableReference() = default;
TKDXTableReference::~TKDXTableReference() = default;

void TKDXTableReference::MakeJoin(std::unique_ptr<TKDXTableReference> RightOperand, TKDXJoinType Kind_, bool Natural_,
                                  std::unique_ptr<TKDXExpression> OnCondition, std::vector<std::string> UsingNames) {
  auto left = std::make_unique<TKDXTableReference>();
  left->FKind = FKind;
  left->FName = std::move(FName);
  left->FNatural = FNatural;
  left->FJoinKind = FJoinKind;
  left->FLeft = std::move(FLeft);
  left->FRight = std::move(FRight);
  left->FUsing = std::move(FUsing);
  left->FOn = std::move(FOn);
  left->FSubSelect = std::move(FSubSelect);
  FName = {};
  FKind = rkJoin;
  FLeft = std::move(left);
  FRight = std::move(RightOperand);
  FJoinKind = Kind_;
  FNatural = Natural_;
  FOn = std::move(OnCondition);
  FUsing = std::move(UsingNames);
}

void TKDXTableReference::SetSubSelect(std::unique_ptr<TKDXSQLUnion> Value) {
  FKind = rkSubSelect;
  FSubSelect = std::move(Value);
}

TKDXSQLSelect::TKDXSQLSelect(TKDXLexer& Lexer, TKDXSQLDataSet* Query) : TKDXSQLCursorCommand(Lexer, Query) {}

TKDXSQLSelect::~TKDXSQLSelect() = default;

void TKDXSQLSelect::Parse() {
  if (AtEnd()) throw EKDXException(30155, "Blank SQL command");
  if (!IsWord(rwSelect)) RaiseAt(30156, "SQL token expected, but '%s' found at line %d, column %d", {FToken.Text});
  if (!NextToken()) RaiseUnexpectedEnd();
  if (IsWord(rwDistinct)) {
    FDistinct = true;
    NextToken();
  } else {
    TakeWord(rwAll);
  }
  if (IsWord(swTop)) ParseTop();
  ParseSelectList();
  if (IsWord(swInto)) ParseInto();
  ParseFrom();
  if (TakeWord(swWhere)) {
    FWhere = std::make_unique<TKDXExpression>();
    FWhere->ParseSearchCondition(FQuery, FLexer);
    CurrentToken();
  }
  if (IsWord(swGroup)) {
    if (!NextToken()) RaiseUnexpectedEnd();
    if (!IsWord(swBy)) RaiseExpected(30185, "BY");
    if (!NextToken()) RaiseUnexpectedEnd();
    ParseFieldList(FGroupBy);
  }
  if (TakeWord(swHaving)) {
    FHaving = std::make_unique<TKDXExpression>();
    FHaving->ParseSearchCondition(FQuery, FLexer);
    CurrentToken();
  }
  if (!FSelectAll) ResolveAliases();
  ParseOrderBy();
}

int32_t TKDXSQLSelect::TakeInteger(int32_t Code) {
  if (!NextToken()) RaiseUnexpectedEnd();
  if (FToken.Kind == tktInt) return static_cast<int32_t>(std::stol(FToken.Text));
  if (FToken.Kind == tktParameter && FToken.Value && !FToken.Value->IsNull()) {
    TKDXVariant value;
    value.Assign(*FToken.Value, true);
    value.ConvertTo(bftInteger);
    return value.GetAsInteger();
  }
  RaiseAt(Code, "Integer expected, but '%s' found at line %d, column %d", {FToken.Text});
}

void TKDXSQLSelect::ParseTop() {
  FTopRowCount = TakeInteger(30158);
  NextToken();
  if (FToken.Kind == tktComma) {
    FTopFirstRow = TakeInteger(30159);
    NextToken();
  }
}

void TKDXSQLSelect::ParseSelectList() {
  if (AtEnd()) RaiseUnexpectedEnd();
  if (FToken.Kind == tktString && FToken.Text == "*") {
    const TToken* next = FLexer.TokenAhead();
    if (!next || next->Kind != tktComma) {
      FSelectAll = true;
      NextToken();
      return;
    }
  }
  ParseSelectItem(30164);
  while (FToken.Kind == tktComma) {
    if (!NextToken()) RaiseUnexpectedEnd();
    ParseSelectItem(30163);
  }
}

void TKDXSQLSelect::ParseSelectItem(int32_t MissingCode) {
  TKDXSelectListItem item;
  const TToken* next = FLexer.TokenAhead();
  if (FToken.Kind == tktString && FToken.Text == "*") {
    // "*" among other items: every column once more.
    item.AllFields = true;
    item.FieldName = "*";
    NextToken();
  } else if (IsNameToken(FToken) && next && next->Kind == tktDot) {
    // table.* is read here; table.column goes to the expression parser.
    const int32_t start = FLexer.GetPosition();
    const std::string qualifier = FToken.Text;
    NextToken();
    NextToken();
    if (FToken.Kind == tktString && FToken.Text == "*") {
      item.AllFields = true;
      item.TableName = qualifier;
      item.FieldName = "*";
      NextToken();
    } else {
      FLexer.SetPosition(start);
      CurrentToken();
    }
  }
  if (!item.AllFields) {
    const TToken start = FToken;
    auto expression = std::make_shared<TKDXExpression>();
    expression->ParseValueExpression(FQuery, FLexer);
    CurrentToken();
    if (!expression->Root()) {
      const bool reserved = start.Kind == tktReservedWord;
      if (MissingCode == 30164 && reserved)
        RaiseAt(30164, "Field list expected, but '%s' found at line %d, column %d", {start.Text});
      if (reserved) RaiseAt(30163, "Field name expected, but '%s' found at line %d, column %d", {start.Text});
      RaiseAt(30160, "Expression expected, but '%s' found at line %d, column %d", {start.Text});
    }
    if (expression->IsFieldReference()) {
      expression->GetFieldReference(item.TableName, item.FieldName);
      bool repeated = false;
      for (const TKDXSelectListItem& earlier : FItems)
        repeated = repeated || (!earlier.IsExpression && !earlier.AllFields &&
                                SameName(earlier.TableName, item.TableName) &&
                                SameName(earlier.FieldName, item.FieldName));
      if (repeated) {
        item.IsExpression = true;
        item.RepeatedColumn = true;
        item.Expression = std::move(expression);
      }
    } else {
      item.IsExpression = true;
      item.Expression = std::move(expression);
    }
  }
  // The pseudonym: AS name, or a name standing alone.
  if (IsWord(rwAs)) {
    if (!NextToken()) RaiseUnexpectedEnd();
    if (!IsNameToken(FToken))
      RaiseAt(30162, "Field pseudonym expected, but '%s' found at line %d, column %d", {FToken.Text});
    item.Pseudonym = FToken.Text;
    NextToken();
  } else if (IsNameToken(FToken)) {
    item.Pseudonym = FToken.Text;
    NextToken();
  }
  if (item.RepeatedColumn && item.Pseudonym.empty()) NameRepeatedColumn(item);
  FItems.push_back(std::move(item));
}

void TKDXSQLSelect::NameRepeatedColumn(TKDXSelectListItem& Item) const {
  for (int32_t k = 1;; ++k) {
    const std::string candidate = Format("%s_%d", {Item.FieldName, k});
    bool taken = false;
    for (const TKDXSelectListItem& other : FItems)
      taken = taken || (SameName(other.TableName, Item.TableName) &&
                        (SameName(other.FieldName, candidate) || SameName(other.Pseudonym, candidate)));
    if (!taken) {
      Item.Pseudonym = candidate;
      return;
    }
  }
}

void TKDXSQLSelect::ParseInto() {
  if (!NextToken()) RaiseUnexpectedEnd();
  if (IsWord(swMemory)) {
    FInto.InMemory = true;
    if (!NextToken()) RaiseUnexpectedEnd();
    if (IsWord(swImmediate)) {
      FInto.Immediate = true;
      if (!NextToken()) RaiseUnexpectedEnd();
    }
  }
  auto name = [&](int32_t Code) {
    if (FToken.Kind == tktParameter)
      RaiseAt(30514, "Table name expected, but parameter '%s' found at line %d, column %d", {FToken.Text});
    if (!IsNameToken(FToken)) RaiseAt(Code, kSourceNameExpected, {FToken.Text});
    std::string text = FToken.Text;
    NextToken();
    return text;
  };
  FInto.TableName = name(30165);
  if (FToken.Kind == tktDot) {
    if (!NextToken()) RaiseUnexpectedEnd();
    FInto.DatabaseName = std::move(FInto.TableName);
    FInto.TableName = name(30166);
  }
}

void TKDXSQLSelect::ParseFrom() {
  if (AtEnd()) RaiseUnexpectedEnd();
  if (!IsWord(rwFrom)) RaiseExpected(30184, "FROM");
  if (!NextToken()) RaiseUnexpectedEnd();
  FFrom.push_back(ParseReference(30180));
  while (FToken.Kind == tktComma) {
    if (!NextToken()) RaiseUnexpectedEnd();
    FFrom.push_back(ParseReference(30183));
  }
}

std::unique_ptr<TKDXTableReference> TKDXSQLSelect::ParseReference(int32_t MissingCode) {
  auto reference = ParseReferencePrimary(MissingCode);
  ParseJoins(reference);
  return reference;
}

std::unique_ptr<TKDXTableReference> TKDXSQLSelect::ParseReferencePrimary(int32_t MissingCode) {
  if (AtEnd()) RaiseUnexpectedEnd();
  if (IsWord(rwSelect)) {
    std::optional<TKDXSubselectFacts::TNesting> level;
    EnterNesting(level);
    auto reference = std::make_unique<TKDXTableReference>();
    reference->SetSubSelect(Create<TKDXSQLUnion>(FLexer, FQuery));
    CurrentToken();
    return reference;
  }
  if (FToken.Kind == tktLeftParenthesis) {
    // A derived table in parentheses is one level, counted at its SELECT.
    std::optional<TKDXSubselectFacts::TNesting> level;
    const TToken* next = FLexer.TokenAhead();
    if (!next || !IsReservedWord(*next, rwSelect)) EnterNesting(level);
    if (!NextToken()) RaiseUnexpectedEnd();
    if (FToken.Kind == tktRightParenthesis) RaiseAt(30179, kSourceNameExpected, {FToken.Text});
    auto inner = ParseReference(30179);
    if (FToken.Kind == tktRightParenthesis) NextToken();
    std::string alias;
    if (ParseAlias(alias)) inner->SetAlias(alias);
    return inner;
  }
  if (FToken.Kind == tktComma || FToken.Kind == tktRightParenthesis || FToken.Kind == tktDot)
    RaiseAt(MissingCode, kSourceNameExpected, {FToken.Text});
  auto reference = std::make_unique<TKDXTableReference>();
  TKDXTableNameCodes codes = kFromCodes;
  codes.Name = MissingCode;
  TKDXTableName name;
  ParseTableName(name, codes);
  reference->SetName(std::move(name));
  return reference;
}

void TKDXSQLSelect::ParseJoins(std::unique_ptr<TKDXTableReference>& Reference) {
  for (;;) {
    const bool cross = IsWord(swCross);
    const bool natural = IsWord(swNatural);
    TKDXJoinType kind = jtInner;
    bool sawWord = false;
    if (cross || natural) {
      NextToken();
      sawWord = true;
    }
    if (cross) kind = jtCross;
    if (IsWord(swInner) || IsWord(swLeft) || IsWord(swRight) || IsWord(swFull)) {
      if (IsWord(swLeft)) kind = jtLeft;
      if (IsWord(swRight)) kind = jtRight;
      if (IsWord(swFull)) kind = jtFull;
      NextToken();
      TakeWord(swOuter);
      sawWord = true;
    }
    if (!IsWord(swJoin)) {
      if (!sawWord) return;
      if (AtEnd()) RaiseUnexpectedEnd();
      RaiseExpected(30175, "JOIN");
    }
    if (!NextToken()) RaiseUnexpectedEnd();
    auto right = ParseReferencePrimary(30176);
    std::unique_ptr<TKDXExpression> on;
    std::vector<std::string> usingNames;
    if (TakeWord(swOn)) {
      on = std::make_unique<TKDXExpression>();
      on->ParseSearchCondition(FQuery, FLexer);
      CurrentToken();
    } else if (IsWord(swUsing)) {
      if (!NextToken()) RaiseUnexpectedEnd();
      if (FToken.Kind != tktLeftParenthesis) RaiseExpected(30167, "(");
      if (!NextToken()) RaiseUnexpectedEnd();
      ParseNameList(usingNames);
      if (FToken.Kind == tktRightParenthesis) NextToken();
    }
    Reference->MakeJoin(std::move(right), kind, natural, std::move(on), std::move(usingNames));
  }
}

void TKDXSQLSelect::ResolveAliases() {
  if (FWhere) FWhere->ResolveAliases(FItems);
  if (FHaving) FHaving->ResolveAliases(FItems);
  for (auto& reference : FFrom) ResolveAliasesIn(*reference);
}

void TKDXSQLSelect::ResolveAliasesIn(TKDXTableReference& Reference) {
  if (Reference.On()) Reference.On()->ResolveAliases(FItems);
  if (Reference.Left()) ResolveAliasesIn(*Reference.Left());
  if (Reference.Right()) ResolveAliasesIn(*Reference.Right());
}

// ---- building the tree ----

namespace {

// The name a USING column is qualified by on one side of a join.
std::string QualifierOf(const TKDXTableReference& Reference) {
  if (Reference.Kind() != TKDXTableReference::rkTable) return {};
  return Reference.Name().Alias.empty() ? Reference.Name().Table : Reference.Name().Alias;
}

bool Leftover(const TKDXExpression* Condition) {
  return Condition && !Condition->IsEmptyCondition();
}

// A leaf's table opens when the tree is built, and opening reads its first
// row, which waits for another process's write lock as long as the lock
// loop would (and on the same clock). A read still refused ends the
// statement as the lock loop ends, with 20225 "Table is locked".
std::unique_ptr<TKDXTableRows> OpenLeafTable(const TKDXFromTableQuery& Query, const TKDXFromTableReference& From) {
  try {
    return OpenFromTable(Query, From);
  } catch (const EKDXException& E) {
    if (E.NativeError() == ReadLockRefused) throw EKDXException(20225, "Table is locked");
    throw;
  }
}

}  // namespace

std::unique_ptr<TKDXAONode> TKDXSQLSelect::BuildReference(TKDXTableReference& Reference, TKDXTreeContext& Context,
                                                          TKDXAO* OuterNode, TKDXCursor* OuterCursor,
                                                          bool KeepOnLeftover) {
  switch (Reference.Kind()) {
    case TKDXTableReference::rkTable: {
      TKDXFromTableReference from{Reference.Name().Database, Reference.Name().Table,
                                  Reference.Name().InMemory || Context.Tables.InMemory, Reference.Name().Password};
      // A password is used for the one connect and not kept in the statement.
      Reference.WipePassword();
      TScopeExit forget([&] { from.Password.Wipe(); });
      auto rows = OpenLeafTable(Context.Tables, from);
      return std::make_unique<TKDXAOTable>(Context.Store, Reference.Name().Table, Reference.Name().Alias,
                                           std::move(rows));
    }
    case TKDXTableReference::rkSubSelect: {
      if (!Reference.SubSelect()->IsSimpleSelect()) FNonSimpleSource = true;
      auto node = Reference.SubSelect()->BuildOperatorTree(Context, true, false, OuterNode, OuterCursor);
      if (Reference.SubSelect()->JoinOnReadsOutside()) FJoinOnLeftover = true;
      // Outside, a derived table's columns are the ones it shows (its select
      // list, or a set operation's columns), under the names shown: a node
      // of their own gives them those names and takes the outer select list.
      if (node->SelectListSet() || !node->VisibleFields().empty())
        node = std::make_unique<TKDXAOTableExpr>(std::move(node));
      node->SetAlias(Reference.Name().Alias);
      return node;
    }
    case TKDXTableReference::rkJoin: return BuildJoin(Reference, Context, OuterNode, OuterCursor, KeepOnLeftover);
  }
  return nullptr;
}

std::unique_ptr<TKDXAONode> TKDXSQLSelect::BuildJoin(TKDXTableReference& Reference, TKDXTreeContext& Context,
                                                     TKDXAO* OuterNode, TKDXCursor* OuterCursor, bool KeepOnLeftover) {
  const bool keyed = Reference.JoinKind() != jtCross && !Reference.Natural();
  // A join written without ON or USING takes its keys from the ON
  // conditions of its operands: what they could not place in their own
  // subtrees is kept for it.
  const bool bare = keyed && !Reference.On() && Reference.Using().empty();
  auto left = BuildReference(*Reference.Left(), Context, OuterNode, OuterCursor, bare);
  auto right = BuildReference(*Reference.Right(), Context, OuterNode, OuterCursor, bare);
  std::vector<TKDXExpression*> operandOns;
  if (bare) {
    for (TKDXTableReference* operand : {Reference.Left(), Reference.Right()})
      if (Leftover(operand->On())) operandOns.push_back(operand->On());
  }
  TKDXFields leftKeys;
  TKDXFields rightKeys;
  const bool outer =
      Reference.JoinKind() == jtLeft || Reference.JoinKind() == jtRight || Reference.JoinKind() == jtFull;
  if (keyed) {
    if (!Reference.Using().empty()) {
      for (const std::string& name : Reference.Using()) {
        leftKeys.push_back({QualifierOf(*Reference.Left()), name});
        rightKeys.push_back({QualifierOf(*Reference.Right()), name});
      }
    } else {
      if (Reference.On()) Reference.On()->ExtractJoinKeys(left.get(), right.get(), leftKeys, rightKeys);
      for (TKDXExpression* on : operandOns) on->ExtractJoinKeys(left.get(), right.get(), leftKeys, rightKeys);
      if (Reference.JoinKind() == jtInner && FWhere)
        FWhere->ExtractJoinKeys(left.get(), right.get(), leftKeys, rightKeys);
    }
  }
  std::unique_ptr<TKDXExpression> residual;
  if (outer && Leftover(Reference.On())) residual = Reference.TakeOn();
  TKDXExpression* const joinOn = residual.get();  // owned by the join below
  auto join = std::make_unique<TKDXAOJoin>(std::move(left), std::move(right),
                                           TKDXJoinSpec{.Kind = Reference.JoinKind(),
                                                        .Natural = Reference.Natural(),
                                                        .LeftKeys = leftKeys,
                                                        .RightKeys = rightKeys,
                                                        .On = std::move(residual)});
  // The join binds its ON only when opened, so planned alone the SELECT
  // would not know that the ON reads an enclosing row. Planned with an
  // enclosing query, the ON is left to the opening as it was: a column
  // found nowhere then fails there, with the opening's error.
  const bool alone = !OuterNode && !OuterCursor;
  if (alone && joinOn && joinOn->Root() && !joinOn->Root()->CanEvaluateIn(join.get(), nullptr, nullptr, false))
    FJoinOnLeftover = true;
  if (!outer && Leftover(Reference.On())) operandOns.push_back(Reference.On());
  for (TKDXExpression* on : operandOns) {
    if (!on->IsEmptyCondition()) on->PushDownConditions(join.get(), OuterNode, OuterCursor, true, false);
    if (!KeepOnLeftover && !on->IsEmptyCondition())
      throw EKDXException(20270, "ON condition for JOIN is not applicable");
  }
  return join;
}

namespace {

// The FROM references (by index) that the columns of each equality of
// WHERE between two columns belong to; a column that belongs to no single
// reference (an enclosing query's, or an ambiguous one) links nothing.
std::vector<std::pair<size_t, size_t>> LinkedReferences(TKDXExpression& Where,
                                                        const std::vector<std::unique_ptr<TKDXAONode>>& Nodes) {
  auto owner = [&](const TKDXExprNodeField& Field) {
    std::optional<size_t> found;
    for (size_t i = 0; i < Nodes.size(); ++i) {
      if (Nodes[i]->FindField(Field.Name(), Field.Qualifier(), TKDXFieldLookup{.Unhide = true}, nullptr) == 0) continue;
      if (found) return std::optional<size_t>();
      found = i;
    }
    return found;
  };
  std::vector<std::pair<size_t, size_t>> links;
  TKDXExprNode* root = Where.Root();
  if (!root) return links;
  const bool conjunction = root->Operator() == eoAnd;
  const int32_t count = conjunction ? root->OperandCount() : 1;
  for (int32_t i = 0; i < count; ++i) {
    TKDXExprNode* node = conjunction ? root->Operand(i) : root;
    if (node->Operator() != eoEqual || node->OperandCount() != 2) continue;
    const auto* first = dynamic_cast<const TKDXExprNodeField*>(node->Operand(0));
    const auto* second = dynamic_cast<const TKDXExprNodeField*>(node->Operand(1));
    if (!first || !second || first->IsOuterReference() || second->IsOuterReference()) continue;
    const std::optional<size_t> a = owner(*first), b = owner(*second);
    if (a && b && *a != *b) links.emplace_back(*a, *b);
  }
  return links;
}

}  // namespace

// The references written with commas are joined one by one onto the tree
// made so far. Each next one is the first of those left that an equality of
// WHERE links to the tree, so that a chain of equalities joins on keys
// whatever order the tables are written in and the rows stay those that
// pass; only when none is linked does the next one written join as a cross
// join. The columns are then shown, and named, in the written order, as "*"
// and names made unique (k, k_1, ...) show them.
std::unique_ptr<TKDXAONode> TKDXSQLSelect::BuildFromTree(TKDXTreeContext& Context, TKDXAO* OuterNode,
                                                         TKDXCursor* OuterCursor) {
  std::vector<std::unique_ptr<TKDXAONode>> nodes;
  for (auto& reference : FFrom) nodes.push_back(BuildReference(*reference, Context, OuterNode, OuterCursor));
  std::vector<const TKDXAONode*> written;
  for (const auto& node : nodes) written.push_back(node.get());
  std::vector<std::pair<size_t, size_t>> links;
  if (FWhere && nodes.size() > 2) links = LinkedReferences(*FWhere, nodes);
  std::vector<bool> joined(nodes.size(), false);
  auto linkedToTree = [&](size_t Candidate) {
    for (const auto& [a, b] : links)
      if ((a == Candidate && joined[b]) || (b == Candidate && joined[a])) return true;
    return false;
  };
  auto tree = std::move(nodes.front());
  joined[0] = true;
  bool reordered = false;
  for (size_t step = 1; step < nodes.size(); ++step) {
    size_t next = 0;
    for (size_t i = 1; i < nodes.size(); ++i) {
      if (joined[i]) continue;
      if (next == 0) next = i;  // the next one written, when none is linked
      if (linkedToTree(i)) {
        next = i;
        break;
      }
    }
    reordered = reordered || next != step;
    joined[next] = true;
    TKDXFields leftKeys;
    TKDXFields rightKeys;
    if (FWhere) FWhere->ExtractJoinKeys(tree.get(), nodes[next].get(), leftKeys, rightKeys);
    const TKDXJoinType kind = leftKeys.empty() ? jtCross : jtInner;
    tree = std::make_unique<TKDXAOJoin>(std::move(tree), std::move(nodes[next]),
                                        TKDXJoinSpec{.Kind = kind, .LeftKeys = leftKeys, .RightKeys = rightKeys});
  }
  if (reordered) static_cast<TKDXAOJoin&>(*tree).OrderColumnsByInputs(written);
  return tree;
}

bool TKDXSQLSelect::NeedsGrouping() const {
  if (!FGroupBy.empty()) return true;
  if (FSelectAll) return false;
  for (const TKDXSelectListItem& item : FItems)
    if (item.IsExpression && item.Expression && item.Expression->IsAggregated()) return true;
  return false;
}

bool TKDXSQLSelect::HasComputedItem() const {
  for (const TKDXSelectListItem& item : FItems)
    if (item.IsExpression && item.Expression && !item.Expression->IsAggregated()) return true;
  return false;
}

bool TKDXSQLSelect::GroupsByComputedPseudonym(TKDXAONode& Tree) const {
  for (const TKDXSelectListItem& item : FItems) {
    if (!item.IsExpression || !item.Expression || item.Expression->IsAggregated() || item.Pseudonym.empty()) continue;
    for (const TKDXFieldName& field : FGroupBy) {
      // A column of that name is what the GROUP BY means (a column's own
      // name wins over a pseudonym).
      if (SameName(field.FieldName, item.Pseudonym) &&
          Tree.FindField(field.FieldName, field.TableName, TKDXFieldLookup{.KeepHidden = true}, nullptr) == 0)
        return true;
    }
  }
  return false;
}

std::unique_ptr<TKDXAONode> TKDXSQLSelect::BuildOperatorTree(TKDXTreeContext& Context, bool Live, bool KeepLeftover,
                                                             TKDXAO* OuterNode, TKDXCursor* OuterCursor) {
  FSelectListLeftover = false;
  FJoinOnLeftover = false;
  // Asked before the WHERE is taken apart into the tree.
  const bool whereFiltersCursor = !FWhere || !FWhere->Root() || TKDXAOTable::CanFilterWhileScanning(*FWhere->Root());
  // 1. The FROM tree.
  auto tree = BuildFromTree(Context, OuterNode, OuterCursor);
  const bool enclosed = OuterNode || OuterCursor || KeepLeftover;
  if (enclosed) ComputeEnclosingColumns(*tree);
  // 2-3. Grouping, and a node of its own for computed columns over a
  // single table, which a leaf cannot compute. Under a grouping, computed
  // columns are the group-by node's own, except when the GROUP BY names one
  // by its pseudonym: then they are computed below it, so that the groups
  // are made on that column; the node shows its input's columns besides,
  // for the aggregates.
  const bool grouping = NeedsGrouping();
  if (!grouping && tree->IsTableNode() && HasComputedItem()) tree = std::make_unique<TKDXAOTableExpr>(std::move(tree));
  if (grouping && GroupsByComputedPseudonym(*tree)) {
    tree = std::make_unique<TKDXAOTableExpr>(std::move(tree));
    TKDXSelectListItem inputColumns;
    inputColumns.AllFields = true;
    inputColumns.FieldName = "*";
    // First, so that it shows the input's columns only, not the computed
    // ones made after it.
    FItems.insert(FItems.begin(), inputColumns);
    TScopeExit dropInputColumns([&] { FItems.erase(FItems.begin()); });
    tree->SetSelectList(FItems, false);
  }
  // 4. WHERE as deep as it goes (never below an outer join).
  if (FWhere) FWhere->PushDownConditions(tree.get(), OuterNode, OuterCursor, true, false);
  // 5. Grouping.
  if (grouping) {
    tree = std::make_unique<TKDXAOGroupBy>(std::move(tree), FItems, FGroupBy.empty() ? nullptr : &FGroupBy);
  }
  // 6. A tree that shows a select list already (and so is known by the
  // names it shows) gets a node of its own for this one.
  if (tree->SelectListSet()) tree = std::make_unique<TKDXAOTableExpr>(std::move(tree));
  // 7. The select list; without RequestLive a single table is copied by a
  // table-expression node (step 12), which does the DISTINCT. A live single
  // table is read directly, its WHERE becoming the table cursor's filter
  // (TKDXAOTable::FilterThroughCursor). It is copied too with DISTINCT (the
  // stored table would show every duplicate, and a row shown stands for
  // several), when its WHERE is no cursor filter, and inside another query,
  // whose result nobody edits and whose WHERE may read the enclosing row.
  const bool copyLeaf = (!Live || FDistinct || (FWhere && (enclosed || !whereFiltersCursor))) &&
                        tree->IsTableNode() && FTopRowCount < 0;
  // A sub-select's computed items may read the enclosing row; asking marks
  // the columns they take from it. Planned without the enclosing query
  // (KeepLeftover), such a list is left over like a condition, and the plan
  // goes no further.
  const bool needsMore = enclosed && SelectListNeedsMore(tree.get(), OuterNode, OuterCursor);
  if (needsMore && KeepLeftover) {
    FSelectListLeftover = true;
    return tree;
  }
  std::vector<TKDXSelectListItem> noItems;
  tree->SetEnclosingQuery(OuterNode, OuterCursor);
  tree->SetSelectList(FSelectAll ? noItems : FItems, copyLeaf ? false : FDistinct);
  // 8. HAVING on the grouping.
  if (grouping && FHaving) {
    FHaving->PushDownConditions(tree.get(), OuterNode, OuterCursor, false, false);
    FHaving->PushDownConditions(tree.get(), OuterNode, OuterCursor, true, false);
    if (!KeepLeftover && Leftover(FHaving.get())) throw EKDXException(20244, "'Having' condition is not applicable");
  }
  // 9. ORDER BY.
  ApplyOrderBy(*tree);
  // 10. WHERE once more, now that the select list's columns exist.
  if (FWhere) {
    FWhere->PushDownConditions(tree.get(), OuterNode, OuterCursor, true, false);
    if (!KeepLeftover && Leftover(FWhere.get())) throw EKDXException(30144, "Search condition is not applicable");
  }
  // 11. TOP.
  if (FTopRowCount >= 0) {
    tree = std::make_unique<TKDXAOSQLTopRowCount>(std::move(tree));
    tree->SetTop(FTopFirstRow, FTopRowCount);
  }
  // 12. The copied single table.
  if (copyLeaf) {
    // The leaf has shown its columns in select-list order; the copy shows
    // them in the same order, under the names the leaf shows, rather than
    // looking the items up again by names that the pseudonyms may have
    // handed to other columns.
    const bool leafShows = tree->SelectListSet();
    tree = std::make_unique<TKDXAOTableExpr>(std::move(tree));
    tree->SetEnclosingQuery(OuterNode, OuterCursor);
    tree->SetSelectList(FSelectAll || leafShows ? noItems : FItems, FDistinct);
  }
  return tree;
}

// A shown column the FROM tree lacks may be the enclosing query's: it is
// read like any computed item, under its own name.
void TKDXSQLSelect::ComputeEnclosingColumns(TKDXAO& Tree) {
  for (TKDXSelectListItem& item : FItems) {
    if (item.IsExpression || item.AllFields ||
        Tree.FindField(item.FieldName, item.TableName, TKDXFieldLookup{}, nullptr) > 0)
      continue;
    item.Expression = std::make_shared<TKDXExpression>(
        std::make_unique<TKDXExprNodeField>(nullptr, item.TableName, item.FieldName));
    item.IsExpression = true;
    if (item.Pseudonym.empty()) item.Pseudonym = item.FieldName;
  }
}

bool TKDXSQLSelect::SelectListNeedsMore(TKDXAO* Tree, TKDXAO* OuterNode, TKDXCursor* OuterCursor) {
  bool needsMore = false;
  for (TKDXSelectListItem& item : FItems)
    if (item.IsExpression && item.Expression && item.Expression->Root() &&
        !item.Expression->Root()->CanEvaluateIn(Tree, OuterNode, OuterCursor, false))
      needsMore = true;
  return needsMore;
}

bool TKDXSQLSelect::IsSimpleSelect() {
  return !FNonSimpleSource && !FSelectListLeftover && !FJoinOnLeftover && (!FWhere || FWhere->IsEmptyCondition()) &&
         (!FHaving || FHaving->IsEmptyCondition());
}

}  // namespace orrivane
