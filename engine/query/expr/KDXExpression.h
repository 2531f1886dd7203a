// TKDXExpression: the one object through which the engine uses expressions.
//
// It owns one tree of TKDXExprNode (or none) and builds it from a dataset
// filter text, from the field and value lists of a Locate, from one
// field-versus-value comparison, or from the tokens of an SQL statement;
// binds it to an operator node, a cursor or a raw record buffer; evaluates
// it as a value or as a condition; does the surgery on AND conditions that
// the planners need (moving operands into operator nodes, taking out join
// keys); and compiles a condition for a table's scans (Compile).
//
// Texts that come from outside (filters typed by users, stored defaults)
// never reach other tables: sub-selects (outside SQL statements) and
// LASTAUTOINC are refused with 30507 / 30508, and a filter must be used up
// to its end (30064).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/query/expr/KDXExprNode.h"
#include "engine/query/lexer/KDXLexer.h"
#include "engine/storage/meta/KDXDefaultExpression.h"
#include "platform/rtl/Format.h"
#include "platform/rtl/Variant.h"

namespace orrivane {

struct TKDXStoredFieldTest;
struct TKDXCompiledFilter;

class TKDXCursor;
class TKDXSQLDataSet;

class TKDXExpression : public TKDXDefaultExpression {
 public:
  TKDXExpression() = default;
  // Adopts Root.
  explicit TKDXExpression(std::unique_ptr<TKDXExprNode> Root) : FRoot(std::move(Root)) {}
  ~TKDXExpression() override;
  TKDXExpression(const TKDXExpression&) = delete;
  TKDXExpression& operator=(const TKDXExpression&) = delete;

  // Frees the tree.
  void Clear() { FRoot.reset(); }
  TKDXExprNode* Root() const { return FRoot.get(); }

  // ---- building for a cursor (bound and prepared at once) ----
  // '=' comparisons of each ';'-listed field with its key value (one value,
  // or one element of a variant array per field), ANDed; Locate rule for
  // NULLs. 30112 when the counts differ.
  void BuildLocateCondition(TKDXCursor* Cursor, const std::string& KeyFields, const Variant& KeyValues,
                            bool CaseInsensitive, bool PartialKey);
  // Puts KeyValues in place of the key values of a condition that
  // BuildLocateCondition made, as it would have put them; false (nothing
  // changed) when they are not as many, or not an array where they were one
  // (or the reverse).
  bool RefillLocateCondition(const Variant& KeyValues);
  // One comparison (operator 1-6) of the field with a copy of Value.
  void BuildFieldComparison(TKDXCursor* Cursor, const std::string& FieldName, uint8_t Operator,
                            const TKDXVariant& Value);
  // Parses the first command of Text as a condition over Cursor's fields.
  // 30119 "Blank SQL command" without tokens; 30064 "Unexpected token '%s'
  // found at line %d, column %d" when the condition ends before the command.
  void ParseFilter(TKDXCursor* Cursor, const std::string& Text, bool CaseInsensitive, bool PartialCompare);

  // ---- parsing at a lexer position (SQL statements) ----
  // A condition; the lexer is left on the first token after it. 30118 at
  // the end of the command, 30066 when no condition parses.
  void ParseSearchCondition(TKDXSQLDataSet* Query, TKDXLexer& Lexer);
  // One value expression into Root (none when nothing parses); 30136 at the
  // end of the command. Does not clear an earlier root.
  void ParseValueExpression(TKDXSQLDataSet* Query, TKDXLexer& Lexer);
  // A parenthesised sub-select whose row gives values (no column or row
  // demand); the root is nullptr when no SELECT stands there. 30497 at the
  // end of the command; 30507 without a query (see KDXExprSubquery.h).
  void ParseSubquery(TKDXSQLDataSet* Query, TKDXLexer& Lexer);
  // Parses Text as one value expression with no query; true when it had one
  // command, something parsed, and at most the token in hand stood after
  // it. Never raises.
  bool TryParseValueExpression(const std::string& Text);

  // ---- evaluating and binding (nothing, nullptr, 0 or false without a root) ----
  // The root's value, valid until the next evaluation; a NULL becomes the
  // logical false unless KeepNull.
  TKDXVariant* GetValue(bool KeepNull);
  // 30110 "Value is Null" without a root.
  bool GetBoolean();
  void FetchRow();
  TKDXVariant* GetRowValue(int32_t Index);
  bool IsAggregated();
  bool IsCountAll();
  // The root is an aggregate call (KDXExprNode.h).
  bool IsAggregateCall() const;
  void ResetAggregate();
  void RestartRowCount();
  void Accumulate();
  void SetCount(int32_t Count);
  // Bind the root, then prepare it.
  void BindToOperator(TKDXAO* Node, TKDXAO* OuterNode, TKDXCursor* OuterCursor);
  void BindToCursor(TKDXCursor* Cursor, TKDXAO* OuterNode, TKDXCursor* OuterCursor);
  void BindToRecordBuffer(const uint8_t* Buffer, bool OuterFlag);
  // Counts the bindings to an operator or a cursor: a caller that kept the
  // count after its own binding knows whether another came since.
  uint64_t BindingCount() const { return FBindingCount; }
  // The last BindToCursor's binding made again, for a caller that knows it
  // still holds (the same cursor, outer node and outer cursor, their
  // columns as they were, no binding since by BindingCount): the columns
  // take their cursors' current buffers again and the root is prepared
  // again, no column looked up anew.
  void BindToSameCursor();
  TKDXAdvancedFieldType GetDataType();
  int32_t GetDataSize();
  int32_t GetPrecision();
  // No root, or an AND without operands.
  bool IsEmptyCondition() const;
  // The stored test of a condition "column = integer constant" (the root,
  // or one operand of an AND root) on a 32-bit integer column of Cursor:
  // the column's field number and the constant's four bytes. False when
  // there is none.
  bool StoredFieldTest(const TKDXCursor& Cursor, TKDXStoredFieldTest& Test) const;
  // The stored test of a condition "column LIKE 'prefix%'" (the root, or one
  // conjunct of an AND root) on a text column of Cursor: the column's field
  // number and the prefix's first bytes. Only where the LIKE's own rule
  // accepts no text that does not begin with those bytes: case-sensitive,
  // no ESCAPE, one '%' ending the pattern and no other wildcard, and a
  // prefix of characters no other character collates equal to (see
  // ByteExactLikeCharacter). False when there is none.
  bool StoredPrefixTest(const TKDXCursor& Cursor, TKDXStoredFieldTest& Test) const;
  bool IsFieldReference() const;
  // The root or one of its direct operands is a column reference.
  bool HasFieldReference() const;
  // 30198 "Node is not a field" unless the root is a column reference.
  void GetFieldReference(std::string& TableName, std::string& FieldName) const;
  bool UsesOnlyFields(const std::string& FieldList);
  void ResolveAliases(const std::vector<TKDXSelectListItem>& SelectList);

  // ---- restructuring AND conditions ----
  // Nested ANDs of an AND root become its operands, in order.
  void FlattenAnd();
  // ANDs Other's tree onto this one; Other is left empty.
  void AppendAnd(TKDXExpression& Other);
  // Moves each operand into the deepest operator node that can evaluate it.
  // Into an outer join's preserved input go only operands that read no
  // sub-select and no aggregate, and none at all when an operand reads
  // ROWNUM or RAND (their values depend on the rows evaluated before);
  // nothing goes into a padded input.
  void PushDownConditions(TKDXAO* Node, TKDXAO* OuterNode, TKDXCursor* OuterCursor, bool PushIntoInputs, bool Flag);
  // Takes the equi-join operands out and appends their columns to the two
  // lists; answers how many it took.
  int32_t ExtractJoinKeys(TKDXAO* LeftNode, TKDXAO* RightNode, TKDXFields& LeftFields, TKDXFields& RightFields);

  // ---- compiling for a table's scans ----
  // The condition, bound to Cursor, compiled for scans of its table over
  // IndexDefs as session SessionID sees them (KDXCompiledFilter.h). Its
  // conjuncts are the operands of the AND root, nested ANDs flattened (or
  // the root alone), numbered in order; every comparison and IS [NOT] NULL
  // among them is offered to every index for a condition on its first
  // column, and to every further column of indexes of several columns for
  // a key extension. The predicate evaluates this tree: the expression must
  // outlive it, and keep its shape while it is used.
  std::unique_ptr<TKDXCompiledFilter> Compile(const TKDXCursor& Cursor, const TKDXIndexDefs& IndexDefs,
                                              int32_t SessionID);

  // A constant ending in '*' compared with a text makes the comparison a
  // prefix one in the conditions parsed after this (ParseFilter sets it
  // from its argument).
  void SetPartialCompare(bool PartialCompare) { FPartialCompare = PartialCompare; }

 private:
  using TNode = std::unique_ptr<TKDXExprNode>;
  struct TMemoEntry {
    int32_t End = -1;  // where the rule left off; -1: not tried here yet
    TNode Node;        // nullptr: the rule failed here
  };

  // Parser primitives.
  void ReadToken();
  void Next();
  int32_t Save() const;
  void Restore(int32_t Position);
  bool IsWord(int16_t Code) const;
  // Steps over the reserved word Code when it is in hand.
  bool TakeWord(int16_t Code);
  bool IsText(const char* Text) const;
  bool IsEnd() const { return Token.Kind == tktNone; }
  void BeginParse(TKDXSQLDataSet* Query, TKDXLexer& Lexer);
  [[noreturn]] void RaiseAt(int32_t Code, std::string_view Fmt, std::initializer_list<FormatArg> Args) const;
  [[noreturn]] void RaiseExpected(int32_t Code, const std::string& Expected) const;
  [[noreturn]] void RaiseArgument(int32_t Code, const std::string& Function) const;
  void Expect(const char* Text, int32_t Code);
  // Runs Rule once per position, handing out copies of its result after that.
  template <typename TRule>
  TNode Memo(int Rule, TRule&& Parse);
  // Refuses runaway nesting before the stack does.
  struct TDepthGuard;

  // PushDownConditions into the preserved input of the outer join Node.
  void PushIntoPreservedInput(TKDXAO* Node, TKDXAO* OuterNode, TKDXCursor* OuterCursor, bool Flag);

  // Grammar rules: each returns a node, or nullptr when the text at the
  // position does not fit it.
  TNode ParseOrCondition();
  TNode ParseAndCondition();
  TNode ParseNotCondition();
  TNode ParseBooleanTest();
  TNode ParseBooleanPrimary();
  TNode ParsePredicate();
  // The first of Rules that parses, each tried from the same position.
  TNode FirstOf(std::initializer_list<TNode (TKDXExpression::*)()> Rules);
  TNode ParseTruthValue();
  // Left Op, then ALL, ANY or SOME and a sub-select; Left is taken only
  // when the result is not nullptr.
  TNode ParseQuantifiedComparison(TNode& Left, TKDXExprOperator Op);
  TNode ParseComparison();
  TNode ParseLike();
  TNode ParseIsNull();
  TNode ParseBetween();
  TNode ParseIn();
  // One IN-list item that is a lone literal before ',' or ')', else nullptr
  // with the position unchanged.
  TNode ParseListConstant();
  TNode ParseExists();
  TNode ParseOperand();
  TNode ParseNull();
  TNode ParseValue();
  TNode ParseNumericExpression();
  TNode ParseSum();
  // Subtracted: the term follows a sum's minus, which its first factor reads
  // as its sign.
  TNode ParseTerm(bool Subtracted = false);
  TNode ParseFactor(bool Subtracted = false);
  // Primary negated; a Literal number's negation is folded into a constant
  // where the value allows.
  TNode Negated(TNode Primary, bool Literal);
  TNode ParseNumericPrimary();
  TNode ParseValuePrimary();
  TNode ParseLiteral();
  TNode ParseColumnReference();
  TNode ParseAggregate();
  TNode ParseCast();
  TNode ParseCoalesce();
  TNode ParseCase();
  TNode ParseNumericFunction();
  TNode ParseStringExpression();
  TNode ParseStringPrimary();
  TNode ParseStringFunction();
  TNode ParseDateTimeValue();
  TNode ParseDateArithmetic();
  TNode ParseMimeToBin();
  // A parenthesised sub-select as a value (one column).
  TNode ParseSubqueryPrimary();
  // Any number of "(", a sub-select, as many closing tokens; nullptr when
  // no SELECT stands there. 30507 outside an SQL statement.
  TNode ParseSubselect(bool OneColumn, bool OneRow);
  TNode ParseParenthesisedValue();
  TNode ParseCallArgument(TNode (TKDXExpression::*Rule)(), int32_t ParenCode, int32_t ArgumentCode,
                          int32_t CloseCode, const std::string& Name, bool StringMessage);

  TNode FRoot;
  uint64_t FBindingCount = 0;
  // Settings of the building operations, kept for the parse that follows.
  TKDXCursor* FCursor = nullptr;    // not owned; trees made with it are bound at once
  TKDXSQLDataSet* FQuery = nullptr;  // not owned
  bool FCaseInsensitive = false;
  bool FPartialCompare = false;
  bool FKeepNullCodes = true;
  TKDXLexer* Lexer = nullptr;  // set only while a parsing entry point runs
  TToken Token;                // the token in hand
  // The value rules' results by token position, counted from FMemoBase,
  // and rule: a flat table, since a parse tries nearly every position it
  // passes, and it keeps its room from one parse to the next.
  std::vector<TMemoEntry> FMemo;
  int32_t FMemoBase = 0;  // the position the parse began at
  int32_t FDepth = 0;      // nesting of the rules being parsed
  int32_t FTreeDepth = 0;  // depth of the tree they build, chains counted
};

// The statement of the default-value checks: Value is a non-empty text that
// parses as one value expression built only from constants, date functions
// and functions and operators of those, and whose value reads differently
// from the text itself (NOW, 1+1, 'x' are expressions; 123, abc, x are not).
bool IsExpressionDefault(const TKDXVariant& Value);

// Registers the expression services with the storage layer's hooks; the
// engine's start-up calls it once before any table is opened.
void RegisterExpressionServices();

}  // namespace orrivane
