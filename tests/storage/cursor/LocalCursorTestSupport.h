// Test doubles for the local cursor and session until the disk, memory and
// temporary table storage is in: a database data ("MEMORY" or "TEMP" by
// name) whose table datas keep records in a map and BLOB values in a list of
// strings, installed with a session in a registry of its own.
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/foundation/stream/KDXMemoryStream.h"
#include "engine/storage/cursor/KDXDatabaseDataRegistry.h"
#include "engine/storage/cursor/KDXLocalCursor.h"
#include "engine/storage/cursor/KDXLocalSession.h"
#include "engine/storage/disk/KDXDiskDatabaseData.h"
#include "engine/storage/memory/KDXMemoryDatabaseData.h"
#include "engine/storage/table/blob/KDXLocalBLOBStream.h"
#include "engine/storage/table/record/KDXRecordBuffer.h"
#include "engine/storage/table/data/KDXTableData.h"
#include "engine/storage/temporary/KDXTemporaryDatabaseData.h"
#include "platform/os/Clock.h"
#include "tests/storage/MemoryPageStore.h"
#include "tests/storage/TableTestSupport.h"

namespace orrivane::testing {

// The process's database data registry while it lives: disk databases
// opened by file name, and the MEMORY and TEMP databases.
struct StorageRegistry {
  StorageRegistry()
      : Items(TEnv::System(), [](const TEnv& Env) { return std::make_unique<TKDXDiskDatabaseData>(Env); }) {
    SetDatabaseDataRegistry(&Items);
    Items.Add(std::make_unique<TKDXMemoryDatabaseData>(TEnv::System()));
    Items.Add(std::make_unique<TKDXTemporaryDatabaseData>(TEnv::System()));
  }
  ~StorageRegistry() { SetDatabaseDataRegistry(nullptr); }
  StorageRegistry(const StorageRegistry&) = delete;
  StorageRegistry& operator=(const StorageRegistry&) = delete;
  TKDXDatabaseDataRegistry Items;
};

// A connected session "Default" on database DatabaseName of File.
inline std::unique_ptr<TKDXLocalSession> ConnectSession(const std::string& DatabaseName, const std::string& File,
                                                        bool MultiUser = false) {
  auto session = std::make_unique<TKDXLocalSession>();
  session->SetDatabaseName(DatabaseName);
  session->SetDatabaseFileName(File);
  session->SetSessionName("Default");
  if (MultiUser) session->SetMultiUser(true);
  session->SetConnected(true);
  return session;
}

// Reads expand the record data only: the identifier and state byte after it
// stay as the caller's buffer had them, as with the storage record managers.
class DataOnlyRecordManager : public MapRecordManager {
 public:
  DataOnlyRecordManager(int32_t DataSize) : MapRecordManager(DataSize + RecordBufferTrailerSize), FDataSize(DataSize) {}
  void GetRecord(int32_t SessionID, TKDXNavigationInfo& Navigation) override {
    uint8_t trailer[RecordBufferTrailerSize];
    if (Navigation.RecordBuffer) std::memcpy(trailer, Navigation.RecordBuffer + FDataSize, sizeof trailer);
    MapRecordManager::GetRecord(SessionID, Navigation);
    if (Navigation.RecordBuffer) std::memcpy(Navigation.RecordBuffer + FDataSize, trailer, sizeof trailer);
  }

 private:
  int32_t FDataSize;
};

// The records of TestTableData; a BLOB field holds the 1-based number of
// its value in Blobs (0 never occurs: a NULL field has no value).
class MapTableData : public TestTableData {
 public:
  // The table is made by CreateTable, as a cursor makes it.
  MapTableData(TKDXDatabaseData* Database, const std::string& Name, TKDXPageManager* Pages)
      : TestTableData(Database, TKDXFieldDefs(), Pages) {
    SetTableName(Name);
  }
  void CreateRecordManager() override {
    SetRecordManager(std::make_unique<DataOnlyRecordManager>(FieldManager()->FieldDefs().GetRecordBufferSize()));
  }

  void CreateTable(TKDXCursor&, const TKDXFieldDefs& Fields, const TKDXIndexDefs& Indexes,
                   const TKDXConstraintDefs& Constraints) override {
    SetFieldDefs(Fields);
    SetIndexDefs(Indexes);
    SetConstraintDefs(Constraints);
    CreateRecordManager();
    IndexManager()->CreateIndexes(nullptr);
  }
  // An in-memory table data goes with its table.
  void DeleteTable(TKDXCursor* Cursor, bool Force) override {
    TKDXTableData::DeleteTable(Cursor, Force);
    DatabaseData()->FreeTableData(this);
  }

  int32_t BlobRef(const uint8_t* Buffer, int32_t FieldNo) {
    int32_t ref = 0;
    std::memcpy(&ref, Buffer + FieldManager()->FieldDefs().GetFieldDef(FieldNo)->BufferOffset(), sizeof ref);
    return ref;
  }
  std::string BlobValue(const uint8_t* Buffer, int32_t FieldNo) {
    return IsFieldNull(Buffer, FieldNo) ? std::string() : Blobs.at(BlobRef(Buffer, FieldNo) - 1);
  }
  void WriteBlob(TKDXCursor& Cursor, int32_t FieldNo, TKDXStream& Blob) override {
    std::string value(Blob.GetSize(), '\0');
    Blob.Seek(0, soBeginning);
    Blob.Read(value.data(), static_cast<int32_t>(value.size()));
    PutBlobData(Cursor, FieldNo, value.data(), static_cast<int64_t>(value.size()), Cursor.CurrentRecordBuffer());
  }
  std::unique_ptr<TKDXLocalBLOBStream> OpenBlob(TKDXCursor& Cursor, bool, int32_t FieldNo, uint8_t Mode,
                                                std::unique_ptr<TKDXLocalBLOBStream>) override {
    std::string value = Mode == TKDXLocalBLOBStream::ModeWrite ? "" : BlobValue(Cursor.CurrentRecordBuffer(), FieldNo);
    auto raw = std::make_unique<TKDXMemoryStream>();
    raw->Write(value.data(), static_cast<int32_t>(value.size()));
    TKDXBLOBStreamDescriptor descriptor;
    descriptor.UncompressedSize = static_cast<int64_t>(value.size());
    raw->Seek(0, soBeginning);
    return std::make_unique<TKDXLocalBLOBStream>(std::move(raw), descriptor, value.empty(), &Cursor, Mode, FieldNo);
  }
  void GetBlobData(TKDXCursor&, int32_t FieldNo, void*& Data, int64_t& Size, uint8_t* Buffer) override {
    const std::string& value = Blobs.at(BlobRef(Buffer, FieldNo) - 1);
    Data = const_cast<char*>(value.data());
    Size = static_cast<int64_t>(value.size());
  }
  void PutBlobData(TKDXCursor&, int32_t FieldNo, const void* Data, int64_t Size, uint8_t* Buffer) override {
    Blobs.emplace_back(static_cast<const char*>(Data), static_cast<size_t>(Size));
    int32_t ref = static_cast<int32_t>(Blobs.size());
    std::memcpy(Buffer + FieldManager()->FieldDefs().GetFieldDef(FieldNo)->BufferOffset(), &ref, sizeof ref);
    SetFieldNull(Buffer, FieldNo, false);
  }

  std::vector<std::string> Blobs;
};

// The database data "MEMORY" (or "TEMP") of map tables over one page store.
class MapDatabaseData : public TKDXDatabaseData {
 public:
  MapDatabaseData(const TEnv& Env, const std::string& Name) : TKDXDatabaseData(Env), Store(512, 64) {
    SetDatabaseFileName(Name);
  }
  TKDXTableData* CreateTableData(TKDXCursor& Cursor) override {
    return AdoptTableData(std::make_unique<MapTableData>(this, Cursor.TableName(), &Store));
  }
  int32_t GetNextObjectID() override { return NextID++; }

  MemoryPageStore Store;
  int32_t NextID = 100;
};

// A disk database data whose tables these tests do not open.
class TableLessDiskDatabaseData : public TKDXDiskDatabaseData {
 public:
  using TKDXDiskDatabaseData::TKDXDiskDatabaseData;
  TKDXTableData* CreateTableData(TKDXCursor&) override { throw std::logic_error("no disk tables here"); }
};

// A registry installed for the test's lifetime, with "MEMORY" and "TEMP".
struct ScopedRegistry {
  explicit ScopedRegistry(const TEnv& Env)
      : Registry(Env, [](const TEnv& E) { return std::make_unique<TableLessDiskDatabaseData>(E); }) {
    SetDatabaseDataRegistry(&Registry);
    Memory = static_cast<MapDatabaseData*>(Registry.Add(std::make_unique<MapDatabaseData>(Env, "MEMORY")));
    Temp = static_cast<MapDatabaseData*>(Registry.Add(std::make_unique<MapDatabaseData>(Env, "TEMP")));
  }
  ~ScopedRegistry() { SetDatabaseDataRegistry(nullptr); }
  TKDXDatabaseDataRegistry Registry;
  MapDatabaseData* Memory;
  MapDatabaseData* Temp;
};

// A session connected to one of the special databases.
inline std::unique_ptr<TKDXLocalSession> ConnectSession(const std::string& DatabaseName) {
  auto session = std::make_unique<TKDXLocalSession>();
  session->SetDatabaseName(DatabaseName);
  session->SetConnected(true);
  return session;
}

// A local cursor with a record buffer of its own, on one table.
struct OpenCursor {
  OpenCursor(TKDXBaseSession& Session, const std::string& Table) {
    Cursor.SetTable(&Session, Table);
  }
  ~OpenCursor() {
    OldLent.reset();
    Lent.reset();
  }
  void Open() {
    Cursor.OpenTable();
    Cursor.InitFieldDefs();
    Buffer.assign(Cursor.RecordBufferSize(), 0);
    Old.assign(Cursor.RecordBufferSize(), 0);
    Lent.emplace(Cursor, Buffer.data());
    OldLent.emplace(Cursor, Old.data(), TKDXCursorBuffer::Old);
  }
  // Inserts one record of integer A (field 0) and string S (field 1).
  int32_t Insert(int32_t A, const std::string& S = "") {
    Cursor.InitRecord(Buffer.data(), false);
    SetA(A);
    if (!S.empty()) {
      TKDXVariant text;
      text.SetAsString(S);
      Cursor.SetFieldValue(text, 1, false);
    }
    Cursor.Post(true);
    return Cursor.Result();
  }
  void SetA(int32_t A) {
    TKDXVariant value;
    value.SetAsInteger(A);
    Cursor.SetFieldValue(value, 0, false);
  }
  int32_t A() const {
    TKDXVariant value;
    Cursor.GetFieldValue(value, 0, false);
    return value.IsNull() ? -1 : value.GetAsInteger();
  }
  // What a dataset does with a record it read before changing it: the
  // record's identifier into the buffer, and a copy as the old record.
  void Remember() {
    SetBufferRecordID(Buffer.data(), Cursor.RecordIDOffset(), Cursor.CurrentRecordID());
    std::memcpy(Old.data(), Buffer.data(), Buffer.size());
  }
  std::vector<int32_t> Walk() {
    std::vector<int32_t> seen;
    Cursor.First();
    while (Cursor.GetRecord(grmNext) == nrFound) seen.push_back(A());
    return seen;
  }

  TKDXLocalCursor Cursor;
  std::vector<uint8_t> Buffer, Old;
  std::optional<TKDXCursorBufferSwap> Lent;     // Buffer, lent to the cursor
  std::optional<TKDXCursorBufferSwap> OldLent;  // Old, lent as the old record
};

}  // namespace orrivane::testing
