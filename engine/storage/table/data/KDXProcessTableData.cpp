/*
 * Gives the tables of the process's own databases fresh managers whenever their definitions are
 * set, runs deletes and index changes under the database lock, and commits index pages after each
 * index change. DeleteTable ends with the table data freeing itself through its database.
 * TKDXProcessDatabaseData hands out object ids from a counter of its own.
 */
#include "engine/storage/table/data/KDXProcessTableData.h"

#include "engine/foundation/base/KDXMemory.h"
#include "engine/storage/table/cursor/KDXCursor.h"
#include "platform/rtl/CheckedMath.h"

namespace orrivane {

void TKDXProcessTableData::SetFieldDefs(const TKDXFieldDefs& FieldDefs) {
  // The manager must exist before the base call, which hands the numbered definitions to it.
  SetFieldManager(std::make_unique<TKDXBaseFieldManager>(this));
  TKDXTableData::SetFieldDefs(FieldDefs);
}

void TKDXProcessTableData::SetIndexDefs(const TKDXIndexDefs& IndexDefs) {
  // The new index manager replaces any earlier one along with its indexes.
  SetIndexManager(std::make_unique<TKDXBaseIndexManager>(this, PageManager(), TemporaryPageManager()));
  TKDXTableData::SetIndexDefs(IndexDefs);
}

void TKDXProcessTableData::DeleteTable(TKDXCursor* Cursor, bool Force) {
  std::lock_guard lock(DatabaseData()->CriticalSection());
  TKDXTableData::DeleteTable(Cursor, Force);
  // A forced delete with cursors still open keeps the table data alive.
  if (Force && !Cursors().empty()) return;
  // Frees this object: nothing of it may be touched afterwards.
  DatabaseData()->FreeTableData(this);
}

void TKDXProcessTableData::AddCursor(TKDXCursor* Cursor) {
  // A null cursor changes no name but is still passed on to the base.
  if (Cursor) SetTableName(Cursor->TableName());
  TKDXTableData::AddCursor(Cursor);
}

void TKDXProcessTableData::AddIndex(const TKDXIndexDef& IndexDef, TKDXCursor* Cursor) {
  std::lock_guard lock(DatabaseData()->CriticalSection());
  TKDXTableData::AddIndex(IndexDef, Cursor);
  // The commit follows the base change and is skipped when the cursor's session is in a
  // transaction.
  CommitCursorChanges(Cursor);
}

void TKDXProcessTableData::DeleteIndex(int32_t IndexID, TKDXCursor* Cursor) {
  std::lock_guard lock(DatabaseData()->CriticalSection());
  TKDXTableData::DeleteIndex(IndexID, Cursor);
  CommitCursorChanges(Cursor);
}

// The record count is used as the highest record number; without a record manager it is 0.
int64_t TKDXProcessTableData::GetMaxRecordNumber(int32_t) { return RecordManager() ? RecordManager()->RecordCount() : 0; }

void TKDXProcessTableData::FreeBlobData(TKDXCursor&, int32_t, void* Data, int64_t, uint8_t*) {
  std::lock_guard lock(DatabaseData()->CriticalSection());
  // A null block is left alone.
  if (Data) KDXMemoryManager->FreeAndNillMem(Data);
}

TKDXProcessDatabaseData::TKDXProcessDatabaseData(const TEnv& Env, const std::string& Name) : TKDXDatabaseData(Env) {
  SetDatabaseFileName(Name);
}

int32_t TKDXProcessDatabaseData::GetNextObjectID() {
  std::lock_guard lock(CriticalSection());
  // The counter starts at 0, so the first id handed out is 1.
  FObjectID = CheckedAdd(FObjectID, 1);
  return FObjectID;
}

}  // namespace orrivane
