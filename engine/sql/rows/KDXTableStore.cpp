#include "engine/sql/rows/KDXTableStore.h"

#include <algorithm>

#include "engine/components/dataset/KDXDataSet.h"
#include "engine/components/session/KDXDatabase.h"
#include "engine/foundation/base/KDXExcept.h"
#include "engine/sql/rows/KDXTableRows.h"

namespace orrivane {

TKDXTableStore::TKDXTableStore(std::string SessionName, std::string DatabaseName, bool KeepInMemory)
    : FSessionName(std::move(SessionName)), FDatabaseName(std::move(DatabaseName)), FKeepInMemory(KeepInMemory) {}

TKDXTableStore::~TKDXTableStore() = default;

std::unique_ptr<TKDXTableStore> TKDXTableStore::ForQuery(const TKDXDataSet& Query,
                                                         std::unique_ptr<TKDXTableStore> Kept) {
  const bool encrypted = Query.Database() && Query.Database()->CipherId() != 0;
  const bool inMemory = Query.InMemory() || encrypted;
  if (Kept && Kept->FSessionName == Query.SessionName() && Kept->FDatabaseName == Query.DatabaseName() &&
      Kept->FKeepInMemory == inMemory)
    return Kept;
  return std::make_unique<TKDXTableStore>(Query.SessionName(), Query.DatabaseName(), inMemory);
}

std::unique_ptr<TKDXAOResultTable> TKDXTableStore::NewResultTable() {
  return std::make_unique<TKDXTableRows>(FSessionName, FDatabaseName, FKeepInMemory);
}

std::unique_ptr<TKDXAOResultTable> TKDXTableStore::ReuseResultTable(const TKDXAOResultDef& Def) {
  auto kept = std::find_if(FKept.begin(), FKept.end(),
                           [&](const std::unique_ptr<TKDXTableRows>& Rows) { return Rows->CreatedAs() == Def; });
  if (kept == FKept.end()) return nullptr;
  std::unique_ptr<TKDXAOResultTable> table = std::move(*kept);
  FKept.erase(kept);
  return table;
}

void TKDXTableStore::KeepResultTable(std::unique_ptr<TKDXAOResultTable> Table) {
  auto* rows = dynamic_cast<TKDXTableRows*>(Table.get());
  if (rows == nullptr || FKept.size() >= kKeptTables) return;
  // A table that cannot be emptied is deleted here; the next opening
  // creates its own and meets the fault, if any, there.
  try {
    if (!rows->EmptyForReuse()) return;
  } catch (const Exception&) {
    return;
  }
  FKept.emplace_back(static_cast<TKDXTableRows*>(Table.release()));
}

}  // namespace orrivane
