// The dataset side of the query component a statement runs for: its
// session, database and in-memory flag. The query component itself is not
// part of the tree yet, so a statement run through Execute finds no dataset
// and raises 20094 "Query is not assigned"; TKDXSQLCommand callers that
// hold a dataset run the statements through their Run.
#include "engine/foundation/base/KDXExcept.h"
#include "engine/sql/statements/KDXStatementTokens.h"

namespace orrivane {

TKDXDataSet& QueryDataSet(TKDXQuery*) { throw EKDXException(20094, "Query is not assigned"); }

}  // namespace orrivane
