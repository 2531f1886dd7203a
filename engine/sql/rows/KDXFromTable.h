// OpenFromTable: opens the table of one FROM reference for a leaf of the
// operator tree, in the query's database or in another database file.
//
// A table of another file gets a database component of its own, named
// "TEMP_DB" and a unique suffix, which lives exactly as long as the rows.
// Its password is supplied for the one connect and never kept; SilentMode
// keeps it from asking anybody. The file name is taken as given: only the
// statement's own text may name a file (a parameter binds values only), and
// the processor sees to that before calling here.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/sql/rows/KDXTableRows.h"
#include "platform/rtl/Secret.h"

namespace orrivane {

class TKDXDatabase;

// What the query contributes to opening its FROM tables.
struct TKDXFromTableQuery {
  std::string SessionName;
  std::string DatabaseName;
  bool InMemory = false;
  // The query's database component when it is bound to one (MultiUser and
  // DisableTempFiles are copied from it); not owned.
  const TKDXDatabase* Database = nullptr;
};

// One FROM reference: DatabaseFile empty for a table of the query's
// database; InMemory for MEMORY.
struct TKDXFromTableReference {
  std::string DatabaseFile;
  std::string TableName;
  bool InMemory = false;
  TSecret Password;
};

// The unique database name for a table of another file: "TEMP_DB" and a
// new GUID.
std::string DrawTemporaryDatabaseName();

// The opened rows; 10303 when the table cannot be opened (the component
// made here is freed). DrawName gives the database component's name and is
// asked again while the session already has one of that name (at most
// MaxNameDraws times, then that error passes on).
std::unique_ptr<TKDXTableRows> OpenFromTable(const TKDXFromTableQuery& Query, TKDXFromTableReference Reference,
                                             const std::function<std::string()>& DrawName = DrawTemporaryDatabaseName);

constexpr int32_t MaxNameDraws = 16;

}  // namespace orrivane
