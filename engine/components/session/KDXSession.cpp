// Session components: naming, activation and the session lock.
#include "engine/components/session/KDXSession.h"

#include "engine/components/session/KDXDatabase.h"
#include "engine/components/session/KDXEngine.h"
#include "platform/data/DatabaseError.h"
#include "platform/data/FieldNames.h"
#include "platform/rtl/Format.h"

namespace orrivane {

namespace {

// The other session component of Owner, when there is one.
TKDXSession* OtherSessionOf(const TKDXComponent* Owner, const TKDXSession* Self, bool WithAutoName) {
  // Returns the first session among Owner's components that is not Self. With WithAutoName, only a
  // session with AutoSessionName enabled counts.
  if (!Owner) return nullptr;
  for (TKDXComponent* component : Owner->Components()) {
    auto* session = dynamic_cast<TKDXSession*>(component);
    if (session && session != Self && (!WithAutoName || session->AutoSessionName())) return session;
  }
  return nullptr;
}

}  // namespace

// FList comes from Sessions(), which raises when the engine is not started. The check against an
// auto-named sibling runs before joining the list, so a refused session is never added.
TKDXSession::TKDXSession(TKDXComponent* Owner) : TKDXComponent(Owner), FList(Sessions()) {
  if (TKDXSession* other = OtherSessionOf(Owner, this, true))
    DatabaseErrorFmt("Cannot add a session to the form or data-module while session '%s' has AutoSessionName enabled",
                     {other->Name()});
  FList.AddSession(*this);
}

TKDXSession::~TKDXSession() {
  BeginDestroy();
  try {
    SetActive(false);
  } catch (...) {
    // A database that fails to close must not keep the session alive.
  }
  // The auto number goes back under the session lock so the list can hand it out again.
  if (FAutoNumber >= 0) {
    std::lock_guard guard(FList.SessionLock());
    FList.ReleaseAutoNumber(FAutoNumber);
  }
  FList.RemoveSession(*this);
  // Components still bound (made by the program) fall back to the default.
  std::vector<TKDXDatabase*> left = FDatabases;
  FDatabases.clear();
  for (TKDXDatabase* database : left) database->SessionGone();
}

bool TKDXSession::IsDefault() const { return FList.DefaultSession() == this; }

void TKDXSession::SetActive(bool Value) {
  // This lock is taken again while already held (by Lock, and by Activate's call on the default
  // session), so it has to be recursive.
  std::lock_guard guard(FList.SessionLock());
  if (Value == FActive) return;
  if (Value)
    Activate();
  else
    Deactivate();
}

void TKDXSession::Activate() {
  // OnStartup runs before the name check, so a handler can still set SessionName. Activating the
  // default session skips the fallback branch.
  if (FOnStartup) FOnStartup(*this);
  if (FSessionName.empty()) DatabaseError("Session name missing");
  if (!IsDefault()) {
    TKDXSession* fallback = FList.DefaultSession();
    if (fallback) fallback->SetActive(true);
  }
  FActive = true;
}

void TKDXSession::Deactivate() {
  CloseDatabasesOnDeactivate();
  FActive = false;
}

// On success the lock stays held until Unlock. A failed activation releases it before passing the
// error on, so a failed Lock holds nothing.
void TKDXSession::Lock() {
  FList.SessionLock().lock();
  if (FActive) return;
  try {
    SetActive(true);
  } catch (...) {
    FList.SessionLock().unlock();
    throw;
  }
}

void TKDXSession::Unlock() { FList.SessionLock().unlock(); }

void TKDXSession::SetSessionName(const std::string& Value) {
  // FRewritingName lets MakeAutoName set the name while AutoSessionName is enabled.
  if (FAutoSessionName && !FRewritingName) DatabaseError("Cannot modify SessionName while AutoSessionName is enabled");
  if (FActive) DatabaseError("Cannot perform this operation on an active session");
  // An empty name skips the duplicate check. Setting a session's own current name passes, because
  // the session found is this one.
  if (!Value.empty()) {
    TKDXSession* other = FList.FindSession(Value);
    if (other && other != this) DatabaseErrorFmt("Duplicate session name '%s'", {Value});
  }
  FSessionName = Value;
}

void TKDXSession::SetAutoSessionName(bool Value) {
  if (Value == FAutoSessionName) return;
  if (Value) {
    if (FActive) DatabaseError("Cannot perform this operation on an active session");
    if (OtherSessionOf(Owner(), this, false))
      DatabaseError("Cannot enable AutoSessionName property with more than one session on a form or data-module");
    {
      std::lock_guard guard(FList.SessionLock());
      // The number is taken before the flag is set and the name is made. If MakeAutoName fails (a
      // duplicate name, an active session), switching back returns the number and clears the flag
      // before the error goes on.
      FAutoNumber = FList.TakeAutoNumber();
    }
    FAutoSessionName = true;
    try {
      MakeAutoName();
    } catch (...) {
      SetAutoSessionName(false);
      throw;
    }
  } else {
    if (FAutoNumber >= 0) {
      std::lock_guard guard(FList.SessionLock());
      FList.ReleaseAutoNumber(FAutoNumber);
      FAutoNumber = -1;
    }
    FAutoSessionName = false;
  }
}

void TKDXSession::SetName(const std::string& Value) {
  TKDXComponent::SetName(Value);
  // Renaming the component also rewrites the automatic session name and passes it on to the
  // owner's components.
  if (FAutoSessionName) MakeAutoName();
}

void TKDXSession::MakeAutoName() {
  FRewritingName = true;
  try {
    // For example, a component named "S" holding auto number 0 gets the session name "S_1".
    SetSessionName(Format("%s_%d", {Name(), FAutoNumber + 1}));
  } catch (...) {
    // The flag is cleared on both exits, so later outside calls to SetSessionName are checked
    // again.
    FRewritingName = false;
    throw;
  }
  FRewritingName = false;
  if (!Owner()) return;
  // A copy: a component's setter may not change the owner's list, but the
  // walk must not depend on that.
  std::vector<TKDXComponent*> components = Owner()->Components();
  for (TKDXComponent* component : components) PassNameTo(*component);
}

void TKDXSession::PassNameTo(TKDXComponent& Component) {
  auto* bound = dynamic_cast<TKDXSessionBound*>(&Component);
  // Only components whose session name differs are changed, so repeated passes call no setters
  // needlessly.
  if (bound && !SameName(bound->SessionName(), FSessionName)) bound->SetSessionName(FSessionName);
}

void TKDXSession::Notification(TKDXComponent& Component, TKDXOperation Operation) {
  TKDXComponent::Notification(Component, Operation);
  // Only insertions matter, and only while AutoSessionName is enabled.
  if (Operation == opInsert && FAutoSessionName) PassNameTo(Component);
}

}  // namespace orrivane
