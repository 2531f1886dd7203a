// The engine's dataset: the TDataSet hooks over an engine cursor.
#include "engine/components/dataset/KDXDataSet.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "engine/components/dataset/KDXBLOBStream.h"
#include "engine/components/session/KDXDatabase.h"
#include "engine/components/dataset/KDXFieldDataConvert.h"
#include "engine/components/dataset/KDXStatementRunner.h"
#include "engine/components/defs/KDXDefConversion.h"
#include "engine/components/session/KDXEngine.h"
#include "engine/components/session/KDXEngineError.h"
#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/value/KDXTimeStamp.h"
#include "engine/storage/table/blob/KDXLocalBLOBStream.h"
#include "engine/storage/table/record/KDXRecordBuffer.h"
#include "engine/storage/table/scan/KDXScan.h"
#include "platform/data/BinaryFields.h"
#include "platform/data/FieldNames.h"

namespace orrivane {

namespace {

// A bookmark is the record ID followed by one flag byte. In every record buffer these bytes sit
// right after the cursor's record data, so the flag byte is at RecordIDOffset() + RecordIDSize.
constexpr int32_t BookmarkBytes = RecordIDSize + 1;

[[noreturn]] void Raise(int32_t Code, const char* Message) { throw EKDXException(Code, Message); }

// A database name that SameName matches with MEMORY marks the dataset as in-memory.
bool NamesMemory(std::string_view Name) { return SameName(Name, "MEMORY"); }

}  // namespace

TKDXDataSet::TKDXDataSet(TKDXComponent* Owner) : TKDXComponent(Owner) { AnnounceToOwner(); }

// Errors from Close are swallowed so the rest of the teardown still runs; every database flag
// still set is cleared after it.
TKDXDataSet::~TKDXDataSet() {
  BeginDestroy();
  try {
    Close();
  } catch (...) {
    // Closing frees the cursor in any case.
  }
  // Each pass finds the lowest set bit and clears it through SetDatabaseFlag, so the last flag
  // cleared releases the database. For example, FFlags 0b0101 clears flag 0 first, then flag 2,
  // which brings FFlags to 0 and detaches the dataset.
  while (FFlags != 0) {
    int flag = 0;
    while (!(FFlags & (1u << flag))) ++flag;
    SetDatabaseFlag(static_cast<TKDXDatabaseFlag>(flag), false);
  }
}

// ---- Properties --------------------------------------------------------------

void TKDXDataSet::SetDatabaseName(const std::string& Value) {
  // The name is refused through DatabaseError while a database is held, that is, while any
  // database flag is set.
  if (FDatabase) DatabaseError("Cannot perform this operation on an open database");
  FDatabaseName = Value;
  // FInMemory follows the name on every change, so setting any other name clears it.
  FInMemory = NamesMemory(Value);
}

void TKDXDataSet::SetSessionName(const std::string& Value) {
  if (FDatabase) DatabaseError("Cannot perform this operation on an open database");
  FSessionName = Value;
}

// Setting true also sets the name to MEMORY, which sets FInMemory again. Setting false only clears
// the flag and leaves the name as it is.
void TKDXDataSet::SetInMemory(bool Value) {
  FInMemory = Value;
  if (Value) SetDatabaseName("MEMORY");
}

// ---- The database --------------------------------------------------------------

void TKDXDataSet::SetDatabaseFlag(TKDXDatabaseFlag Flag, bool On) {
  // Each TKDXDatabaseFlag is one bit of FFlags. The flags act as a set of reasons for holding the
  // database open.
  uint16_t bit = static_cast<uint16_t>(1u << Flag);
  if (On) {
    if (FFlags & bit) return;
    // Only the first flag set opens the database through the named session and registers the
    // dataset with it. Later flags only add their bit.
    if (FFlags == 0) {
      TKDXSession& session = Sessions().GetSession(FSessionName);
      TKDXDatabase& database = session.OpenDatabase(FDatabaseName, Owner());
      database.AddDataSet(*this);
      FDatabase = &database;
    }
    FFlags |= bit;
    return;
  }
  // Clearing a flag that is not set does nothing, so a duplicate clear is harmless.
  if (!(FFlags & bit)) return;
  FFlags &= static_cast<uint16_t>(~bit);
  // The database is released only when the last flag goes. FDatabase is cleared before
  // RemoveDataSet and CloseDatabase run, under the session lock, so the dataset no longer names
  // the database even if either call throws.
  if (FFlags != 0 || !FDatabase) return;
  TKDXDatabase* database = FDatabase;
  FDatabase = nullptr;
  TKDXSession& session = database->Session();
  TKDXSessionLock lock(session);
  database->RemoveDataSet(*this);
  session.CloseDatabase(*database);
}

// ---- Opening and closing -------------------------------------------------------

void TKDXDataSet::SetActive(bool Value) {
  // Unposted changes are cancelled through InternalCancel before the base class closes the
  // dataset.
  if (!Value && Active() && (State() == dsEdit || State() == dsInsert)) InternalCancel();
  TDataSet::SetActive(Value);
}

void TKDXDataSet::OpenCursor() {
  if (FDatabaseName.empty()) DatabaseError("DatabaseName property is blank");
  // The flag is set before the cursor is created, so the database is open when CreateCursor runs.
  // On any failure the cursor is freed and the flag cleared, which releases the database if this
  // was its only flag.
  SetDatabaseFlag(dfCursorOpen, true);
  try {
    // A cursor FCursor already names is used as it is. Otherwise the one CreateCursor returns is
    // owned here, and a null result raises 20001.
    if (!FCursor) {
      FOwnedCursor = CreateCursor();
      if (FOwnedCursor) FCursor = FOwnedCursor.get();
    }
    if (!FCursor) Raise(20001, "Error creating table handle");
    TDataSet::OpenCursor();
  } catch (...) {
    FreeCursor();
    SetDatabaseFlag(dfCursorOpen, false);
    throw;
  }
}

void TKDXDataSet::CloseCursor() {
  // The base close runs while the cursor still exists; only then is the cursor freed and the
  // database flag dropped.
  TDataSet::CloseCursor();
  FreeCursor();
  SetDatabaseFlag(dfCursorOpen, false);
}

// An owned cursor is destroyed; one that is not owned is only forgotten.
void TKDXDataSet::FreeCursor() {
  FCursor = nullptr;
  FOwnedCursor.reset();
}

// Ownership moves out before Close, so FreeCursor's reset destroys nothing and the caller receives
// the cursor alive. The result is null when the dataset did not own its cursor.
std::unique_ptr<TKDXCursor> TKDXDataSet::CloseKeepingOwnCursor() {
  // The dataset uses the cursor until it is closed: taken before, it lives
  // on here while FCursor still names it.
  std::unique_ptr<TKDXCursor> kept = std::move(FOwnedCursor);
  try {
    Close();
  } catch (...) {
    // If Close fails while FCursor still names the kept cursor, ownership goes back to the dataset
    // so the two stay in step.
    if (kept && FCursor == kept.get()) FOwnedCursor = std::move(kept);
    throw;
  }
  return kept;
}

void TKDXDataSet::InternalOpen() {
  // Building the field defs, the index field list and the fields all read the cursor, so they run
  // here after the cursor exists.
  SetBookmarkSize(BookmarkBytes);
  InternalInitFieldDefs();
  UpdateIndexFields();
  FOldRecord.clear();
  for (int32_t i = 0; i < FieldDefs().Count(); ++i)
    if (FieldDefs()[i].DataType() == ftGuid) FieldDefs()[i].SetSize(38);
  // Persistent fields are kept; default fields are created only when there are none.
  if (FieldCount() == 0) CreateFields();
  BindFields(true);
  // After binding, the cursor is told the size of the calculated-field area that follows the
  // bookmark bytes in each buffer.
  FCursor->AddCalcFieldsSize(CalcFieldsSize());
  // A Filtered flag set while the dataset was closed takes effect here, and any range left on the
  // cursor is cancelled.
  if (Filtered()) InstallFilter(true);
  FCursor->CancelRange();
  AfterCursorOpen();
}

void TKDXDataSet::InternalClose() {
  // The old-record copy, the fields, the engine index defs and the index field list are all
  // dropped, so a reopen rebuilds them from the cursor.
  FOldRecord.clear();
  BindFields(false);
  DestroyFields();
  FEngineIndexDefs.Clear();
  FIndexFields.clear();
}

void TKDXDataSet::InternalInitFieldDefs() {
  FieldDefs().Clear();
  // The dataset reads the cursor's definitions where they are: no copy.
  FCursor->InitFieldDefs();
  // Both the dataset's field defs and FAdvFieldDefs are filled from the same cursor definitions
  // and constraints.
  EngineDefsToFieldDefs(FCursor->FieldDefs(), FCursor->ConstraintDefs(), FieldDefs());
  EngineDefsToAdvFieldDefs(FCursor->FieldDefs(), FCursor->TableFieldDefs(), FCursor->ConstraintDefs(), FAdvFieldDefs);
  FieldDefs().SetUpdated(true);
}

void TKDXDataSet::UpdateIndexFields() {
  // FIndexFields holds the 1-based table field numbers of the current index's columns, or nothing
  // when no index name is set. For example, columns at table positions 2 and 0 give {3, 1}.
  FIndexFields.clear();
  if (!FCursor || FCursor->IndexName().empty()) return;
  const TKDXIndexDef* index = FCursor->IndexDefs().FindIndexByName(FCursor->IndexName());
  // An index name the cursor's definitions lack raises 10325.
  if (!index) throw EKDXException::CreateFmt(10325, "Cannot find index %s", {FCursor->IndexName()});
  for (int32_t i = 0; i < index->GetColumnCount(); ++i) {
    int32_t position = FCursor->TableFieldDefs().IndexOfName(index->GetColumn(i).FieldName);
    FIndexFields.push_back(position + 1);
  }
}

bool TKDXDataSet::IsIndexField(const TField& Field) const {
  // A field with no data field number, such as a calculated one, never counts as an index field.
  if (Field.FieldNo() <= 0 || !FCursor) return false;
  // The field's 1-based FieldNo is mapped to its cursor def and then to a 1-based table field
  // number, so it compares with the entries of FIndexFields.
  int32_t table = FCursor->FieldDefs().GetFieldDef(Field.FieldNo() - 1)->TableFieldNo() + 1;
  return std::find(FIndexFields.begin(), FIndexFields.end(), table) != FIndexFields.end();
}

// ---- Record buffers -------------------------------------------------------------

int32_t TKDXDataSet::RecordIDOffset() const { return FCursor->RecordDataSize(); }

// A buffer is laid out as record data, ID, flag byte, then calculated fields. With 100 bytes of
// record data, the ID starts at 100, the flag is at 100 + RecordIDSize, and the calculated area
// starts at 101 + RecordIDSize.
int32_t TKDXDataSet::CalcAreaOffset() const { return FCursor->RecordDataSize() + BookmarkBytes; }

std::unique_ptr<uint8_t[]> TKDXDataSet::AllocRecordBuffer() {
  // The array form of make_unique value-initialises, so a new buffer starts all zero.
  return std::make_unique<uint8_t[]>(static_cast<size_t>(CalcAreaOffset() + CalcFieldsSize()));
}

TGetResult TKDXDataSet::GetRecord(uint8_t* Buffer, TGetMode Mode, bool DoCheck) {
  uint8_t result;
  {
    // The scope points the cursor at Buffer only for the read; it ends before TakeFound, which
    // works on the buffer directly.
    TKDXCursorBufferSwap scope(*FCursor, Buffer);
    static_assert(int{gmCurrent} == int{grmCurrent} && int{gmNext} == int{grmNext} && int{gmPrior} == int{grmPrior},
                  "the dataset library's read modes are the engine's, value for value");
    result = FCursor->GetRecord(static_cast<TKDXGetRecordMode>(Mode));
  }
  // BOF and EOF pass through. Any other result raises 10026 only when DoCheck is set; otherwise it
  // returns grError.
  switch (result) {
    case nrFound:
      TakeFound(Buffer);
      return grOK;
    case nrBOF: return grBOF;
    case nrEOF: return grEOF;
    default:
      if (DoCheck) Raise(10026, "Cannot retrieve record");
      return grError;
  }
}

// After an insert is posted, the cursor hands the inserted record over into Buffer. The result is
// false when there is no such record, and then Buffer gets no ID or calculated fields.
bool TKDXDataSet::TakePostedInsert(uint8_t* Buffer) {
  {
    TKDXCursorBufferSwap scope(*FCursor, Buffer);
    if (!FCursor->TakeInsertedRecord()) return false;
  }
  TakeFound(Buffer);
  return true;
}

void TKDXDataSet::TakeFound(uint8_t* Buffer) {
  // The flag is set to bfCurrent and the calculated area zeroed before recomputing, so no
  // calculated value from the buffer's previous record survives.
  WriteRecordID(Buffer + RecordIDOffset(), FCursor->CurrentRecordID());
  Buffer[RecordIDOffset() + RecordIDSize] = bfCurrent;
  ClearCalcFields(Buffer);
  GetCalcFields(Buffer);
}

void TKDXDataSet::InternalInitRecord(uint8_t* Buffer) { FCursor->InitRecord(Buffer, true); }

// After the base class initialises a new buffer, it is marked bfInserted and given the fixed ID
// {-1, 65535}, replacing any ID it held from an earlier record.
void TKDXDataSet::InitRecord(uint8_t* Buffer) {
  TDataSet::InitRecord(Buffer);
  Buffer[RecordIDOffset() + RecordIDSize] = bfInserted;
  WriteRecordID(Buffer + RecordIDOffset(), TKDXRecordID{-1, 65535});
}

void TKDXDataSet::ClearCalcFields(uint8_t* Buffer) {
  // Zeroing clears each calculated field's presence byte as well, so every calculated field reads
  // as null until it is set.
  std::memset(Buffer + CalcAreaOffset(), 0, static_cast<size_t>(CalcFieldsSize()));
}

void TKDXDataSet::InternalFirst() { FCursor->First(); }

void TKDXDataSet::InternalLast() { FCursor->Last(); }

// Only the leading ID bytes of the bookmark are used; the flag byte is ignored.
void TKDXDataSet::InternalGotoBookmark(const uint8_t* Bookmark) { FCursor->MoveToRecord(ReadRecordID(Bookmark)); }

void TKDXDataSet::GetBookmarkData(const uint8_t* Buffer, uint8_t* Data) {
  // The bookmark copies the ID and the flag byte together, BookmarkBytes in all.
  std::memcpy(Data, Buffer + RecordIDOffset(), BookmarkBytes);
}

TBookmarkFlag TKDXDataSet::GetBookmarkFlag(const uint8_t* Buffer) {
  return static_cast<TBookmarkFlag>(Buffer[RecordIDOffset() + RecordIDSize]);
}

void TKDXDataSet::SetBookmarkFlag(uint8_t* Buffer, TBookmarkFlag Value) {
  Buffer[RecordIDOffset() + RecordIDSize] = Value;
}

// Field reads and writes go to the buffer chosen by state. An empty dataset in browse mode gives
// null, so GetFieldData returns false. dsFilter uses FFilterBuffer, which is set by the filter
// callback and by Lookup.
uint8_t* TKDXDataSet::StateBuffer() {
  switch (State()) {
    case dsBrowse: return IsEmpty() ? nullptr : ActiveBuffer();
    case dsEdit:
    case dsInsert: return ActiveBuffer();
    case dsSetKey: return KeyBuffer();
    case dsCalcFields: return CalcBuffer();
    case dsFilter: return FFilterBuffer;
    default: return nullptr;
  }
}

// ---- Counting and positions ------------------------------------------------------

int32_t TKDXDataSet::GetRecordCount() {
  if (!Active()) return 0;
  // A closed dataset counts 0 records; the cursor's count is narrowed to 32 bits.
  return static_cast<int32_t>(FCursor->GetRecordCount());
}

int32_t TKDXDataSet::GetRecNo() {
  // A record being inserted, or a closed dataset, has no number.
  if (State() == dsInsert || !Active()) return -1;
  uint8_t* buffer = State() == dsCalcFields ? CalcBuffer() : (IsEmpty() ? nullptr : ActiveBuffer());
  if (!buffer) return -1;
  // The cursor moves to the buffer's record only to ask its number, then goes back, so the
  // dataset's position is unchanged.
  std::unique_ptr<TKDXCursorPosition> saved = FCursor->SavePosition();
  FCursor->MoveToRecord(ReadRecordID(buffer + RecordIDOffset()));
  int64_t number = FCursor->GetRecNo();
  FCursor->RestorePosition(*saved);
  return static_cast<int32_t>(number);
}

void TKDXDataSet::SetRecNo(int32_t Value) {
  // Scroll events surround the cursor move, and Resync reloads the buffers around the new
  // position.
  CheckBrowseMode();
  DoBeforeScroll();
  FCursor->SetRecNo(Value);
  Resync();
  DoAfterScroll();
}

bool TKDXDataSet::BookmarkValid(const uint8_t* Bookmark) {
  if (!FCursor || !Bookmark) return false;
  std::unique_ptr<TKDXCursorPosition> saved = FCursor->SavePosition();
  // The record is read into a spare buffer so the dataset's own buffers stay untouched. A bookmark
  // whose record can no longer be read, for example a deleted one, gives false.
  std::unique_ptr<uint8_t[]> spare = AllocRecordBuffer();
  InternalGotoBookmark(Bookmark);
  uint8_t result;
  {
    TKDXCursorBufferSwap scope(*FCursor, spare.get());
    result = FCursor->GetRecord(grmCurrent);
  }
  FCursor->RestorePosition(*saved);
  return result == nrFound;
}

int32_t TKDXDataSet::CompareBookmarks(const uint8_t* A, const uint8_t* B) {
  // Null bookmarks sort last: (A, null) gives -1, (null, B) gives 1, and two nulls are equal.
  if (!A || !B) return A ? -1 : B ? 1 : 0;
  std::unique_ptr<TKDXCursorPosition> saved = FCursor->SavePosition();
  auto numberOf = [&](const uint8_t* Bookmark) -> int64_t {
    // The spare is declared before the swap scope, so the scope ends and the cursor lets go of the
    // spare before the spare is freed. An unreadable bookmark gets -1 and sorts before any found
    // record.
    std::unique_ptr<uint8_t[]> spare = AllocRecordBuffer();
    InternalGotoBookmark(Bookmark);
    TKDXCursorBufferSwap scope(*FCursor, spare.get());
    if (FCursor->GetRecord(grmCurrent) != nrFound) return -1;
    return FCursor->GetRecNo();
  };
  int64_t a = numberOf(A);
  int64_t b = numberOf(B);
  FCursor->RestorePosition(*saved);
  return a == b ? 0 : a > b ? 1 : -1;
}

// ---- Field values -----------------------------------------------------------------

bool TKDXDataSet::GetFieldData(TField& Field, void* Buffer) {
  uint8_t* record = StateBuffer();
  if (!record || !FCursor) return false;
  if (Field.FieldKind() == fkCalculated) {
    // A calculated slot is one presence byte followed by DataSize value bytes; a null Buffer asks
    // only whether a value is present.
    uint8_t* slot = record + CalcAreaOffset() + Field.Offset();
    if (slot[0] == 0) return false;
    if (Buffer) std::memcpy(Buffer, slot + 1, static_cast<size_t>(Field.DataSize()));
    return true;
  }
  int32_t number = Field.FieldNo() - 1;
  // Whether the field holds a value: asked for every field of every row read.
  if (!Buffer) return FCursor->GetFieldData(number, nullptr, record);
  const TKDXFieldDef& def = *FCursor->FieldDefs().GetFieldDef(number);
  // Date and time values whose engine form differs from the field's form always take the buffered
  // path and go through EngineToNativeDateTime.
  const bool converted = IsConvertedDateTime(Field.DataType(), def.BaseType());
  const int32_t written = FieldDataSize(def);
  // Example: a def that writes 4 bytes into a field whose DataSize is 8 is read straight into
  // Buffer, and bytes 4 to 7 are then zeroed.
  if (!converted && written <= Field.DataSize()) {
    // The value in the field's own format fits the field's buffer: read
    // straight into it, with the rest zeroed as a copy of DataSize bytes
    // would leave it.
    if (!FCursor->GetFieldData(number, Buffer, record)) return false;
    std::memset(static_cast<uint8_t*>(Buffer) + written, 0, static_cast<size_t>(Field.DataSize() - written));
    return true;
  }
  // The cursor may widen a value (8 bytes for a 4-byte one): room for that
  // on the stack for the usual sizes, on the heap for long texts.
  const size_t size = static_cast<size_t>(std::max(def.BufferSize(), Field.DataSize())) + 8;
  uint8_t local[256];
  std::vector<uint8_t> large;
  uint8_t* value = local;
  if (size > sizeof local) {
    large.assign(size, 0);
    value = large.data();
  } else {
    std::memset(local, 0, size);
  }
  if (!FCursor->GetFieldData(number, value, record)) return false;
  if (converted) {
    EngineToNativeDateTime(Field.DataType(), value, Buffer);
    return true;
  }
  // Only DataSize bytes are copied, so any extra bytes the cursor wrote are dropped.
  std::memcpy(Buffer, value, static_cast<size_t>(Field.DataSize()));
  return true;
}

void TKDXDataSet::SetFieldData(TField& Field, const void* Buffer) {
  TDataSetState state = State();
  // Calculated and filter states may write too; this is how OnCalcFields and a filter handler set
  // values.
  if (state != dsEdit && state != dsInsert && state != dsSetKey && state != dsCalcFields && state != dsFilter)
    Raise(10007, "Dataset not in edit or insert mode");
  // While a key is entered, calculated fields are refused, and other fields must belong to the
  // current index unless there is none.
  if (state == dsSetKey && (Field.FieldKind() == fkCalculated || (!FIndexFields.empty() && !IsIndexField(Field))))
    throw EKDXException::CreateFmt(20019, "Field %s is not in the current index", {Field.DisplayName()});
  uint8_t* record = StateBuffer();
  if (!record) Raise(10007, "Dataset not in edit or insert mode");
  if (Field.FieldKind() == fkCalculated) {
    uint8_t* slot = record + CalcAreaOffset() + Field.Offset();
    // A null Buffer writes presence byte 0, making the calculated field null.
    slot[0] = Buffer ? 1 : 0;
    if (Buffer) std::memcpy(slot + 1, Buffer, static_cast<size_t>(Field.DataSize()));
  } else {
    int32_t number = Field.FieldNo() - 1;
    const TKDXFieldDef& def = *FCursor->FieldDefs().GetFieldDef(number);
    // Date and time values are converted into a temporary of engine time-stamp size. A null Buffer
    // goes to the cursor as it is.
    if (Buffer && IsConvertedDateTime(Field.DataType(), def.BaseType())) {
      uint8_t value[sizeof(TKDXTimeStamp)];
      NativeToEngineDateTime(Field.DataType(), Buffer, value);
      FCursor->SetFieldData(number, value, record);
    } else {
      FCursor->SetFieldData(number, Buffer, record);
    }
  }
  // A key being entered is "modified" once any of its fields is set: that
  // is what marks the key as given when it is posted.
  if (state == dsSetKey) SetModified(true);
  // No field-change event is sent for writes made while calculating or filtering.
  if (state != dsCalcFields && state != dsFilter) DataEvent(deFieldChange, &Field);
}

void TKDXDataSet::DataConvert(TField& Field, const void* Source, void* Dest, bool ToNative) {
  // Only ftTimeStamp fields are handled here; all other types take the base conversion.
  if (Field.DataType() != ftTimeStamp) {
    TDataSet::DataConvert(Field, Source, Dest, ToNative);
    return;
  }
  // The record holds the engine's time stamp; the field shows a calendar
  // record.
  if (ToNative) {
    // The source is copied into a local before use, and Dest is zeroed to DataSize first, so bytes
    // SQLTimeStampToEngine does not write are zero.
    TSQLTimeStamp stamp;
    std::memcpy(&stamp, Source, sizeof stamp);
    std::memset(Dest, 0, static_cast<size_t>(Field.DataSize()));
    SQLTimeStampToEngine(stamp, static_cast<uint8_t*>(Dest));
  } else {
    TSQLTimeStamp stamp = EngineToSQLTimeStamp(static_cast<const uint8_t*>(Source));
    std::memcpy(Dest, &stamp, sizeof stamp);
  }
}

// ---- Editing ------------------------------------------------------------------------

void TKDXDataSet::CheckCursorResult() {
  int32_t result = FCursor->Result();
  // The cursor's error text goes with its result code, so an engine failure carries the engine's
  // message.
  CheckEngineResult(result, FCursor->ErrorText());
}

// The dataset's own read-only flag narrows what the base class allows.
bool TKDXDataSet::GetCanModify() { return TDataSet::GetCanModify() && !FReadOnly; }

void TKDXDataSet::CheckCanModify(bool Deleting) {
  if (GetCanModify()) return;
  // Deleting and other changes raise different codes with the same message.
  if (Deleting) Raise(10069, "Dataset is in read only mode");
  Raise(10032, "Dataset is in read only mode");
}

void TKDXDataSet::InternalInsert() {
  if (FReadOnly) Raise(10032, "Dataset is in read only mode");
  // The cursor works on the active buffer only while the scope lasts.
  TKDXCursorBufferSwap scope(*FCursor, ActiveBuffer());
  FCursor->Insert();
}

void TKDXDataSet::InternalEdit() {
  if (FReadOnly) Raise(10032, "Dataset is in read only mode");
  // Only the record data and the bookmark bytes are copied, not the calculated area. InternalPost
  // hands this copy to the cursor as the old record.
  int32_t size = CalcAreaOffset();
  FOldRecord.assign(ActiveBuffer(), ActiveBuffer() + size);
  TKDXCursorBufferSwap scope(*FCursor, ActiveBuffer());
  FCursor->ClearResult();
  FCursor->Edit();
  try {
    CheckCursorResult();
  } catch (...) {
    // When the cursor refuses the edit, the copy is dropped so no stale old record is left behind.
    FOldRecord.clear();
    throw;
  }
}

void TKDXDataSet::InternalCancel() {
  FOldRecord.clear();
  TKDXCursorBufferSwap scope(*FCursor, ActiveBuffer());
  FCursor->ClearResult();
  // The cursor is told whether it is abandoning a new record or an edit.
  FCursor->Cancel(State() == dsInsert);
  CheckCursorResult();
}

void TKDXDataSet::InternalPost() {
  TDataSet::InternalPost();
  if (!Active()) Raise(10029, "Dataset is not opened");
  if (State() != dsInsert && State() != dsEdit) Raise(10030, "Dataset is not in insert or edit mode");
  if (FReadOnly) Raise(10032, "Dataset is in read only mode");
  TKDXCursorBufferSwap scope(*FCursor, ActiveBuffer());
  {
    std::optional<TKDXCursorBufferSwap> old;
    if (State() == dsEdit) old.emplace(*FCursor, FOldRecord.data(), TKDXCursorBuffer::Old);
    FCursor->ClearResult();
    FCursor->Post(State() == dsInsert);
  }
  CheckCursorResult();
  // The old copy is dropped only after the check passes; a failed post keeps it, so a retried post
  // still has the old values.
  if (State() == dsEdit) FOldRecord.clear();
}

void TKDXDataSet::InternalDelete() {
  if (!Active()) Raise(10068, "Dataset is not opened");
  if (FReadOnly) Raise(10069, "Dataset is in read only mode");
  TKDXCursorBufferSwap scope(*FCursor, ActiveBuffer());
  FCursor->ClearResult();
  FCursor->Delete();
  CheckCursorResult();
}

// Buffer is posted straight as a new record, without going through the active buffer.
void TKDXDataSet::InternalAddRecord(uint8_t* Buffer, bool) {
  if (!Active()) Raise(10075, "Dataset is not opened");
  if (State() != dsInsert) Raise(10076, "Dataset is not in insert or edit mode");
  if (FReadOnly) Raise(10077, "Dataset is in read only mode");
  TDataSet::CheckRequiredFields();
  TKDXCursorBufferSwap scope(*FCursor, Buffer);
  FCursor->ClearResult();
  FCursor->Post(true);
  // An insert failure gets its own message before the general result check runs.
  if (FCursor->Result() == crInsertFailed) DatabaseError("Error adding record");
  CheckCursorResult();
}

void TKDXDataSet::InternalRefresh() {
  // Only the cursor's record bitmap is reset, and only while a callback filter is active.
  if (CallbackFilterActive()) FCursor->ResetRecordBitmap();
}

// ---- Filters ---------------------------------------------------------------------------

void TKDXDataSet::InstallFilter(bool Install) {
  // Uninstalling removes both the expression filter and the callback.
  if (!Install) {
    FCursor->CancelFilter();
    FCursor->SetOnFilterRecord(nullptr);
    return;
  }
  // Partial comparison is on unless foNoPartialCompare is set. An empty text cancels only the
  // expression filter; the callback is handled next.
  if (!Filter().empty())
    FCursor->SetFilter(Filter(), (FilterOptions() & foCaseInsensitive) != 0, (FilterOptions() & foNoPartialCompare) == 0);
  else
    FCursor->CancelFilter();
  if (OnFilterRecord()) {
    // For each candidate, FFilterBuffer points at the cursor's current record under dsFilter, so
    // field reads in the handler go through StateBuffer to that record. Both are restored
    // afterwards, also when the handler throws.
    FCursor->SetOnFilterRecord([this](TKDXCursor& Cursor) {
      bool accept = true;  // a handler that sets nothing accepts
      uint8_t* saved = FFilterBuffer;
      FFilterBuffer = Cursor.CurrentRecordBuffer();
      TDataSetState old = SetTempState(dsFilter);
      try {
        OnFilterRecord()(*this, accept);
      } catch (...) {
        RestoreState(old);
        FFilterBuffer = saved;
        throw;
      }
      RestoreState(old);
      FFilterBuffer = saved;
      return accept;
    });
  } else {
    FCursor->SetOnFilterRecord(nullptr);
  }
}

void TKDXDataSet::SetFiltered(bool Value) {
  // While closed, the flag is only stored; InternalOpen installs the filter later.
  if (!Active()) {
    TDataSet::SetFiltered(Value);
    return;
  }
  CheckBrowseMode();
  // The cursor filter changes only when the value actually changes, but the dataset moves to its
  // first record in every case.
  if (Value != Filtered()) {
    InstallFilter(Value);
    TDataSet::SetFiltered(Value);
  }
  First();
}

void TKDXDataSet::SetFilterText(const std::string& Value) {
  if (Active()) CheckBrowseMode();
  TDataSet::SetFilterText(Value);
  // The new text or options reach the cursor at once only when the dataset is open and filtered.
  ReinstallFilter();
}

void TKDXDataSet::SetFilterOptions(TFilterOptions Value) {
  if (Active()) CheckBrowseMode();
  TDataSet::SetFilterOptions(Value);
  ReinstallFilter();
}

void TKDXDataSet::ReinstallFilter() {
  if (!Active() || !Filtered()) return;
  InstallFilter(true);
  First();
}

// The new handler reaches the cursor only when the dataset is open and filtered; otherwise it is
// only stored.
void TKDXDataSet::SetOnFilterRecord(TFilterRecordEvent Value) {
  if (!Active()) {
    TDataSet::SetOnFilterRecord(std::move(Value));
    return;
  }
  CheckBrowseMode();
  TDataSet::SetOnFilterRecord(std::move(Value));
  ReinstallFilter();
}

// ---- Searching -----------------------------------------------------------------------------

bool TKDXDataSet::SearchSpare(std::string_view KeyFields, const Variant& KeyValues, TLocateOptions Options,
                              std::vector<uint8_t>& Spare) {
  // The spare is zero-filled and sized like a full record buffer, calculated area included. A
  // found record leaves the cursor on it, with its ID and bfCurrent written, as if it had been
  // fetched.
  Spare.assign(static_cast<size_t>(CalcAreaOffset() + CalcFieldsSize()), 0);
  TKDXCursorBufferSwap scope(*FCursor, Spare.data());
  bool found = FCursor->Locate(std::string(KeyFields), KeyValues, (Options & loCaseInsensitive) != 0,
                               (Options & loPartialKey) != 0);
  if (found) {
    WriteRecordID(Spare.data() + RecordIDOffset(), FCursor->CurrentRecordID());
    Spare[static_cast<size_t>(RecordIDOffset() + RecordIDSize)] = bfCurrent;
  }
  return found;
}

bool TKDXDataSet::Locate(std::string_view KeyFields, const Variant& KeyValues, TLocateOptions Options) {
  if (!Active()) Raise(10271, "Cannot perform LOCATE on a closed dataset");
  // BeforeScroll fires even when nothing is found. A failed search puts the cursor back and sends
  // no AfterScroll.
  DoBeforeScroll();
  CheckBrowseMode();
  std::unique_ptr<TKDXCursorPosition> saved = FCursor->SavePosition();
  std::vector<uint8_t> spare;
  if (!SearchSpare(KeyFields, KeyValues, Options, spare)) {
    FCursor->RestorePosition(*saved);
    return false;
  }
  // On success the cursor stays on the found record, and Resync rebuilds the dataset's buffers
  // around it.
  Resync();
  DoAfterScroll();
  return true;
}

Variant TKDXDataSet::Lookup(std::string_view KeyFields, const Variant& KeyValues, std::string_view ResultFields) {
  if (!Active()) Raise(10271, "Cannot perform LOCATE on a closed dataset");
  CheckBrowseMode();
  std::unique_ptr<TKDXCursorPosition> saved = FCursor->SavePosition();
  std::vector<uint8_t> spare;
  // Options 0 means a case-sensitive, whole-key search. The cursor returns to its old position
  // whether or not a record is found.
  bool found = SearchSpare(KeyFields, KeyValues, 0, spare);
  FCursor->RestorePosition(*saved);
  if (!found) return Variant::Null();
  // Calculated fields are computed into the spare, then read under dsFilter with FFilterBuffer
  // pointing at it, the same way the filter callback reads records.
  GetCalcFields(spare.data());
  uint8_t* old = FFilterBuffer;
  FFilterBuffer = spare.data();
  TDataSetState was = SetTempState(dsFilter);
  Variant result;
  try {
    result = FieldValues(ResultFields);
  } catch (...) {
    RestoreState(was);
    FFilterBuffer = old;
    throw;
  }
  RestoreState(was);
  FFilterBuffer = old;
  return result;
}

bool TKDXDataSet::FindRecord(bool Restart, bool GoForward) {
  CheckBrowseMode();
  DoBeforeScroll();
  UpdateCursorPos();
  // When the dataset is not filtered, the filter is installed for this search only and removed
  // again, also on failure.
  bool temporary = !Filtered();
  if (temporary) InstallFilter(true);
  std::unique_ptr<uint8_t[]> spare = AllocRecordBuffer();
  bool found;
  try {
    if (Restart) {
      if (GoForward)
        FCursor->First();
      else
        FCursor->Last();
    }
    // DoCheck is off, so a read error counts as not found instead of raising 10026.
    found = GetRecord(spare.get(), GoForward ? gmNext : gmPrior, false) == grOK;
  } catch (...) {
    if (temporary) InstallFilter(false);
    throw;
  }
  if (temporary) InstallFilter(false);
  if (!found) {
    // When nothing is found, the dataset is told the cursor moved, and no AfterScroll is sent.
    CursorPosChanged();
    return false;
  }
  Resync();
  DoAfterScroll();
  return true;
}

// ---- BLOBs ----------------------------------------------------------------------------------

std::unique_ptr<TStream> TKDXDataSet::CreateBlobStream(TField& Field, TBlobStreamMode Mode) {
  // This read-only check uses the dataset's FReadOnly flag and code 10107; the stream itself
  // checks ReadOnly() and raises 10106.
  if (Mode != bmRead && FReadOnly) Raise(10107, "Dataset is in read only mode");
  auto stream = std::make_unique<TKDXBLOBStream>(*this, Field, Mode);
  // In browse mode an unattached stream triggers one Refresh. FRefreshingForBlob stops a stream
  // created during that refresh from refreshing again, and the stream returned stays unattached.
  if (!stream->Attached() && !FRefreshingForBlob && State() == dsBrowse) {
    // The record is gone: show what is there now, once.
    FRefreshingForBlob = true;
    try {
      Refresh();
    } catch (...) {
      FRefreshingForBlob = false;
      throw;
    }
    FRefreshingForBlob = false;
  }
  return stream;
}

TKDXStream* TKDXDataSet::OpenBlob(TField& Field, TBlobStreamMode Mode) {
  bool editing = State() == dsEdit || State() == dsInsert;
  // Writing needs edit or insert mode (10111). A null state buffer gives a null stream, which
  // leaves the TKDXBLOBStream unattached.
  if (Mode != bmRead && !editing) Raise(10111, "Dataset not in edit or insert mode");
  uint8_t* record = StateBuffer();
  if (!record) return nullptr;
  uint8_t mode = Mode == bmRead    ? TKDXLocalBLOBStream::ModeRead
                 : Mode == bmWrite ? TKDXLocalBLOBStream::ModeWrite
                                   : TKDXLocalBLOBStream::ModeReadWrite;
  TKDXBLOBRecord opener = State() == dsInsert   ? TKDXBLOBRecord::Inserting
                          : State() == dsEdit   ? TKDXBLOBRecord::Editing
                          : State() == dsBrowse ? TKDXBLOBRecord::Browsing
                                                : TKDXBLOBRecord::Other;
  // Kept by value: a BLOB opened for every row of an append costs no
  // allocation here.
  const TKDXCursorPosition saved = FCursor->Position();
  TKDXCursorBufferSwap scope(*FCursor, record);
  // Except for an insert, whose buffer carries the fixed ID from InitRecord, the cursor takes the
  // record ID from the buffer before opening the BLOB.
  if (State() != dsInsert) FCursor->TakeBufferedRecordID();
  TKDXStream* stream = FCursor->OpenBLOB(Field.FieldNo() - 1, mode, opener);
  // The position saved before the open is restored after it, so opening a BLOB does not move the
  // dataset's cursor.
  FCursor->RestorePosition(saved);
  return stream;
}

void TKDXDataSet::CloseBlob(TField& Field) {
  // With no cursor, as after a close, there is nothing to close.
  if (!FCursor) return;
  TKDXCursorBufferSwap scope(*FCursor, StateBuffer());
  FCursor->CloseBLOB(Field.FieldNo() - 1);
}

// ---- The data-provider interface ---------------------------------------------------------

bool TKDXDataSet::PSInTransaction() const { return FCursor && FCursor->Session() && FCursor->Session()->InTransaction(); }

void TKDXDataSet::PSStartTransaction() {
  // A second start fails ("already within a transaction"): the database
  // stays held for the transaction that runs.
  bool held = DatabaseFlag(dfProvider);
  // When the flag was already held, a failed start leaves it held; otherwise it is released again.
  SetDatabaseFlag(dfProvider, true);
  try {
    FDatabase->StartTransaction();
  } catch (...) {
    if (!held) SetDatabaseFlag(dfProvider, false);
    throw;
  }
}

void TKDXDataSet::PSEndTransaction(bool Commit) {
  // Ending a transaction without the provider flag is refused.
  if (!DatabaseFlag(dfProvider)) DatabaseError("Cannot perform this operation on a closed database");
  // A commit that fails leaves the transaction open: the database stays held
  // for the rollback that follows.
  if (Commit)
    FDatabase->Commit(true);
  else
    FDatabase->Rollback();
  // The flag is cleared only after Commit or Rollback returns.
  SetDatabaseFlag(dfProvider, false);
}

int32_t TKDXDataSet::PSExecuteStatement(const std::string& SQL, const TParams& Params) {
  IKDXStatementRunner& runner = RequireStatementRunner();
  // The database is held while the statement runs. The flag is released afterwards only if it was
  // not already held, so a running provider transaction keeps it.
  bool held = DatabaseFlag(dfProvider);
  SetDatabaseFlag(dfProvider, true);
  int32_t rows;
  try {
    rows = runner.ExecSQL({FDatabaseName, FSessionName, FInMemory}, SQL, Params);
  } catch (...) {
    if (!held) SetDatabaseFlag(dfProvider, false);
    throw;
  }
  if (!held) SetDatabaseFlag(dfProvider, false);
  return rows;
}

void TKDXDataSet::PSReset() {
  // A closed dataset stays closed; an open one is closed and reopened.
  if (!Active()) return;
  Close();
  Open();
}

bool TKDXDataSet::PSUpdateRecord(TUpdateKind UpdateKind, TDataSet& Delta) {
  // With no handler the update is not handled here. The handler starts from uaFail, and only
  // uaApplied counts as applied.
  if (!FOnUpdateRecord) return false;
  TUpdateAction action = uaFail;
  FOnUpdateRecord(Delta, UpdateKind, action);
  return action == uaApplied;
}

}  // namespace orrivane
