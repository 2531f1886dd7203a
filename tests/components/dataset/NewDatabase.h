// A database component over a database file it has just created: the
// opening step of the tests that work through the components.
#pragma once

#include <memory>
#include <string>

#include "engine/components/dataset/KDXDatabase.h"

namespace orrivane::testing {

// The database component named Name, with the new database file File.
inline std::unique_ptr<TKDXDatabase> NewDatabase(const std::string& Name, const std::string& File) {
  auto database = std::make_unique<TKDXDatabase>();
  database->SetDatabaseName(Name);
  database->SetDatabaseFileName(File);
  database->CreateDatabase();
  return database;
}

}  // namespace orrivane::testing
