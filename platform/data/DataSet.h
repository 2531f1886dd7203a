// TDataSet: the dataset base. A dataset shows the records of some source one
// at a time, in a state (browsing, editing, inserting, ...), and lets code
// move between records, read and write the current record through typed
// fields, and insert, edit, post, cancel and delete records. The source
// itself (the engine's cursor) lives in a derived class, which implements
// the record-management hooks declared below; this class keeps the state
// machine, the events, the fields and the definitions.
//
// One record buffer at a time. The active buffer holds the current record
// (or the record being edited or inserted). A second buffer receives every
// read of the next, prior or first record and changes place with the active
// one when the read succeeds, so a failed read leaves the current record as
// it was. Buffers are made by the derived class (AllocRecordBuffer) and hold
// whatever layout it chooses: record data, the record's bookmark and
// bookmark flag, and the calculated-field area (CalcFieldsSize bytes).
//
// Cursor position. The derived class's cursor normally stands on the record
// of the active buffer. Whenever it may not (a read ran past the end, a
// search used a spare buffer), CursorPosChanged is set, and the next
// operation that moves relative to the current record first puts the cursor
// back on it (InternalSetToRecord).
//
// States and buffers. Field reads and writes go to GetFieldData /
// SetFieldData, which choose the buffer by State: browse, edit and insert
// the active buffer (none in browse on an empty dataset), calculate the
// buffer being calculated (CalcBuffer), filter and key states buffers of the
// derived class's own.
//
// Errors are EDatabaseError:
//   "Cannot perform this operation on a closed dataset"   (CheckActive)
//   "Cannot perform this operation on an open dataset"    (CheckInactive)
//   "Dataset not in edit or insert mode"                  (Post)
//   "Cannot modify a read-only dataset"                   (Insert, Edit, Delete)
//   "Cannot perform this operation on an empty dataset"   (Delete)
//   "Field '%s' must have a value"                        (InternalPost)
//   "Record not found"                                    (GotoBookmark)
//   "Field '%s' not found"                                (FieldByName, field binding)
//   "Type mismatch for field '%s'"                        (field binding)
// A derived destructor must call Close while its cursor still exists.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/data/DatabaseError.h"
#include "platform/data/Field.h"
#include "platform/data/FieldDefs.h"
#include "platform/data/Fields.h"
#include "platform/data/IndexDefs.h"
#include "platform/rtl/Stream.h"
#include "platform/rtl/Variant.h"

namespace orrivane {

enum TDataSetState : uint8_t { dsInactive, dsBrowse, dsEdit, dsInsert, dsSetKey, dsCalcFields, dsFilter };

// Which record GetRecord reads, relative to the cursor.
enum TGetMode : uint8_t { gmCurrent, gmNext, gmPrior };
enum TGetResult : uint8_t { grOK, grBOF, grEOF, grError };

// What a record buffer holds; the values are those of the engine's buffers.
enum TBookmarkFlag : uint8_t { bfCurrent, bfBOF, bfEOF, bfInserted };

enum TBlobStreamMode : uint8_t { bmRead, bmWrite, bmReadWrite };

// What a dataset error handler decides: raise the error, abort silently
// (EAbort) or try the operation again.
enum TDataAction : uint8_t { daFail, daAbort, daRetry };

// Notices the dataset sends to itself (DataEvent); a derived class reacts
// to them. deFieldChange: a field's value changed (Info is the field).
// dePropertyChange: a property that decides the structure changed.
enum TDataEvent : uint8_t { deFieldChange, dePropertyChange };

// What a dataset tells the data links of its data sources (DataSource.h).
enum TDataLinkEvent : uint8_t { leActiveChange, leDataSetChange, leRecordChange, leEditingChange };

using TFilterOptions = uint8_t;
constexpr TFilterOptions foCaseInsensitive = 1;
constexpr TFilterOptions foNoPartialCompare = 2;

using TLocateOptions = uint8_t;
constexpr TLocateOptions loCaseInsensitive = 1;
constexpr TLocateOptions loPartialKey = 2;

// A bookmark: the bytes that find one record again; empty = none.
using TBookmark = std::vector<uint8_t>;

class TDataSet;
class TDataSource;
using TDataSetNotifyEvent = std::function<void(TDataSet&)>;
using TFilterRecordEvent = std::function<void(TDataSet&, bool& Accept)>;
using TDataSetErrorEvent = std::function<void(TDataSet&, EDatabaseError&, TDataAction&)>;

class TDataSet {
 public:
  TDataSet();
  TDataSet(const TDataSet&) = delete;
  TDataSet& operator=(const TDataSet&) = delete;
  virtual ~TDataSet();

  // ---- Opening and closing ------------------------------------------------
  // Opens: BeforeOpen, OpenCursor, the first record, AfterOpen, AfterScroll
  // (not for an empty dataset). An error on the way closes the cursor again
  // and passes on. Nothing when open.
  void Open() { SetActive(true); }
  // Closes: BeforeClose, CloseCursor, AfterClose. Nothing when closed.
  void Close() { SetActive(false); }
  bool Active() const { return FState != dsInactive; }
  virtual void SetActive(bool Value);
  TDataSetState State() const { return FState; }

  // ---- Moving -------------------------------------------------------------
  // Each checks browse mode (posting or cancelling a pending change) and
  // runs BeforeScroll and AfterScroll around the move.
  void First();
  void Last();
  // Nothing at EOF (Next) or BOF (Prior); a move that finds no further
  // record sets EOF (BOF) and keeps the current record.
  void Next();
  void Prior();
  bool Eof() const { return FEof; }
  bool Bof() const { return FBof; }
  // No current record, outside insert state.
  bool IsEmpty() const { return !FRecordValid && FState != dsInsert; }
  // Puts the record again the cursor stands on into the active buffer (the
  // next one when that record is gone, else the prior one; else empty).
  void Resync();
  // Re-reads the current record after InternalRefresh (BeforeRefresh,
  // AfterRefresh around it).
  void Refresh();

  // The number of records (of the filter and range in force).
  virtual int32_t GetRecordCount() = 0;
  int32_t RecordCount() { return GetRecordCount(); }
  // The current record's number from 1; -1 when it has none (insert state).
  virtual int32_t GetRecNo() = 0;
  virtual void SetRecNo(int32_t Value) = 0;
  int32_t RecNo() { return GetRecNo(); }

  // ---- Bookmarks ----------------------------------------------------------
  // The current record's bookmark; empty when there is no current record.
  TBookmark GetBookmark();
  // Makes the bookmarked record current (browse mode, scroll events).
  // Raises "Record not found" when it no longer exists; the current record
  // then stays.
  void GotoBookmark(const TBookmark& Bookmark);
  // Whether the bookmarked record can still be read; false for none.
  // (A derived class that overrides the pointer forms brings the TBookmark
  // forms back with "using TDataSet::BookmarkValid;" and likewise for
  // CompareBookmarks.)
  virtual bool BookmarkValid(const uint8_t* Bookmark) = 0;
  bool BookmarkValid(const TBookmark& Bookmark) { return BookmarkValid(Bookmark.empty() ? nullptr : Bookmark.data()); }
  // Order of two bookmarks (null = none): 0 same, 1 A after B, -1 before.
  virtual int32_t CompareBookmarks(const uint8_t* A, const uint8_t* B) = 0;
  int32_t CompareBookmarks(const TBookmark& A, const TBookmark& B) {
    return CompareBookmarks(A.empty() ? nullptr : A.data(), B.empty() ? nullptr : B.data());
  }
  int32_t BookmarkSize() const { return FBookmarkSize; }

  // ---- Editing ------------------------------------------------------------
  // A new record before the current one: browse mode, read-only check,
  // BeforeInsert, BeforeScroll, InitRecord, InternalInsert, insert state,
  // OnNewRecord, AfterInsert, AfterScroll.
  void Insert();
  // As Insert, the new record placed after the last (bookmark flag bfEOF).
  void Append();
  // Edit state for the current record: read-only check, BeforeEdit,
  // InternalEdit (OnEditError), AfterEdit. Nothing in edit or insert
  // state; on an empty dataset it inserts instead.
  void Edit();
  // Writes the record: BeforePost, InternalPost (OnPostError), browse state,
  // the posted record made current, AfterPost. In key state it only
  // returns to browse state. Outside edit, insert and key states it raises
  // "Dataset not in edit or insert mode". A failure keeps the state.
  virtual void Post();
  // Drops the pending change: BeforeCancel, InternalCancel, browse state,
  // the record of before the change current again, AfterCancel. In key
  // state it only returns to browse state; in browse state nothing.
  virtual void Cancel();
  // Deletes the current record: BeforeDelete, BeforeScroll, InternalDelete
  // (OnDeleteError), browse state, the next record current, AfterDelete,
  // AfterScroll. In insert state it cancels instead.
  void Delete();
  // A new record holding Values (Values[i] goes to Fields()[i]; an Empty
  // value leaves the field's default, Null clears it), posted at once:
  // Insert (Append), the values, BeforePost, InternalAddRecord, browse
  // state, the new record current, AfterPost. A failure leaves the record
  // in insert state, as a failed Post does.
  void InsertRecord(const std::vector<Variant>& Values) { AddRecord(Values, false); }
  void AppendRecord(const std::vector<Variant>& Values) { AddRecord(Values, true); }
  // Posts a modified record, cancels an unmodified one (edit, insert), posts
  // a key (key state); raises "Cannot perform this operation on a closed
  // dataset" when closed.
  void CheckBrowseMode();
  // Whether a field changed since the record went into edit or insert state.
  bool Modified() const { return FModified; }
  bool CanModify() { return GetCanModify(); }

  // ---- Fields and definitions ---------------------------------------------
  TFields& Fields() { return FFields; }
  int32_t FieldCount() const { return FFields.Count(); }
  TField* FindField(std::string_view Name) const { return FFields.FindField(Name); }
  TField& FieldByName(std::string_view Name) const { return FFields.FieldByName(Name); }
  // The fields of a ';'-separated list, in its order ("Field '%s' not found").
  std::vector<TField*> GetFieldList(std::string_view FieldNames) const;
  // The values of the listed fields: one Variant for one field, else a
  // Variant array indexed from 0.
  Variant FieldValues(std::string_view FieldNames) const;
  // Adds a persistent field (kept across opening and closing); only while
  // closed ("Cannot perform this operation on an open dataset").
  TField& AddField(std::unique_ptr<TField> Field);
  // Whether the fields were made from FieldDefs at opening (and go at closing).
  bool DefaultFields() const { return FDefaultFields; }
  TFieldDefs& FieldDefs() { return FFieldDefs; }
  TIndexDefs& IndexDefs() { return FIndexDefs; }
  // Bytes of the calculated-field area of a record buffer: each calculated
  // field takes a presence byte and DataSize bytes, at its Offset.
  int32_t CalcFieldsSize() const { return FCalcFieldsSize; }
  bool AutoCalcFields() const { return FAutoCalcFields; }
  void SetAutoCalcFields(bool Value) { FAutoCalcFields = Value; }

  // ---- Searching and filtering --------------------------------------------
  // Makes the first record whose KeyFields (';'-separated) equal KeyValues
  // (one value, or a Variant array for several fields) current; false, and
  // no move, when none does.
  virtual bool Locate(std::string_view KeyFields, const Variant& KeyValues, TLocateOptions Options) = 0;
  // The ResultFields values (as FieldValues) of the first record whose
  // KeyFields equal KeyValues, without moving; Null when none does.
  virtual Variant Lookup(std::string_view KeyFields, const Variant& KeyValues, std::string_view ResultFields) = 0;

  // Searches with Filter and OnFilterRecord as the condition (even while
  // Filtered is off): from the first record forward or the last backward
  // (Restart), else from the current record on. The derived class's
  // FindRecord moves to the record found and answers whether there was one;
  // here it finds nothing. Found tells the answer of the last search.
  virtual bool FindRecord(bool Restart, bool GoForward);
  bool FindFirst() { return FFound = FindRecord(true, true); }
  bool FindLast() { return FFound = FindRecord(true, false); }
  bool FindNext() { return FFound = FindRecord(false, true); }
  bool FindPrior() { return FFound = FindRecord(false, false); }
  bool Found() const { return FFound; }

  const std::string& Filter() const { return FFilterText; }
  virtual void SetFilterText(const std::string& Value) { FFilterText = Value; }
  bool Filtered() const { return FFiltered; }
  virtual void SetFiltered(bool Value) { FFiltered = Value; }
  TFilterOptions FilterOptions() const { return FFilterOptions; }
  virtual void SetFilterOptions(TFilterOptions Value) { FFilterOptions = Value; }
  const TFilterRecordEvent& OnFilterRecord() const { return FOnFilterRecord; }
  virtual void SetOnFilterRecord(TFilterRecordEvent Value) { FOnFilterRecord = std::move(Value); }

  // ---- BLOBs --------------------------------------------------------------
  // A stream over Field's BLOB in the record of the current state; writing
  // modes need edit or insert state (the derived class's rule).
  virtual std::unique_ptr<TStream> CreateBlobStream(TField& Field, TBlobStreamMode Mode) = 0;

  // ---- Field data ---------------------------------------------------------
  // Reads Field's native value from the buffer of the current state into
  // Buffer (Field.DataSize() bytes at most); false for NULL or when there
  // is no buffer. With a null Buffer only answers whether it is not NULL.
  virtual bool GetFieldData(TField& Field, void* Buffer) = 0;
  // Writes Field's native value (null Buffer: NULL) into the buffer of the
  // current state, then sends deFieldChange where the state calls for it.
  virtual void SetFieldData(TField& Field, const void* Buffer) = 0;
  // Turns a field's record format into the field's own (ToNative false) or
  // back; here a plain copy of DataSize bytes. Used by fields whose record
  // format is the derived class's choice (TSQLTimeStampField).
  virtual void DataConvert(TField& Field, const void* Source, void* Dest, bool ToNative);

  // ---- Notification -------------------------------------------------------
  // Counted; while above 0 no data-aware consumer is told of changes.
  void DisableControls() { ++FDisableCount; }
  // Enabling the last time tells the data links DataSetChanged.
  void EnableControls();
  bool ControlsDisabled() const { return FDisableCount > 0; }
  // A field changed: marks the record modified and recalculates the
  // calculated fields of the record being edited (AutoCalcFields).
  virtual void DataEvent(TDataEvent Event, TField* Info);

  // ---- Data sources -------------------------------------------------------
  // The data source this dataset follows (a detail's master source); none
  // here.
  virtual TDataSource* GetDataSource() const { return nullptr; }
  // Whether following Source would close a circle: Source's dataset is
  // this one, or follows it through a chain of data sources.
  bool IsLinkedTo(const TDataSource* Source) const;

  // ---- Events -------------------------------------------------------------
  TDataSetNotifyEvent BeforeOpen, AfterOpen, BeforeClose, AfterClose;
  TDataSetNotifyEvent BeforeInsert, AfterInsert, BeforeEdit, AfterEdit;
  TDataSetNotifyEvent BeforePost, AfterPost, BeforeCancel, AfterCancel;
  TDataSetNotifyEvent BeforeDelete, AfterDelete, BeforeScroll, AfterScroll;
  TDataSetNotifyEvent BeforeRefresh, AfterRefresh;
  TDataSetNotifyEvent OnCalcFields, OnNewRecord;
  TDataSetErrorEvent OnEditError, OnPostError, OnDeleteError;

 protected:
  // ---- Hooks: record buffers ----------------------------------------------
  // A new record buffer, laid out as the derived class reads and writes it.
  virtual std::unique_ptr<uint8_t[]> AllocRecordBuffer() = 0;
  // Reads the current, next or prior record into Buffer and moves the
  // cursor there. grBOF / grEOF when there is none; grError for a failed
  // read, which DoCheck asks to raise instead.
  virtual TGetResult GetRecord(uint8_t* Buffer, TGetMode Mode, bool DoCheck) = 0;
  // After the insert of Buffer was posted: true when Buffer now holds what
  // GetRecord(gmCurrent) would read, made so without the read; false (and
  // Buffer as it was) when only the read can tell. Here always false.
  virtual bool TakePostedInsert(uint8_t* Buffer);
  // Sets the field values of a new record (defaults).
  virtual void InternalInitRecord(uint8_t* Buffer) = 0;
  // A new record in Buffer: InternalInitRecord, ClearCalcFields, bfInserted.
  virtual void InitRecord(uint8_t* Buffer);
  // Empties the calculated-field area of Buffer; here nothing.
  virtual void ClearCalcFields(uint8_t* Buffer);

  // ---- Hooks: positioning and bookmarks -----------------------------------
  // The cursor before the first record / after the last.
  virtual void InternalFirst() = 0;
  virtual void InternalLast() = 0;
  // The cursor on the bookmarked record.
  virtual void InternalGotoBookmark(const uint8_t* Bookmark) = 0;
  // The cursor on the record of Buffer; here: to the bookmark it holds.
  virtual void InternalSetToRecord(uint8_t* Buffer);
  // Copies Buffer's bookmark (BookmarkSize bytes) to Data.
  virtual void GetBookmarkData(const uint8_t* Buffer, uint8_t* Data) = 0;
  virtual TBookmarkFlag GetBookmarkFlag(const uint8_t* Buffer) = 0;
  virtual void SetBookmarkFlag(uint8_t* Buffer, TBookmarkFlag Value) = 0;

  // ---- Hooks: opening, closing, structure ---------------------------------
  // Opens the source (here: InternalOpen). Buffers do not exist yet.
  virtual void OpenCursor();
  // Closes the source (here: InternalClose). Buffers are already gone.
  virtual void CloseCursor();
  // Opens the source: sets BookmarkSize, reads FieldDefs, CreateFields
  // (when there are no persistent fields) and BindFields.
  virtual void InternalOpen() = 0;
  // Closes the source: BindFields(false), DestroyFields (default fields).
  virtual void InternalClose() = 0;
  // Fills FieldDefs from the source.
  virtual void InternalInitFieldDefs() = 0;
  // Brings FieldDefs up to date (TFieldDefs::Update); here InternalInitFieldDefs.
  virtual void InitFieldDefs();
  // Brings IndexDefs up to date (TIndexDefs::Update); here nothing, as the
  // base knows no indexes.
  virtual void UpdateIndexDefs();

  // ---- Hooks: editing -----------------------------------------------------
  // Each runs with the cursor on the current record. Here nothing.
  virtual void InternalInsert();
  virtual void InternalEdit();
  virtual void InternalCancel();
  // Here the required-field check ("Field '%s' must have a value"); a
  // derived class calls it first, then writes the record of the active
  // buffer (bookmark flag bfInserted / bfEOF: a new one).
  virtual void InternalPost();
  virtual void InternalDelete() = 0;
  // Writes Buffer as a new record (InsertRecord, AppendRecord), in insert
  // state; here InternalPost, which reads the active buffer.
  virtual void InternalAddRecord(uint8_t* Buffer, bool Append);
  // Makes the source re-read its records; here nothing.
  virtual void InternalRefresh();
  // Whether records may be changed; here true.
  virtual bool GetCanModify();
  // Refuses a change (Deleting: a delete) when GetCanModify says no; here
  // with "Cannot modify a read-only dataset".
  virtual void CheckCanModify(bool Deleting);
  // Runs OnNewRecord; a derived class may fill fields first.
  virtual void DoOnNewRecord();

  // ---- Services for derived classes ---------------------------------------
  uint8_t* ActiveBuffer() const { return FActive.get(); }
  // The buffer of the record being calculated (dsCalcFields).
  uint8_t* CalcBuffer() const { return FCalcBuffer; }
  void SetBookmarkSize(int32_t Value) { FBookmarkSize = Value; }
  void SetState(TDataSetState Value) { FState = Value; }
  void SetModified(bool Value) { FModified = Value; }
  // Enters a state for a moment (filtering, calculating); returns the old
  // one for RestoreState.
  TDataSetState SetTempState(TDataSetState Value);
  void RestoreState(TDataSetState Value) { FState = Value; }
  void CheckActive() const;
  void CheckInactive() const;
  // The cursor may no longer stand on the active record.
  void CursorPosChanged() { FCursorPosChanged = true; }
  // Puts the cursor back on the active record when it may have left it.
  void UpdateCursorPos();
  // Computes the calculated fields of Buffer in dsCalcFields state
  // (OnCalcFields), when the dataset has calculated fields or a handler.
  void GetCalcFields(uint8_t* Buffer);
  // Default fields from FieldDefs.
  void CreateFields();
  // Binding: data fields take their FieldNo from the definition of their
  // name; calculated fields get their Offset; CalcFieldsSize is summed.
  // Unbinding clears the numbers.
  void BindFields(bool Binding);
  // Frees the default fields; persistent ones stay.
  void DestroyFields();
  // The required-field check of InternalPost.
  void CheckRequiredFields();
  void DoBeforeScroll() { Fire(BeforeScroll); }
  // AfterScroll, then the data links learn of the new record.
  void DoAfterScroll();
  // Tells the links of every data source of this dataset. Asked several
  // times for every row posted: a dataset without data sources (the usual
  // case) answers here, without a call.
  void NotifyLinks(TDataLinkEvent Event, TField* Field = nullptr) {
    if (!FDataSources.empty()) TellLinks(Event, Field);
  }

 private:
  friend class TFieldDefs;
  friend class TIndexDefs;
  friend class TDataSource;

  void Fire(const TDataSetNotifyEvent& Event) { if (Event) Event(*this); }
  // NotifyLinks for a dataset with data sources.
  void TellLinks(TDataLinkEvent Event, TField* Field);
  void OpenDataSet();
  void CloseDataSet();
  // First / Last (gmNext / gmPrior), and Next / Prior.
  void MoveToEnd(TGetMode Mode);
  void MoveOne(TGetMode Mode);
  // Reads into the spare buffer; on grOK the buffers change places.
  bool ReadInto(TGetMode Mode, bool DoCheck);
  // Reads the first record after InternalFirst (or the last after
  // InternalLast, Mode gmPrior) and sets BOF/EOF.
  void ReadEnd(TGetMode Mode);
  void AddRecord(const std::vector<Variant>& Values, bool Append);
  // The end of a successful post: browse state, the posted record current,
  // AfterPost, the links told.
  void EndPost();
  // GetBookmark into Into, whose storage it reuses.
  void ReadBookmark(TBookmark& Into);
  void BeginInsertAppend();
  void EndInsertAppend();
  // Runs Operation, passing an EDatabaseError to Handler, which may retry.
  void CheckOperation(void (TDataSet::*Operation)(), const TDataSetErrorEvent& Handler);
  // Makes the record of before an insert or edit current again.
  void RestoreAfterCancel(TDataSetState Was);

  TDataSetState FState = dsInactive;
  TFields FFields;
  TFieldDefs FFieldDefs;
  TIndexDefs FIndexDefs;
  std::unique_ptr<uint8_t[]> FActive;  // the current record's buffer
  std::unique_ptr<uint8_t[]> FSpare;   // receives reads, then swaps with FActive
  uint8_t* FCalcBuffer = nullptr;      // the buffer being calculated; not owned
  TBookmark FInsertReturn;             // where Cancel of an insert returns to
  int32_t FBookmarkSize = 0;
  int32_t FCalcFieldsSize = 0;
  int32_t FDisableCount = 0;
  bool FRecordValid = false;  // FActive holds a stored record
  bool FBof = true;
  bool FEof = true;
  bool FModified = false;
  bool FCursorPosChanged = false;
  bool FDefaultFields = false;
  bool FAutoCalcFields = true;
  bool FFiltered = false;
  std::string FFilterText;
  TFilterOptions FFilterOptions = 0;
  TFilterRecordEvent FOnFilterRecord;
  bool FFound = false;
  std::vector<TDataSource*> FDataSources;  // not owned; each detaches itself
};

}  // namespace orrivane
