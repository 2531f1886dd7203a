// TKDXAOTable: a leaf of the operator tree, reading one stored table.
//
// The table's own cursor does the sorting the tree asks of the leaf; the
// leaf's columns are the table's fields, hidden until a select list, a join
// key or an expression asks for them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/sql/operator/KDXAONode.h"

namespace orrivane {

class TKDXExprNode;

class TKDXAOTable : public TKDXAONode {
 public:
  // Takes over Table, whose rows are read from now on.
  TKDXAOTable(TKDXAOStore& Store, std::string TableName, std::string Alias, std::unique_ptr<TKDXAORows> Table);

  // Binds the filter to the leaf's columns. A filter that reads nothing
  // but the record (no sub-select, no ROWNUM) is tested by the storage
  // engine while it scans the table; any other is tested by First and
  // Next, which pass over the rows it rejects.
  // A leaf under another node is sorted for that node's reading only.
  void Open(bool IsRoot, TKDXAO* OuterNode, TKDXCursor* OuterCursor) override;
  // The base rules; a sorted leaf keeps the window's end as the number of
  // its rows that will be read, so that only those are sorted.
  void SetTop(int64_t FirstRow, int64_t RowCount) override;
  // Kept for Open: the table's rows may then give any row that passes
  // first (TKDXAORows::ReadAnyRowFirst), when the node above reads one row
  // alone (a TOP of one) and the leaf neither tests rows itself, sorts them
  // nor drops repeated ones.
  void ReadAnyRowOnly() override { FAnyRowOnly = true; }
  // With DISTINCT the leaf is sorted on the DISTINCT columns, and a row
  // whose DISTINCT values equal the row's before it (NULL equal to NULL,
  // case-sensitive) is passed over, as a rejected one.
  void First() override;
  void Next() override;
  // 30327 for a qualifier naming neither the table nor its alias; an
  // all-fields item keeps every column and records no select list.
  // Otherwise the table is restricted to the items' columns under their
  // pseudonyms (its projection).
  void SetSelectList(std::vector<TKDXSelectListItem>& Items, bool Distinct) override;
  // For a leaf whose stored table is read directly (the root of a live
  // result, shown by the query component, or copied by INTO): Cursor, the
  // cursor of that table, takes the leaf's condition as its scan condition,
  // so that every reader of the table, the leaf included, meets only the
  // rows it accepts, and a row edited out of it leaves the table as from a
  // filtered table. The leaf keeps owning the condition (its members outlive
  // the table and its cursor) and no longer tests rows itself. Nothing
  // without a condition.
  void FilterThroughCursor(TKDXCursor& Cursor);
  // Whether a condition reads nothing but the record it tests: a
  // sub-select runs another statement in the middle of the scan, and ROWNUM
  // counts the tests made, not the rows read.
  static bool CanFilterWhileScanning(const TKDXExprNode& Node);

 protected:
  // Opening again scans the table again, its condition bound anew.
  bool CanReopen() const override { return true; }

 private:
  void SkipRejected();
  // Past the rows repeating the DISTINCT values of the row before.
  void SkipRepeated();
  // The current row's DISTINCT values into Values.
  void ReadDistinctValues(std::vector<TKDXVariant>& Values);

  std::unique_ptr<TKDXAORows> FTable;
  int64_t FReadLimit = -1;  // rows of the sorted order read; -1 all
  bool FWhileScanning = false;  // the filter is tested by the scan (set with FFilterNamesFound)
  bool FAnyRowOnly = false;     // see ReadAnyRowOnly
  bool FAnyRowGiven = false;    // what the rows were last told (ReadAnyRowFirst), told again only when it changes
  std::vector<TKDXVariant> FDistinctRow;  // the DISTINCT values of the row given last
  std::vector<TKDXVariant> FDistinctNext;
};

}  // namespace orrivane
