/*
 * Runs a cursor directly on a table data of a database data in this process. For disk tables it
 * also goes through the disk table access, which holds table and record locks. Create, delete,
 * empty, rename and open run under the database data's critical section. All but open close the
 * cursor first. Record changes run under the cursor's Lock and take disk locks only when
 * TakesLocks is true. They report lock failures, conflicts and caught errors through SetResult
 * codes, and TFinally gives locks back on every path. BLOB fields open as TKDXLocalBLOBStream
 * entries in BLOBStreams; writing ones are stored into the record buffer when closed, and one
 * reusable stream is kept in FSpareBLOB.
 */
#include "engine/storage/cursor/KDXLocalCursor.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <mutex>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/base/KDXMemory.h"
#include "engine/storage/cursor/KDXDatabaseDataRegistry.h"
#include "engine/storage/cursor/KDXLocalSession.h"
#include "engine/storage/disk/KDXDiskDatabaseData.h"
#include "engine/storage/page/KDXPage.h"
#include "engine/storage/table/data/KDXDatabaseData.h"
#include "engine/storage/disk/KDXDiskTableAccess.h"
#include "engine/storage/table/record/KDXNavigationInfo.h"
#include "engine/storage/table/record/KDXRecordBuffer.h"
#include "engine/storage/table/data/KDXTableData.h"
#include "engine/storage/table/data/KDXTableHooks.h"
#include "platform/rtl/CheckedMath.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/TextServices.h"

namespace orrivane {

namespace {

// Short local names for the disk lock modes. Edit, Post and Delete choose between them by
// InTransaction.
constexpr TKDXTableLockMode LockRead = tlmRead;
constexpr TKDXTableLockMode LockEdit = tlmEdit;
constexpr TKDXTableLockMode LockTransactionEdit = tlmTransactionEdit;
constexpr TKDXTableLockMode LockWrite = tlmWrite;

using SectionGuard = std::lock_guard<TCriticalSection>;

// Each caller passes its own code, so the code tells which check found the pointer missing.
[[noreturn]] void RaisePointerNil(int32_t Code) { throw EKDXException(Code, "Pointer is nil"); }
[[noreturn]] void RaiseTableNotFound(int32_t Code, const std::string& Name) {
  throw EKDXException::CreateFmt(Code, "Table not found, table name = %s", {Name});
}
// Used when the database data says the table does not exist. RaiseTableNotFound is used when no
// database data or table data could be obtained.
[[noreturn]] void RaiseNoSuchTable(int32_t Code, const std::string& Name) {
  throw EKDXException::CreateFmt(Code, "Table '%s' not found", {Name});
}
// Valid numbers are 0 to Count - 1. For example, FieldNo 5 with Count 5 raises Code. With Count 0,
// every number raises.
void CheckFieldNo(int32_t Code, int32_t FieldNo, int32_t Count) {
  if (FieldNo < 0 || FieldNo >= Count)
    throw EKDXException::CreateFmt(Code, "Invalid field number - FieldNo = %d, FieldCount = %d", {FieldNo, Count});
}

// The cursor's own Lock / Unlock for a scope.
class TCursorLock {
 public:
  // If Lock raises because no table data is set, the constructor fails, so the destructor never
  // calls Unlock.
  explicit TCursorLock(TKDXCursor& Cursor) : FCursor(Cursor) { FCursor.Lock(); }
  ~TCursorLock() { FCursor.Unlock(); }
  TCursorLock(const TCursorLock&) = delete;
  TCursorLock& operator=(const TCursorLock&) = delete;

 private:
  TKDXCursor& FCursor;
};

// Runs Action at the end of a scope, exceptions included. When the scope
// ends normally an exception of Action passes on; while another exception
// unwinds, Action's own is dropped, so that the first failure is the one
// reported.
template <typename F>
class TFinally {
 public:
  // Records how many exceptions are in flight when the scope starts. The destructor compares that
  // count to tell a normal exit from unwinding.
  explicit TFinally(F Action) : FAction(std::move(Action)), FUnwinding(std::uncaught_exceptions()) {}
  ~TFinally() noexcept(false) {
    if (std::uncaught_exceptions() == FUnwinding) {
      FAction();
      return;
    }
    try {
      FAction();
    } catch (...) {
    }
  }
  TFinally(const TFinally&) = delete;
  TFinally& operator=(const TFinally&) = delete;

 private:
  F FAction;
  int FUnwinding;
};

// Gives nullptr for a stream that is not local. Callers turn that into a coded nil-pointer error.
TKDXLocalBLOBStream* AsLocal(const std::unique_ptr<TKDXStream>& Stream) {
  return dynamic_cast<TKDXLocalBLOBStream*>(Stream.get());
}

}  // namespace

TKDXLocalCursor::~TKDXLocalCursor() {
  try {
    CloseTable();
  } catch (const std::exception&) {
    // A destructor must not throw; what could not be closed stays with the
    // table data, which its database data frees.
  }
}

// ---- helpers ----

TKDXDatabaseData* TKDXLocalCursor::RefreshDatabaseData() {
  // The session's database data comes first and the table data's second. When neither is
  // available, the database data found last is kept, which may be nullptr.
  if (auto* session = dynamic_cast<TKDXLocalSession*>(Session()); session && session->DatabaseData())
    FDatabaseData = session->DatabaseData();
  else if (FTableData)
    FDatabaseData = FTableData->DatabaseData();
  return FDatabaseData;
}

const TEnv& TKDXLocalCursor::Env() {
  TKDXDatabaseData* database = RefreshDatabaseData();
  // With no database data known, falls back to the registry's Env. That raises 10495 when no
  // registry is installed.
  return database ? database->Env() : DatabaseDataRegistry().Env();
}

void TKDXLocalCursor::SleepOutsideLock(uint32_t Ms) {
  TKDXDatabaseData* database = FTableData ? FTableData->DatabaseData() : RefreshDatabaseData();
  // Leaves the database data's critical section only for the length of the sleep, so other threads
  // can use it meanwhile. Without a database data the guard is given nullptr.
  TCriticalSectionLeave leave(database ? &database->CriticalSection() : nullptr);
  Env().Time().Sleep(Ms);
}

TKDXLocalCursor::TTableKind TKDXLocalCursor::Kind() const {
  if (FTableData) {
    // Asked on every post: the table data knows without a name compare.
    if (FTableData->DiskAccess()) return TTableKind::Disk;
    return FTableData->InTemporaryDatabase() ? TTableKind::Temporary : TTableKind::Memory;
  }
  // Without a table data, only a database file named TEMP, compared ignoring case, marks the table
  // as temporary.
  if (FDatabaseData && SameTextA(FDatabaseData->DatabaseFileName(), "TEMP")) return TTableKind::Temporary;
  return TTableKind::Memory;
}

TKDXDiskTableAccess* TKDXLocalCursor::Disk() const { return FTableData ? FTableData->DiskAccess() : nullptr; }

// All three must hold: a session, a multi-user session, and a disk table. A multi-user session on
// an in-memory table takes no locks.
bool TKDXLocalCursor::TakesLocks() const { return Session() && Session()->MultiUser() && Disk(); }

bool TKDXLocalCursor::InTransaction() const { return Session() && Session()->InTransaction(); }

// Raises 10260 when the cursor has no table data, that is when it is not open.
TKDXTableData& TKDXLocalCursor::Table() const {
  if (!FTableData) RaiseNilPointer(10260);
  return *FTableData;
}

// Copies the index and constraint definitions from the table data's managers after a change to
// them. Does nothing while the cursor is closed.
void TKDXLocalCursor::RefreshDefinitions() {
  if (!FTableData) return;
  EditIndexDefs().Assign(FTableData->IndexManager()->IndexDefs());
  EditConstraintDefs().Assign(FTableData->ConstraintManager()->ConstraintDefs());
}

// Saves the current buffer and re-reads the current record into it. It then calls Equal with the
// saved copy, so the fresh read is in CurrentRecordBuffer and the saved one is the argument. It
// returns GoneResult when the record is not found, crOK when Equal holds, and ChangedResult
// otherwise.
int32_t TKDXLocalCursor::CheckUnchanged(int32_t GoneResult, int32_t ChangedResult,
                                       const std::function<bool(const uint8_t* Saved)>& Equal) {
  TKDXMemBlock saved(RecordBufferSize(), true);
  std::memcpy(saved.Get(), CurrentRecordBuffer(), RecordBufferSize());
  // Puts the caller's buffer back after the re-read even when GetRecord or Equal throws, so an
  // edited record is not lost.
  TFinally restore([&] { std::memcpy(CurrentRecordBuffer(), saved.Get(), RecordBufferSize()); });
  if (FTableData->GetRecord(*this, grmCurrent) != nrFound) return GoneResult;
  return Equal(saved.Get()) ? crOK : ChangedResult;
}

// Each attempt is one LockTable call with one try and no delay. The thread sleeps outside the
// database data's critical section between attempts. For example, Attempts 3 makes at most three
// calls and two sleeps. Disk() must be non-null.
bool TKDXLocalCursor::LockTableAttempts(TKDXTableLockMode Mode, int32_t Attempts, uint32_t DelayMs) {
  TKDXDiskTableAccess* disk = Disk();
  for (int32_t attempt = 1;; ++attempt) {
    if (disk->LockTable(SessionID(), Mode, 1, 0, true)) return true;
    if (attempt == Attempts) return false;
    TCriticalSectionLeave leave(&FTableData->DatabaseData()->CriticalSection());
    FTableData->DatabaseData()->Env().Time().Sleep(DelayMs);
  }
}

// ---- table operations ----

void TKDXLocalCursor::CreateTable(const TKDXFieldDefs& Fields, const TKDXIndexDefs& Indexes,
                                  const TKDXConstraintDefs& Constraints) {
  // Raises 20151 when there is no database data or it gives no table data.
  TKDXDatabaseData* database = RefreshDatabaseData();
  if (!database) RaisePointerNil(20151);
  SectionGuard guard(database->CriticalSection());
  CloseTable();
  // An existing table of this name is replaced. DeleteTable runs its whole path, including
  // dropping the session's autoinc entries.
  if (database->TableExists(TableName())) DeleteTable();
  FTableData = database->GetTableData(*this);
  if (!FTableData) RaisePointerNil(20151);
  // The cursor ends closed whether CreateTable succeeds or throws. The new table is opened with
  // OpenTable.
  TFinally close([this] { CloseTable(); });
  FTableData->CreateTable(*this, Fields, Indexes, Constraints);
}

// Shared frame for delete, empty and rename. It closes the cursor, raises MissingCode when the
// table is absent, and runs Check before any table data is taken. Work then runs with FTableData
// set, and the cursor is closed again at the end. NilCode covers a missing database data or table
// data.
void TKDXLocalCursor::WithExistingTable(int32_t MissingCode, int32_t NilCode,
                                        const std::function<void(TKDXDatabaseData&)>& Check,
                                        const std::function<void()>& Work) {
  TKDXDatabaseData* database = RefreshDatabaseData();
  if (!database) RaiseTableNotFound(NilCode, TableName());
  SectionGuard guard(database->CriticalSection());
  CloseTable();
  // Registered before the checks, so the cursor is closed even when they raise.
  TFinally close([this] { CloseTable(); });
  if (!database->TableExists(TableName())) RaiseNoSuchTable(MissingCode, TableName());
  if (Check) Check(*database);
  FTableData = database->GetTableData(*this);
  if (!FTableData) RaiseTableNotFound(NilCode, TableName());
  Work();
}

void TKDXLocalCursor::DeleteTable() {
  WithExistingTable(20132, 10027, nullptr, [this] {
    // The autoinc values this session remembers for the table's fields go
    // with it. A table data that no cursor holds open has no field manager
    // to name them; what the session still remembers then stays, unused,
    // since object ids are never handed out again.
    if (Session() && FTableData->FieldManager()) {
      const TKDXFieldDefs& fields = FTableData->FieldManager()->FieldDefs();
      for (int32_t i = 0; i < fields.GetCount(); ++i) Session()->DeleteNamedObject(fields.GetFieldDef(i)->ObjectID());
    }
    // Decided before DeleteTable, while FTableData still describes the table.
    bool disk = Kind() == TTableKind::Disk;
    FTableData->DeleteTable(this, false);
    // An in-memory or temporary table data is gone with its table.
    if (!disk) FTableData = nullptr;
  });
}

// Raises 20133 for a missing table and 10073 when no table data is had. The cursor ends closed.
void TKDXLocalCursor::EmptyTable() {
  WithExistingTable(20133, 10073, nullptr, [this] { FTableData->EmptyTable(this); });
}

bool TKDXLocalCursor::EmptyOpenTable() {
  TKDXTableData& table = Table();
  SectionGuard guard(table.DatabaseData()->CriticalSection());
  // Returns false without changing anything for a disk table, or when other cursors share the
  // table data.
  if (Kind() == TTableKind::Disk || table.Cursors().size() != 1) return false;
  // The streams go while the table data can still take what they hold.
  FreeBLOBStreams(false);
  BLOBStreams().clear();
  table.EmptyTable(this);
  // The old records are gone, so the bound scan and the position over them are dropped.
  SetBoundScanExpression(nullptr);
  ResetPosition(&table);
  return true;
}

void TKDXLocalCursor::RenameTable(const std::string& NewName) {
  auto check = [&](TKDXDatabaseData& Database) {
    // A rename that changes only letter case skips this check. For example, Orders to ORDERS
    // compares equal in upper case, and since the names are not identical it also passes the
    // self-rename check below.
    if (UpperA(NewName) != UpperA(TableName()) && Database.TableExists(NewName))
      throw EKDXException::CreateFmt(30451, "Table %s already exists", {NewName});
    if (NewName == TableName())
      throw EKDXException::CreateFmt(30452, "Cannot rename table '%s' into itself", {TableName()});
  };
  WithExistingTable(20134, 10151, check, [&] { FTableData->RenameTable(NewName, this); });
  // WithExistingTable left the cursor closed. It now names the new table.
  SetTable(Session(), NewName);
}

void TKDXLocalCursor::InitFieldDefs() {
  TKDXTableData& table = Table();
  ForgetLocate();
  // The cursor keeps the table's field definitions as a shared copy.
  std::shared_ptr<const TKDXFieldDefs> shared = table.FieldManager()->SharedFieldDefs();
  // Stored definitions are not trusted: a name found twice is refused here,
  // at each open until one finds them distinct.
  if (shared) shared->CheckNamesDistinct();
  ShareTableFieldDefs(std::move(shared));
  // A projected cursor keeps its own visible fields. Otherwise field i shows table field i.
  if (!Projected()) {
    EditFieldDefs().AssignDistinct(TableFieldDefs());
    for (int32_t i = 0; i < FieldDefs().GetCount(); ++i) EditFieldDefs().GetFieldDef(i)->SetTableFieldNo(i);
  }
  int32_t count = TableFieldDefs().GetCount();
  int32_t data = 0;
  if (count > 0) {
    const TKDXFieldDef& last = *TableFieldDefs().GetFieldDef(count - 1);
    // The data part ends after the last table field. For example, offset 40 and size 8 give 48. A
    // sum past int32 raises the platform's overflow error.
    data = CheckedAdd<int32_t>(last.BufferOffset(), last.BufferSize());
  }
  // With no table fields, both the start and the end are 0.
  LayOutRecord(count > 0 ? TableFieldDefs().GetFieldDef(0)->BufferOffset() : 0, data);
  EditConstraintDefs().Assign(table.ConstraintManager()->ConstraintDefs());
}

void TKDXLocalCursor::OpenTable() {
  // Opening an active cursor does nothing.
  if (Active()) return;
  TKDXDatabaseData* database = RefreshDatabaseData();
  if (!database) RaiseTableNotFound(10028, TableName());
  SectionGuard guard(database->CriticalSection());
  FTableData = database->FindTableData(*this);
  if (!FTableData) {
    // A disk table data loads its table when the cursor joins it; an
    // in-memory or temporary table exists only once CreateTable made it.
    if (!dynamic_cast<TKDXDiskDatabaseData*>(database)) RaiseTableNotFound(10028, TableName());
    FTableData = database->CreateTableData(*this);
  }
  AttachToTable();
}

// Opens on a table data that is already known, with no lookup by name. Unlike OpenTable, this path
// calls InitFieldDefs itself.
void TKDXLocalCursor::OpenOnTableData(TKDXTableData& Table) {
  if (Active()) return;
  FDatabaseData = Table.DatabaseData();
  SectionGuard guard(FDatabaseData->CriticalSection());
  FTableData = &Table;
  AttachToTable();
  InitFieldDefs();
}

std::unique_ptr<TKDXCursor> TKDXLocalCursor::OpenSibling(TKDXTableData& Table) {
  // The sibling is a new cursor of the same session and table name, opened on the same table data.
  auto sibling = std::make_unique<TKDXLocalCursor>();
  sibling->SetTable(Session(), TableName());
  sibling->OpenOnTableData(Table);
  return sibling;
}

void TKDXLocalCursor::AttachToTable() {
  // Repair mode is set before AddCursor, so the table data sees it while it takes the cursor.
  FTableData->SetRepairing(RepairOnOpen());
  try {
    FTableData->AddCursor(this);
  } catch (...) {
    // If joining fails, a disk access with no cursors left is freed, and FTableData is cleared so
    // the cursor stays closed.
    if (TKDXDiskTableAccess* disk = Disk()) disk->FreeIfNoCursors();
    FTableData = nullptr;
    throw;
  }
  ResetPosition(FTableData);
  EditIndexDefs().Assign(FTableData->IndexManager()->IndexDefs());
  BLOBStreams().clear();
  SetActive(true);
}

void TKDXLocalCursor::CloseTable() {
  TKDXDatabaseData* database = RefreshDatabaseData();
  std::unique_lock<TCriticalSection> guard;
  // A default unique_lock holds nothing. The section is locked only when a database data is known.
  if (database) guard = std::unique_lock<TCriticalSection>(database->CriticalSection());
  // The streams go while the table data can still take what they hold.
  if (FTableData) FreeBLOBStreams(false);
  BLOBStreams().clear();
  FSpareBLOB.reset();
  if (FTableData) {
    TKDXTableData* table = FTableData;
    // FTableData is cleared before RemoveCursor, so the cursor stays detached even if RemoveCursor
    // throws.
    FTableData = nullptr;
    table->RemoveCursor(this);
    if (TKDXDiskTableAccess* disk = table->DiskAccess()) disk->FreeIfNoCursors();
  }
  SetActive(false);
  ResetPosition(nullptr);
  SetFilterExpression(nullptr);
  ForgetLocate();
  ShareTableFieldDefs(nullptr);
  // A projected cursor keeps its field definitions across close.
  if (!Projected()) EditFieldDefs().Clear();
  EditIndexDefs().Clear();
  EditConstraintDefs().Clear();
}

void TKDXLocalCursor::Lock() {
  if (!FTableData) RaiseNilPointer(10260);
  FTableData->Lock();
}

void TKDXLocalCursor::Unlock() {
  if (!FTableData) RaiseNilPointer(10261);
  FTableData->Unlock();
}

// Always true for a table without disk access, since in-memory tables have no table locks. Raises
// 20221 when the cursor is not open.
bool TKDXLocalCursor::LockTable(uint8_t LockMode, int32_t Tries, int32_t Delay, bool AllowEditUpgrade) {
  if (!FTableData) RaisePointerNil(20221);
  TKDXDiskTableAccess* disk = Disk();
  return !disk || disk->LockTable(SessionID(), static_cast<TKDXTableLockMode>(LockMode), Tries, Delay, AllowEditUpgrade);
}

// Always true without disk access. Raises 20222 when the cursor is not open.
bool TKDXLocalCursor::UnlockTable(uint8_t LockMode, bool Flag) {
  if (!FTableData) RaisePointerNil(20222);
  TKDXDiskTableAccess* disk = Disk();
  return !disk || disk->UnlockTable(SessionID(), static_cast<TKDXTableLockMode>(LockMode), Flag);
}

void TKDXLocalCursor::RenameField(const std::string& OldName, const std::string& NewName) {
  Table().RenameField(OldName, NewName);
}

// ---- indexes ----

const TKDXIndexDefs& TKDXLocalCursor::GetIndexDefs() {
  // A closed cursor returns the copy as CloseTable left it, which is cleared.
  if (FTableData) EditIndexDefs().Assign(FTableData->IndexManager()->IndexDefs());
  return EditIndexDefs();
}

void TKDXLocalCursor::AddIndex(const TKDXIndexDef& IndexDef) {
  // The name is checked against the cursor's copy of the index definitions. A duplicate raises
  // 20022.
  if (IndexDefs().FindIndexByName(IndexDef.Name()))
    throw EKDXException::CreateFmt(20022, "Cannot create index '%s'. Index already exists", {IndexDef.Name()});
  Table().AddIndex(IndexDef, this);
  RefreshDefinitions();
}

void TKDXLocalCursor::DeleteIndex(const std::string& Name) {
  const TKDXIndexDef* def = IndexDefs().FindIndexByName(Name);
  // A name not found raises 20021. The index is then deleted by the object id of its definition.
  if (!def) throw EKDXException::CreateFmt(20021, "Cannot delete index '%s'. Index not found", {Name});
  Table().DeleteIndex(def->ObjectID(), this);
  RefreshDefinitions();
}

void TKDXLocalCursor::DeleteAllIndexes() {
  Table().DeleteAllIndexes(this);
  RefreshDefinitions();
}

namespace {
// The field names as the table knows them: a name that is not a table
// field's but a visible field's stands for that visible field's table field.
TKDXStringList TableFieldNames(const TKDXCursor& Cursor, const TKDXStringList& FieldNames) {
  // A name found in neither list passes through unchanged, and the table data judges it.
  TKDXStringList names = FieldNames;
  for (std::string& name : names) {
    if (Cursor.TableFieldDefs().FindFieldByName(name)) continue;
    if (const TKDXFieldDef* visible = Cursor.FieldDefs().FindFieldByName(name))
      name = Cursor.TableFieldDefs().GetFieldDef(visible->TableFieldNo())->Name();
  }
  return names;
}
}  // namespace

void TKDXLocalCursor::GetIndexForFields(const TKDXStringList& FieldNames, const TKDXStringList& Directions,
                                        const TKDXStringList& CaseModes, bool& Created, std::string& IndexName) {
  Table().GetIndexForFields(*this, TableFieldNames(*this, FieldNames), Directions, CaseModes, Created, IndexName);
  // Re-reads the index definitions, so an index the table just created shows in the cursor's copy.
  GetIndexDefs();
}

bool TKDXLocalCursor::IndexExistsForFields(const TKDXStringList& FieldNames, const TKDXStringList& Directions,
                                           const TKDXStringList& CaseModes) {
  return Table().IndexExistsForFields(*this, TableFieldNames(*this, FieldNames), Directions, CaseModes);
}

// ---- records ----

void TKDXLocalCursor::CopyFieldToCursor(int32_t FieldNo, bool ByTableFieldNo, int32_t DestFieldNo,
                                        TKDXCursor& DestCursor) {
  // FieldNo is a table field number when ByTableFieldNo is true, and a visible one otherwise.
  // DestFieldNo is always a visible number of DestCursor. The range errors are 10501 and 10502.
  const TKDXFieldDefs& source = ByTableFieldNo ? TableFieldDefs() : FieldDefs();
  CheckFieldNo(10501, FieldNo, source.GetCount());
  CheckFieldNo(10502, DestFieldNo, DestCursor.FieldDefs().GetCount());
  int32_t tableNo = ByTableFieldNo ? FieldNo : FieldDefs().GetFieldDef(FieldNo)->TableFieldNo();
  int32_t destTableNo = DestCursor.FieldDefs().GetFieldDef(DestFieldNo)->TableFieldNo();
  const TKDXFieldDef& from = *TableFieldDefs().GetFieldDef(tableNo);
  const TKDXFieldDef& to = *DestCursor.TableFieldDefs().GetFieldDef(destTableNo);
  uint8_t* dest = DestCursor.CurrentRecordBuffer();
  // A null source makes the destination field null, whatever its type.
  if (IsFieldNull(CurrentRecordBuffer(), tableNo)) {
    SetFieldNull(dest, destTableNo, true);
    return;
  }
  // Same base type and same size, such as two 4-byte integers: the bytes are copied as stored.
  // BLOB fields are left to the branch below.
  if (from.BaseType() == to.BaseType() && !IsBlobBaseType(from.BaseType()) && from.BufferSize() == to.BufferSize()) {
    SetFieldNull(dest, destTableNo, false);
    std::memmove(dest + to.BufferOffset(), CurrentRecordBuffer() + from.BufferOffset(), from.BufferSize());
    return;
  }
  if (IsBlobBaseType(from.BaseType())) {
    auto* destLocal = dynamic_cast<TKDXLocalCursor*>(&DestCursor);
    // BLOB data can go only to a local cursor that has a table data. Any other target raises
    // 10502.
    if (!destLocal || !destLocal->TableData()) RaiseNilPointer(10502);
    void* data = nullptr;
    int64_t size = 0;
    TKDXTableData& table = Table();
    table.GetBlobData(*this, tableNo, data, size, CurrentRecordBuffer());
    // Frees what GetBlobData returned even when PutBlobData throws.
    TFinally release([&] { table.FreeBlobData(*this, tableNo, data, size, CurrentRecordBuffer()); });
    destLocal->TableData()->PutBlobData(DestCursor, destTableNo, data, size, dest);
    return;
  }
  TKDXVariant value;
  // Read by table field number and written by the destination's visible field number. The variant
  // converts between the two types.
  GetFieldValue(value, tableNo, true);
  DestCursor.SetFieldValue(value, DestFieldNo, false);
}

void TKDXLocalCursor::InitRecord(uint8_t* RecordBuffer, bool ApplyDefaults) {
  // One bit per table field, rounded up to whole bytes: 10 fields take 2 bytes. The bitmap is
  // filled with 0xFF, and the rest of the data part is set to zero.
  int32_t bitmap = (TableFieldDefs().GetCount() + 7) / 8;
  std::memset(RecordBuffer, 0xFF, bitmap);
  if (RecordDataSize() > bitmap) std::memset(RecordBuffer + bitmap, 0, RecordDataSize() - bitmap);
  // Temporary cursors never get default values.
  if (!Temporary() && ApplyDefaults) Table().FieldManager()->ApplyDefaultValues(Session(), RecordBuffer);
}

void TKDXLocalCursor::FreeRecordBuffer(uint8_t*& RecordBuffer) {
  // The table data lets go of the buffer before the base class frees it.
  if (FTableData && RecordBuffer) FTableData->ReleaseRecordBuffer(RecordBuffer);
  TKDXCursor::FreeRecordBuffer(RecordBuffer);
}

int64_t TKDXLocalCursor::GetRecordCount() { return Table().GetCursorRecordCount(*this); }

bool TKDXLocalCursor::VisitKeyRows(int32_t IndexID, uint8_t* RecordBuffer,
                                   const std::function<void(const TKDXRecordID&)>& Visit) {
  TCursorLock lock(*this);
  return Table().VisitKeyRows(*this, IndexID, RecordBuffer, Visit);
}

uint8_t TKDXLocalCursor::GetRecord(TKDXGetRecordMode Mode) {
  // With no table data, TCursorLock raises 10260 before FTableData is used.
  TCursorLock lock(*this);
  return FTableData->GetRecord(*this, Mode);
}

bool TKDXLocalCursor::TakeInsertedRecord() {
  TCursorLock lock(*this);
  return FTableData->TakeInsertedRecord(*this);
}

void TKDXLocalCursor::SetRecNo(int64_t RecNo) { Table().SetRecNo(*this, RecNo); }

int64_t TKDXLocalCursor::GetRecNo() { return Table().GetRecNo(*this); }

// Only moves to BOF or EOF. The next GetRecord reads the record.
void TKDXLocalCursor::First() { MoveToBof(); }

void TKDXLocalCursor::Last() { MoveToEof(); }

// ---- changes ----

void TKDXLocalCursor::Edit() {
  TCursorLock lock(*this);
  SetResult(crOK);
  // Temporary tables are not edited in place. crTemporaryUpdate is reported without taking any
  // lock.
  if (Kind() == TTableKind::Temporary) {
    SetResult(crTemporaryUpdate);
    return;
  }
  if (!TakesLocks()) return;
  TKDXDiskTableAccess* disk = Disk();
  // In a transaction the transaction edit lock is taken, and it stays until commit.
  TKDXTableLockMode mode = InTransaction() ? LockTransactionEdit : LockEdit;
  if (!disk->LockTable(SessionID(), mode, EditLockTries, EditLockDelay, true)) {
    SetResult(crTableLocked);
    return;
  }
  TKDXRecordID record = CurrentRecordID();
  if (!disk->LockRecord(SessionID(), LockedRecordID(record), RecordLockDelay, RecordLockTries)) {
    // When the record cannot be locked, the table lock just taken is given back before
    // crRecordLocked is reported.
    disk->UnlockTable(SessionID(), mode, false);
    SetResult(crRecordLocked);
    return;
  }
  // On crOK the table and record locks stay held for Post or Cancel. Any other result gives both
  // back.
  TFinally release([&] {
    if (Result() == crOK) return;
    disk->UnlockRecord(SessionID(), LockedRecordID(record));
    disk->UnlockTable(SessionID(), mode, false);
  });
  SetResult(crUpdateDeleted);  // until the re-read answers: a failure of it releases the locks
  // The fresh read is compared field by field with the record as the cursor held it. A record
  // changed elsewhere gives crUpdateModified, and a deleted one gives crUpdateDeleted.
  SetResult(CheckUnchanged(crUpdateDeleted, crUpdateModified, [this](const uint8_t* Saved) {
    return FTableData->FieldManager()->RecordBuffersEqual(CurrentRecordBuffer(), Saved);
  }));
}

void TKDXLocalCursor::Cancel(bool Inserting) {
  TCursorLock lock(*this);
  SetResult(crOK);
  // Writing streams are freed first, so their contents reach the buffer before its BLOB fields are
  // released.
  FreeBLOBStreams(true);
  TKDXDiskTableAccess* disk = Disk();
  if (disk) disk->ReleaseBlobFields(CurrentRecordBuffer());
  // An insert that never posted leaves BLOB data the table data must free.
  if (Inserting) FTableData->FreeBlobFields(CurrentRecordBuffer());
  if (TakesLocks() && !Inserting) {
    disk->UnlockRecord(SessionID(), LockedRecordID(CurrentRecordID()));
    // In a transaction the transaction edit lock stays until commit.
    if (!InTransaction()) disk->UnlockTable(SessionID(), LockEdit, false);
  }
}

void TKDXLocalCursor::Post(bool Inserting) {
  TCursorLock lock(*this);
  SetResult(crOK);
  TKDXDiskTableAccess* disk = Disk();
  // Without locks (a table not on disk, as a query's result table, or a
  // session not multi-user) there are none to give back: the record is
  // written without the guard.
  if (!TakesLocks()) {
    WriteRecord(Inserting);
    return;
  }
  bool inTransaction = InTransaction();
  TKDXTableLockMode mode = inTransaction ? LockTransactionEdit : LockWrite;
  // When the table lock fails, Post returns before the release is set up. The record lock and edit
  // lock that Edit took stay held.
  if (!LockTableAttempts(mode, ReadLockTries, ReadLockDelay)) {
    SetResult(crTableLocked);
    return;
  }
  // After crException the record lock and edit lock stay held. Outside a transaction the write
  // lock is given back in every case.
  TFinally release([&] {
    if (!Inserting && Result() != crException) {
      disk->UnlockRecord(SessionID(), LockedRecordID(CurrentRecordID()));
      // In a transaction Edit took the transaction edit lock, which stays
      // for the commit; outside one it took the edit lock.
      if (!inTransaction) disk->UnlockTable(SessionID(), LockEdit, false);
    }
    // In a transaction the write lock stays for the commit.
    if (!inTransaction) disk->UnlockTable(SessionID(), LockWrite, false);
  });
  WriteRecord(Inserting);
}

void TKDXLocalCursor::AppendRecord() {
  // Any other table may take locks, load its newest state or check its
  // constraints: that is the whole post.
  if (Kind() != TTableKind::Temporary) {
    Post(true);
    return;
  }
  TCursorLock lock(*this);
  SetResult(crOK);
  // Temporary tables insert the buffer directly: no autoinc values, constraints or locks.
  InsertBufferedRecord();
}

void TKDXLocalCursor::InsertBufferedRecord() {
  // A refused insert gives crInsertFailed. The record id is still written into the buffer at
  // RecordIDOffset.
  SetResult(FTableData->InsertRecord(*this) ? crOK : crInsertFailed);
  SetBufferRecordID(CurrentRecordBuffer(), RecordIDOffset(), CurrentRecordID());
  CurrentRecordBuffer()[RecordIDOffset() + RecordIDSize] = 3;
}

void TKDXLocalCursor::WriteRecord(bool Inserting) {
  TKDXDiskTableAccess* disk = Disk();
  try {
    if (Inserting) {
      // On a disk table, the newest table state is loaded before autoinc values are assigned.
      if (disk) disk->LoadMostUpdated(SessionID());
      FTableData->FieldManager()->AssignAutoincValues(Session(), CurrentRecordBuffer());
    }
    // Constraints are checked on disk and in-memory tables, but never on temporary ones.
    if (disk || Kind() != TTableKind::Temporary)
      FTableData->ConstraintManager()->CheckConstraints(SessionID(), CurrentRecordBuffer(), OldRecordBuffer(), Inserting,
                                                     CurrentRecordID(), true);
  } catch (const Exception& E) {
    // Only the platform's Exception is caught. Its message becomes the error text, and the record
    // is not written while the streams stay open.
    SetResult(crException);
    SetErrorText(E.Message());
    return;
  }
  // Open writing streams are written into the buffer first, so the BLOB values go with the record.
  FreeBLOBStreams(true);
  if (Inserting) {
    InsertBufferedRecord();
    return;
  }
  TakeBufferedRecordID();
  // Compared with the record as the caller read it, not as edited: a field
  // changed on both sides is still a conflict. Without an old buffer there
  // is nothing to compare with.
  SetResult(CheckUnchanged(crUpdateDeleted, crUpdateModified, [this](const uint8_t*) {
    return !OldRecordBuffer() || FTableData->FieldManager()->RecordBuffersEqual(CurrentRecordBuffer(), OldRecordBuffer());
  }));
  if (Result() != crOK) return;
  // Reached only when the stored record still equals the old buffer. A refused update gives
  // crUpdateFailed.
  SetResult(FTableData->UpdateRecord(*this) ? crOK : crUpdateFailed);
}

void TKDXLocalCursor::Delete() {
  TCursorLock lock(*this);
  SetResult(crOK);
  bool locks = TakesLocks();
  TKDXDiskTableAccess* disk = Disk();
  bool inTransaction = InTransaction();
  TKDXTableLockMode mode = inTransaction ? LockTransactionEdit : LockWrite;
  // Taken once, so the record locked here is the one unlocked, whatever the cursor does in
  // between.
  TKDXRecordID locked = CurrentRecordID();
  if (locks) {
    // Delete takes the write lock itself, or the transaction edit lock in a transaction, with
    // EditLockTries attempts.
    if (!LockTableAttempts(mode, EditLockTries, EditLockDelay)) {
      SetResult(crTableLocked);
      return;
    }
    if (!disk->LockRecord(SessionID(), LockedRecordID(locked), RecordLockDelay, RecordLockTries)) {
      disk->UnlockTable(SessionID(), mode, false);
      SetResult(crRecordLocked);
      return;
    }
  }
  TFinally release([&] {
    if (!locks) return;
    disk->UnlockRecord(SessionID(), LockedRecordID(locked));
    // The write lock stays until commit in a transaction.
    if (!inTransaction) disk->UnlockTable(SessionID(), LockWrite, false);
  });
  if (Kind() == TTableKind::Temporary) {
    SetResult(crTemporaryDelete);
    return;
  }
  TakeBufferedRecordID();
  // Compares the first RecordCompareSize bytes of the fresh read and the held record. A difference
  // gives crDeleteModified, and a record gone gives crDeleteDeleted.
  SetResult(CheckUnchanged(crDeleteDeleted, crDeleteModified, [this](const uint8_t* Saved) {
    return BytesEqual(CurrentRecordBuffer(), Saved, RecordCompareSize());
  }));
  if (Result() != crOK) return;
  // A refused delete gives crDeleteFailed.
  SetResult(FTableData->DeleteRecord(*this) ? crOK : crDeleteFailed);
}

// ---- index order, filters, searches ----

void TKDXLocalCursor::SetIndexFieldNames(const TKDXStringList& FieldNames, const TKDXStringList& Directions,
                                         const TKDXStringList& CaseModes) {
  TCursorLock lock(*this);
  bool created = false;
  std::string name;
  // May create a matching index. Whether it did is not used here.
  GetIndexForFields(FieldNames, Directions, CaseModes, created, name);
  SetIndexName(name);
  SetIndexFieldCount(static_cast<int32_t>(FieldNames.size()));
  // Record bitmaps are numbered in index order, so a new order makes them stale.
  ResetRecordBitmap();
}

void TKDXLocalCursor::SetFilter(const std::string& Text, bool CaseInsensitive, bool PartialCompare) {
  // The old filter is dropped before parsing, so a parse that throws leaves the cursor unfiltered.
  SetFilterExpression(nullptr);
  SetFilterExpression(ExpressionHooks().ParseFilter(*this, Text, CaseInsensitive, PartialCompare));
  ResetRecordBitmap();
}

void TKDXLocalCursor::CancelFilter() {
  SetFilterExpression(nullptr);
  ResetRecordBitmap();
}

bool TKDXLocalCursor::Locate(const std::string& KeyFields, const Variant& KeyValues, bool CaseInsensitive,
                             bool PartialKey) {
  return Table().Locate(*this, LocateCondition(KeyFields, KeyValues, CaseInsensitive, PartialKey));
}

TKDXExpression* TKDXLocalCursor::LocateCondition(const std::string& KeyFields, const Variant& KeyValues,
                                                 bool CaseInsensitive, bool PartialKey) {
  // A refill that fails part way leaves values the next search replaces
  // whole; the compilation compares them with those it was made for.
  if (FLocate.Condition && FLocate.KeyFields == KeyFields && FLocate.CaseInsensitive == CaseInsensitive &&
      FLocate.PartialKey == PartialKey && ExpressionHooks().RefillLocateCondition(*FLocate.Condition, KeyValues))
    return FLocate.Condition.get();
  TKDXExpressionOwner condition =
      ExpressionHooks().BuildLocateCondition(*this, KeyFields, KeyValues, CaseInsensitive, PartialKey);
  ForgetLocate();
  FLocate = {KeyFields, CaseInsensitive, PartialKey, std::move(condition)};
  KeepLocateCompiled(FLocate.Condition.get());
  return FLocate.Condition.get();
}

void TKDXLocalCursor::ForgetLocate() {
  KeepLocateCompiled(nullptr);
  FLocate = TKeptLocate();
}

bool TKDXLocalCursor::GotoSearchKey(int32_t SearchMode) { return Table().GotoSearchKey(*this, SearchMode); }

bool TKDXLocalCursor::LocateByComparison(const std::string& FieldName, uint8_t Operator, const TKDXVariant& Value) {
  // Built for this call only and freed when it returns. It is never kept like a Locate condition.
  TKDXExpressionOwner condition = ExpressionHooks().BuildFieldComparison(*this, FieldName, Operator, Value);
  return Table().Locate(*this, condition.get());
}

// ---- BLOB streams ----

TKDXStream* TKDXLocalCursor::OpenBLOB(int32_t FieldNo, uint8_t Mode, TKDXBLOBRecord Record) {
  TCursorLock lock(*this);
  TKDXDiskTableAccess* disk = Disk();
  // A read lock is held for the open only in a multi-user disk database. If the lock fails,
  // nullptr is returned.
  bool readLock = disk && FTableData->DatabaseData()->MultiUser();
  if (readLock) {
    if (!disk->LockTable(SessionID(), LockRead, ReadLockTries, ReadLockDelay, true)) return nullptr;
  }
  TFinally release([&] {
    if (readLock) disk->UnlockTable(SessionID(), LockRead, false);
  });
  // Only a browsing open with no other stream open re-reads the record. The position is saved
  // before and restored after.
  if (readLock && Record == TKDXBLOBRecord::Browsing && BLOBStreams().empty()) {
    // A browsing cursor shows the record as it is now: another session may
    // have changed the BLOB since it was read.
    std::unique_ptr<TKDXCursorPosition> position = SavePosition();
    MoveToRecord(CurrentRecordID());
    uint8_t found = FTableData->GetRecord(*this, grmCurrent);
    RestorePosition(*position);
    // A record gone since it was read gives nullptr.
    if (found != nrFound) return nullptr;
  }
  CheckFieldNo(10110, FieldNo, FieldDefs().GetCount());
  if (!Active()) RaiseNilPointer(10113);
  int32_t tableNo = FieldDefs().GetFieldDef(FieldNo)->TableFieldNo();
  // A second writing stream on one field raises 10115. Reading streams may be opened next to any
  // stream.
  if (Mode != TKDXLocalBLOBStream::ModeRead) {
    for (const auto& entry : BLOBStreams()) {
      TKDXLocalBLOBStream* open = AsLocal(entry);
      if (!open) RaiseNilPointer(10114);
      if (open->FieldNo() == tableNo && open->Writable())
        throw EKDXException::CreateFmt(10115, "BLOB field already opened. FieldNo = %d, FieldName = %s",
                                       {tableNo, TableFieldDefs().GetFieldDef(tableNo)->Name()});
    }
  }
  std::unique_ptr<TKDXLocalBLOBStream> stream =
      FTableData->OpenBlob(*this, Record == TKDXBLOBRecord::Inserting, tableNo, Mode, std::move(FSpareBLOB));
  if (!stream) RaiseNilPointer(10114);
  TKDXLocalBLOBStream* opened = stream.get();
  BLOBStreams().push_back(std::move(stream));
  return opened;
}

void TKDXLocalCursor::CloseStream(std::unique_ptr<TKDXStream> Stream) {
  TKDXLocalBLOBStream& blob = *AsLocal(Stream);
  if (blob.Writable()) {
    // The contents of a writing stream become the field's value in the current buffer. A size of 0
    // makes the field null.
    FTableData->WriteBlob(*this, blob.FieldNo(), blob);
    // An empty value is no value.
    if (blob.GetSize() == 0) SetFieldNull(CurrentRecordBuffer(), blob.FieldNo(), true);
  }
  // On a disk table, an unmodified stream gives back the BLOB field it held in the buffer.
  if (Disk() && !blob.Modified()) FTableData->FreeBlobField(CurrentRecordBuffer(), blob.FieldNo());
  if (TKDXBLOBStreamOwner* owner = blob.Owner()) {
    // The owner is cleared before Free. The stream is already off the list, so the owner's own
    // close finds nothing to close.
    blob.SetOwner(nullptr);
    owner->Free();
  }
  if (blob.Reusable()) {
    // Ownership moves from Stream to FSpareBLOB without freeing, and any earlier spare is freed. A
    // stream that is not reusable is freed when Stream goes out of scope.
    Stream.release();
    FSpareBLOB.reset(&blob);
  }
}

void TKDXLocalCursor::CloseBLOB(int32_t FieldNo) {
  TCursorLock lock(*this);
  // Raises 10118 for a bad field number and 10119 when the cursor is not open.
  CheckFieldNo(10118, FieldNo, FieldDefs().GetCount());
  if (!Active()) RaiseNilPointer(10119);
  int32_t tableNo = FieldDefs().GetFieldDef(FieldNo)->TableFieldNo();
  // Taken off the list first: an owner may close its field again while
  // it goes. A field has mostly one stream open: the first needs no list.
  std::unique_ptr<TKDXStream> first;
  std::vector<std::unique_ptr<TKDXStream>> more;
  for (auto it = BLOBStreams().begin(); it != BLOBStreams().end();) {
    TKDXLocalBLOBStream* open = AsLocal(*it);
    if (!open) RaiseNilPointer(10120);
    if (open->FieldNo() != tableNo) {
      ++it;
      continue;
    }
    (first ? more.emplace_back() : first) = std::move(*it);
    it = BLOBStreams().erase(it);
  }
  if (first) CloseStream(std::move(first));
  for (auto& stream : more) CloseStream(std::move(stream));
}

void TKDXLocalCursor::FreeBLOBStreams(bool OnlyWritable) {
  // A closed cursor has no streams to free.
  if (!Active()) return;
  for (size_t i = 0; i < BLOBStreams().size();) {
    TKDXLocalBLOBStream* open = AsLocal(BLOBStreams()[i]);
    if (!open) RaiseNilPointer(10121);
    // With OnlyWritable, reading streams stay open.
    if (OnlyWritable && !open->Writable()) {
      ++i;
      continue;
    }
    if (TKDXBLOBStreamOwner* owner = open->Owner()) {
      // Freeing the owner closes the field through the dataset, which takes
      // the entry off the list.
      open->SetOwner(nullptr);
      owner->Free();
    }
    // If the owner's close already took the entry off, i now points at the next stream and is not
    // advanced. Otherwise the stream is closed here.
    if (i < BLOBStreams().size() && BLOBStreams()[i].get() == open) {
      std::unique_ptr<TKDXStream> stream = std::move(BLOBStreams()[i]);
      BLOBStreams().erase(BLOBStreams().begin() + static_cast<std::ptrdiff_t>(i));
      CloseStream(std::move(stream));
    }
  }
}

// ---- the rest ----

int64_t TKDXLocalCursor::GetLastAutoincValue(int32_t FieldNo) { return Table().GetLastAutoincValue(FieldNo, Session()); }

void TKDXLocalCursor::BeginBatchUpdate() {
  // Ignored inside a transaction.
  if (!InTransaction()) SetBatchUpdate(true);
}

void TKDXLocalCursor::CommitBatchUpdate() {
  if (InTransaction() || !BatchUpdate()) return;
  // Only a disk table has changes to commit. Other tables just clear the batch flag.
  if (Disk()) Table().CommitChanges(SessionID(), false);
  SetBatchUpdate(false);
}

void TKDXLocalCursor::RollbackBatchUpdate() {
  // Does nothing inside a transaction or when no batch is open.
  if (InTransaction() || !BatchUpdate()) return;
  // Only a disk table has changes to roll back.
  if (Disk()) Table().RollbackChanges(SessionID(), false);
  SetBatchUpdate(false);
}

bool TKDXLocalCursor::CheckConstraints(bool Inserting) {
  // Checks the current buffer against the old one without writing the record.
  return Table().ConstraintManager()->CheckConstraints(SessionID(), CurrentRecordBuffer(), OldRecordBuffer(), Inserting,
                                                     CurrentRecordID(), false);
}

}  // namespace orrivane
