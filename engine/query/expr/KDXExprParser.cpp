// The expression grammar: a recursive-descent parser with backtracking over
// the tokens of one command, written as private methods of TKDXExpression.
//
// A rule returns a node, or nullptr when the text at the position does not
// fit it; a rule that fails may have moved the position, and callers that
// try alternatives restore it. Errors are raised only where a keyword has
// committed a rule.
//
// Trying alternatives from one position re-reads the same operands many
// times, which nests: each level of parentheses or function calls multiplies
// the work. The value rules therefore remember their result per position
// (Memo) and hand out copies, so the time stays linear in the text; and a
// nesting depth limit (30509) keeps hostile texts from exhausting the stack.
#include <charconv>
#include <cmath>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/value/KDXDateDigits.h"
#include "engine/query/expr/KDXExprConditions.h"
#include "engine/query/expr/KDXExprFunctions.h"
#include "engine/query/expr/KDXExprNodes.h"
#include "engine/query/expr/KDXExprSubquery.h"
#include "engine/query/expr/KDXExpression.h"
#include "engine/query/expr/KDXSQLWords.h"
#include "engine/storage/table/cursor/KDXCursor.h"

namespace orrivane {
namespace {

constexpr int32_t MaxNestingDepth = 96;
constexpr int32_t MaxTreeDepth = 4096;

enum TMemoRule {
  mrValue = 0,
  mrValuePrimary = 1,
  mrStringExpression = 2,
  mrStringPrimary = 3,
  mrDateTimeValue = 4,
  mrSubselect = 5
};
constexpr int64_t MemoRuleCount = mrSubselect + 1;

using TNode = std::unique_ptr<TKDXExprNode>;

TNode MakeConst(const TKDXVariant& V) {
  auto c = std::make_unique<TKDXExprNodeConst>();
  c->Value().Assign(V, true);
  return c;
}

TNode MakeNull(TKDXBaseFieldType Type) {
  auto c = std::make_unique<TKDXExprNodeConst>();
  c->Value().Clear(Type);
  return c;
}

TNode Wrap(TKDXExprNode* Node, TNode A, TNode B = nullptr, TNode C = nullptr) {
  TNode n(Node);
  n->AddOperand(std::move(A));
  n->AddOperand(std::move(B));
  n->AddOperand(std::move(C));
  return n;
}

bool IsField(const TKDXExprNode* N) { return AsField(N) != nullptr; }

bool IsTextOrDateType(TKDXBaseFieldType T) { return IsStringBaseType(T) || IsDateTimeBaseType(T); }

// A parameter token's value, or nullptr for other tokens.
const TKDXVariant* ParamValue(const TToken& T) { return T.Kind == tktParameter ? T.Value.get() : nullptr; }

size_t CharacterCount(const std::string& S) {
  size_t n = 0;
  for (char c : S)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace

// Holds levels of nesting for its scope. A parenthesis and a function call's
// argument list nest the parser's rules (and the stack) one level deeper:
// at most MaxNestingDepth of them. A rule that groups a chain to the left in
// a loop (OR, "*" and "/") makes the tree one level deeper per link without
// nesting the parser; the tree's depth, both kinds of level counted, is held
// to MaxTreeDepth so that every walk of the tree stays within the stack.
struct TKDXExpression::TDepthGuard {
  explicit TDepthGuard(TKDXExpression& E, int32_t Levels = 1) : Owner(E) {
    for (int32_t i = 0; i < Levels; ++i) {
      if (Owner.FDepth >= MaxNestingDepth) TooDeep();
      ++Owner.FDepth;
      ++Nested;
      Link();
    }
  }
  // One more level of the tree only.
  void Link() {
    if (Owner.FTreeDepth >= MaxTreeDepth) TooDeep();
    ++Owner.FTreeDepth;
    ++Levels;
  }
  ~TDepthGuard() {
    Owner.FDepth -= Nested;
    Owner.FTreeDepth -= Levels;
  }
  [[noreturn]] void TooDeep() const {
    Owner.RaiseAt(30509, "Expression nested too deeply at line %d, column %d", {});
  }
  TKDXExpression& Owner;
  int32_t Nested = 0;
  int32_t Levels = 0;
};

// ---- primitives ----

void TKDXExpression::ReadToken() { Lexer->GetCurrentToken(Token); }
void TKDXExpression::Next() { Lexer->GetNextToken(Token); }
int32_t TKDXExpression::Save() const { return Lexer->GetPosition(); }
void TKDXExpression::Restore(int32_t Position) { Lexer->SetPositionAndGetToken(Position, Token); }
bool TKDXExpression::IsWord(int16_t Code) const { return IsReservedWord(Token, Code); }

bool TKDXExpression::TakeWord(int16_t Code) {
  if (!IsWord(Code)) return false;
  Next();
  return true;
}

// Operators are recognised by their text; quoted and bracketed texts are
// data, never operators.
bool TKDXExpression::IsText(const char* Text) const {
  return Token.Kind != tktNone && Token.Kind != tktQuotedString && Token.Kind != tktBracketedString &&
         Token.Text == Text;
}

void TKDXExpression::RaiseAt(int32_t Code, std::string_view Fmt, std::initializer_list<FormatArg> Args) const {
  std::vector<FormatArg> all(Args);
  all.emplace_back(Token.Line);
  all.emplace_back(Token.Column);
  switch (all.size()) {
    case 2: throw EKDXException::CreateFmt(Code, Fmt, {all[0], all[1]});
    case 3: throw EKDXException::CreateFmt(Code, Fmt, {all[0], all[1], all[2]});
    default: throw EKDXException::CreateFmt(Code, Fmt, {all[0], all[1], all[2], all[3]});
  }
}

void TKDXExpression::RaiseExpected(int32_t Code, const std::string& Expected) const {
  RaiseAt(Code, "Token '%s' expected, but '%s' found at line %d, column %d", {Expected, Token.Text});
}

void TKDXExpression::RaiseArgument(int32_t Code, const std::string& Function) const {
  RaiseAt(Code, "Argument expected for function '%s' at line %d, column %d", {Function});
}

void TKDXExpression::Expect(const char* Text, int32_t Code) {
  if (!IsText(Text)) RaiseExpected(Code, Text);
  Next();
}

void TKDXExpression::BeginParse(TKDXSQLDataSet* Q, TKDXLexer& L) {
  FQuery = Q;
  Lexer = &L;
  FMemo.clear();
  FDepth = 0;
  FTreeDepth = 0;
  ReadToken();
  FMemoBase = Save();
}

template <typename TRule>
TKDXExpression::TNode TKDXExpression::Memo(int Rule, TRule&& Parse) {
  const int32_t start = Save();
  const int64_t at = (static_cast<int64_t>(start) - FMemoBase) * MemoRuleCount + Rule;
  const auto known = [&] { return at >= 0 && at < static_cast<int64_t>(FMemo.size()); };
  if (known() && FMemo[static_cast<size_t>(at)].End >= 0) {
    const TMemoEntry& entry = FMemo[static_cast<size_t>(at)];
    Restore(entry.End);
    return entry.Node ? entry.Node->Clone() : nullptr;
  }
  TNode result = Parse();
  if (!result) Restore(start);  // a failed value leaves the token in hand where it began
  // A position before the parse's start (none is reached) goes unremembered.
  if (at < 0) return result;
  // Sized after Parse, whose own rules may have grown the table.
  if (!known()) FMemo.resize(static_cast<size_t>(at) + 1);
  TMemoEntry& entry = FMemo[static_cast<size_t>(at)];
  entry.End = Save();
  if (result) entry.Node = result->Clone();
  return result;
}

// ---- entry points ----

void TKDXExpression::ParseFilter(TKDXCursor* C, const std::string& Text, bool CaseInsensitiveFilter,
                                 bool PartialCompareFilter) {
  FCursor = C;
  FCaseInsensitive = CaseInsensitiveFilter;
  FPartialCompare = PartialCompareFilter;
  TKDXLexer lexer(Text, nullptr);
  if (!lexer.NextCommand()) throw EKDXException(30119, "Blank SQL command");
  struct TLexerReset {
    TKDXLexer*& L;
    ~TLexerReset() { L = nullptr; }
  } reset{Lexer};
  ParseSearchCondition(nullptr, lexer);
  // A filter is the whole command: text after the condition is an error,
  // not silently dropped.
  if (!IsEnd()) RaiseAt(30064, "Unexpected token '%s' found at line %d, column %d", {Token.Text});
  if (C && FRoot) FRoot->UseClock(C->Env().Time());
}

void TKDXExpression::ParseSearchCondition(TKDXSQLDataSet* Q, TKDXLexer& L) {
  Clear();
  BeginParse(Q, L);
  if (IsEnd()) RaiseAt(30118, "Unexpected end of SQL command found at line %d, column %d", {});
  FRoot = ParseOrCondition();
  if (!FRoot) RaiseAt(30066, "Boolean expression expected, but '%s' found at line %d, column %d", {Token.Text});
  FMemo.clear();
  FlattenAnd();
  if (FCursor) FRoot->Prepare();
}

void TKDXExpression::ParseValueExpression(TKDXSQLDataSet* Q, TKDXLexer& L) {
  BeginParse(Q, L);
  if (IsEnd()) RaiseAt(30136, "Unexpected end of SQL command found at line %d, column %d", {});
  FRoot = ParseValue();
  FMemo.clear();
}

void TKDXExpression::ParseSubquery(TKDXSQLDataSet* Q, TKDXLexer& L) {
  Clear();
  BeginParse(Q, L);
  if (IsEnd()) RaiseAt(30497, "Unexpected end of SQL command found at line %d, column %d", {});
  FRoot = ParseSubselect(false, false);
  FMemo.clear();
}

bool TKDXExpression::TryParseValueExpression(const std::string& Text) {
  try {
    TKDXLexer lexer(Text, nullptr);
    if (!lexer.NextCommand()) return false;
    struct TLexerReset {
      TKDXLexer*& L;
      ~TLexerReset() { L = nullptr; }
    } reset{Lexer};
    BeginParse(nullptr, lexer);
    FRoot = ParseValue();
    FMemo.clear();
    return FRoot && lexer.CommandCount() == 1 && !lexer.TokenAhead();
  } catch (const Exception&) {
    FMemo.clear();
    return false;
  }
}

// ---- conditions ----

TKDXExpression::TNode TKDXExpression::ParseOrCondition() {
  TDepthGuard guard(*this);
  TNode left = ParseAndCondition();
  if (!left) return nullptr;
  TDepthGuard chain(*this, 0);
  while (IsWord(rwOr)) {
    chain.Link();
    Next();
    TNode right = ParseAndCondition();
    if (!right) RaiseAt(30070, "Boolean expression expected, but '%s' found at line %d, column %d", {Token.Text});
    left = Wrap(new TKDXExprNodeBoolean(eoOr), std::move(left), std::move(right));
  }
  return left;
}

TKDXExpression::TNode TKDXExpression::ParseAndCondition() {
  TNode first = ParseNotCondition();
  if (!first || !IsWord(rwAnd)) return first;
  auto conjunction = std::make_unique<TKDXExprNodeBoolean>(eoAnd);
  conjunction->AddOperand(std::move(first));
  while (IsWord(rwAnd)) {
    Next();
    TNode next = ParseNotCondition();
    if (!next) RaiseAt(30069, "Boolean expression expected, but '%s' found at line %d, column %d", {Token.Text});
    conjunction->AddOperand(std::move(next));
  }
  return conjunction;
}

TKDXExpression::TNode TKDXExpression::ParseNotCondition() {
  if (!IsWord(rwNot)) return ParseBooleanTest();
  Next();
  TNode test = ParseBooleanTest();
  if (!test) return nullptr;
  return Wrap(new TKDXExprNodeBoolean(eoNot), std::move(test));
}

TKDXExpression::TNode TKDXExpression::ParseBooleanTest() {
  TNode primary = ParseBooleanPrimary();
  if (!primary || !IsWord(rwIs)) return primary;
  Next();
  const bool negated = TakeWord(rwNot);
  TKDXExprOperator wrap;
  if (IsWord(rwTrue) || IsWord(rwFalse)) {
    wrap = IsWord(rwTrue) == negated ? eoNot : eoNone;
  } else if (IsWord(rwUnknown)) {
    wrap = negated ? eoIsNotNull : eoIsNull;
  } else {
    RaiseExpected(30067, "TRUE, FALSE or UNKNOWN");
  }
  Next();
  if (wrap == eoNone) return primary;
  return Wrap(new TKDXExprNodeBoolean(wrap), std::move(primary));
}

TKDXExpression::TNode TKDXExpression::ParseBooleanPrimary() {
  const int32_t start = Save();
  if (TNode predicate = ParsePredicate()) return predicate;
  Restore(start);
  if (IsText("(")) {
    Next();
    if (TNode inner = ParseOrCondition()) {
      Next();  // its closing parenthesis; the lexer checked the balance
      return inner;
    }
    Restore(start);
  }
  return ParseOperand();
}

TKDXExpression::TNode TKDXExpression::ParsePredicate() {
  return FirstOf({&TKDXExpression::ParseTruthValue, &TKDXExpression::ParseComparison, &TKDXExpression::ParseLike,
                  &TKDXExpression::ParseIsNull, &TKDXExpression::ParseBetween, &TKDXExpression::ParseIn,
                  &TKDXExpression::ParseExists});
}

TKDXExpression::TNode TKDXExpression::FirstOf(std::initializer_list<TNode (TKDXExpression::*)()> Rules) {
  const int32_t start = Save();
  for (auto rule : Rules) {
    Restore(start);
    if (TNode node = (this->*rule)()) return node;
  }
  return nullptr;
}

TKDXExpression::TNode TKDXExpression::ParseTruthValue() {
  if (IsWord(rwTrue) || IsWord(rwFalse)) {
    TKDXVariant v(bftLogical);
    v.SetAsBoolean(IsWord(rwTrue));
    Next();
    return MakeConst(v);
  }
  const TKDXVariant* p = ParamValue(Token);
  if (p && p->DataType() == bftLogical) {
    TNode c = MakeConst(*p);
    Next();
    return c;
  }
  return nullptr;
}

namespace {

TKDXExprOperator ComparisonOperator(const std::string& Text) {
  if (Text == "=") return eoEqual;
  if (Text == "<>") return eoNotEqual;
  if (Text == ">") return eoGreater;
  if (Text == "<") return eoLess;
  if (Text == ">=") return eoGreaterEqual;
  if (Text == "<=") return eoLessEqual;
  return eoNone;
}

}  // namespace

TKDXExpression::TNode TKDXExpression::ParseQuantifiedComparison(TNode& Left, TKDXExprOperator Op) {
  TKDXQuantifier quantifier;
  if (IsWord(rwAll)) {
    quantifier = qtAll;
  } else if (IsWord(rwAny) || IsWord(rwSome)) {
    quantifier = qtAny;
  } else {
    return nullptr;
  }
  Next();
  TNode sub = ParseSubselect(true, false);
  if (!sub) return nullptr;
  return std::make_unique<TKDXExprNodeComparison>(
      Op, std::move(Left), std::move(sub),
      TKDXCompareOptions{
          .KeepNullCodes = FKeepNullCodes, .CaseInsensitive = FCaseInsensitive, .PartialKey = FPartialCompare},
      quantifier);
}

TKDXExpression::TNode TKDXExpression::ParseComparison() {
  TNode left = ParseOperand();
  if (!left || Token.Kind == tktQuotedString || Token.Kind == tktBracketedString) return nullptr;
  const TKDXExprOperator op = ComparisonOperator(Token.Text);
  if (op == eoNone) return nullptr;
  Next();
  // The left side is read once for both forms: a quantifier after the
  // operator makes it a comparison with a sub-select; where that fails, the
  // text after the operator is read again as a plain right side.
  if (IsWord(rwAll) || IsWord(rwAny) || IsWord(rwSome)) {
    const int32_t afterOperator = Save();
    if (TNode quantified = ParseQuantifiedComparison(left, op)) return quantified;
    Restore(afterOperator);
  }
  TNode right = ParseOperand();
  if (!right) return nullptr;
  uint8_t partial = 0;
  if (FPartialCompare) {
    for (TKDXExprNode* side : {left.get(), right.get()}) {
      const TKDXExprNodeConst* c = AsConst(side);
      if (c && !c->Value().IsNull() && c->Value().IsString()) {
        const std::string text = c->Value().GetAsString();
        if (!text.empty() && text.back() == '*') {
          DropLastCharacter(side);
          partial = 1;
        }
      }
    }
  }
  auto fieldAgainst = [](const TNode& A, const TNode& B, bool NeedNull) {
    const TKDXExprNodeConst* c = AsConst(B.get());
    if (!IsField(A.get()) || !c) return false;
    const bool textType = IsTextOrDateType(c->Value().DataType());
    return NeedNull ? c->Value().IsNull() && textType : c->Value().IsNull() || textType;
  };
  // A column against a typed NULL of text or date type is a NULL test.
  if (op == eoEqual || op == eoNotEqual) {
    const bool leftField = fieldAgainst(left, right, true);
    if (leftField || fieldAgainst(right, left, true)) {
      TNode column = leftField ? std::move(left) : std::move(right);
      return Wrap(new TKDXExprNodeBoolean(op == eoEqual ? eoIsNull : eoIsNotNull), std::move(column));
    }
  }
  auto stringy = [](const TNode& N) { return !N->Value().IsNull() && N->Value().IsString(); };
  // A filter compares a column with a text or date constant, and a text
  // with a NULL, as a Locate does. In an SQL statement only a NULL constant
  // against a column or a text constant keeps that rule: any other NULL
  // operand makes the comparison false. (Before evaluation every operand
  // but a constant reads NULL, so only a constant's value tells.)
  auto nullConstant = [](const TNode& N) { return AsConst(N.get()) && N->Value().IsNull(); };
  auto locateAgainst = [&](const TNode& A, const TNode& B) {
    if (!FQuery) return fieldAgainst(A, B, false) || (stringy(A) && B->Value().IsNull());
    return (IsField(A.get()) || (AsConst(A.get()) && stringy(A))) && nullConstant(B);
  };
  const bool locateRule = locateAgainst(left, right) || locateAgainst(right, left);
  const TKDXCompareOptions options{
      .KeepNullCodes = !locateRule, .CaseInsensitive = FCaseInsensitive, .PartialKey = partial != 0};
  return std::make_unique<TKDXExprNodeComparison>(op, std::move(left), std::move(right), options);
}

TKDXExpression::TNode TKDXExpression::ParseLike() {
  TNode value = ParseOperand();
  if (!value) return nullptr;
  const bool negated = TakeWord(rwNot);
  if (!TakeWord(rwLike)) return nullptr;
  TNode pattern = ParseOperand();
  if (!pattern) return nullptr;
  std::string escape;
  bool hasEscape = false;
  if (IsWord(rwEscape)) {
    Next();
    const TKDXVariant* p = ParamValue(Token);
    escape = p ? p->GetAsString() : Token.Text;
    if (IsEnd() || CharacterCount(escape) != 1)
      RaiseAt(20294, "Invalid escape character length (should be a single character) at line %d, column %d", {});
    hasEscape = true;
    Next();
  }
  if (!hasEscape && LikePatternIsPrefix(pattern.get())) {
    // A prefix pattern is a partial equality: no pattern matching per record.
    DropLastCharacter(pattern.get());
    return std::make_unique<TKDXExprNodeComparison>(
        negated ? eoNotEqual : eoEqual, std::move(value), std::move(pattern),
        TKDXCompareOptions{.CaseInsensitive = FCaseInsensitive, .PartialKey = true});
  }
  return Wrap(new TKDXExprNodeBoolean(negated ? eoNotLike : eoLike, FCaseInsensitive, escape), std::move(value),
              std::move(pattern));
}

TKDXExpression::TNode TKDXExpression::ParseIsNull() {
  TNode value = ParseOperand();
  if (!value || !IsWord(rwIs)) return nullptr;
  Next();
  const bool negated = TakeWord(rwNot);
  if (!TakeWord(rwNull)) return nullptr;
  return Wrap(new TKDXExprNodeBoolean(negated ? eoIsNotNull : eoIsNull), std::move(value));
}

TKDXExpression::TNode TKDXExpression::ParseBetween() {
  TNode value = ParseOperand();
  if (!value) return nullptr;
  const bool negated = TakeWord(rwNot);
  if (!TakeWord(rwBetween)) return nullptr;
  TNode low = ParseOperand();
  if (!low || !IsWord(rwAnd)) return nullptr;
  Next();
  TNode high = ParseOperand();
  if (!high) return nullptr;
  return Wrap(new TKDXExprNodeBoolean(negated ? eoNotBetween : eoBetween), std::move(value), std::move(low),
              std::move(high));
}

TKDXExpression::TNode TKDXExpression::ParseIn() {
  TNode value = ParseOperand();
  if (!value) return nullptr;
  const bool negated = TakeWord(rwNot);
  if (!TakeWord(rwIn)) return nullptr;
  if (!IsText("(")) return nullptr;
  const int32_t open = Save();
  Next();
  auto node = std::make_unique<TKDXExprNodeBoolean>(negated ? eoNotIn : eoIn);
  node->AddOperand(std::move(value));
  if (IsWord(rwSelect)) {
    Restore(open);
    TNode sub = ParseSubselect(true, false);
    if (!sub) return nullptr;
    node->AddOperand(std::move(sub));
    return node;
  }
  for (;;) {
    TNode item = ParseListConstant();
    if (!item) item = ParseValue();
    if (!item) return nullptr;
    node->AddOperand(std::move(item));
    if (IsText(",")) {
      Next();
    } else if (IsText(")")) {
      Next();
      break;
    }
  }
  return node;
}

// Lists of many constants are the common IN list. An item that is one
// literal (a number with or without its sign, or a quoted text) directly
// before ',' or ')' is the constant ParseValue would reach through its
// alternatives, made here without them and without their memo entries and
// copies. Anything else leaves the position as it was, for ParseValue.
TKDXExpression::TNode TKDXExpression::ParseListConstant() {
  TDepthGuard guard(*this);  // the level ParseValue would take, for the same 30509
  const int32_t start = Save();
  const bool negate = IsText("-"), sign = negate || IsText("+");
  if (sign) Next();
  const bool number = Token.Kind == tktInt || Token.Kind == tktFloat;
  if (number || (Token.Kind == tktQuotedString && !sign)) {
    TNode item = ParseLiteral();
    if (IsText(",") || IsText(")")) return negate ? Negated(std::move(item), true) : std::move(item);
  }
  Restore(start);
  return nullptr;
}

TKDXExpression::TNode TKDXExpression::ParseExists() {
  if (!TakeWord(rwExists)) return nullptr;
  TNode sub = ParseSubselect(false, false);
  if (!sub) return nullptr;
  return Wrap(new TKDXExprNodeBoolean(eoExists), std::move(sub));
}

TKDXExpression::TNode TKDXExpression::ParseOperand() {
  // A sub-select that does not fit leaves the token where it began.
  if (TNode sub = ParseSubselect(true, true)) return sub;
  if (TNode null = ParseNull()) return null;
  return ParseValue();
}

TKDXExpression::TNode TKDXExpression::ParseNull() {
  if (IsWord(rwNull)) {
    Next();
    return MakeNull(bftInteger);
  }
  const TKDXVariant* p = ParamValue(Token);
  if (p && p->IsNull()) {
    TNode c = MakeNull(p->DataType() == bftNone ? bftInteger : p->DataType());
    Next();
    return c;
  }
  return nullptr;
}

TKDXExpression::TNode TKDXExpression::ParseSubqueryPrimary() { return ParseSubselect(true, false); }

TKDXExpression::TNode TKDXExpression::ParseSubselect(bool OneColumn, bool OneRow) {
  // Nearly every operand is tried as a sub-select first: a token that can
  // start none answers at once, without a memo entry.
  if (!IsText("(") && !IsWord(rwSelect)) return nullptr;
  // Making a sub-select parses its whole SELECT and plans it once; the
  // alternatives tried at one position share that work through Memo.
  TNode node = Memo(mrSubselect, [this]() -> TNode {
    int32_t opened = 0;
    for (; IsText("("); ++opened) Next();
    if (!IsWord(rwSelect)) return nullptr;
    // Sub-selects run other statements; filters and defaults must never do
    // that, so only a statement's expression (one with a query) makes them.
    const TKDXSubqueryMaker maker = KDXSubqueryMaker();
    if (!FQuery || !maker) RaiseAt(30507, "Sub-queries are not supported here at line %d, column %d", {});
    TNode sub = maker(FQuery, *Lexer);
    ReadToken();
    for (; opened > 0; --opened) Next();  // the closing parentheses; the lexer checked the balance
    return sub;
  });
  if (auto* sub = static_cast<TKDXExprSubquery*>(node.get())) {
    sub->SetDemands(OneColumn, OneRow);
  }
  return node;
}

// ---- values ----

TKDXExpression::TNode TKDXExpression::ParseValue() {
  return Memo(mrValue, [this]() -> TNode {
    TDepthGuard guard(*this);
    return FirstOf({&TKDXExpression::ParseNumericExpression, &TKDXExpression::ParseDateArithmetic,
                    &TKDXExpression::ParseDateTimeValue, &TKDXExpression::ParseStringExpression,
                    &TKDXExpression::ParseTruthValue, &TKDXExpression::ParseNull, &TKDXExpression::ParseMimeToBin});
  });
}

TKDXExpression::TNode TKDXExpression::ParseNumericExpression() {
  const int32_t start = Save();
  TNode result = ParseSum();
  if (!result) Restore(start);
  return result;
}

TKDXExpression::TNode TKDXExpression::ParseSum() {
  TNode first = ParseTerm();
  if (!first) return nullptr;
  TNode result = std::move(first);
  if (IsText("+") || IsText("-")) {
    auto sum = std::make_unique<TKDXExprNodeArithmetic>(eoSum);
    sum->AddOperand(std::move(result));
    while (IsText("+") || IsText("-")) {
      const bool minus = IsText("-");
      if (!minus) Next();  // a '-' stays for the factor to read as a sign
      TNode term = ParseTerm(minus);
      if (!term) return nullptr;
      sum->AddOperand(std::move(term));
    }
    result = std::move(sum);
  }
  if (IsText("||")) return nullptr;
  return result;
}

TKDXExpression::TNode TKDXExpression::ParseTerm(bool Subtracted) {
  TNode result = ParseFactor(Subtracted);
  TDepthGuard chain(*this, 0);
  while (result && (IsText("*") || IsText("/"))) {
    const TKDXExprOperator op = IsText("*") ? eoMultiply : eoDivide;
    chain.Link();
    Next();
    TNode factor = ParseFactor();
    if (!factor) return nullptr;
    result = Wrap(new TKDXExprNodeArithmetic(op), std::move(result), std::move(factor));
  }
  return result;
}

TKDXExpression::TNode TKDXExpression::ParseFactor(bool Subtracted) {
  bool negate = false;
  if (IsText("+")) {
    Next();
  } else if (IsText("-")) {
    negate = true;
    Next();
  }
  const bool number = Token.Kind == tktInt || Token.Kind == tktFloat;
  TNode primary = ParseNumericPrimary();
  if (!primary || !negate) return primary;
  const bool literal = number && !Subtracted && AsConst(primary.get());
  return Negated(std::move(primary), literal);
}


TKDXExpression::TNode TKDXExpression::Negated(TNode Primary, bool Literal) {
  TNode negated = Wrap(new TKDXExprNodeArithmetic(eoNegate), std::move(Primary));
  if (!Literal) return negated;
  // A minus written before a number is part of that number: as a constant it
  // lets an index serve comparisons and IN lists with negative values as it
  // serves positive ones. A subtraction stays one (a - b is exact where -b
  // alone may not be, and its errors name '-'), and a value the negation
  // cannot give stays a node, to fail where it is evaluated as before.
  try {
    return MakeConst(negated->GetValue());
  } catch (const Exception&) {
    return negated;
  }
}

TKDXExpression::TNode TKDXExpression::ParseNumericPrimary() {
  const int32_t start = Save();
  if (TNode primary = ParseValuePrimary()) {
    const TKDXExprNodeConst* c = AsConst(primary.get());
    if (!c || IsNumericBaseType(c->Value().DataType())) return primary;
    return nullptr;  // text and dates go to the string and date rules
  }
  Restore(start);
  return ParseNumericFunction();
}

TKDXExpression::TNode TKDXExpression::ParseValuePrimary() {
  return Memo(mrValuePrimary, [this]() -> TNode {
    return FirstOf({&TKDXExpression::ParseLiteral, &TKDXExpression::ParseColumnReference,
                    &TKDXExpression::ParseAggregate, &TKDXExpression::ParseSubqueryPrimary,
                    &TKDXExpression::ParseCoalesce, &TKDXExpression::ParseCase,
                    &TKDXExpression::ParseParenthesisedValue, &TKDXExpression::ParseCast});
  });
}

TKDXExpression::TNode TKDXExpression::ParseParenthesisedValue() {
  if (!IsText("(")) return nullptr;
  Next();
  TNode value = ParseValue();
  if (!value || !IsText(")")) return nullptr;
  Next();
  return value;
}

TKDXExpression::TNode TKDXExpression::ParseLiteral() {
  auto c = std::make_unique<TKDXExprNodeConst>();
  const TKDXVariant* p = ParamValue(Token);
  if (Token.Kind == tktInt || Token.Kind == tktFloat) {
    const char* first = Token.Text.data();
    const char* last = first + Token.Text.size();
    int64_t whole = 0;
    if (Token.Kind == tktInt && std::from_chars(first, last, whole).ec == std::errc()) {
      if (whole > -2147483647 && whole < 2147483647) {
        c->Value().Clear(bftInteger);
        c->Value().SetAsInteger(static_cast<int32_t>(whole));
      } else {
        c->Value().Clear(bftLargeInt);
        c->Value().SetAsLargeInt(whole);
      }
    } else {
      // Also integers beyond 64 bits; a number beyond the double range is
      // no literal at all.
      double real = 0;
      const auto result = std::from_chars(first, last, real);
      if (result.ec != std::errc() || result.ptr != last || !std::isfinite(real))
        RaiseAt(30064, "Unexpected token '%s' found at line %d, column %d", {Token.Text});
      c->Value().Clear(bftFloat);
      c->Value().SetAsDouble(real);
    }
  } else if (Token.Kind == tktQuotedString) {
    c->Value().Clear(bftString);
    c->Value().SetAsString(Token.Text);
  } else if (p && !p->IsNull() &&
             (p->IsNumeric() || p->IsString() || p->DataType() == bftBlob || p->DataType() == bftLogical)) {
    c->Value().Assign(*p, true);
  } else if (IsWord(rwDate) || IsWord(rwTime) || IsWord(rwTimestamp)) {
    const int16_t word = Token.Code;
    Next();
    const bool date = word == rwDate, time = word == rwTime;
    if (Token.Kind != tktQuotedString) {
      if (date)
        RaiseAt(20283, "Date string expected \"YYYY-MM-DD\", but found \"%s\" at line %d, column %d", {Token.Text});
      RaiseAt(time ? 20285 : 20287, "Time string expected \"HH:MM:SS\", but found \"%s\" at line %d, column %d",
              {Token.Text});
    }
    TDateTime value = 0;
    bool read = false;
    try {
      read = date ? TryParseDateDigits(Token.Text, value)
                  : time ? TryParseTimeDigits(Token.Text, value) : TryParseDateTimeDigits(Token.Text, value);
    } catch (const Exception&) {
      // Digits that name no real day or time (month 13) are no literal either.
    }
    if (!read) RaiseExpected(date ? 20284 : time ? 20286 : 20288, time ? "HH:MM:SS" : "YYYY-MM-DD");
    if (date) {
      c->Value().Clear(bftDate);
      c->Value().SetAsTDate(value);
    } else if (time) {
      c->Value().Clear(bftTime);
      c->Value().SetAsTTime(value);
    } else {
      c->Value().Clear(bftDateTime);
      c->Value().SetAsDateTime(value);
    }
  } else if (IsWord(rwTrue) || IsWord(rwFalse)) {
    c->Value().Clear(bftLogical);
    c->Value().SetAsBoolean(IsWord(rwTrue));
  } else if (IsWord(rwNull)) {
    c->Value().Clear(bftInteger);
  } else if (p && p->IsNull()) {
    c->Value().Clear(p->DataType() == bftNone ? bftInteger : p->DataType());
  } else {
    return nullptr;
  }
  Next();
  return c;
}

TKDXExpression::TNode TKDXExpression::ParseColumnReference() {
  auto isName = [](const TToken& T) {
    if (T.Kind == tktBracketedString) return true;
    if (T.Kind == tktReservedWord) return T.Code == NoReservedWord;  // a backquoted word
    if (T.Kind != tktString || T.Text.empty()) return false;
    // Operators are words of the lexer too, but never names.
    return std::string_view("=<>+-*/|!:?^%&~").find(T.Text[0]) == std::string_view::npos;
  };
  if (!isName(Token)) return nullptr;
  std::string qualifier, name = Token.Text;
  Next();
  if (Token.Kind == tktDot) {
    Next();
    if (IsEnd()) return nullptr;
    qualifier = name;
    name = Token.Text;
    Next();
  }
  if (IsText("(")) return nullptr;  // a call of something that is no function
  return std::make_unique<TKDXExprNodeField>(FCursor, qualifier, name);
}

TKDXExpression::TNode TKDXExpression::ParseAggregate() {
  TKDXExprOperator op;
  if (IsWord(rwCount)) op = eoAggCount;
  else if (IsWord(rwAvg)) op = eoAggAvg;
  else if (IsWord(rwMax)) op = eoAggMax;
  else if (IsWord(rwMin)) op = eoAggMin;
  else if (IsWord(rwSum)) op = eoAggSum;
  else return nullptr;
  Next();
  bool distinct = false;
  if (IsWord(rwDistinct)) {
    distinct = true;
    Next();
  }
  if (op == eoAggCount && !distinct && IsText("(")) {
    const int32_t open = Save();
    Next();
    if (IsText("*")) {
      Next();
      Expect(")", 30073);
      return std::make_unique<TKDXExprNodeAggregated>(eoCountAll, false);
    }
    Restore(open);
  }
  Expect("(", 30074);
  // DISTINCT is read inside the parentheses too, where SQL writes it.
  if (IsWord(rwDistinct)) {
    distinct = true;
    Next();
  }
  TNode argument = ParseValue();
  if (!argument) RaiseArgument(30102, OperatorName(op));
  Expect(")", 30075);
  auto node = std::make_unique<TKDXExprNodeAggregated>(op, distinct);
  node->AddOperand(std::move(argument));
  return node;
}

TKDXExpression::TNode TKDXExpression::ParseCast() {
  if (!TakeWord(rwCast)) return nullptr;
  if (!IsText("(")) return nullptr;
  Next();
  TNode value;
  if (IsWord(rwNull)) {
    value = MakeNull(bftInteger);
    Next();
    Next();  // AS or ',' after NULL
  } else {
    value = ParseValue();
    if (!value) return nullptr;
    if (IsText(",") || IsWord(rwAs)) Next();
  }
  const TKDXAdvancedFieldType type = IsEnd() ? aftNone : FindSqlTypeByName(Token.Text);
  if (!IsConvertibleAdvancedType(type))
    throw EKDXException::CreateFmt(30077, "Cannot convert an expression to specified type: '%s'",
                                   {AdvancedFieldTypeName(type)});
  Next();
  TNode size;
  if (IsText("(")) {
    Next();
    size = ParseNumericExpression();
    Next();  // the size's closing parenthesis
    Expect(")", 30465);
  } else {
    Expect(")", 30076);
  }
  return std::make_unique<TKDXExprNodeCast>(std::move(value), std::move(size), type);
}

TKDXExpression::TNode TKDXExpression::ParseCoalesce() {
  if (!TakeWord(rwCoalesce)) return nullptr;
  Expect("(", 20275);
  auto node = std::make_unique<TKDXExprNodeCase>();
  node->SetIsCoalesce(true);
  while (!IsText(")")) {
    TNode argument = ParseValue();
    // An argument that does not parse, or a command that ends first, stops
    // the rule with the ')' it still needs.
    if (!argument) RaiseExpected(20275, ")");
    node->AddCoalesceArgument(std::move(argument));
    if (IsText(",")) Next();
  }
  if (node->OperandCount() == 0) RaiseAt(20276, "COALESCE arguments are missing at line %d, column %d", {});
  Next();
  return node;
}

TKDXExpression::TNode TKDXExpression::ParseCase() {
  if (!TakeWord(rwCase)) return nullptr;
  auto node = std::make_unique<TKDXExprNodeCase>();
  const bool searched = IsWord(rwWhen);
  // Codes: [input, WHEN word, WHEN value, THEN word, THEN value, ELSE value, END word]
  const int32_t codes[2][7] = {{30467, 30468, 30469, 30470, 30469, 30471, 30472},
                               {0, 30473, 30474, 30475, 30476, 30477, 30478}};
  const int32_t* code = codes[searched ? 1 : 0];
  auto valueOr = [this](int32_t Code, const char* What) {
    TNode v = ParseValue();
    if (!v) RaiseAt(Code, std::string(What) + " for CASE function expected, but '%s' found at line %d, column %d",
                    {Token.Text});
    return v;
  };
  if (!searched) node->SetInput(valueOr(code[0], "Input expression"));
  if (!IsWord(rwWhen)) RaiseExpected(code[1], "WHEN");
  while (IsWord(rwWhen)) {
    Next();
    TNode when;
    if (searched) {
      when = ParseOrCondition();
      if (!when)
        RaiseAt(code[2], "Search Condition for CASE function expected, but '%s' found at line %d, column %d",
                {Token.Text});
    } else {
      when = valueOr(code[2], "When Expression");
    }
    if (!IsWord(rwThen)) RaiseExpected(code[3], "THEN");
    Next();
    node->AddWhenThen(std::move(when), valueOr(code[4], "When Expression"));
  }
  if (IsWord(rwElse)) {
    Next();
    node->SetElse(valueOr(code[5], "'Else Result Expression'"));
  }
  if (!IsWord(rwEnd)) RaiseExpected(code[6], "END");
  Next();
  return node;
}

// One argument in parentheses: the name is in hand.
TKDXExpression::TNode TKDXExpression::ParseCallArgument(TNode (TKDXExpression::*Rule)(), int32_t ParenCode,
                                                       int32_t ArgumentCode, int32_t CloseCode,
                                                       const std::string& Name, bool StringMessage) {
  TDepthGuard guard(*this);
  Next();
  Expect("(", ParenCode);
  TNode argument = (this->*Rule)();
  if (!argument) {
    if (StringMessage)
      RaiseAt(ArgumentCode, "String argument expected for function '%s', but '%s' found at line %d, column %d",
              {Name, Token.Text});
    RaiseArgument(ArgumentCode, Name);
  }
  Expect(")", CloseCode);
  return argument;
}

TKDXExpression::TNode TKDXExpression::ParseNumericFunction() {
  if (IsWord(rwPos) || IsWord(rwPosition)) {
    Next();
    TDepthGuard guard(*this);
    Expect("(", 30078);
    TNode needle = ParseStringExpression();
    if (!needle) RaiseArgument(30079, "POS");
    if (!IsText(",") && !IsWord(rwIn)) RaiseExpected(30080, ",' or 'IN");
    Next();
    TNode haystack = ParseStringExpression();
    if (!haystack) RaiseArgument(30081, "POS");
    Expect(")", 30082);
    return Wrap(new TKDXExprNodeStringFunction(eoPos), std::move(needle), std::move(haystack));
  }
  if (IsWord(rwExtract)) {
    Next();
    TDepthGuard guard(*this);
    Expect("(", 20277);
    const char* parts = "YEAR or MONTH or DAY or HOUR or MINUTE or SECOND";
    if (Token.Kind != tktReservedWord) RaiseExpected(20278, parts);
    const int16_t words[] = {rwYear, rwMonth, rwDay, rwHour, rwMinute, rwSecond};
    int part = -1;
    for (int i = 0; i < 6; ++i)
      if (Token.Code == words[i]) part = i;
    if (part < 0) RaiseExpected(20279, parts);
    Next();
    if (!IsWord(rwFrom)) RaiseExpected(20280, "FROM");
    Next();
    TNode value = ParseValuePrimary();
    if (!value) RaiseArgument(20281, "EXTRACT (... FROM ...)");
    Expect(")", 20282);
    return Wrap(new TKDXExprNodeDateFunction(eoExtract, "", static_cast<uint8_t>(part)), std::move(value));
  }
  if (IsWord(rwLength)) {
    TNode argument = ParseCallArgument(&TKDXExpression::ParseStringExpression, 30083, 30085, 30084, "LENGTH", false);
    return Wrap(new TKDXExprNodeStringFunction(eoLength), std::move(argument));
  }
  if (IsWord(rwLastAutoinc)) {
    // It opens a table by a name in the text: never from a filter or a
    // stored default, and not before the SQL layer can open tables.
    RaiseAt(30508, "LASTAUTOINC is not supported here at line %d, column %d", {});
  }
  if (IsWord(rwRowNum)) {
    Next();
    return std::make_unique<TKDXExprNodeSystem>(eoRowNum);
  }
  if (Token.Kind != tktReservedWord || Token.Code < rwAbs || Token.Code > rwSqrt) return nullptr;
  const auto op = static_cast<TKDXExprOperator>(eoAbs + (Token.Code - rwAbs));
  const std::string name = Token.Text;
  if (op == eoPower) {
    Next();
    TDepthGuard guard(*this);
    Expect("(", 20264);
    TNode base = ParseNumericExpression();
    if (!base) RaiseArgument(20265, name);
    if (!IsText(",")) RaiseAt(20267, "comma (\",\") expected but not found at line %d, column %d", {});
    Next();
    TNode exponent = ParseNumericExpression();
    if (!exponent) RaiseArgument(20268, name);
    Expect(")", 20266);
    return Wrap(new TKDXExprNodeArithmetic(eoPower), std::move(base), std::move(exponent));
  }
  if (op == eoRound) {
    Next();
    TDepthGuard guard(*this);
    Expect("(", 30502);
    auto node = std::make_unique<TKDXExprNodeArithmetic>(eoRound);
    TNode value = ParseNumericExpression();
    if (!value) RaiseArgument(30503, "ROUND");
    node->AddOperand(std::move(value));
    if (IsText(",")) {
      Next();
      TNode digits = ParseNumericExpression();
      if (!digits) RaiseArgument(30504, "ROUND");
      node->AddOperand(std::move(digits));
      if (IsText(",")) {
        Next();
        if (Token.Kind != tktReservedWord) RaiseArgument(30505, "ROUND");
        TKDXVariant mode(bftInteger);
        mode.SetAsInteger(Token.Code);
        node->AddOperand(MakeConst(mode));
        Next();
      }
    }
    Expect(")", 30506);
    return node;
  }
  TNode argument = ParseCallArgument(&TKDXExpression::ParseNumericExpression, 20261, 20262, 20263, name, false);
  return Wrap(new TKDXExprNodeArithmetic(op), std::move(argument));
}

// ---- strings and dates ----

TKDXExpression::TNode TKDXExpression::ParseStringExpression() {
  return Memo(mrStringExpression, [this]() -> TNode {
    const int32_t start = Save();
    TNode first = ParseStringPrimary();
    if (first && (IsText("||") || IsText("+"))) {
      auto concat = std::make_unique<TKDXExprNodeStringFunction>(eoConcat);
      concat->AddOperand(std::move(first));
      while (IsText("||") || IsText("+")) {
        Next();
        const int32_t at = Save();
        TNode next = ParseStringPrimary();
        if (next)
          concat->AddOperand(std::move(next));
        else
          Restore(at);  // one that does not parse is skipped
      }
      return concat;
    }
    Restore(start);
    return ParseStringPrimary();
  });
}

TKDXExpression::TNode TKDXExpression::ParseStringPrimary() {
  return Memo(mrStringPrimary, [this]() -> TNode {
    const int32_t start = Save();
    if (TNode value = ParseValuePrimary()) return value;
    Restore(start);
    if (TNode function = ParseStringFunction()) return function;
    Restore(start);
    return ParseDateTimeValue();
  });
}

TKDXExpression::TNode TKDXExpression::ParseStringFunction() {
  const std::pair<int16_t, TKDXExprOperator> simple[] = {
      {rwUpper, eoUpper}, {rwLower, eoLower}, {rwTrim, eoTrim}, {rwLTrim, eoLTrim}, {rwRTrim, eoRTrim}};
  for (auto [word, op] : simple)
    if (IsWord(word)) {
      TNode argument = ParseCallArgument(&TKDXExpression::ParseStringExpression, 30090, 30092, 30091,
                                         SQLReservedWords[word].data(), true);
      return Wrap(new TKDXExprNodeStringFunction(op), std::move(argument));
    }
  if (IsWord(rwSubstring)) {
    const std::string name = OperatorName(eoSubstring);
    Next();
    TDepthGuard guard(*this);
    Expect("(", 30098);
    auto node = std::make_unique<TKDXExprNodeStringFunction>(eoSubstring);
    TNode text = ParseStringExpression();
    if (!text) RaiseArgument(30099, name);
    node->AddOperand(std::move(text));
    if (!IsText(",") && !IsWord(rwFrom)) RaiseExpected(30100, ",' or 'from");
    Next();
    TNode start = ParseNumericExpression();
    if (!start) RaiseArgument(30101, name);
    node->AddOperand(std::move(start));
    if (IsText(",") || IsWord(rwFor)) {
      Next();
      TNode length = ParseNumericExpression();
      if (!length) RaiseArgument(30102, name);
      node->AddOperand(std::move(length));
      Expect(")", 30104);
    } else if (IsText(")")) {
      Next();
    } else {
      RaiseExpected(30103, ")' or ',' or 'FOR");
    }
    return node;
  }
  if (IsWord(rwToString)) {
    Next();
    TDepthGuard guard(*this);
    Expect("(", 30093);
    TNode value = ParseValue();
    if (!value) RaiseArgument(30094, OperatorName(eoToString));
    if (!IsText(",") && !IsWord(rwFrom)) RaiseExpected(30095, ",");
    Next();
    if (Token.Kind != tktQuotedString)
      RaiseAt(30096, "Const DateFormat string expected, but '%s' found at line %d, column %d", {Token.Text});
    const std::string format = Token.Text;
    Next();
    Expect(")", 30097);
    return Wrap(new TKDXExprNodeDateFunction(eoToString, format, 0), std::move(value));
  }
  return nullptr;
}

TKDXExpression::TNode TKDXExpression::ParseDateTimeValue() {
  return Memo(mrDateTimeValue, [this]() -> TNode {
    TKDXExprOperator op = eoNone;
    if (IsWord(rwSysDate) || IsWord(rwNow) || IsWord(rwCurrentTimestamp)) op = eoSysDate;
    else if (IsWord(rwCurrentTime)) op = eoCurrentTime;
    else if (IsWord(rwCurrentDate)) op = eoCurrentDate;
    if (op != eoNone) {
      Next();
      return std::make_unique<TKDXExprNodeDateFunction>(op, "", 0);
    }
    if (IsWord(rwToDate)) {
      Next();
      TDepthGuard guard(*this);
      Expect("(", 30105);
      TNode text = ParseStringExpression();
      if (!text) RaiseArgument(30107, "ToDate");
      Expect(",", 30108);
      if (Token.Kind != tktQuotedString)
        RaiseAt(30109, "Const DateFormat string expected, but '%s' found at line %d, column %d", {Token.Text});
      const std::string format = Token.Text;
      Next();
      Expect(")", 30106);
      return Wrap(new TKDXExprNodeDateFunction(eoToDate, format, 0), std::move(text));
    }
    const TKDXVariant* p = ParamValue(Token);
    if (p && !p->IsNull() && p->IsDateTime()) {
      TNode c = MakeConst(*p);
      Next();
      return c;
    }
    return nullptr;
  });
}

TKDXExpression::TNode TKDXExpression::ParseDateArithmetic() {
  TDepthGuard guard(*this);
  const int32_t start = Save();
  if (TNode date = ParseDateTimeValue()) {
    if (!IsText("+") && !IsText("-")) return nullptr;
    const bool minus = IsText("-");
    Next();
    TNode value = ParseValue();
    if (!value) return nullptr;
    TNode right = Wrap(new TKDXExprNodeArithmetic(minus ? eoNegate : eoSum), std::move(value));
    return Wrap(new TKDXExprNodeArithmetic(eoSum), std::move(date), std::move(right));
  }
  Restore(start);
  if (TNode text = ParseStringExpression()) {
    if (!IsText("-")) return nullptr;
    Next();
    TNode date = ParseDateTimeValue();
    if (!date) return nullptr;
    return Wrap(new TKDXExprNodeArithmetic(eoSum), std::move(text),
                Wrap(new TKDXExprNodeArithmetic(eoNegate), std::move(date)));
  }
  Restore(start);
  if (!IsText("(")) return nullptr;
  Next();
  TNode inner = ParseDateArithmetic();
  if (!inner) return nullptr;
  Expect(")", 30501);
  return inner;
}

TKDXExpression::TNode TKDXExpression::ParseMimeToBin() {
  if (!TakeWord(rwMimeToBin)) return nullptr;
  Expect("(", 30479);
  if (Token.Kind != tktQuotedString)
    RaiseAt(30480, "String argument expected for function '%s', but '%s' found at line %d, column %d",
            {"MimeToBin()", Token.Text});
  TKDXVariant text(bftString);
  text.SetAsString(Token.Text);
  Next();
  Expect(")", 30481);
  return std::make_unique<TKDXExprNodeBlob>(MakeConst(text));
}

}  // namespace orrivane
