// The data-provider interface's statements, run by query components.
#include "engine/sql/query/KDXQueryStatementRunner.h"

#include "engine/sql/query/KDXQuery.h"

namespace orrivane {

// Each call runs in its own short-lived query. An unnamed value fills the parameter at its
// position; a named value with no match is dropped.
int32_t TKDXQueryStatementRunner::ExecSQL(const TKDXStatementTarget& Target, const std::string& SQL,
                                          const TParams& Params) {
  TKDXQuery query;
  query.SetSessionName(Target.SessionName);
  query.SetDatabaseName(Target.DatabaseName);
  query.SetInMemory(Target.InMemory);
  query.SetSQL(SQL);
  for (int32_t i = 0; i < Params.Count(); ++i) {
    const TParam& given = Params[i];
    TKDXSQLParam* param =
        given.Name().empty() ? query.Params().GetItem(i) : query.Params().FindParam(given.Name());
    if (param) param->SetAsVariant(given.Value());
  }
  query.ExecSQL();
  // The 64-bit count is narrowed to int32.
  return static_cast<int32_t>(query.RowsAffected());
}

}  // namespace orrivane
