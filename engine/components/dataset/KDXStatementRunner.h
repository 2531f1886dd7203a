// How a dataset's data-provider interface runs an SQL statement: in a new
// query component of the dataset's database and session, as
// TKDXQuery.ExecSQL does. The query component belongs to the SQL layer,
// above the components; that layer registers its runner at start-up. Until
// one is registered (and in processes that never register one) running a
// statement raises 10498 "SQL statements are not available".
#pragma once

#include <cstdint>
#include <string>

#include "platform/data/Params.h"

namespace orrivane {

// Where a statement runs: the dataset's DatabaseName, SessionName and
// InMemory.
struct TKDXStatementTarget {
  std::string DatabaseName;
  std::string SessionName;
  bool InMemory = false;
};

class IKDXStatementRunner {
 public:
  virtual ~IKDXStatementRunner() = default;
  // Runs SQL with a copy of Params in Target; the rows it affected.
  virtual int32_t ExecSQL(const TKDXStatementTarget& Target, const std::string& SQL, const TParams& Params) = 0;
};

// Registers the process's runner (nullptr unregisters it). Borrowed: it
// must outlive every later use.
void SetKDXStatementRunner(IKDXStatementRunner* Runner);
IKDXStatementRunner* KDXStatementRunner();
// The registered runner; 10498 "SQL statements are not available" when none
// is.
IKDXStatementRunner& RequireStatementRunner();

}  // namespace orrivane
