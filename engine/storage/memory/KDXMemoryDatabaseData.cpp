/*
 * Creates memory tables under the database's critical section and, at shutdown, deletes them one
 * by one from the front of TableDatas().
 */
#include "engine/storage/memory/KDXMemoryDatabaseData.h"

#include <memory>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/storage/memory/KDXMemoryTableData.h"
#include "engine/storage/table/cursor/KDXCursor.h"

namespace orrivane {

TKDXMemoryDatabaseData::TKDXMemoryDatabaseData(const TEnv& Env) : TKDXProcessDatabaseData(Env, Name) {}

TKDXMemoryDatabaseData::~TKDXMemoryDatabaseData() = default;

TKDXTableData* TKDXMemoryDatabaseData::CreateTableData(TKDXCursor& Cursor) {
  std::lock_guard lock(CriticalSection());
  // Ownership passes to the base class through AdoptTableData.
  return AdoptTableData(std::make_unique<TKDXMemoryTableData>(this, Cursor.TableName(), TableGrowStep));
}

void TKDXMemoryDatabaseData::Shutdown() {
  std::lock_guard lock(CriticalSection());
  while (!TableDatas().empty()) {
    TKDXTableData* table = TableDatas().front().get();
    if (!table) RaiseNilPointer(10258);
    // An exception from DeleteTable ends the loop, leaving this table and the ones after it in
    // place.
    table->DeleteTable(nullptr, false);
  }
}

}  // namespace orrivane
