// The database engine of this tree behind the logic test runner: every
// script gets a fresh database file in a temporary folder.
//
// Every statement and query runs through the query component (TKDXQuery).
// An error by which our SQL refuses the text (one that points at a line and
// column of it) or declares its form unsupported counts as not accepted,
// grouped by its code and the leading words of its message; any other error
// is a failure of running the statement.
#pragma once

#include <memory>
#include <string>

#include "tests/sqllogictest/SqlEngine.h"

namespace orrivane::sqllogic {

class TKDXSqlEngine : public ISqlEngine {
 public:
  // Starts the engine (unless started) and creates the database in Folder.
  explicit TKDXSqlEngine(const std::string& Folder);
  ~TKDXSqlEngine() override;
  TKDXSqlEngine(const TKDXSqlEngine&) = delete;
  TKDXSqlEngine& operator=(const TKDXSqlEngine&) = delete;

  std::string Name() const override { return "orrivane"; }
  TSqlOutcome Execute(const std::string& Sql) override;
  TSqlOutcome Query(const std::string& Sql, std::vector<TSqlRow>& Rows) override;

 private:
  struct TState;
  std::unique_ptr<TState> FState;
};

}  // namespace orrivane::sqllogic
