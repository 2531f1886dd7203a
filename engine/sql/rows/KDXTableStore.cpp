#include "engine/sql/rows/KDXTableStore.h"

#include "engine/components/dataset/KDXDataSet.h"
#include "engine/components/session/KDXDatabase.h"
#include "engine/sql/rows/KDXTableRows.h"

namespace orrivane {

TKDXTableStore::TKDXTableStore(std::string SessionName, std::string DatabaseName, bool KeepInMemory)
    : FSessionName(std::move(SessionName)), FDatabaseName(std::move(DatabaseName)), FKeepInMemory(KeepInMemory) {}

std::unique_ptr<TKDXTableStore> TKDXTableStore::ForQuery(const TKDXDataSet& Query) {
  const bool encrypted = Query.Database() && Query.Database()->CipherId != 0;
  return std::make_unique<TKDXTableStore>(Query.SessionName(), Query.DatabaseName(), Query.InMemory() || encrypted);
}

std::unique_ptr<TKDXAOResultTable> TKDXTableStore::NewResultTable() {
  return std::make_unique<TKDXTableRows>(FSessionName, FDatabaseName, FKeepInMemory);
}

}  // namespace orrivane
