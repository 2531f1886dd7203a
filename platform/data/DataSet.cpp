// The dataset base: state machine, navigation over one active buffer and a
// spare, editing, events, and the field services derived datasets use.
#include "platform/data/DataSet.h"

#include <cstring>

#include "platform/data/DataSource.h"
#include "platform/data/FieldNames.h"

namespace orrivane {

namespace {

// Restores a dataset's state (and forgets the calculation buffer) when a
// temporary state ends, also by an exception.
class TempStateGuard {
 public:
  // Saves the state and calculation buffer, then switches both to Temp and Buffer; the destructor
  // puts the saved values back. Copying is deleted so only one guard ever restores them.
  TempStateGuard(TDataSetState& State, uint8_t*& CalcBuffer, TDataSetState Temp, uint8_t* Buffer)
      : FState(State), FCalcBuffer(CalcBuffer), FSaved(State), FSavedBuffer(CalcBuffer) {
    FState = Temp;
    FCalcBuffer = Buffer;
  }
  TempStateGuard(const TempStateGuard&) = delete;
  TempStateGuard& operator=(const TempStateGuard&) = delete;
  ~TempStateGuard() {
    FState = FSaved;
    FCalcBuffer = FSavedBuffer;
  }

 private:
  TDataSetState& FState;
  uint8_t*& FCalcBuffer;
  TDataSetState FSaved;
  uint8_t* FSavedBuffer;
};

}  // namespace

TDataSet::TDataSet() : FFields(*this), FFieldDefs(*this), FIndexDefs(*this) {}

TDataSet::~TDataSet() {
  // Sources still pointing here are detached, so none reaches this dataset after it is destroyed.
  for (TDataSource* source : FDataSources) source->FDataSet = nullptr;
}

// ---- Opening and closing ----------------------------------------------------

void TDataSet::SetActive(bool Value) {
  // Setting the current value again does nothing and fires no open or close events.
  if (Value == Active()) return;
  if (Value)
    OpenDataSet();
  else
    CloseDataSet();
}

void TDataSet::OpenDataSet() {
  Fire(BeforeOpen);
  try {
    OpenCursor();
    // FActive holds the current record and FSpare receives each new read; ReadInto swaps them only
    // on success, so a failed read leaves the current record as it was.
    FActive = AllocRecordBuffer();
    FSpare = AllocRecordBuffer();
    FState = dsBrowse;
    FModified = false;
    InternalFirst();
    // Reading forward from InternalFirst puts the dataset on its first record with Bof set; an
    // empty dataset gets both Bof and Eof.
    ReadEnd(gmNext);
  } catch (...) {
    // Leave nothing half open; the first error is the one to report.
    FActive.reset();
    FSpare.reset();
    FState = dsInactive;
    FRecordValid = false;
    FBof = FEof = true;
    try {
      // An error while closing is swallowed so that the original exception is the one rethrown.
      CloseCursor();
    } catch (...) {
    }
    throw;
  }
  // AfterOpen and the link notice come only after a complete open; AfterScroll only when there is
  // a record to be on.
  Fire(AfterOpen);
  NotifyLinks(leActiveChange);
  if (!IsEmpty()) DoAfterScroll();
}

void TDataSet::CloseDataSet() {
  Fire(BeforeClose);
  FState = dsInactive;
  FActive.reset();
  FSpare.reset();
  // FCalcBuffer may point into a freed buffer, so it is cleared along with them.
  FCalcBuffer = nullptr;
  FInsertReturn.clear();
  FRecordValid = false;
  FBof = FEof = true;
  FModified = false;
  FCursorPosChanged = false;
  CloseCursor();
  Fire(AfterClose);
  NotifyLinks(leActiveChange);
}

void TDataSet::OpenCursor() { InternalOpen(); }

void TDataSet::CloseCursor() { InternalClose(); }

void TDataSet::InitFieldDefs() { InternalInitFieldDefs(); }

void TDataSet::UpdateIndexDefs() {}

// ---- Reading records --------------------------------------------------------

bool TDataSet::ReadInto(TGetMode Mode, bool DoCheck) {
  // On grOK the freshly read spare becomes active and the old active buffer becomes the spare.
  if (GetRecord(FSpare.get(), Mode, DoCheck) != grOK) return false;
  std::swap(FActive, FSpare);
  return true;
}

void TDataSet::ReadEnd(TGetMode Mode) {
  FRecordValid = ReadInto(Mode, true);
  // Example: one record after First gives Bof true and Eof false; after Last, Bof false and Eof
  // true; an empty dataset gives both true.
  FBof = Mode == gmNext || !FRecordValid;
  FEof = Mode == gmPrior || !FRecordValid;
  FCursorPosChanged = false;
}

void TDataSet::UpdateCursorPos() {
  // FCursorPosChanged marks that the underlying cursor has moved off the active record, for
  // example after a failed read past an end; the cursor is put back before the next relative read.
  if (FCursorPosChanged && FRecordValid) InternalSetToRecord(FActive.get());
  FCursorPosChanged = false;
}

void TDataSet::First() { MoveToEnd(gmNext); }

void TDataSet::Last() { MoveToEnd(gmPrior); }

void TDataSet::MoveToEnd(TGetMode Mode) {
  CheckBrowseMode();
  DoBeforeScroll();
  if (Mode == gmNext)
    InternalFirst();
  else
    InternalLast();
  ReadEnd(Mode);
  DoAfterScroll();
}

void TDataSet::Next() { MoveOne(gmNext); }

void TDataSet::Prior() { MoveOne(gmPrior); }

void TDataSet::MoveOne(TGetMode Mode) {
  CheckBrowseMode();
  // For Next, ahead is FEof and behind is FBof; Prior swaps them.
  bool& ahead = Mode == gmNext ? FEof : FBof;  // the end this move runs towards
  bool& behind = Mode == gmNext ? FBof : FEof;
  // Already at that end: no read and no scroll events.
  if (ahead) return;
  DoBeforeScroll();
  UpdateCursorPos();
  if (ReadInto(Mode, true)) {
    // After a successful Next, Bof clears and Eof stays as it was.
    behind = false;
  } else {
    // The cursor ran past the end; the current record stays.
    ahead = true;
    // The failed read may have left the cursor beyond the last record, so the next move
    // repositions first through UpdateCursorPos.
    FCursorPosChanged = true;
  }
  DoAfterScroll();
}

// Re-reads whatever record the cursor now stands on; refresh, delete, cancel and post all end with
// it.
void TDataSet::Resync() {
  CheckActive();
  // A record that is gone (deleted, filtered out) gives way to the next one,
  // or at the end to the prior one.
  if (ReadInto(gmCurrent, false) || ReadInto(gmNext, true)) {
    FRecordValid = true;
    FBof = FEof = false;
  } else if (ReadInto(gmPrior, true)) {
    FRecordValid = true;
    FBof = false;
    FEof = true;
  } else {
    // Nothing can be read in either direction: the dataset is empty.
    FRecordValid = false;
    FBof = FEof = true;
  }
  FCursorPosChanged = false;
}

void TDataSet::Refresh() {
  // A pending edit is posted or cancelled first and the cursor is aligned with the active record;
  // InternalRefresh does nothing here, so a derived dataset supplies the reload.
  CheckBrowseMode();
  UpdateCursorPos();
  Fire(BeforeRefresh);
  InternalRefresh();
  Resync();
  Fire(AfterRefresh);
  NotifyLinks(leDataSetChange);
}

void TDataSet::InternalRefresh() {}

// ---- Bookmarks --------------------------------------------------------------

TBookmark TDataSet::GetBookmark() {
  TBookmark bookmark;
  ReadBookmark(bookmark);
  return bookmark;
}

void TDataSet::ReadBookmark(TBookmark& Into) {
  // There is no bookmark without a valid record, while inserting, or when the buffer's flag is not
  // bfCurrent (an inserted or end-marked buffer).
  if (!FRecordValid || FState == dsInsert || GetBookmarkFlag(FActive.get()) != bfCurrent) {
    Into.clear();
    return;
  }
  Into.resize(static_cast<size_t>(FBookmarkSize));
  GetBookmarkData(FActive.get(), Into.data());
}

void TDataSet::GotoBookmark(const TBookmark& Bookmark) {
  // An empty bookmark is ignored quietly, with no scroll events.
  if (Bookmark.empty()) return;
  CheckBrowseMode();
  DoBeforeScroll();
  InternalGotoBookmark(Bookmark.data());
  if (!ReadInto(gmCurrent, false)) {
    // A record that cannot be read at the bookmark marks the cursor as moved, so the next relative
    // move returns to the active record first, and raises "Record not found".
    FCursorPosChanged = true;
    DatabaseError("Record not found");
  }
  FRecordValid = true;
  FBof = FEof = false;
  FCursorPosChanged = false;
  DoAfterScroll();
}

// Moves the cursor to the record held in Buffer by way of that record's bookmark.
void TDataSet::InternalSetToRecord(uint8_t* Buffer) {
  TBookmark bookmark(static_cast<size_t>(FBookmarkSize));
  GetBookmarkData(Buffer, bookmark.data());
  InternalGotoBookmark(bookmark.data());
}

// ---- Editing ----------------------------------------------------------------

void TDataSet::CheckActive() const {
  if (!Active()) DatabaseError("Cannot perform this operation on a closed dataset");
}

void TDataSet::CheckInactive() const {
  if (Active()) DatabaseError("Cannot perform this operation on an open dataset");
}

void TDataSet::CheckCanModify(bool) {
  if (!GetCanModify()) DatabaseError("Cannot modify a read-only dataset");
}

bool TDataSet::GetCanModify() { return true; }

// Ends a pending edit: changed fields are posted, unchanged ones cancelled. Example: Edit followed
// by Next without touching a field cancels. A set-key state ends through Post.
void TDataSet::CheckBrowseMode() {
  CheckActive();
  switch (FState) {
    case dsEdit:
    case dsInsert:
      if (FModified)
        Post();
      else
        Cancel();
      break;
    case dsSetKey: Post(); break;
    default: break;
  }
}

// Runs Operation and, on a database error, asks Handler what to do. Without a handler, or on
// daFail, the error is rethrown; daAbort raises EAbort instead; any other action runs Operation
// again.
void TDataSet::CheckOperation(void (TDataSet::*Operation)(), const TDataSetErrorEvent& Handler) {
  for (;;) {
    try {
      (this->*Operation)();
      return;
    } catch (EDatabaseError& E) {
      if (!Handler) throw;
      TDataAction action = daFail;
      Handler(*this, E, action);
      if (action == daFail) throw;
      if (action == daAbort) throw EAbort();
    }
  }
}

// Shared start of Insert and Append: any pending edit is ended, modifying is checked and the
// current record's bookmark is kept in FInsertReturn so a cancel can return there.
void TDataSet::BeginInsertAppend() {
  CheckBrowseMode();
  CheckCanModify(false);
  Fire(BeforeInsert);
  DoBeforeScroll();
  ReadBookmark(FInsertReturn);  // in place: an append a row reuses its storage
  UpdateCursorPos();
}

void TDataSet::EndInsertAppend() {
  // The active buffer no longer holds a stored record: nothing may move the
  // cursor to it until the insert ends.
  FRecordValid = false;
  FState = dsInsert;
  FModified = false;
  NotifyLinks(leEditingChange);
  // OnNewRecord runs in dsInsert with FModified cleared; fields it sets go through DataEvent and
  // set FModified, so a later CheckBrowseMode posts the record rather than cancelling it.
  DoOnNewRecord();
  Fire(AfterInsert);
  DoAfterScroll();
}

void TDataSet::Insert() {
  BeginInsertAppend();
  InternalInsert();
  // InitRecord marks the new buffer bfInserted, so it yields no bookmark until posted.
  InitRecord(FActive.get());
  FBof = FEof = false;
  EndInsertAppend();
}

void TDataSet::Append() {
  BeginInsertAppend();
  // Append first moves the cursor past the last record and marks the buffer bfEOF, so the new
  // record stands at the end with Eof set.
  InternalLast();
  InternalInsert();
  InitRecord(FActive.get());
  SetBookmarkFlag(FActive.get(), bfEOF);
  FBof = false;
  FEof = true;
  EndInsertAppend();
}

void TDataSet::Edit() {
  // A second Edit while editing or inserting does nothing.
  if (FState == dsEdit || FState == dsInsert) return;
  CheckActive();
  // Editing an empty dataset starts an insert instead.
  if (IsEmpty()) {
    Insert();
    return;
  }
  CheckBrowseMode();
  CheckCanModify(false);
  Fire(BeforeEdit);
  UpdateCursorPos();
  // A failed InternalEdit can be retried or turned into an abort through OnEditError.
  CheckOperation(&TDataSet::InternalEdit, OnEditError);
  FState = dsEdit;
  FModified = false;
  NotifyLinks(leEditingChange);
  Fire(AfterEdit);
}

void TDataSet::Post() {
  switch (FState) {
    case dsEdit:
    case dsInsert:
      Fire(BeforePost);
      // If InternalPost still fails after OnPostError, EndPost is not reached and the dataset
      // stays in its edit or insert state.
      CheckOperation(&TDataSet::InternalPost, OnPostError);
      EndPost();
      break;
    case dsSetKey:
      FState = dsBrowse;
      FModified = false;
      break;
    default:
      // In any other state a closed dataset reports that first; an open one reports that it is not
      // editing.
      CheckActive();
      DatabaseError("Dataset not in edit or insert mode");
  }
}

void TDataSet::Cancel() {
  switch (FState) {
    case dsEdit:
    case dsInsert: {
      Fire(BeforeCancel);
      // The state is kept because the way back differs for a cancelled edit and a cancelled
      // insert.
      TDataSetState was = FState;
      InternalCancel();
      FState = dsBrowse;
      FModified = false;
      RestoreAfterCancel(was);
      Fire(AfterCancel);
      NotifyLinks(leEditingChange);
      NotifyLinks(leDataSetChange);
      break;
    }
    case dsSetKey:
      FState = dsBrowse;
      FModified = false;
      break;
    default: break;
  }
}

void TDataSet::RestoreAfterCancel(TDataSetState Was) {
  if (Was == dsEdit) {
    // The buffer's field values changed, its bookmark did not.
    InternalSetToRecord(FActive.get());
    Resync();
    return;
  }
  // The bookmark is moved out and cleared so that no later cancel reuses it. An empty one means no
  // record was current before the insert, so the cursor goes to the first record.
  TBookmark back = std::move(FInsertReturn);
  FInsertReturn.clear();
  if (back.empty()) {
    InternalFirst();
    ReadEnd(gmNext);
  } else {
    InternalGotoBookmark(back.data());
    Resync();
  }
}

void TDataSet::Delete() {
  CheckActive();
  // Deleting during an insert just discards the new record; in set-key state it only leaves that
  // state.
  if (FState == dsInsert || FState == dsSetKey) {
    Cancel();
    return;
  }
  if (IsEmpty()) DatabaseError("Cannot perform this operation on an empty dataset");
  CheckCanModify(true);
  Fire(BeforeDelete);
  DoBeforeScroll();
  UpdateCursorPos();
  CheckOperation(&TDataSet::InternalDelete, OnDeleteError);
  FState = dsBrowse;
  FModified = false;
  // The cursor stands where the deleted record was: on the next one.
  Resync();
  Fire(AfterDelete);
  DoAfterScroll();
}

// Values fill the fields by position; an Empty variant leaves its field at the value InitRecord
// gave it, while Null sets it null. The record is stored through InternalAddRecord, without the
// CheckOperation retry loop that Post uses.
void TDataSet::AddRecord(const std::vector<Variant>& Values, bool Append) {
  if (Append)
    this->Append();
  else
    Insert();
  for (size_t i = 0; i < Values.size(); ++i) {
    if (Values[i].IsEmpty()) continue;
    FFields[static_cast<int32_t>(i)].SetAsVariant(Values[i]);
  }
  Fire(BeforePost);
  InternalAddRecord(FActive.get(), Append);
  EndPost();
}

void TDataSet::EndPost() {
  // Read before the state changes, since the state decides whether a fresh insert may skip the
  // re-read.
  const bool inserted = FState == dsInsert;
  FState = dsBrowse;
  FModified = false;
  FInsertReturn.clear();
  // The cursor stands on the posted record. A record just inserted need
  // not be read back where the derived class can make the buffer what the
  // read would give.
  if (inserted && TakePostedInsert(FActive.get())) {
    FRecordValid = true;
    FBof = FEof = false;
    FCursorPosChanged = false;
  } else {
    Resync();
  }
  Fire(AfterPost);
  NotifyLinks(leEditingChange);
  NotifyLinks(leDataSetChange);
}

void TDataSet::InternalAddRecord(uint8_t*, bool) { InternalPost(); }

bool TDataSet::TakePostedInsert(uint8_t*) { return false; }

bool TDataSet::FindRecord(bool, bool) { return false; }

void TDataSet::InternalInsert() {}

void TDataSet::InternalEdit() {}

void TDataSet::InternalCancel() {}

// The base post only checks required fields; storing the record is left to derived datasets.
void TDataSet::InternalPost() { CheckRequiredFields(); }

void TDataSet::CheckRequiredFields() {
  for (TField* field : FFields.RequiredDataFields())
    if (field->IsNull()) DatabaseErrorFmt("Field '%s' must have a value", {field->DisplayName()});
}

void TDataSet::DoOnNewRecord() { Fire(OnNewRecord); }

void TDataSet::InitRecord(uint8_t* Buffer) {
  InternalInitRecord(Buffer);
  ClearCalcFields(Buffer);
  SetBookmarkFlag(Buffer, bfInserted);
}

void TDataSet::ClearCalcFields(uint8_t*) {}

// ---- Fields -----------------------------------------------------------------

TField& TDataSet::AddField(std::unique_ptr<TField> Field) {
  // Fields can only be added while the dataset is closed.
  CheckInactive();
  return FFields.Add(std::move(Field));
}

std::vector<TField*> TDataSet::GetFieldList(std::string_view FieldNames) const {
  std::vector<TField*> fields;
  for (const std::string& name : SplitNames(FieldNames)) fields.push_back(&FieldByName(name));
  return fields;
}

Variant TDataSet::FieldValues(std::string_view FieldNames) const {
  std::vector<TField*> fields = GetFieldList(FieldNames);
  // One name gives that field's value itself; three names give an array with bounds 0 to 2.
  if (fields.size() == 1) return fields[0]->GetAsVariant();
  Variant values = Variant::CreateArray(0, static_cast<int32_t>(fields.size()) - 1);
  for (size_t i = 0; i < fields.size(); ++i) values.PutElement(static_cast<int32_t>(i), fields[i]->GetAsVariant());
  return values;
}

void TDataSet::CreateFields() {
  for (int32_t i = 0; i < FFieldDefs.Count(); ++i) {
    const TFieldDef& def = FFieldDefs[i];
    std::unique_ptr<TField> field = CreateFieldOfType(def.DataType(), def.Size());
    field->SetFieldName(def.Name());
    field->SetRequired(def.Required());
    FFields.Add(std::move(field));
  }
  // Marks the fields as created here, so DestroyFields frees them; fields added through AddField
  // leave the flag unset and are never freed by it.
  FDefaultFields = true;
}

// Calculated fields get FieldNo -1 and consecutive offsets in the calculation area, each taking
// DataSize plus one byte: sizes 4 and 8 give offsets 0 and 5 and a total of 14. Data fields are
// matched to definitions by name and must have the same type. Unbinding zeroes FieldNo.
void TDataSet::BindFields(bool Binding) {
  FCalcFieldsSize = 0;
  for (int32_t i = 0; i < FFields.Count(); ++i) {
    TField& field = FFields[i];
    field.FOffset = 0;
    if (!Binding) {
      field.FFieldNo = 0;
    } else if (field.FieldKind() == fkCalculated) {
      field.FFieldNo = -1;
      field.FOffset = FCalcFieldsSize;
      FCalcFieldsSize += field.DataSize() + 1;
    } else {
      int32_t index = FFieldDefs.IndexOf(field.FieldName(), field.FieldNameKey());
      if (index < 0) DatabaseErrorFmt("Field '%s' not found", {field.FieldName()});
      if (FFieldDefs[index].DataType() != field.DataType())
        DatabaseErrorFmt("Type mismatch for field '%s'", {field.FieldName()});
      field.FFieldNo = FFieldDefs[index].FieldNo();
    }
  }
}

void TDataSet::DestroyFields() {
  // Only fields created by CreateFields are destroyed here.
  if (!FDefaultFields) return;
  FFields.Clear();
  FDefaultFields = false;
}

void TDataSet::GetCalcFields(uint8_t* Buffer) {
  // Without calculated fields OnCalcFields never fires.
  if (FCalcFieldsSize == 0) return;
  // During OnCalcFields the state is dsCalcFields and FCalcBuffer is Buffer; the guard restores
  // both even when a handler throws.
  TempStateGuard guard(FState, FCalcBuffer, dsCalcFields, Buffer);
  Fire(OnCalcFields);
}

// Unlike the guard, nothing restores this automatically: the caller must put back the returned
// state itself.
TDataSetState TDataSet::SetTempState(TDataSetState Value) {
  TDataSetState old = FState;
  FState = Value;
  return old;
}

void TDataSet::DataConvert(TField& Field, const void* Source, void* Dest, bool) {
  // The base conversion copies DataSize bytes unchanged and ignores the last argument.
  std::memcpy(Dest, Source, static_cast<size_t>(Field.DataSize()));
}

void TDataSet::DataEvent(TDataEvent Event, TField* Info) {
  // Only a field change while editing or inserting counts; any other event or state is ignored.
  if (Event != deFieldChange || (FState != dsEdit && FState != dsInsert)) return;
  FModified = true;
  // Only a data field's change recomputes the calculated fields, and only with FAutoCalcFields
  // set.
  if (FAutoCalcFields && Info && Info->FieldKind() == fkData) GetCalcFields(FActive.get());
  NotifyLinks(leRecordChange, Info);
}

// ---- Data sources -----------------------------------------------------------

void TDataSet::DoAfterScroll() {
  Fire(AfterScroll);
  NotifyLinks(leDataSetChange);
}

void TDataSet::EnableControls() {
  // Extra calls beyond the disables are ignored; the last matching one refreshes the links once,
  // if the dataset is open.
  if (FDisableCount == 0) return;
  if (--FDisableCount == 0 && Active()) NotifyLinks(leDataSetChange);
}

void TDataSet::TellLinks(TDataLinkEvent Event, TField* Field) {
  // Opening and closing reach the links even while controls are disabled:
  // a link must always know whether its dataset is open.
  if (ControlsDisabled() && Event != leActiveChange) return;
  // A link may attach or detach sources while it is told: work on a copy.
  std::vector<TDataSource*> sources = FDataSources;
  for (TDataSource* source : sources) source->Notify(Event, Field);
}

// Walks the master chain, from a source to its dataset and from that dataset to its own source,
// and reports whether this dataset is reached.
bool TDataSet::IsLinkedTo(const TDataSource* Source) const {
  // A chain of sources longer than the number of datasets it could pass is
  // itself a circle that does not run through this dataset; the bound stops
  // the walk there.
  for (int32_t steps = 0; Source && steps < 1024; ++steps) {
    const TDataSet* data = Source->DataSet();
    if (!data) return false;
    if (data == this) return true;
    Source = data->GetDataSource();
  }
  return false;
}

}  // namespace orrivane
