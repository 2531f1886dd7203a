// The runner through which the dataset components' data-provider interface
// executes SQL statements: each statement in a new query component of the
// dataset's database and session, as TKDXQuery.ExecSQL runs it.
//
// The components stand below the SQL layer and cannot make a query
// themselves; a process that wants their statements carried out holds a
// TKDXSQLStatementsScope, which registers the runner for its lifetime.
// Without one, running a statement raises 10498.
#pragma once

#include "engine/components/dataset/KDXStatementRunner.h"

namespace orrivane {

class TKDXQueryStatementRunner : public IKDXStatementRunner {
 public:
  // A named parameter's value goes to the text's parameter of that name, an
  // unnamed one to the text's parameter at its position.
  int32_t ExecSQL(const TKDXStatementTarget& Target, const std::string& SQL, const TParams& Params) override;
};

class TKDXSQLStatementsScope {
 public:
  TKDXSQLStatementsScope() { SetKDXStatementRunner(&FRunner); }
  ~TKDXSQLStatementsScope() { SetKDXStatementRunner(nullptr); }
  TKDXSQLStatementsScope(const TKDXSQLStatementsScope&) = delete;
  TKDXSQLStatementsScope& operator=(const TKDXSQLStatementsScope&) = delete;

 private:
  TKDXQueryStatementRunner FRunner;
};

}  // namespace orrivane
