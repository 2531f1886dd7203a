/*
 * Stands for the process's temporary database under a fixed name and makes its tables: each is a
 * new TKDXTemporaryTableData named after the cursor's table, adopted while the database's critical
 * section is held.
 */
#include "engine/storage/temporary/KDXTemporaryDatabaseData.h"

#include <memory>

#include "engine/storage/table/cursor/KDXCursor.h"
#include "engine/storage/temporary/KDXTemporaryTableData.h"

namespace orrivane {

TKDXTemporaryDatabaseData::TKDXTemporaryDatabaseData(const TEnv& Env) : TKDXProcessDatabaseData(Env, Name) {}

TKDXTemporaryDatabaseData::~TKDXTemporaryDatabaseData() = default;

TKDXTableData* TKDXTemporaryDatabaseData::CreateTableData(TKDXCursor& Cursor) {
  std::lock_guard lock(CriticalSection());
  return AdoptTableData(
      std::make_unique<TKDXTemporaryTableData>(this, Cursor.TableName(), TableGrowStep, TablePendingCapacity));
}

}  // namespace orrivane
