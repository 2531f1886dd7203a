// TKDXSession: a group of database components that datasets find by the
// session's name. Both programs use only the default session "Default",
// made by the engine start-up (KDXEngine.h); a dataset or database that
// names no session, or "default" in any case, uses it.
//
// A session is active while it serves its databases: activation calls
// OnStartup, needs a name ("Session name missing") and activates the
// default session first; deactivation closes (or frees, when the session
// made them itself) its database components. Lock activates the session
// when it is not active.
//
// Errors are the dataset library's EDatabaseError:
//   "Session name missing"
//   "Cannot perform this operation on an active session"
//   "Cannot modify SessionName while AutoSessionName is enabled"
//   "Duplicate session name '%s'"
//   "Cannot enable AutoSessionName property with more than one session on
//    a form or data-module"
//   "Cannot add a session to the form or data-module while session '%s'
//    has AutoSessionName enabled"
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/components/session/KDXComponent.h"
#include "engine/components/session/KDXSessionList.h"

namespace orrivane {

class TKDXDatabase;
class TKDXLocalSession;

class TKDXSession : public TKDXComponent {
 public:
  // Joins the engine's session list (the engine must be started); the
  // first session there is the default session.
  explicit TKDXSession(TKDXComponent* Owner = nullptr);
  ~TKDXSession() override;

  bool Active() const { return FActive; }
  void SetActive(bool Value);
  const std::string& SessionName() const { return FSessionName; }
  void SetSessionName(const std::string& Value);
  // The session's name is its component name, "_" and the lowest free
  // number + 1; the owner's datasets and databases take it, also those
  // added to the owner later.
  bool AutoSessionName() const { return FAutoSessionName; }
  void SetAutoSessionName(bool Value);
  // Given to the database components the session makes itself.
  bool KeepConnections() const { return FKeepConnections; }
  void SetKeepConnections(bool Value) { FKeepConnections = Value; }
  bool IsDefault() const;
  void SetName(const std::string& Value) override;

  using TStartupEvent = std::function<void(TKDXSession&)>;
  void SetOnStartup(TStartupEvent Handler) { FOnStartup = std::move(Handler); }

  // Enters the session lock, then activates the session when needed (an
  // activation that fails leaves the lock again and passes the error on).
  void Lock();
  void Unlock();

  // ---- database components --------------------------------------------
  // Every database component bound to the session, in order of binding.
  int32_t DatabaseCount() const { return static_cast<int32_t>(FDatabases.size()); }
  TKDXDatabase& Databases(int32_t Index) const { return *FDatabases.at(static_cast<size_t>(Index)); }
  void AddDatabase(TKDXDatabase& Database);
  void RemoveDatabase(TKDXDatabase& Database);
  // The first component named Name ignoring case (unnamed ones only when
  // the session made them itself), or null.
  TKDXDatabase* FindDatabase(std::string_view Name);
  // First a component of Owner that shares its handle and has the name,
  // else FindDatabase.
  TKDXDatabase* FindDatabaseOfOwner(std::string_view Name, const TKDXComponent* Owner);
  // The engine session of a connected, handle-sharing component of that
  // name, or null.
  TKDXLocalSession* FindSharedHandle(std::string_view Name);
  // An open database component for Name, made by the session when none is
  // bound to it (KeepConnection from KeepConnections, silent: it asks
  // nothing); one more use of it. A failure frees what was made here.
  TKDXDatabase& OpenDatabase(const std::string& Name, const TKDXComponent* Owner);
  // One use less; at none, without KeepConnection, the component closes
  // (or goes, when the session made it).
  void CloseDatabase(TKDXDatabase& Database);
  // Frees a component the session made itself.
  void FreeImplicitDatabase(TKDXDatabase& Database);

 protected:
  // A dataset or database added to the owner takes the automatic name.
  void Notification(TKDXComponent& Component, TKDXOperation Operation) override;

 private:
  void Activate();
  TStartupEvent FOnStartup;
  void Deactivate();
  // Deactivation: frees the components the session made, closes the others.
  void CloseDatabasesOnDeactivate();
  void MakeAutoName();
  // Gives the session's name to a dataset or database component.
  void PassNameTo(TKDXComponent& Component);

  TKDXSessionList& FList;
  std::string FSessionName;
  bool FActive = false;
  bool FAutoSessionName = false;
  bool FKeepConnections = true;
  bool FRewritingName = false;  // the session itself rewrites SessionName
  int32_t FAutoNumber = -1;
  std::vector<TKDXDatabase*> FDatabases;                // not owned
  std::vector<std::unique_ptr<TKDXDatabase>> FImplicit;  // made by the session
};

// Holds the session lock for a scope: Lock (activating) ... Unlock.
class TKDXSessionLock {
 public:
  explicit TKDXSessionLock(TKDXSession& Session) : FSession(Session) { FSession.Lock(); }
  ~TKDXSessionLock() { FSession.Unlock(); }
  TKDXSessionLock(const TKDXSessionLock&) = delete;
  TKDXSessionLock& operator=(const TKDXSessionLock&) = delete;

 private:
  TKDXSession& FSession;
};

}  // namespace orrivane
