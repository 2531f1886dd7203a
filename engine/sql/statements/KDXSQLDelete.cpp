// DELETE.
#include "engine/sql/statements/KDXSQLDelete.h"

#include "engine/foundation/base/KDXExcept.h"
#include "engine/query/expr/KDXSQLWords.h"
#include "engine/sql/statements/KDXRowStatement.h"

namespace orrivane {

TKDXSQLDelete::~TKDXSQLDelete() = default;

void TKDXSQLDelete::Parse() {
  if (!NextToken()) RaiseAt(30224, "Unexpected end of SQL command found at line %d, column %d", {});
  // DELETE must be followed by FROM and then the table name.
  if (!IsWord(rwFrom)) RaiseAt(20260, "Unexpected token '%s' found at line %d, column %d", {FToken.Text});
  if (!NextToken()) RaiseAt(30224, "Unexpected end of SQL command found at line %d, column %d", {});
  ParseTableName(FName);
  // The rest goes to ParseWhereToEnd, which also rejects any text after the condition.
  FCondition = ParseWhereToEnd(FLexer, FToken, FQuery);
}

void TKDXSQLDelete::Run(TKDXDataSet& Query) {
  // Reset first so that a run which throws reports 0, not a previous run's count.
  FRowsAffected = 0;
  FRowsAffected = ChangeRows(Query, FName, FCondition.get(), nullptr);
}

}  // namespace orrivane
