// The table component: opening a table, index choice, ranges and master.
#include "engine/components/dataset/KDXTable.h"

#include <cstring>

#include "engine/components/session/KDXDatabase.h"
#include "engine/components/defs/KDXDefConversion.h"
#include "engine/components/session/KDXEngine.h"
#include "engine/foundation/base/KDXExcept.h"
#include "engine/storage/cursor/KDXLocalCursor.h"
#include "engine/storage/cursor/KDXLocalSession.h"
#include "engine/storage/lock/KDXTableLockMode.h"
#include "platform/data/FieldNames.h"
#include "platform/rtl/ByteOrder.h"

namespace orrivane {

namespace {

// The read lock ranges take when they can, waited for as an edit lock is.
constexpr uint8_t ReadLock = 1;

// Key trailer: key-set byte, exclusive byte, Int32 key field count.
constexpr int32_t KeySetAt = 0;
// Offsets are counted from RecordDataSize(): the key-set byte is at +0, the exclusive byte at +1,
// and the count takes +2 to +5. The 7 bytes that AfterCursorOpen reserves cover these 6.
constexpr int32_t ExclusiveAt = 1;
constexpr int32_t FieldCountAt = 2;

}  // namespace

// The master link sends a new master record to MasterChanged and a disabled master to
// MasterDisabled, which cancels the range.
TKDXTable::TKDXTable(TKDXComponent* Owner) : TKDXDataSet(Owner), FMasterLink(*this) {
  FMasterLink.OnMasterChange = [this] { MasterChanged(); };
  FMasterLink.OnMasterDisable = [this] { MasterDisabled(); };
}

// BeginDestroy comes before Close. An exception from Close is swallowed so that it cannot leave
// the destructor.
TKDXTable::~TKDXTable() {
  BeginDestroy();
  try {
    Close();
  } catch (...) {
    // The cursor goes in any case.
  }
}

// Both definition lists are marked stale so that they are read again from the newly named table.
void TKDXTable::SetTableName(const std::string& Value) {
  if (Value == FTableName) return;
  CheckInactive();
  FTableName = Value;
  IndexDefs().SetUpdated(false);
  FieldDefs().SetUpdated(false);
}

// Only spaces are trimmed, so a name made only of spaces is rejected.
void TKDXTable::CheckTableName() const {
  std::string_view name = FTableName;
  while (!name.empty() && name.front() == ' ') name.remove_prefix(1);
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  if (name.empty()) DatabaseError("Missing TableName property");
}

// The flag is cleared on both paths, and the exception is rethrown unchanged.
void TKDXTable::WithDatabase(TKDXDatabaseFlag Flag, const std::function<void()>& Run) {
  SetDatabaseFlag(Flag, true);
  try {
    Run();
  } catch (...) {
    SetDatabaseFlag(Flag, false);
    throw;
  }
  SetDatabaseFlag(Flag, false);
}

bool TKDXTable::InTemporaryDatabase() const { return SameName(DatabaseName(), "TEMP"); }

// A cursor is read-only only when it is not Writable and either the table or the database is
// read-only. Writable also forces exclusive access. Temporary rows stay in memory for in-memory
// tables; otherwise an implicit database follows FTemporaryInMemory, and an explicit one follows
// its DisableTempFiles.
std::unique_ptr<TKDXCursor> TKDXTable::MakeCursor(bool Writable) {
  CheckTableName();
  TKDXDatabase& database = *Database();
  auto cursor = std::make_unique<TKDXLocalCursor>();
  cursor->SetTable(database.Handle(), FTableName);
  cursor->SetOpenMode({.ReadOnly = !Writable && (ReadOnly() || database.ReadOnly()),
                       .Exclusive = Writable || FExclusive,
                       .InMemory = InMemory(),
                       .Temporary = InTemporaryDatabase(),
                       .TemporaryInMemory =
                           InMemory() || (database.Implicit() ? FTemporaryInMemory : database.DisableTempFiles()),
                       .RepairOnOpen = FRepairOnOpen});
  return cursor;
}

// Index definitions are only converted when an index is chosen, because FindIndexForFields needs
// them. A choice by name goes to the cursor as it is.
std::unique_ptr<TKDXCursor> TKDXTable::CreateCursor() {
  CheckTableName();
  IndexDefs().SetUpdated(false);
  std::unique_ptr<TKDXCursor> cursor = MakeCursor(false);
  cursor->OpenTable();
  // The dataset takes the read-only mode the cursor actually opened with.
  SetReadOnly(cursor->ReadOnly());
  std::string index;
  if (!FIndexChoice.empty()) {
    TKDXAdvIndexDefs adv;
    EngineIndexDefsToAdvIndexDefs(cursor->IndexDefs(), adv);
    AdvIndexDefsToIndexDefs(adv, IndexDefs());
    IndexDefs().SetUpdated(true);
    index = FIndexByFields ? IndexDefs().FindIndexForFields(FIndexChoice).Name : FIndexChoice;
    cursor->SetIndexName(index);
  }
  return cursor;
}

// With an open cursor, the base class reads the definitions. Otherwise a temporary cursor is
// opened, and it is released when the lambda ends.
void TKDXTable::InternalInitFieldDefs() {
  if (Cursor()) {
    TKDXDataSet::InternalInitFieldDefs();
    return;
  }
  WithDatabase(dfFieldDefs, [&] {
    std::unique_ptr<TKDXCursor> cursor = MakeCursor(false);
    cursor->OpenTable();
    cursor->InitFieldDefs();
    EngineDefsToFieldDefs(cursor->FieldDefs(), cursor->ConstraintDefs(), FieldDefs());
    EngineDefsToAdvFieldDefs(cursor->FieldDefs(), cursor->TableFieldDefs(), cursor->ConstraintDefs(), AdvFieldDefs());
    FieldDefs().SetUpdated(true);
  });
}

// Nothing is read while the definitions are marked current.
void TKDXTable::UpdateIndexDefs() {
  if (IndexDefs().Updated()) return;
  auto read = [&](TKDXCursor& cursor) {
    EngineIndexDefsToAdvIndexDefs(cursor.IndexDefs(), AdvIndexDefs());
    AdvIndexDefsToIndexDefs(AdvIndexDefs(), IndexDefs());
    IndexDefs().SetUpdated(true);
  };
  if (Cursor()) {
    read(*Cursor());
    return;
  }
  WithDatabase(dfIndexDefs, [&] {
    std::unique_ptr<TKDXCursor> cursor = MakeCursor(false);
    cursor->OpenTable();
    read(*cursor);
  });
}

// `opened` becomes true only once WithDatabase has the database and runs the lambda. An exception
// before that point means no database could be opened, so the answer is false; one after it is
// rethrown.
bool TKDXTable::Exists() {
  if (DatabaseName().empty()) return false;
  bool opened = false;
  bool exists = false;
  try {
    WithDatabase(dfStructure, [&] {
      opened = true;
      exists = Database()->TableExists(FTableName);
    });
  } catch (const Exception&) {
    // No database can be opened for the name, so it holds no table; an
    // error of the open database's own check is not an answer.
    if (opened) throw;
    return false;
  }
  return exists;
}

// ---- Index choice ----------------------------------------------------------------

std::string TKDXTable::ResolveIndex() {
  // A choice by fields re-reads the index definitions first, since the table's indexes may have
  // changed.
  if (FIndexChoice.empty()) return std::string();
  if (!FIndexByFields) return FIndexChoice;
  IndexDefs().SetUpdated(false);
  IndexDefs().Update();
  return IndexDefs().FindIndexForFields(FIndexChoice).Name;
}

// If resolving or applying the new index fails, the old choice is put back, so the stored choice
// matches the cursor. After success, the master range is rebuilt because the leading index fields
// have changed.
void TKDXTable::SetIndex(const std::string& Value, bool ByFields) {
  if (Active()) CheckBrowseMode();
  if (Value == FIndexChoice && ByFields == FIndexByFields) return;
  std::string oldChoice = FIndexChoice;
  bool oldByFields = FIndexByFields;
  FIndexChoice = Value;
  FIndexByFields = ByFields;
  if (!Active()) return;
  try {
    std::string name = ResolveIndex();
    Cursor()->CancelRange();
    UpdateCursorPos();
    Cursor()->SetIndexName(name);
    // A count of 0 means every field of the new index.
    Cursor()->SetIndexFieldCount(0);
    UpdateIndexFields();
  } catch (...) {
    FIndexChoice = oldChoice;
    FIndexByFields = oldByFields;
    throw;
  }
  if (FMasterLink.Active() && !FMasterLink.Fields().empty()) MasterChanged();
  Resync();
}

// ---- Keys and ranges -----------------------------------------------------------------

void TKDXTable::AfterCursorOpen() {
  // Each key buffer is record data, the 7-byte trailer and the calculated fields. Zeroing the
  // buffers sets the key-set byte to 0, so no bound is set yet.
  size_t size = static_cast<size_t>(Cursor()->RecordDataSize() + 7 + CalcFieldsSize());
  for (auto* key : {&FRangeStart, &FRangeEnd, &FGivenStart, &FGivenEnd, &FKeyCopy}) key->assign(size, 0);
  FEditKey = nullptr;
  if (FMasterLink.Active() && !FMasterLink.Fields().empty()) {
    MasterChanged();
  }
}

// The old key is saved for Cancel. FEditKey points into the vector, so the vector must not be
// resized while the key is edited. Modified starts as whether the key was already set.
void TKDXTable::EditKey(std::vector<uint8_t>& Key) {
  CheckBrowseMode();
  FKeyCopy = Key;
  std::fill(Key.begin(), Key.end(), 0);
  Cursor()->ClearRecordBuffer(Key.data());
  FEditKey = Key.data();
  SetState(dsSetKey);
  SetModified(Key[static_cast<size_t>(Cursor()->RecordDataSize() + KeySetAt)] != 0);
}

void TKDXTable::SetRangeStart() { EditKey(FRangeStart); }

void TKDXTable::SetRangeEnd() { EditKey(FRangeEnd); }

// Outside key state, this does nothing.
void TKDXTable::SetKeyFieldCount(int32_t Count) {
  if (State() != dsSetKey || !FEditKey) return;
  PutUInt32(FEditKey + Cursor()->RecordDataSize() + FieldCountAt, static_cast<uint32_t>(Count));
}

void TKDXTable::SetKeyExclusive(bool Value) {
  if (State() != dsSetKey || !FEditKey) return;
  FEditKey[Cursor()->RecordDataSize() + ExclusiveAt] = Value ? 1 : 0;
}

// The key-set byte records whether any key field was assigned, so a key left untouched leaves that
// end of the range open.
void TKDXTable::Post() {
  if (State() == dsSetKey) {
    FEditKey[Cursor()->RecordDataSize() + KeySetAt] = Modified() ? 1 : 0;
    FEditKey = nullptr;
  }
  TKDXDataSet::Post();
}

// The key is restored byte for byte from the copy EditKey made.
void TKDXTable::Cancel() {
  if (State() == dsSetKey && FEditKey) {
    std::memcpy(FEditKey, FKeyCopy.data(), FKeyCopy.size());
    FEditKey = nullptr;
  }
  TKDXDataSet::Cancel();
}

// Keys are normalized before the comparison, so keys that are equal compare equal as bytes.
// Unchanged keys are skipped unless Force is set. A key whose key-set byte is 0 is passed as null,
// which means no bound.
void TKDXTable::ApplyKeysToCursor(bool Force) {
  TKDXCursor& cursor = *Cursor();
  int32_t at = cursor.RecordDataSize();
  for (auto* key : {&FRangeStart, &FRangeEnd, &FGivenStart, &FGivenEnd}) cursor.NormalizeRecordBuffer(key->data());
  if (!Force && FRangeStart == FGivenStart && FRangeEnd == FGivenEnd) return;
  bool hasStart = FRangeStart[static_cast<size_t>(at + KeySetAt)] != 0;
  bool hasEnd = FRangeEnd[static_cast<size_t>(at + KeySetAt)] != 0;
  // A count of 0 in a key means every field of the current index.
  auto countOf = [&](const std::vector<uint8_t>& Key) {
    int32_t count = GetInt32(Key.data() + at + FieldCountAt);
    // Example: a count of 0 on a 3-field index gives 3.
    return count > 0 ? count : IndexFieldCount();
  };
  cursor.SetRange(hasStart ? FRangeStart.data() : nullptr, hasEnd ? FRangeEnd.data() : nullptr, countOf(FRangeStart),
                  countOf(FRangeEnd),
                  FRangeStart[static_cast<size_t>(at + ExclusiveAt)] != 0,
                  FRangeEnd[static_cast<size_t>(at + ExclusiveAt)] != 0);
  // The keys given are remembered so that an unchanged range is not applied again.
  FGivenStart = FRangeStart;
  FGivenEnd = FRangeEnd;
}

void TKDXTable::ApplyRange() {
  CheckBrowseMode();
  TKDXCursor& cursor = *Cursor();
  // The range is applied whether or not the read lock was obtained. Only a lock that was obtained
  // is released, on both paths.
  bool locked = cursor.LockTable(ReadLock, EditLockTries, EditLockDelay, false);
  try {
    ApplyKeysToCursor(false);
    First();
  } catch (...) {
    if (locked) cursor.UnlockTable(ReadLock, false);
    throw;
  }
  if (locked) cursor.UnlockTable(ReadLock, false);
}

void TKDXTable::CancelRange() {
  CheckBrowseMode();
  UpdateCursorPos();
  TKDXCursor& cursor = *Cursor();
  // Without a range, the key buffers are left as they are.
  if (!cursor.HasRange()) return;
  bool locked = cursor.LockTable(ReadLock, EditLockTries, EditLockDelay, false);
  try {
    cursor.CancelRange();
    // All four buffers are zeroed, so the next ApplyRange sees a change from the given keys.
    for (auto* key : {&FRangeStart, &FRangeEnd, &FGivenStart, &FGivenEnd}) std::fill(key->begin(), key->end(), 0);
    Resync();
  } catch (...) {
    if (locked) cursor.UnlockTable(ReadLock, false);
    throw;
  }
  if (locked) cursor.UnlockTable(ReadLock, false);
}

// ---- Master and detail -------------------------------------------------------------------

void TKDXTable::SetMasterSource(TDataSource* Value) {
  // Linking to a source that this table already feeds would form a loop.
  if (Value && IsLinkedTo(Value)) DatabaseError("Circular datalinks are not allowed");
  FMasterLink.SetDataSource(Value);
}

// Index is a position in the current index's columns. Without a current index, every position is
// out of range.
TField& TKDXTable::IndexField(int32_t Index) {
  TKDXCursor& cursor = *Cursor();
  const TKDXIndexDef* index = cursor.IndexDefs().FindIndexByName(cursor.IndexName());
  if (!index || Index < 0 || Index >= index->GetColumnCount()) DatabaseError("Field index out of range");
  const std::string& name = index->GetColumn(Index).FieldName;
  TField* field = FindField(name);
  if (!field) DatabaseErrorFmt("Cannot access index field '%s'", {name});
  return *field;
}

// Master fields are matched to index fields by position: for MasterFields "A;B", A sets index
// field 0 and B sets index field 1. The temporary dsSetKey state sends field writes into FEditKey
// through KeyBuffer.
void TKDXTable::MasterChanged() {
  if (!Active()) return;
  CheckBrowseMode();
  const std::vector<TField*>& master = FMasterLink.Fields();
  // Fill the start key from the master fields, the end key alike.
  std::vector<uint8_t>& key = FRangeStart;
  std::fill(key.begin(), key.end(), 0);
  Cursor()->ClearRecordBuffer(key.data());
  FEditKey = key.data();
  TDataSetState was = SetTempState(dsSetKey);
  try {
    for (size_t i = 0; i < master.size(); ++i) IndexField(static_cast<int32_t>(i)).SetAsVariant(master[i]->GetAsVariant());
  } catch (...) {
    // The state and FEditKey are reset before rethrowing, so the dataset does not stay in key
    // state.
    RestoreState(was);
    FEditKey = nullptr;
    throw;
  }
  RestoreState(was);
  FEditKey = nullptr;
  int32_t at = Cursor()->RecordDataSize();
  key[static_cast<size_t>(at + KeySetAt)] = 1;
  // Only as many leading index fields as there are master fields count. The end key then copies
  // the start key, so the range is an equality on those fields; for example, 2 master fields on a
  // 3-field index.
  PutUInt32(key.data() + at + FieldCountAt, static_cast<uint32_t>(master.size()));
  FRangeEnd = FRangeStart;
  ApplyRange();
}

void TKDXTable::MasterDisabled() {
  if (Active()) CancelRange();
}

// A new detail record takes the master's values in its leading index fields.
void TKDXTable::DoOnNewRecord() {
  if (FMasterLink.Active()) {
    const std::vector<TField*>& master = FMasterLink.Fields();
    for (size_t i = 0; i < master.size(); ++i) IndexField(static_cast<int32_t>(i)).SetAsVariant(master[i]->GetAsVariant());
  }
  TKDXDataSet::DoOnNewRecord();
}

int64_t TKDXTable::GetLastAutoincValue(const std::string& FieldName) {
  // FieldNo counts from 1, and the cursor counts fields from 0.
  return Cursor()->GetLastAutoincValue(FieldByName(FieldName).FieldNo() - 1);
}

}  // namespace orrivane
