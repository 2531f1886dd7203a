// TKDXDatabase: the component through which datasets reach one database:
// a file, the in-memory database "MEMORY" or the temporary database "TEMP".
// Datasets find it in its session by DatabaseName; while connected it owns
// one engine session (TKDXLocalSession) that all its datasets share.
//
// "MEMORY" and "TEMP" in any letter case name the special databases: the
// component hands the engine (which knows them by their exact names) those
// names, so "memory", "Memory" and "MEMORY" reach one in-memory database.
// Such a component needs no file.
//
// Passwords. A password is supplied at run time for one connect only: set
// it with SetPassword before Open, or give it when asked (OnPassword, else
// the registered password dialog unless SilentMode). It is handed to the
// engine session and wiped; the component never keeps, logs or shows it.
// A wrong password is asked for again at most MaxPasswordRequests times,
// then the engine's error passes on.
//
// Errors (the dataset library's EDatabaseError unless a code is given):
//   "Database name missing"                       Open of an explicit component without a name
//   "Database file '%s' does not exist"           Open of a missing file
//   "Database open error", "Cannot create database"  no engine session
//   "Cannot perform this operation on an open database"  name, session,
//                                                 create, delete or truncate
//                                                 while connected
//   "Cannot perform this operation on a closed database"  transactions
//   "Database is already within a transaction"
//   "Duplicate database name '%s'"
//   EKDXException 20002 "Invalid session name '%s'"
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/components/session/KDXOperationEvents.h"
#include "engine/components/session/KDXComponent.h"
#include "engine/components/session/KDXSessionBound.h"
#include "engine/storage/meta/KDXIndexDefs.h"
#include "platform/rtl/Secret.h"

namespace orrivane {

class TKDXLocalSession;
class TKDXSession;

// What a database component asks of the datasets that work through it: to
// let go of it when it closes (the dataset components).
class TKDXDatabaseClient {
 public:
  virtual void Disconnect() = 0;

 protected:
  ~TKDXDatabaseClient() = default;
};

class TKDXDatabase : public TKDXComponent, public TKDXSessionBound {
 public:
  static constexpr int32_t MaxPasswordRequests = 3;

  // The session is Owner when that is a TKDXSession, else the default one.
  explicit TKDXDatabase(TKDXComponent* Owner = nullptr);
  ~TKDXDatabase() override;

  // Always "5.17 " (the engine's version and one space).
  static std::string CurrentVersion() { return "5.17 "; }

  bool Connected() const { return FHandle != nullptr; }
  void SetConnected(bool Value) { Value ? Open() : Close(); }
  void Open();
  void Close();

  const std::string& DatabaseName() const { return FDatabaseName; }
  void SetDatabaseName(const std::string& Value);
  const std::string& DatabaseFileName() const { return FDatabaseFileName; }
  void SetDatabaseFileName(const std::string& Value);
  const std::string& SessionName() const override { return FSessionName; }
  void SetSessionName(const std::string& Value) override;
  // The password for the next connect; wiped once handed to the engine.
  void SetPassword(std::string_view Value);

  // Settings of the connection (set before Open). ReadOnly, after a
  // connect: what the engine granted.
  bool Exclusive() const { return FExclusive; }
  void SetExclusive(bool Value) { FExclusive = Value; }
  bool ReadOnly() const { return FReadOnly; }
  void SetReadOnly(bool Value) { FReadOnly = Value; }
  bool HandleShared() const { return FHandleShared; }
  void SetHandleShared(bool Value) { FHandleShared = Value; }
  bool MultiUser() const { return FMultiUser; }
  void SetMultiUser(bool Value) { FMultiUser = Value; }
  // True: the component asks nothing of the user itself: no password
  // dialog (OnPassword is still called) and no offer to repair.
  bool SilentMode() const { return FSilentMode; }
  void SetSilentMode(bool Value) { FSilentMode = Value; }
  bool DisableTempFiles() const { return FDisableTempFiles; }
  void SetDisableTempFiles(bool Value) { FDisableTempFiles = Value; }
  // False: the file is read through system calls only, never through a
  // memory mapping (for every component of the process that shares the
  // file's open database, when this one opens it first). The environment's
  // setting (TEnv::MappedReads, ORRIVANE_MAPPED_READS=0) turns them off too.
  bool MappedReads() const { return FMappedReads; }
  void SetMappedReads(bool Value) { FMappedReads = Value; }
  int32_t MaxConnections() const { return FMaxConnections; }
  void SetMaxConnections(int32_t Value) { FMaxConnections = Value; }
  // Settings of a file this component creates; read back after a connect.
  int32_t PageSize() const { return FPageSize; }
  void SetPageSize(int32_t Value) { FPageSize = Value; }
  int32_t ExtentSize() const { return FExtentSize; }
  void SetExtentSize(int32_t Value) { FExtentSize = Value; }
  uint8_t CipherId() const { return FCipherId; }
  void SetCipherId(uint8_t Value) { FCipherId = Value; }
  bool KeepConnection() const { return FKeepConnection; }
  void SetKeepConnection(bool Value);

  // Asked for a password (Continue preset false: true tries again with the
  // password the handler set through SetPassword).
  using TPasswordEvent = std::function<void(TKDXDatabase&, bool& Continue)>;
  void SetOnPassword(TPasswordEvent Handler) { FOnPassword = std::move(Handler); }

  // Creates the file from the settings; the component stays disconnected.
  void CreateDatabase();
  // Removes the file DatabaseFileName. A file that cannot be removed stays
  // and nothing is reported; among such files is one that any program (this
  // one included) holds open.
  void DeleteDatabase();
  // Opens the file exclusively, cuts the free pages at its end and closes
  // it again (also on failure); Exclusive keeps its value.
  void TruncateFile();
  // The tables of the database (connecting for the call when needed; an
  // error leaves the list as far as it got).
  void GetTablesList(TKDXStringList& List);
  // Whether the table exists; connects when needed and stays connected.
  // Errors pass on: an error is not an answer.
  bool TableExists(const std::string& TableName);
  // Whether DatabaseFileName exists.
  bool Exists();

  // ---- repair and conversion (KDXDatabaseRepair.cpp; contracts in
  // KDXDatabaseRepair.h) -----------------------------------------------------
  // Asked whether to repair a file that needs it (DoRepair preset false).
  using TNeedRepairEvent = std::function<void(TKDXDatabase&, bool& DoRepair)>;
  void SetOnNeedRepair(TNeedRepairEvent Handler) { FOnNeedRepair = std::move(Handler); }
  void SetBeforeRepair(TKDXDataSetNotifyEvent Handler) { FBeforeRepair = std::move(Handler); }
  void SetAfterRepair(TKDXDataSetNotifyEvent Handler) { FAfterRepair = std::move(Handler); }
  void SetOnRepairProgress(TKDXProgressEvent Handler) { FOnRepairProgress = std::move(Handler); }
  bool AskRepair();
  bool NotifyOldFormat();
  void RepairByCopy(std::string& ErrorText);
  bool CopyAllTables(const std::string& TargetFile, std::string& ErrorText);

  void StartTransaction();
  void Commit(bool Flush);
  void Rollback();
  bool InTransaction() const;

  int32_t DataSetCount() const { return static_cast<int32_t>(FDataSets.size()); }
  TKDXSession& Session() const { return *FSession; }
  // The engine session while connected (own or borrowed), else null.
  TKDXLocalSession* Handle() const { return FHandle; }

  // ---- what sessions and datasets use ------------------------------------
  bool Implicit() const { return FImplicit; }
  void SetImplicit(bool Value) { FImplicit = Value; }
  int32_t& UseCount() { return FUseCount; }
  void AddDataSet(TKDXDatabaseClient& DataSet);
  void RemoveDataSet(TKDXDatabaseClient& DataSet);
  // Binds the component to the session named Name (20002 for none)
  // without activating it.
  void BindToSession(const std::string& Name);
  // The bound session goes: the component closes and falls back to the
  // default session (to none when the default session itself goes).
  void SessionGone();

 private:
  void CheckDatabaseName() const;
  TPasswordEvent FOnPassword;
  TNeedRepairEvent FOnNeedRepair;
  TKDXDataSetNotifyEvent FBeforeRepair, FAfterRepair;
  TKDXProgressEvent FOnRepairProgress;
  void CheckInactive() const;
  // What the file operations check first: a name, the bound session
  // (activated), and no connection.
  void PrepareFileOperation();
  void CheckDuplicate(const std::string& Name, TKDXSession& In);
  std::unique_ptr<TKDXLocalSession> CreateSessionHandle();
  // Kept, when given, receives the password that connected.
  void Connect(TSecret* Kept = nullptr);
  bool RequestPassword();
  void CloseDataSets();
  // Open's offer to repair or convert the file just connected to, and the
  // reconnect afterwards (KDXDatabaseRepair.cpp); Password is the one that
  // connect took, for the repair's own connects.
  void OfferRepair(const TSecret& Password);
  void RepairProgress(int32_t Percent, bool& Continue);
  // RepairByCopy's steps: the copy of the snapshot into Copy, and the
  // copy's taking the database's place (Release gives up the hold on the
  // database file).
  bool CopySnapshot(const std::string& Snapshot, const std::string& Copy, std::string& ErrorText);
  void ReplaceByCopy(const std::string& Copy, std::string& ErrorText, const std::function<void()>& Release);
  // Removes what killed repairs of the file left beside it, when no other
  // connection writes the file (KDXDatabaseRepair.cpp).
  void RemoveRepairLeftovers();
  // CopyAllTables' steps (KDXDatabaseRepair.cpp): the source connected
  // exclusively, the new file made with the source's geometry and cipher,
  // each table repaired (in a repair) and copied, the copy closed and cut.
  // A step answering false ends the copy with false.
  struct TCopyRun;
  void OpenCopySource(const TSecret& Password);
  std::unique_ptr<TKDXDatabase> CreateCopyTarget(const std::string& TargetFile, const TSecret& Password) const;
  bool CopyOneTable(TCopyRun& Run, int32_t No);
  bool RepairAndCopyTable(TCopyRun& Run, int32_t No);
  bool FinishCopy(TCopyRun& Run);

  TKDXSession* FSession = nullptr;  // not owned
  std::string FDatabaseName;
  std::string FDatabaseFileName;
  std::string FSessionName;
  TSecret FPassword;  // for the next connect only
  bool FExclusive = false;
  bool FReadOnly = false;
  bool FHandleShared = false;
  bool FMultiUser = false;
  bool FSilentMode = false;
  bool FDisableTempFiles = false;
  bool FMappedReads = true;
  int32_t FMaxConnections = 500;
  int32_t FPageSize = 4096;
  int32_t FExtentSize = 8;
  uint8_t FCipherId = 0;
  bool FKeepConnection = true;
  bool FImplicit = false;
  int32_t FUseCount = 0;
  std::unique_ptr<TKDXLocalSession> FOwnHandle;
  TKDXLocalSession* FHandle = nullptr;  // FOwnHandle or a borrowed one
  std::vector<TKDXDatabaseClient*> FDataSets;  // not owned
  bool FRepairing = false;  // while a repair or conversion of this component runs
  TKDXOperationWait FWait;  // of a running repair
};

// Makes a database component silent for a scope and gives it back its own
// setting afterwards (for work that must ask nothing of the user). A null
// component is left alone.
class TKDXSilentScope {
 public:
  explicit TKDXSilentScope(TKDXDatabase* Database) : FDatabase(Database) {
    if (!FDatabase) return;
    FWasSilent = FDatabase->SilentMode();
    FDatabase->SetSilentMode(true);
  }
  ~TKDXSilentScope() {
    if (FDatabase) FDatabase->SetSilentMode(FWasSilent);
  }
  TKDXSilentScope(const TKDXSilentScope&) = delete;
  TKDXSilentScope& operator=(const TKDXSilentScope&) = delete;

 private:
  TKDXDatabase* FDatabase;
  bool FWasSilent = false;
};

}  // namespace orrivane
