// TKDXSessionList: every session component of the process, in order of
// creation; the first one added is the default session, found by an empty
// name. It also keeps the numbers of the automatic session names and the
// process-wide session lock, a re-entrant lock that every session shares
// for its Lock/Unlock, changes of its database list, activation and
// deactivation (one lock rather than one per session, so that activating
// the default session from inside another session's activation is safe).
//
// The list does not own the sessions: each session adds itself when created
// and removes itself when destroyed.
#pragma once

#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

namespace orrivane {

class TKDXSession;

class TKDXSessionList {
 public:
  TKDXSessionList() = default;
  TKDXSessionList(const TKDXSessionList&) = delete;
  TKDXSessionList& operator=(const TKDXSessionList&) = delete;

  // Appends Session; the first session added becomes the default session.
  void AddSession(TKDXSession& Session);
  void RemoveSession(TKDXSession& Session);
  // The default session for an empty name; otherwise the first session
  // whose SessionName equals Name ignoring case; null when none.
  TKDXSession* FindSession(std::string_view Name) const;
  // As FindSession; none raises 20002 "Invalid session name '%s'".
  TKDXSession& GetSession(std::string_view Name) const;
  TKDXSession* DefaultSession() const { return FDefault; }
  int32_t Count() const;

  std::recursive_mutex& SessionLock() { return FSessionLock; }
  // The lowest free number for an automatic session name, now taken; and
  // its release. Called under the session lock.
  int32_t TakeAutoNumber();
  void ReleaseAutoNumber(int32_t Number);

 private:
  mutable std::mutex FListLock;
  std::vector<TKDXSession*> FSessions;  // not owned
  TKDXSession* FDefault = nullptr;
  std::vector<bool> FAutoNumbers;  // bit n: some session's auto name uses n
  std::recursive_mutex FSessionLock;
};

}  // namespace orrivane
