// The transaction statements.
#include "engine/sql/statements/KDXSQLTransaction.h"

#include <functional>

#include "engine/components/session/KDXDatabase.h"
#include "engine/components/dataset/KDXDataSet.h"
#include "engine/components/session/KDXEngine.h"
#include "engine/components/session/KDXSession.h"
#include "engine/components/session/KDXSessionList.h"
#include "engine/foundation/base/KDXExcept.h"
#include "engine/sql/command/KDXStatementWords.h"
#include "engine/sql/statements/KDXStatementTokens.h"

namespace orrivane {

namespace {

// Runs Action on the database component of the query's database name, held
// for the call as any dataset holds it (one use more, then one use less, so
// that a component the session made stays as its session keeps it).
void WithQueryDatabase(TKDXDataSet& Query, const std::function<void(TKDXDatabase&)>& Action) {
  TKDXSession& session = Sessions().GetSession(Query.SessionName());
  TKDXDatabase& database = session.OpenDatabase(Query.DatabaseName(), Query.Owner());
  struct TRelease {
    TKDXSession& Session;
    TKDXDatabase& Database;
    ~TRelease() {
      TKDXSessionLock lock(Session);
      Session.CloseDatabase(Database);
    }
  } release{session, database};
  Action(database);
}

}  // namespace

void TKDXSQLStartTransaction::Parse() {
  if (AtEnd()) throw EKDXException(30457, "Blank SQL command");
  if (!IsWord(swStart)) RaiseExpected(30458, "START");
  if (!NextToken()) RaiseAt(30459, "Unexpected end of SQL command found at line %d, column %d", {});
  if (!IsKeyword(FToken, "TRANSACTION")) RaiseExpected(30460, "TRANSACTION");
}

void TKDXSQLStartTransaction::Run(TKDXDataSet& Query) {
  FRowsAffected = 0;
  WithQueryDatabase(Query, [](TKDXDatabase& Database) { Database.StartTransaction(); });
}

void TKDXSQLCommit::Parse() {
  if (AtEnd()) throw EKDXException(30461, "Blank SQL command");
  if (!IsWord(swCommit)) RaiseExpected(30462, "COMMIT");
  while (NextToken()) {
    if (IsKeyword(FToken, "FLUSH")) FFlush = true;
  }
}

void TKDXSQLCommit::Run(TKDXDataSet& Query) {
  FRowsAffected = 0;
  WithQueryDatabase(Query, [this](TKDXDatabase& Database) { Database.Commit(FFlush); });
}

void TKDXSQLRollback::Parse() {
  if (AtEnd()) throw EKDXException(30463, "Blank SQL command");
  if (!IsWord(swRollback)) RaiseExpected(30464, "ROLLBACK");
}

void TKDXSQLRollback::Run(TKDXDataSet& Query) {
  FRowsAffected = 0;
  WithQueryDatabase(Query, [](TKDXDatabase& Database) { Database.Rollback(); });
}

}  // namespace orrivane
