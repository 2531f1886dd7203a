// TKDXExprSubquery: what the condition nodes and the parser know of a
// sub-select inside an expression, and the hook through which the SQL
// layer makes one.
//
// A sub-select runs a SELECT statement, which belongs to the SQL layer
// above this one. The SQL layer derives the real node from this class and
// registers a maker; the parser calls the maker only while it parses an SQL
// statement (a query is set). Filters and stored defaults never reach it: a
// sub-select there raises 30507 "Sub-queries are not supported here at line
// %d, column %d", as it does when no maker is registered.
//
// The tests answer in three values (0 false, 1 true, 2 NULL), as SQL has it:
//   IN: true when some row's first column equals the probe; otherwise NULL
//       when the probe is NULL or a row holds NULL, and the result is not
//       empty; otherwise false.
//   ANY / SOME: true when the comparison holds for some row; otherwise NULL
//       when it was unknown (a NULL) for some row; false otherwise, and
//       over an empty result.
//   ALL: false when some row breaks the comparison; otherwise NULL when it
//       was unknown for some row; true otherwise, and over an empty result.
#pragma once

#include <cstdint>
#include <memory>
#include <deque>

#include "engine/query/expr/KDXExprConditions.h"
#include "engine/query/expr/KDXExprNode.h"

namespace orrivane {

class TKDXLexer;
class TKDXSQLDataSet;

class TKDXExprSubquery : public TKDXExprNode {
 public:
  TKDXExprSubquery() : TKDXExprNode(TKind::Subselect) {}

  // The result has at least one row.
  virtual bool Exists() = 0;
  // Probe against the first result column (see the file comment).
  virtual int IsIn(const TKDXVariant& Probe) = 0;
  // Probe Operator (1-6) each row's first column, under Quantifier (see
  // the file comment).
  virtual int CompareQuantified(TKDXExprOperator Operator, TKDXQuantifier Quantifier, const TKDXVariant& Probe) = 0;

  // Set by the parser for the place the sub-select stands in: an operand of
  // a predicate demands one column and one row, a value or an IN or
  // quantified test one column, EXISTS and a row of values neither.
  void SetDemands(bool OneColumn, bool OneRow) {
    FOneColumn = OneColumn;
    FOneRow = OneRow;
  }
  bool OneColumn() const { return FOneColumn; }
  bool OneRow() const { return FOneRow; }

 private:
  bool FOneColumn = false;
  bool FOneRow = false;
};

// Node as a sub-select; null when it is none.
inline TKDXExprSubquery* AsSubquery(TKDXExprNode* Node) {
  return Node && Node->Kind() == TKDXExprNode::TKind::Subselect ? static_cast<TKDXExprSubquery*>(Node) : nullptr;
}
inline const TKDXExprSubquery* AsSubquery(const TKDXExprNode* Node) {
  return Node && Node->Kind() == TKDXExprNode::TKind::Subselect ? static_cast<const TKDXExprSubquery*>(Node)
                                                                 : nullptr;
}

// Makes the sub-select whose SELECT word is the lexer's token in hand; the
// node parses the whole SELECT once and leaves the lexer on the first token
// after it.
using TKDXSubqueryMaker = std::unique_ptr<TKDXExprSubquery> (*)(TKDXSQLDataSet* Query, TKDXLexer& Lexer);

// Registers the process's maker (nullptr: none). Set once by the SQL layer;
// a plain function, so nothing is borrowed.
void SetKDXSubqueryMaker(TKDXSubqueryMaker Maker);
TKDXSubqueryMaker KDXSubqueryMaker();

// The tests over the values of a first result column, in result order
// (three values, see the file comment); the sub-select node answers
// through them.
int SubqueryIn(const std::deque<TKDXVariant>& Column, const TKDXVariant& Probe);
int SubqueryQuantified(const std::deque<TKDXVariant>& Column, TKDXExprOperator Operator,
                       TKDXQuantifier Quantifier, const TKDXVariant& Probe);

}  // namespace orrivane
