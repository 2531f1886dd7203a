// TKDXAONode: a node of the operator tree that runs a SELECT.
//
// Leaves read a stored table; inner nodes join, combine, group or cut the
// rows of their children. Every node has output columns (field links) that
// names resolve to, a projection set by the select list, DISTINCT, ORDER BY
// and TOP; an inner node produces its rows by copying them, once, into its
// own result table when it is opened (applying its filter, TOP and
// DISTINCT), and from then on reads them from there. Expressions reach a
// node through the TKDXAO interface only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/query/operator/KDXAO.h"
#include "engine/sql/operator/KDXAORows.h"

namespace orrivane {

class TKDXAONode;
class TKDXCursor;
class TKDXTypedRow;

// One output column of a node.
struct TKDXFieldLink {
  std::string Name;         // unique within the node after MakeUniqueFieldNames
  std::string DisplayName;  // the name shown to the user; empty until set
  TKDXAdvancedFieldType DataType = aftNone;
  int32_t Precision = 0;
  int32_t Size = 0;
  uint8_t BlobCompressionAlgorithm = 0;
  uint8_t BlobCompressionMode = 0;
  int32_t BlobBlockSize = 0;
  TKDXAONode* SourceNode = nullptr;   // the child the column comes from
  TKDXAORows* SourceTable = nullptr;  // the table the column is read from
  bool Hidden = false;                // used by the node's work, not output
  int32_t SourceFieldNo = -1;
  bool IsExpression = false;
  bool IsAggregated = false;
  std::shared_ptr<TKDXExpression> Expression;  // the link is its one owner while IsExpression

  // A link with the name, type, size, precision and BLOB settings of Column.
  static TKDXFieldLink FromColumn(const TKDXAOColumnDef& Column);
  TKDXAOColumnDef Column() const;
  bool operator==(const TKDXFieldLink&) const = default;
};

// A node's output columns. Every change goes through Change(), which marks
// the list changed: a tree opened again for each enclosing row puts back
// the columns it kept only when an opening changed them, rather than
// comparing every column's names each time.
class TKDXFieldLinkList {
 public:
  size_t size() const { return FLinks.size(); }
  bool empty() const { return FLinks.empty(); }
  const TKDXFieldLink& operator[](size_t No) const { return FLinks[No]; }
  std::vector<TKDXFieldLink>::const_iterator begin() const { return FLinks.begin(); }
  std::vector<TKDXFieldLink>::const_iterator end() const { return FLinks.end(); }
  const std::vector<TKDXFieldLink>& All() const { return FLinks; }
  // The columns to change; the list counts as changed from now on.
  std::vector<TKDXFieldLink>& Change() {
    FChanged = true;
    ++FVersion;
    return FLinks;
  }
  // The list as Kept holds it, copied only when changed since the last call
  // (or since MarkKept); unchanged from now on.
  void Restore(const std::vector<TKDXFieldLink>& Kept) {
    if (FChanged) {
      FLinks = Kept;
      ++FVersion;
    }
    FChanged = false;
  }
  // The list now is the one kept: unchanged from now on.
  void MarkKept() { FChanged = false; }
  // Grows with every change (Change, or a Restore that copies).
  uint64_t Version() const { return FVersion; }

 private:
  std::vector<TKDXFieldLink> FLinks;
  bool FChanged = false;
  uint64_t FVersion = 0;
};

class TKDXAONode : public TKDXAO {
 public:
  ~TKDXAONode() override;
  TKDXAONode(const TKDXAONode&) = delete;
  TKDXAONode& operator=(const TKDXAONode&) = delete;

  // ---- the row source ----
  // Once materialised the result table, else the node's own production.
  virtual void First();
  virtual void Next();
  virtual bool Eof();
  virtual int64_t RecordCount();
  // The stored rows (nullptr before materialisation of an inner node).
  TKDXAORows* Rows() const { return FRows; }
  // The node evaluates a filter of its own (a leaf passes over the rows it
  // rejects), rather than reading only rows that pass it.
  bool HasFilter() const { return FFilter != nullptr && !FFilterInRows; }
  // A leaf that gives every row of its stored table as the table reads
  // them: no filter, DISTINCT or TOP of its own.
  bool GivesStoredRows() const { return FIsTableNode && !FFilter && !FDistinct && FTopRowCount < 0; }
  // A leaf whose First and Next step through exactly the rows its stored
  // table's cursor counts: no DISTINCT or TOP of its own, and any filter
  // tested while the table is scanned.
  bool StepsCountedRows() const { return FIsTableNode && !HasFilter() && !FDistinct && FTopRowCount < 0; }
  // The node above reads only how many rows this one has: an inner node
  // then counts its rows as it would copy them (its filter applied) and
  // copies none. Given before Open.
  void CountRowsOnly() { FCountOnly = true; }
  // Whether the rows were counted and not copied; RecordCount answers the
  // count.
  bool Counted() const { return FCounted; }
  // The node above reads this one's rows once, in order, through First,
  // Next, Eof and the column values, and asks for no count, bookmark or
  // stored rows: an inner node then gives its rows as it produces them (its
  // filter applied) and copies none. Given before Open. A root given it
  // gives its rows so as well, within a TOP window from the first row, when
  // no column it shows is a BLOB it computes: a computed column is given in
  // its declared type and size as the copy would store it (KDXTypedRow.h),
  // and nothing is copied per opening.
  void ReadRowsOnce() { FReadOnce = true; }

  // ---- building ----
  virtual void MakeUniqueFieldNames();
  // Binds the filter, opens the children, and materialises an inner node.
  virtual void Open(bool IsRoot, TKDXAO* OuterNode, TKDXCursor* OuterCursor);
  // First row (1-based; negative: 1) and row count (-1: all). Ignored with
  // DISTINCT or ORDER BY on this node.
  virtual void SetTop(int64_t FirstRow, int64_t RowCount);
  bool HasTop() const { return FTopRowCount >= 0; }
  // Asked once the tree is built, before it opens: the reader asks only
  // whether the node gives a row (an EXISTS) and reads at most its first.
  // A node that passes its child's rows on one for one lets the child
  // give any row that passes first, instead of the first in its order;
  // any other node gives its rows as before.
  virtual void ReadAnyRowOnly() {}
  virtual void SetSelectList(std::vector<TKDXSelectListItem>& Items, bool Distinct);
  // The enclosing query's node and cursor, when this tree runs a sub-select:
  // computed select-list items read the enclosing row's columns through
  // them. Set before SetSelectList; nothing is owned.
  void SetEnclosingQuery(TKDXAO* OuterNode, TKDXCursor* OuterCursor) {
    FEnclosingNode = OuterNode;
    FEnclosingCursor = OuterCursor;
  }
  // ';'-separated column names; the descending and case-insensitive ones.
  virtual void SetOrderBy(std::string_view Fields, std::string_view DescFields, std::string_view CaseInsensitiveFields);
  void SetDistinct(std::string_view Fields);
  // The INTO target; used by the root only, and only when Immediate.
  void SetIntoTable(bool InMemory, bool Immediate, const std::string& TableName, const std::string& DatabaseName);

  // ---- opening again ----
  // Before the first Open: keeps what opening consumes (the columns'
  // sources, TOP, ORDER BY, the children a materialised node lets go), so
  // that the tree can be opened again for another enclosing row. False,
  // with nothing kept, when a node of the tree cannot be opened twice.
  bool KeepForReopen();
  // The tree is opened again for each enclosing row (KeepForReopen): its
  // nodes outlive each opening, the children a materialised node lets go
  // among them.
  bool KeptForReopen() const { return FKept != nullptr; }
  // The versions of the columns (TKDXFieldLinkList::Version) of this node
  // and of every node below it, summed: the same exactly while none of
  // them changes, since each only grows.
  uint64_t TreeLinksVersion() const;
  // Puts the tree back as KeepForReopen found it: the next Open reads the
  // rows anew, with the enclosing row's values as they then are.
  void RestoreForReopen();
  // Offers the result table of every node to the store (KeepResultTable),
  // for a tree of the same shape built later; the tree is freed next and
  // never read again.
  void GiveBackResultTables();

  // ---- names ----
  // Matches of Name (qualified by Qualifier when not empty) appended to
  // Result; a match is shown when Unhide and not KeepHidden,
  // and with Unhide the children always show theirs, so that they keep the
  // column when they materialise. A qualifier names a leaf by its table
  // name or alias, and a derived table by its alias ("d.*" is all of its
  // columns).
  virtual int32_t FindField(std::string_view Name, std::string_view Qualifier, TKDXFieldLookup Lookup,
                            std::vector<int32_t>& Result);
  bool FindFieldLink(std::string_view Name, int32_t& FieldNo) const;
  // The node's own column called Name: by name, else by display name; -1
  // when none.
  int32_t FindOwnLink(std::string_view Name, bool OnlyVisible) const;
  // The name a derived table is known by in the query around it.
  void SetAlias(std::string Alias) {
    FTableAlias = std::move(Alias);
    ++FNamesVersion;
  }
  // 10306 out of range.
  std::string GetFieldName(int32_t FieldNo, bool AsStored) const;
  const std::string& GetFieldLinkName(int32_t FieldNo) const { return FFieldLinks[FieldNo].Name; }
  // 20243 when Position is at or beyond the visible columns.
  std::string GetOrderByFieldName(int32_t Position) const;
  int32_t GetVisibleFieldNo(int32_t Index) const;
  // 10376, 10377 out of range.
  TKDXAdvancedFieldType GetFieldType(int32_t FieldNo) const;
  int32_t GetFieldSize(int32_t FieldNo) const;
  // The current row's value; 10307 out of range, 10309 a link without
  // source, 10310 a hidden column without AllowHidden.
  void GetFieldValue(TKDXVariant& Value, int32_t FieldNo, bool AllowHidden);

  // A column read straight from a stored table's current row: the table
  // and its field, with each node on the way and the child it reads the
  // column from, so that a side padded with NULLs gives NULL. Table is null
  // for a column that is read as a value.
  struct TDirectColumn {
    TKDXAORows* Table = nullptr;
    int32_t FieldNo = -1;
    std::vector<std::pair<const TKDXAONode*, const TKDXAONode*>> Hops;
    bool Padded() const;
  };
  // Column FieldNo followed down the columns it mirrors, through nodes that
  // show their children's rows, to the stored table it is read from.
  TDirectColumn SourceColumn(int32_t FieldNo) const;

  int32_t FieldLinkCount() const { return static_cast<int32_t>(FFieldLinks.size()); }
  const TKDXFieldLink& FieldLink(int32_t FieldNo) const { return FFieldLinks[FieldNo]; }
  const std::vector<int32_t>& VisibleFields() const { return FVisibleFields; }
  const std::string& TableName() const { return FTableName; }
  bool IsTableNode() const { return FIsTableNode; }
  bool SelectListSet() const { return FSelectListSet; }
  TKDXAONode* Left() const { return FLeft.get(); }
  TKDXAONode* Right() const { return FRight.get(); }

  // ---- TKDXAO: what expressions use ----
  int32_t FindField(std::string_view Name, std::string_view Qualifier, TKDXFieldLookup Lookup,
                    TKDXAOFieldMatch* First) override;
  void GetFieldValue(int32_t FieldNo, TKDXVariant& Value) override;
  // The lookup reads the node's columns, table name and alias, and its
  // children's stamps; with KeepHidden it changes nothing in this node and
  // shows a column in a child only once.
  TKDXAOLookupStamp LookupStamp() const override;
  // ANDed into the filter the node already has.
  void AddFilter(std::unique_ptr<TKDXExpression> Filter) override;
  TKDXAO* LeftInput() const override { return FLeft.get(); }
  TKDXAO* RightInput() const override { return FRight.get(); }
  bool IsOuterJoin() const override { return false; }
  bool IsGroupBy() const override { return false; }

 protected:
  // Result tables come from Store; a node with children takes over both.
  TKDXAONode(TKDXAOStore& Store, std::unique_ptr<TKDXAONode> Left, std::unique_ptr<TKDXAONode> Right,
             std::string TableName, std::string Alias);
  // An inner node: its result tables come from the left child's store.
  TKDXAONode(std::unique_ptr<TKDXAONode> Left, std::unique_ptr<TKDXAONode> Right);

  // The node's own production, before materialisation.
  virtual void InternalFirst() {}
  virtual void InternalNext() {}
  virtual bool InternalEof() { return false; }
  virtual int64_t InternalRecordCount() { return 0; }

  // Copies the rows into a new result table and reads from it afterwards.
  void Materialize();
  // Counts the rows Materialize would copy.
  void CountRows();
  void ApplyOrderBy(bool FreeLists);
  // Mirrors column ColumnNo of the left child.
  void AddFieldLinkFromLeft(int32_t ColumnNo, bool SkipHidden);
  // Gives column FieldNo a name of its own when an earlier column has its
  // name: the name followed by _1, then _12, _123 and so on.
  void RenameIfTakenBefore(int32_t FieldNo);
  // Gives a visible column whose display name an earlier visible column
  // shows (SELECT b, a AS b) the name b_1, so that every output column has
  // a name of its own.
  void MakeUniqueDisplayNames();
  // Name, or when Taken answers true for it the first of Name_1, Name_12,
  // Name_123 ... that it answers false for.
  static std::string FreeName(const std::string& Name, const std::function<bool(const std::string&)>& Taken);
  void AddFieldLink(TKDXFieldLink Link) { FFieldLinks.Change().push_back(std::move(Link)); }
  // Moves a leaf left child's non-empty ORDER BY to this node, which has
  // none of its own; false when there is nothing to move.
  bool TakeLeafOrderBy();
  // Places the smaller child left (with the join's key lists).
  virtual void SwapChildrenIfSmallerRight() {}
  // Whether each column mirroring a child's column shows that child's
  // current row (or NULL where the side is padded), so that a row may be
  // read from the child's stored table directly.
  virtual bool ShowsChildRows() const { return false; }
  // For a node whose columns show one child's current row at a time and
  // switch between children from row to row (a set operation): which child
  // the current row comes from, so that a copy may read that child's
  // stored table directly. -1 for a node whose columns never switch.
  virtual int32_t CurrentRowSource() const { return -1; }
  // Whether the node gives its child's rows in the order they come.
  virtual bool PassesChildRows() const { return false; }
  // Whether the rows the node produces come with equal rows next to each
  // other, so that DISTINCT needs to compare a row with the one before it
  // only, not with every row kept.
  virtual bool GivesEqualRowsTogether() const { return false; }
  // With DISTINCT over a leaf child's stored columns as the leaf reads them:
  // has the leaf give one row per distinct value, each value's first in
  // stored order (TKDXAORows::FirstRowsFromIndexKeys), which are exactly
  // the rows the copy keeps, in the same order. False when it cannot.
  bool ReadDistinctLeafRowsFromKeys();
  // The ORDER BY in the names of the child's stored columns, when every
  // column sorted on mirrors one of them; nullptr otherwise.
  std::unique_ptr<TKDXAOOrder> OrderOverChildColumns() const;
  // Whether Open, given back the state KeepForReopen keeps, opens the node
  // as the first time: the node keeps no other state that opening changes.
  virtual bool CanReopen() const { return false; }

  TKDXAOStore& FStore;
  bool FIsRoot = false;
  bool FIsTableNode = false;
  std::unique_ptr<TKDXExpression> FFilter;
  int64_t FTopRowCount = -1;
  int64_t FTopFirstRow = -1;
  bool FSelectListSet = false;
  std::string FIntoTableName;
  bool FIntoInMemory = false;
  bool FIntoImmediate = false;
  std::string FIntoDatabaseName;
  std::string FTableName;
  std::string FTableAlias;
  bool FMaterialised = true;
  std::unique_ptr<TKDXAOResultTable> FResultTable;  // an inner node's rows once materialised
  TKDXAORows* FRows = nullptr;                      // the rows read once materialised
  std::vector<int32_t> FVisibleFields;
  bool FLeftPadded = false;
  bool FRightPadded = false;
  bool FDistinct = false;
  std::vector<std::string> FDistinctFields;
  std::vector<int32_t> FDistinctFieldNumbers;
  // This opening's child gives each distinct row once, in the order the
  // copy would keep them (ReadDistinctLeafRowsFromKeys).
  bool FChildRowsDistinct = false;
  std::unique_ptr<TKDXAOOrder> FOrderBy;  // nullptr without ORDER BY
  bool FResultSorted = false;             // the rows are read through a sort index
  bool FFilterInRows = false;             // the rows read all pass the filter already
  bool FFilterNamesFound = false;         // an opening bound every name of FFilter as it is
  // The child's rows were read in the ORDER BY and stored so: the result
  // table's own order is the sorted order, with no index over it.
  bool FCopiedInOrder = false;
  bool FCountOnly = false;
  bool FCounted = false;
  bool FReadOnce = false;
  bool FStreaming = false;  // the rows are given as produced (ReadRowsOnce)
  int64_t FStreamedRows = 0;  // given before the current one, while streaming
  int64_t FCountedRows = 0;
  bool FHasExpressions = false;
  TKDXVariant FScratch;
  TKDXFieldLinkList FFieldLinks;
  std::unique_ptr<TKDXAONode> FLeft;
  std::unique_ptr<TKDXAONode> FRight;
  TKDXAO* FEnclosingNode = nullptr;        // not owned
  TKDXCursor* FEnclosingCursor = nullptr;  // not owned

 private:
  void DefineResultTable(std::vector<std::string>& Names, std::vector<std::string>& OutputNames);
  std::vector<TDirectColumn> DirectColumns() const;
  void CopyRowsToResult();
  // A root read once may give its rows as produced: what it shows reads as
  // it would from the copy, and its window starts at the first row.
  // ShowsComputed: whether a column it would copy is computed.
  bool RootStreams(bool& ShowsComputed);
  // The part of RootStreams read from the columns alone: the shown columns
  // read as the copy would store them.
  struct TColumnsStream {
    bool Streams = false;
    bool ShowsComputed = false;
  };
  TColumnsStream ColumnsStream() const;
  // ColumnsStream's answer with what it was read from: the links' version
  // and the shown columns. A tree opened again for each enclosing row asks
  // again with both as they were, and is answered without reading every
  // column again.
  struct TKeptColumnsStream {
    bool Kept = false;
    uint64_t LinksVersion = 0;
    std::vector<int32_t> VisibleFields;
    TColumnsStream Answer;
  };
  TKeptColumnsStream FKeptColumnsStream;
  // While streaming: the TOP window's rows have all been given.
  bool PastStreamedWindow() const { return FStreaming && FTopRowCount >= 0 && FStreamedRows >= FTopRowCount; }
  // While streaming: past the produced rows the filter rejects.
  void SkipRejectedRows();
  // A streaming root's computed columns are given as the copy would give
  // them: each row given has every computed column it would copy evaluated
  // once, its errors raised there, and the value converted to the column's
  // declared type and size (KDXTypedRow.h); reads take it from there.
  // Defined at an opening that streams a root showing one.
  void DefineComputedColumns();
  void HoldComputedColumns();
  // The column of FComputedRow holding link FieldNo's value for the current
  // row; -1 when none does.
  int32_t HeldColumnOf(int32_t FieldNo) const {
    if (!FComputedRowHeld || static_cast<size_t>(FieldNo) >= FComputedColumnOf.size()) return -1;
    return FComputedColumnOf[static_cast<size_t>(FieldNo)];
  }
  void RepointFieldLinks(const std::vector<std::string>& Names, const std::vector<std::string>& OutputNames);
  [[noreturn]] void RaiseHidden(int32_t Code, int32_t FieldNo) const;

  // What opening changes of a node, as it was before the first Open.
  struct TOpenState {
    std::vector<TKDXFieldLink> FieldLinks;
    // The positions in FieldLinks of the computed links: the ones an
    // opening restarts the row numbering of.
    std::vector<size_t> ExpressionLinks;
    int64_t TopRowCount = -1;
    int64_t TopFirstRow = -1;
    std::unique_ptr<TKDXAOOrder> OrderBy;
    bool Materialised = true;
    TKDXAORows* Rows = nullptr;
    bool ResultSorted = false;
    bool FilterInRows = false;
    bool CopiedInOrder = false;
    bool CountOnly = false;
    bool LeftPadded = false;
    bool RightPadded = false;
    std::unique_ptr<TKDXAONode> Left;  // the children while materialised
    std::unique_ptr<TKDXAONode> Right;
  };
  std::unique_ptr<TOpenState> FKept;  // null unless kept for opening again
  // Numbers what LookupStamp's holders know the node and its state by.
  mutable TKDXAOStampCounter FStamps;
  // Grows with every SetAlias and select list: what a lookup reads besides
  // the links.
  uint64_t FNamesVersion = 0;
  std::unique_ptr<TKDXTypedRow> FComputedRow;  // a streaming root's computed columns
  std::vector<int32_t> FComputedColumnOf;      // per link: its column there, -1 for none
  uint64_t FComputedVersion = 0;               // of the links FComputedRow was defined from
  bool FComputedRowHeld = false;               // FComputedRow holds the current row's
  bool FFirstTaken = false;                    // the opening's First: the next First keeps its row
};

}  // namespace orrivane
