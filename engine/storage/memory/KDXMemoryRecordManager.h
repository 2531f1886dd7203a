// TKDXMemoryRecordManager: the records of one memory table, as a growable
// array of fixed-size slots and a bitmap of deleted slots.
//
// Slot s holds a record image of RecordDataSize bytes at s x RecordDataSize;
// its record identifier is {s, 0}. Bit s of the deleted-slot map (bit s mod 8
// of byte s div 8) is set when the slot holds no record. Live slots are the
// slots of MinSlot..MaxSlot whose bit is clear; bits above MaxSlot mean
// nothing. Deleted slots are never reused, except that an empty table starts
// again at slot 0. Both arrays grow GrowStep slots at a time (by half again,
// in whole steps, once that is more), their new part zeroed.
//
// Insert, update and delete report failure (memory that cannot be had
// included) by returning false, not by raising.
#pragma once

#include <cstdint>

#include "engine/foundation/base/KDXMemory.h"
#include "engine/storage/table/record/KDXRecordManager.h"

namespace orrivane {

class TKDXMemoryRecordManager : public TKDXBaseRecordManager {
 public:
  // 10011 "Invalid record size = 0" for a record size of 0 unless the
  // engine is in design mode.
  TKDXMemoryRecordManager(int32_t RecordDataSize, int32_t GrowStep);
  ~TKDXMemoryRecordManager() override = default;

  // No records and no slots; whether a record was ever deleted is kept.
  void EmptyTable(int32_t SessionID);
  // Stores RecordBuffer's first RecordDataSize bytes in the next slot (slot 0
  // of an empty table) and gives its identifier.
  bool InsertRecord(int32_t SessionID, const uint8_t* RecordBuffer, TKDXRecordID& RecordID);
  // Rewrites a live slot; false for any other identifier.
  bool UpdateRecord(int32_t SessionID, const uint8_t* RecordBuffer, const TKDXRecordID& RecordID);
  // Deletes a live slot; false for any other identifier.
  bool DeleteRecord(int32_t SessionID, const TKDXRecordID& RecordID);
  // Undoes the insert that gave RecordID (the highest live slot), leaving no
  // gap: NoDeletes keeps its value and the next insert takes the slot again.
  void TakeBackInsert(const TKDXRecordID& RecordID);
  // Navigation in slot order; a found record is copied into the buffer
  // (10019 "Error retrieving record" when that fails).
  void GetRecord(int32_t SessionID, TKDXNavigationInfo& Navigation) override;
  // By slot only.
  int CompareRecordIDs(const TKDXRecordID& A, const TKDXRecordID& B) const override;
  // An estimate of the record's 1-based rank in slot order, from 1 at
  // MinSlot to RecordCount at MaxSlot; -1 for an empty table or a slot
  // outside MinSlot..MaxSlot.
  int64_t GetApproxRecNo(int32_t SessionID, const TKDXRecordID& RecordID) const override;

  // The slot of the live record of 0-based rank N in slot order; -1 when N
  // is not within 0..RecordCount - 1.
  int32_t NumberToSlot(int64_t N) const;
  // The 1-based rank of live slot S (for another slot: the number of live
  // slots up to S); -1 at or beyond Capacity.
  int64_t SlotToNumber(int32_t S) const;

  int32_t Capacity() const { return FCapacity; }
  int32_t GrowStep() const { return FGrowStep; }
  int32_t MinSlot() const { return FMinSlot; }
  int32_t MaxSlot() const { return FMaxSlot; }
  bool NoDeletes() const { return FNoDeletes; }
  bool IsLive(int32_t Slot) const;

 private:
  bool Deleted(int32_t Slot) const;
  void SetDeleted(int32_t Slot, bool Value);
  // Marks a live slot deleted and moves MinSlot / MaxSlot past it.
  void RemoveSlot(int32_t Slot);
  uint8_t* SlotData(int32_t Slot) const;
  // Grows both arrays (see the header comment); raises when that cannot be had and
  // then leaves Capacity as it was.
  void Grow();

  TKDXMemBlock FRecordArray;  // Capacity x RecordDataSize bytes
  TKDXMemBlock FDeletedBits;  // ceil(Capacity / 8) bytes
  int32_t FCapacity = 0;
  int32_t FGrowStep;
  int32_t FMinSlot = 0;
  int32_t FMaxSlot = 0;
  bool FNoDeletes = true;  // no record was ever deleted: rank and slot agree
};

}  // namespace orrivane
