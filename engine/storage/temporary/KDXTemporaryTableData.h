// TKDXTemporaryTableData: one append-only table of the "TEMP" database
// (query results, intermediate tables). Records go to a temporary record
// manager, index pages to a temporary page manager, BLOB values to one
// append-only stream per table; all private to the process, and spilled to
// nameless temporary files beyond a tenth of the free memory unless the
// table is kept in memory.
//
// Confidentiality: a creating cursor with TemporaryInMemory set (the
// creator's rows come from an encrypted database) keeps the table's rows,
// index pages and BLOB values in memory: no spill file ever holds them, so
// they never reach a disk in the clear.
//
// BLOB stream: each stored value is appended as a 20-byte header (Int32
// block count, Int64 uncompressed size, Int64 raw byte count) and the raw
// bytes; the record's field holds the header's Int64 position. Nothing is
// removed from the stream until EmptyTable, which starts a fresh one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/storage/page/KDXTemporaryPageManager.h"
#include "engine/storage/table/data/KDXProcessTableData.h"
#include "engine/storage/temporary/KDXTemporaryRecordManager.h"

namespace orrivane {

struct TKDXBlobImageHeader;

class TKDXTemporaryTableData : public TKDXProcessTableData {
 public:
  static constexpr int32_t BlobHeaderSize = 20;

  TKDXTemporaryTableData(TKDXDatabaseData* DatabaseData, const std::string& TableName, int32_t GrowStep,
                         int32_t PendingCapacity);
  // Never raises.
  ~TKDXTemporaryTableData() override;

  void CreateRecordManager() override;
  void SetConstraintDefs(const TKDXConstraintDefs& ConstraintDefs) override;
  // 10132 "Error creating table - no fields were specified" without fields.
  void CreateTable(TKDXCursor& Cursor, const TKDXFieldDefs& FieldDefs, const TKDXIndexDefs& IndexDefs,
                   const TKDXConstraintDefs& ConstraintDefs) override;
  // No records, a fresh empty BLOB stream.
  void EmptyTable(TKDXCursor* Cursor) override;
  int64_t RecordIDToNumber(const TKDXRecordID& RecordID) override;
  void NumberToRecordID(TKDXRecordID& RecordID, int64_t Number) override;

  // Appends a changed value (10144 without BLOB stream); an empty one makes
  // the field NULL.
  void WriteBlob(TKDXCursor& Cursor, int32_t FieldNo, TKDXStream& Blob) override;
  // 10140 without BLOB stream.
  std::unique_ptr<TKDXLocalBLOBStream> OpenBlob(TKDXCursor& Cursor, bool Inserting, int32_t FieldNo, uint8_t Mode,
                                                std::unique_ptr<TKDXLocalBLOBStream> Spare = nullptr) override;
  // The value's image (block count Int32, uncompressed size Int64, raw
  // bytes) in a new block of the engine memory manager; nullptr for NULL.
  void GetBlobData(TKDXCursor& Cursor, int32_t FieldNo, void*& Data, int64_t& Size, uint8_t* RecordBuffer) override;
  // Appends an image as GetBlobData gives it (10506 without BLOB stream); an
  // uncompressed size of 0 makes the field NULL.
  void PutBlobData(TKDXCursor& Cursor, int32_t FieldNo, const void* Data, int64_t Size,
                   uint8_t* RecordBuffer) override;

  // 10134 / 10135 "Nil pointer occured" without record manager or buffer.
  bool InsertRecord(TKDXCursor& Cursor) override;
  // Records never change: false.
  bool DeleteRecord(TKDXCursor& Cursor) override;
  bool UpdateRecord(TKDXCursor& Cursor) override;
  // The record RecNo - 1 (record 0 for RecNo below 2); 10136.
  void SetPhysicalRecNo(TKDXCursor& Cursor, int64_t RecNo) override;
  // 10137.
  int64_t GetPhysicalRecNo(TKDXCursor& Cursor) override;
  // 10133.
  int64_t GetRecordCount(TKDXCursor& Cursor) override;

  // Whether everything stays in memory.
  bool InMemory() const { return FInMemory; }
  // Whether the rows must never reach a spill file.
  bool KeepRowsInMemory() const { return FKeepRowsInMemory; }
  // Bytes appended to the BLOB stream; -1 without one.
  int64_t BlobStreamSize() const { return FBlobs ? FBlobs->GetSize() : -1; }
  TKDXTemporaryRecordManager& Records() const;

 private:
  void NewPageManager();
  void NewBlobStream();
  TKDXStream& BlobStream(int32_t ErrorCode) const;
  int64_t BlobPosition(const uint8_t* RecordBuffer, int32_t FieldNo) const;
  // The codes raised when the BLOB stream cannot be positioned or written.
  struct TBlobStreamCodes {
    int32_t Seek;
    int32_t Write;
  };
  // Appends a header holding Shape and the raw bytes (read from Raw, RawSize
  // of them) and points the field at them.
  void AppendBlob(uint8_t* RecordBuffer, int32_t FieldNo, const TKDXBlobImageHeader& Shape, TStream& Raw,
                  int64_t RawSize, TBlobStreamCodes Codes);

  int32_t FGrowStep;
  int32_t FPendingCapacity;
  bool FInMemory = false;
  bool FKeepRowsInMemory = false;
  std::unique_ptr<TKDXTemporaryPageManager> FPages;
  std::unique_ptr<TKDXStream> FBlobs;  // present when the table has BLOB fields
};

}  // namespace orrivane
