#include "tests/sqllogictest/engine/KDXSqlEngine.h"

#include "engine/components/dataset/KDXDatabase.h"
#include "engine/components/session/KDXEngine.h"
#include "tests/sqllogictest/engine/TableStatements.h"

namespace orrivane::sqllogic {

namespace {
constexpr const char* kDatabase = "SLT";
}

struct TKDXSqlEngine::TState {
  TKDXEngineScope Engine;
  TKDXDatabase Database;
};

TKDXSqlEngine::TKDXSqlEngine(const std::string& Folder) : FState(std::make_unique<TState>()) {
  FState->Database.SetDatabaseName(kDatabase);
  FState->Database.SetDatabaseFileName(Folder + "/slt.kdx");
  FState->Database.CreateDatabase();
}

TKDXSqlEngine::~TKDXSqlEngine() = default;

TSqlOutcome TKDXSqlEngine::Execute(const std::string& Sql) { return RunTableStatement(kDatabase, Sql); }

TSqlOutcome TKDXSqlEngine::Query(const std::string& Sql, std::vector<TSqlRow>& Rows) {
  Rows.clear();
  return {TSqlOutcome::TKind::NotAccepted, "SELECT before the query component", LeadingWords(Sql)};
}

}  // namespace orrivane::sqllogic
