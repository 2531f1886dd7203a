/*
 * Opens the table of one FROM reference. A reference naming a database file gets its own database
 * component, set up from the query's component and given a drawn name; otherwise the table is
 * reached through the query's database name. The table and any component made for it are handed
 * together to TKDXTableRows.
 */
#include "engine/sql/rows/KDXFromTable.h"

#include "engine/components/session/KDXDatabase.h"
#include "engine/components/dataset/KDXTable.h"
#include "engine/foundation/base/KDXUniqueName.h"
#include "platform/rtl/Exception.h"

namespace orrivane {

namespace {

// Sets a drawn name, drawing again while the session has the name already.
void NameDatabase(TKDXDatabase& Database, const std::function<std::string()>& DrawName) {
  // Draws count from 1, so the name is drawn at most MaxNameDraws times; the error of the last
  // failed draw is rethrown to the caller.
  for (int32_t draw = 1;; ++draw) {
    try {
      Database.SetDatabaseName(DrawName());
      return;
    } catch (const Exception&) {
      if (draw == MaxNameDraws) throw;
    }
  }
}

// The component through which a table of another file is reached.
std::unique_ptr<TKDXDatabase> MakeFileDatabase(const TKDXFromTableQuery& Query, TKDXFromTableReference& Reference,
                                               const std::function<std::string()>& DrawName) {
  auto database = std::make_unique<TKDXDatabase>();
  if (Query.Database != nullptr) {
    database->SetMultiUser(Query.Database->MultiUser());
    database->SetDisableTempFiles(Query.Database->DisableTempFiles());
  }
  database->SetDatabaseFileName(Reference.DatabaseFile);
  database->SetSessionName(Query.SessionName);
  NameDatabase(*database, DrawName);
  database->SetPassword(Reference.Password.View());
  // The password is wiped right after being handed over; Reference is OpenFromTable's own by-value
  // copy.
  Reference.Password.Wipe();
  database->SetSilentMode(true);
  return database;
}

}  // namespace

std::string DrawTemporaryDatabaseName() { return MakeUniqueName("TEMP_DB"); }

std::unique_ptr<TKDXTableRows> OpenFromTable(const TKDXFromTableQuery& Query, TKDXFromTableReference Reference,
                                             const std::function<std::string()>& DrawName) {
  std::unique_ptr<TKDXDatabase> database;
  // database stays null for a table of the query's own database.
  if (!Reference.DatabaseFile.empty()) database = MakeFileDatabase(Query, Reference, DrawName);
  auto table = std::make_unique<TKDXTable>();
  table->SetSessionName(Query.SessionName);
  // The table finds a file's component by the name drawn for it, so that component must be named
  // before this line.
  table->SetDatabaseName(database ? database->DatabaseName() : Query.DatabaseName);
  table->SetTableName(Reference.TableName);
  // Either MEMORY flag turns the table in-memory; with neither set, the table's setting is left as
  // it is.
  if (Reference.InMemory || Query.InMemory) table->SetInMemory(true);
  return std::make_unique<TKDXTableRows>(std::move(table), std::move(database));
}

}  // namespace orrivane
