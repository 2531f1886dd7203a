#include "engine/storage/temporary/KDXTemporaryDatabaseData.h"

#include <memory>

#include "engine/storage/cursor/KDXCursor.h"
#include "engine/storage/temporary/KDXTemporaryTableData.h"

namespace orrivane {

TKDXTemporaryDatabaseData::TKDXTemporaryDatabaseData(const TEnv& Env) : TKDXDatabaseData(Env) {
  DatabaseFileName = Name;
}

TKDXTemporaryDatabaseData::~TKDXTemporaryDatabaseData() = default;

TKDXTableData* TKDXTemporaryDatabaseData::CreateTableData(TKDXCursor& Cursor) {
  std::lock_guard lock(CriticalSection());
  return AdoptTableData(
      std::make_unique<TKDXTemporaryTableData>(this, Cursor.TableName, TableGrowStep, TablePendingCapacity));
}

int32_t TKDXTemporaryDatabaseData::GetNextObjectID() {
  std::lock_guard lock(CriticalSection());
  return ++FObjectID;
}

}  // namespace orrivane
