/*
 * Joins a session to the database data the whole process shares, and leaves it. Lookup, creation,
 * connect and disconnect all run under the registry's mutex. A session matches a database data
 * either by the special names "MEMORY" and "TEMP" or, for a disk database, by file identity
 * together with the upper-cased session name. On a miss, a disk database data is made from the
 * session's own settings. After a successful connect the session takes on the database's settings
 * and wipes its password text. Commit and Rollback pass the session's ID to the database data, and
 * both require an open transaction.
 */
#include "engine/storage/cursor/KDXLocalSession.h"

#include <mutex>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/storage/cursor/KDXDatabaseDataRegistry.h"
#include "engine/storage/disk/KDXDiskDatabaseData.h"
#include "engine/storage/page/KDXDiskPageManager.h"
#include "engine/storage/table/data/KDXDatabaseData.h"
#include "engine/storage/table/data/KDXTableData.h"
#include "platform/rtl/CheckedMath.h"
#include "platform/rtl/Secret.h"
#include "platform/rtl/TextServices.h"

namespace orrivane {

namespace {

// Only these exact upper-case spellings are special; "Memory" falls through to the disk path in
// Matches.
bool IsSpecialName(const std::string& DatabaseName) { return DatabaseName == "MEMORY" || DatabaseName == "TEMP"; }

// Two names of one file; a name that reaches no file is only the same as
// the very same name.
bool SameFile(FileSystem& Files, const std::string& A, const std::string& B) {
  FileIdentity a, b;
  // When both names reach a file, their identities decide; otherwise only equal strings match, for
  // example two spellings of a file not yet created are different.
  if (Files.Identify(A, a) == 0 && Files.Identify(B, b) == 0) return a == b;
  return A == B;
}

}  // namespace

TKDXLocalSession::~TKDXLocalSession() {
  try {
    // A failure while leaving the database data is dropped, so the wipe below still runs.
    SetConnected(false);
  } catch (const std::exception&) {
    // A destructor must not throw; the registry frees what is left.
  }
  FPassword.Password.Wipe();
}

TKDXDiskDatabaseData* TKDXLocalSession::Disk() const { return dynamic_cast<TKDXDiskDatabaseData*>(FDatabaseData); }

void TKDXLocalSession::TruncateDatabaseFile() {
  if (TKDXDiskDatabaseData* disk = Disk()) disk->TruncateFile();
}

int TKDXLocalSession::StorageWriteFailure() const {
  TKDXDiskDatabaseData* disk = Disk();
  TKDXDiskPageManager* pages = disk ? disk->DiskPageManager() : nullptr;
  return pages ? pages->Header().File().WriteFailure() : 0;
}

bool TKDXLocalSession::Matches(TKDXDatabaseData& Database) const {
  // The database data's file name is upper-cased here but the session's name is not, so "MEMORY"
  // matches a database data named "memory", while a session named "memory" never takes this
  // branch.
  if (IsSpecialName(DatabaseName())) return UpperA(Database.DatabaseFileName()) == DatabaseName();
  // "memory" or "temp" in other letter cases name disk databases.
  if (!dynamic_cast<TKDXDiskDatabaseData*>(&Database)) return false;
  return UpperA(Database.SessionName()) == UpperA(SessionName()) &&
         SameFile(DatabaseDataRegistry().Env().Files(), Database.DatabaseFileName(), DatabaseFileName());
}

TKDXDatabaseData* TKDXLocalSession::FindDatabaseData() const {
  TKDXDatabaseDataRegistry& registry = DatabaseDataRegistry();
  std::lock_guard lock(registry.Mutex());
  for (const auto& database : registry.Items())
    if (Matches(*database)) return database.get();
  return nullptr;
}

TKDXDatabaseData* TKDXLocalSession::FindOrCreateDatabaseData() {
  TKDXDatabaseDataRegistry& registry = DatabaseDataRegistry();
  std::lock_guard lock(registry.Mutex());
  if (TKDXDatabaseData* found = FindDatabaseData()) return found;
  std::unique_ptr<TKDXDiskDatabaseData> disk = registry.MakeDiskDatabaseData(FMappedReads);
  disk->SetDatabaseFileName(DatabaseFileName());
  disk->SetReadOnly(ReadOnly());
  // Zero or negative keeps the database data's own limit.
  if (MaxConnections() > 0) disk->SetMaxConnections(MaxConnections());
  disk->SetPassword(FPassword);
  disk->SetPageSize(CheckedCast<uint16_t>(FPageSize));
  disk->SetExtentSize(CheckedCast<uint16_t>(FExtentSize));
  disk->SetSessionName(SessionName());
  return registry.Add(std::move(disk));
}

void TKDXLocalSession::SetConnected(bool Value) {
  if (Value == GetConnected()) return;
  TKDXDatabaseDataRegistry& registry = DatabaseDataRegistry();
  std::lock_guard lock(registry.Mutex());
  if (!Value) {
    TKDXDatabaseData* database = FDatabaseData;
    // Cleared before DisconnectSession, so the session reads as disconnected even if that call
    // raises.
    FDatabaseData = nullptr;
    database->DisconnectSession(this);
    // Only disk database data is freed, and only when no session uses it any more; "MEMORY" and
    // "TEMP" stay registered.
    if (dynamic_cast<TKDXDiskDatabaseData*>(database) && database->FreeIfUnused()) registry.Free(database);
    return;
  }
  TKDXDatabaseData* database = FindOrCreateDatabaseData();
  auto* disk = dynamic_cast<TKDXDiskDatabaseData*>(database);
  // Checked before the session joins: a wrong password must leave nothing
  // of the session in the database.
  if (disk && disk->IsOpen() && disk->DiskPageManager()->Header().IsEncrypted() && !disk->PasswordMatches(FPassword.Password.View()))
    throw EKDXException(20298, "Database password is invalid.");
  try {
    database->ConnectSession(this);
  } catch (...) {
    // A database data made for this connect must not outlive it.
    if (disk && database->FreeIfUnused()) registry.Free(database);
    throw;
  }
  FDatabaseData = database;
  // These values come from the database, not from the session's requests: after connecting,
  // PageSize reports the file's page size.
  SetReadOnly(database->ReadOnly() != 0);
  if (disk) {
    FPassword.CipherId = disk->CipherId();
    FPageSize = disk->PageSize();
    FExtentSize = disk->ExtentSize();
    SetMaxConnections(disk->MaxConnections());
  }
  // The database data keeps what it needs to open its file; the session's
  // copy is of no further use.
  FPassword.Password.Wipe();
}

bool TKDXLocalSession::GetSkipPageOwnerCheck() {
  TKDXDiskDatabaseData* disk = Disk();
  return disk && disk->GetSkipPageOwnerCheck();
}

void TKDXLocalSession::SetSkipPageOwnerCheck(bool Value) {
  if (TKDXDiskDatabaseData* disk = Disk()) disk->SetSkipPageOwnerCheck(Value);
}

void TKDXLocalSession::CreateDatabase() {
  TKDXDatabaseDataRegistry& registry = DatabaseDataRegistry();
  std::lock_guard lock(registry.Mutex());
  if (FindDatabaseData()) throw EKDXException(20092, "Cannot create database. Database is already open");
  TKDXDatabaseData* database = FindOrCreateDatabaseData();
  // Frees the database data on every exit, whether CreateDatabase succeeds or raises, so the new
  // file is left closed and unregistered.
  struct TFree {
    TKDXDatabaseDataRegistry& Registry;
    TKDXDatabaseData* Database;
    ~TFree() { Registry.Free(Database); }
  } free{registry, database};
  database->CreateDatabase();
}

void TKDXLocalSession::GetTablesList(TKDXStringList& List) {
  // The looked-up or newly made database data stays registered without this session joining it.
  TKDXDatabaseData* database = FDatabaseData ? FDatabaseData : FindOrCreateDatabaseData();
  database->GetTablesList(List);
}

bool TKDXLocalSession::TableExists(const std::string& TableName) {
  TKDXDatabaseData* database = FDatabaseData ? FDatabaseData : FindOrCreateDatabaseData();
  return database->TableExists(TableName);
}

void TKDXLocalSession::CheckTransaction() const {
  if (!InTransaction())
    throw EKDXException(20229, "Database is not within a transaction. Cannot perform operation");
}

void TKDXLocalSession::StartTransaction() { EnterTransaction(); }

void TKDXLocalSession::Commit(bool Flush) {
  CheckTransaction();
  // A failed transaction is rolled back before the exception is raised, so the transaction is
  // already closed when the caller sees 10516.
  if (TransactionFailed()) {
    // Committing would store the half of a change that failed: the whole
    // transaction goes instead, and the caller learns why.
    Rollback();
    throw EKDXException(10516, "Cannot commit changes. A change of the transaction failed and the transaction was rolled back");
  }
  // With no database data, only the session's transaction state is left.
  if (FDatabaseData) FDatabaseData->Commit(SessionID(), Flush);
  LeaveTransaction();
}

void TKDXLocalSession::Rollback() {
  CheckTransaction();
  if (FDatabaseData) FDatabaseData->Rollback(SessionID());
  LeaveTransaction();
}

void TKDXLocalSession::FlushBuffers() {
  if (FDatabaseData) FDatabaseData->FlushBuffers();
}

}  // namespace orrivane
