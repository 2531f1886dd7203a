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
#include <vector>

#include "engine/sql/operator/KDXAORows.h"

namespace orrivane {

class TKDXDataSet;
class TKDXTableRows;

class TKDXTableStore : public TKDXAOStore {
 public:
  // Result tables in session SessionName; an INTO target without a
  // database of its own goes to DatabaseName.
  TKDXTableStore(std::string SessionName, std::string DatabaseName, bool KeepInMemory);
  ~TKDXTableStore() override;
  TKDXTableStore(const TKDXTableStore&) = delete;
  TKDXTableStore& operator=(const TKDXTableStore&) = delete;
  // The store of Query's operator tree: in memory when the query runs in
  // memory or its database (when connected) is encrypted. Kept, a store of
  // an earlier run with the tables it keeps, serves again when it makes its
  // tables as a new store for Query would (same session, database and
  // memory rule); otherwise it goes, and a new store is made.
  static std::unique_ptr<TKDXTableStore> ForQuery(const TKDXDataSet& Query,
                                                  std::unique_ptr<TKDXTableStore> Kept = nullptr);

  bool KeepInMemory() const { return FKeepInMemory; }
  std::unique_ptr<TKDXAOResultTable> NewResultTable() override;
  // The temporary tables given back are kept until the store goes (at
  // most kKeptTables of them), and serve a definition equal to the one they
  // were created by, emptied when they are asked for (EmptyForReuse): a
  // tree opened again with the same shape creates and deletes no table.
  std::unique_ptr<TKDXAOResultTable> ReuseResultTable(const TKDXAOResultDef& Def) override;
  void KeepResultTable(std::unique_ptr<TKDXAOResultTable> Table) override;
  // Frees the tables kept and not asked for: a tree that has opened leaves
  // there what an earlier tree's shape needed and its own does not.
  void FreeKeptTables() { FKept.clear(); }

 private:
  static constexpr size_t kKeptTables = 16;

  std::string FSessionName;
  std::string FDatabaseName;
  bool FKeepInMemory;
  std::vector<std::unique_ptr<TKDXTableRows>> FKept;
};

}  // namespace orrivane
