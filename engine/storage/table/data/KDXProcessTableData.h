// TKDXProcessTableData and TKDXProcessDatabaseData: what the tables of the
// process's own databases ("MEMORY" and "TEMP") share, whatever holds their
// records. Such a table data lives until DeleteTable frees it (or its
// database goes), not until its last cursor closes; its index pages belong
// to the process, and each change commits them for the cursor's session
// unless that session is in a transaction.
#pragma once

#include <cstdint>
#include <string>

#include "engine/storage/table/data/KDXDatabaseData.h"
#include "engine/storage/table/data/KDXTableData.h"

namespace orrivane {

class TKDXProcessTableData : public TKDXTableData {
 public:
  using TKDXTableData::TKDXTableData;

  // A new field manager, then the base.
  void SetFieldDefs(const TKDXFieldDefs& FieldDefs) override;
  // A new index manager over the table's page managers, then the base.
  void SetIndexDefs(const TKDXIndexDefs& IndexDefs) override;
  // The base check (20017 with cursors open, unless Force); then the table
  // data frees itself unless Force was given while cursors remain.
  void DeleteTable(TKDXCursor* Cursor, bool Force) override;
  // The table name follows the cursor's.
  void AddCursor(TKDXCursor* Cursor) override;
  // Under the lock: the base, then the page commit.
  void AddIndex(const TKDXIndexDef& IndexDef, TKDXCursor* Cursor) override;
  void DeleteIndex(int32_t IndexID, TKDXCursor* Cursor) override;
  int64_t GetMaxRecordNumber(int32_t SessionID) override;
  // Releases a block that GetBlobData gave out.
  void FreeBlobData(TKDXCursor& Cursor, int32_t FieldNo, void* Data, int64_t Size, uint8_t* RecordBuffer) override;
};

class TKDXProcessDatabaseData : public TKDXDatabaseData {
 public:
  // Name: the DatabaseFileName.
  TKDXProcessDatabaseData(const TEnv& Env, const std::string& Name);
  // The next object id, 1 first; under the database lock.
  int32_t GetNextObjectID() override;

 private:
  int32_t FObjectID = 0;
};

}  // namespace orrivane
