#include "engine/sql/rows/KDXTableStore.h"

#include "engine/components/dataset/KDXDatabase.h"
#include "engine/sql/rows/KDXTableRows.h"

namespace orrivane {

TKDXTableStore::TKDXTableStore(std::string SessionName, std::string DatabaseName, bool KeepInMemory)
    : FSessionName(std::move(SessionName)), FDatabaseName(std::move(DatabaseName)), FKeepInMemory(KeepInMemory) {}

std::unique_ptr<TKDXTableStore> TKDXTableStore::ForDatabase(const TKDXDatabase& Database, bool QueryInMemory) {
  return std::make_unique<TKDXTableStore>(Database.SessionName(), Database.DatabaseName(),
                                          QueryInMemory || Database.CipherId != 0);
}

std::unique_ptr<TKDXAOResultTable> TKDXTableStore::NewResultTable() {
  return std::make_unique<TKDXTableRows>(FSessionName, FDatabaseName, FKeepInMemory);
}

}  // namespace orrivane
