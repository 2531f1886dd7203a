// Test doubles of the storage-specific parts above the abstract table: a
// database data that counts object ids, a table data whose records live in a
// map (storage record number = PageNo), and a cursor whose abstract
// operations the base-class tests never reach.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/cursor/KDXLocalCursor.h"
#include "engine/storage/table/cursor/KDXCursor.h"
#include "engine/storage/table/data/KDXDatabaseData.h"
#include "engine/storage/table/record/KDXRecordBuffer.h"
#include "engine/storage/table/data/KDXTableData.h"
#include "engine/storage/table/record/KDXFieldManager.h"
#include "platform/os/Clock.h"
#include "tests/storage/MemoryPageStore.h"
#include "tests/support/StubCursor.h"

namespace orrivane::testing {

class TestDatabaseData : public TKDXDatabaseData {
 public:
  explicit TestDatabaseData(const TEnv& Env = TEnv::System()) : TKDXDatabaseData(Env) {}
  TKDXTableData* CreateTableData(TKDXCursor&) override { throw std::logic_error("not used"); }
  int32_t GetNextObjectID() override { return NextID++; }
  int32_t NextID = 100;
};

// Records by identifier (see MapRecordManager); inserting stores the
// cursor's current buffer under a new identifier and updates the indexes.
class TestTableData : public TKDXTableData {
 public:
  TestTableData(TKDXDatabaseData* Database, const TKDXFieldDefs& Fields, TKDXPageManager* Pages)
      : TKDXTableData(Database, "T") {
    SetPageManager(Pages);
    SetTemporaryPageManager(Pages);
    SetFieldManager(std::make_unique<TKDXBaseFieldManager>(this));
    SetFieldDefs(Fields);
    SetIndexManager(std::make_unique<TKDXBaseIndexManager>(this, Pages, Pages));
    SetConstraintManager(std::make_unique<TKDXBaseConstraintManager>(this));
    CreateRecordManager();
  }
  void CreateRecordManager() override {
    SetRecordManager(std::make_unique<MapRecordManager>(FieldManager()->FieldDefs().GetRecordBufferSize() +
                                                       RecordBufferTrailerSize));
  }
  MapRecordManager& Records() { return static_cast<MapRecordManager&>(*RecordManager()); }
  // For a fixture that swaps in a record manager of its own (CountReads).
  using TKDXTableData::SetRecordManager;

  void CreateTable(TKDXCursor&, const TKDXFieldDefs&, const TKDXIndexDefs&, const TKDXConstraintDefs&) override {}
  int64_t GetMaxRecordNumber(int32_t) override { return NextPage; }
  int64_t RecordIDToNumber(const TKDXRecordID& ID) override { return ID.PageNo; }
  void NumberToRecordID(TKDXRecordID& ID, int64_t Number) override { ID = {static_cast<int32_t>(Number), 0}; }
  void WriteBlob(TKDXCursor&, int32_t, TKDXStream&) override {}
  std::unique_ptr<TKDXLocalBLOBStream> OpenBlob(TKDXCursor&, bool, int32_t, uint8_t,
                                                std::unique_ptr<TKDXLocalBLOBStream>) override {
    return nullptr;
  }
  void GetBlobData(TKDXCursor&, int32_t, void*&, int64_t&, uint8_t*) override {}
  void PutBlobData(TKDXCursor&, int32_t, const void*, int64_t, uint8_t*) override {}
  void FreeBlobData(TKDXCursor&, int32_t, void*, int64_t, uint8_t*) override {}
  bool InsertRecord(TKDXCursor& Cursor) override {
    Cursor.MoveToRecord({NextPage++, 0});
    Records().Put(Cursor.CurrentRecordID(), Cursor.CurrentRecordBuffer());
    return IndexManager()->InsertIntoIndexes(Cursor);
  }
  bool DeleteRecord(TKDXCursor& Cursor) override {
    bool done = IndexManager()->DeleteFromIndexes(Cursor);
    Records().Remove(Cursor.CurrentRecordID());
    return done;
  }
  bool UpdateRecord(TKDXCursor& Cursor) override {
    bool before = IndexManager()->UpdateIndexes(Cursor, true);
    Records().Put(Cursor.CurrentRecordID(), Cursor.CurrentRecordBuffer());
    return IndexManager()->UpdateIndexes(Cursor, false) && before;
  }
  void SetPhysicalRecNo(TKDXCursor& Cursor, int64_t RecNo) override {
    auto it = std::next(Records().Records.begin(), RecNo - 1);
    Cursor.MoveToRecord({static_cast<int32_t>(it->first >> 16), 0});
  }
  int64_t GetPhysicalRecNo(TKDXCursor& Cursor) override {
    auto it = Records().Records.find(MapRecordManager::Key(Cursor.CurrentRecordID()));
    return std::distance(Records().Records.begin(), it) + 1;
  }
  int64_t GetRecordCount(TKDXCursor&) override { return Records().RecordCount(); }

  int32_t NextPage = 1;
};

class TestCursor : public StubCursor {
 public:
  // A cursor on Table's fields (a copy of them as the visible fields).
  explicit TestCursor(TKDXTableData* Table = nullptr) : FTable(Table) {
    if (Table) Layout(Table->FieldManager()->FieldDefs());
  }
  // The environment of Table's database, as a real cursor's.
  const TEnv& Env() override { return FTable ? FTable->DatabaseData()->Env() : StubCursor::Env(); }
  // The record layout of a table of Fields, all visible.
  void Layout(const TKDXFieldDefs& Fields) {
    auto table = std::make_shared<TKDXFieldDefs>();
    table->Assign(Fields);
    table->CalculateOffsets();
    ShareTableFieldDefs(std::move(table));
    EditFieldDefs().Assign(TableFieldDefs());
    for (int32_t i = 0; i < FieldDefs().GetCount(); ++i) EditFieldDefs().GetFieldDef(i)->SetTableFieldNo(i);
    LayOutRecord(FirstFieldOffset(), TableFieldDefs().GetRecordBufferSize());
    Buffer.assign(RecordBufferSize(), 0);
    FLent.emplace(*this, Buffer.data());
    MoveToBof();
  }

  // A test gives the cursor index definitions without a table's.
  using TKDXCursor::EditIndexDefs;

  void InitRecord(uint8_t* RecordBuffer, bool) override {
    std::fill(RecordBuffer, RecordBuffer + (TableFieldDefs().GetCount() + 7) / 8, 0xFF);
  }
  // What a table index reads the records through while it builds itself:
  // a local cursor on this cursor's session, as the engine's cursors give.
  std::unique_ptr<TKDXCursor> OpenSibling(TKDXTableData& Table) override {
    auto sibling = std::make_unique<TKDXLocalCursor>();
    sibling->SetTable(Session(), TableName());
    sibling->OpenOnTableData(Table);
    return sibling;
  }

  std::vector<uint8_t> Buffer;  // the current record buffer

 private:
  TKDXTableData* FTable;  // not owned
  std::optional<TKDXCursorBufferSwap> FLent;  // Buffer, lent to the cursor
};

class TestSession : public TKDXBaseSession {
 public:
  bool GetConnected() override { return true; }
  void SetConnected(bool) override {}
  bool GetSkipPageOwnerCheck() override { return false; }
  void SetSkipPageOwnerCheck(bool) override {}
  void CreateDatabase() override {}
  void GetTablesList(TKDXStringList&) override {}
  bool TableExists(const std::string&) override { return false; }
  void StartTransaction() override {}
  void Commit(bool) override {}
  void Rollback() override {}
  void FlushBuffers() override {}
};

// Field definitions from (name, type, size) rows.
struct FieldRow {
  const char* Name;
  TKDXAdvancedFieldType Type;
  int32_t Size = 0;
};
inline void MakeFields(TKDXFieldDefs& Fields, std::initializer_list<FieldRow> Rows) {
  for (const FieldRow& row : Rows) {
    TKDXFieldDef* field = Fields.AddFieldDef();
    field->SetName(row.Name);
    field->SetDataType(row.Type, row.Size);
  }
  Fields.CalculateOffsets();
}
// Gives a field manager the definitions that Make fills in (a fresh list),
// as a table made with them would have: laid out, counters at their start.
inline void SetFields(TKDXBaseFieldManager& Manager, const std::function<void(TKDXFieldDefs&)>& Make) {
  TKDXFieldDefs fields;
  Make(fields);
  Manager.AssignFieldDefs(fields);
}
// The manager's definitions changed by Edit (on a copy), given back the same
// way: the record is laid out again and the counters start again.
inline void EditFields(TKDXBaseFieldManager& Manager, const std::function<void(TKDXFieldDefs&)>& Edit) {
  SetFields(Manager, [&](TKDXFieldDefs& Fields) {
    Fields.Assign(Manager.FieldDefs());
    Edit(Fields);
  });
}

// Counts the records read, so that a test can show how many a walk read.
class CountingRecordManager : public MapRecordManager {
 public:
  using MapRecordManager::MapRecordManager;
  void GetRecord(int32_t SessionID, TKDXNavigationInfo& Navigation) override {
    ++Reads;
    MapRecordManager::GetRecord(SessionID, Navigation);
  }
  int32_t Reads = 0;
};

// A table of the given fields over a page store in memory, with a cursor on
// it (no session: the cursor works in the system session).
struct TableFixture {
  explicit TableFixture(std::initializer_list<FieldRow> Rows, uint16_t PageSize = 512, int32_t CacheCapacity = 64)
      : Database(TEnv::System().WithClock(Clock)), Store(PageSize, CacheCapacity), Table(MakeTable(Database, Fields, Store, Rows)), Cursor(Table.get()) {}
  static std::unique_ptr<TestTableData> MakeTable(TKDXDatabaseData& Database, TKDXFieldDefs& Fields,
                                                  TKDXPageManager& Store, std::initializer_list<FieldRow> Rows) {
    MakeFields(Fields, Rows);
    return std::make_unique<TestTableData>(&Database, Fields, &Store);
  }

  // From now on the table's records are read through a manager that counts
  // the reads.
  CountingRecordManager& CountReads() {
    auto counting = std::make_unique<CountingRecordManager>(Cursor.RecordBufferSize());
    counting->Records = Table->Records().Records;
    counting->SetCounters(counting->ChangeCounter(), Table->Records().RecordCount());
    CountingRecordManager& reads = *counting;
    Table->SetRecordManager(std::move(counting));
    return reads;
  }

  ManualClock Clock;  // the database's clock: tests choose its random numbers
  TestDatabaseData Database;
  MemoryPageStore Store;
  TKDXFieldDefs Fields;
  std::unique_ptr<TestTableData> Table;
  TestCursor Cursor;
};

}  // namespace orrivane::testing
