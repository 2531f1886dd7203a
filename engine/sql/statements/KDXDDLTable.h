// TKDXDDLTable: the table component through which a table statement
// (CREATE, DROP, TRUNCATE, ALTER, RENAME TABLE) changes a table. Table
// statements never reach the storage engine themselves.
//
// The component takes the query's session and database, or, when the
// statement named a database file in its own text, a database component
// made for that file alone ("ExternalDb" and a unique suffix, silent, with
// the statement's password handed over for its one connect). Both are freed
// with this object, the table first.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/session/KDXDatabase.h"
#include "engine/components/dataset/KDXTable.h"
#include "engine/sql/statements/KDXSQLFieldDefs.h"

namespace orrivane {

// The table a statement names, as its text gave it.
struct TKDXDDLTarget {
  std::string DatabaseFile;  // empty: the query's database
  std::string Table;
  TSecret Password;          // for an external database file only
  bool InMemory = false;     // MEMORY was written
};

class TKDXDDLTable {
 public:
  // Query supplies session, database, in-memory flag and owner. With
  // FieldDefs, the component's advanced field definitions become exactly
  // those columns (their written settings over the defaults).
  TKDXDDLTable(TKDXDataSet& Query, const TKDXDDLTarget& Target, const TSQLFieldDefs* FieldDefs);
  ~TKDXDDLTable();
  TKDXDDLTable(const TKDXDDLTable&) = delete;
  TKDXDDLTable& operator=(const TKDXDDLTable&) = delete;

  TKDXTable& Table() { return *FTable; }

  // Clears the component's index definitions and adds one per clause, to
  // both its advanced and its dataset index definitions.
  void SetIndexes(const std::vector<TKDXSQLIndexClause>& Indexes);
  // Adds one index definition per clause to the definitions the component
  // holds (ALTER TABLE ... ADD / MODIFY).
  void AddIndexes(const std::vector<TKDXSQLIndexClause>& Indexes);

 private:
  std::unique_ptr<TKDXDatabase> FDatabase;  // only for a named database file
  std::unique_ptr<TKDXTable> FTable;
};

// Runs Action; an exception of the platform's class becomes Code with
// Format's one "%s" taking the caught message.
void WrapTableError(int32_t Code, const char* Format, const std::function<void()>& Action);

}  // namespace orrivane
