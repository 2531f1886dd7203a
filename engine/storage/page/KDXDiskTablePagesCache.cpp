// The table page-cache information; see the header.
#include "engine/storage/page/KDXDiskTablePagesCache.h"

#include "engine/foundation/base/KDXExcept.h"
#include "engine/storage/page/KDXPage.h"

namespace orrivane {

// std::map's operator[] makes a default entry (counts 0, version unknown) on first use, so the id
// is written into the entry on every call to fill that in.
TKDXDTPCTableInfo& TKDXDTPCSessionInfo::TableInfo(int32_t TableID) {
  TKDXDTPCTableInfo& info = FTables[TableID];
  info.TableID = TableID;
  return info;
}

TKDXDTPCSessionInfo& TKDXDiskTablePagesCacheManager::SessionInfo(int32_t SessionID) {
  if (SessionID < SystemSessionID) RaiseInvalidSessionID();
  // Slots count from SystemSessionID. For example, session SystemSessionID+3 lands in slot 3, and
  // the loop grows a smaller vector to four entries.
  size_t index = static_cast<size_t>(SessionID - SystemSessionID);
  // Growing makes an info for every new slot.
  while (FSessions.size() <= index) FSessions.push_back(std::make_unique<TKDXDTPCSessionInfo>());
  // Each session info sits behind a unique_ptr, so references already handed out stay valid while
  // the vector reallocates.
  return *FSessions[index];
}

void TKDXDiskTablePagesCacheManager::ForgetVersionWhenUnlocked(TKDXDTPCTableInfo& Info) {
  // The version stays only while at least one lock of either kind is held.
  if (Info.ReadLockCount == 0 && Info.WriteLockCount == 0) {
    Info.VersionKnown = false;
    Info.Version = -1;
  }
}

void TKDXDiskTablePagesCacheManager::IncReadLock(int32_t SessionID, int32_t TableID) {
  ++SessionInfo(SessionID).TableInfo(TableID).ReadLockCount;
}

void TKDXDiskTablePagesCacheManager::DecReadLock(int32_t SessionID, int32_t TableID) {
  TKDXDTPCTableInfo& info = SessionInfo(SessionID).TableInfo(TableID);
  // An unmatched Dec leaves the count at 0 but still clears the version.
  if (info.ReadLockCount > 0) --info.ReadLockCount;
  ForgetVersionWhenUnlocked(info);
}

void TKDXDiskTablePagesCacheManager::IncWriteLock(int32_t SessionID, int32_t TableID) {
  ++SessionInfo(SessionID).TableInfo(TableID).WriteLockCount;
}

void TKDXDiskTablePagesCacheManager::DecWriteLock(int32_t SessionID, int32_t TableID) {
  TKDXDTPCTableInfo& info = SessionInfo(SessionID).TableInfo(TableID);
  if (info.WriteLockCount > 0) --info.WriteLockCount;
  ForgetVersionWhenUnlocked(info);
}

bool TKDXDiskTablePagesCacheManager::IsTableVersionKnown(int32_t SessionID, int32_t TableID) {
  return SessionInfo(SessionID).TableInfo(TableID).VersionKnown;
}

void TKDXDiskTablePagesCacheManager::SetTableVersion(int32_t SessionID, int32_t TableID,
                                                     int32_t Version) {
  TKDXDTPCTableInfo& info = SessionInfo(SessionID).TableInfo(TableID);
  // The first version read under the current locks is kept, and later reads do not replace it
  // until the locks are gone.
  if (info.VersionKnown) return;
  info.Version = Version;
  info.VersionKnown = true;
}

void TKDXDiskTablePagesCacheManager::PushReadTable(int32_t SessionID, int32_t TableID) {
  SessionInfo(SessionID).PushReadTable(TableID);
}

// The table id is not checked: whatever table is on top gets popped.
void TKDXDiskTablePagesCacheManager::PopReadTable(int32_t SessionID, int32_t) {
  SessionInfo(SessionID).PopReadTable();
}

bool TKDXDiskTablePagesCacheManager::GetCurrentTableVersion(int32_t SessionID, int32_t& Version,
                                                            int32_t* TableID) {
  TKDXDTPCSessionInfo& session = SessionInfo(SessionID);
  if (session.ReadTables().empty()) return false;
  // TableInfo may make an empty entry here, which fails the lock test below.
  const TKDXDTPCTableInfo& info = session.TableInfo(session.ReadTables().back());
  if (info.ReadLockCount + info.WriteLockCount <= 0 || !info.VersionKnown) return false;
  Version = info.Version;
  // The id comes from the stored info, which always equals the top of the stack.
  if (TableID) *TableID = info.TableID;
  return true;
}

}  // namespace orrivane
