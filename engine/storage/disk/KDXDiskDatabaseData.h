// TKDXDiskDatabaseData: one database file opened by this process, shared by
// every local session connected to it.
//
// It creates new database files, opens the file at the first connect and
// closes it when the last session leaves, hands out session numbers through
// the sessions file, keeps the table catalogue (the table list), hands out
// object ids, and wraps commit and rollback with the table locks.
//
// Layout it makes: pages 0 and 1 (free-space maps), page 2 the system
// directory, which lists the sessions file (type 2) and the table list
// (type 1) by their start pages.
//
// Single-user: the first process to connect takes every slot of the
// sessions file and keeps them while it has a session; a second process
// opening the file single-user finds them taken and works read-only.
//
// Every operation runs under the database data's critical section, which the
// lock manager leaves at every level while it sleeps between lock tries.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/storage/file/KDXDatabaseHeader.h"
#include "engine/storage/table/data/KDXDatabaseData.h"

namespace orrivane {

class TKDXDiskPageManager;
class TKDXSystemDirectory;
class TKDXActiveSessionsFile;
class TKDXTableListFile;
class TKDXDatabaseTableLockManager;

class TKDXDiskDatabaseData : public TKDXDatabaseData {
 public:
  explicit TKDXDiskDatabaseData(const TEnv& Env);
  ~TKDXDiskDatabaseData() override;

  // Opens the file at the first connect; the session gets its number (the
  // first free slot in multi-user mode, 0 otherwise), RepairNeeded and the
  // database's MultiUser. 20235 "Cannot open database in multi-user and
  // signle-user mode at the same time" when the session asks for the other
  // mode than the open database's.
  void ConnectSession(TKDXBaseSession* Session) override;
  // Gives the session's number back; the last one rolls back its open
  // transaction and closes the file.
  void DisconnectSession(TKDXBaseSession* Session) override;
  void GetTablesList(TKDXStringList& List) override;
  // A search of GetTablesList (names compared upper-cased): the file's
  // tables, open or not.
  bool TableExists(const std::string& TableName) override;
  // Creates DatabaseFileName with Password, ExtentSize, PageSize and
  // MaxConnections, and leaves it closed.
  void CreateDatabase() override;
  int32_t GetNextObjectID() override;
  // A new, closed TKDXDiskTableData for the cursor's table.
  TKDXTableData* CreateTableData(TKDXCursor& Cursor) override;
  // Multi-user: the session's write locks are escalated first (refused:
  // 20233 "Cannot commit changes. Locks of modified tables failed", nothing
  // committed) and its transaction locks released after; the counters its
  // tables kept in memory are written to its pages first. Flush is passed to
  // the page store, which makes the commit durable before it returns.
  void Commit(int32_t SessionID, bool Flush) override;
  void Rollback(int32_t SessionID) override;
  void FlushBuffers() override;
  // Cuts the free pages after LastUsedPageNo from the end of the file, under
  // the header lock (20232 "Database is locked" when another process holds
  // it); nothing while the file is closed or open read-only.
  void TruncateFile();

  // The catalogue; without an open file 20129 / 20130 / 20131 "Pointer is
  // nil" (AddTable: 20129 too).
  void AddTable(int32_t ObjectID, const std::string& Name, int32_t MetaDataPage, int32_t MostUpdatedPage,
                int32_t LocksPage);
  void GetTable(const std::string& Name, int32_t& ObjectID, int32_t& MetaDataPage, int32_t& MostUpdatedPage,
                int32_t& LocksPage);
  void DeleteTable(const std::string& Name);
  void RenameTable(const std::string& Name, const std::string& NewName);
  // The catalogue lock of all processes (4500 tries 20 ms apart through the
  // environment's clock); 20210 "Database tables are locked", 20211 "Cannot
  // unlock database tables".
  void LockTables();
  void UnlockTables();

  bool IsOpen() const { return FPages != nullptr; }
  bool OwnsAllSlots() const { return FOwnsAllSlots; }
  // Lets record-page reads accept pages of any owner (the repair copy).
  bool GetSkipPageOwnerCheck() const { return FSkipPageOwnerCheck; }
  void SetSkipPageOwnerCheck(bool Value) { FSkipPageOwnerCheck = Value; }
  // Only while the file is open.
  TKDXDiskPageManager* DiskPageManager() const { return FPages.get(); }
  TKDXDatabaseTableLockManager* LockManager() const { return FLocks.get(); }

  // Set before CreateDatabase or the first connect; opening the file
  // replaces the cipher, the sizes and MaxConnections with the file's own.
  // The password is only given, never read back: a session is checked
  // against it, and its text is wiped when the database data goes.
  void SetPassword(const TKDXPassword& Value) { FPassword = Value; }
  // Whether Value is the password given (true when none was given).
  bool PasswordMatches(std::string_view Value) const;
  // The page cipher of the open file.
  TKDXCipherId CipherId() const { return FPassword.CipherId; }
  void WipePassword() { FPassword.Password.Wipe(); }
  int32_t MaxConnections() const { return FMaxConnections; }
  void SetMaxConnections(int32_t Value) { FMaxConnections = Value; }
  uint16_t PageSize() const { return FPageSize; }
  void SetPageSize(uint16_t Value) { FPageSize = Value; }
  uint16_t ExtentSize() const { return FExtentSize; }
  void SetExtentSize(uint16_t Value) { FExtentSize = Value; }

 private:
  void OpenDatabase(TKDXBaseSession& Session);
  void CloseDatabase() noexcept;
  TKDXTableListFile& TableList(int32_t ErrorCode);
  // Whether commit and rollback of the session go through table locks.
  bool HasTableLocks(int32_t SessionID) const;

  TKDXPassword FPassword;
  int32_t FMaxConnections = 500;
  uint16_t FPageSize = 4096;
  uint16_t FExtentSize = 8;
  std::unique_ptr<TKDXDiskPageManager> FPages;
  std::unique_ptr<TKDXSystemDirectory> FDirectory;
  std::unique_ptr<TKDXActiveSessionsFile> FSessions;
  std::unique_ptr<TKDXTableListFile> FTableList;
  std::unique_ptr<TKDXDatabaseTableLockManager> FLocks;
  bool FOwnsAllSlots = false;
  bool FSkipPageOwnerCheck = false;
};

}  // namespace orrivane
