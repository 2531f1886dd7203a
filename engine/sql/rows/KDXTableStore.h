// TKDXTableStore: makes the result tables of one query's operator tree as
// TKDXTableRows: temporary tables of the query's session, or its INTO
// target.
//
// Confidentiality: the rows of an encrypted database must never reach a
// disk in the clear, so its temporary result tables keep every row in
// memory, as do those of a query that runs in memory.
#pragma once

#include <memory>
#include <string>

#include "engine/sql/operator/KDXAORows.h"

namespace orrivane {

class TKDXDataSet;

class TKDXTableStore : public TKDXAOStore {
 public:
  // Result tables in session SessionName; an INTO target without a
  // database of its own goes to DatabaseName.
  TKDXTableStore(std::string SessionName, std::string DatabaseName, bool KeepInMemory);
  // The store of Query's operator tree: in memory when the query runs in
  // memory or its database (when connected) is encrypted.
  static std::unique_ptr<TKDXTableStore> ForQuery(const TKDXDataSet& Query);

  bool KeepInMemory() const { return FKeepInMemory; }
  std::unique_ptr<TKDXAOResultTable> NewResultTable() override;

 private:
  std::string FSessionName;
  std::string FDatabaseName;
  bool FKeepInMemory;
};

}  // namespace orrivane
