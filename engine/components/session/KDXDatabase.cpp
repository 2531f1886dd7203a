// The database component: connecting, passwords, transactions.
#include "engine/components/session/KDXDatabase.h"

#include <algorithm>

#include "engine/components/dialogs/KDXDialogs.h"
#include "engine/components/session/KDXEngine.h"
#include "engine/components/session/KDXSession.h"
#include "engine/foundation/base/KDXExcept.h"
#include "engine/storage/cursor/KDXDatabaseDataRegistry.h"
#include "engine/storage/cursor/KDXLocalSession.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/FieldNames.h"
#include "platform/rtl/Secret.h"

namespace orrivane {

namespace {

// The engine's answer to a wrong password.
constexpr int32_t IncorrectPassword = 30445;

// The one rule for the special databases: the components take "MEMORY" and
// "TEMP" in any letter case (as a dataset's DatabaseName and InMemory do)
// and hand the engine, which knows them by their exact names, those names.
std::string EngineDatabaseName(const std::string& Name) {
  if (SameName(Name, "MEMORY")) return "MEMORY";
  if (SameName(Name, "TEMP")) return "TEMP";
  return Name;
}

TKDXSession& SessionFor(TKDXComponent* Owner) {
  // Any other owner, null included, puts the component in the default session.
  if (auto* session = dynamic_cast<TKDXSession*>(Owner)) return *session;
  return DefaultSession();
}

}  // namespace

TKDXDatabase::TKDXDatabase(TKDXComponent* Owner) : TKDXComponent(Owner) {
  TKDXSession& session = SessionFor(Owner);
  FSession = &session;
  FSessionName = session.SessionName();
  session.AddDatabase(*this);
  // Announced last, after the session knows the database, so receivers of opInsert find it fully
  // registered.
  AnnounceToOwner();
}

TKDXDatabase::~TKDXDatabase() {
  // Set before Close, so datasets and siblings reached from Close already see a component going
  // away; the base destructor sets it only later.
  BeginDestroy();
  try {
    Close();
  } catch (...) {
    // Closing drops the engine session in any case; nothing to report here.
  }
  // FSession is null after SessionGone found no default session to fall back to.
  if (FSession) FSession->RemoveDatabase(*this);
}

void TKDXDatabase::SetPassword(std::string_view Value) { FPassword = Value; }

void TKDXDatabase::SessionGone() {
  Close();
  FSession = nullptr;
  FSessionName.clear();
  // Once the engine is no longer started, no fallback is sought and the component stays without a
  // session.
  if (!KDXStarted()) return;
  TKDXSession* fallback = Sessions().DefaultSession();
  if (!fallback) return;
  FSession = fallback;
  fallback->AddDatabase(*this);
}

void TKDXDatabase::CheckDatabaseName() const {
  if (FDatabaseName.empty() && !FImplicit) DatabaseError("Database name missing");
}

void TKDXDatabase::CheckInactive() const {
  if (Connected()) DatabaseError("Cannot perform this operation on an open database");
}

void TKDXDatabase::BindToSession(const std::string& Name) {
  TKDXSession& target = Sessions().GetSession(Name);
  if (&target == FSession) return;
  // A session being destroyed is not bound to; the component stays where it was.
  if (target.Destroying()) return;
  try {
    CheckDuplicate(FDatabaseName, target);
  } catch (...) {
    // The clashing name is dropped before the error passes on, so the component does not keep it.
    FDatabaseName.clear();
    throw;
  }
  if (FSession) FSession->RemoveDatabase(*this);
  FSession = &target;
  target.AddDatabase(*this);
}

void TKDXDatabase::CheckDuplicate(const std::string& Name, TKDXSession& In) {
  if (Name.empty()) return;
  TKDXSessionLock lock(In);
  for (int32_t i = 0; i < In.DatabaseCount(); ++i) {
    TKDXDatabase& other = In.Databases(i);
    // Skipped: this component, other names, and pairs in which both sides share a handle, which
    // may use one name together.
    if (&other == this || !SameName(other.FDatabaseName, Name) || (other.HandleShared() && FHandleShared)) continue;
    // An implicit component nobody uses gives way to an explicit one.
    if (other.FImplicit && other.FUseCount == 0) {
      // Only the first clash is handled: the unused implicit component is freed and the check ends
      // without an error.
      In.FreeImplicitDatabase(other);
      return;
    }
    DatabaseErrorFmt("Duplicate database name '%s'", {Name});
  }
}

void TKDXDatabase::SetDatabaseName(const std::string& Value) {
  // An unchanged name returns before CheckInactive, so setting the same name on an open database
  // is no error.
  if (Value == FDatabaseName) return;
  CheckInactive();
  CheckDuplicate(Value, *FSession);
  FDatabaseName = Value;
}

void TKDXDatabase::SetDatabaseFileName(const std::string& Value) {
  if (Value == FDatabaseFileName) return;
  // Unlike the database name, a new file name is not refused while connected; the connection is
  // closed instead.
  Close();
  FDatabaseFileName = Value;
}

void TKDXDatabase::SetSessionName(const std::string& Value) {
  if (Value == FSessionName) return;
  CheckInactive();
  FSessionName = Value;
  // During destruction the name is only recorded, with no rebinding.
  if (!Destroying()) BindToSession(Value);
}

void TKDXDatabase::SetKeepConnection(bool Value) {
  FKeepConnection = Value;
  // Without users the connection closes at once; with users it stays until they are done.
  if (!Value && FUseCount == 0) Close();
}

void TKDXDatabase::Open() {
  if (Connected()) return;
  CheckDatabaseName();
  BindToSession(FSessionName);
  FSession->SetActive(true);
  if (FHandleShared) {
    // A borrowed handle leaves FOwnHandle null and reads nothing back, so ReadOnly, PageSize and
    // the rest keep their set values.
    if (TKDXLocalSession* shared = FSession->FindSharedHandle(FDatabaseName)) {
      FHandle = shared;
      return;
    }
  }
  TKDXSessionLock lock(*FSession);
  // Implicit components skip the file check.
  if (!FImplicit && !DatabaseDataRegistry().Env().Files().Exists(FDatabaseFileName))
    DatabaseErrorFmt("Database file '%s' does not exist", {FDatabaseFileName});
  RemoveRepairLeftovers();
  TSecret password;
  Connect(&password);
  // The password that connected is kept for the repair's own connects; FPassword itself is already
  // wiped by then.
  if (FOwnHandle->RepairNeeded() && !FSilentMode) OfferRepair(password);
  // What the engine granted replaces what was asked for.
  FReadOnly = FOwnHandle->ReadOnly();
  FPageSize = FOwnHandle->PageSize();
  FExtentSize = FOwnHandle->ExtentSize();
  FMaxConnections = FOwnHandle->MaxConnections();
  FCipherId = FOwnHandle->CipherId();
  FHandle = FOwnHandle.get();
}

std::unique_ptr<TKDXLocalSession> TKDXDatabase::CreateSessionHandle() {
  auto handle = std::make_unique<TKDXLocalSession>();
  handle->SetDatabaseName(EngineDatabaseName(FDatabaseName));
  handle->SetDatabaseFileName(FDatabaseFileName);
  handle->SetPassword(FPassword.View(), FCipherId);
  handle->SetPageSize(FPageSize);
  handle->SetExtentSize(FExtentSize);
  handle->SetMaxConnections(FMaxConnections);
  handle->SetReadOnly(FReadOnly);
  handle->SetExclusive(FExclusive);
  handle->SetMultiUser(FMultiUser);
  handle->SetMappedReads(FMappedReads);
  if (FMultiUser) handle->SetSessionName(FSessionName);
  return handle;
}

void TKDXDatabase::Connect(TSecret* Kept) {
  // requests counts password requests. With MaxPasswordRequests 3: connects fail at requests 0, 1
  // and 2 each lead to a request, and a fourth failure at 3 passes on, so at most four connects
  // and three requests.
  for (int32_t requests = 0;; ++requests) {
    std::unique_ptr<TKDXLocalSession> handle = CreateSessionHandle();
    try {
      handle->SetConnected(true);
      if (Kept) *Kept = std::move(FPassword);
      // Wiped whether or not Kept was given, so nothing stays for the next connect.
      FPassword.Wipe();
      FOwnHandle = std::move(handle);
      return;
    } catch (const EKDXException& e) {
      // The failed handle goes before asking; each try builds a fresh one from the settings.
      handle.reset();
      FPassword.Wipe();
      // A limited number of tries: a wrong password is not guessed forever.
      if (e.NativeError() != IncorrectPassword || requests >= MaxPasswordRequests || !RequestPassword()) throw;
    } catch (...) {
      FPassword.Wipe();
      throw;
    }
  }
}

bool TKDXDatabase::RequestPassword() {
  // A handler takes precedence and is called even in SilentMode; it alone decides whether to try
  // again.
  if (FOnPassword) {
    bool proceed = false;
    FOnPassword(*this, proceed);
    return proceed;
  }
  if (FSilentMode) return false;
  IKDXDialogs* dialogs = KDXDialogs();
  if (!dialogs) return false;
  std::string typed;
  bool ok = dialogs->ShowDatabasePasswordDialog("", typed);
  if (ok) SetPassword(typed);
  // The typed text, already copied into FPassword, is wiped before returning.
  WipeSecret(typed);
  return ok;
}

void TKDXDatabase::Close() {
  if (!Connected()) return;
  CloseDataSets();
  // A borrowed handle belongs to the component that made it.
  FHandle = nullptr;
  if (FOwnHandle) {
    std::unique_ptr<TKDXLocalSession> handle = std::move(FOwnHandle);
    handle->SetConnected(false);
  }
  FUseCount = 0;
}

void TKDXDatabase::CloseDataSets() {
  for (size_t i = FDataSets.size(); i > 0; --i) {
    // Walks from the end. Example: of three datasets, the third's Disconnect also removes the
    // second; size becomes 1, so i = 2 is skipped and i = 1 goes on.
    if (i > FDataSets.size()) continue;  // a dataset's disconnect may take others with it
    FDataSets[i - 1]->Disconnect();
  }
}

void TKDXDatabase::AddDataSet(TKDXDatabaseClient& DataSet) {
  if (std::find(FDataSets.begin(), FDataSets.end(), &DataSet) == FDataSets.end()) FDataSets.push_back(&DataSet);
}

void TKDXDatabase::RemoveDataSet(TKDXDatabaseClient& DataSet) {
  FDataSets.erase(std::remove(FDataSets.begin(), FDataSets.end(), &DataSet), FDataSets.end());
}

void TKDXDatabase::PrepareFileOperation() {
  CheckDatabaseName();
  BindToSession(FSessionName);
  FSession->SetActive(true);
  // The connection is checked only after the session is bound and activated.
  CheckInactive();
}

void TKDXDatabase::CreateDatabase() {
  PrepareFileOperation();
  TKDXSessionLock lock(*FSession);
  std::unique_ptr<TKDXLocalSession> handle = CreateSessionHandle();
  // The password is wiped right after the handle takes it; the handle is freed at the end, leaving
  // the component disconnected.
  FPassword.Wipe();
  handle->CreateDatabase();
}

void TKDXDatabase::DeleteDatabase() {
  PrepareFileOperation();
  // The file system refuses a file that is open anywhere: removing it would
  // cut it from under the program using it. The refusal, like any other
  // failure to delete, is not reported.
  DatabaseDataRegistry().Env().Files().Delete(FDatabaseFileName);
}

void TKDXDatabase::TruncateFile() {
  PrepareFileOperation();
  bool exclusive = FExclusive;
  // Exclusive: no other program holds pages of the file or counts its length.
  FExclusive = true;
  try {
    Open();
    FHandle->TruncateDatabaseFile();
  } catch (...) {
    // Exclusive is restored and the file closed on both paths, before the error passes on or after
    // success.
    FExclusive = exclusive;
    Close();
    throw;
  }
  FExclusive = exclusive;
  Close();
}

void TKDXDatabase::GetTablesList(TKDXStringList& List) {
  bool wasConnected = Connected();
  try {
    Open();
    FHandle->GetTablesList(List);
  } catch (const Exception&) {
    // The list stays as far as it got.
  }
  // Closes only a connection this call opened itself.
  if (!wasConnected) Close();
}

bool TKDXDatabase::TableExists(const std::string& TableName) {
  Open();
  return FHandle->TableExists(TableName);
}

bool TKDXDatabase::Exists() { return DatabaseDataRegistry().Env().Files().Exists(FDatabaseFileName); }

void TKDXDatabase::StartTransaction() {
  if (!Connected()) DatabaseError("Cannot perform this operation on a closed database");
  // A second transaction on the same engine session is refused, not nested.
  if (FHandle->InTransaction()) DatabaseError("Database is already within a transaction");
  FHandle->StartTransaction();
}

void TKDXDatabase::Commit(bool Flush) {
  if (!Connected()) DatabaseError("Cannot perform this operation on a closed database");
  FHandle->Commit(Flush);
}

void TKDXDatabase::Rollback() {
  if (!Connected()) DatabaseError("Cannot perform this operation on a closed database");
  FHandle->Rollback();
}

// Closed gives false without touching the null handle.
bool TKDXDatabase::InTransaction() const { return Connected() && FHandle->InTransaction(); }

}  // namespace orrivane
