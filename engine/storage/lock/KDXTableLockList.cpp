// TKDXTableLockList; see the header.
#include "engine/storage/lock/KDXTableLockList.h"

#include <algorithm>

#include "engine/foundation/base/KDXExcept.h"

namespace orrivane {

// A linear scan. AddLock folds repeats into the existing entry, so there is at most one match. The
// pointer is invalidated by AddLock's push_back or RemoveLock's erase.
TKDXTableLockEntry* TKDXTableLockList::Find(TKDXTableLockMode Mode, int32_t Table) {
  for (TKDXTableLockEntry& e : FEntries)
    if (e.Mode == Mode && e.Table == Table) return &e;
  return nullptr;
}

void TKDXTableLockList::AddLock(TKDXTableLockMode Mode, int32_t Table, bool ByteLocked, bool EditUpgrade,
                                const TKDXLockedRecordID& RecordID) {
  // A repeat keeps the first request's ByteLocked, EditUpgrade and RecordID.
  if (TKDXTableLockEntry* e = Find(Mode, Table)) {
    ++e->Count;
    return;
  }
  FEntries.push_back({Mode, Table, 1, ByteLocked, EditUpgrade, RecordID});
}

void TKDXTableLockList::RemoveLock(TKDXTableLockMode Mode, int32_t Table, bool& WasByteLocked, bool Force) {
  auto it = std::find_if(FEntries.begin(), FEntries.end(),
                         [&](const TKDXTableLockEntry& e) { return e.Mode == Mode && e.Table == Table; });
  // Raised before WasByteLocked is written, so the caller's value is unchanged.
  if (it == FEntries.end()) throw EKDXException(20202, "Cannot remove table lock. Lock not found");
  WasByteLocked = false;
  // Example: with Count 2 and no Force, Count drops to 1 and the entry stays. With Force the entry
  // goes whatever its count, and its byte must be released.
  if (--it->Count > 0 && !Force) return;
  WasByteLocked = it->ByteLocked;
  FEntries.erase(it);
}

bool TKDXTableLockList::HasLock(TKDXTableLockMode Mode, int32_t Table) const {
  return std::any_of(FEntries.begin(), FEntries.end(),
                     [&](const TKDXTableLockEntry& e) { return e.Mode == Mode && e.Table == Table; });
}

bool TKDXTableLockList::HasLockWithFlag(TKDXTableLockMode Mode, int32_t Table, bool EditUpgrade) const {
  return std::any_of(FEntries.begin(), FEntries.end(), [&](const TKDXTableLockEntry& e) {
    return e.Mode == Mode && e.Table == Table && e.EditUpgrade == EditUpgrade;
  });
}

bool TKDXTableLockList::HasCoveringLock(TKDXTableLockMode Mode, int32_t Table) const {
  return std::any_of(FEntries.begin(), FEntries.end(), [&](const TKDXTableLockEntry& e) {
    // Mode != Mode skips the entry itself, since every mode covers itself. Example: a held write
    // covers a requested read, because the write row lies inside the read row.
    return e.Table == Table && e.Mode != Mode && TableLockCovers(e.Mode, Mode);
  });
}

void TKDXTableLockList::CheckNoLocks() const {
  // Only the count matters; the entries are not listed.
  if (!FEntries.empty()) throw EKDXException(20201, "Some table locks still exist");
}

}  // namespace orrivane
