// Parsing a SELECT text, single or compound, into its tree of query
// expressions.
#include "engine/sql/command/KDXSQLUnion.h"

#include <optional>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/query/expr/KDXSQLWords.h"
#include "engine/sql/operator/KDXAOUnion.h"
#include "engine/sql/command/KDXStatementWords.h"

namespace orrivane {

TKDXSQLUnion::TKDXSQLUnion(TKDXLexer& Lexer, TKDXSQLDataSet* Query) : TKDXSQLCursorCommand(Lexer, Query) {}

TKDXSQLUnion::~TKDXSQLUnion() = default;

// Parses the query expression, then the statement's ORDER BY. A lone SELECT hands its INTO target
// to the statement. In a compound query, any block that names an INTO target raises 20272.
void TKDXSQLUnion::Parse() {
  FRoot = ParseExpression();
  ParseOrderBy();
  // The ORDER BY after the last SELECT of a compound query belongs to the
  // whole statement.
  if (FOrderBy.empty() && FRoot->Right() && FRoot->Right()->Kind() == TKDXQueryExprNode::qkSelect)
    FOrderBy = FRoot->Right()->Select()->TakeOrderBy();
  if (FRoot->Kind() == TKDXQueryExprNode::qkSelect) {
    FInto = FRoot->Select()->Into();
    return;
  }
  bool into = false;
  FRoot->ForEachSelect([&](const TKDXSQLSelect& Select) { into = into || Select.Into().Named(); });
  if (into)
    throw EKDXException(20272,
                        "UNION subselect cannot contain INTO caluse. Use SELECT * INTO table FROM (select ... union "
                        "select ...) instead");
}

// Builds a left-associative chain of UNION and EXCEPT/MINUS. ParseTerm binds INTERSECT tighter, so
// A UNION B INTERSECT C EXCEPT D becomes (A UNION (B INTERSECT C)) EXCEPT D.
std::unique_ptr<TKDXQueryExprNode> TKDXSQLUnion::ParseExpression() {
  auto tree = ParseTerm();
  for (;;) {
    TKDXQueryExprNode::TKind kind;
    if (IsWord(swUnion))
      kind = TKDXQueryExprNode::qkUnion;
    else if (IsWord(swMinus) || IsWord(swExcept))
      kind = TKDXQueryExprNode::qkExcept;
    else
      return tree;
    // Steps past the operator word; a command that ends right after it raises.
    if (!NextToken()) RaiseUnexpectedEnd();
    auto node = std::make_unique<TKDXQueryExprNode>(kind);
    ParseOperatorOptions(*node);
    auto right = ParseTerm();
    // The tree built so far becomes the left operand, which is what makes the chain
    // left-associative.
    node->SetOperands(std::move(tree), std::move(right));
    tree = std::move(node);
  }
}

std::unique_ptr<TKDXQueryExprNode> TKDXSQLUnion::ParseTerm() {
  auto tree = ParsePrimary();
  while (IsWord(swIntersect)) {
    if (!NextToken()) RaiseUnexpectedEnd();
    auto node = std::make_unique<TKDXQueryExprNode>(TKDXQueryExprNode::qkIntersect);
    ParseOperatorOptions(*node);
    auto right = ParsePrimary();
    node->SetOperands(std::move(tree), std::move(right));
    tree = std::move(node);
  }
  return tree;
}

// Either a parenthesised query expression, parsed recursively at one more nesting level, or a
// single SELECT block.
std::unique_ptr<TKDXQueryExprNode> TKDXSQLUnion::ParsePrimary() {
  if (AtEnd()) RaiseUnexpectedEnd();
  if (FToken.Kind == tktLeftParenthesis) {
    std::optional<TKDXSubselectFacts::TNesting> level;
    EnterNesting(level);
    if (!NextToken()) RaiseUnexpectedEnd();
    auto inner = ParseExpression();
    // Only a ")" is consumed here; any other token is left for the caller to handle.
    if (FToken.Kind == tktRightParenthesis) NextToken();
    return inner;
  }
  // Anything other than "(" or SELECT raises 30194.
  if (!IsWord(rwSelect)) RaiseExpected(30194, "SELECT");
  auto node = std::make_unique<TKDXQueryExprNode>(Create<TKDXSQLSelect>(FLexer, FQuery));
  CurrentToken();
  return node;
}

// Reads the optional ALL, then CORRESPONDING, then BY followed by a name list. Each word is taken
// only if the one before it was present.
void TKDXSQLUnion::ParseOperatorOptions(TKDXQueryExprNode& Node) {
  if (TakeWord(rwAll)) Node.SetAll();
  if (!TakeWord(swCorresponding)) return;
  Node.SetCorresponding();
  if (!TakeWord(swBy)) return;
  // An ended command and a wrong token raise different errors.
  if (FToken.Kind != tktLeftParenthesis) {
    if (AtEnd()) RaiseUnexpectedEnd();
    RaiseExpected(30193, "(");
  }
  if (!NextToken()) RaiseUnexpectedEnd();
  std::vector<std::string> names;
  ParseNameList(names);
  Node.SetCorrespondingBy(std::move(names));
  if (FToken.Kind == tktRightParenthesis) NextToken();
}

std::unique_ptr<TKDXAONode> TKDXSQLUnion::BuildOperatorTree(TKDXTreeContext& Context, bool Live, bool KeepLeftover,
                                                            TKDXAO* OuterNode, TKDXCursor* OuterCursor) {
  // The ORDER BY and TOP are applied to the root only, after every operand is built.
  auto root = BuildNode(*FRoot, Context, Live, KeepLeftover, OuterNode, OuterCursor);
  ApplyOrderBy(*root);
  // The window of a TOP over the SELECT's rows: ignored where an ORDER BY
  // or DISTINCT must see every row first.
  if (FRowLimit >= 0 && FRoot->Kind() == TKDXQueryExprNode::qkSelect && !root->HasTop()) root->SetTop(1, FRowLimit);
  // FAnyRowOnly is applied last, to the finished root.
  if (FAnyRowOnly) root->ReadAnyRowOnly();
  return root;
}

std::unique_ptr<TKDXAONode> TKDXSQLUnion::BuildNode(const TKDXQueryExprNode& Node, TKDXTreeContext& Context, bool Live,
                                                    bool KeepLeftover, TKDXAO* OuterNode, TKDXCursor* OuterCursor) {
  if (Node.Kind() == TKDXQueryExprNode::qkSelect)
    return Node.Select()->BuildOperatorTree(Context, Live, KeepLeftover, OuterNode, OuterCursor);
  // Operands are always built with Live true, whatever the caller passed. Only a SELECT at the
  // root sees the caller's Live.
  auto left = BuildNode(*Node.Left(), Context, true, KeepLeftover, OuterNode, OuterCursor);
  auto right = BuildNode(*Node.Right(), Context, true, KeepLeftover, OuterNode, OuterCursor);
  const TKDXSetOperation operation = Node.Kind() == TKDXQueryExprNode::qkUnion    ? soUnion
                                     : Node.Kind() == TKDXQueryExprNode::qkExcept ? soExcept
                                                                                : soIntersect;
  TKDXFields columns;
  for (const std::string& name : Node.CorrespondingBy()) columns.push_back({"", name});
  // Duplicates are removed unless ALL was given. With no BY list the column list is passed as
  // null; the listed names carry an empty table qualifier.
  return std::make_unique<TKDXAOUnion>(std::move(left), std::move(right), operation, Node.Corresponding(), !Node.All(),
                                       columns.empty() ? nullptr : &columns);
}

// True when any block reports an outer join's ON reading outside it. Once one block has said so,
// || stops calling the rest.
bool TKDXSQLUnion::JoinOnReadsOutside() {
  bool reads = false;
  FRoot->ForEachSelect([&](TKDXSQLSelect& Select) { reads = reads || Select.JoinOnReadsOutside(); });
  return reads;
}

// Simple only if every block is simple; && stops asking after the first block that is not.
bool TKDXSQLUnion::IsSimpleSelect() {
  bool simple = true;
  FRoot->ForEachSelect([&](TKDXSQLSelect& Select) { simple = simple && Select.IsSimpleSelect(); });
  return simple;
}

}  // namespace orrivane
