// TKDXAOGroupBy: the groups of a GROUP BY and their aggregates.
//
// The child is read sorted on the group columns, so that a group is a run
// of rows with equal keys (NULL keys are equal: the NULL rows make one
// group). Each output row is the child's last row of its group, read while
// the aggregates (COUNT(*), COUNT, SUM, AVG, MIN, MAX and their DISTINCT
// forms, in the select list and in the HAVING filter) hold the group's
// results; HAVING then decides, as the node's filter, which groups stay.
// Without GROUP BY columns the whole input is one group, which yields its
// row even over no rows (COUNT(*) = 0); with GROUP BY columns, no rows make
// no groups.
//
// Group columns over a stored table or a join's result table are grouped
// without sorting the table: one pass in stored order hashes each row to
// its group (a hash that equal keys share, texts hashed by their collation
// keys; the comparison decides which group of a hash a row joins), each
// group keeping copies of the aggregated expressions (and of HAVING) and the place
// of its last row; the groups are then produced in the order of their keys
// (NULL lowest), each read at its last row, so that the rows are those of
// the sorted way. Beyond a bound on the number of groups the table is
// sorted after all.
//
// Where nothing but the group columns is read from the rows (COUNT(*), or
// aggregates over group columns) and an index over exactly those columns
// keeps their whole values in its keys, the rows come in that index's
// order made from its keys, and are grouped the sorted way: no record is
// read at all. A row then stands for a run of equal keys and is
// accumulated once for each of them, so what is kept grows with the
// groups, not with the records.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/sql/operator/KDXAONode.h"

namespace orrivane {

class TKDXExprNodeAggregated;

class TKDXAOGroupBy : public TKDXAONode {
 public:
  // Child: the rows to group. GroupFields: the GROUP BY columns (nullptr or
  // empty: one group over all rows); a name that is no column of the child
  // may be the pseudonym of an item of Items naming a column. Every column
  // of the child becomes a hidden column of the node; the group columns are
  // shown and the child is sorted on them. Raises 20245 for a name that
  // resolves to nothing.
  TKDXAOGroupBy(std::unique_ptr<TKDXAONode> Child, const std::vector<TKDXSelectListItem>& Items,
                const TKDXFields* GroupFields);
  ~TKDXAOGroupBy() override;

  bool IsGroupBy() const override { return true; }
  void Open(bool IsRoot, TKDXAO* OuterNode, TKDXCursor* OuterCursor) override;
  // Every expression item, aggregated or not, becomes a column; DISTINCT
  // removes equal group rows. Raises 20269 for an expression over columns outside the
  // group columns, 10342 for a plain column outside them, 10341 for a name
  // that no longer resolves.
  void SetSelectList(std::vector<TKDXSelectListItem>& Items, bool Distinct) override;

 protected:
  // 10340 when two group keys cannot be compared.
  void InternalFirst() override;
  void InternalNext() override;
  bool InternalEof() override { return FAtEnd; }
  // Open chooses the way of grouping again; each reading starts its groups
  // afresh.
  bool CanReopen() const override { return true; }
  int64_t InternalRecordCount() override { return FLeft ? FLeft->RecordCount() : 0; }

 private:
  // Some column is aggregated and every aggregated column is a lone
  // COUNT(*): the single group's count is the child's record count.
  bool IsCountAllOnly() const;
  // The single group's row count for IsCountAllOnly, the child on its first
  // row where a column reads it.
  int64_t ChildRowCount();
  // Some shown column (or HAVING) may read the child's current row once the
  // single group is read: every shown column but a lone aggregate call may.
  bool ReadsChildRow() const;
  void ResetGroup();
  void AccumulateRow();
  // An aggregated column's expression; when it is an aggregate of a column
  // read as it is from a stored table, also its root and that column, which
  // a row reads there itself rather than through the nodes passing it up:
  // a column of an integer type (without DISTINCT) as a number, handed to
  // the aggregate without making a value; another into Value.
  struct TAccumulated {
    TKDXExpression* Expression = nullptr;         // not owned
    TKDXExprNodeAggregated* Aggregate = nullptr;  // not owned; null: the expression accumulates
    TDirectColumn Column;
    TKDXBaseFieldType Type = bftNone;  // the integer type read as a number; bftNone: read into Value
    std::unique_ptr<TKDXVariant> Value;  // its buffer serves the next row
  };
  // The aggregated columns in link order, gathered again only once the
  // links changed (entering a hashed group swaps them), the child was
  // opened again outside a tree kept for reopening, or a reading finds a
  // column of the tree changed: a row's accumulation walks these, not
  // every link.
  const std::vector<TAccumulated>& AggregatedExpressions();
  TAccumulated Accumulated(TKDXExpression& Expression) const;
  // Reads the group starting at the child's current row; leaves the child on
  // the group's last row.
  void CollectGroup();
  // Each of the child's rows, once read, is a group of its own: the rows
  // are runs of equal keys (RowsAreKeyRuns) and every group column is of a
  // whole type (IsWholeBaseType: equal values only with equal bytes), so
  // rows that follow each other hold different keys.
  bool RowsAreGroups();
  void ReadKey(std::vector<TKDXVariant>& Key);
  // Two values of group column Column (an index into FGroupColumns), NULL
  // lowest; 10340 when they cannot be compared.
  TKDXCompareResult CompareValues(size_t Column, const TKDXVariant& A, const TKDXVariant& B);
  // Two group keys in the group columns' order, NULL lowest; 10340 when two
  // values cannot be compared.
  TKDXCompareResult CompareKeys(const std::vector<TKDXVariant>& A, const std::vector<TKDXVariant>& B);
  bool KeysEqual(const std::vector<TKDXVariant>& A, const std::vector<TKDXVariant>& B);
  // The child's current row has Key.
  bool KeyEquals(const std::vector<TKDXVariant>& Key);

  // One group of the hashed way: copies of the aggregated columns'
  // expressions (in link order) and of HAVING, bound to this node, and the
  // bookmark of its last row.
  struct THashedGroup {
    std::vector<TKDXVariant> Key;
    std::vector<std::shared_ptr<TKDXExpression>> Aggregates;
    std::unique_ptr<TKDXExpression> Having;
    std::vector<uint8_t> LastRow;
  };
  // No group column is a BLOB, the child is a stored table or a join and no
  // aggregated expression must see the rows in one sequence.
  bool CanHash() const;
  // Whether the child is a join, whose result table holds its rows in the
  // order it made them.
  bool LeftIsJoin() const;
  // An aggregated expression or HAVING must see the rows in one sequence
  // of all rows (a sub-select, ROWNUM, RAND).
  bool AggregatesSeeRowSequence() const;
  // The child gives every stored row of its table, and every column shown,
  // every expression (aggregated or not) and HAVING read no column of the
  // rows but the group columns.
  bool ReadsOnlyGroupColumns() const;
  // The group columns in ascending order with case: the sorted way's order.
  TKDXAOOrder ChildOrder() const;
  // False when the groups outgrow the bound (nothing is produced then).
  bool HashGroups();
  THashedGroup NewHashedGroup();
  // Puts group Index's expressions in place of the node's own, and the
  // child on the group's last row.
  void EnterGroup(size_t Index);
  // Gives the node its own expressions back.
  void LeaveGroup();
  // Exchanges Group's aggregated expressions and HAVING with the node's:
  // entering and leaving a group are the same exchange.
  void SwapExpressions(THashedGroup& Group);

  bool FSingleGroup = false;
  bool FHashing = false;  // chosen at Open
  std::string FChildOrder;
  std::vector<THashedGroup> FHashedGroups;
  size_t FGroupNo = 0;
  bool FInGroup = false;
  bool FAtEnd = false;
  std::vector<int32_t> FGroupColumns;
  // By group column: its base type where that is whole (IsWholeBaseType),
  // else bftNone.
  std::vector<TKDXBaseFieldType> FWholeKeyTypes;
  std::string FGroupFields;  // the group columns' names joined by ';'
  std::vector<TKDXVariant> FGroupKey;
  std::vector<TKDXVariant> FRowKey;
  std::vector<uint8_t> FLastRow;  // the sorted way's group's last row so far
  bool FRowsAreGroups = false;     // RowsAreGroups, asked once the child is read
  std::vector<TAccumulated> FAggregated;  // see AggregatedExpressions
  std::optional<uint64_t> FAggregatedVersion;  // of the links FAggregated was gathered from
  uint64_t FAggregatedTreeVersion = 0;         // TreeLinksVersion when FAggregated was gathered
  bool FTreeChecked = false;                   // this reading compared TreeLinksVersion with it
};

}  // namespace orrivane
