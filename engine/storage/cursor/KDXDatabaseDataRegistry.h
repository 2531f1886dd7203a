// TKDXDatabaseDataRegistry: every database data of the process, so that all
// sessions naming one database share one database data (its page cache,
// table datas and locks).
//
// The registry owns its database datas. One lock serialises finding,
// creating, connecting, disconnecting and freeing them across all threads of
// the process, so two sessions never make two database datas for one
// database. A database data destroyed elsewhere leaves the list by itself
// (the remover the registry installs).
//
// The process has one registry, installed by the engine start-up
// (SetDatabaseDataRegistry); it also puts the in-memory and temporary
// database datas into it.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/os/Env.h"

namespace orrivane {

class TKDXDatabaseData;
class TKDXDiskDatabaseData;

class TKDXDatabaseDataRegistry {
 public:
  // Makes the (concrete) disk database data of a database file.
  using TDiskFactory = std::function<std::unique_ptr<TKDXDiskDatabaseData>(const TEnv& Env)>;

  // Env is what new disk database datas reach files and the clock through.
  TKDXDatabaseDataRegistry(const TEnv& Env, TDiskFactory MakeDisk);
  // Frees every database data still in the list.
  ~TKDXDatabaseDataRegistry();
  TKDXDatabaseDataRegistry(const TKDXDatabaseDataRegistry&) = delete;
  TKDXDatabaseDataRegistry& operator=(const TKDXDatabaseDataRegistry&) = delete;

  // The registry's lock; hold it around every use of Items.
  std::recursive_mutex& Mutex() { return FMutex; }
  const std::vector<std::unique_ptr<TKDXDatabaseData>>& Items() const { return FItems; }

  TKDXDatabaseData* Add(std::unique_ptr<TKDXDatabaseData> DatabaseData);
  // A new disk database data, not yet in the list; MappedReads false keeps
  // its file from being read through a mapping whatever Env says.
  std::unique_ptr<TKDXDiskDatabaseData> MakeDiskDatabaseData(bool MappedReads = true) const;
  // Takes DatabaseData out of the list and frees it.
  void Free(TKDXDatabaseData* DatabaseData);
  const TEnv& Env() const { return FEnv; }

 private:
  // The remover's work: forgets DatabaseData without freeing it.
  void Forget(TKDXDatabaseData& DatabaseData);

  TEnv FEnv;
  TDiskFactory FMakeDisk;
  std::recursive_mutex FMutex;
  std::vector<std::unique_ptr<TKDXDatabaseData>> FItems;
};

// The process's registry (nullptr unregisters); borrowed.
void SetDatabaseDataRegistry(TKDXDatabaseDataRegistry* Registry);
// The installed registry; 10495 "Database registry is not initialized"
// without one.
TKDXDatabaseDataRegistry& DatabaseDataRegistry();

}  // namespace orrivane
