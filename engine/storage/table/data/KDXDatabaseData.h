// TKDXDatabaseData: one open database (a database file, "MEMORY" or "TEMP"),
// shared by every session of the process that uses it.
//
// Its re-entrant critical section is the coarse lock of everything below it:
// page manager, table datas, managers, bitmaps and scans. It owns its table
// datas; destroying it frees them and removes it from the process-wide
// registry (through the registered remover).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/storage/meta/KDXIndexDefs.h"
#include "platform/os/CriticalSection.h"
#include "platform/os/Env.h"

namespace orrivane {

class TKDXBaseSession;
class TKDXCursor;
class TKDXPageManager;
class TKDXTableData;

class TKDXDatabaseData {
 public:
  // Env is what every object of this database reaches the files, the clock
  // and free memory through.
  explicit TKDXDatabaseData(const TEnv& Env) : FEnv(Env) {}
  virtual ~TKDXDatabaseData();
  TKDXDatabaseData(const TKDXDatabaseData&) = delete;
  TKDXDatabaseData& operator=(const TKDXDatabaseData&) = delete;

  const TEnv& Env() const { return FEnv; }

  void Lock() { FLock.lock(); }
  void Unlock() { FLock.unlock(); }
  TCriticalSection& CriticalSection() { return FLock; }

  // ---- virtual operations ----
  // Joins Sessions; the session's SessionID becomes 0.
  virtual void ConnectSession(TKDXBaseSession* Session);
  virtual void DisconnectSession(TKDXBaseSession* Session);
  // Whether Sessions is empty. The registry owns every database data: it
  // frees this one when the answer is true.
  virtual bool FreeIfUnused();
  // The TableName of each open table data.
  virtual void GetTablesList(TKDXStringList& List);
  // Nothing.
  virtual void CreateDatabase();
  // A new table data for the cursor's table, joined to TableDatas.
  virtual TKDXTableData* CreateTableData(TKDXCursor& Cursor) = 0;
  // The open table data of the cursor's table (names compared
  // upper-cased), or nullptr.
  virtual TKDXTableData* FindTableData(TKDXCursor& Cursor);
  // FindTableData, else CreateTableData.
  virtual TKDXTableData* GetTableData(TKDXCursor& Cursor);
  virtual int32_t GetNextObjectID() = 0;
  // The page manager's commit / rollback of the session, when there is
  // one; a rollback then lets every table data rebuild what it must.
  virtual void Commit(int32_t SessionID, bool Flush);
  virtual void Rollback(int32_t SessionID);
  // Nothing.
  virtual void FlushBuffers();

  // Whether the database has a table of that name (names compared
  // upper-cased): here, an open table data; a database that also knows
  // closed tables answers from its own list.
  virtual bool TableExists(const std::string& TableName);

  // Takes a new table data into TableDatas (CreateTableData of the
  // descendants).
  TKDXTableData* AdoptTableData(std::unique_ptr<TKDXTableData> TableData);
  // Removes one table data from TableDatas and frees it.
  void FreeTableData(TKDXTableData* TableData);

  // The connected sessions (not owned), in connect order: ConnectSession and
  // DisconnectSession change them.
  const std::vector<TKDXBaseSession*>& Sessions() const { return FConnectedSessions; }
  // The open table datas (owned): AdoptTableData and FreeTableData change them.
  const std::vector<std::unique_ptr<TKDXTableData>>& TableDatas() const { return FTableDatas; }
  const std::string& DatabaseFileName() const { return FDatabaseFileName; }
  void SetDatabaseFileName(std::string Value) { FDatabaseFileName = std::move(Value); }
  // Not owned; nullptr until a disk database opens.
  TKDXPageManager* PageManager() const { return FPageManager; }
  void SetPageManager(TKDXPageManager* Value) { FPageManager = Value; }
  uint8_t ReadOnly() const { return FReadOnly; }
  void SetReadOnly(uint8_t Value) { FReadOnly = Value; }
  uint8_t MultiUser() const { return FMultiUser; }
  void SetMultiUser(uint8_t Value) { FMultiUser = Value; }
  const std::string& SessionName() const { return FSessionName; }
  void SetSessionName(std::string Value) { FSessionName = std::move(Value); }

 protected:
  // A descendant's own ConnectSession and DisconnectSession join and leave
  // the sessions through these.
  void JoinSession(TKDXBaseSession* Session) { FConnectedSessions.push_back(Session); }
  void LeaveSession(TKDXBaseSession* Session) { std::erase(FConnectedSessions, Session); }

 private:
  // The first open table data SameTextA takes the name for; the caller
  // holds the lock.
  TKDXTableData* FindOpenTable(std::string_view TableName) const;

  std::vector<TKDXBaseSession*> FConnectedSessions;
  std::vector<std::unique_ptr<TKDXTableData>> FTableDatas;
  std::string FDatabaseFileName;
  TKDXPageManager* FPageManager = nullptr;
  uint8_t FReadOnly = 0;
  uint8_t FMultiUser = 0;
  std::string FSessionName;
  TEnv FEnv;
  TCriticalSection FLock;
};

}  // namespace orrivane
