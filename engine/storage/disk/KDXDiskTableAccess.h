// TKDXDiskTableAccess: what a disk table adds to the abstract table data for
// the local cursor: table and record locks between sessions and processes,
// reloading the counters that other processes changed, dropping cached BLOB
// data, and freeing the table data once no cursor has it open.
//
// The disk table data implements it; in-memory and temporary table datas do
// not, and the cursor takes no locks on them. Lock operations answer true at
// once when the database is not multi-user; a lock that is not had within
// its tries is no error: the answer is false and the cursor reports it.
#pragma once

#include <cstdint>

#include "engine/storage/lock/KDXTableLockList.h"
#include "engine/storage/lock/KDXTableLockMode.h"
#include "engine/storage/table/record/KDXRecordID.h"

namespace orrivane {

class TKDXDiskTableAccess {
 public:
  virtual ~TKDXDiskTableAccess() = default;

  // Delay in ms between Tries.
  virtual bool LockTable(int32_t SessionID, TKDXTableLockMode Mode, int32_t Tries, int32_t Delay,
                         bool AllowEditUpgrade) = 0;
  // Flag: the lock goes whatever its count.
  virtual bool UnlockTable(int32_t SessionID, TKDXTableLockMode Mode, bool Flag) = 0;
  virtual bool LockRecord(int32_t SessionID, const TKDXLockedRecordID& RecordID, int32_t Delay, int32_t Tries) = 0;
  virtual bool UnlockRecord(int32_t SessionID, const TKDXLockedRecordID& RecordID) = 0;
  // The table's counters (autoinc values, record count) as last committed.
  virtual void LoadMostUpdated(int32_t SessionID) = 0;
  // Every BLOB field's cached data of RecordBuffer released.
  virtual void ReleaseBlobFields(uint8_t* RecordBuffer) = 0;
  // Frees this table data (through its database data) when no cursor has
  // it open; the caller must not use it afterwards.
  virtual void FreeIfNoCursors() = 0;
};

// The form in which a record lock names its record.
inline TKDXLockedRecordID LockedRecordID(const TKDXRecordID& RecordID) {
  TKDXLockedRecordID locked{};
  WriteRecordID(locked.data(), RecordID);
  return locked;
}

}  // namespace orrivane
