// Slots and presence bits of a record page.
#include "engine/storage/disk/KDXSmallRecordPage.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "engine/foundation/base/KDXExcept.h"

namespace orrivane {

// For example, PageDataSize 4056 and StoredRecordSize 100 give 8 x 4055 = 32440, divided by 801,
// which is 40 slots. The 5-byte bitmap and 4000 slot bytes then use 4005 of the 4056 bytes.
int32_t RecordsPerPage(int32_t PageDataSize, int32_t StoredRecordSize) {
  if (PageDataSize < 1 || StoredRecordSize < 1) return 0;
  // (PDS - 1) / (SRS + 0.125) without floating point: both sides times 8.
  return static_cast<int32_t>(8 * static_cast<int64_t>(PageDataSize - 1) / (8 * static_cast<int64_t>(StoredRecordSize) + 1));
}

// The bitmap has one bit per slot, rounded up to whole bytes; for example, 43 slots need 6 bytes.
TKDXSmallRecordPage::TKDXSmallRecordPage(TKDXPage& Page, int32_t RecordsPerPage, int32_t StoredRecordSize)
    : FPage(Page), FRecordsPerPage(RecordsPerPage), FStoredRecordSize(StoredRecordSize),
      FBitmapSize((RecordsPerPage + 7) / 8) {
  // The product is taken in 64 bits, so a large slot count times a large size cannot overflow
  // before the comparison.
  if (RecordsPerPage < 0 || StoredRecordSize < 0 ||
      static_cast<int64_t>(Page.GetDataSize()) < FBitmapSize + static_cast<int64_t>(RecordsPerPage) * StoredRecordSize)
    throw EKDXException(20140, "Invalid number of records on page");
}

// There is no range check here; callers pass only slots below RecordsPerPage.
bool TKDXSmallRecordPage::IsUsed(int32_t Slot) const {
  return (FPage.GetData()[Slot / 8] >> (Slot % 8)) & 1;
}

// The offset is computed in 64 bits. The pointer is writable even through a const view, because
// the page data is not owned by the view.
uint8_t* TKDXSmallRecordPage::SlotData(int32_t Slot) const {
  return FPage.GetData() + FBitmapSize + static_cast<int64_t>(Slot) * FStoredRecordSize;
}

TKDXRecordID TKDXSmallRecordPage::IDOf(int32_t Slot) const {
  return {FPage.PageNo(), static_cast<uint16_t>(Slot)};
}

// SlotNo is unsigned, so only the upper bound needs checking.
int32_t TKDXSmallRecordPage::SlotOf(const TKDXRecordID& RecordID) const {
  if (RecordID.SlotNo >= FRecordsPerPage) throw EKDXException(20146, "Record not found");
  return RecordID.SlotNo;
}

// The bitmap is read a byte at a time: a full byte holds no free slot and a
// byte's used slots are counted at once. Bits of the last byte beyond
// RecordsPerPage name no slot and are never taken or counted.
bool TKDXSmallRecordPage::FindFreeSlot(int32_t& Slot) const {
  const uint8_t* bitmap = FPage.GetData();
  for (int32_t byte = 0; byte < FBitmapSize; ++byte) {
    if (bitmap[byte] == 0xFF) continue;
    // countr_one counts the set bits from the lowest upward, which gives the index of the lowest
    // clear bit. For example, byte 3 holding 0b00010111 gives slot 27.
    const int32_t s = byte * 8 + std::countr_one(bitmap[byte]);
    // Only the last byte can have a clear bit at or beyond RecordsPerPage, because every earlier
    // byte's slots all lie below it. Such a bit therefore means the page is full.
    if (s >= FRecordsPerPage) return false;
    Slot = s;
    return true;
  }
  return false;
}

int64_t TKDXSmallRecordPage::CountRecords() const {
  const uint8_t* bitmap = FPage.GetData();
  const int32_t whole = FRecordsPerPage / 8;
  int64_t count = 0;
  // With 43 slots, bytes 0..4 are counted whole and byte 5 is masked to its lowest 3 bits.
  for (int32_t byte = 0; byte < whole; ++byte) count += std::popcount(bitmap[byte]);
  if (const int32_t rest = FRecordsPerPage % 8; rest != 0)
    count += std::popcount(static_cast<uint8_t>(bitmap[whole] & ((1u << rest) - 1)));
  return count;
}

// If no slot is free, the throw happens before anything is written. Otherwise the bit, the slot
// bytes and the modified mark are all set before the identifier is returned.
void TKDXSmallRecordPage::AddRecord(const uint8_t* Stored, TKDXRecordID& RecordID) {
  int32_t slot = 0;
  if (!FindFreeSlot(slot)) throw EKDXException(20141, "Cannot add record to page. Page is full");
  FPage.GetData()[slot / 8] |= static_cast<uint8_t>(1u << (slot % 8));
  std::memcpy(SlotData(slot), Stored, FStoredRecordSize);
  FPage.MarkModified();
  RecordID = IDOf(slot);
}

// Unlike HasRecord, a slot the page does not have raises 20146 through SlotOf instead of answering
// false.
bool TKDXSmallRecordPage::UpdateRecord(const uint8_t* Stored, const TKDXRecordID& RecordID) {
  int32_t slot = SlotOf(RecordID);
  if (!IsUsed(slot)) return false;
  std::memcpy(SlotData(slot), Stored, FStoredRecordSize);
  FPage.MarkModified();
  return true;
}

// The slot bytes are left in place. The next AddRecord may reuse this slot, since it takes the
// lowest clear bit.
bool TKDXSmallRecordPage::DeleteRecord(const TKDXRecordID& RecordID) {
  int32_t slot = SlotOf(RecordID);
  if (!IsUsed(slot)) return false;
  FPage.GetData()[slot / 8] &= static_cast<uint8_t>(~(1u << (slot % 8)));
  FPage.MarkModified();
  return true;
}

bool TKDXSmallRecordPage::ReadRecord(const TKDXRecordID& RecordID, uint8_t* Dest) const {
  const uint8_t* stored = StoredRecord(RecordID);
  if (!stored) return false;
  std::memcpy(Dest, stored, FStoredRecordSize);
  return true;
}

// The message includes CountRecords, which is 0 whenever this point is reached.
void TKDXSmallRecordPage::GetFirst(TKDXRecordID& RecordID) const {
  for (int32_t s = 0; s < FRecordsPerPage; ++s) {
    if (IsUsed(s)) {
      RecordID = IDOf(s);
      return;
    }
  }
  throw EKDXException::CreateFmt(20143, "Record not found. PageNo=%d, PageRecordCount=%d",
                                 {FPage.PageNo(), CountRecords()});
}

void TKDXSmallRecordPage::GetLast(TKDXRecordID& RecordID) const {
  for (int32_t s = FRecordsPerPage - 1; s >= 0; --s) {
    if (IsUsed(s)) {
      RecordID = IDOf(s);
      return;
    }
  }
  throw EKDXException(20144, "Record not found");
}

// RecordID's own slot need not be used. A slot at or past RecordsPerPage finds nothing.
bool TKDXSmallRecordPage::GetNext(TKDXRecordID& RecordID) const {
  for (int32_t s = RecordID.SlotNo + 1; s < FRecordsPerPage; ++s) {
    if (IsUsed(s)) {
      RecordID = IDOf(s);
      return true;
    }
  }
  return false;
}

bool TKDXSmallRecordPage::GetPrior(TKDXRecordID& RecordID) const {
  // Clamping to RecordsPerPage makes an out-of-range slot start the search from the last slot.
  for (int32_t s = std::min<int32_t>(RecordID.SlotNo, FRecordsPerPage) - 1; s >= 0; --s) {
    if (IsUsed(s)) {
      RecordID = IDOf(s);
      return true;
    }
  }
  return false;
}

bool TKDXSmallRecordPage::FindPassing(int32_t FromSlot, const TKDXStoredFieldTest& Test, TKDXRecordID& RecordID) const {
  const uint8_t* bitmap = FPage.GetData();
  // The record pointer advances in step with s, so no multiplication is needed per slot. A
  // negative FromSlot starts at slot 0.
  const uint8_t* stored = SlotData(std::max<int32_t>(FromSlot, 0));
  for (int32_t s = std::max<int32_t>(FromSlot, 0); s < FRecordsPerPage; ++s, stored += FStoredRecordSize) {
    if (((bitmap[s / 8] >> (s % 8)) & 1) && Test.Passes(stored)) {
      RecordID = IDOf(s);
      return true;
    }
  }
  return false;
}

void TKDXSmallRecordPage::GetNth(int64_t N, TKDXRecordID& RecordID) const {
  for (int32_t s = 0; s < FRecordsPerPage; ++s) {
    // N is decremented at each used slot and matches when it reaches 0, so N = 2 gives the third
    // used slot. A negative N matches nothing and raises 20146.
    if (IsUsed(s) && N-- == 0) {
      RecordID = IDOf(s);
      return;
    }
  }
  throw EKDXException(20146, "Record not found");
}

int32_t TKDXSmallRecordPage::CountBefore(const TKDXRecordID& RecordID) const {
  int32_t count = 0;
  // Uses the same clamp as GetPrior. The sum of the bits is the record's position among used
  // slots, so GetNth of this count gives the record back.
  for (int32_t s = 0; s < std::min<int32_t>(RecordID.SlotNo, FRecordsPerPage); ++s) count += IsUsed(s);
  return count;
}

}  // namespace orrivane
