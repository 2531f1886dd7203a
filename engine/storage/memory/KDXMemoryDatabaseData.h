// TKDXMemoryDatabaseData: the process's "MEMORY" database: the memory tables
// (TKDXMemoryTableData) and an object-id counter; no file and no page
// manager of its own. Engine start-up makes it once; its tables live until
// they are deleted or the engine shuts down.
#pragma once

#include <cstdint>

#include "engine/storage/table/data/KDXProcessTableData.h"

namespace orrivane {

class TKDXMemoryDatabaseData : public TKDXProcessDatabaseData {
 public:
  // The database's name (DatabaseFileName).
  static constexpr const char* Name = "MEMORY";
  // Memory tables grow by this many records at a time.
  static constexpr int32_t TableGrowStep = 1000;

  explicit TKDXMemoryDatabaseData(const TEnv& Env);
  // Frees every table, with cursors open or not; never raises (engine
  // shutdown runs Shutdown first to hear about tables still in use).
  ~TKDXMemoryDatabaseData() override;

  // A new memory table named after the cursor's table.
  TKDXTableData* CreateTableData(TKDXCursor& Cursor) override;

  // Engine shutdown: deletes the tables one by one, the first first. A table
  // that cursors still have open raises 20017 "Cannot delete table '%s'.
  // Table is open by another dataset" and stays, with the tables after it; a
  // nil entry raises 10258 "Nil pointer occured".
  void Shutdown();
};

}  // namespace orrivane
