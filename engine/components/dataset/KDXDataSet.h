// TKDXDataSet: the dataset of the engine, the common base of the table
// component: a TDataSet whose records, bookmarks, filters and field values
// live in an engine cursor (TKDXCursor). A descendant decides which cursor
// is opened (CreateCursor).
//
// Database. The dataset finds its database component through its session
// (TKDXSession::OpenDatabase, which makes an implicit one when no component
// has the name) and holds it while any of its use flags is set: flag 0
// while the cursor is open, 2 while a query runs statements without a
// result, 3 during a structure operation, 4 and 5 while
// definitions are read, 11 while the engine repairs the table. DatabaseName
// "MEMORY" (any letter case) names the in-memory database and "TEMP" the
// temporary one; setting DatabaseName
// sets InMemory to whether it names "MEMORY", and InMemory true sets
// DatabaseName to "MEMORY".
//
// Date and time fields: the records of ftDate, ftTime, ftDateTime and
// ftTimeStamp fields are converted from and to the engine's values as
// KDXFieldDataConvert.h says.
//
// Record buffers have the cursor's layout (KDXRecordBuffer.h): record data,
// the 6-byte record id, a flag byte, then the calculated-field area.
// Bookmarks are 7 bytes, the record id first.
//
// Read-only. A dataset whose cursor opened read-only (ReadOnly, a read-only
// database component, or a database file another program holds) refuses
// Insert, Append, Edit and Post with 10032 and Delete with 10069, "Dataset
// is in read only mode", before anything is written.
//
// Filters and Locate take the user's text only as values: Locate and Lookup
// compare fields with the values given; Filter is an expression the program
// writes. A program that filters by a user's text uses Locate or
// OnFilterRecord, never text spliced into Filter.
//
// Errors: record operations that the cursor reports as failed raise
// EKDXEngineError with the cursor's code and text, and the record stays in
// its edit or insert state. Others are EKDXException with a code:
//   20001 "Error creating table handle"       10026 "Cannot retrieve record"
//   10325 "Cannot find index %s"              10007, 10111 "Dataset not in edit or insert mode"
//   20019 "Field %s is not in the current index"
//   10029, 10068, 10075 "Dataset is not opened"
//   10030, 10076 "Dataset is not in insert or edit mode"
//   10032, 10069, 10077, 10106, 10107 "Dataset is in read only mode"
//   10271 "Cannot perform LOCATE on a closed dataset"
// and dataset errors: "DatabaseName property is blank", "Cannot perform this
// operation on an open database".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/components/defs/KDXAdvDefs.h"
#include "engine/components/session/KDXComponent.h"
#include "engine/components/session/KDXDatabase.h"
#include "engine/components/session/KDXSessionBound.h"
#include "engine/storage/table/cursor/KDXCursor.h"
#include "platform/data/DataSet.h"
#include "platform/data/Params.h"
#include "platform/data/UpdateKinds.h"

namespace orrivane {

class TKDXDatabase;
class TKDXBLOBStream;

// The reasons a dataset holds its database component.
enum TKDXDatabaseFlag : uint8_t {
  dfCursorOpen = 0,
  dfExecSQL = 2,
  dfStructure = 3,
  dfFieldDefs = 4,
  dfIndexDefs = 5,
  dfProvider = 10,
  dfRepair = 11,
};

class TKDXDataSet : public TDataSet, public TKDXComponent, public TKDXSessionBound, public TKDXDatabaseClient {
 public:
  explicit TKDXDataSet(TKDXComponent* Owner = nullptr);
  ~TKDXDataSet() override;

  static std::string CurrentVersion() { return "5.17 "; }

  const std::string& DatabaseName() const { return FDatabaseName; }
  void SetDatabaseName(const std::string& Value);
  const std::string& SessionName() const override { return FSessionName; }
  void SetSessionName(const std::string& Value) override;
  bool InMemory() const { return FInMemory; }
  void SetInMemory(bool Value);
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }

  // The database component while the dataset holds it, else null.
  TKDXDatabase* Database() const { return FDatabase; }
  TKDXCursor* Cursor() const { return FCursor; }
  TKDXAdvFieldDefs& AdvFieldDefs() { return FAdvFieldDefs; }
  TKDXAdvIndexDefs& AdvIndexDefs() { return FAdvIndexDefs; }

  // Closes the dataset (its database closes).
  void Disconnect() override { Close(); }
  // Holds (On) or gives back the database component for reason Flag; the
  // first flag finds and opens it, the last one gives it back.
  void SetDatabaseFlag(TKDXDatabaseFlag Flag, bool On);
  bool DatabaseFlag(TKDXDatabaseFlag Flag) const { return (FFlags & (1u << Flag)) != 0; }

  // ---- TDataSet ---------------------------------------------------------------
  void SetActive(bool Value) override;
  int32_t GetRecordCount() override;
  int32_t GetRecNo() override;
  void SetRecNo(int32_t Value) override;
  using TDataSet::BookmarkValid;
  using TDataSet::CompareBookmarks;
  bool BookmarkValid(const uint8_t* Bookmark) override;
  int32_t CompareBookmarks(const uint8_t* A, const uint8_t* B) override;
  bool Locate(std::string_view KeyFields, const Variant& KeyValues, TLocateOptions Options) override;
  Variant Lookup(std::string_view KeyFields, const Variant& KeyValues, std::string_view ResultFields) override;
  bool FindRecord(bool Restart, bool GoForward) override;
  void SetFilterText(const std::string& Value) override;
  void SetFiltered(bool Value) override;
  void SetFilterOptions(TFilterOptions Value) override;
  void SetOnFilterRecord(TFilterRecordEvent Value) override;
  std::unique_ptr<TStream> CreateBlobStream(TField& Field, TBlobStreamMode Mode) override;
  bool GetFieldData(TField& Field, void* Buffer) override;
  void SetFieldData(TField& Field, const void* Buffer) override;
  // A time-stamp field's record holds the engine's time stamp; this turns it
  // into the field's TSQLTimeStamp and back (KDXFieldDataConvert.h).
  void DataConvert(TField& Field, const void* Source, void* Dest, bool ToNative) override;

  // ---- the data-provider interface ------------------------------------------
  // What a data provider (a program's resolver of changes) uses: statements
  // run in the dataset's database, and OnUpdateRecord applies a change.
  // Transactions and statements hold the database component (flag 10).
  std::string PSGetQuoteChar() const { return "`"; }
  bool PSIsSQLBased() const { return true; }
  bool PSIsSQLSupported() const { return true; }
  // Whether the cursor's engine session is in a transaction (false while
  // closed).
  bool PSInTransaction() const;
  void PSStartTransaction();
  // Commits with flush or rolls back. Without a transaction started here:
  // "Cannot perform this operation on a closed database".
  void PSEndTransaction(bool Commit);
  // Runs SQL with a copy of Params through the registered statement runner
  // (KDXStatementRunner.h): the rows it affected.
  int32_t PSExecuteStatement(const std::string& SQL, const TParams& Params);
  // An open dataset closes and opens again.
  void PSReset();
  // The order the rows come in, as an index definition; a dataset knows
  // none of its own (its descendants answer from their index or text).
  virtual std::optional<TIndexDef> PSGetDefaultOrder() { return std::nullopt; }
  // Whether OnUpdateRecord applied the change (its action preset to uaFail);
  // false without a handler.
  bool PSUpdateRecord(TUpdateKind UpdateKind, TDataSet& Delta);
  using TUpdateRecordEvent = std::function<void(TDataSet& DataSet, TUpdateKind UpdateKind, TUpdateAction& UpdateAction)>;
  void SetOnUpdateRecord(TUpdateRecordEvent Handler) { FOnUpdateRecord = std::move(Handler); }

  // ---- what the BLOB stream uses --------------------------------------------
  // The cursor's BLOB stream of Field in the record of the current state;
  // null when the record is gone.
  TKDXStream* OpenBlob(TField& Field, TBlobStreamMode Mode);
  void CloseBlob(TField& Field);
  // Tells the dataset a field changed (as a write through the field does).
  void FieldChanged(TField& Field) { DataEvent(deFieldChange, &Field); }

 protected:
  // The cursor to open on; null here. A descendant whose cursor belongs to
  // someone else hands it over through SetCursor and answers null.
  virtual std::unique_ptr<TKDXCursor> CreateCursor() { return nullptr; }
  virtual void FreeCursor();
  // Closes the dataset and hands over the cursor it made for itself, still
  // on its table, so that a structure change can run through it instead of
  // a new one; null when it had none of its own (closed, or given one).
  std::unique_ptr<TKDXCursor> CloseKeepingOwnCursor();
  // Called at the end of opening; nothing here.
  virtual void AfterCursorOpen() {}
  // Recomputes the current index's fields (after opening and every index
  // change): 10325 "Cannot find index %s" for a missing index.
  void UpdateIndexFields();
  bool IsIndexField(const TField& Field) const;
  // The number of fields of the current index (0 without one).
  int32_t IndexFieldCount() const { return static_cast<int32_t>(FIndexFields.size()); }
  // The buffer key entry reads and writes (the table's key buffers).
  virtual uint8_t* KeyBuffer() { return nullptr; }
  // Installs or removes the cursor's filter from Filter, FilterOptions and
  // OnFilterRecord.
  void InstallFilter(bool Install);
  // After a change of the filter's settings: installs it again and goes to
  // the first record, when open and filtered.
  void ReinstallFilter();
  // The cursor given from outside, which the dataset uses until it closes
  // and never frees.
  void SetCursor(TKDXCursor* Cursor) { FCursor = Cursor; }

  std::unique_ptr<uint8_t[]> AllocRecordBuffer() override;
  TGetResult GetRecord(uint8_t* Buffer, TGetMode Mode, bool DoCheck) override;
  bool TakePostedInsert(uint8_t* Buffer) override;
  void InternalInitRecord(uint8_t* Buffer) override;
  void InitRecord(uint8_t* Buffer) override;
  void ClearCalcFields(uint8_t* Buffer) override;
  void InternalFirst() override;
  void InternalLast() override;
  void InternalGotoBookmark(const uint8_t* Bookmark) override;
  void GetBookmarkData(const uint8_t* Buffer, uint8_t* Data) override;
  TBookmarkFlag GetBookmarkFlag(const uint8_t* Buffer) override;
  void SetBookmarkFlag(uint8_t* Buffer, TBookmarkFlag Value) override;
  void OpenCursor() override;
  void CloseCursor() override;
  void InternalOpen() override;
  void InternalClose() override;
  void InternalInitFieldDefs() override;
  void InternalInsert() override;
  void InternalEdit() override;
  void InternalCancel() override;
  void InternalPost() override;
  void InternalDelete() override;
  void InternalAddRecord(uint8_t* Buffer, bool Append) override;
  void InternalRefresh() override;
  bool GetCanModify() override;
  void CheckCanModify(bool Deleting) override;

 private:
  // The record buffer of the current state, or null.
  TUpdateRecordEvent FOnUpdateRecord;
  uint8_t* StateBuffer();
  // Raises EKDXEngineError for a failed cursor result.
  void CheckCursorResult();
  // The cursor's current record is in Buffer: its identifier, the current
  // flag and its calculated fields (OnCalcFields) go in with it.
  void TakeFound(uint8_t* Buffer);
  // Searches with the cursor on a spare buffer, the position kept.
  bool SearchSpare(std::string_view KeyFields, const Variant& KeyValues, TLocateOptions Options,
                   std::vector<uint8_t>& Spare);
  int32_t RecordIDOffset() const;
  int32_t CalcAreaOffset() const;
  bool CallbackFilterActive() const { return Filtered() && OnFilterRecord(); }

  std::string FDatabaseName;
  std::string FSessionName;
  bool FInMemory = false;
  bool FReadOnly = false;
  TKDXCursor* FCursor = nullptr;             // the cursor in use: FOwnedCursor or one given from outside
  std::unique_ptr<TKDXCursor> FOwnedCursor;  // the cursor CreateCursor made
  TKDXDatabase* FDatabase = nullptr;  // held while FFlags is not 0
  uint16_t FFlags = 0;
  TKDXIndexDefs FEngineIndexDefs;
  TKDXAdvFieldDefs FAdvFieldDefs;  // read from the table, or wanted for a new one
  TKDXAdvIndexDefs FAdvIndexDefs;
  std::vector<int32_t> FIndexFields;  // table field numbers + 1 of the current index
  std::vector<uint8_t> FOldRecord;    // the record before an edit
  uint8_t* FFilterBuffer = nullptr;   // the record an OnFilterRecord handler sees
  bool FRefreshingForBlob = false;
};

}  // namespace orrivane
