/*
 * Holds every database data of the process in one owned list, under one recursive mutex. Entries
 * leave the list in two ways. Free takes an entry out and destroys it, first wiping a disk
 * database data's password. Forget is run through the installed remover when a database data is
 * destroyed elsewhere; it drops the entry without freeing it. The process-wide registry is a
 * borrowed global pointer that DatabaseDataRegistry hands out.
 */
#include "engine/storage/cursor/KDXDatabaseDataRegistry.h"

#include <algorithm>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/storage/disk/KDXDiskDatabaseData.h"
#include "engine/storage/table/data/KDXDatabaseData.h"
#include "engine/storage/table/data/KDXTableData.h"
#include "engine/storage/table/data/KDXTableHooks.h"
#include "platform/rtl/Secret.h"

namespace orrivane {

namespace {
// Installed once by the engine start-up (tests install their own).
TKDXDatabaseDataRegistry* GRegistry = nullptr;
}  // namespace

TKDXDatabaseDataRegistry::TKDXDatabaseDataRegistry(const TEnv& Env, TDiskFactory MakeDisk)
    : FEnv(Env), FMakeDisk(std::move(MakeDisk)) {
  // Once the remover is installed, a database data destroyed by any owner takes itself off this
  // list. The destructor uninstalls it, so it never runs on a dead registry.
  SetDatabaseDataRemover([this](TKDXDatabaseData& DatabaseData) { Forget(DatabaseData); });
}

TKDXDatabaseDataRegistry::~TKDXDatabaseDataRegistry() {
  // Free takes FMutex again while the destructor holds it, which the recursive mutex allows. Each
  // call removes the last entry, so the loop ends.
  std::lock_guard lock(FMutex);
  while (!FItems.empty()) Free(FItems.back().get());
  SetDatabaseDataRemover(nullptr);
}

TKDXDatabaseData* TKDXDatabaseDataRegistry::Add(std::unique_ptr<TKDXDatabaseData> DatabaseData) {
  std::lock_guard lock(FMutex);
  FItems.push_back(std::move(DatabaseData));
  return FItems.back().get();
}

std::unique_ptr<TKDXDiskDatabaseData> TKDXDatabaseDataRegistry::MakeDiskDatabaseData(bool MappedReads) const {
  // Passing false hands the factory a copy of FEnv with mapped reads turned off. Passing true
  // hands it FEnv as it is.
  return FMakeDisk(MappedReads ? FEnv : FEnv.WithMappedReads(false));
}

void TKDXDatabaseDataRegistry::Free(TKDXDatabaseData* DatabaseData) {
  std::lock_guard lock(FMutex);
  auto it = std::find_if(FItems.begin(), FItems.end(), [&](const auto& D) { return D.get() == DatabaseData; });
  // A pointer that is not in the list, nullptr included, is ignored.
  if (it == FItems.end()) return;
  // The entry is erased before the object is destroyed. If the object's remover then calls Forget,
  // Forget finds nothing and returns.
  std::unique_ptr<TKDXDatabaseData> going = std::move(*it);
  FItems.erase(it);
  // The password the database data kept to open its file is needed no
  // more: it must not linger in freed memory.
  if (auto* disk = dynamic_cast<TKDXDiskDatabaseData*>(going.get())) disk->WipePassword();
  going.reset();
}

void TKDXDatabaseDataRegistry::Forget(TKDXDatabaseData& DatabaseData) {
  std::lock_guard lock(FMutex);
  auto it = std::find_if(FItems.begin(), FItems.end(), [&](const auto& D) { return D.get() == &DatabaseData; });
  if (it == FItems.end()) return;
  (void)it->release();  // it is being destroyed by its owner
  FItems.erase(it);
}

void SetDatabaseDataRegistry(TKDXDatabaseDataRegistry* Registry) { GRegistry = Registry; }

TKDXDatabaseDataRegistry& DatabaseDataRegistry() {
  // Raises 10495 until SetDatabaseDataRegistry has installed a registry.
  if (!GRegistry) throw EKDXException(10495, "Database registry is not initialized");
  return *GRegistry;
}

}  // namespace orrivane
