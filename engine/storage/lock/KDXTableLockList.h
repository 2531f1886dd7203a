// TKDXTableLockList: the table locks one session slot holds, as the process
// remembers them.
//
// The file holds at most one byte per mode, slot and table; the list counts
// how often the session asked for each mode, so that a repeated request and
// its release cost nothing in the file. An entry whose mode is covered by a
// stronger mode the session already held rides on that lock and holds no
// byte of its own (ByteLocked false) until the stronger lock goes.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/storage/lock/KDXTableLockMode.h"

namespace orrivane {

// The six bytes that name one stored record, as a record lock records them
// in the table-locks file.
using TKDXLockedRecordID = std::array<uint8_t, 6>;

struct TKDXTableLockEntry {
  TKDXTableLockMode Mode = tlmOpen;
  int32_t Table = 0;  // start page of the table's table-locks file
  int32_t Count = 0;
  bool ByteLocked = false;   // the entry holds its own byte lock in the file
  bool EditUpgrade = false;  // AllowEditUpgrade of the request that took the byte
  // For record locks: the record, so that a lock riding on a stronger one can
  // take its own byte, with the record written beside it, when that one goes.
  TKDXLockedRecordID RecordID{};
};

class TKDXTableLockList {
 public:
  // An existing entry of that mode and table counts one more (its flags stay
  // as they are); else a new entry with Count 1.
  void AddLock(TKDXTableLockMode Mode, int32_t Table, bool ByteLocked, bool EditUpgrade,
               const TKDXLockedRecordID& RecordID = {});
  // Counts the entry down; when it reaches 0, or Force is set, the entry goes
  // and WasByteLocked is its ByteLocked; otherwise WasByteLocked is false.
  // 20202 when there is no such entry.
  void RemoveLock(TKDXTableLockMode Mode, int32_t Table, bool& WasByteLocked, bool Force);
  bool HasLock(TKDXTableLockMode Mode, int32_t Table) const;
  bool HasLockWithFlag(TKDXTableLockMode Mode, int32_t Table, bool EditUpgrade) const;
  // Whether an entry of another mode on the same table covers Mode.
  bool HasCoveringLock(TKDXTableLockMode Mode, int32_t Table) const;

  // The entry of that mode and table, or nullptr.
  TKDXTableLockEntry* Find(TKDXTableLockMode Mode, int32_t Table);
  // All entries, in the order they were made.
  std::vector<TKDXTableLockEntry>& Entries() { return FEntries; }
  bool Empty() const { return FEntries.empty(); }
  // 20201 while entries remain: the owner calls it before it lets the list go,
  // since a lock forgotten here would stay in the file for good.
  void CheckNoLocks() const;

 private:
  std::vector<TKDXTableLockEntry> FEntries;
};

}  // namespace orrivane
