// The table page-cache information: what lets a session trust its cached
// pages of a table without asking the disk.
//
// A session may trust a cached page of a table while it is inside an
// operation on that table (the top of its ReadTables), holds a read or write
// lock on it, and read the table's change counter under that lock (the
// table's Version). The lock counts come from the table locks; the version
// from loading the table's most-updated information; the operations push and
// pop the table. A version is forgotten as soon as the session's last lock
// on the table goes, since another process may change the table then.
//
// Tables are known here by their object id in the database: the database's
// counter gives each table its own and never gives it again, so a table
// made where a freed one's data object lay (at its address, with an equal
// change counter) cannot pass for it. The cache belongs to the page manager
// of one database data, which makes the id enough.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace orrivane {

// One session's view of one table.
struct TKDXDTPCTableInfo {
  int32_t TableID = -1;  // the table's object id
  int32_t ReadLockCount = 0;
  int32_t WriteLockCount = 0;
  bool VersionKnown = false;
  int32_t Version = -1;  // the table's change counter as this session read it
};

// One session's table infos and the stack of tables it is working on.
class TKDXDTPCSessionInfo {
 public:
  // The info of the table, made on first use.
  TKDXDTPCTableInfo& TableInfo(int32_t TableID);
  // The tables the session is working on, the innermost last.
  const std::vector<int32_t>& ReadTables() const { return FReadTables; }
  void PushReadTable(int32_t TableID) { FReadTables.push_back(TableID); }
  // Nothing on an empty stack.
  void PopReadTable() {
    if (!FReadTables.empty()) FReadTables.pop_back();
  }

 private:
  std::vector<int32_t> FReadTables;
  std::map<int32_t, TKDXDTPCTableInfo> FTables;  // by table object id
};

class TKDXDiskTablePagesCacheManager {
 public:
  // Lock counts; a Dec below 0 is ignored. When both counts reach 0 the
  // version is forgotten.
  void IncReadLock(int32_t SessionID, int32_t TableID);
  void DecReadLock(int32_t SessionID, int32_t TableID);
  void IncWriteLock(int32_t SessionID, int32_t TableID);
  void DecWriteLock(int32_t SessionID, int32_t TableID);
  bool IsTableVersionKnown(int32_t SessionID, int32_t TableID);
  // Stores the version unless one is known already.
  void SetTableVersion(int32_t SessionID, int32_t TableID, int32_t Version);
  void PushReadTable(int32_t SessionID, int32_t TableID);
  // Pops the top table; nothing on an empty stack.
  void PopReadTable(int32_t SessionID, int32_t TableID);
  // The version of the table on top of the session's stack, when the
  // session holds a lock on it and knows it; TableID, when given, receives
  // that table's object id.
  bool GetCurrentTableVersion(int32_t SessionID, int32_t& Version, int32_t* TableID = nullptr);

  // The session's info (SessionID from -2 on), made on first use; 20186
  // for a smaller id.
  TKDXDTPCSessionInfo& SessionInfo(int32_t SessionID);

 private:
  static void ForgetVersionWhenUnlocked(TKDXDTPCTableInfo& Info);

  std::vector<std::unique_ptr<TKDXDTPCSessionInfo>> FSessions;  // indexed by SessionID + 2
};

}  // namespace orrivane
