// The table page-cache information; see the header.
#include "engine/storage/page/KDXDiskTablePagesCache.h"

#include "engine/foundation/base/KDXExcept.h"
#include "engine/storage/page/KDXPage.h"

namespace orrivane {

TKDXDTPCTableInfo& TKDXDTPCSessionInfo::TableInfo(const TKDXDiskTableData* Table) {
  TKDXDTPCTableInfo& info = FTables[Table];
  info.Table = Table;
  return info;
}

TKDXDTPCSessionInfo& TKDXDiskTablePagesCacheManager::SessionInfo(int32_t SessionID) {
  if (SessionID < SystemSessionID) RaiseInvalidSessionID();
  size_t index = static_cast<size_t>(SessionID - SystemSessionID);
  // Growing makes an info for every new slot.
  while (FSessions.size() <= index) FSessions.push_back(std::make_unique<TKDXDTPCSessionInfo>());
  return *FSessions[index];
}

void TKDXDiskTablePagesCacheManager::ForgetVersionWhenUnlocked(TKDXDTPCTableInfo& Info) {
  if (Info.ReadLockCount == 0 && Info.WriteLockCount == 0) {
    Info.VersionKnown = false;
    Info.Version = -1;
  }
}

void TKDXDiskTablePagesCacheManager::IncReadLock(int32_t SessionID, const TKDXDiskTableData* Table) {
  ++SessionInfo(SessionID).TableInfo(Table).ReadLockCount;
}

void TKDXDiskTablePagesCacheManager::DecReadLock(int32_t SessionID, const TKDXDiskTableData* Table) {
  TKDXDTPCTableInfo& info = SessionInfo(SessionID).TableInfo(Table);
  if (info.ReadLockCount > 0) --info.ReadLockCount;
  ForgetVersionWhenUnlocked(info);
}

void TKDXDiskTablePagesCacheManager::IncWriteLock(int32_t SessionID, const TKDXDiskTableData* Table) {
  ++SessionInfo(SessionID).TableInfo(Table).WriteLockCount;
}

void TKDXDiskTablePagesCacheManager::DecWriteLock(int32_t SessionID, const TKDXDiskTableData* Table) {
  TKDXDTPCTableInfo& info = SessionInfo(SessionID).TableInfo(Table);
  if (info.WriteLockCount > 0) --info.WriteLockCount;
  ForgetVersionWhenUnlocked(info);
}

bool TKDXDiskTablePagesCacheManager::IsTableVersionKnown(int32_t SessionID, const TKDXDiskTableData* Table) {
  return SessionInfo(SessionID).TableInfo(Table).VersionKnown;
}

void TKDXDiskTablePagesCacheManager::SetTableVersion(int32_t SessionID, const TKDXDiskTableData* Table,
                                                     int32_t Version) {
  TKDXDTPCTableInfo& info = SessionInfo(SessionID).TableInfo(Table);
  if (info.VersionKnown) return;
  info.Version = Version;
  info.VersionKnown = true;
}

void TKDXDiskTablePagesCacheManager::PushReadTable(int32_t SessionID, const TKDXDiskTableData* Table) {
  SessionInfo(SessionID).ReadTables.push_back(Table);
}

void TKDXDiskTablePagesCacheManager::PopReadTable(int32_t SessionID, const TKDXDiskTableData*) {
  auto& tables = SessionInfo(SessionID).ReadTables;
  if (!tables.empty()) tables.pop_back();
}

bool TKDXDiskTablePagesCacheManager::GetCurrentTableVersion(int32_t SessionID, int32_t& Version,
                                                            const TKDXDiskTableData** Table) {
  TKDXDTPCSessionInfo& session = SessionInfo(SessionID);
  if (session.ReadTables.empty()) return false;
  const TKDXDTPCTableInfo& info = session.TableInfo(session.ReadTables.back());
  if (info.ReadLockCount + info.WriteLockCount <= 0 || !info.VersionKnown) return false;
  Version = info.Version;
  if (Table) *Table = info.Table;
  return true;
}

}  // namespace orrivane
