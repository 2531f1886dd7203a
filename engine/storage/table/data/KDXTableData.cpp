/*
 * TKDXTableData joins a table's cursors to its field, index, record and constraint managers: it
 * numbers and installs definitions, runs index and table changes while keeping index constraints
 * in step, reads and steps records for cursors, and keeps each restricted cursor's record bitmap
 * for counts and record numbers. Locking goes through the database data's critical section via
 * TTableLock; entry points such as GetRecord, Locate and GetRecNo take it, and GetRecordLocked
 * expects it held. TPositionGuard puts a cursor back where it was when a search finds nothing or
 * throws, and is dismissed when the cursor is to stay where the work led. Restricted cursors step
 * through ScanForRecord over their bitmap; others go through ReadRecord to the index or record
 * manager.
 */
#include "engine/storage/table/data/KDXTableData.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/value/KDXScanSearchCondition.h"
#include "engine/storage/page/KDXPageManager.h"
#include "engine/storage/table/cursor/KDXCursor.h"
#include "engine/storage/table/data/KDXDatabaseData.h"
#include "engine/storage/table/record/KDXRecordBuffer.h"
#include "engine/storage/table/scan/KDXScan.h"
#include "engine/storage/table/data/KDXTableHooks.h"
#include "platform/rtl/TextServices.h"

namespace orrivane {

namespace {

// Holds the database data's critical section for a scope.
class TTableLock {
 public:
  // Unlocked in the destructor, so a throw inside the scope releases the section too.
  explicit TTableLock(TKDXTableData& Table) : FTable(Table) { FTable.Lock(); }
  ~TTableLock() { FTable.Unlock(); }
  TTableLock(const TTableLock&) = delete;
  TTableLock& operator=(const TTableLock&) = delete;

 private:
  TKDXTableData& FTable;
};

// Restores a cursor's position (and frees it) when it goes out of scope.
class TPositionGuard {
 public:
  // A null cursor saves no position, and nothing is restored.
  explicit TPositionGuard(TKDXCursor* Cursor) : FCursor(Cursor), FPosition(Cursor ? Cursor->SavePosition() : nullptr) {}
  ~TPositionGuard() {
    // A dismissed guard holds no position and leaves the cursor where it is.
    if (FCursor && FPosition) FCursor->RestorePosition(*FPosition);
  }
  // Keeps the position the work reached.
  void Dismiss() { FPosition.reset(); }
  TPositionGuard(const TPositionGuard&) = delete;
  TPositionGuard& operator=(const TPositionGuard&) = delete;

 private:
  TKDXCursor* FCursor;
  std::unique_ptr<TKDXCursorPosition> FPosition;
};

// A navigation step from the cursor's position, read into Buffer.
TKDXNavigationInfo CursorNavigation(const TKDXCursor& Cursor, TKDXGetRecordMode Mode, uint8_t* Buffer) {
  // The step starts from the cursor's index, record and BOF/EOF state.
  TKDXNavigationInfo navigation;
  navigation.Mode = Mode;
  navigation.IndexID = Cursor.IndexID();
  navigation.RecordID = Cursor.CurrentRecordID();
  navigation.RecordBuffer = Buffer;
  navigation.Bof = Cursor.Bof();
  navigation.Eof = Cursor.Eof();
  return navigation;
}

}  // namespace

TKDXTableData::TKDXTableData(TKDXDatabaseData* DatabaseData, const std::string& TableName)
    : FDatabaseData(DatabaseData),
      FTableName(TableName),
      FTableNameKey(FTableName),
      FInTemporaryDatabase(DatabaseData && SameTextA(DatabaseData->DatabaseFileName(), "TEMP")) {}

TKDXTableData::~TKDXTableData() = default;

void TKDXTableData::Lock() { FDatabaseData->Lock(); }
void TKDXTableData::Unlock() { FDatabaseData->Unlock(); }

void TKDXTableData::AssignObjectIDs(TKDXMetaObjectDefs& Defs) {
  // Each definition gets the database's next object id, in list order.
  for (int32_t i = 0; i < Defs.GetCount(); ++i) Defs.GetItem(i)->SetObjectID(FDatabaseData->GetNextObjectID());
}

// ---- definitions ----

void TKDXTableData::SetFieldDefs(const TKDXFieldDefs& FieldDefs) {
  // Numbered before the manager takes them: it hands its own out read-only.
  TKDXFieldDefs numbered;
  numbered.Assign(FieldDefs);
  AssignObjectIDs(numbered);
  FFieldManager->AssignFieldDefs(numbered);
}

void TKDXTableData::SetIndexDefs(const TKDXIndexDefs& IndexDefs) {
  // Numbered before the manager takes them: it hands its own out read-only.
  TKDXIndexDefs numbered;
  numbered.Assign(IndexDefs);
  AssignObjectIDs(numbered);
  FIndexManager->AssignIndexDefs(numbered);
}

// Only primary, unique, NOT NULL and CHECK are accepted; the caller picks the error code.
void TKDXTableData::CheckConstraintKinds(const TKDXConstraintDefs& ConstraintDefs, int32_t ErrorCode) {
  for (int32_t i = 0; i < ConstraintDefs.GetCount(); ++i) {
    TKDXConstraintKind kind = ConstraintDefs.GetConstraintDef(i)->Kind();
    if (kind != ckPrimary && kind != ckUnique && kind != ckNotNull && kind != ckCheck)
      throw EKDXException(ErrorCode, "Not implemented yet");
  }
}

void TKDXTableData::SetConstraintDefs(const TKDXConstraintDefs& ConstraintDefs) {
  // Unsupported kinds are refused before the manager's own definitions are touched.
  CheckConstraintKinds(ConstraintDefs, 30058);
  TKDXConstraintDefs& own = FConstraintManager->EditConstraintDefs();
  own.Assign(ConstraintDefs);
  AssignObjectIDs(own);
  // Each definition's table name is cut to at most 255 characters.
  for (int32_t i = 0; i < own.GetCount(); ++i) own.GetConstraintDef(i)->SetTableName(FTableName.substr(0, 255));
  // Field and index definitions must already be set: resolution looks names up in those managers,
  // and naming follows it.
  FConstraintManager->ResolveConstraints();
  FConstraintManager->GenerateConstraintNames();
}

int32_t TKDXTableData::GetRecordDataSize() const {
  const TKDXFieldDefs& fields = FFieldManager->FieldDefs();
  // A table without fields throws 10131; InitRecordLayout hits this as well.
  if (fields.GetCount() == 0)
    throw EKDXException(10131, "Error creating table - no fields were specified");
  return fields.GetRecordBufferSize();
}

void TKDXTableData::InitRecordLayout(TKDXCursor& Cursor) {
  const TKDXFieldDefs& fields = FFieldManager->FieldDefs();
  // Record data starts at the first field's buffer offset and has the size of the field layout's
  // record buffer.
  Cursor.SetRecordData(fields.GetCount() > 0 ? fields.GetFieldDef(0)->BufferOffset() : 0, GetRecordDataSize());
}

void TKDXTableData::CommitChanges(int32_t SessionID, bool InTransaction) {
  // Nothing is committed inside a transaction or without a page manager.
  if (!InTransaction && FPageManager) FPageManager->CommitSession(SessionID);
}

void TKDXTableData::CommitCursorChanges(TKDXCursor* Cursor) {
  if (!Cursor) {
    // Without a cursor the system session is committed.
    CommitChanges(SystemSessionID, false);
    return;
  }
  // A cursor without a session counts as outside a transaction.
  CommitChanges(Cursor->SessionID(), Cursor->Session() && Cursor->Session()->InTransaction());
}

void TKDXTableData::RestoreIndexEntries(TKDXCursor& Cursor, const uint8_t* Stored) {
  const int32_t session = Cursor.SessionID();
  std::vector<uint8_t> image;
  // Copied at the larger of the cursor's buffer size and the record data size, so the swapped-in
  // copy is big enough wherever InsertEntry reads it.
  if (Stored) image.assign(Stored, Stored + std::max(Cursor.RecordBufferSize(), FRecordManager->RecordDataSize()));
  // For each index, the entry of the cursor's current buffer is removed and one for Stored is put
  // in its place; with Stored null, only removals happen.
  for (int32_t i = 0; i < FIndexManager->IndexDefs().GetCount(); ++i) {
    const TKDXIndexDef& def = *FIndexManager->IndexDefs().GetIndexDef(i);
    TKDXIndex& index = FIndexManager->GetIndex(def.ObjectID());
    std::unique_ptr<TKDXKeyPath> path = index.CreateKeyPath();
    // When the current and stored keys agree over the index's columns, the existing entry is kept
    // rather than deleted.
    const bool sameKey = Stored && index.CompareKeys(Cursor.CurrentRecordBuffer(), Stored, def.GetColumnCount()) == 0;
    if (!sameKey && index.FindRecordPath(session, Cursor.CurrentRecordID(), Cursor.CurrentRecordBuffer(), *path))
      index.DeleteEntry(Cursor);
    // Inserts only when Stored's entry is missing; InsertEntry reads the cursor's buffer, so the
    // copy is swapped in for it.
    if (Stored && !index.FindRecordPath(session, Cursor.CurrentRecordID(), Stored, *path)) {
      TKDXCursorBufferSwap swap(Cursor, image.data());
      index.InsertEntry(Cursor);
    }
  }
}

void TKDXTableData::RollbackChanges(int32_t SessionID, bool InTransaction) {
  // Like CommitChanges: skipped inside a transaction or without a page manager.
  if (!InTransaction && FPageManager) FPageManager->RollbackSession(SessionID);
}

// ---- table-level operations ----

void TKDXTableData::DeleteTable(TKDXCursor*, bool Force) {
  // With Force nothing is checked; the base does no more than this, leaving the freeing to
  // descendants.
  if (!Force && !FCursors.empty())
    throw EKDXException::CreateFmt(20017, "Cannot delete table '%s'. Table is open by another dataset", {FTableName});
}

void TKDXTableData::EmptyTable(TKDXCursor* Cursor) {
  // Autoinc counters are reset before the indexes are cleared; without a cursor the system session
  // clears them.
  FFieldManager->InitAutoincCounters();
  FIndexManager->ClearIndexes(Cursor ? Cursor->SessionID() : SystemSessionID);
}

void TKDXTableData::RenameTable(const std::string& NewName, TKDXCursor*) {
  // Any registered cursor blocks the rename, the caller's own included when it was added.
  if (!FCursors.empty())
    throw EKDXException::CreateFmt(10150, "Cannot rename table '%s'. Table is open by another dataset", {FTableName});
  SetTableName(NewName);
}

// Duplicates are not checked; RemoveCursor erases every copy of the pointer.
void TKDXTableData::AddCursor(TKDXCursor* Cursor) { FCursors.push_back(Cursor); }

void TKDXTableData::RemoveCursor(TKDXCursor* Cursor) { std::erase(FCursors, Cursor); }

void TKDXTableData::RenameField(const std::string& OldName, const std::string& NewName) {
  FFieldManager->RenameField(OldName, NewName);
  // The field is renamed first, then the indexes that refer to it by name.
  FIndexManager->RenameFieldInIndexes(OldName, NewName);
}

void TKDXTableData::AddIndex(const TKDXIndexDef& IndexDef, TKDXCursor* Cursor) {
  // The cursor's position is restored when this returns or throws.
  TPositionGuard position(Cursor);
  int32_t id = FIndexManager->AddIndex(Cursor, IndexDef);
  // Temporary indexes imply no constraint; others are looked up again by id so the constraint sees
  // the manager's numbered definition.
  if (!IndexDef.Temporary())
    FConstraintManager->AddIndexConstraint(*static_cast<const TKDXIndexDef*>(FIndexManager->IndexDefs().FindByID(id)));
}

void TKDXTableData::DeleteIndex(int32_t IndexID, TKDXCursor* Cursor) {
  auto* def = static_cast<const TKDXIndexDef*>(FIndexManager->IndexDefs().FindByID(IndexID));
  // The constraint goes only when a cursor is given and the index is not temporary; a null cursor
  // drops the index and keeps its constraint.
  if (Cursor && def && !def->Temporary()) FConstraintManager->RemoveIndexConstraint(IndexID);
  FIndexManager->DropIndex(Cursor ? Cursor->SessionID() : SystemSessionID, IndexID);
}

void TKDXTableData::DeleteAllIndexes(TKDXCursor* Cursor) {
  while (FIndexManager->IndexDefs().GetCount() > 0) DeleteIndex(FIndexManager->IndexDefs().GetIndexDef(0)->ObjectID(), Cursor);
}

void TKDXTableData::GetIndexForFields(TKDXCursor& Cursor, const TKDXStringList& FieldNames,
                                      const TKDXStringList& DescFieldNames, const TKDXStringList& CaseInsFieldNames,
                                      bool& Created, std::string& IndexName) {
  TTableLock lock(*this);
  TPositionGuard position(&Cursor);
  // Read once up front, so commit and rollback decide on the same transaction state.
  bool inTransaction = Cursor.Session() && Cursor.Session()->InTransaction();
  try {
    int32_t id = FIndexManager->GetIndexIDForFields(Cursor, FieldNames, Created, DescFieldNames, CaseInsFieldNames);
    const TKDXMetaObjectDef* def = FIndexManager->IndexDefs().FindByID(id);
    // Thrown inside the try, so an id without a definition also rolls the session back.
    if (!def) throw EKDXException::CreateFmt(10324, "Cannot find index by ID = %d", {id});
    IndexName = def->Name();
    CommitChanges(Cursor.SessionID(), inTransaction);
  } catch (...) {
    // Any exception rolls back the session's page changes, unless in a transaction, and is
    // rethrown.
    RollbackChanges(Cursor.SessionID(), inTransaction);
    throw;
  }
}

bool TKDXTableData::IndexExistsForFields(TKDXCursor& Cursor, const TKDXStringList& FieldNames,
                                         const TKDXStringList& DescFieldNames,
                                         const TKDXStringList& CaseInsFieldNames) {
  TTableLock lock(*this);
  // -1 means no matching index.
  return FIndexManager->FindIndexIDForFields(Cursor, FieldNames, DescFieldNames, CaseInsFieldNames) != -1;
}

// ---- records ----

void TKDXTableData::ReleaseRecordBuffer(uint8_t*) {}
// Nothing here; descendants that keep BLOB data release it.
void TKDXTableData::FreeBlobField(uint8_t*, int32_t) {}

void TKDXTableData::FreeBlobFields(uint8_t* RecordBuffer) {
  // The field walk is skipped when no field is a BLOB.
  if (!FFieldManager->HasBlobFields()) return;
  const TKDXFieldDefs& fields = FFieldManager->FieldDefs();
  for (int32_t i = 0; i < fields.GetCount(); ++i)
    if (IsBlobBaseType(fields.GetFieldDef(i)->BaseType())) FreeBlobField(RecordBuffer, i);
}

void TKDXTableData::ReadRecord(int32_t SessionID, TKDXNavigationInfo& Navigation,
                               TKDXIndexPositionCache* PositionCache, int32_t ChangeCounter) {
  if (!FRecordManager) RaiseNilPointer(10015);
  if (!FIndexManager) RaiseNilPointer(10016);
  if (!Navigation.RecordBuffer) RaiseNilPointer(10380);
  // Current-record reads and cursors without an index (-1) go to the record manager; other steps
  // go through the index with the position cache.
  if (Navigation.Mode != grmCurrent && Navigation.IndexID != -1)
    FIndexManager->GetRecord(SessionID, Navigation, PositionCache, ChangeCounter);
  else
    FRecordManager->GetRecord(SessionID, Navigation);
}

bool TKDXTableData::IsRecordInRange(TKDXCursor& Cursor) {
  // No range or no index: every record is in range.
  if (!Cursor.HasRange() || Cursor.IndexID() == -1) return true;
  TKDXIndex& index = FIndexManager->GetIndex(Cursor.IndexID());
  if (Cursor.KeyRange().StartKey) {
    int32_t c = index.CompareKeys(Cursor.CurrentRecordBuffer(), Cursor.KeyRange().StartKey,
                                  Cursor.KeyRange().StartKeyFieldCount);
    // Start key 10 exclusive: a record with key 10 gives c = 0 and is out; inclusive, only c < 0
    // is out.
    if (Cursor.KeyRange().StartExclusive ? c <= 0 : c < 0) return false;
  }
  if (Cursor.KeyRange().EndKey) {
    int32_t c =
        index.CompareKeys(Cursor.CurrentRecordBuffer(), Cursor.KeyRange().EndKey, Cursor.KeyRange().EndKeyFieldCount);
    // End key mirrored: exclusive rejects c >= 0, inclusive only c > 0.
    if (Cursor.KeyRange().EndExclusive ? c >= 0 : c > 0) return false;
  }
  return true;
}

bool TKDXTableData::RecordMatchesCursor(TKDXCursor& Cursor) {
  if (!IsRecordInRange(Cursor)) return false;
  TKDXScanChoiceCache& cache = Cursor.ScanChoices();
  const TKDXCompiledFilter* filters[] = {
      CompiledCondition(cache, cache.Filter(), Cursor.FilterExpression().get(), Cursor, FIndexManager->IndexDefs()),
      CompiledCondition(cache, cache.Scan(), Cursor.ScanExpression(), Cursor, FIndexManager->IndexDefs())};
  for (const TKDXCompiledFilter* filter : filters)
    if (filter && filter->ConjunctCount > 0 && !filter->Predicate->Passes(Cursor, TKDXConjunctSet())) return false;
  // The OnFilterRecord handler, when set, has the last word.
  return !Cursor.OnFilterRecord() || Cursor.OnFilterRecord()(Cursor);
}

uint8_t TKDXTableData::GetRecord(TKDXCursor& Cursor, TKDXGetRecordMode Mode) {
  TTableLock lock(*this);
  return GetRecordLocked(Cursor, Mode);
}

uint8_t TKDXTableData::GetRecordLocked(TKDXCursor& Cursor, TKDXGetRecordMode Mode) {
  // An empty table answers EOF for every mode.
  if (FRecordManager->RecordCount() == 0) return nrEOF;
  // The step's key is read afresh (another cursor may have changed the
  // record) into the cursor's kept step buffer; only the record manager
  // writes it, so nothing in it needs releasing between steps.
  uint8_t* stepKey = nullptr;
  // Only for cursors with an index field count stepping away from a record.
  if (Cursor.HasIndexFieldCount() && Mode != grmCurrent && !Cursor.Bof() && !Cursor.Eof()) {
    stepKey = Cursor.StepKeyBuffer();
    TKDXNavigationInfo current;
    current.RecordID = Cursor.CurrentRecordID();
    current.RecordBuffer = stepKey;
    FRecordManager->GetRecord(Cursor.SessionID(), current);
    // The current record could not be read, so the step is refused.
    if (current.Result != nrFound) return nrNotFound;
  }
  return NavigateRecord(Cursor, Mode, stepKey);
}

bool TKDXTableData::VisitKeyRows(TKDXCursor& Cursor, int32_t IndexID, uint8_t* RecordBuffer,
                                 const std::function<void(const TKDXRecordID&)>& Visit) {
  TTableLock lock(*this);
  return FIndexManager->GetIndex(IndexID).VisitKeyRows(Cursor.SessionID(), RecordBuffer, Visit);
}

uint8_t TKDXTableData::NavigateRecord(TKDXCursor& Cursor, TKDXGetRecordMode Mode, uint8_t* StepKey) {
  int32_t session = Cursor.SessionID();
  // Restricted cursors step by scanning; current-record reads never scan.
  if (Mode != grmCurrent && Cursor.IsRestricted()) {
    TKDXRecordID found;
    // A record the scan read whole to test it is taken from the scan. A
    // record with BLOB fields is read again: its buffer may hold references
    // the read of the cursor's own buffer must make.
    TKDXScanRequest::TFoundRecord record;
    // Without BLOB fields the scan may read straight into the cursor's buffer.
    if (!FFieldManager->HasBlobFields()) record.Into = Cursor.CurrentRecordBuffer();
    const bool fromStart = Cursor.Bof() || Cursor.Eof();
    if (!ScanForRecord(Cursor,
                       {.Bitmap = &Cursor.EnsureRecordBitmap(this),
                        .Forward = Mode == grmNext,
                        .FromStart = fromStart,
                        .AnyRecord = fromStart && Cursor.AnyRecordFirst(),
                        .StepKey = StepKey,
                        .FoundRecord = &record},
                       found))
      return Mode == grmNext ? nrEOF : nrBOF;
    // Already in the cursor's buffer, so only the position moves.
    if (record.Copied) {
      Cursor.MoveToRecord(found);
      return nrFound;
    }
    TKDXNavigationInfo read;
    read.RecordID = found;
    read.RecordBuffer = Cursor.CurrentRecordBuffer();
    ReadRecord(session, read, nullptr, FRecordManager->ChangeCounter());
    // The position comes from the read's own result.
    Cursor.RestorePosition({read.Bof, read.Eof, read.RecordID});
    return read.Result;
  }
  TKDXNavigationInfo navigation = CursorNavigation(Cursor, Mode, Cursor.CurrentRecordBuffer());
  ReadRecord(session, navigation, &Cursor.PositionCache(), FRecordManager->ChangeCounter());
  // A restricted current record that no longer matches answers NotFound and leaves the position
  // unchanged.
  if (navigation.Result == nrFound && Cursor.IsRestricted() && !RecordMatchesCursor(Cursor)) return nrNotFound;
  Cursor.RestorePosition({navigation.Bof, navigation.Eof, navigation.RecordID});
  return navigation.Result;
}

// Locate and key searches scan from the first record: the cursor is put at
// BOF for the scan (so that no distinct-key step applies) and goes back to
// its position when nothing is found.
bool TKDXTableData::Locate(TKDXCursor& Cursor, TKDXExpression* Expression) {
  // A null expression raises before the lock is taken.
  if (!Expression) RaiseNilPointer(10272);
  TTableLock lock(*this);
  TPositionGuard position(&Cursor);
  Cursor.MoveToBof();
  TKDXRecordID found;
  // Nothing found: the guard restores the position.
  if (!ScanForRecord(Cursor, {.Expression = Expression}, found)) return false;
  position.Dismiss();
  Cursor.MoveToRecord(found);
  // Fills the buffer; GetRecord locks again, which the re-entrant section allows.
  GetRecord(Cursor, grmCurrent);
  return true;
}

bool TKDXTableData::GotoSearchKey(TKDXCursor& Cursor, int32_t SearchMode) {
  TTableLock lock(*this);
  TPositionGuard position(&Cursor);
  TKDXMemBlock fresh;
  TKDXScanSearchCondition condition(true);
  // SearchMode is used directly as the scan condition code.
  condition.SetConditionCode(static_cast<TKDXScanConditionCode>(SearchMode));
  uint8_t* key = Cursor.SearchKeyBuffer();
  // Without a search key buffer, a scratch block stands in; it lives until the function returns.
  if (!key) {
    fresh = ScanScratchBuffer(Cursor);
    key = fresh.Get();
  }
  condition.SetKey(key, Cursor.KeyBufferSize(), false);
  // Matches on all the index's columns, or on 0 without an index.
  condition.SetKeyFieldCount(Cursor.HasIndex() ? FIndexManager->GetIndex(Cursor.IndexID()).IndexDef().GetColumnCount() : 0);
  condition.SetIndexID(Cursor.IndexID());
  Cursor.MoveToBof();
  TKDXRecordID found;
  if (!ScanForRecord(Cursor, {.SearchCondition = &condition}, found)) return false;
  position.Dismiss();
  // Unlike Locate, the found record is not read into the buffer.
  Cursor.MoveToRecord(found);
  return true;
}

// ---- record bitmaps and numbers ----

void TKDXTableData::PrepareRecordBitmap(TKDXRecordBitmap& Bitmap, int32_t IndexID) {
  // Stamped with the change counter and marked index-ordered when an index is given.
  Bitmap.Prepare(FRecordManager->ChangeCounter(), IndexID != -1);
}

void TKDXTableData::EnsureRecordBitmap(TKDXCursor& Cursor) {
  const TKDXRecordBitmap& bitmap = Cursor.EnsureRecordBitmap(this);
  // A built bitmap is rebuilt when stale; an unbuilt one is built only for a restricted cursor.
  if (bitmap.Built() ? bitmap.IsStale(FRecordManager->ChangeCounter()) : Cursor.IsRestricted()) BuildRecordBitmap(Cursor);
}

void TKDXTableData::BuildRecordBitmap(TKDXCursor& Cursor) {
  TTableLock lock(*this);
  TKDXRecordBitmap& bitmap = Cursor.EnsureRecordBitmap(this);
  PrepareRecordBitmap(bitmap, Cursor.IndexID());
  // One bit per record number up to the highest.
  bitmap.SetSize(GetMaxRecordNumber(Cursor.SessionID()));
  if (FRecordManager->RecordCount() == 0) {
    bitmap.MarkBuilt();  // nothing to scan: the empty set is complete
    return;
  }
  TPositionGuard position(&Cursor);
  // The cursor's buffer is set aside for the fill, and the guard restores the position afterwards.
  TKDXCursorBufferSwap aside(Cursor, nullptr);
  Cursor.MoveToBof();
  TKDXRecordID unused;
  // The answer is unused: the scan's work is filling the bitmap.
  ScanForRecord(Cursor, {.Bitmap = &bitmap, .FillBitmap = true}, unused);
}

void TKDXTableData::UpdateRecordBit(TKDXCursor& Cursor, const TKDXRecordID& RecordID, bool Deleted) {
  // Nothing to update without a built bitmap.
  if (!Cursor.RecordBitmap() || !Cursor.RecordBitmap()->Built()) return;
  TKDXRecordBitmap& bitmap = *Cursor.RecordBitmap();
  if (bitmap.IndexOrdered()) {
    // Bits of an index-ordered bitmap are numbered by key path, not by record number, so one
    // record's bit cannot be set.
    bitmap.Invalidate();
    return;
  }
  // Set when the record stays and still matches, which tests the cursor's current buffer.
  bitmap.SetBit(RecordIDToNumber(RecordID), !Deleted && RecordMatchesCursor(Cursor));
}

int64_t TKDXTableData::GetCursorRecordCount(TKDXCursor& Cursor) {
  // Unrestricted cursors count every record.
  if (!Cursor.IsRestricted()) return GetRecordCount(Cursor);
  EnsureRecordBitmap(Cursor);
  return Cursor.RecordBitmap()->Count();
}

int64_t TKDXTableData::GetRecNo(TKDXCursor& Cursor) {
  TTableLock lock(*this);
  // -1 at BOF, at EOF or with no records visible.
  if (Cursor.Bof() || Cursor.Eof() || GetCursorRecordCount(Cursor) == 0) return -1;
  EnsureRecordBitmap(Cursor);
  int32_t session = Cursor.SessionID();
  const TKDXRecordID& current = Cursor.CurrentRecordID();
  if (Cursor.HasIndex()) {
    // At least one byte of record data plus the trailer.
    TKDXMemBlock scratch(std::max(Cursor.RecordDataSize(), 1) + RecordBufferTrailerSize, true);
    TKDXNavigationInfo read;
    read.RecordID = current;
    read.RecordBuffer = scratch.Get();
    FRecordManager->GetRecord(session, read);
    // The current record could not be read: no number.
    if (read.Result != nrFound) return -1;
    TKDXIndex& index = FIndexManager->GetIndex(Cursor.IndexID());
    // Unrestricted: the index numbers the record itself.
    if (!Cursor.IsRestricted()) return index.GetRecNo(session, current, scratch.Get());
    TKDXKeyPath path;
    if (!index.FindRecordPath(session, current, scratch.Get(), path))
      throw EKDXException(20253, "Cannot retrieve record for index");
    // Restricted: the record's rank among set bits, numbered by key path as SetRecNo's FromNumber
    // expects.
    return Cursor.RecordBitmap()->Rank(path.ToNumber(index.GetMaxEntriesPerPage()));
  }
  if (Cursor.IsRestricted()) return Cursor.RecordBitmap()->Rank(RecordIDToNumber(current));
  // No index, unrestricted: the physical record number.
  return GetPhysicalRecNo(Cursor);
}

void TKDXTableData::SetRecNo(TKDXCursor& Cursor, int64_t RecNo) {
  TTableLock lock(*this);
  int64_t count = GetCursorRecordCount(Cursor);
  if (count == 0) return;
  // Clamped to the count: with 5 records, RecNo 9 becomes 5.
  RecNo = std::min(RecNo, count);
  // The cursor is on a record from here on, whether or not the number
  // leads to one (then it stays on the record it had).
  TKDXRecordID record = Cursor.CurrentRecordID();
  Cursor.MoveToRecord(record);
  int32_t session = Cursor.SessionID();
  if (Cursor.HasIndex()) {
    TKDXIndex& index = FIndexManager->GetIndex(Cursor.IndexID());
    if (!Cursor.IsRestricted()) {
      // The index moves record to the entry at RecNo.
      index.SetRecNo(session, record, RecNo);
      Cursor.MoveToRecord(record);
      return;
    }
    int64_t number = 0;
    // With no matching bit the cursor stays on its record.
    if (!Cursor.RecordBitmap()->Select(RecNo, number)) return;
    std::unique_ptr<TKDXKeyPath> path = index.CreateKeyPath();
    path->FromNumber(number, index.GetMaxEntriesPerPage());
    index.GetRecordIDAtPath(session, *path, record);
    Cursor.MoveToRecord(record);
    return;
  }
  if (!Cursor.IsRestricted()) {
    SetPhysicalRecNo(Cursor, RecNo);
    return;
  }
  int64_t number = 0;
  if (Cursor.RecordBitmap()->Select(RecNo, number)) {
    // Without an index the bit number converts straight to a record ID.
    NumberToRecordID(record, number);
    Cursor.MoveToRecord(record);
  }
}

// 0 here, whatever the session.
int64_t TKDXTableData::GetLastAutoincValue(int32_t, TKDXBaseSession*) { return 0; }

void TKDXTableData::AfterRollback(int32_t SessionID) {
  if (!FIndexManager) return;
  for (TKDXCursor* cursor : FCursors) {
    // Only cursors of the rolled-back session rebuild their changed temporary indexes; the rebuilt
    // flag is not read.
    if (cursor->SessionID() != SessionID) continue;
    bool rebuilt = false;
    FIndexManager->RebuildChangedTemporaryIndexes(*cursor, rebuilt);
  }
}

}  // namespace orrivane
