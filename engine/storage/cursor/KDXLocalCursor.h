// TKDXLocalCursor: the cursor of this process, carried out on the table data
// that the session's database data keeps for the table (a disk, in-memory or
// temporary table).
//
// It stores no records. It holds the cursor state, translates visible field
// numbers and names into table ones, and takes the database data's critical
// section around shared work (released on every exit, exceptions included).
// On disk tables of a multi-user session it takes the table and record locks
// and re-reads a record before changing it, so that a change another
// session made meanwhile is reported (Result) instead of overwritten:
//
//   Edit   table lock 2 (3 in a transaction), 900 tries 100 ms apart, then
//          the record lock, 15 tries 100 ms apart; kept until Post, Cancel
//          or Delete on success.
//   Post   write lock 4 (3 in a transaction), up to 2250 attempts 40 ms apart.
//   Delete write lock 4 (3), up to 900 attempts 100 ms apart, then the
//          record lock.
//
// Every wait runs on the database environment's clock. While Post and Delete
// wait between attempts they leave every level of the critical section, so
// that the other threads of the process can work (and release what they
// wait for). The caller's CurrentRecordBuffer always keeps the caller's
// values, whatever the outcome.
//
// It also hands out the BLOB streams of the table's fields
// (TKDXLocalBLOBStream) and keeps every open one in BLOBStreams.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/storage/lock/KDXTableLockMode.h"
#include "engine/storage/table/cursor/KDXCursor.h"
#include "engine/storage/table/blob/KDXLocalBLOBStream.h"

namespace orrivane {

class TKDXTableData;
class TKDXDatabaseData;
class TKDXDiskTableAccess;

class TKDXLocalCursor : public TKDXCursor {
 public:
  // Closed; the creator sets Session, TableName and the flags before the
  // first table operation or OpenTable.
  TKDXLocalCursor() = default;
  ~TKDXLocalCursor() override;

  void CreateTable(const TKDXFieldDefs& Fields, const TKDXIndexDefs& Indexes,
                   const TKDXConstraintDefs& Constraints) override;
  void DeleteTable() override;
  void EmptyTable() override;
  bool EmptyOpenTable() override;
  void RenameTable(const std::string& NewName) override;
  void InitFieldDefs() override;
  void OpenTable() override;
  void CloseTable() override;
  void Lock() override;
  void Unlock() override;
  bool LockTable(uint8_t LockMode, int32_t Tries, int32_t Delay, bool AllowEditUpgrade) override;
  bool UnlockTable(uint8_t LockMode, bool Flag) override;
  void RenameField(const std::string& OldName, const std::string& NewName) override;
  const TKDXIndexDefs& GetIndexDefs() override;
  void AddIndex(const TKDXIndexDef& IndexDef) override;
  void DeleteIndex(const std::string& Name) override;
  void DeleteAllIndexes() override;
  void GetIndexForFields(const TKDXStringList& FieldNames, const TKDXStringList& Directions,
                         const TKDXStringList& CaseModes, bool& Created, std::string& IndexName) override;
  bool IndexExistsForFields(const TKDXStringList& FieldNames, const TKDXStringList& Directions,
                            const TKDXStringList& CaseModes) override;
  void CopyFieldToCursor(int32_t FieldNo, bool ByTableFieldNo, int32_t DestFieldNo, TKDXCursor& DestCursor) override;
  void InitRecord(uint8_t* RecordBuffer, bool ApplyDefaults) override;
  void FreeRecordBuffer(uint8_t*& RecordBuffer) override;
  int64_t GetRecordCount() override;
  bool VisitKeyRows(int32_t IndexID, uint8_t* RecordBuffer,
                    const std::function<void(const TKDXRecordID&)>& Visit) override;
  uint8_t GetRecord(TKDXGetRecordMode Mode) override;
  bool TakeInsertedRecord() override;
  // The database data's environment; the engine's before the cursor has one.
  const TEnv& Env() override;
  void SleepOutsideLock(uint32_t Ms) override;
  void SetRecNo(int64_t RecNo) override;
  int64_t GetRecNo() override;
  void First() override;
  void Last() override;
  void Insert() override {}
  void Edit() override;
  void Cancel(bool Inserting) override;
  void Post(bool Inserting) override;
  void AppendRecord() override;
  void Delete() override;
  void SetIndexFieldNames(const TKDXStringList& FieldNames, const TKDXStringList& Directions,
                          const TKDXStringList& CaseModes) override;
  void SetFilter(const std::string& Text, bool CaseInsensitive, bool PartialCompare) override;
  void CancelFilter() override;
  bool Locate(const std::string& KeyFields, const Variant& KeyValues, bool CaseInsensitive, bool PartialKey) override;
  bool GotoSearchKey(int32_t SearchMode) override;
  bool LocateByComparison(const std::string& FieldName, uint8_t Operator, const TKDXVariant& Value) override;
  TKDXStream* OpenBLOB(int32_t FieldNo, uint8_t Mode, TKDXBLOBRecord Record) override;
  void CloseBLOB(int32_t FieldNo) override;
  // An entry without owner is closed as CloseBLOB closes it (a writing one
  // is written back first) and freed.
  void FreeBLOBStreams(bool OnlyWritable) override;
  int64_t GetLastAutoincValue(int32_t FieldNo) override;
  void BeginBatchUpdate() override;
  void CommitBatchUpdate() override;
  void RollbackBatchUpdate() override;
  bool CheckConstraints(bool Inserting) override;
  std::unique_ptr<TKDXCursor> OpenSibling(TKDXTableData& Table) override;

  // Opens the cursor on a table data the caller holds (with InitFieldDefs):
  // the sibling a table index walks the records through while it builds
  // itself.
  void OpenOnTableData(TKDXTableData& Table);

  // Not owned; nullptr while closed.
  TKDXTableData* TableData() const { return FTableData; }
  // Not owned; the session's.
  TKDXDatabaseData* DatabaseData() const { return FDatabaseData; }

 private:
  TKDXTableData* FTableData = nullptr;
  TKDXDatabaseData* FDatabaseData = nullptr;

  enum class TTableKind : uint8_t { Disk, Memory, Temporary };

  // DatabaseData refreshed from the session (or the open table data); may be
  // nullptr.
  TKDXDatabaseData* RefreshDatabaseData();
  TTableKind Kind() const;
  // The disk table's locks, nullptr for the other kinds.
  TKDXDiskTableAccess* Disk() const;
  // Whether this cursor takes table and record locks: a disk table in a
  // multi-user session.
  bool TakesLocks() const;
  bool InTransaction() const;
  // The frame of the operations on a whole existing table: under the
  // database lock, the cursor closed before and after (also on failure);
  // MissingCode when the table does not exist, then Check, then NilCode
  // when no table data is had for it, then Work on TableData.
  void WithExistingTable(int32_t MissingCode, int32_t NilCode,
                         const std::function<void(TKDXDatabaseData&)>& Check, const std::function<void()>& Work);
  // The rest of opening, once TableData is known.
  void AttachToTable();
  // The table data, or 10260 "Nil pointer occured" without one.
  TKDXTableData& Table() const;
  void RefreshDefinitions();
  // Change detection: re-reads the record of CurrentRecordID into
  // CurrentRecordBuffer and answers GoneResult when it is no more,
  // ChangedResult when Equal (given the caller's buffer as it was) says it
  // changed, else crOK. The caller's buffer is put back on every path.
  int32_t CheckUnchanged(int32_t GoneResult, int32_t ChangedResult,
                         const std::function<bool(const uint8_t* Saved)>& Equal);
  // Post's work once the table locks it needs are held: checks, then the
  // insert or the update; the outcome is left in Result.
  void WriteRecord(bool Inserting);
  // The insert itself: the record buffer becomes a record of the table and
  // learns its record ID; the outcome is left in Result.
  void InsertBufferedRecord();
  // Up to Attempts tries of the table lock Mode, leaving the critical
  // section while sleeping DelayMs between them.
  bool LockTableAttempts(TKDXTableLockMode Mode, int32_t Attempts, uint32_t DelayMs);
  // Closes one BLOB stream taken off the list: write-back, cached data,
  // owner; then keeps it as FSpareBLOB when it can serve again.
  void CloseStream(std::unique_ptr<TKDXStream> Stream);
  // The condition of a Locate: the last one's with KeyValues put in when the
  // fields and options are the same, else a new one, kept for the next.
  TKDXExpression* LocateCondition(const std::string& KeyFields, const Variant& KeyValues, bool CaseInsensitive,
                                  bool PartialKey);
  // Drops the kept Locate condition and its compilation: its field nodes
  // are bound to the field definitions the cursor had.
  void ForgetLocate();

  // The last Locate's condition (bound to this cursor while it is open),
  // its compiled form kept by the table's scans (KeepLocateCompiled). A search for other values of the same
  // fields only fills them in, and its compilation is brought to them.
  struct TKeptLocate {
    std::string KeyFields;
    bool CaseInsensitive = false;
    bool PartialKey = false;
    TKDXExpressionOwner Condition;  // nullptr: none kept
  };
  TKeptLocate FLocate;
  // The last closed BLOB stream, emptied and re-armed by the table data for
  // the next field opened (nullptr: none kept).
  std::unique_ptr<TKDXLocalBLOBStream> FSpareBLOB;
};

}  // namespace orrivane
