/*
 * Holds the state one open database shares between its sessions: the connected sessions, the table
 * datas it owns, and the forwarding of commit and rollback to its page manager when there is one.
 * Most operations take FLock; FindOpenTable takes none, and GetTableData calls FindTableData while
 * already holding it, which relies on the critical section being re-entrant. CreateTableData and
 * GetNextObjectID come from descendants, which take new table datas in through AdoptTableData.
 */
#include "engine/storage/table/data/KDXDatabaseData.h"

#include <algorithm>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/storage/page/KDXPageManager.h"
#include "engine/storage/table/cursor/KDXBaseSession.h"
#include "engine/storage/table/cursor/KDXCursor.h"
#include "engine/storage/table/data/KDXTableData.h"
#include "engine/storage/table/data/KDXTableHooks.h"
#include "platform/rtl/NameKey.h"

namespace orrivane {

TKDXDatabaseData::~TKDXDatabaseData() {
  // One by one, the last opened first.
  while (!FTableDatas.empty()) FTableDatas.pop_back();
  // The remover runs only when one is registered, and only after every table data is freed.
  if (const TKDXDatabaseDataRemover& remove = DatabaseDataRemover()) remove(*this);
}

void TKDXDatabaseData::ConnectSession(TKDXBaseSession* Session) {
  std::lock_guard lock(FLock);
  FConnectedSessions.push_back(Session);
  // A joining session's ID is set to 0 here.
  Session->SetSessionID(0);
}

void TKDXDatabaseData::DisconnectSession(TKDXBaseSession* Session) {
  std::lock_guard lock(FLock);
  std::erase(FConnectedSessions, Session);
}

bool TKDXDatabaseData::FreeIfUnused() { return FConnectedSessions.empty(); }

void TKDXDatabaseData::GetTablesList(TKDXStringList& List) {
  std::lock_guard lock(FLock);
  // Names are appended; List is not cleared first.
  for (const auto& table : FTableDatas) List.push_back(table->TableName());
}

void TKDXDatabaseData::CreateDatabase() {}

TKDXTableData* TKDXDatabaseData::FindOpenTable(std::string_view TableName) const {
  // The key is built once and passed to every comparison with IsNamed.
  const TNameKey key(TableName);
  for (const auto& table : FTableDatas)
    if (table->IsNamed(TableName, key)) return table.get();
  return nullptr;
}

TKDXTableData* TKDXDatabaseData::FindTableData(TKDXCursor& Cursor) {
  std::lock_guard lock(FLock);
  return FindOpenTable(Cursor.TableName());
}

TKDXTableData* TKDXDatabaseData::GetTableData(TKDXCursor& Cursor) {
  std::lock_guard lock(FLock);
  // The nested FindTableData takes the lock again, which the re-entrant section allows; holding it
  // across both calls keeps another thread from creating the same table in between.
  if (TKDXTableData* found = FindTableData(Cursor)) return found;
  return CreateTableData(Cursor);
}

void TKDXDatabaseData::Commit(int32_t SessionID, bool Flush) {
  std::lock_guard lock(FLock);
  if (FPageManager) FPageManager->CommitSession(SessionID, Flush);
}

void TKDXDatabaseData::Rollback(int32_t SessionID) {
  std::lock_guard lock(FLock);
  if (FPageManager) FPageManager->RollbackSession(SessionID);
  // Table datas are told after the page manager has rolled back, so they work on the restored
  // pages.
  for (const auto& table : FTableDatas) table->AfterRollback(SessionID);
}

void TKDXDatabaseData::FlushBuffers() {}

bool TKDXDatabaseData::TableExists(const std::string& TableName) {
  std::lock_guard lock(FLock);
  return FindOpenTable(TableName) != nullptr;
}

TKDXTableData* TKDXDatabaseData::AdoptTableData(std::unique_ptr<TKDXTableData> TableData) {
  FTableDatas.push_back(std::move(TableData));
  return FTableDatas.back().get();
}

void TKDXDatabaseData::FreeTableData(TKDXTableData* TableData) {
  auto it = std::find_if(FTableDatas.begin(), FTableDatas.end(), [&](const auto& T) { return T.get() == TableData; });
  if (it == FTableDatas.end()) return;
  // The table data is moved out before erasing, so it is destroyed only after the vector no longer
  // holds it, when going leaves scope.
  std::unique_ptr<TKDXTableData> going = std::move(*it);
  FTableDatas.erase(it);
}

}  // namespace orrivane
