// TKDXTableLockBytes: the lock operations over one table's table-locks file
// (layout in KDXTableLocksFile.h). It answers, for a connection slot s of the
// file's N, whether a mode or a record may be locked and takes or drops the
// byte; the table lock manager decides when.
//
// Every test-and-set of mode or record bytes must run while the caller holds
// the file's own lock (LockFile, byte 0 of the start page), so that two
// processes cannot both pass CanLock and then take incompatible modes. That
// byte, held for good, is the exclusive mode (6), which has no byte of its
// own: LockMode, UnlockMode and IsModeLockedByOthers answer false for it.
//
// The object borrows the table-locks file; it owns nothing.
#pragma once

#include <cstdint>

#include "engine/storage/lock/KDXTableLockList.h"
#include "engine/storage/lock/KDXTableLockMode.h"
#include "engine/storage/lock/KDXTableLocksFile.h"

namespace orrivane {

// 20200: a session has no lock slot (its number is beyond the connections
// the lock file was made for).
[[noreturn]] void RaiseNoLockSlot();

class TKDXTableLockBytes {
 public:
  explicit TKDXTableLockBytes(TKDXTableLocksFile& File) : FFile(File) {}

  // Each operation raises "Nil pointer occured" (a code of its own) while
  // the table-locks file has no open direct file, and 20200 for a slot
  // outside 0 .. N - 1, whose bytes would belong to other slots or modes.

  // One try at slot s's byte of Mode.
  bool LockMode(int32_t Slot, TKDXTableLockMode Mode);
  bool UnlockMode(int32_t Slot, TKDXTableLockMode Mode);
  // Whether a slot other than s holds Mode.
  bool IsModeLockedByOthers(int32_t Slot, TKDXTableLockMode Mode);
  // Whether Mode may be granted to slot s beside what the others hold.
  bool CanLock(int32_t Slot, TKDXTableLockMode Mode, bool AllowEditUpgrade);

  // Takes slot s's record byte and, once had, writes RecordID beside it for
  // the others to read. Should the write fail the byte is let go again, so
  // that no record lock stands without the record it is for.
  bool LockRecordByte(int32_t Slot, const TKDXLockedRecordID& RecordID);
  bool UnlockRecordByte(int32_t Slot);
  // Whether another slot holds its record byte with RecordID written.
  bool IsRecordLockedByOthers(int32_t Slot, const TKDXLockedRecordID& RecordID);

  // Byte 0 of the file's start page: the mutex around lock changes and the
  // exclusive lock. One try each.
  bool LockFile();
  bool UnlockFile();

  // The table: the start page of its table-locks file.
  int32_t Table() const { return FFile.StartPageNo(); }

 private:
  // The open direct file, or "Nil pointer occured" with ErrorCode.
  TKDXInternalDBDirectAccessFile& Direct(int32_t ErrorCode) const;
  // Direct(ErrorCode) after checking Slot against N.
  TKDXInternalDBDirectAccessFile& DirectForSlot(int32_t ErrorCode, int32_t Slot) const;
  // Whether a slot other than s holds its byte in the row starting at RowStart.
  bool RowLockedByOthers(TKDXInternalDBDirectAccessFile& Direct, int32_t RowStart, int32_t Slot) const;

  TKDXTableLocksFile& FFile;
};

// Holds the file lock of a table-locks file for one scope: every exit of a
// test-and-set, an error included, lets the byte go, unless Keep() made it
// the exclusive lock. While another process found this byte held, it would
// take the table as exclusively locked.
class TKDXTableLockFileGuard {
 public:
  explicit TKDXTableLockFileGuard(TKDXTableLockBytes& Bytes) : FBytes(Bytes) {}
  // A byte once taken is released through the same open file, which cannot
  // fail for want of a file; nothing may leave a destructor in any case.
  ~TKDXTableLockFileGuard() {
    if (!FHeld) return;
    try {
      FBytes.UnlockFile();
    } catch (...) {
    }
  }
  TKDXTableLockFileGuard(const TKDXTableLockFileGuard&) = delete;
  TKDXTableLockFileGuard& operator=(const TKDXTableLockFileGuard&) = delete;

  // One try at the byte.
  bool Take() { return FHeld = FBytes.LockFile(); }
  // The byte stays held after the scope: it is now the exclusive lock.
  void Keep() { FHeld = false; }

 private:
  TKDXTableLockBytes& FBytes;
  bool FHeld = false;
};

}  // namespace orrivane
