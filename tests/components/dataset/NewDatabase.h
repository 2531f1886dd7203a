// A database component over a database file it has just created: the
// opening step of the tests that work through the components.
#pragma once

#include <memory>
#include <string>

#include "engine/components/dataset/KDXDatabase.h"
#include "engine/components/dataset/KDXTable.h"

namespace orrivane::testing {

// The database component named Name, with the new database file File.
inline std::unique_ptr<TKDXDatabase> NewDatabase(const std::string& Name, const std::string& File) {
  auto database = std::make_unique<TKDXDatabase>();
  database->SetDatabaseName(Name);
  database->SetDatabaseFileName(File);
  database->CreateDatabase();
  return database;
}

// A table component for table Name of database DatabaseName, not yet open.
inline std::unique_ptr<TKDXTable> TableOf(const std::string& DatabaseName, const std::string& Name) {
  auto table = std::make_unique<TKDXTable>();
  table->SetDatabaseName(DatabaseName);
  table->SetTableName(Name);
  return table;
}

}  // namespace orrivane::testing
