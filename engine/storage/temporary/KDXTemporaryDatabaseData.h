// TKDXTemporaryDatabaseData: the process's "TEMP" database: the temporary
// tables (TKDXTemporaryTableData) and an object-id counter. Engine start-up
// makes it once; its tables live until they are deleted or it goes.
#pragma once

#include <cstdint>

#include "engine/storage/table/data/KDXProcessTableData.h"

namespace orrivane {

class TKDXTemporaryDatabaseData : public TKDXProcessDatabaseData {
 public:
  // The database's name (DatabaseFileName).
  static constexpr const char* Name = "TEMP";
  // Temporary tables grow their memory part by this many records at a time
  // and hold this many spilled records before writing them out.
  static constexpr int32_t TableGrowStep = 1000;
  static constexpr int32_t TablePendingCapacity = 10;

  explicit TKDXTemporaryDatabaseData(const TEnv& Env);
  // Frees every table; never raises.
  ~TKDXTemporaryDatabaseData() override;

  // A new temporary table named after the cursor's table.
  TKDXTableData* CreateTableData(TKDXCursor& Cursor) override;
};

}  // namespace orrivane
