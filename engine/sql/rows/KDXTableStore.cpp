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
  for (;;) {
    auto kept = std::find_if(FKept.begin(), FKept.end(),
                             [&](const std::unique_ptr<TKDXTableRows>& Rows) { return Rows->CreatedAs() == Def; });
    if (kept == FKept.end()) return nullptr;
    std::unique_ptr<TKDXTableRows> table = std::move(*kept);
    FKept.erase(kept);
    // Emptied only now that it is asked for: a table no later tree takes
    // is deleted with its rows, without being emptied first. One that
    // cannot be emptied is deleted here; the caller creates its own and
    // meets the fault, if any, there.
    try {
      if (table->EmptyForReuse()) return table;
    } catch (const Exception&) {
    }
  }
}

void TKDXTableStore::KeepResultTable(std::unique_ptr<TKDXAOResultTable> Table) {
  auto* rows = dynamic_cast<TKDXTableRows*>(Table.get());
  if (rows == nullptr || FKept.size() >= kKeptTables || !rows->CanBeReused()) return;
  FKept.emplace_back(static_cast<TKDXTableRows*>(Table.release()));
}

}  // namespace orrivane
