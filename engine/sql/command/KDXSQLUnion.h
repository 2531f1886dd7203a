// TKDXSQLUnion: the statement made for every SELECT text, single or
// compound, with its tree of query expressions.
//
//   expression := term { (UNION | MINUS | EXCEPT) [ALL] [CORRESPONDING [BY (names)]] term }
//   term       := primary { INTERSECT [ALL] [CORRESPONDING [BY (names)]] primary }
//   primary    := "(" expression [")"] | SELECT block
// INTERSECT binds tighter than UNION and EXCEPT; operators associate to the
// left. An ORDER BY written after the last SELECT of a compound query sorts
// the whole result: it moves from that SELECT to the statement.
//
// Errors (EKDXException):
//   30194 "Token '%s' expected, but '%s' found at line %d, column %d" (SELECT)
//   30193 the same with "(" (after BY)
//   30509 "Expression nested too deeply at line %d, column %d" (a parenthesis
//         beyond the nesting limit)
//   20272 "UNION subselect cannot contain INTO caluse. Use SELECT * INTO table
//         FROM (select ... union select ...) instead" (INTO in a compound query)
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/command/KDXSQLCursorCommand.h"
#include "engine/sql/command/KDXSQLSelect.h"

namespace orrivane {

// A node of a compound query: a SELECT, or a set operation on two
// operands with its options.
class TKDXQueryExprNode {
 public:
  enum TKind : uint8_t { qkSelect = 0, qkUnion = 1, qkExcept = 2, qkIntersect = 3 };

  // A SELECT node owning Select.
  explicit TKDXQueryExprNode(std::unique_ptr<TKDXSQLSelect> Select) : FSelect(std::move(Select)) {}
  // A set operation of kind Kind (not qkSelect), its operands set later
  // (SetOperands).
  explicit TKDXQueryExprNode(TKind Kind) : FKind(Kind) {}

  TKind Kind() const { return FKind; }
  // Operators only; nullptr for a SELECT.
  const TKDXQueryExprNode* Left() const { return FLeft.get(); }
  const TKDXQueryExprNode* Right() const { return FRight.get(); }
  void SetOperands(std::unique_ptr<TKDXQueryExprNode> Left, std::unique_ptr<TKDXQueryExprNode> Right) {
    FLeft = std::move(Left);
    FRight = std::move(Right);
  }
  bool All() const { return FAll; }
  void SetAll() { FAll = true; }
  bool Corresponding() const { return FCorresponding; }
  void SetCorresponding() { FCorresponding = true; }
  // CORRESPONDING BY (names); empty when none.
  const std::vector<std::string>& CorrespondingBy() const { return FCorrespondingBy; }
  void SetCorrespondingBy(std::vector<std::string> Names) { FCorrespondingBy = std::move(Names); }
  // qkSelect only; owned by the node, changed by the statement.
  TKDXSQLSelect* Select() const { return FSelect.get(); }

  // Calls Visit on every SELECT of the subtree, left to right.
  template <typename F>
  void ForEachSelect(F&& Visit) const {
    if (FSelect) Visit(*FSelect);
    if (FLeft) FLeft->ForEachSelect(Visit);
    if (FRight) FRight->ForEachSelect(Visit);
  }

 private:
  TKind FKind = qkSelect;
  std::unique_ptr<TKDXQueryExprNode> FLeft;
  std::unique_ptr<TKDXQueryExprNode> FRight;
  bool FAll = false;
  bool FCorresponding = false;
  std::vector<std::string> FCorrespondingBy;
  std::unique_ptr<TKDXSQLSelect> FSelect;
};

class TKDXSQLUnion : public TKDXSQLCursorCommand {
 public:
  TKDXSQLUnion(TKDXLexer& Lexer, TKDXSQLDataSet* Query);
  ~TKDXSQLUnion() override;

  void Parse() override;
  bool IsSimpleSelect() override;
  // The last plan of one of its SELECTs found an outer join's ON reading
  // outside the join (see TKDXSQLSelect).
  bool JoinOnReadsOutside();
  // Each SELECT's tree (live as asked for a single SELECT, live for the
  // operands of a set operation) joined by set-operation nodes; then the
  // statement's ORDER BY on the root.
  std::unique_ptr<TKDXAONode> BuildOperatorTree(TKDXTreeContext& Context, bool Live, bool KeepLeftover,
                                                TKDXAO* OuterNode, TKDXCursor* OuterCursor) override;

  const TKDXQueryExprNode& Root() const { return *FRoot; }

 private:
  std::unique_ptr<TKDXQueryExprNode> ParseExpression();
  std::unique_ptr<TKDXQueryExprNode> ParseTerm();
  std::unique_ptr<TKDXQueryExprNode> ParsePrimary();
  // [ALL] [CORRESPONDING [BY (names)]] after an operator word.
  void ParseOperatorOptions(TKDXQueryExprNode& Node);
  std::unique_ptr<TKDXAONode> BuildNode(const TKDXQueryExprNode& Node, TKDXTreeContext& Context, bool Live,
                                        bool KeepLeftover, TKDXAO* OuterNode, TKDXCursor* OuterCursor);

  std::unique_ptr<TKDXQueryExprNode> FRoot;
};

}  // namespace orrivane
