// TKDXTableData: one open table of a database, shared by every cursor on it.
//
// The table data owns its four managers (created by the storage-specific
// descendant: disk, memory or temporary) and reads through them: the record
// manager's counters, the field manager's definitions and autoinc counters,
// the index manager's indexes, the constraint manager's constraints. The
// local cursor reaches the table only through the operations below, always
// with itself as argument.
//
// Locking: Lock / Unlock enter the owning database data's re-entrant
// critical section; every operation runs with it held.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/stream/KDXStream.h"
#include "engine/storage/meta/KDXConstraintDefs.h"
#include "engine/storage/meta/KDXFieldDefs.h"
#include "engine/storage/meta/KDXIndexDefs.h"
#include "engine/storage/table/blob/KDXLocalBLOBStream.h"
#include "engine/storage/table/data/KDXConstraintManager.h"
#include "engine/storage/table/record/KDXFieldManager.h"
#include "engine/storage/table/index/KDXIndexManager.h"
#include "engine/storage/table/record/KDXNavigationInfo.h"
#include "engine/storage/table/record/KDXRecordBitmap.h"
#include "engine/storage/table/record/KDXRecordManager.h"
#include "platform/rtl/NameKey.h"

namespace orrivane {

class TKDXCursor;
class TKDXBaseSession;
class TKDXDatabaseData;
class TKDXDiskTableAccess;
class TKDXPageManager;
class TKDXExpression;
class TKDXIndexPositionCache;
class TKDXScanSearchCondition;

// What one scan (TKDXTableData::ScanForRecord) looks for and how it goes.
struct TKDXScanRequest {
  TKDXExpression* Expression = nullptr;                      // a Locate's condition; not owned
  const TKDXScanSearchCondition* SearchCondition = nullptr;  // a key search; not owned
  TKDXRecordBitmap* Bitmap = nullptr;                        // the cursor's bitmap to walk or to fill; not owned
  bool FillBitmap = false;                                   // marks every accepted record in Bitmap and finds none
  bool Forward = true;
  bool FromStart = true;  // from the first (last) record, else from the cursor's
  // The caller asks only whether some record passes (an EXISTS): a run from
  // the start may find any record that passes rather than the first in the
  // cursor's order, and marks no bitmap. Deleted records, other sessions'
  // uncommitted ones and every condition stay exact.
  bool AnyRecord = false;
  // The key of the cursor's current record, read for a distinct-key step;
  // nullptr when none was read. Not owned.
  uint8_t* StepKey = nullptr;
  // Where a run that read the found record whole to test it leaves a copy
  // of its bytes (the cursor's RecordDataSize), so that the caller
  // need not read it again; nullptr: no copy. Not owned.
  struct TFoundRecord {
    uint8_t* Into = nullptr;  // a record buffer of the cursor
    bool Copied = false;      // set by the run when Into holds the found record
  }* FoundRecord = nullptr;
};

class TKDXTableData {
 public:
  // The creator hands the new object to DatabaseData (AdoptTableData),
  // which owns it and frees it (FreeTableData, or its own destructor).
  TKDXTableData(TKDXDatabaseData* DatabaseData, const std::string& TableName);
  // Frees the managers.
  virtual ~TKDXTableData();
  TKDXTableData(const TKDXTableData&) = delete;
  TKDXTableData& operator=(const TKDXTableData&) = delete;

  void Lock();
  void Unlock();
  // Whether the table belongs to the temporary database ("TEMP" in any
  // letter case), told once by the database's name when the table data is
  // made: a cursor asks on every post.
  bool InTemporaryDatabase() const { return FInTemporaryDatabase; }

  // ---- virtual operations ----
  // The operations only a table stored in a database file has (its locks,
  // its change snapshots); nullptr for a table kept in memory. A cursor
  // asks on every post, so the answer is a virtual call, not a cast.
  virtual TKDXDiskTableAccess* DiskAccess() { return nullptr; }
  virtual void CreateRecordManager() = 0;
  // New object ids, copy, offsets, autoinc counters reset.
  virtual void SetFieldDefs(const TKDXFieldDefs& FieldDefs);
  // New object ids, copy.
  virtual void SetIndexDefs(const TKDXIndexDefs& IndexDefs);
  // New object ids; a kind other than 0, 2, 3, 4 raises 30058 "Not
  // implemented yet"; table name; copy; resolve; name.
  virtual void SetConstraintDefs(const TKDXConstraintDefs& ConstraintDefs);
  // The cursor's FirstFieldOffset and RecordDataSize.
  virtual void InitRecordLayout(TKDXCursor& Cursor);
  // Unless InTransaction, the page manager commits / rolls back.
  virtual void CommitChanges(int32_t SessionID, bool InTransaction);
  virtual void RollbackChanges(int32_t SessionID, bool InTransaction);
  virtual void CreateTable(TKDXCursor& Cursor, const TKDXFieldDefs& FieldDefs, const TKDXIndexDefs& IndexDefs,
                           const TKDXConstraintDefs& ConstraintDefs) = 0;
  // Without Force, an open cursor raises 20017 "Cannot delete table '%s'.
  // Table is open by another dataset".
  virtual void DeleteTable(TKDXCursor* Cursor, bool Force);
  // Autoinc counters reset; every index emptied.
  virtual void EmptyTable(TKDXCursor* Cursor);
  // An open cursor raises 10150 "Cannot rename table '%s'. Table is open
  // by another dataset".
  virtual void RenameTable(const std::string& NewName, TKDXCursor* Cursor);
  virtual void AddCursor(TKDXCursor* Cursor);
  virtual void RemoveCursor(TKDXCursor* Cursor);
  // 30343 "Field '%s' not found", 30344 "Cannot rename field '%s'.
  // Field '%s' already exists".
  virtual void RenameField(const std::string& OldName, const std::string& NewName);
  // Builds the index and adds its constraint.
  virtual void AddIndex(const TKDXIndexDef& IndexDef, TKDXCursor* Cursor);
  // Removes the index's constraint and drops the index.
  virtual void DeleteIndex(int32_t IndexID, TKDXCursor* Cursor);
  // Storage record numbers.
  virtual int64_t GetMaxRecordNumber(int32_t SessionID) = 0;
  virtual int64_t RecordIDToNumber(const TKDXRecordID& RecordID) = 0;
  virtual void NumberToRecordID(TKDXRecordID& RecordID, int64_t Number) = 0;
  // Before the cursor frees a record buffer; the base does nothing.
  virtual void ReleaseRecordBuffer(uint8_t* RecordBuffer);
  // One navigation step; 0 found, 1 BOF, 2 EOF, 3 not found.
  virtual uint8_t GetRecord(TKDXCursor& Cursor, TKDXGetRecordMode Mode);
  // Right after Cursor's insert of its record buffer succeeded: true when
  // the buffer now holds what GetRecord(grmCurrent) would read, made so
  // without the read. The base answers false: its records are read back.
  virtual bool TakeInsertedRecord(TKDXCursor&) { return false; }
  // Every entry of index IndexID in key order, read for Cursor's session
  // with the keys standing for the records (TKDXIndex::VisitKeyRows); the
  // range, filters and position of the cursor play no part.
  virtual bool VisitKeyRows(TKDXCursor& Cursor, int32_t IndexID, uint8_t* RecordBuffer,
                            const std::function<void(const TKDXRecordID&)>& Visit);
  // 10272 "Nil pointer occured" without an expression.
  virtual bool Locate(TKDXCursor& Cursor, TKDXExpression* Expression);
  virtual bool GotoSearchKey(TKDXCursor& Cursor, int32_t SearchMode);
  // BLOB data.
  virtual void WriteBlob(TKDXCursor& Cursor, int32_t FieldNo, TKDXStream& Blob) = 0;
  virtual void FreeBlobField(uint8_t* RecordBuffer, int32_t FieldNo);
  virtual void FreeBlobFields(uint8_t* RecordBuffer);
  // Mode: 0 write, 1 read, 2 read and write. The stream belongs to the
  // caller. Spare, a stream the caller has closed, is re-armed for the value
  // when TKDXLocalBLOBStream::Reuse can take it.
  virtual std::unique_ptr<TKDXLocalBLOBStream> OpenBlob(TKDXCursor& Cursor, bool Inserting, int32_t FieldNo,
                                                        uint8_t Mode,
                                                        std::unique_ptr<TKDXLocalBLOBStream> Spare = nullptr) = 0;
  virtual void GetBlobData(TKDXCursor& Cursor, int32_t FieldNo, void*& Data, int64_t& Size, uint8_t* RecordBuffer) = 0;
  virtual void PutBlobData(TKDXCursor& Cursor, int32_t FieldNo, const void* Data, int64_t Size,
                           uint8_t* RecordBuffer) = 0;
  virtual void FreeBlobData(TKDXCursor& Cursor, int32_t FieldNo, void* Data, int64_t Size, uint8_t* RecordBuffer) = 0;
  // Record changes.
  virtual bool InsertRecord(TKDXCursor& Cursor) = 0;
  virtual bool DeleteRecord(TKDXCursor& Cursor) = 0;
  virtual bool UpdateRecord(TKDXCursor& Cursor) = 0;
  // By index, bitmap or storage order.
  virtual void SetRecNo(TKDXCursor& Cursor, int64_t RecNo);
  virtual int64_t GetRecNo(TKDXCursor& Cursor);
  virtual void SetPhysicalRecNo(TKDXCursor& Cursor, int64_t RecNo) = 0;
  virtual int64_t GetPhysicalRecNo(TKDXCursor& Cursor) = 0;
  virtual int64_t GetRecordCount(TKDXCursor& Cursor) = 0;
  // The base answers 0.
  virtual int64_t GetLastAutoincValue(int32_t FieldNo, TKDXBaseSession* Session);
  // Rebuilds the session's stale temporary indexes.
  virtual void AfterRollback(int32_t SessionID);

  // ---- non-virtual operations ----
  // RecordDataSize of the field defs; 10131 "Error creating table - no
  // fields were specified" without fields (unless in design mode).
  int32_t GetRecordDataSize() const;
  void DeleteAllIndexes(TKDXCursor* Cursor);
  // Finds or makes (temporary) the index on a field list; commits, or rolls
  // back and re-raises.
  void GetIndexForFields(TKDXCursor& Cursor, const TKDXStringList& FieldNames, const TKDXStringList& DescFieldNames,
                         const TKDXStringList& CaseInsFieldNames, bool& Created, std::string& IndexName);
  bool IndexExistsForFields(TKDXCursor& Cursor, const TKDXStringList& FieldNames,
                            const TKDXStringList& DescFieldNames, const TKDXStringList& CaseInsFieldNames);
  // One record read: grmNext / grmPrior on an index through the index
  // manager, everything else through the record manager. 10015 / 10016 /
  // 10380 "Nil pointer occured" without record manager, index manager or
  // record buffer.
  void ReadRecord(int32_t SessionID, TKDXNavigationInfo& Navigation, TKDXIndexPositionCache* PositionCache,
                  int32_t ChangeCounter);
  // StepKey: the current record's key when GetRecord read it for a
  // distinct-key step (see TKDXScanRequest).
  uint8_t NavigateRecord(TKDXCursor& Cursor, TKDXGetRecordMode Mode, uint8_t* StepKey);
  // The one search of the table that respects conditions: the cursor's
  // filter, scan expression, range and distinct-key step, plus Expression
  // (a Locate) and SearchCondition (a key search). Answers whether a record
  // was found (into RecordID), in the direction given, from the first or
  // last record (FromStart) or from the cursor's current record. With
  // FillBitmap every accepted record's bit is set in Bitmap and nothing is
  // found; with a built Bitmap the answer comes from its bits alone.
  // 20258 for a key search on a cursor without index. The caller holds the
  // table lock (TTableLock) for the scan.
  bool ScanForRecord(TKDXCursor& Cursor, const TKDXScanRequest& Request, TKDXRecordID& RecordID);
  // Range, filter and scan expression, OnFilterRecord, over the record in
  // the cursor's CurrentRecordBuffer.
  bool RecordMatchesCursor(TKDXCursor& Cursor);
  bool IsRecordInRange(TKDXCursor& Cursor);
  void PrepareRecordBitmap(TKDXRecordBitmap& Bitmap, int32_t IndexID);
  void EnsureRecordBitmap(TKDXCursor& Cursor);
  void BuildRecordBitmap(TKDXCursor& Cursor);
  // Keeps a built bitmap current after a record change of the cursor.
  void UpdateRecordBit(TKDXCursor& Cursor, const TKDXRecordID& RecordID, bool Deleted);
  // Records visible through the cursor.
  int64_t GetCursorRecordCount(TKDXCursor& Cursor);

  // ---- what the table is and what it reads through ----
  // Nonzero when the opening cursor repairs the table (it sets this): the
  // counters are rebuilt rather than loaded, and the table is not kept open
  // after its last cursor.
  uint8_t Repairing() const { return FRepairing; }
  void SetRepairing(uint8_t Value) { FRepairing = Value; }
  // Not owned; nullptr while the table is closed.
  TKDXPageManager* PageManager() const { return FPageManager; }
  // Not owned; where the temporary indexes live.
  TKDXPageManager* TemporaryPageManager() const { return FTemporaryPageManager; }
  // Not owned; fixed at creation.
  TKDXDatabaseData* DatabaseData() const { return FDatabaseData; }
  const std::string& TableName() const { return FTableName; }
  // Whether Name (whose key is Key) names this table as SameTextA compares
  // names: a database's tables are looked up by name at every cursor open,
  // and most names of one database differ early in their key.
  bool IsNamed(std::string_view Name, TNameKey Key) const {
    return FTableName == Name || SameName(FTableName, FTableNameKey, Name, Key);
  }
  // The managers, owned by the table data; nullptr while the table is
  // closed (the descendant creates and frees them).
  TKDXBaseFieldManager* FieldManager() const { return FFieldManager.get(); }
  TKDXBaseConstraintManager* ConstraintManager() const { return FConstraintManager.get(); }
  TKDXBaseIndexManager* IndexManager() const { return FIndexManager.get(); }
  TKDXBaseRecordManager* RecordManager() const { return FRecordManager.get(); }
  // The cursors that have the table open (AddCursor / RemoveCursor); not
  // owned.
  const std::vector<TKDXCursor*>& Cursors() const { return FCursors; }
  // Nonzero: the table's temporary rows and indexes never spill to a file.
  uint8_t TemporaryInMemory() const { return FTemporaryInMemory; }

 protected:
  // Only the storage-specific descendant opens, reopens and closes the
  // table: it names the pages, the managers and the table as it does.
  void SetPageManager(TKDXPageManager* Pages) { FPageManager = Pages; }
  void SetTemporaryPageManager(TKDXPageManager* Pages) { FTemporaryPageManager = Pages; }
  void SetTableName(std::string Name) {
    FTableName = std::move(Name);
    FTableNameKey = TNameKey(FTableName);
  }
  void SetFieldManager(std::unique_ptr<TKDXBaseFieldManager> Manager) { FFieldManager = std::move(Manager); }
  void SetConstraintManager(std::unique_ptr<TKDXBaseConstraintManager> Manager) {
    FConstraintManager = std::move(Manager);
  }
  void SetIndexManager(std::unique_ptr<TKDXBaseIndexManager> Manager) { FIndexManager = std::move(Manager); }
  void SetRecordManager(std::unique_ptr<TKDXBaseRecordManager> Manager) { FRecordManager = std::move(Manager); }
  void SetTemporaryInMemory(uint8_t Value) { FTemporaryInMemory = Value; }
  // GetRecord for a caller that already holds the table lock (a table
  // whose own read frame took it): a step takes no second lock.
  uint8_t GetRecordLocked(TKDXCursor& Cursor, TKDXGetRecordMode Mode);
  // A fresh object id for each definition.
  void AssignObjectIDs(TKDXMetaObjectDefs& Defs);
  // ErrorCode "Not implemented yet" for a constraint kind other than 0, 2,
  // 3 and 4.
  static void CheckConstraintKinds(const TKDXConstraintDefs& ConstraintDefs, int32_t ErrorCode);
  // After a record change failed part-way: every index holds, for the
  // cursor's record, exactly the entry built from Stored (the record as it
  // is stored; none when nullptr), and no entry built from the cursor's
  // buffer.
  void RestoreIndexEntries(TKDXCursor& Cursor, const uint8_t* Stored);
  // The page commit after a change: the cursor's session (the system
  // session without a cursor), unless that session is in a transaction.
  void CommitCursorChanges(TKDXCursor* Cursor);

 private:
  uint8_t FRepairing = 0;
  TKDXPageManager* FPageManager = nullptr;
  TKDXPageManager* FTemporaryPageManager = nullptr;
  TKDXDatabaseData* FDatabaseData;
  std::string FTableName;
  TNameKey FTableNameKey;  // of FTableName, refreshed wherever it changes
  std::unique_ptr<TKDXBaseFieldManager> FFieldManager;
  std::unique_ptr<TKDXBaseConstraintManager> FConstraintManager;
  std::unique_ptr<TKDXBaseIndexManager> FIndexManager;
  std::unique_ptr<TKDXBaseRecordManager> FRecordManager;
  std::vector<TKDXCursor*> FCursors;
  uint8_t FTemporaryInMemory = 0;
  bool FInTemporaryDatabase;  // see InTemporaryDatabase
  // The next set bit of a built bitmap in the direction, as a record.
  bool WalkBitmap(TKDXCursor& Cursor, TKDXRecordBitmap& Bitmap, TKDXRecordID& RecordID, bool Forward, bool FromStart);
};

}  // namespace orrivane
