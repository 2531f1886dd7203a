// TKDXTemporaryRecordManager: the append-only records of one temporary
// table, numbered 0, 1, 2, ... in insert order.
//
// Records 0 .. MemoryLimit - 1 stay in memory, in blocks added as records
// come: GrowStep records while the capacity is small, half the capacity (in
// whole steps) once it is large, the capacity capped at MemoryLimit. A
// record stays where it was first written, so that filling a large table
// copies no record held already. MemoryLimit is a tenth of the free memory
// at creation, in records. Later records are spilled to a
// nameless temporary file of the environment (made on the first of them):
// record n lies at (n - MemoryLimit) x RecordSize. Spilled records first
// collect in a pending buffer of PendingCapacity records, written out at the
// next spilled insert and before any read from the file. An InMemory
// manager keeps every record in memory.
//
// A record's identifier is its number, written as the low 6 bytes of an
// Int64: PageNo the low 32 bits, SlotNo the next 16.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/base/KDXMemory.h"
#include "engine/foundation/stream/KDXFileStream.h"
#include "engine/storage/table/record/KDXRecordManager.h"
#include "platform/os/Env.h"

namespace orrivane {

class TKDXTemporaryRecordManager : public TKDXBaseRecordManager {
 public:
  // 10124 "Invalid record size = 0" for a record size of 0.
  TKDXTemporaryRecordManager(const TEnv& Env, int32_t RecordSize, bool InMemory, int32_t GrowStep,
                             int32_t PendingCapacity);

  static int64_t RecordNumber(const TKDXRecordID& RecordID);
  static TKDXRecordID RecordIDOf(int64_t Number);

  // No records; the memory buffer and the spill file are freed.
  void EmptyTable(int32_t SessionID);
  // Appends the record; false when that fails (nothing is then stored).
  bool InsertRecord(int32_t SessionID, const uint8_t* RecordBuffer, TKDXRecordID& RecordID);
  // Takes back the last record appended (its identifier RecordID).
  void TakeBackInsert(const TKDXRecordID& RecordID);
  // Records never change: false.
  bool UpdateRecord(int32_t, const uint8_t*, const TKDXRecordID&) { return false; }
  bool DeleteRecord(int32_t, const TKDXRecordID&) { return false; }
  // Navigation in record-number order; a found record is read into the
  // buffer (a failed read answers 3, not found).
  void GetRecord(int32_t SessionID, TKDXNavigationInfo& Navigation) override;
  int CompareRecordIDs(const TKDXRecordID& A, const TKDXRecordID& B) const override;
  // Number + 1 while the number is below RecordCount, else -1.
  int64_t GetApproxRecNo(int32_t SessionID, const TKDXRecordID& RecordID) const override;

  // Reads record Number into Buffer: 10127 "Error retrieving record" when it
  // cannot be read (the file's own messages under 10129, 10130 are kept in
  // the cause).
  void ReadRecord(int64_t Number, uint8_t* Buffer);

  bool InMemory() const { return FInMemory; }
  int64_t MemoryLimit() const { return FMemoryLimit; }
  int64_t MemoryCount() const { return FMemoryCount; }
  int64_t MemoryCapacity() const { return FMemoryCapacity; }
  // Whether the spill file exists.
  bool Spilled() const { return FFile != nullptr; }

 private:
  bool IsSpilled(int64_t Number) const { return !FInMemory && Number >= FMemoryLimit; }
  // Writes the pending records at their place in the spill file.
  void FlushPending();
  void ReadSpilled(int64_t Number, uint8_t* Buffer);
  // Where record Number lies, a record below the memory capacity.
  uint8_t* MemoryRecord(int64_t Number) const;

  TEnv FEnv;
  bool FInMemory;
  int32_t FGrowStep;
  int32_t FPendingCapacity;
  int64_t FMemoryLimit;
  // The memory blocks in record order, and the number of each one's first
  // record; together FMemoryCapacity records.
  std::vector<TKDXMemBlock> FBlocks;
  std::vector<int64_t> FBlockStarts;
  int64_t FMemoryCapacity = 0;
  int64_t FMemoryCount = 0;
  std::unique_ptr<TKDXFileStream> FFile;  // spilled records; nameless
  TKDXMemBlock FPending;                  // FPendingCapacity records
  int32_t FPendingCount = 0;
};

}  // namespace orrivane
