// TKDXSmallRecordPage: the view of one record page (page type 10) of a disk
// table: fixed-size slots and a presence bitmap.
//
// Data part of the page (after the 40-byte page header):
//   0                              BitmapSize = ceil(RecordsPerPage / 8)
//                                  presence bitmap: slot s is used when bit
//                                  s mod 8 (from the lowest) of byte s div 8
//                                  is set
//   BitmapSize + s x StoredSize    the stored record of slot s
//   the rest                       not used
// A deleted slot keeps its bytes; only its bit is cleared.
//
// The view is made per access and owns nothing; a record's identifier is
// {page number, slot}.
#pragma once

#include <cstdint>

#include "engine/storage/page/KDXPage.h"
#include "engine/storage/table/record/KDXRecordID.h"
#include "engine/storage/table/scan/KDXStoredFieldTest.h"

namespace orrivane {

// Slots of StoredRecordSize bytes, each with its presence bit, that fit a
// data part of PageDataSize bytes: floor((PageDataSize - 1) / (StoredRecordSize
// + 1/8)), in integers. One byte is kept back for the rounding up of the
// bitmap.
int32_t RecordsPerPage(int32_t PageDataSize, int32_t StoredRecordSize);

class TKDXSmallRecordPage {
 public:
  // Raises 20140 "Invalid number of records on page" when the page's data
  // part cannot hold the bitmap and RecordsPerPage slots.
  TKDXSmallRecordPage(TKDXPage& Page, int32_t RecordsPerPage, int32_t StoredRecordSize);

  int32_t BitmapSize() const { return FBitmapSize; }
  // The lowest free slot; false when every slot is used.
  bool FindFreeSlot(int32_t& Slot) const;
  int64_t CountRecords() const;
  // Into the lowest free slot; 20141 "Cannot add record to page. Page is
  // full" without one. Marks the page modified.
  void AddRecord(const uint8_t* Stored, TKDXRecordID& RecordID);
  // False (nothing written) when the slot is not used.
  bool UpdateRecord(const uint8_t* Stored, const TKDXRecordID& RecordID);
  // Clears the slot's bit; false when it was clear.
  bool DeleteRecord(const TKDXRecordID& RecordID);
  // Whether the slot is used (false for a slot the page does not have).
  bool HasRecord(const TKDXRecordID& RecordID) const {
    return RecordID.SlotNo < FRecordsPerPage && IsUsed(RecordID.SlotNo);
  }
  // The stored record in the slot, in place (valid while the page is held);
  // nullptr when the slot is not used.
  const uint8_t* StoredRecord(const TKDXRecordID& RecordID) const {
    return HasRecord(RecordID) ? SlotData(RecordID.SlotNo) : nullptr;
  }
  // Copies the slot out; false when it is not used.
  bool ReadRecord(const TKDXRecordID& RecordID, uint8_t* Dest) const;
  // The lowest used slot; 20143 "Record not found. PageNo=%d,
  // PageRecordCount=%d" on an empty page.
  void GetFirst(TKDXRecordID& RecordID) const;
  // The highest used slot; 20144 "Record not found" on an empty page.
  void GetLast(TKDXRecordID& RecordID) const;
  // The nearest used slot above / below RecordID's; false when none.
  bool GetNext(TKDXRecordID& RecordID) const;
  bool GetPrior(TKDXRecordID& RecordID) const;
  // The lowest used slot at or above FromSlot whose stored record passes
  // Test, read in place; false when none.
  bool FindPassing(int32_t FromSlot, const TKDXStoredFieldTest& Test, TKDXRecordID& RecordID) const;
  // The N-th used slot from 0; 20146 "Record not found" beyond the count.
  void GetNth(int64_t N, TKDXRecordID& RecordID) const;
  // Used slots below RecordID's.
  int32_t CountBefore(const TKDXRecordID& RecordID) const;

 private:
  bool IsUsed(int32_t Slot) const;
  // Slot of a record on this page; 20146 for a slot the page does not have.
  int32_t SlotOf(const TKDXRecordID& RecordID) const;
  uint8_t* SlotData(int32_t Slot) const;
  TKDXRecordID IDOf(int32_t Slot) const;

  TKDXPage& FPage;  // not owned
  int32_t FRecordsPerPage;
  int32_t FStoredRecordSize;
  int32_t FBitmapSize;
};

}  // namespace orrivane
