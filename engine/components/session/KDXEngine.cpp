// The engine's start-up and shutdown.
#include "engine/components/session/KDXEngine.h"

#include <memory>
#include <mutex>

#include "engine/query/expr/KDXExpression.h"
#include "engine/storage/cursor/KDXDatabaseDataRegistry.h"
#include "engine/storage/disk/KDXDiskDatabaseData.h"
#include "engine/storage/memory/KDXMemoryDatabaseData.h"
#include "engine/storage/table/data/KDXTableData.h"
#include "engine/storage/temporary/KDXTemporaryDatabaseData.h"
#include "platform/data/DatabaseError.h"

namespace orrivane {

namespace {

// Made in member order; the default session finds the list through
// Sessions(), so the state is in place before the session is made.
struct TKDXEngineState {
  // The default session is freed first, while the session list it belongs to still exists. The
  // registry pointer is cleared before the registry itself is freed, so nothing can reach it
  // through SetDatabaseDataRegistry after it is gone.
  ~TKDXEngineState() {
    Default.reset();
    List.reset();
    SetDatabaseDataRegistry(nullptr);
    Registry.reset();
  }

  std::unique_ptr<TKDXDatabaseDataRegistry> Registry;
  std::unique_ptr<TKDXSessionList> List;
  std::unique_ptr<TKDXSession> Default;
};

// The state and its nesting count, reached only through these functions.
struct TKDXEngineHolder {
  std::mutex Lock;
  int32_t Starts = 0;
  std::unique_ptr<TKDXEngineState> State;
};

// This is a function-local static, so it is built on the first call rather than at static
// initialization, and its construction is thread-safe.
TKDXEngineHolder& Holder() {
  static TKDXEngineHolder holder;
  return holder;
}

// Raises "Database engine is not started" when there is no state or no list yet. It does not take
// the holder's lock.
TKDXSessionList& ListOf(TKDXEngineHolder& H) {
  if (!H.State || !H.State->List) DatabaseError("Database engine is not started");
  return *H.State->List;
}

}  // namespace

void KDXStartup(const TEnv& Env) {
  TKDXEngineHolder& h = Holder();
  std::lock_guard guard(h.Lock);
  // Start-ups nest, and only the call that finds Starts at 0 builds the state. For example, two
  // start-ups followed by one shutdown leave the state in place.
  if (h.Starts++ > 0) return;
  // On any failure the partly built state is freed and the count goes back to 0, so a later
  // start-up tries again from scratch.
  try {
    RegisterExpressionServices();
    h.State = std::make_unique<TKDXEngineState>();
    h.State->Registry = std::make_unique<TKDXDatabaseDataRegistry>(
        Env, [](const TEnv& E) { return std::make_unique<TKDXDiskDatabaseData>(E); });
    TKDXDatabaseDataRegistry& registry = *h.State->Registry;
    SetDatabaseDataRegistry(&registry);
    {
      std::lock_guard registryGuard(registry.Mutex());
      registry.Add(std::make_unique<TKDXMemoryDatabaseData>(Env));
    }
    {
      std::lock_guard registryGuard(registry.Mutex());
      registry.Add(std::make_unique<TKDXTemporaryDatabaseData>(Env));
    }
    // The list must exist before Default is made, because TKDXSession's constructor reaches the
    // list through Sessions(). Since ListOf takes no lock, building the session while h.Lock is
    // held cannot deadlock.
    h.State->List = std::make_unique<TKDXSessionList>();
    h.State->Default = std::make_unique<TKDXSession>();
    h.State->Default->SetSessionName("Default");
  } catch (...) {
    h.State.reset();
    h.Starts = 0;
    throw;
  }
}

void KDXShutdown() {
  TKDXEngineHolder& h = Holder();
  std::unique_ptr<TKDXEngineState> state;
  {
    std::lock_guard guard(h.Lock);
    // A shutdown with no start-up does nothing. Otherwise the count drops, and only the drop from
    // 1 to 0 goes on (a count of 2 becomes 1 and returns).
    if (h.Starts == 0 || --h.Starts > 0) return;
    // The state is moved out under the lock. It is destroyed when this function returns, after the
    // guard is gone, so sessions are freed without h.Lock being held.
    state = std::move(h.State);
  }
}

bool KDXStarted() { return Holder().State != nullptr; }

TKDXSessionList& Sessions() { return ListOf(Holder()); }

TKDXSession& DefaultSession() {
  // The list can exist while its default session does not; that case raises the same error.
  TKDXSession* session = Sessions().DefaultSession();
  if (!session) DatabaseError("Database engine is not started");
  return *session;
}

}  // namespace orrivane
