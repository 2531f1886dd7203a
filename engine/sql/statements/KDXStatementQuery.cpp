// The dataset side of the query component a statement runs for: its
// session, database and in-memory flag.
#include "engine/foundation/base/KDXExcept.h"
#include "engine/sql/command/KDXSQLDataSet.h"
#include "engine/sql/statements/KDXStatementTokens.h"

namespace orrivane {

TKDXDataSet& QueryDataSet(TKDXSQLDataSet* Query) {
  if (!Query) throw EKDXException(20094, "Query is not assigned");
  return *Query;
}

}  // namespace orrivane
