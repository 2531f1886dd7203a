// Creating, opening and closing a database file, its sessions and its
// catalogue, and commits wrapped in table locks.
#include "engine/storage/disk/KDXDiskDatabaseData.h"

#include <algorithm>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/storage/disk/KDXDiskTableData.h"
#include "engine/storage/file/KDXHeaderLock.h"
#include "engine/storage/file/KDXRetryCall.h"
#include "engine/storage/lock/KDXDatabaseTableLockManager.h"
#include "engine/storage/page/KDXDiskPageManager.h"
#include "engine/storage/sysfile/KDXActiveSessionsFile.h"
#include "engine/storage/sysfile/KDXSystemDirectory.h"
#include "engine/storage/sysfile/KDXTableListFile.h"
#include "engine/storage/table/cursor/KDXBaseSession.h"
#include "engine/storage/table/cursor/KDXCursor.h"
#include "engine/storage/table/data/KDXTableData.h"
#include "platform/rtl/Secret.h"
#include "platform/rtl/TextServices.h"

namespace orrivane {

namespace {
using Guard = std::lock_guard<TCriticalSection>;
}  // namespace

TKDXDiskDatabaseData::TKDXDiskDatabaseData(const TEnv& Env) : TKDXDatabaseData(Env) {}

TKDXDiskDatabaseData::~TKDXDiskDatabaseData() { CloseDatabase(); }

void TKDXDiskDatabaseData::CreateDatabase() {
  Guard guard(CriticalSection());
  // The objects live only for the creation: the new file is left closed
  // and the first connect opens it.
  TKDXDiskPageManager pages(Env());
  pages.CreateDatabaseFile(DatabaseFileName(), FPassword, ExtentSize(), PageSize());
  TKDXSystemDirectory directory(pages);
  TKDXActiveSessionsFile sessions(pages);
  TKDXTableListFile tables(pages);
  try {
    directory.CreateSystemDirectory();
    directory.AddEntry(TKDXSystemDirectory::SessionsFile, sessions.CreateSessionsFile(MaxConnections()));
    directory.AddEntry(TKDXSystemDirectory::TableListFile, tables.CreateTableListFile());
    directory.SaveSystemDirectory();
    pages.CommitSession(SystemSessionID);
  } catch (...) {
    pages.RollbackSession(SystemSessionID);
    throw;
  }
}

void TKDXDiskDatabaseData::OpenDatabase(TKDXBaseSession& Session) {
  try {
    FPages = std::make_unique<TKDXDiskPageManager>(Env());
    TKDXDatabaseOpenMode mode{
        .MultiUser = Session.MultiUser(), .Exclusive = Session.Exclusive(), .ReadOnly = ReadOnly() != 0};
    FPages->OpenDatabaseFile(DatabaseFileName(), FPassword, mode);
    SetMultiUser(mode.MultiUser);
    SetReadOnly(mode.ReadOnly);
    FPassword.CipherId = FPages->Header().CipherId();
    SetPageSize(FPages->PageSize());
    SetExtentSize(FPages->Header().ExtentSize());
    FDirectory = std::make_unique<TKDXSystemDirectory>(*FPages);
    FDirectory->OpenSystemDirectory();
    FSessions = std::make_unique<TKDXActiveSessionsFile>(*FPages);
    FSessions->OpenSessionsFile(FDirectory->FindEntry(TKDXSystemDirectory::SessionsFile));
    SetMaxConnections(FSessions->MaxConnections());
    FTableList = std::make_unique<TKDXTableListFile>(*FPages);
    FTableList->OpenTableListFile(FDirectory->FindEntry(TKDXSystemDirectory::TableListFile));
    FTableList->LoadTableList();
    FLocks = std::make_unique<TKDXDatabaseTableLockManager>(*FPages, FMaxConnections);
    FLocks->SetOuterSection(&CriticalSection());
    SetPageManager(FPages.get());
    Session.SetRepairNeeded(mode.RepairNeeded);
  } catch (...) {
    CloseDatabase();
    throw;
  }
}

void TKDXDiskDatabaseData::CloseDatabase() noexcept {
  SetPageManager(nullptr);
  FLocks.reset();
  FTableList.reset();
  FSessions.reset();
  FDirectory.reset();
  // Closing gives back the file and its locks; nothing may escape a close
  // that also runs from the destructor.
  try {
    if (FPages) FPages->CloseDatabaseFile();
  } catch (...) {
  }
  FPages.reset();
  FOwnsAllSlots = false;
}

bool TKDXDiskDatabaseData::PasswordMatches(std::string_view Value) const {
  return FPassword.Password.empty() || SecretsEqual(Value, FPassword.Password.View());
}

void TKDXDiskDatabaseData::ConnectSession(TKDXBaseSession* Session) {
  Guard guard(CriticalSection());
  if (!FPages) OpenDatabase(*Session);
  try {
    if (Session->MultiUser() != (MultiUser() != 0))
      throw EKDXException(20235, "Cannot open database in multi-user and signle-user mode at the same time");
    if (MultiUser()) {
      Session->SetSessionID(FSessions->ConnectSession());
    } else {
      Session->SetSessionID(0);
      if (!FOwnsAllSlots) {
        FOwnsAllSlots = FSessions->LockAllSessions();
        // Holding every slot keeps all other processes out: the maps of free
        // space change only here, and their pages need not be read again.
        FPages->FreeSpace().SetMapsPrivate(FOwnsAllSlots);
        // Another process holds the file single-user: look, do not touch,
        // and check cached pages against the disk as a read-only open does,
        // since that process writes while this one reads.
        if (!FOwnsAllSlots) {
          SetReadOnly(1);
          FPages->SetMultiUser(true);
        }
      }
    }
  } catch (...) {
    // A refused first session must not leave the file open (and its locks
    // held) with nobody connected.
    if (Sessions().empty()) CloseDatabase();
    throw;
  }
  Session->SetReadOnly(ReadOnly() != 0);
  JoinSession(Session);
}

void TKDXDiskDatabaseData::DisconnectSession(TKDXBaseSession* Session) {
  Guard guard(CriticalSection());
  if (!Sessions().empty() && FSessions) {
    if (MultiUser())
      FSessions->DisconnectSession(Session->SessionID());
    else if (FOwnsAllSlots && Sessions().size() == 1) {
      FPages->FreeSpace().SetMapsPrivate(false);
      FSessions->UnlockAllSessions();
      FOwnsAllSlots = false;
    }
  }
  LeaveSession(Session);
  if (Sessions().empty()) {
    if (Session->InTransaction()) Session->Rollback();
    CloseDatabase();
  }
}

void TKDXDiskDatabaseData::GetTablesList(TKDXStringList& List) {
  Guard guard(CriticalSection());
  List.clear();
  if (FTableList) FTableList->GetTablesList(List);
}

bool TKDXDiskDatabaseData::TableExists(const std::string& TableName) {
  Guard guard(CriticalSection());
  TKDXStringList names;
  GetTablesList(names);
  return std::any_of(names.begin(), names.end(), [&](const std::string& Name) { return SameTextA(Name, TableName); });
}

int32_t TKDXDiskDatabaseData::GetNextObjectID() {
  Guard guard(CriticalSection());
  if (!FPages) throw EKDXException(20129, "Pointer is nil");
  return FPages->Header().GetNextObjectID();
}

TKDXTableData* TKDXDiskDatabaseData::CreateTableData(TKDXCursor& Cursor) {
  Guard guard(CriticalSection());
  return AdoptTableData(std::make_unique<TKDXDiskTableData>(this, Cursor.TableName()));
}

void TKDXDiskDatabaseData::Commit(int32_t SessionID, bool Flush) {
  Guard guard(CriticalSection());
  const bool locked = HasTableLocks(SessionID);
  if (locked && !FLocks->EscalateTransactionLocks(SessionID))
    throw EKDXException(20233, "Cannot commit changes. Locks of modified tables failed");
  // The counters the transaction's changes kept in memory join its pages.
  for (const auto& table : TableDatas())
    if (auto* disk = dynamic_cast<TKDXDiskTableData*>(table.get())) disk->WriteKeptCounters(SessionID);
  TKDXDatabaseData::Commit(SessionID, Flush);
  if (locked) FLocks->ReleaseTransactionLocks(SessionID);
}

bool TKDXDiskDatabaseData::HasTableLocks(int32_t SessionID) const {
  // The system session (catalogue changes) takes no table locks and has no
  // lock list: asking for one would be refused as a slot out of range.
  return MultiUser() && FLocks && SessionID >= 0;
}

void TKDXDiskDatabaseData::Rollback(int32_t SessionID) {
  Guard guard(CriticalSection());
  if (HasTableLocks(SessionID)) FLocks->ReleaseTransactionLocks(SessionID);
  TKDXDatabaseData::Rollback(SessionID);
}

void TKDXDiskDatabaseData::FlushBuffers() {
  Guard guard(CriticalSection());
  if (FPages) FPages->FlushFileBuffers();
}

void TKDXDiskDatabaseData::TruncateFile() {
  Guard guard(CriticalSection());
  if (!FPages || ReadOnly() != 0) return;
  // The free-space maps reload the counters under this lock before every
  // allocation, so they see the shorter file.
  TKDXHeaderLock lock(FPages->Header(), 20232);
  // A commit another process left cut short keeps its record past the last
  // page: it is undone before the file is cut.
  FPages->UndoCommitCutShort(1);
  FPages->Header().TruncateFile();
}

TKDXTableListFile& TKDXDiskDatabaseData::TableList(int32_t ErrorCode) {
  if (!FTableList) throw EKDXException(ErrorCode, "Pointer is nil");
  return *FTableList;
}

void TKDXDiskDatabaseData::AddTable(int32_t ObjectID, const std::string& Name, int32_t MetaDataPage,
                                    int32_t MostUpdatedPage, int32_t LocksPage) {
  Guard guard(CriticalSection());
  TKDXTableListFile& list = TableList(20129);
  list.AddTable(ObjectID, Name, MetaDataPage, MostUpdatedPage, LocksPage);
  list.SaveTableList();
}

void TKDXDiskDatabaseData::GetTable(const std::string& Name, int32_t& ObjectID, int32_t& MetaDataPage,
                                    int32_t& MostUpdatedPage, int32_t& LocksPage) {
  Guard guard(CriticalSection());
  TKDXTableListFile& list = TableList(20129);
  // Another process may have changed the catalogue since it was read.
  list.LoadTableList();
  list.GetTable(Name, ObjectID, MetaDataPage, MostUpdatedPage, LocksPage);
}

void TKDXDiskDatabaseData::DeleteTable(const std::string& Name) {
  Guard guard(CriticalSection());
  TKDXTableListFile& list = TableList(20130);
  list.DeleteTable(Name);
  list.SaveTableList();
}

void TKDXDiskDatabaseData::RenameTable(const std::string& Name, const std::string& NewName) {
  Guard guard(CriticalSection());
  TKDXTableListFile& list = TableList(20131);
  list.RenameTable(Name, NewName);
  list.SaveTableList();
}

void TKDXDiskDatabaseData::LockTables() {
  Guard guard(CriticalSection());
  if (!FPages) throw EKDXException(20129, "Pointer is nil");
  TKDXDatabaseHeader& header = FPages->Header();
  if (!RetryCall(Env().Time(), FileAreaLockTries, FileAreaLockSleepMs, [&] { return header.LockTablesByte(); }))
    throw EKDXException(20210, "Database tables are locked");
  // Under the lock the catalogue is read as the last holder left it.
  if (FTableList) {
    try {
      FTableList->LoadTableList();
    } catch (...) {
      header.UnlockTablesByte();
      throw;
    }
  }
}

void TKDXDiskDatabaseData::UnlockTables() {
  Guard guard(CriticalSection());
  if (!FPages || !FPages->Header().UnlockTablesByte()) throw EKDXException(20211, "Cannot unlock database tables");
}

}  // namespace orrivane
