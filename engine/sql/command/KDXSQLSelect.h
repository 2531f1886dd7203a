// TKDXSQLSelect: one SELECT block, parsed.
//
// The clauses are read in a fixed order: SELECT [ALL | DISTINCT]
// [TOP count [, first]] list [INTO [MEMORY [IMMEDIATE]] [db.]table]
// FROM references [WHERE c] [GROUP BY columns] [HAVING c] [ORDER BY ...].
// Select-list pseudonyms used in WHERE, HAVING and ON stand for the
// expressions they name. A plain column that repeats an earlier plain column
// stays an expression of its own and, without a pseudonym, is named
// name_1 (name_2, ... when taken).
//
// Errors (EKDXException; "at line %d, column %d" of the offending token):
//   30155 "Blank SQL command"
//   30156 "SQL token expected, but '%s' found ..." (no SELECT)
//   30158, 30159 "Integer expected, but '%s' found ..." (TOP count, first row)
//   30164 "Field list expected, but '%s' found ..." (no first item)
//   30163 "Field name expected, but '%s' found ..." (no item after a comma)
//   30160 "Expression expected, but '%s' found ..." (an item that does not parse)
//   30162 "Field pseudonym expected, but '%s' found ..." (after AS)
//   30165, 30166 "Table name expected, but '%s' found ..." (INTO; after the dot)
//   30184 "Token '%s' expected, but '%s' found ..." (FROM)
//   30180, 30181, 30182 "Table name expected, but '%s' found ..." (FROM name; after
//         MEMORY; after the dot), 30183 the same for no reference after a comma
//   30178 "Quoted password expected (for PASSWORD "passwordData"), but '%s' found ..."
//   30179 "Table name expected, but '%s' found ..." (nothing inside "(")
//   30175 "Token '%s' expected, but '%s' found ..." (JOIN), 30176 no reference after
//         JOIN, 30167 "Token '%s' expected, but '%s' found ..." ("(" after USING)
//   30185 "Token '%s' expected, but '%s' found ..." (BY after GROUP)
//   30509 "Expression nested too deeply at line %d, column %d" (a derived
//         table's SELECT or a FROM parenthesis beyond the nesting limit)
//   30514 a parameter where a table name belongs (TKDXSQLCommand)
//   30161 the command ends where a token is required
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/query/expr/KDXExpression.h"
#include "engine/sql/command/KDXSQLCursorCommand.h"
#include "engine/sql/command/KDXTableReference.h"

namespace orrivane {

class TKDXSQLSelect : public TKDXSQLCursorCommand {
 public:
  TKDXSQLSelect(TKDXLexer& Lexer, TKDXSQLDataSet* Query);
  ~TKDXSQLSelect() override;

  void Parse() override;
  bool IsSimpleSelect() override;
  // The last plan, made alone, found an outer join's ON (here or in a
  // derived table) reading a column from outside the join.
  bool JoinOnReadsOutside() const { return FJoinOnLeftover; }
  // The FROM tree, WHERE placed as deep as it goes, grouping, the select
  // list, HAVING, ORDER BY and TOP (see the source for the order). Raises
  // 20270 "ON condition for JOIN is not applicable", 20244 "'Having'
  // condition is not applicable" and 30144 "Search condition is not
  // applicable" for conditions no node can evaluate.
  std::unique_ptr<TKDXAONode> BuildOperatorTree(TKDXTreeContext& Context, bool Live, bool KeepLeftover,
                                                TKDXAO* OuterNode, TKDXCursor* OuterCursor) override;

  // Moves this block's ORDER BY out (to the compound statement around it).
  std::vector<TKDXOrderByItem> TakeOrderBy() { return std::move(FOrderBy); }

  // The clauses as parsed.
  bool Distinct() const { return FDistinct; }
  int32_t TopRowCount() const { return FTopRowCount; }  // -1: no TOP
  int32_t TopFirstRow() const { return FTopFirstRow; }  // 1-based; -1: none
  bool SelectAll() const { return FSelectAll; }         // the list was "*"
  const std::vector<TKDXSelectListItem>& Items() const { return FItems; }
  const std::vector<std::unique_ptr<TKDXTableReference>>& From() const { return FFrom; }
  const TKDXExpression* Where() const { return FWhere.get(); }
  const TKDXFields& GroupBy() const { return FGroupBy; }
  const TKDXExpression* Having() const { return FHaving.get(); }

 private:
  void ParseTop();
  void ParseSelectList();
  void ParseSelectItem(int32_t MissingCode);
  void NameRepeatedColumn(TKDXSelectListItem& Item) const;
  void ParseInto();
  void ParseFrom();
  std::unique_ptr<TKDXTableReference> ParseReference(int32_t MissingCode);
  std::unique_ptr<TKDXTableReference> ParseReferencePrimary(int32_t MissingCode);
  void ParseJoins(std::unique_ptr<TKDXTableReference>& Reference);
  int32_t TakeInteger(int32_t Code);
  void ResolveAliases();
  void ResolveAliasesIn(TKDXTableReference& Reference);
  std::unique_ptr<TKDXAONode> BuildFromTree(TKDXTreeContext& Context, TKDXAO* OuterNode, TKDXCursor* OuterCursor);
  // KeepOnLeftover: what a join's ON cannot place in its subtree stays in
  // the ON for the join around it instead of raising 20270.
  std::unique_ptr<TKDXAONode> BuildReference(TKDXTableReference& Reference, TKDXTreeContext& Context,
                                             TKDXAO* OuterNode, TKDXCursor* OuterCursor, bool KeepOnLeftover = false);
  std::unique_ptr<TKDXAONode> BuildJoin(TKDXTableReference& Reference, TKDXTreeContext& Context, TKDXAO* OuterNode,
                                        TKDXCursor* OuterCursor, bool KeepOnLeftover);
  bool NeedsGrouping() const;
  bool HasComputedItem() const;
  // GROUP BY names a computed, non-aggregated item by its pseudonym, and no
  // column of Tree has that name.
  bool GroupsByComputedPseudonym(TKDXAONode& Tree) const;

  // Turns shown columns that Tree lacks into computed items, for a
  // sub-select that shows columns of the enclosing query.
  void ComputeEnclosingColumns(TKDXAO& Tree);
  // Some computed item can be evaluated neither in Tree nor in the
  // enclosing query's node or cursor (which also marks the columns each
  // item takes from the enclosing query).
  bool SelectListNeedsMore(TKDXAO* Tree, TKDXAO* OuterNode, TKDXCursor* OuterCursor);

  bool FDistinct = false;
  int32_t FTopRowCount = -1;
  int32_t FTopFirstRow = -1;
  bool FSelectAll = false;
  std::vector<TKDXSelectListItem> FItems;
  std::vector<std::unique_ptr<TKDXTableReference>> FFrom;
  std::unique_ptr<TKDXExpression> FWhere;
  TKDXFields FGroupBy;
  std::unique_ptr<TKDXExpression> FHaving;
  bool FNonSimpleSource = false;  // a derived table is not a simple select

  // The last plan stopped before the select list, which names columns of an
  // enclosing query the plan was not given: the SELECT is not simple.
  bool FSelectListLeftover = false;
  // Planned alone, an outer join's ON (here or in a derived table) reads a
  // column the join does not have: the SELECT reads an enclosing row there.
  bool FJoinOnLeftover = false;
};

}  // namespace orrivane
