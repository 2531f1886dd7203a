// TKDXAORows and TKDXAOResultTable: the stored rows an operator node reads.
//
// A leaf reads its base table through TKDXAORows; every inner node copies
// its rows once into a TKDXAOResultTable (a temporary table, or the INTO
// target) and reads them from there. The table component provides both; the
// tree sees only these operations, so that the node logic is one and the
// same over every kind of table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/value/KDXTypes.h"
#include "engine/foundation/value/KDXVariant.h"

namespace orrivane {

class TKDXAO;
class TKDXCursor;
class TKDXExpression;

// One column of a stored table.
struct TKDXAOColumnDef {
  std::string Name;
  TKDXAdvancedFieldType DataType = aftNone;
  int32_t Size = 0;
  int32_t Precision = 0;
  uint8_t BlobCompressionAlgorithm = 0;
  uint8_t BlobCompressionMode = 0;
  int32_t BlobBlockSize = 0;
  bool operator==(const TKDXAOColumnDef&) const = default;
};

// An ORDER BY: upper-cased column names with "ASC"/"DESC" and
// "CASE"/"NO_CASE" per column.
struct TKDXAOOrder {
  std::vector<std::string> Fields;
  std::vector<std::string> Directions;
  std::vector<std::string> Cases;
  bool Empty() const { return Fields.empty(); }
  bool operator==(const TKDXAOOrder&) const = default;
};

// What a result table is made of.
struct TKDXAOResultDef {
  std::vector<TKDXAOColumnDef> Columns;
  TKDXAOOrder Order;                        // the sort index; empty when none
  std::vector<std::string> DistinctFields;  // a unique index over these; empty when none
  std::string IntoTableName;                // empty: a temporary table
  std::string IntoDatabaseName;
  bool IntoInMemory = false;
  bool operator==(const TKDXAOResultDef&) const = default;
};

class TKDXTableRows;

class TKDXAORows {
 public:
  virtual ~TKDXAORows() = default;

  // The rows as a stored table's (KDXTableRows.h), whose lock a SELECT
  // takes while its tree opens; nullptr for rows of another kind. Asked
  // at every opening, of a sub-select too, so no cast is made for it.
  virtual TKDXTableRows* StoredTable() { return nullptr; }

  virtual std::string TableName() const = 0;
  virtual bool InMemory() const = 0;
  virtual int32_t FieldCount() const = 0;
  virtual const TKDXAOColumnDef& FieldDef(int32_t FieldNo) const = 0;

  virtual void First() = 0;
  virtual void Next() = 0;
  virtual bool Eof() const = 0;
  // Before the first row: together with Eof, the table has no current row.
  virtual bool Bof() const = 0;
  virtual int64_t RecordCount() = 0;
  // The current row's position into Bookmark (its storage reused).
  virtual void GetBookmark(std::vector<uint8_t>& Bookmark) = 0;
  virtual void GotoBookmark(const std::vector<uint8_t>& Bookmark) = 0;
  // NULL when the field of the current row is NULL.
  virtual void ReadFieldValue(int32_t FieldNo, TKDXVariant& Value) = 0;
  // Column FieldNo of the current row, a column of an integer type, as a
  // whole number into Value; false (Value untouched) when NULL.
  virtual bool ReadIntegerValue(int32_t FieldNo, int64_t& Value) {
    TKDXVariant value;
    ReadFieldValue(FieldNo, value);
    if (value.IsNull()) return false;
    Value = value.GetAsLargeInt();
    return true;
  }
  // Reads from now on through a temporary sort index over Order.
  virtual void SortBy(const TKDXAOOrder& Order) = 0;
  // Reads from now on in Order, as SortBy, for a reader that only goes
  // through this interface (the table as a dataset may show another
  // order), and that reads no more than the first Limit rows of that order
  // (-1: all of them). Rows of equal keys keep their stored order; NULL
  // sorts lowest.
  virtual void SortForReading(const TKDXAOOrder& Order, int64_t Limit) {
    (void)Limit;
    SortBy(Order);
  }
  // Reads from now on in Order, as SortForReading, through an index the
  // table has (walked forwards, or backwards over an index in the opposite
  // directions) when one gives exactly that order, ties included; only
  // the first Limit rows (-1 all) are read. False, with nothing changed,
  // when no index does.
  virtual bool ReadInIndexOrder(const TKDXAOOrder& Order, int64_t Limit) {
    (void)Order;
    (void)Limit;
    return false;
  }
  // Reads from now on in Order, as SortForReading, with each row made from
  // the key of an index that gives exactly that order and whose keys hold
  // their columns' whole values: no record is read, and the row holds
  // Order's columns only (the others NULL), so the caller reads no other
  // column. A condition set afterwards (FilterWhileScanning) makes the
  // rows read from the records after all. False, with nothing changed,
  // when no index serves so, or when a condition already restricts the
  // rows.
  virtual bool SortFromIndexKeys(const TKDXAOOrder& Order) {
    (void)Order;
    return false;
  }
  // As SortFromIndexKeys, but each run of entries with equal keys gives one
  // row, which stands for RowRepeats() rows: the rows kept grow with the
  // distinct keys, not with the records. Should the records be read after
  // all, each row stands for itself.
  virtual bool GroupFromIndexKeys(const TKDXAOOrder& Order) {
    (void)Order;
    return false;
  }
  // Reads from now on one row per distinct value of Columns (column
  // numbers; values told apart as TKDXVariant::Compare tells them, NULL
  // equal to NULL): the first row of that value in stored order, the rows
  // in stored order, each made from an index's key with only Columns read
  // (the others NULL). A DISTINCT over the rows as stored keeps exactly
  // these rows, in this order, and no record is read. The rows are made
  // now; a condition set afterwards (FilterWhileScanning) has every row
  // read as stored again. False, with nothing changed, when no index
  // serves or the rows are not read as stored.
  virtual bool FirstRowsFromIndexKeys(const std::vector<int32_t>& Columns) {
    (void)Columns;
    return false;
  }
  // How many rows of equal keys the current row stands for: more than 1
  // only for a row made by GroupFromIndexKeys.
  virtual int64_t RowRepeats() const { return 1; }
  // Each row was made by GroupFromIndexKeys from a whole run of equal keys,
  // so it differs from the row before it in the bytes of its key columns.
  virtual bool RowsAreKeyRuns() const { return false; }
  // Reads from now on in Order: through an index when one gives it
  // (ReadInIndexOrder), else sorted (SortForReading).
  void OrderForReading(const TKDXAOOrder& Order, int64_t Limit) {
    if (!ReadInIndexOrder(Order, Limit)) SortForReading(Order, Limit);
  }
  // Every row read from now on satisfies Filter, which the storage engine
  // tests while it scans, reading index ranges where they cost less than
  // the whole table; RecordCount counts those rows. Filter is bound to
  // these rows' columns, and to OuterNode and OuterCursor for the columns
  // of an enclosing query; it stays the caller's and must outlive the
  // reading. False, with nothing changed, for rows that cannot.
  virtual bool FilterWhileScanning(TKDXExpression& Filter, TKDXAO* OuterNode, TKDXCursor* OuterCursor) {
    (void)Filter;
    (void)OuterNode;
    (void)OuterCursor;
    return false;
  }
  // Whether First may give any row that passes rather than the first in
  // reading order (the reader asks only whether there is one); a Next
  // after it reads on from that row. Rows that cannot, ignore it.
  virtual void ReadAnyRowFirst(bool On) { (void)On; }
  // Whether SortForReading orders the rows without an index, so that a node
  // copying them in that order needs no index over its own copy.
  virtual bool SortsWithoutIndex() const { return false; }
  // Whether the rows are read through an index whose columns are exactly
  // Columns (column numbers), ascending and with case, and nothing else
  // restricts them: SeekKey may then find the rows of one key. False, with
  // nothing changed, otherwise.
  virtual bool BeginSeeks(const std::vector<int32_t>& Columns) {
    (void)Columns;
    return false;
  }
  // After BeginSeeks: reads from now on only the rows whose columns hold
  // Key (one value per column, of the column's own base type, none NULL),
  // in the index's order, positioned on the first (Eof when none).
  virtual void SeekKey(const std::vector<TKDXVariant>& Key) { (void)Key; }
};

class TKDXAOResultTable : public TKDXAORows {
 public:
  // Creates the table and opens it, empty.
  virtual void Create(const TKDXAOResultDef& Def) = 0;
  // One new row: BeginRow, a value per column, then PostRow. PostRow answers
  // false (and drops the row) when it breaks the unique DISTINCT index.
  virtual void BeginRow() = 0;
  virtual void WriteFieldValue(int32_t FieldNo, const TKDXVariant& Value) = 0;
  virtual bool PostRow() = 0;
  // Whether CopyFieldValue can take field SourceFieldNo of Source into
  // column FieldNo as it stands, without going through a value: the same
  // fixed-width type on both sides and no DISTINCT to check.
  virtual bool CanCopyField(int32_t FieldNo, const TKDXAORows& Source, int32_t SourceFieldNo) const {
    (void)FieldNo;
    (void)Source;
    (void)SourceFieldNo;
    return false;
  }
  // Field SourceFieldNo of Source's current row (NULL past its end) into
  // column FieldNo of the row being written, as WriteFieldValue of its
  // value would; only where CanCopyField answered true.
  virtual void CopyFieldValue(int32_t FieldNo, const TKDXAORows& Source, int32_t SourceFieldNo) {
    (void)FieldNo;
    (void)Source;
    (void)SourceFieldNo;
  }
  // Shows the columns Names under OutputNames (an empty output name keeps the name).
  virtual void SetProjection(const std::vector<std::string>& Names, const std::vector<std::string>& OutputNames) = 0;
};

// Makes the result tables of a tree's nodes.
class TKDXAOStore {
 public:
  virtual ~TKDXAOStore() = default;
  virtual std::unique_ptr<TKDXAOResultTable> NewResultTable() = 0;
  // A table given back by KeepResultTable that was created by a definition
  // equal to Def, emptied and open as Create leaves a new one; null when
  // none is kept. A tree opened again asks here before it creates anew.
  virtual std::unique_ptr<TKDXAOResultTable> ReuseResultTable(const TKDXAOResultDef& Def) {
    (void)Def;
    return nullptr;
  }
  // A table a node no longer reads, offered for ReuseResultTable; a store
  // that keeps none (or cannot empty this one) frees it.
  virtual void KeepResultTable(std::unique_ptr<TKDXAOResultTable> Table) { Table.reset(); }
};

}  // namespace orrivane
