#include "tests/sqllogictest/engine/KDXSqlEngine.h"

#include <regex>

#include "engine/components/session/KDXDatabase.h"
#include "engine/components/dataset/KDXTable.h"
#include "engine/components/session/KDXEngine.h"
#include "engine/foundation/base/KDXExcept.h"
#include "engine/sql/query/KDXQuery.h"
#include "engine/sql/rows/KDXTableRows.h"
#include "platform/os/Clock.h"
#include "platform/rtl/Exception.h"

namespace orrivane::sqllogic {

namespace {

constexpr const char* kDatabase = "SLT";

// Errors by which our SQL declares a statement's form unsupported before
// it reads a row: a CAST to a type it does not cast, and a plain grouped
// select item that is not a group column. (An expression item over columns
// outside the groups, 20269, counts as a failure: the check that raises it
// is one of running, and it has wrongly refused expressions over group
// columns before.)
constexpr int32_t kUnsupportedForms[] = {30077, 10342};

// True when our SQL refuses the text rather than failing while running it:
// the lexer and the parsers point at the line and column of the token they
// refuse (a syntax they do not know, a type name they do not have), and a
// few forms are declared unsupported. Every other error is one of running.
bool Refused(const EKDXException& E) {
  static const std::regex position(" at line [0-9]+, column [0-9]+");
  for (int32_t code : kUnsupportedForms)
    if (E.NativeError() == code) return true;
  return std::regex_search(E.Message(), position);
}

// An error of our SQL: its code and the message's words before the first
// quote or number, so that one kind of refusal makes one cause.
std::string CauseOf(const EKDXException& E) {
  std::string text = E.Message();
  const size_t cut = text.find_first_of("'\"0123456789");
  if (cut != std::string::npos) text.resize(cut);
  while (!text.empty() && (text.back() == ' ' || text.back() == '.' || text.back() == ',')) text.pop_back();
  return std::to_string(E.NativeError()) + " " + text;
}

TSqlValue ValueOf(const TField& Field) {
  if (Field.IsNull()) return std::monostate{};
  switch (Field.DataType()) {
    case ftSmallint:
    case ftInteger:
    case ftWord:
    case ftAutoInc:
    case ftLargeint:
    case ftBoolean:
      return Field.AsLargeInt();
    case ftFloat:
    case ftCurrency:
    case ftBCD:
    case ftFMTBcd:
      return Field.AsFloat();
    default:
      return Field.AsString();
  }
}

// The rows of the query's result in the order read, its columns as the
// projection names them.
std::vector<TSqlRow> ResultRows(const TKDXQuery& Query) {
  std::vector<TSqlRow> rows;
  TKDXTableRows* result = Query.ResultRows();
  if (result == nullptr) return rows;
  TKDXTable& table = result->Table();
  std::vector<const TField*> fields;
  for (const std::string& name : result->ProjectionNames()) fields.push_back(&table.FieldByName(name));
  if (fields.empty())
    for (int32_t i = 0; i < table.FieldCount(); ++i) fields.push_back(&table.Fields()[i]);
  for (table.First(); !table.Eof(); table.Next()) {
    TSqlRow row;
    for (const TField* field : fields) row.push_back(ValueOf(*field));
    rows.push_back(std::move(row));
  }
  return rows;
}

// Runs Sql through the query component.
TSqlOutcome RunQuery(const std::string& Sql, std::vector<TSqlRow>* Rows) {
  try {
    TKDXQuery query;
    query.SetDatabaseName(kDatabase);
    query.SetSQL(Sql);
    query.ExecSQL();
    if (Rows) *Rows = ResultRows(query);
    return {};
  } catch (const EKDXException& E) {
    if (Refused(E)) return {TSqlOutcome::TKind::NotAccepted, CauseOf(E), E.Message()};
    return {TSqlOutcome::TKind::Failed, "", E.Message()};
  } catch (const Exception& E) {
    return {TSqlOutcome::TKind::Failed, "", E.Message()};
  }
}

}  // namespace

struct TKDXSqlEngine::TState {
  // The scripts run in one process, so nothing is waited for: the pauses
  // between retries (an UPDATE tries a failing batch again) pass at once.
  ManualClock Clock;
  TKDXEngineScope Engine{TEnv::System().WithClock(Clock)};
  TKDXDatabase Database;
};

TKDXSqlEngine::TKDXSqlEngine(const std::string& Folder) : FState(std::make_unique<TState>()) {
  FState->Database.SetDatabaseName(kDatabase);
  FState->Database.SetDatabaseFileName(Folder + "/slt.kdx");
  FState->Database.CreateDatabase();
}

TKDXSqlEngine::~TKDXSqlEngine() = default;

TSqlOutcome TKDXSqlEngine::Execute(const std::string& Sql) {
  return RunQuery(Sql, nullptr);
}

TSqlOutcome TKDXSqlEngine::Query(const std::string& Sql, std::vector<TSqlRow>& Rows) {
  Rows.clear();
  return RunQuery(Sql, &Rows);
}

}  // namespace orrivane::sqllogic
