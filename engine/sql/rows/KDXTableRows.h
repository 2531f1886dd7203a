// TKDXTableRows: the stored rows of the operator tree over a table
// component (TKDXTable): a FROM table's rows for a leaf, or a node's result
// table (a temporary table of the session, or the INTO target).
//
// Rows are read and written through the table's cursor on a record buffer
// of their own, so that the tree never pays for the dataset's record
// buffers and events; the table component stays open for the query
// component, which shows the root's result table as a dataset.
//
// Column numbers are always the table's own field numbers: a projection
// (SetProjection) is what the query shows, never what the tree reads by.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/query/operator/KDXAO.h"
#include "engine/sql/operator/KDXAORows.h"
#include "engine/sql/rows/KDXDistinctRows.h"
#include "engine/sql/rows/KDXRowOrder.h"
#include "engine/storage/meta/KDXIndexDefs.h"
#include "engine/storage/table/record/KDXRecordFetch.h"
#include "engine/storage/table/record/KDXRecordID.h"

namespace orrivane {

class TKDXCursor;
class TKDXDatabase;
class TKDXTable;

// The code of a table read refused by another process's write lock.
constexpr int32_t ReadLockRefused = 20212;

class TKDXTableRows : public TKDXAOResultTable {
 public:
  // A FROM table's rows: opens Table (unless open); Database, when given,
  // is the component made for a table of another database file and lives
  // exactly as long as the table. A table that cannot be opened raises
  // 10303 "Error on opening table "%s" (InMemory = %d) in SQL query: %s",
  // except that a first read refused by another process's write lock
  // raises its own ReadLockRefused ("Table is locked") unchanged.
  TKDXTableRows(std::unique_ptr<TKDXTable> Table, std::unique_ptr<TKDXDatabase> Database = nullptr);
  // A result table, made by Create: a temporary table of session
  // SessionName ("TEMP"), its rows kept in memory when KeepInMemory; or the
  // INTO target in DatabaseName (the query's database) unless the
  // definition names one.
  TKDXTableRows(std::string SessionName, std::string DatabaseName, bool KeepInMemory);
  // A temporary table is deleted; an INTO target stays. A table lock taken
  // through LockTable and not given back is released (closing the cursor
  // alone would keep it).
  ~TKDXTableRows() override;
  TKDXTableRows(const TKDXTableRows&) = delete;
  TKDXTableRows& operator=(const TKDXTableRows&) = delete;

  TKDXTableRows* StoredTable() override { return this; }
  // The table component (open once created).
  TKDXTable& Table() const { return *FTable; }
  // The database component made for a table of another file, or null.
  TKDXDatabase* OwnDatabase() const { return FDatabase.get(); }
  // The table lock of a SELECT (KDXTreeLocks.h) through the cursor,
  // counted, so that a leaf freed while its lock is held gives it back.
  bool LockTable(uint8_t LockMode, int32_t Tries, int32_t Delay, bool AllowEditUpgrade);
  bool UnlockTable(uint8_t LockMode);

  // The projection set last (column names and the names shown).
  const std::vector<std::string>& ProjectionNames() const { return FProjectionNames; }
  const std::vector<std::string>& ProjectionOutputNames() const { return FProjectionOutputNames; }

  // ---- TKDXAORows ----
  std::string TableName() const override;
  bool InMemory() const override;
  int32_t FieldCount() const override { return static_cast<int32_t>(FColumns.size()); }
  const TKDXAOColumnDef& FieldDef(int32_t FieldNo) const override { return FColumns.at(static_cast<size_t>(FieldNo)); }
  void First() override;
  void Next() override;
  bool Eof() const override { return FEof; }
  bool Bof() const override { return FBof; }
  int64_t RecordCount() override;
  void GetBookmark(std::vector<uint8_t>& Bookmark) override;
  void GotoBookmark(const std::vector<uint8_t>& Bookmark) override;
  void ReadFieldValue(int32_t FieldNo, TKDXVariant& Value) override;
  bool ReadIntegerValue(int32_t FieldNo, int64_t& Value) override;
  // Through a temporary index of the table over Order (made once per order).
  void SortBy(const TKDXAOOrder& Order) override;
  // The order is made in memory when the rows are first read after it (one
  // pass over the table, then a sort that gives the order the index over
  // the same columns gives: KDXRowOrder.h), of the best Limit rows only
  // when Limit is given; the rows are then read from copies of their
  // records (for a table without BLOBs), else fetched by reference. An
  // order over a column the table lacks or over a BLOB goes through SortBy.
  // Bookmarks then stand for positions in that order. An empty Order keeps
  // the order the rows are read in, reading stored order from copies in
  // memory, and leaves an order already chosen as it is.
  void SortForReading(const TKDXAOOrder& Order, int64_t Limit) override;
  // An index whose columns are exactly Order's columns, in Order's
  // directions and case rules (ties then follow the record references,
  // which is stored order), or in the opposite directions throughout: that
  // one is walked backwards, each run of equal keys turned round.
  bool ReadInIndexOrder(const TKDXAOOrder& Order, int64_t Limit) override;
  bool SortFromIndexKeys(const TKDXAOOrder& Order) override;
  bool GroupFromIndexKeys(const TKDXAOOrder& Order) override;
  // From an index over exactly Columns (in any order and directions, a
  // text column with case) whose keys hold their values, while the rows are
  // read in stored order with no condition. The columns' types are those
  // whose equal values have equal bytes (IsWholeBaseType), FLOAT, whose -0
  // and 0 the index keeps as ties, and texts, which the index and the
  // values compare alike; false when a FLOAT key is no number.
  bool FirstRowsFromIndexKeys(const std::vector<int32_t>& Columns) override;
  int64_t RowRepeats() const override;
  bool RowsAreKeyRuns() const override;
  // Through the cursor's scan condition.
  bool FilterWhileScanning(TKDXExpression& Filter, TKDXAO* OuterNode, TKDXCursor* OuterCursor) override;
  bool SortsWithoutIndex() const override { return true; }
  // Through the cursor (TKDXCursor::SetAnyRecordFirst); an order made in
  // memory gives its rows as before.
  void ReadAnyRowFirst(bool On) override;
  // Through the cursor's index (set by SortBy or ReadInIndexOrder) when no
  // order in memory, filter or range stands; a seek is a key range from Key
  // to Key over those columns.
  bool BeginSeeks(const std::vector<int32_t>& Columns) override;
  void SeekKey(const std::vector<TKDXVariant>& Key) override;
  // The memory an order of SortForReading keeps before it spills sorted
  // runs to temporary files (TKDXRowOrder::DefaultMemoryBound).
  void SetSortMemoryBound(size_t Bytes) { FSortMemoryBound = Bytes; }
  // The sorted runs the last order made in memory wrote to temporary
  // files (0: it stayed in memory).
  size_t SortSpilledRuns() const {
    return FMemoryOrder && FMemoryOrder->Rows ? FMemoryOrder->Rows->SpilledRuns() : 0;
  }
  // The rows the last order made in memory wrote to a merged stream read by
  // position, past its runs (0: the runs' merge served every read).
  size_t SortMergedWrites() const {
    return FMemoryOrder && FMemoryOrder->Rows ? FMemoryOrder->Rows->MergedWrites() : 0;
  }

  // ---- TKDXAOResultTable ----
  void Create(const TKDXAOResultDef& Def) override;
  void BeginRow() override;
  void WriteFieldValue(int32_t FieldNo, const TKDXVariant& Value) override;
  // False (the row dropped) when a row posted before has the same DISTINCT
  // values (NULL equal to NULL, case-sensitive, as TKDXVariant::Compare);
  // any other failure raises the cursor's error.
  bool PostRow() override;
  // Between two tables of this kind: the field's bytes and NULL bit.
  bool CanCopyField(int32_t FieldNo, const TKDXAORows& Source, int32_t SourceFieldNo) const override;
  void CopyFieldValue(int32_t FieldNo, const TKDXAORows& Source, int32_t SourceFieldNo) override;
  // Recorded for the query component, which shows the result's columns
  // under these names; the cursor keeps every column as stored, so that the
  // dataset's fields and the tree's numbers stay valid.
  void SetProjection(const std::vector<std::string>& Names, const std::vector<std::string>& OutputNames) override;

  // Readies a temporary table made by Create to serve its definition
  // (CreatedAs) again, as Create leaves a new one: its rows emptied with
  // the table left open, its cursor before the first row with no scan
  // condition, its DISTINCT values, order in memory and projection
  // forgotten, and what a query component showing it set on its cursor
  // (filter, filter callback, range, projection) undone. False, the table
  // untouched, for a table that cannot: an INTO target, one sorted through
  // an index (the index would stay), one holding a lock taken through
  // LockTable, one another cursor reads, or one whose creation failed.
  bool EmptyForReuse();
  // False where EmptyForReuse would refuse before looking at the table's
  // cursors: no rows are touched.
  bool CanBeReused() const;
  // The definition Create made the table by.
  const TKDXAOResultDef& CreatedAs() const { return FCreatedAs; }

 private:
  // Owns a record buffer of the cursor (engine memory manager).
  class TBuffer;

  void OpenAsFromTable();
  // The columns and the record buffers after the table opened.
  void Bind();
  void Step(TKDXGetRecordMode Mode);
  bool IsBlobField(int32_t FieldNo) const;
  void ReadBlob(int32_t FieldNo, TKDXVariant& Value);
  void WriteBlob(int32_t FieldNo, const TKDXVariant& Value);
  TKDXCursor& Cursor() const;
  // The cursor's number of table field FieldNo (the BLOB streams go by it).
  int32_t VisibleFieldNo(int32_t FieldNo) const;

  std::unique_ptr<TKDXDatabase> FDatabase;  // a FROM table's own database; outlives FTable
  std::unique_ptr<TKDXTable> FTable;
  std::string FSessionName;
  std::string FDatabaseName;
  bool FKeepInMemory = false;
  bool FTemporary = false;
  // Set by Create: rows are posted through TKDXCursor::AppendRecord.
  bool FAppendsDirectly = false;
  std::vector<uint8_t>
      FHeldLocks;  // the modes locked through LockTable, in order  // a temporary table this object made and deletes
  std::vector<TKDXAOColumnDef> FColumns;
  std::unique_ptr<TBuffer> FRecord;  // the row read or being written
  // What FilterWhileScanning bound a filter to the last time. A tree kept
  // for a correlated sub-select is opened again for every enclosing row and
  // its leaf binds the same filter again: while all of this is as it was,
  // binding finds every column where it found it before, so the columns
  // only take their buffers again.
  struct TFilterBinding {
    const TKDXExpression* Filter = nullptr;
    const void* Root = nullptr;        // the filter's root node then
    uint64_t Count = 0;                // the filter's BindingCount after it
    std::weak_ptr<const void> Fields;  // the cursor's FieldsToken
    TKDXAO* OuterNode = nullptr;
    TKDXAOLookupStamp OuterStamp;  // of OuterNode
    TKDXCursor* OuterCursor = nullptr;
    std::weak_ptr<const void> OuterFields;  // OuterCursor's FieldsToken
  };
  // Whether Filter bound now to the cursor, OuterNode and OuterCursor would
  // be bound as FFilterBinding tells.
  bool FilterBindingHolds(const TKDXExpression& Filter, TKDXAO* OuterNode, TKDXCursor* OuterCursor);
  std::optional<TFilterBinding> FFilterBinding;
  // A new row's bytes as ClearRecordBuffer makes them (KeyBufferSize), which
  // BeginRow copies.
  std::vector<uint8_t> FBlankRow;
  // The bytes of the row read: FRecord's, or the copy of an order made in
  // memory, read where it lies.
  uint8_t* FRow = nullptr;
  // DISTINCT: the column numbers, the rows posted, and the values of the
  // row being written. A table index would let NULLs repeat.
  std::vector<int32_t> FDistinctColumns;
  std::unique_ptr<TKDXDistinctRows> FDistinctRows;
  std::vector<TKDXVariant> FRowKey;
  bool FBof = true;
  bool FEof = true;
  // The order of SortForReading: the index it stands for, how many rows
  // to keep (-1 all), once made its rows, and the current position.
  struct TMemoryOrder {
    TKDXIndexDef Def;
    int64_t Limit = -1;
    bool Made = false;
    std::unique_ptr<TKDXRowOrder> Rows;
    size_t Position = 0;
    // Set when the rows are found by walking an index of the table
    // (backwards when WalkBackward) over the first PrefixCount of the
    // order's columns (Columns, table column numbers, with their
    // directions): each run of equal keys is then ordered by the others.
    std::string WalkIndex;
    bool WalkBackward = false;
    size_t PrefixCount = 0;
    std::vector<int32_t> Columns;
    std::vector<bool> Descending;
    // Set (an index's object id) when the rows are made from that index's
    // keys, in its order, reading no record.
    int32_t KeyIndex = -1;
    // With KeyIndex: a row per run of equal keys, Repeats[i] the run's
    // length for row i (empty: a row per entry).
    bool MergeEqualKeys = false;
    std::vector<int64_t> Repeats;
    // With KeyIndex, for FirstRowsFromIndexKeys: the columns (table column
    // numbers), then once made a row per distinct value in stored order:
    // its columns' NULL flags and bytes one after another (ValueSize bytes
    // a row) and the record it stands for, over a row of NULLs.
    std::vector<int32_t> ValueColumns;
    size_t ValueSize = 0;
    std::vector<uint8_t> Values;
    std::vector<TKDXRecordID> ValueRecords;
    std::vector<uint8_t> NullRow;
  };
  std::unique_ptr<TMemoryOrder> FMemoryOrder;  // nullptr: read through the cursor's order
  size_t FSortMemoryBound = TKDXRowOrder::DefaultMemoryBound;
  void MakeMemoryOrder();
  // The memory order of WalkIndex: its rows in its order or backwards, each
  // run of equal keys in the order of the further columns and then in
  // stored order, the first Limit of them. The rows go through the same
  // row order as a sort (already in its order, so ties keep theirs), which
  // keeps their copies and bounds their memory.
  void MakeIndexWalkOrder();
  // SortFromIndexKeys, a row per run of equal keys with MergeEqualKeys.
  bool OrderFromIndexKeys(const TKDXAOOrder& Order, bool MergeEqualKeys);
  // The memory order of KeyIndex: a row per entry (MergeEqualKeys: per run
  // of equal keys), made from its key. The records are read after all
  // (MakeMemoryOrder) when a condition now restricts the rows or the keys
  // no longer hold their values.
  void MakeKeyOrder();
  // The memory order of ValueColumns; without it (a condition restricts
  // the rows, or a key is not a number) the rows are read as stored.
  void MakeFirstRowsOrder();
  // Whether the ValueSize bytes of two rows' values at A and B hold equal
  // values.
  bool SameValues(const uint8_t* A, const uint8_t* B) const;
  // What the memory order keeps: whole records unless a column is a BLOB.
  TKDXRowOrder::TOptions RowOrderOptions();
  // The table's index over exactly Order's columns with their case rules,
  // in Order's directions, or each one reversed when Reversed; "" when none.
  std::string IndexForOrder(const TKDXAOOrder& Order, bool Reversed);
  // The same index's definition, or nullptr.
  const TKDXIndexDef* IndexDefForOrder(const TKDXAOOrder& Order, bool Reversed);
  // Table column FieldNo of the row read, an integer column: false when
  // NULL. The signed 16-, 32- and 64-bit ones are read from the record's
  // bytes (TFieldPlace::IntegerWidth), the others as values.
  bool ReadInteger(int32_t FieldNo, int64_t& Integer);
  // Per column, where its bytes lie in a record and how they are copied, so
  // that a row read or posted never looks its field up again.
  struct TFieldPlace {
    TKDXBaseFieldType Type = bftNone;
    int32_t Offset = 0;
    int32_t Size = 0;
    // A text's unit (1 for 8-bit, 2 for wide texts); 0 for any other type.
    int32_t TextUnit = 0;
    // The width of a signed 16-, 32- or 64-bit integer kept as it is in the
    // record, in the machine's order; 0 for any other column.
    int32_t IntegerWidth = 0;
    bool Blob = false;  // read and written through its BLOB stream
    bool Float = false;  // a FLOAT of 8 bytes
  };
  std::vector<TFieldPlace> FPlaces;
  // The bytes a column's value takes in ValueColumns' rows: its NULL flag
  // and bytes, and after a text a zero unit.
  static size_t PackedSize(const TFieldPlace& Place);
  void ReadMemoryOrderRow();
  std::vector<std::string> FProjectionNames;
  std::vector<std::string> FProjectionOutputNames;
  TKDXAOResultDef FCreatedAs;
  bool FSortedByIndex = false;  // SortBy made or chose an index
  // The columns BeginSeeks took, and the key the cursor's range holds.
  std::vector<int32_t> FSeekColumns;
  std::vector<uint8_t> FSeekKey;
};

}  // namespace orrivane
