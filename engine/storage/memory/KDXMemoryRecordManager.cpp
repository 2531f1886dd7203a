/*
 * Keeps one table's records as a growable array of fixed-size slots plus a bitmap of deleted
 * slots, with the live range held in MinSlot..MaxSlot. Inserts always append after MaxSlot, and
 * Grow widens both arrays before a slot past Capacity is written. Deletes set the slot's bit and
 * pull the bounds inward past deleted slots. GetRecord walks slots and skips set bits. Rank
 * conversions use the identity while no record was ever deleted, and otherwise count clear bits a
 * byte at a time through ZeroBitCount.
 */
#include "engine/storage/memory/KDXMemoryRecordManager.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "engine/foundation/base/KDXBitsArray.h"
#include "engine/foundation/base/KDXExcept.h"
#include "engine/storage/table/data/KDXTableData.h"
#include "platform/rtl/CheckedMath.h"

namespace orrivane {

namespace {

// Entry b: the clear bits of byte value b, that is the live slots it counts.
constexpr std::array<uint8_t, 256> ZeroBitCount = [] {
  std::array<uint8_t, 256> table{};
  // Example: b = 0x05 has two set bits, so entry 5 is 6.
  for (int b = 0; b < 256; ++b) table[static_cast<size_t>(b)] = static_cast<uint8_t>(8 - std::popcount(static_cast<unsigned>(b)));
  return table;
}();

// Rounds up to whole bytes: 9 slots need 2 bytes and 0 slots need 0. The widening keeps Slots + 7
// from wrapping near the int32 limit.
int64_t BitBytes(int32_t Slots) { return (static_cast<int64_t>(Slots) + 7) / 8; }

}  // namespace

// A GrowStep below 1 is clamped to 1. A record size of 0 raises before any block is allocated.
TKDXMemoryRecordManager::TKDXMemoryRecordManager(int32_t RecordDataSize, int32_t GrowStep)
    : FGrowStep(std::max(GrowStep, 1)) {
  if (RecordDataSize == 0) throw EKDXException(10011, "Invalid record size = 0");
  SetRecordDataSize(RecordDataSize);
}

bool TKDXMemoryRecordManager::Deleted(int32_t Slot) const {
  // The span covers only Capacity slots, so Slot must be below Capacity.
  return GetBit(Slot, {FDeletedBits.Get(), static_cast<size_t>(BitBytes(FCapacity))});
}

void TKDXMemoryRecordManager::SetDeleted(int32_t Slot, bool Value) {
  SetBit(Value, Slot, {FDeletedBits.Get(), static_cast<size_t>(BitBytes(FCapacity))});
}

uint8_t* TKDXMemoryRecordManager::SlotData(int32_t Slot) const {
  // The offset is computed in 64 bits: slot 3 with 100-byte records starts at byte 300.
  return FRecordArray.Get() + static_cast<int64_t>(Slot) * RecordDataSize();
}

bool TKDXMemoryRecordManager::IsLive(int32_t Slot) const {
  // Testing RecordCount first keeps an emptied table, whose bitmap has no bytes, from reading bit
  // 0.
  return RecordCount() > 0 && Slot >= FMinSlot && Slot <= FMaxSlot && !Deleted(Slot);
}

// The session is unused. NoDeletes is not reset, so rank lookups keep going through the bitmap.
void TKDXMemoryRecordManager::EmptyTable(int32_t) {
  SetRecordCount(0);
  CountChange();
  FCapacity = 0;
  FRecordArray = TKDXMemBlock();
  FDeletedBits = TKDXMemBlock();
  FMinSlot = FMaxSlot = 0;
}

void TKDXMemoryRecordManager::Grow() {
  // CheckedAdd raises on overflow before anything is resized.
  const int32_t capacity = CheckedAdd(FCapacity, static_cast<int32_t>(GrowthStep(FCapacity, FGrowStep)));
  // Sizes are computed in 64 bits and checked: a large record times a large
  // capacity must not wrap into a small block.
  const int64_t arrayBytes = CheckedMul(static_cast<int64_t>(capacity), static_cast<int64_t>(RecordDataSize()));
  // New parts are zeroed, so that no slot or bit ever holds stale memory.
  FRecordArray.Resize(arrayBytes, true);
  FDeletedBits.Resize(BitBytes(capacity), true);
  // Capacity is set last, so if either Resize raises it keeps its old value.
  FCapacity = capacity;
}

bool TKDXMemoryRecordManager::InsertRecord(int32_t, const uint8_t* RecordBuffer, TKDXRecordID& RecordID) {
  try {
    // Deleted gaps are never reused. Example: Min 2, Max 5 and 3 records give slot 6, and an empty
    // table restarts at 0.
    const int32_t slot = RecordCount() > 0 ? CheckedAdd(FMaxSlot, 1) : 0;
    // A raise from Grow or CheckedAdd is caught below and turned into false, before any slot or
    // count has changed.
    if (slot >= FCapacity) Grow();
    std::memcpy(SlotData(slot), RecordBuffer, static_cast<size_t>(RecordDataSize()));
    // A slot above MaxSlot may still have its bit set from an earlier delete or take-back, so it
    // is cleared explicitly.
    SetDeleted(slot, false);
    // RecordCount is read before CountRecords, so the first record sets both bounds.
    if (RecordCount() == 0) {
      FMinSlot = FMaxSlot = slot;
    } else {
      FMinSlot = std::min(FMinSlot, slot);
      FMaxSlot = std::max(FMaxSlot, slot);
    }
    CountRecords(1);
    CountChange();
    RecordID = {slot, 0};
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool TKDXMemoryRecordManager::UpdateRecord(int32_t, const uint8_t* RecordBuffer, const TKDXRecordID& RecordID) {
  // Only PageNo identifies the slot; the second part of the identifier is ignored.
  if (!IsLive(RecordID.PageNo)) return false;
  std::memcpy(SlotData(RecordID.PageNo), RecordBuffer, static_cast<size_t>(RecordDataSize()));
  CountChange();
  return true;
}

bool TKDXMemoryRecordManager::DeleteRecord(int32_t, const TKDXRecordID& RecordID) {
  if (!IsLive(RecordID.PageNo)) return false;
  RemoveSlot(RecordID.PageNo);
  // From now on rank and slot can differ, so NumberToSlot and SlotToNumber scan the bitmap.
  FNoDeletes = false;
  return true;
}

void TKDXMemoryRecordManager::TakeBackInsert(const TKDXRecordID& RecordID) {
  // This acts only on the highest live slot. RemoveSlot does not touch NoDeletes, and the next
  // insert reuses that slot.
  if (RecordID.PageNo == FMaxSlot && IsLive(RecordID.PageNo)) RemoveSlot(RecordID.PageNo);
}

void TKDXMemoryRecordManager::RemoveSlot(int32_t Slot) {
  SetDeleted(Slot, true);
  CountRecords(-1);
  // When the count is above 0, a live slot lies between the bounds, so both walks stop. Example:
  // Min 2 is deleted, 3 is deleted and 4 is live, so Min becomes 4.
  if (RecordCount() == 0) {
    FMinSlot = FMaxSlot = 0;
  } else {
    if (Slot == FMinSlot)
      while (Deleted(FMinSlot)) ++FMinSlot;
    if (Slot == FMaxSlot)
      while (Deleted(FMaxSlot)) --FMaxSlot;
  }
  CountChange();
}

int TKDXMemoryRecordManager::CompareRecordIDs(const TKDXRecordID& A, const TKDXRecordID& B) const {
  return A.PageNo > B.PageNo ? 1 : (A.PageNo < B.PageNo ? -1 : 0);
}

void TKDXMemoryRecordManager::GetRecord(int32_t, TKDXNavigationInfo& Navigation) {
  // An empty table gives EOF for every mode.
  if (RecordCount() == 0) {
    Navigation.Result = nrEOF;
    return;
  }
  int32_t slot = Navigation.RecordID.PageNo;
  // From BOF only Next moves, and it lands on MinSlot, which is always live.
  if (Navigation.Bof) {
    if (Navigation.Mode != grmNext) {
      Navigation.Result = Navigation.Mode == grmPrior ? nrBOF : nrNotFound;
      return;
    }
    slot = FMinSlot;
  } else if (Navigation.Eof) {
    if (Navigation.Mode != grmPrior) {
      Navigation.Result = Navigation.Mode == grmNext ? nrEOF : nrNotFound;
      return;
    }
    slot = FMaxSlot;
  } else if (Navigation.Mode == grmCurrent) {
    if (!IsLive(slot)) {
      Navigation.Result = nrNotFound;
      return;
    }
  } else if (Navigation.Mode == grmNext) {
    // Live slots lie within MinSlot..MaxSlot, so the walk starts no lower.
    slot = std::max(slot, FMinSlot - 1);
    // The walk stops at MaxSlot. Example: slot 3, Max 7, slot 4 deleted and slot 5 live gives 5.
    do {
      if (slot >= FMaxSlot) {
        Navigation.Result = nrEOF;
        return;
      }
      ++slot;
    } while (Deleted(slot));
  } else {
    // A position beyond MaxSlot is clamped so the first step lands on MaxSlot.
    slot = std::min(slot, FMaxSlot + 1);
    do {
      if (slot <= FMinSlot) {
        Navigation.Result = nrBOF;
        return;
      }
      --slot;
    } while (Deleted(slot));
  }
  Navigation.RecordID = {slot, 0};
  Navigation.Bof = Navigation.Eof = 0;
  Navigation.Result = nrFound;
  // A null buffer only positions.
  if (Navigation.RecordBuffer) std::memcpy(Navigation.RecordBuffer, SlotData(slot), static_cast<size_t>(RecordDataSize()));
}

int64_t TKDXMemoryRecordManager::GetApproxRecNo(int32_t, const TKDXRecordID& RecordID) const {
  const int32_t slot = RecordID.PageNo;
  if (RecordCount() == 0 || slot < FMinSlot || slot > FMaxSlot) return -1;
  // With one record MaxSlot equals MinSlot, so this return avoids dividing by zero.
  if (RecordCount() == 1) return 1;
  const double share = static_cast<double>(slot - FMinSlot) / static_cast<double>(FMaxSlot - FMinSlot);
  // Linear interpolation between the bounds. Example: Min 10, Max 30, 5 records and slot 20 give
  // share 0.5, round(0.5 × 4) = 2, so the result is 3.
  return static_cast<int64_t>(std::llround(share * static_cast<double>(RecordCount() - 1))) + 1;
}

int32_t TKDXMemoryRecordManager::NumberToSlot(int64_t N) const {
  if (N < 0 || N >= RecordCount()) return -1;
  // While no record was deleted, rank N is slot N.
  if (FNoDeletes) return static_cast<int32_t>(N);
  // Whole bytes while they hold fewer live slots than still wanted; then the
  // byte that holds the record, bit by bit. The record lies at or below
  // MaxSlot, so bits beyond it are never reached.
  const uint8_t* bits = FDeletedBits.Get();
  int64_t before = 0;
  int32_t byte = 0;
  while (before + ZeroBitCount[bits[byte]] <= N) before += ZeroBitCount[bits[byte++]];
  for (int bit = 0;; ++bit) {
    if (bits[byte] & (1u << bit)) continue;
    if (before == N) return byte * 8 + bit;
    ++before;
  }
}

int64_t TKDXMemoryRecordManager::SlotToNumber(int32_t S) const {
  if (S < 0 || S >= FCapacity) return -1;
  // While no record was deleted, slot S has rank S + 1.
  if (FNoDeletes) return static_cast<int64_t>(S) + 1;
  const uint8_t* bits = FDeletedBits.Get();
  int64_t live = 0;
  // Whole bytes below S's byte are counted first, then each bit of S's byte up to and including S.
  for (int32_t byte = 0; byte < S / 8; ++byte) live += ZeroBitCount[bits[byte]];
  for (int32_t slot = S / 8 * 8; slot <= S; ++slot) live += Deleted(slot) ? 0 : 1;
  return live;
}

}  // namespace orrivane
