#include "engine/storage/memory/KDXMemoryDatabaseData.h"

#include <memory>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/storage/cursor/KDXCursor.h"
#include "engine/storage/memory/KDXMemoryTableData.h"

namespace orrivane {

TKDXMemoryDatabaseData::TKDXMemoryDatabaseData(const TEnv& Env) : TKDXDatabaseData(Env) { DatabaseFileName = Name; }

TKDXMemoryDatabaseData::~TKDXMemoryDatabaseData() = default;

TKDXTableData* TKDXMemoryDatabaseData::CreateTableData(TKDXCursor& Cursor) {
  std::lock_guard lock(CriticalSection());
  return AdoptTableData(std::make_unique<TKDXMemoryTableData>(this, Cursor.TableName, TableGrowStep));
}

int32_t TKDXMemoryDatabaseData::GetNextObjectID() {
  std::lock_guard lock(CriticalSection());
  return ++FObjectID;
}

void TKDXMemoryDatabaseData::Shutdown() {
  std::lock_guard lock(CriticalSection());
  while (!TableDatas.empty()) {
    TKDXTableData* table = TableDatas.front().get();
    if (!table) throw EKDXException(10258, "Nil pointer occured");
    table->DeleteTable(nullptr, false);
  }
}

}  // namespace orrivane
