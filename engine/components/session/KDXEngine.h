// The engine's process-wide state, made by KDXStartup and freed by the
// matching KDXShutdown (calls nest: only the first start-up makes it and
// only the last shutdown frees it). It holds, in the order of making:
//   the database-data registry, which every session uses to share one
//     database data per database file;
//   the session list (KDXSessionList.h), with the session lock;
//   the default session "Default".
// The start-up also registers the expression services the cursors' filters
// and Locate rely on. Shutdown frees the default session first, then the
// session list and the registry; a program frees its own sessions and
// components before.
//
// The state is reached only through the functions below, never through a
// global a static initializer might touch first.
#pragma once

#include "engine/components/session/KDXSession.h"
#include "engine/components/session/KDXSessionList.h"
#include "platform/os/Env.h"

namespace orrivane {

// Env is what the engine's database datas reach files, the clock and free
// memory through.
void KDXStartup(const TEnv& Env);
void KDXShutdown();
// Whether the engine is started.
bool KDXStarted();

// The session list and the default session of the started engine; without
// a start-up they raise the dataset error "Database engine is not started".
TKDXSessionList& Sessions();
TKDXSession& DefaultSession();

// Starts the engine for a scope (a program's main, a test).
class TKDXEngineScope {
 public:
  explicit TKDXEngineScope(const TEnv& Env = TEnv::System()) { KDXStartup(Env); }
  ~TKDXEngineScope() { KDXShutdown(); }
  TKDXEngineScope(const TKDXEngineScope&) = delete;
  TKDXEngineScope& operator=(const TKDXEngineScope&) = delete;
};

}  // namespace orrivane
