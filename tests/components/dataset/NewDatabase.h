// A database component over a database file it has just created: the
// opening step of the tests that work through the components.
#pragma once

#include <memory>
#include <string>

#include "engine/components/session/KDXDatabase.h"
#include "engine/components/dataset/KDXTable.h"
#include "engine/components/session/KDXEngine.h"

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

// A new database file File holding a table NOTES (ID integer, the primary
// key, and TEXT a string of 100) of Rows records, record i with Text(i).
template <typename TextOf>
void MakeNotesFile(const std::string& File, int Rows, TextOf Text) {
  TKDXEngineScope engine;
  std::unique_ptr<TKDXDatabase> database = NewDatabase("Help", File);
  std::unique_ptr<TKDXTable> notes = TableOf("Help", "NOTES");
  notes->FieldDefs().Add("ID", ftInteger, 0, true);
  notes->FieldDefs().Add("TEXT", ftString, 100);
  notes->IndexDefs().Add("PK", "ID", ixPrimary | ixUnique);
  notes->CreateTable();
  notes->Open();
  for (int i = 1; i <= Rows; ++i) notes->AppendRecord({Variant(i), Variant(Text(i))});
  notes->Close();
  database->Close();
}

}  // namespace orrivane::testing
