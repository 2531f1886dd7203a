// The table component of a table statement.
#include "engine/sql/statements/KDXDDLTable.h"

#include "engine/components/defs/KDXDefConversion.h"
#include "engine/components/session/KDXEngine.h"
#include "engine/components/session/KDXSession.h"
#include "engine/components/session/KDXSessionList.h"
#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/base/KDXUniqueName.h"

namespace orrivane {

namespace {

// The database component bound to the query's database name, if any; its
// DisableTempFiles carries over to a database made for a named file.
TKDXDatabase* QueryDatabase(TKDXDataSet& Query) {
  // A database component set on the query comes first. Otherwise the component is found by session
  // and database name, and the result is null when either lookup fails.
  if (Query.Database() != nullptr) return Query.Database();
  TKDXSession* session = Sessions().FindSession(Query.SessionName());
  return session == nullptr ? nullptr : session->FindDatabase(Query.DatabaseName());
}

}  // namespace

TKDXDDLTable::TKDXDDLTable(TKDXDataSet& Query, const TKDXDDLTarget& Target, const TSQLFieldDefs* FieldDefs) {
  // A named database file gets a database component of its own. The table is bound to it through
  // the generated name set at 288.
  if (!Target.DatabaseFile.empty()) {
    FDatabase = std::make_unique<TKDXDatabase>();
    FDatabase->SetDatabaseName(MakeUniqueName("ExternalDb"));
    FDatabase->SetSessionName(Query.SessionName());
    FDatabase->SetDatabaseFileName(Target.DatabaseFile);
    // The temp-file setting is copied only when the query's database component is found. Otherwise
    // the new component keeps its own setting.
    if (TKDXDatabase* own = QueryDatabase(Query)) FDatabase->SetDisableTempFiles(own->DisableTempFiles());
    FDatabase->SetSilentMode(true);
    FDatabase->SetPassword(Target.Password.View());
  }
  FTable = std::make_unique<TKDXTable>(Query.Owner());
  FTable->SetSessionName(Query.SessionName());
  FTable->SetDatabaseName(FDatabase ? FDatabase->DatabaseName() : Query.DatabaseName());
  FTable->SetTableName(Target.Table);
  // The table is in memory if either the statement wrote MEMORY or the query itself is in memory.
  if (Target.InMemory || Query.InMemory()) FTable->SetInMemory(true);
  // Without FieldDefs, the component keeps whatever field definitions it already holds.
  if (FieldDefs == nullptr) return;
  TKDXAdvFieldDefs& defs = FTable->AdvFieldDefs();
  // Clearing first makes the definitions exactly the listed columns, in list order.
  defs.Clear();
  for (int32_t i = 0; i < FieldDefs->Count(); ++i) ApplySQLFieldDef(FieldDefs->GetItem(i), defs.Add());
}

TKDXDDLTable::~TKDXDDLTable() {
  // The table goes first: it holds the database component while open.
  FTable.reset();
  FDatabase.reset();
}

void TKDXDDLTable::SetIndexes(const std::vector<TKDXSQLIndexClause>& Indexes) {
  // Only the advanced definitions are cleared here. AddIndexes then rebuilds the dataset index
  // definitions from them.
  FTable->AdvIndexDefs().Clear();
  AddIndexes(Indexes);
}

void TKDXDDLTable::AddIndexes(const std::vector<TKDXSQLIndexClause>& Indexes) {
  for (const TKDXSQLIndexClause& clause : Indexes) IndexClauseToAdvIndexDef(clause, FTable->AdvIndexDefs().Add());
  // The dataset index definitions are regenerated from the whole advanced set, so the two sets
  // stay in step after each call.
  AdvIndexDefsToIndexDefs(FTable->AdvIndexDefs(), FTable->IndexDefs());
}

// Only exceptions of the platform's Exception class are caught; any other exception passes through
// as it is. For example, the format "Error creating table: '%s'" with the message X gives "Error
// creating table: 'X'".
void WrapTableError(int32_t Code, const char* Format, const std::function<void()>& Action) {
  try {
    Action();
  } catch (const Exception& e) {
    throw EKDXException::CreateFmt(Code, Format, {std::string(e.Message())});
  }
}

}  // namespace orrivane
