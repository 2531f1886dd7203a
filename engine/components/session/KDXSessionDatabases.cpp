// A session's database components: finding, opening on demand and giving
// back.
#include <algorithm>

#include "engine/components/session/KDXDatabase.h"
#include "engine/components/session/KDXSession.h"
#include "platform/data/FieldNames.h"

namespace orrivane {

void TKDXSession::AddDatabase(TKDXDatabase& Database) {
  std::lock_guard guard(FList.SessionLock());
  // Binding the same component twice is ignored, and the order of first binding is kept.
  if (std::find(FDatabases.begin(), FDatabases.end(), &Database) == FDatabases.end()) FDatabases.push_back(&Database);
}

void TKDXSession::RemoveDatabase(TKDXDatabase& Database) {
  std::lock_guard guard(FList.SessionLock());
  // Removes every entry for the component; a component that is not bound leaves the vector
  // unchanged.
  FDatabases.erase(std::remove(FDatabases.begin(), FDatabases.end(), &Database), FDatabases.end());
}

TKDXDatabase* TKDXSession::FindDatabase(std::string_view Name) {
  // TKDXSessionLock activates the session when needed, so a lookup on an inactive session
  // activates it.
  TKDXSessionLock lock(*this);
  for (TKDXDatabase* database : FDatabases) {
    // Unnamed components are skipped unless the session made them itself.
    if (database->DatabaseName().empty() && !database->Implicit()) continue;
    if (SameName(database->DatabaseName(), Name)) return database;
  }
  return nullptr;
}

TKDXDatabase* TKDXSession::FindDatabaseOfOwner(std::string_view Name, const TKDXComponent* Owner) {
  TKDXSessionLock lock(*this);
  // A handle-sharing component of the same owner wins over any other component with that name.
  for (TKDXDatabase* database : FDatabases)
    if (database->Owner() == Owner && database->HandleShared() && SameName(database->DatabaseName(), Name))
      return database;
  return FindDatabase(Name);
}

TKDXLocalSession* TKDXSession::FindSharedHandle(std::string_view Name) {
  TKDXSessionLock lock(*this);
  for (TKDXDatabase* database : FDatabases)
    if (database->Connected() && database->HandleShared() && SameName(database->DatabaseName(), Name))
      return database->Handle();
  return nullptr;
}

TKDXDatabase& TKDXSession::OpenDatabase(const std::string& Name, const TKDXComponent* Owner) {
  TKDXSessionLock lock(*this);
  TKDXDatabase* database = FindDatabaseOfOwner(Name, Owner);
  TKDXDatabase* made = nullptr;
  if (!database) {
    auto implicit = std::make_unique<TKDXDatabase>(this);
    made = database = implicit.get();
    FImplicit.push_back(std::move(implicit));
    database->SetImplicit(true);
    database->SetDatabaseName(Name);
    database->SetKeepConnection(FKeepConnections);
    database->SetSilentMode(true);
  }
  try {
    database->Open();
  } catch (...) {
    // Only a component made in this call is freed on failure; one that was already bound stays as
    // it was.
    if (made) FreeImplicitDatabase(*made);
    throw;
  }
  // The use count rises only after Open succeeds, so a failed open records no use.
  ++database->UseCount();
  return *database;
}

void TKDXSession::CloseDatabase(TKDXDatabase& Database) {
  TKDXSessionLock lock(*this);
  // The count never goes below 0. Example: two opens followed by one close leave a count of 1 and
  // return; the second close reaches 0 and closes or frees the component unless KeepConnection is
  // set.
  if (Database.UseCount() > 0) --Database.UseCount();
  if (Database.UseCount() > 0 || Database.KeepConnection()) return;
  if (!Database.Implicit())
    Database.Close();
  else if (!Database.Destroying())
    FreeImplicitDatabase(Database);
}

void TKDXSession::FreeImplicitDatabase(TKDXDatabase& Database) {
  std::lock_guard guard(FList.SessionLock());
  auto it = std::find_if(FImplicit.begin(), FImplicit.end(), [&](const auto& Item) { return Item.get() == &Database; });
  // A component that is not in FImplicit is left alone. The owning pointer is taken out of
  // FImplicit before the component's destructor runs.
  if (it == FImplicit.end()) return;
  std::unique_ptr<TKDXDatabase> going = std::move(*it);
  FImplicit.erase(it);
  going.reset();
}

void TKDXSession::CloseDatabasesOnDeactivate() {
  for (size_t i = FDatabases.size(); i > 0; --i) {
    // The walk goes from the end toward the start. The size check skips indexes that now lie past
    // the end, in case a close or free removed more than one entry.
    if (i > FDatabases.size()) continue;
    TKDXDatabase& database = *FDatabases[i - 1];
    if (database.Implicit())
      FreeImplicitDatabase(database);
    else
      database.Close();
  }
}

}  // namespace orrivane
