// TKDXMemoryTableData: one table of the "MEMORY" database. Its records live
// in a memory record manager, its index pages in a memory page manager of
// its own, its BLOB values in a memory BLOB store; nothing reaches a file.
// The table data lives until DeleteTable (or the database's end): closing
// the last cursor does not free it.
//
// BLOB ownership. A stored record's BLOB field holds the checked reference
// of a block that belongs to that record alone; blocks are never changed in
// place. WriteBlob and PutBlobData make a new, pending block for the editing
// cursor's buffer and leave the stored record's block alone. A post adopts
// the pending blocks of the buffer (a reference the buffer only copied from
// another record gets a copy of its own) and, for an update, releases the
// replaced blocks after the slot was rewritten; a delete releases the
// record's blocks after it succeeded. FreeBlobField (a cancelled edit)
// releases only pending blocks. A buffer read before its record changed
// therefore names a released reference and meets a coded error.
//
// Record changes keep indexes and records in step: when an insert, update
// or delete fails part-way, the slot and the index entries are put back as
// they were, and the result is false.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>

#include "engine/storage/memory/KDXMemoryBlobStore.h"
#include "engine/storage/memory/KDXMemoryRecordManager.h"
#include "engine/storage/page/KDXMemoryPageManager.h"
#include "engine/storage/table/data/KDXProcessTableData.h"

namespace orrivane {

class TKDXMemoryTableData : public TKDXProcessTableData {
 public:
  // Pages: the table's own memory page manager (a new one when nullptr);
  // TemporaryInMemory set.
  TKDXMemoryTableData(TKDXDatabaseData* DatabaseData, const std::string& TableName, int32_t GrowStep,
                      std::unique_ptr<TKDXMemoryPageManager> Pages = nullptr);
  // Empties the table, drops its indexes; never raises.
  ~TKDXMemoryTableData() override;

  void CreateRecordManager() override;
  // 30040 "Not implemented yet" for a constraint kind other than 0, 2, 3, 4.
  void SetConstraintDefs(const TKDXConstraintDefs& ConstraintDefs) override;
  // 10025 "Error creating table - no fields were specified" without fields
  // (unless in design mode).
  void CreateTable(TKDXCursor& Cursor, const TKDXFieldDefs& FieldDefs, const TKDXIndexDefs& IndexDefs,
                   const TKDXConstraintDefs& ConstraintDefs) override;
  void EmptyTable(TKDXCursor* Cursor) override;
  int64_t RecordIDToNumber(const TKDXRecordID& RecordID) override;
  void NumberToRecordID(TKDXRecordID& RecordID, int64_t Number) override;

  // BLOBs; FieldNo is a table field number.
  void WriteBlob(TKDXCursor& Cursor, int32_t FieldNo, TKDXStream& Blob) override;
  // Releases the field's block when it is pending (made by an edit and not
  // posted) and makes the field NULL; a stored record's block stays.
  // 10118 "Nil pointer occured" for a reference that names no block.
  void FreeBlobField(uint8_t* RecordBuffer, int32_t FieldNo) override;
  // 10420 for a field whose block size is 0; 10112 for a reference that
  // names no block.
  std::unique_ptr<TKDXLocalBLOBStream> OpenBlob(TKDXCursor& Cursor, bool Inserting, int32_t FieldNo, uint8_t Mode,
                                                std::unique_ptr<TKDXLocalBLOBStream> Spare = nullptr) override;
  // The value's image, as a BLOB block holds it (block count Int32,
  // uncompressed size Int64, then the raw bytes), copied into a new block of
  // the engine memory manager: Data (nullptr for NULL) and Size; the caller
  // gives it back through FreeBlobData. 10511 for a reference that names no
  // block.
  void GetBlobData(TKDXCursor& Cursor, int32_t FieldNo, void*& Data, int64_t& Size, uint8_t* RecordBuffer) override;
  // Data: an image as GetBlobData gives it; Size 0 makes the field NULL.
  void PutBlobData(TKDXCursor& Cursor, int32_t FieldNo, const void* Data, int64_t Size,
                   uint8_t* RecordBuffer) override;

  // 10010 / 10018 "Nil pointer occured" without record manager or buffer.
  bool InsertRecord(TKDXCursor& Cursor) override;
  // 10013 without record manager.
  bool DeleteRecord(TKDXCursor& Cursor) override;
  // 10014 / 10017 without record manager or buffer.
  bool UpdateRecord(TKDXCursor& Cursor) override;
  // 10074 without record manager; a RecNo outside 1..count keeps the position.
  void SetPhysicalRecNo(TKDXCursor& Cursor, int64_t RecNo) override;
  // 10033 without record manager.
  int64_t GetPhysicalRecNo(TKDXCursor& Cursor) override;
  // 10009 without record manager.
  int64_t GetRecordCount(TKDXCursor& Cursor) override;
  int64_t GetLastAutoincValue(int32_t FieldNo, TKDXBaseSession* Session) override;

  // Number of BLOB blocks held (stored and pending).
  int32_t BlobBlockCount() const { return FBlobs.Count(); }

 private:
  TKDXMemoryRecordManager& Records() const;
  int64_t BlobReference(const uint8_t* RecordBuffer, int32_t FieldNo) const;
  // Stores a new pending block as the field's value (NULL for an empty value)
  // after releasing the buffer's own pending block.
  void SetBlobValue(uint8_t* RecordBuffer, int32_t FieldNo, int32_t BlockCount, int64_t UncompressedSize,
                    std::span<const uint8_t> Raw);
  // Before a post: every BLOB reference of the buffer that is neither pending
  // nor the stored record's own (Stored, nullptr for an insert) is replaced by
  // a pending copy of its block.
  void TakeBlobsForPost(uint8_t* RecordBuffer, const uint8_t* Stored);
  // After a post: the buffer's blocks belong to the record; the blocks of
  // Replaced (the record's former image) that the buffer no longer names are
  // released.
  void PostedBlobs(const uint8_t* RecordBuffer, const uint8_t* Replaced);
  // Releases the blocks of a stored record image, but for those that Kept
  // names in the same field.
  void ReleaseStoredBlobs(const uint8_t* Record, const uint8_t* Kept);
  // The stored image of the cursor's record into Buffer; false when the
  // record is not there.
  bool ReadStored(TKDXCursor& Cursor, uint8_t* Buffer);

  const int32_t FGrowStep;  // the record manager's, fixed at creation
  std::unique_ptr<TKDXMemoryPageManager> FPages;
  TKDXMemoryBlobStore FBlobs;
  std::unordered_set<int64_t> FPendingBlobs;  // made by edits, not yet posted
};

}  // namespace orrivane
