// TKDXTableLockBytes; see the header.
#include "engine/storage/lock/KDXTableLockBytes.h"

#include <cstring>
#include <vector>

#include "engine/foundation/base/KDXExcept.h"

namespace orrivane {

// Raised by DirectForSlot for any slot outside 0 .. N - 1, before a byte position is computed from
// that slot.
void RaiseNoLockSlot() {
  throw EKDXException(20200, "Cannot set table lock. Try to repair database or to increase number of allowed connections");
}

// The file object and its open state are both checked. LockFile and UnlockFile call this directly
// because they name no slot.
TKDXInternalDBDirectAccessFile& TKDXTableLockBytes::Direct(int32_t ErrorCode) const {
  TKDXInternalDBDirectAccessFile* direct = FFile.File();
  if (direct == nullptr || !direct->IsOpen()) RaiseNilPointer(ErrorCode);
  return *direct;
}

// The file check comes first. Without a file MaxConnections is 0, so checking the slot first would
// report 20200 instead of the nil-pointer code.
TKDXInternalDBDirectAccessFile& TKDXTableLockBytes::DirectForSlot(int32_t ErrorCode, int32_t Slot) const {
  TKDXInternalDBDirectAccessFile& direct = Direct(ErrorCode);
  if (Slot < 0 || Slot >= FFile.MaxConnections())
    RaiseNoLockSlot();
  return direct;
}

// Two ranges that skip slot s's own byte. With N = 4 and s = 1: RowStart for length 1, then
// RowStart + 2 for length 2.
bool TKDXTableLockBytes::RowLockedByOthers(TKDXInternalDBDirectAccessFile& Direct, int32_t RowStart,
                                           int32_t Slot) const {
  return Direct.IsRegionLocked(RowStart, Slot) ||
         Direct.IsRegionLocked(RowStart + Slot + 1, FFile.MaxConnections() - Slot - 1);
}

bool TKDXTableLockBytes::LockMode(int32_t Slot, TKDXTableLockMode Mode) {
  TKDXInternalDBDirectAccessFile& direct = DirectForSlot(10489, Slot);
  // This check must come before ModeBytePosition. Mode 6 would give 6 x N + s, which lies inside
  // the record-id bytes.
  if (Mode == tlmExclusive) return false;
  return direct.LockByte(FFile.ModeBytePosition(Slot, Mode));
}

bool TKDXTableLockBytes::UnlockMode(int32_t Slot, TKDXTableLockMode Mode) {
  TKDXInternalDBDirectAccessFile& direct = DirectForSlot(10494, Slot);
  if (Mode == tlmExclusive) return false;
  return direct.UnlockByte(FFile.ModeBytePosition(Slot, Mode));
}

bool TKDXTableLockBytes::IsModeLockedByOthers(int32_t Slot, TKDXTableLockMode Mode) {
  TKDXInternalDBDirectAccessFile& direct = DirectForSlot(10490, Slot);
  if (Mode == tlmExclusive) return false;
  // Slot 0's position is the start of Mode's row.
  return RowLockedByOthers(direct, FFile.ModeBytePosition(0, Mode), Slot);
}

// Every mode another slot might hold is tested against Mode. Example: Mode write while slot 2
// holds read; Compatibility[read][write] is 0, so the result is false. A held exclusive is never
// seen here, because IsModeLockedByOthers answers false for it.
bool TKDXTableLockBytes::CanLock(int32_t Slot, TKDXTableLockMode Mode, bool AllowEditUpgrade) {
  for (int held = 0; held < TableLockModeCount; ++held) {
    auto heldMode = static_cast<TKDXTableLockMode>(held);
    if (!TableLockAllowed(heldMode, Mode, AllowEditUpgrade) && IsModeLockedByOthers(Slot, heldMode)) return false;
  }
  return true;
}

bool TKDXTableLockBytes::LockRecordByte(int32_t Slot, const TKDXLockedRecordID& RecordID) {
  TKDXInternalDBDirectAccessFile& direct = DirectForSlot(10491, Slot);
  const int32_t lockByte = FFile.RecordLockBytePosition(Slot);
  // The byte is taken before the id is written, so a failed try leaves the id area untouched.
  if (!direct.LockByte(lockByte)) return false;
  try {
    direct.DirectWriteBuffer(RecordID.data(), TKDXTableLocksFile::RecordIDSize, FFile.RecordIDPosition(Slot));
  } catch (...) {
    // The byte is let go so that no record lock stands without its id.
    direct.UnlockByte(lockByte);
    throw;
  }
  return true;
}

bool TKDXTableLockBytes::UnlockRecordByte(int32_t Slot) {
  // The id stays in the file. Readers count it only while this slot's byte is held.
  return DirectForSlot(10492, Slot).UnlockByte(FFile.RecordLockBytePosition(Slot));
}

bool TKDXTableLockBytes::IsRecordLockedByOthers(int32_t Slot, const TKDXLockedRecordID& RecordID) {
  TKDXInternalDBDirectAccessFile& direct = DirectForSlot(10493, Slot);
  // A cheap filter: when no other slot holds its record byte, the id area is not read at all.
  if (!RowLockedByOthers(direct, FFile.RecordLockBytePosition(0), Slot)) return false;
  // One read of every slot's record id; only slots naming this record are
  // asked about their byte.
  const int32_t n = FFile.MaxConnections();
  // All N ids are read at once. With N = 4 that is 24 bytes, and slot k's id starts at offset 6 x
  // k.
  std::vector<uint8_t> ids(static_cast<size_t>(n) * TKDXTableLocksFile::RecordIDSize);
  direct.DirectReadBuffer(ids.data(), static_cast<int32_t>(ids.size()), FFile.RecordIDPosition(0));
  for (int32_t other = 0; other < n; ++other) {
    if (other == Slot) continue;
    // A matching id alone is not enough. It counts only while its slot's byte is held, because ids
    // stay after an unlock.
    if (std::memcmp(&ids[static_cast<size_t>(other) * TKDXTableLocksFile::RecordIDSize], RecordID.data(),
                    TKDXTableLocksFile::RecordIDSize) == 0 &&
        direct.IsByteLocked(FFile.RecordLockBytePosition(other)))
      return true;
  }
  return false;
}

// Reuses the error codes of LockMode and UnlockMode.
bool TKDXTableLockBytes::LockFile() { return Direct(10489).LockFile(); }

bool TKDXTableLockBytes::UnlockFile() { return Direct(10494).UnlockFile(); }

}  // namespace orrivane
