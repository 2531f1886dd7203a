// TKDXCursor: one client's open view of one table, and the one interface
// through which the dataset components, the SQL statements and the
// expressions reach stored tables.
//
// A cursor knows its table and index, which fields are visible and under
// which names (FieldDefs: a copy of TableFieldDefs or a projection; every
// visible definition records in TableFieldNo the table field it stands for),
// the current record and its buffers, the filter, the key range and the
// position. Record buffers follow the layout of KDXRecordBuffer.h. Visible
// field numbers count in FieldDefs, table field numbers in TableFieldDefs.
//
// The class is abstract: TKDXLocalCursor implements the virtual operations.
// The base implements field access, record buffers, projection, position
// save and restore, ranges and the state tests that the scans use.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/foundation/base/KDXMemory.h"
#include "engine/foundation/stream/KDXStream.h"
#include "engine/foundation/value/KDXVariant.h"
#include "engine/storage/meta/KDXConstraintDefs.h"
#include "engine/storage/meta/KDXFieldDefs.h"
#include "engine/storage/meta/KDXIndexDefs.h"
#include "engine/storage/table/cursor/KDXBaseSession.h"
#include "engine/storage/table/cursor/KDXCursorResult.h"
#include "engine/storage/table/index/KDXIndexPositionCache.h"
#include "engine/storage/table/record/KDXRecordBitmap.h"
#include "engine/storage/table/record/KDXRecordFetch.h"
#include "engine/storage/table/record/KDXRecordID.h"
#include "engine/storage/table/scan/KDXScanChoiceCache.h"
#include "engine/storage/table/data/KDXTableHooks.h"
#include "platform/os/Env.h"
#include "platform/rtl/Variant.h"

namespace orrivane {

class TKDXCursor;
class TKDXTableData;

// What the opener of a BLOB field does with the cursor's current record: a
// record being inserted has no stored value yet, and a browsing opener reads
// the record again as it is stored now (another session may have changed it).
enum class TKDXBLOBRecord : uint8_t { Browsing, Inserting, Editing, Other };

// The index key range a cursor's records keep within (SetRange); a missing
// end (nullptr) leaves that side open. The keys are not owned.
struct TKDXKeyRange {
  uint8_t* StartKey = nullptr;
  uint8_t* EndKey = nullptr;
  bool StartExclusive = false;
  bool EndExclusive = false;
  int32_t StartKeyFieldCount = 0;
  int32_t EndKeyFieldCount = 0;
};

// How a cursor opens its table (TKDXCursor::SetOpenMode).
struct TKDXCursorOpenMode {
  bool ReadOnly = false;
  bool Exclusive = false;
  bool InMemory = false;
  // The table lives in the temporary database ("TEMP"): its new records
  // take no declared default values.
  bool Temporary = false;
  bool TemporaryInMemory = false;
  bool RepairOnOpen = false;
};

// Where the parts of a cursor's record buffers lie (KDXRecordBuffer.h).
struct TKDXRecordLayout {
  int32_t RecordBufferSize = 0;
  int32_t RecordCompareSize = 0;
  int32_t KeyBufferSize = 0;
  int32_t RecordDataSize = 0;
  int32_t FirstFieldOffset = 0;
  int32_t CalcFieldsOffset = 0;
  int32_t RecordIDOffset = 0;
};

// A saved cursor position (SavePosition / RestorePosition).
struct TKDXCursorPosition {
  uint8_t Bof = 0;
  uint8_t Eof = 0;
  TKDXRecordID CurrentRecordID;
};

// The dataset's OnFilterRecord: answers whether the cursor's current record
// is accepted.
using TKDXFilterRecordEvent = std::function<bool(TKDXCursor& Cursor)>;

class TKDXCursor {
 public:
  TKDXCursor() = default;
  virtual ~TKDXCursor();
  TKDXCursor(const TKDXCursor&) = delete;
  TKDXCursor& operator=(const TKDXCursor&) = delete;

  // ---- virtual operations ----
  virtual void CreateTable(const TKDXFieldDefs& FieldDefs, const TKDXIndexDefs& IndexDefs,
                           const TKDXConstraintDefs& ConstraintDefs) = 0;
  virtual void DeleteTable() = 0;
  virtual void EmptyTable() = 0;
  // Empties the table this cursor has open and keeps it open, before its
  // first row, with no scan condition and no BLOB stream; false, nothing
  // done, for a disk table or one another cursor has open.
  virtual bool EmptyOpenTable() = 0;
  virtual void RenameTable(const std::string& NewName) = 0;
  virtual void InitFieldDefs() = 0;
  virtual void OpenTable() = 0;
  virtual void CloseTable() = 0;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  virtual bool LockTable(uint8_t LockMode, int32_t Tries, int32_t Delay, bool AllowEditUpgrade) = 0;
  virtual bool UnlockTable(uint8_t LockMode, bool Flag) = 0;
  // Base renames in TableFieldDefs: 30345 "Field '%s' not found",
  // 30346 "Cannot rename field '%s'. Field '%s' already exists".
  virtual void RenameField(const std::string& OldName, const std::string& NewName);
  // Base answers IndexDefs; a cursor on a table first reads them again
  // from the table.
  virtual const TKDXIndexDefs& GetIndexDefs();
  virtual void AddIndex(const TKDXIndexDef& IndexDef) = 0;
  virtual void DeleteIndex(const std::string& Name) = 0;
  virtual void DeleteAllIndexes() = 0;
  virtual void GetIndexForFields(const TKDXStringList& FieldNames, const TKDXStringList& Directions,
                                 const TKDXStringList& CaseModes, bool& Created, std::string& IndexName) = 0;
  virtual bool IndexExistsForFields(const TKDXStringList& FieldNames, const TKDXStringList& Directions,
                                    const TKDXStringList& CaseModes) = 0;
  virtual void CopyFieldToCursor(int32_t FieldNo, bool ByTableFieldNo, int32_t DestFieldNo,
                                 TKDXCursor& DestCursor) = 0;
  virtual void InitRecord(uint8_t* RecordBuffer, bool ApplyDefaults) = 0;
  // Base frees through the engine memory manager and sets nullptr.
  virtual void FreeRecordBuffer(uint8_t*& RecordBuffer);
  virtual int64_t GetRecordCount() = 0;
  // The answer is a TKDXNavigationResult.
  virtual uint8_t GetRecord(TKDXGetRecordMode Mode) = 0;
  // Right after this cursor's insert of CurrentRecordBuffer succeeded:
  // true when the buffer now holds what GetRecord(grmCurrent) would read,
  // made so without the read; false, the buffer untouched, when only the
  // read can tell. The base always answers false.
  virtual bool TakeInsertedRecord() { return false; }
  // Every entry of index IndexID in key order with RecordBuffer holding its
  // key columns (null bits and bytes; the other columns as the caller left
  // them) when Visit is given its record, reading no record. False,
  // visiting nothing, when a key keeps only part of some value; without a
  // Visit, only that answer. The cursor's range, filters and position play
  // no part.
  virtual bool VisitKeyRows(int32_t IndexID, uint8_t* RecordBuffer,
                            const std::function<void(const TKDXRecordID&)>& Visit) = 0;
  // The environment of the cursor's database: what expressions over its
  // records read the clock through.
  virtual const TEnv& Env() = 0;
  // Sleeps Ms on that environment's clock with the database data's lock
  // (taken through Lock) left meanwhile, so other sessions go on.
  virtual void SleepOutsideLock(uint32_t Ms) = 0;
  virtual void SetRecNo(int64_t RecNo) = 0;
  virtual int64_t GetRecNo() = 0;
  virtual void First() = 0;
  virtual void Last() = 0;
  virtual void Insert() = 0;
  virtual void Edit() = 0;
  virtual void Cancel(bool Inserting) = 0;
  virtual void Post(bool Inserting) = 0;
  // Post(true) for a caller that knows once and for all that the table has
  // no auto-increment field to number and no BLOB field (no stream to
  // close): a temporary table, which locks nothing and checks no
  // constraint, takes the record by the insert alone; any other table is
  // posted in full.
  virtual void AppendRecord() { Post(true); }
  virtual void Delete() = 0;
  virtual void SetIndexFieldNames(const TKDXStringList& FieldNames, const TKDXStringList& Directions,
                                  const TKDXStringList& CaseModes) = 0;
  virtual void SetFilter(const std::string& Text, bool CaseInsensitive, bool PartialCompare) = 0;
  virtual void CancelFilter() = 0;
  virtual bool Locate(const std::string& KeyFields, const Variant& KeyValues, bool CaseInsensitive,
                      bool PartialKey) = 0;
  virtual bool GotoSearchKey(int32_t SearchMode) = 0;
  virtual bool LocateByComparison(const std::string& FieldName, uint8_t Operator, const TKDXVariant& Value) = 0;
  // Mode is one of TKDXLocalBLOBStream's ModeWrite, ModeRead and
  // ModeReadWrite; Record says what the opener does with the current record.
  // nullptr when the record is gone. The stream stays owned by the cursor
  // (BLOBStreams).
  virtual TKDXStream* OpenBLOB(int32_t FieldNo, uint8_t Mode, TKDXBLOBRecord Record) = 0;
  virtual void CloseBLOB(int32_t FieldNo) = 0;
  virtual void FreeBLOBStreams(bool OnlyWritable) = 0;
  virtual int64_t GetLastAutoincValue(int32_t FieldNo) = 0;
  virtual void BeginBatchUpdate() = 0;
  virtual void CommitBatchUpdate() = 0;
  virtual void RollbackBatchUpdate() = 0;
  virtual bool CheckConstraints(bool Inserting) = 0;
  // A new cursor of this kind on this cursor's session and table name,
  // opened on Table (a table data the caller holds): a table index reads
  // every record through it while it builds itself, and this cursor keeps
  // its position, filter and buffers.
  virtual std::unique_ptr<TKDXCursor> OpenSibling(TKDXTableData& Table) = 0;

  // ---- non-virtual operations ----
  // IndexName := Name; IndexID := that index's ObjectID, -1 when unknown.
  void SetIndexName(const std::string& Name);
  // The record-buffer accessors for visible field FieldNo: 10005 / 10006
  // "Invalid field number - FieldNo = %d, FieldCount = %d".
  bool GetFieldData(int32_t FieldNo, void* Dest, const uint8_t* RecordBuffer) const;
  void SetFieldData(int32_t FieldNo, const void* Source, uint8_t* RecordBuffer) const;
  // One field of CurrentRecordBuffer as a typed value (NULL when its bit is
  // set). Bound checks: 20191 (table numbers), 10317 (visible numbers).
  void GetFieldValue(TKDXVariant& Value, int32_t FieldNo, bool ByTableFieldNo) const;
  // Stores Value converted to the field's base type into RecordBuffer
  // (CurrentRecordBuffer when nullptr); NULL sets the bit and leaves the
  // bytes. Bound checks: 20192 (table numbers), 20193 (visible numbers).
  void SetFieldValue(const TKDXVariant& Value, int32_t FieldNo, bool ByTableFieldNo, uint8_t* RecordBuffer = nullptr);
  // Zeroes the unused bytes of string fields so that equal values are equal
  // bytes.
  void NormalizeRecordBuffer(uint8_t* RecordBuffer) const;
  // Zero-filled RecordBufferSize bytes from the engine memory manager; free
  // with FreeRecordBuffer.
  uint8_t* AllocRecordBuffer() const;
  // Zeroes KeyBufferSize bytes, then InitRecord(Buffer, false).
  void ClearRecordBuffer(uint8_t* Buffer);
  // The buffer a navigation step reads the current record's key into (see
  // TKDXTableData::GetRecord): RecordBufferSize bytes, zeroed when made and
  // kept for the cursor's next steps, so that a walk allocates it once.
  uint8_t* StepKeyBuffer();
  // The position as it stands, kept where the caller keeps it (a post
  // keeps one per row, so not on the heap).
  TKDXCursorPosition Position() const { return {FBof, FEof, FCurrentRecordID}; }
  std::unique_ptr<TKDXCursorPosition> SavePosition() const;
  void RestorePosition(const TKDXCursorPosition& Position);
  // Marks the record bitmap not built.
  void ResetRecordBitmap();
  // FieldDefs shows the named table fields in that order under the aliases
  // (X, X_1, ... when a name repeats). 10321, 10322, 10323.
  void SetProjection(const TKDXStringList& FieldNames, const TKDXStringList& Aliases);
  bool HasIndex() const { return FIndexID != -1; }
  bool HasIndexFieldCount() const { return FIndexFieldCount > 0; }
  bool HasFilter() const { return FFilterExpression || FOnFilterRecord || FScanExpression; }
  bool HasRange() const { return FKeyRange.StartKey || FKeyRange.EndKey; }
  // The range SetRange set; both ends nullptr after CancelRange.
  const TKDXKeyRange& KeyRange() const { return FKeyRange; }
  // The condition the scan answers for the cursor (SetScanExpression); not
  // owned.
  TKDXExpression* ScanExpression() const { return FScanExpression; }
  bool IsRestricted() const { return HasFilter() || HasRange() || HasIndexFieldCount(); }
  // Whether the first step from Bof (Eof) may land on any record that
  // passes the cursor's restrictions rather than on the first in its order:
  // the reader only asks whether there is one (TKDXScanRequest::AnyRecord).
  // A step on from that record reads on from it in the cursor's order.
  bool AnyRecordFirst() const { return FAnyRecordFirst; }
  void SetAnyRecordFirst(bool On) { FAnyRecordFirst = On; }
  // Keys stay owned by the caller.
  void SetRange(uint8_t* StartKey, uint8_t* EndKey, int32_t StartKeyFieldCount, int32_t EndKeyFieldCount,
                bool StartExclusive, bool EndExclusive);
  void CancelRange();
  // Not owned; bound to this cursor through the expression hooks.
  void SetScanExpression(TKDXExpression* Expression);
  // The same for an expression its caller has bound already (to this
  // cursor and to the rows of an enclosing query). The expression already
  // set keeps its compiled form (KDXScan.h, CompiledCondition).
  void SetBoundScanExpression(TKDXExpression* Expression);
  // The session's id, or the system session without a session.
  int32_t SessionID() const;

  // ---- the position ----
  // (BOF and EOF are spelled Bof and Eof: EOF is a C library macro.)
  bool Bof() const { return FBof; }
  bool Eof() const { return FEof; }
  // The record the cursor is on; meaningful only when neither Bof nor Eof.
  const TKDXRecordID& CurrentRecordID() const { return FCurrentRecordID; }
  // The buffer the cursor reads its current record into and writes
  // records from: always one a caller lends (TKDXCursorBufferSwap).
  uint8_t* CurrentRecordBuffer() const { return FCurrentRecordBuffer; }
  // The records the cursor's filter, range and key step let through;
  // nullptr before the table makes one (EnsureRecordBitmap).
  TKDXRecordBitmap* RecordBitmap() const { return FRecordBitmap.get(); }
  // The cursor's bitmap, made for Table when it has none.
  TKDXRecordBitmap& EnsureRecordBitmap(TKDXTableData* Table);
  // On record RecordID: neither Bof nor Eof.
  void MoveToRecord(const TKDXRecordID& RecordID);
  void MoveToBof();
  void MoveToEof();
  // The record the current record buffer holds (its trailer's record ID)
  // becomes the cursor's record; Bof and Eof stay. A change is posted for
  // the record the caller holds, which may lie elsewhere than the cursor.
  void TakeBufferedRecordID();
  // Where every opening and closing of the table starts: at Bof, no
  // record, and a fresh bitmap for Table (none without a table).
  void ResetPosition(TKDXTableData* Table);

  // ---- the table, the index and how the cursor opens them ----
  // The table the cursor opens, on Session (not owned; a temporary table
  // needs none). Set before OpenTable.
  void SetTable(TKDXBaseSession* Session, const std::string& TableName);
  TKDXBaseSession* Session() const { return FSession; }
  const std::string& TableName() const { return FTableName; }
  // How OpenTable opens the table; set before it.
  void SetOpenMode(const TKDXCursorOpenMode& Mode) { FOpenMode = Mode; }
  const TKDXCursorOpenMode& OpenMode() const { return FOpenMode; }
  bool ReadOnly() const { return FOpenMode.ReadOnly; }
  bool Exclusive() const { return FOpenMode.Exclusive; }
  bool InMemory() const { return FOpenMode.InMemory; }
  bool Temporary() const { return FOpenMode.Temporary; }
  bool TemporaryInMemory() const { return FOpenMode.TemporaryInMemory; }
  bool RepairOnOpen() const { return FOpenMode.RepairOnOpen; }
  bool Active() const { return FActive; }
  const std::string& IndexName() const { return FIndexName; }
  // The object id of the index the cursor reads in; -1 reads in record
  // order.
  int32_t IndexID() const { return FIndexID; }
  // Reads in the index whose object id is ID (-1: record order), leaving
  // IndexName as it is.
  void SetIndexID(int32_t ID) { FIndexID = ID; }
  // How many leading fields of the index the key step compares (0: all).
  int32_t IndexFieldCount() const { return FIndexFieldCount; }
  void SetIndexFieldCount(int32_t Count) { FIndexFieldCount = Count; }
  // Whether FieldDefs is a projection that opening the table keeps.
  bool Projected() const { return FProjected; }
  // Keeps the projection SetProjection made when the table opens again.
  void KeepProjection() { FProjected = true; }
  // Lets the next InitFieldDefs show every table field again.
  void DropProjection() { FProjected = false; }
  bool BatchUpdate() const { return FBatchUpdate; }
  // How many BLOB streams the cursor holds open.
  size_t OpenBLOBCount() const { return FBLOBStreams.size(); }

  // ---- definitions ----
  const TKDXConstraintDefs& ConstraintDefs() const { return FConstraintDefs; }
  // The table's definitions as the cursor opened it: a read-only copy shared
  // with the table and its other cursors (ShareTableFieldDefs).
  const TKDXFieldDefs& TableFieldDefs() const { return FTableFieldDefs ? *FTableFieldDefs : NoFieldDefs(); }
  const TKDXFieldDefs& FieldDefs() const { return FFieldDefs; }
  const TKDXIndexDefs& IndexDefs() const { return FIndexDefs; }
  // Lives while both field lists stay as they are: an edit of either (the
  // fields laid out again, the cursor closed) lets it go, and the next
  // call makes another. A binding to the cursor's fields made while the
  // token lives still holds; a cursor made later at the same address has
  // another token.
  std::weak_ptr<const void> FieldsToken() {
    if (!FFieldsToken) FFieldsToken = std::make_shared<const char>(0);
    return FFieldsToken;
  }

  // ---- the record layout (KDXRecordBuffer.h) ----
  int32_t RecordBufferSize() const { return FLayout.RecordBufferSize; }
  int32_t RecordCompareSize() const { return FLayout.RecordCompareSize; }
  int32_t KeyBufferSize() const { return FLayout.KeyBufferSize; }
  int32_t RecordDataSize() const { return FLayout.RecordDataSize; }
  int32_t FirstFieldOffset() const { return FLayout.FirstFieldOffset; }
  int32_t CalcFieldsOffset() const { return FLayout.CalcFieldsOffset; }
  int32_t RecordIDOffset() const { return FLayout.RecordIDOffset; }
  // The layout of records whose fields take DataSize bytes from the first
  // field's offset: then the record ID, then the trailer; calculated fields
  // start after the trailer.
  void LayOutRecord(int32_t FirstFieldOffset, int32_t DataSize);
  // Only the first field's offset and the fields' size, for a cursor the
  // table data writes through before its definitions are read.
  void SetRecordData(int32_t FirstFieldOffset, int32_t DataSize) {
    FLayout.FirstFieldOffset = FirstFieldOffset;
    FLayout.RecordDataSize = DataSize;
  }
  // The dataset's calculated fields follow each record buffer.
  void AddCalcFieldsSize(int32_t Size) { FLayout.RecordBufferSize += Size; }

  // ---- buffers a caller lends (TKDXCursorBufferSwap) ----
  // The record as it was before the edit being posted; nullptr outside a
  // post of an edit.
  uint8_t* OldRecordBuffer() const { return FOldRecordBuffer; }
  // The key GotoSearchKey seeks; nullptr: a fresh zeroed buffer.
  uint8_t* SearchKeyBuffer() const { return FSearchKeyBuffer; }

  // ---- the filter ----
  const TKDXExpressionOwner& FilterExpression() const { return FFilterExpression; }
  // Owns Expression (nullptr: no filter); its compiled form is made again
  // at the next scan.
  void SetFilterExpression(TKDXExpressionOwner Expression);
  const TKDXFilterRecordEvent& OnFilterRecord() const { return FOnFilterRecord; }
  void SetOnFilterRecord(TKDXFilterRecordEvent Event) { FOnFilterRecord = std::move(Event); }

  // ---- the answer of the last change (Post, Edit, Delete, Cancel) ----
  // A TKDXCursorResult code; ErrorText holds the message of crException.
  int32_t Result() const { return FResult; }
  const std::string& ErrorText() const { return FErrorText; }
  // Before a change: its answer starts as crOK.
  void ClearResult() { FResult = crOK; }

 protected:
  // For the implementation of the operations above.
  void SetActive(bool Value) { FActive = Value; }
  void SetBatchUpdate(bool Value) { FBatchUpdate = Value; }
  void SetResult(int32_t Value) { FResult = Value; }
  void SetErrorText(std::string Text) { FErrorText = std::move(Text); }
  TKDXConstraintDefs& EditConstraintDefs() { return FConstraintDefs; }
  // The table's definitions from now on (null: none). They are never
  // changed where they stand: a change of the cursor's own (RenameField)
  // goes to a copy of them.
  void ShareTableFieldDefs(std::shared_ptr<const TKDXFieldDefs> Defs) {
    FFieldsToken.reset();
    FTableFieldDefs = std::move(Defs);
  }
  TKDXFieldDefs& EditFieldDefs() {
    FFieldsToken.reset();
    return FFieldDefs;
  }
  TKDXIndexDefs& EditIndexDefs() { return FIndexDefs; }
  // The open BLOB streams the cursor owns (OpenBLOB).
  std::vector<std::unique_ptr<TKDXStream>>& BLOBStreams() { return FBLOBStreams; }
  // The Locate condition whose compiled form the table's scans keep for the
  // next Locate (nullptr: none), in place of the one named before; the
  // caller keeps it alive until it names another.
  void KeepLocateCompiled(const TKDXExpression* Condition);

 private:
  friend class TKDXCursorBufferSwap;
  // The table's steps and scans keep their state for the cursor's next
  // steps here; nothing else reads or changes it.
  friend class TKDXTableData;
  TKDXIndexPositionCache& PositionCache() { return FPositionCache; }
  TKDXScanChoiceCache& ScanChoices() { return FScanChoices; }  // the last scan's start and stop
  TKDXScanChoiceCache& LocatePlans() { return FLocatePlans; }  // the last Locate's plan
  static const TKDXFieldDefs& NoFieldDefs();

  bool FProjected = false;
  std::string FTableName;
  std::string FIndexName;
  int32_t FIndexID = -1;
  TKDXCursorOpenMode FOpenMode;
  TKDXBaseSession* FSession = nullptr;  // not owned
  bool FActive = false;
  uint8_t* FSearchKeyBuffer = nullptr;  // not owned: lent (TKDXCursorBufferSwap)
  uint8_t* FOldRecordBuffer = nullptr;  // not owned: lent (TKDXCursorBufferSwap)
  TKDXConstraintDefs FConstraintDefs;
  std::shared_ptr<const TKDXFieldDefs> FTableFieldDefs;  // null: no fields
  TKDXFieldDefs FFieldDefs;
  std::shared_ptr<const char> FFieldsToken;  // FieldsToken's; none until asked
  TKDXIndexDefs FIndexDefs;
  std::vector<std::unique_ptr<TKDXStream>> FBLOBStreams;
  TKDXIndexPositionCache FPositionCache;
  TKDXScanChoiceCache FScanChoices;
  TKDXScanChoiceCache FLocatePlans;
  bool FBatchUpdate = false;
  int32_t FResult = crOK;
  std::string FErrorText;
  TKDXRecordLayout FLayout;
  TKDXExpressionOwner FFilterExpression;  // owned
  int32_t FIndexFieldCount = 0;
  TKDXFilterRecordEvent FOnFilterRecord;

  // The position. Bof: before the first record; Eof: after the last; else
  // on FCurrentRecordID. Changed only through the position operations.
  bool FBof = false;
  bool FEof = false;
  bool FAnyRecordFirst = false;  // see AnyRecordFirst
  TKDXRecordID FCurrentRecordID;
  uint8_t* FCurrentRecordBuffer = nullptr;  // not owned: lent for a scope (TKDXCursorBufferSwap)
  std::unique_ptr<TKDXRecordBitmap> FRecordBitmap;
  TKDXMemBlock FStepKey;  // see StepKeyBuffer
  // Changed together by SetRange and CancelRange, which also drop the
  // bitmap of records the old range let through.
  TKDXKeyRange FKeyRange;
  TKDXExpression* FScanExpression = nullptr;  // not owned; SetBoundScanExpression
  int32_t FStepKeySize = 0;
  // The table field number of FieldNo, bound-checked with the code of its
  // kind of number.
  int32_t TableFieldNoOf(int32_t FieldNo, bool ByTableFieldNo, int32_t TableCode, int32_t VisibleCode) const;
};

// Which of the buffers a caller lends the cursor: the current record's,
// the old record's while an edit posts, the key a search seeks.
enum class TKDXCursorBuffer : uint8_t { Current, Old, SearchKey };

// Lends Buffer to the cursor as its buffer Which for a scope and gives the
// cursor its earlier buffer back at the end, so that the caller's record
// stays untouched while the cursor reads others.
class TKDXCursorBufferSwap {
 public:
  TKDXCursorBufferSwap(TKDXCursor& Cursor, uint8_t* Buffer, TKDXCursorBuffer Which = TKDXCursorBuffer::Current)
      : FSlot(Slot(Cursor, Which)), FOwn(FSlot) {
    FSlot = Buffer;
  }
  ~TKDXCursorBufferSwap() { FSlot = FOwn; }
  TKDXCursorBufferSwap(const TKDXCursorBufferSwap&) = delete;
  TKDXCursorBufferSwap& operator=(const TKDXCursorBufferSwap&) = delete;

 private:
  static uint8_t*& Slot(TKDXCursor& Cursor, TKDXCursorBuffer Which) {
    switch (Which) {
      case TKDXCursorBuffer::Old:
        return Cursor.FOldRecordBuffer;
      case TKDXCursorBuffer::SearchKey:
        return Cursor.FSearchKeyBuffer;
      case TKDXCursorBuffer::Current:
        break;
    }
    return Cursor.FCurrentRecordBuffer;
  }

  uint8_t*& FSlot;
  uint8_t* FOwn;  // not owned
};

// A record buffer of the cursor's own size for the scope of a scan: the
// cursor reads records into it, and gets its current record buffer back,
// untouched, at the end.
class TKDXScanRecordBuffer {
 public:
  explicit TKDXScanRecordBuffer(TKDXCursor& Cursor)
      : FCursor(Cursor), FBuffer(Cursor.AllocRecordBuffer()), FSwap(std::in_place, Cursor, FBuffer) {}
  ~TKDXScanRecordBuffer() {
    FSwap.reset();
    FCursor.FreeRecordBuffer(FBuffer);
  }
  TKDXScanRecordBuffer(const TKDXScanRecordBuffer&) = delete;
  TKDXScanRecordBuffer& operator=(const TKDXScanRecordBuffer&) = delete;

 private:
  TKDXCursor& FCursor;
  uint8_t* FBuffer;  // owned
  std::optional<TKDXCursorBufferSwap> FSwap;
};

}  // namespace orrivane
