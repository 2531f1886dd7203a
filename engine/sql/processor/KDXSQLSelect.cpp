// Parsing one SELECT block, clause by clause, and its FROM references.
#include "engine/sql/processor/KDXSQLSelect.h"

#include "engine/foundation/base/KDXExcept.h"
#include "engine/query/expr/KDXSQLWords.h"
#include "engine/sql/processor/KDXSQLUnion.h"
#include "engine/sql/processor/KDXStatementWords.h"
#include "platform/rtl/TextServices.h"

namespace orrivane {

namespace {

constexpr std::string_view kTokenExpected = "Token '%s' expected, but '%s' found at line %d, column %d";
constexpr std::string_view kTableNameExpected = "Table name expected, but '%s' found at line %d, column %d";

bool IsNameKind(TTokenKind Kind) {
  return Kind == tktString || Kind == tktQuotedString || Kind == tktBracketedString;
}

bool SameName(const std::string& A, const std::string& B) { return CompareTextA(A, B, true) == 0; }

// The codes of a FROM table name.
constexpr TKDXTableNameCodes kFromCodes{30180, 30181, 30182, 30178};

}  // namespace

TKDXTableReference::TKDXTableReference() = default;
TKDXTableReference::~TKDXTableReference() = default;

// Turns this node into a join in place: everything the node held moves into a new left child, and
// the node takes the right operand and the join's details. Callers keep their pointer to the root,
// and repeated calls build a left-deep tree: a JOIN b JOIN c becomes join(join(a, b), c).
void TKDXTableReference::MakeJoin(std::unique_ptr<TKDXTableReference> RightOperand, TKDXJoinType Kind_, bool Natural_,
                                  std::unique_ptr<TKDXExpression> OnCondition, std::vector<std::string> UsingNames) {
  auto left = std::make_unique<TKDXTableReference>();
  left->Kind = Kind;
  left->Name = std::move(Name);
  left->Natural = Natural;
  left->JoinKind = JoinKind;
  left->Left = std::move(Left);
  left->Right = std::move(Right);
  left->Using = std::move(Using);
  left->On = std::move(On);
  left->SubSelect = std::move(SubSelect);
  // A moved-from string or name is left in an unspecified state, so the join node's Name is reset
  // to empty. A parenthesised alias may later be set on it.
  Name = {};
  Kind = rkJoin;
  Left = std::move(left);
  Right = std::move(RightOperand);
  JoinKind = Kind_;
  Natural = Natural_;
  On = std::move(OnCondition);
  Using = std::move(UsingNames);
}

TKDXSQLSelect::TKDXSQLSelect(TKDXLexer& Lexer, TKDXQuery* Query) : TKDXSQLCursorCommand(Lexer, Query) {}

TKDXSQLSelect::~TKDXSQLSelect() = default;

// Clauses are read in a fixed order: SELECT [DISTINCT|ALL] [TOP] list [INTO] FROM [WHERE] [GROUP
// BY] [HAVING], then ORDER BY. Each step leaves FToken on the first token after its clause, so the
// next test sees the right word.
void TKDXSQLSelect::Parse() {
  if (AtEnd()) throw EKDXException(30155, "Blank SQL command");
  if (!IsWord(rwSelect)) RaiseAt(30156, "SQL token expected, but '%s' found at line %d, column %d", {FToken.Text});
  if (!NextToken()) RaiseUnexpectedEnd();
  if (IsWord(rwDistinct)) {
    Distinct = true;
    // Running out of tokens here is caught by ParseSelectList's end check.
    NextToken();
  } else {
    // ALL is optional and only consumed when present.
    TakeWord(rwAll);
  }
  if (IsWord(swTop)) ParseTop();
  ParseSelectList();
  if (IsWord(swInto)) ParseInto();
  ParseFrom();
  if (TakeWord(swWhere)) {
    Where = std::make_unique<TKDXExpression>();
    Where->ParseSearchCondition(FQuery, FLexer);
    // The expression parser reads from the lexer directly, so FToken is re-synchronised before the
    // next clause is tested.
    CurrentToken();
  }
  if (IsWord(swGroup)) {
    if (!NextToken()) RaiseUnexpectedEnd();
    // GROUP must be followed directly by BY, otherwise 30185 is raised.
    if (!IsWord(swBy)) RaiseAt(30185, kTokenExpected, {"BY", FToken.Text});
    if (!NextToken()) RaiseUnexpectedEnd();
    ParseFieldList(GroupBy);
  }
  if (TakeWord(swHaving)) {
    Having = std::make_unique<TKDXExpression>();
    Having->ParseSearchCondition(FQuery, FLexer);
    CurrentToken();
  }
  // Aliases are resolved before ORDER BY is read, and only against an explicit select list; with a
  // bare "*" Items stays empty.
  if (!SelectAll) ResolveAliases();
  ParseOrderBy();
}

// Advances onto the next token first. It accepts an integer literal, or a parameter whose value is
// present and not null, converted to integer. Anything else raises Code.
int32_t TKDXSQLSelect::TakeInteger(int32_t Code) {
  if (!NextToken()) RaiseUnexpectedEnd();
  if (FToken.Kind == tktInt) return static_cast<int32_t>(std::stol(FToken.Text));
  if (FToken.Kind == tktParameter && FToken.Value && !FToken.Value->IsNull()) {
    TKDXVariant value;
    // ConvertTo works on this local variant, not on FToken.Value.
    value.Assign(*FToken.Value, true);
    value.ConvertTo(bftInteger);
    return value.GetAsInteger();
  }
  RaiseAt(Code, "Integer expected, but '%s' found at line %d, column %d", {FToken.Text});
}

// Handles TOP n [, m]. For example, TOP 10, 20 sets TopRowCount 10 and TopFirstRow 20. Each
// TakeInteger stops on the number, and the following NextToken steps past it.
void TKDXSQLSelect::ParseTop() {
  TopRowCount = TakeInteger(30158);
  NextToken();
  if (FToken.Kind == tktComma) {
    TopFirstRow = TakeInteger(30159);
    NextToken();
  }
}

// A "*" not followed by a comma means the whole row: SelectAll is set and no items are stored. "*,
// x" instead goes through ParseSelectItem as an AllFields item. The first item reports 30164 when
// missing; later items report 30163.
void TKDXSQLSelect::ParseSelectList() {
  if (AtEnd()) RaiseUnexpectedEnd();
  if (FToken.Kind == tktString && FToken.Text == "*") {
    TToken next;
    // Peeking leaves the current token in place.
    FLexer.PeekNextToken(next);
    if (next.Kind != tktComma) {
      SelectAll = true;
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

// An item is one of three things: "*", "qualifier.*", or an expression. A plain column expression
// is stored as TableName/FieldName rather than as an expression.
void TKDXSQLSelect::ParseSelectItem(int32_t MissingCode) {
  TKDXSelectListItem item;
  TToken next;
  FLexer.PeekNextToken(next);
  if (FToken.Kind == tktString && FToken.Text == "*") {
    // "*" among other items: every column once more.
    item.AllFields = true;
    item.FieldName = "*";
    NextToken();
  } else if (IsNameKind(FToken.Kind) && next.Kind == tktDot) {
    // table.* is read here; table.column goes to the expression parser.
    const int32_t start = FLexer.GetPosition();
    const std::string qualifier = FToken.Text;
    NextToken();
    // The first call skips the qualifier, the second skips the dot.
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
    // The first token is kept for the error text, because the expression parser moves past it.
    const TToken start = FToken;
    auto expression = std::make_shared<TKDXExpression>();
    expression->ParseValueExpression(FQuery, FLexer);
    CurrentToken();
    // Nothing was parsed. A reserved word at the first item gives 30164 (for example FROM in
    // "SELECT FROM t"). A reserved word at a later item gives 30163. Any other token gives 30160.
    if (!expression->Root()) {
      const bool reserved = start.Kind == tktReservedWord;
      if (MissingCode == 30164 && reserved)
        RaiseAt(30164, "Field list expected, but '%s' found at line %d, column %d", {start.Text});
      if (reserved) RaiseAt(30163, "Field name expected, but '%s' found at line %d, column %d", {start.Text});
      RaiseAt(30160, "Expression expected, but '%s' found at line %d, column %d", {start.Text});
    }
    // A column already listed as a plain column of the same table becomes an expression item
    // flagged RepeatedColumn. In "SELECT a, a", for example, the second a is flagged.
    if (expression->IsFieldReference()) {
      expression->GetFieldReference(item.TableName, item.FieldName);
      bool repeated = false;
      for (const TKDXSelectListItem& earlier : Items)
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
    if (!IsNameKind(FToken.Kind))
      RaiseAt(30162, "Field pseudonym expected, but '%s' found at line %d, column %d", {FToken.Text});
    item.Pseudonym = FToken.Text;
    NextToken();
  } else if (IsNameKind(FToken.Kind)) {
    item.Pseudonym = FToken.Text;
    NextToken();
  }
  // A repeated column without its own pseudonym gets a generated one, so the two output names
  // differ.
  if (item.RepeatedColumn && item.Pseudonym.empty()) NameRepeatedColumn(item);
  // The item is appended only after naming, so NameRepeatedColumn does not see the item itself.
  Items.push_back(std::move(item));
}

// Tries FieldName_1, FieldName_2, and so on, skipping any candidate already used as a field name
// or pseudonym by an item with the same table name. In "SELECT a, a, a" the second a gets a_1; for
// the third, a_1 is taken by that pseudonym, so it gets a_2.
void TKDXSQLSelect::NameRepeatedColumn(TKDXSelectListItem& Item) const {
  for (int32_t k = 1;; ++k) {
    const std::string candidate = Format("%s_%d", {Item.FieldName, k});
    bool taken = false;
    for (const TKDXSelectListItem& other : Items)
      taken = taken || (SameName(other.TableName, Item.TableName) &&
                        (SameName(other.FieldName, candidate) || SameName(other.Pseudonym, candidate)));
    if (!taken) {
      Item.Pseudonym = candidate;
      return;
    }
  }
}

// Reads INTO [MEMORY [IMMEDIATE]] [database.]table. A parameter where a name belongs gets its own
// code, 30514.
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
    if (!IsNameKind(FToken.Kind)) RaiseAt(Code, kTableNameExpected, {FToken.Text});
    std::string text = FToken.Text;
    NextToken();
    return text;
  };
  FInto.TableName = name(30165);
  // A dot shows the first name was the database. For INTO d.t, DatabaseName becomes "d" and
  // TableName becomes "t".
  if (FToken.Kind == tktDot) {
    if (!NextToken()) RaiseUnexpectedEnd();
    FInto.DatabaseName = std::move(FInto.TableName);
    FInto.TableName = name(30166);
  }
}

// FROM is required (30184). Entries are separated by commas, and each may carry joins. The first
// entry reports 30180 when missing; later entries report 30183.
void TKDXSQLSelect::ParseFrom() {
  if (AtEnd()) RaiseUnexpectedEnd();
  if (!IsWord(rwFrom)) RaiseAt(30184, kTokenExpected, {"FROM", FToken.Text});
  if (!NextToken()) RaiseUnexpectedEnd();
  From.push_back(ParseReference(30180));
  while (FToken.Kind == tktComma) {
    if (!NextToken()) RaiseUnexpectedEnd();
    From.push_back(ParseReference(30183));
  }
}

std::unique_ptr<TKDXTableReference> TKDXSQLSelect::ParseReference(int32_t MissingCode) {
  auto reference = ParseReferencePrimary(MissingCode);
  ParseJoins(reference);
  return reference;
}

// Reads one of three things: a subselect starting with SELECT, a parenthesised reference with an
// optional alias after the closing parenthesis, or a table name.
std::unique_ptr<TKDXTableReference> TKDXSQLSelect::ParseReferencePrimary(int32_t MissingCode) {
  if (AtEnd()) RaiseUnexpectedEnd();
  if (IsWord(rwSelect)) {
    auto reference = std::make_unique<TKDXTableReference>();
    reference->Kind = TKDXTableReference::rkSubSelect;
    reference->SubSelect = Create<TKDXSQLUnion>(FLexer, FQuery);
    // The subselect parser reads from the lexer itself, so FToken is re-synchronised afterwards.
    CurrentToken();
    return reference;
  }
  if (FToken.Kind == tktLeftParenthesis) {
    if (!NextToken()) RaiseUnexpectedEnd();
    // An empty "()" is refused with 30179.
    if (FToken.Kind == tktRightParenthesis) RaiseAt(30179, kTableNameExpected, {FToken.Text});
    auto inner = ParseReference(30179);
    if (FToken.Kind == tktRightParenthesis) NextToken();
    std::string alias;
    // For a parenthesised join the alias goes on the join node's Name, which MakeJoin left empty.
    if (ParseAlias(alias)) inner->Name.Alias = alias;
    return inner;
  }
  // These tokens cannot start a table name, so MissingCode is raised here.
  if (FToken.Kind == tktComma || FToken.Kind == tktRightParenthesis || FToken.Kind == tktDot)
    RaiseAt(MissingCode, kTableNameExpected, {FToken.Text});
  auto reference = std::make_unique<TKDXTableReference>();
  TKDXTableNameCodes codes = kFromCodes;
  // The caller's code replaces the name code, so the message tells which position lacked a table:
  // the first entry, a later entry, or a join's right side.
  codes.Name = MissingCode;
  ParseTableName(reference->Name, codes);
  return reference;
}

// Each round reads one [CROSS|NATURAL] [INNER|LEFT|RIGHT|FULL [OUTER]] JOIN primary [ON condition
// | USING (names)] and folds it into Reference. The loop ends at the first token that begins no
// join, which is left for the caller.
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
    // Join words without JOIN raise 30175. No join word at all simply ends the chain.
    if (!IsWord(swJoin)) {
      if (!sawWord) return;
      if (AtEnd()) RaiseUnexpectedEnd();
      RaiseAt(30175, kTokenExpected, {"JOIN", FToken.Text});
    }
    if (!NextToken()) RaiseUnexpectedEnd();
    // The right side is a primary, not a full reference, so the next JOIN applies to everything
    // joined so far.
    auto right = ParseReferencePrimary(30176);
    std::unique_ptr<TKDXExpression> on;
    std::vector<std::string> usingNames;
    if (TakeWord(swOn)) {
      on = std::make_unique<TKDXExpression>();
      on->ParseSearchCondition(FQuery, FLexer);
      CurrentToken();
    } else if (IsWord(swUsing)) {
      if (!NextToken()) RaiseUnexpectedEnd();
      if (FToken.Kind != tktLeftParenthesis) RaiseAt(30167, kTokenExpected, {"(", FToken.Text});
      if (!NextToken()) RaiseUnexpectedEnd();
      ParseNameList(usingNames);
      if (FToken.Kind == tktRightParenthesis) NextToken();
    }
    Reference->MakeJoin(std::move(right), kind, natural, std::move(on), std::move(usingNames));
  }
}

// The WHERE, HAVING and every ON condition in the join trees are resolved against the select
// list's items.
void TKDXSQLSelect::ResolveAliases() {
  if (Where) Where->ResolveAliases(Items);
  if (Having) Having->ResolveAliases(Items);
  for (auto& reference : From) ResolveAliasesIn(*reference);
}

void TKDXSQLSelect::ResolveAliasesIn(TKDXTableReference& Reference) {
  if (Reference.On) Reference.On->ResolveAliases(Items);
  if (Reference.Left) ResolveAliasesIn(*Reference.Left);
  if (Reference.Right) ResolveAliasesIn(*Reference.Right);
}

// NonSimpleSource is set outside this method. Absent or empty WHERE and HAVING conditions do not
// prevent a simple select.
bool TKDXSQLSelect::IsSimpleSelect() {
  return !NonSimpleSource && (!Where || Where->IsEmptyCondition()) && (!Having || Having->IsEmptyCondition());
}

}  // namespace orrivane
