// Helpers shared by the tests of table and record locks: a database with
// one table-locks file, this process's lock manager over it, and a second
// process with its own handle and manager that takes locks on request.
#pragma once

#include <memory>

#include "engine/storage/lock/KDXDatabaseTableLockManager.h"
#include "engine/storage/lock/KDXTableLocksFile.h"
#include "tests/storage/TestDatabase.h"
#include "tests/support/PeerProcess.h"

namespace orrivane::testing {

// Record ids named by a small number, as the tests write them.
inline TKDXLockedRecordID RecordNo(int64_t Number) {
  TKDXLockedRecordID id{};
  for (size_t i = 0; i < id.size(); ++i) id[i] = static_cast<uint8_t>(Number >> (8 * i));
  return id;
}

// This process's side: a page manager of its own, the table's lock file
// and a lock manager, all for connection slots 0 .. Slots - 1.
struct LockSide {
  LockSide(const TestDatabase& Db, int32_t Table, int32_t Slots)
      : PageManager(Db.Open()), Locks(*PageManager), Manager(*PageManager, Slots) {
    Locks.OpenLocksFile(Table);
  }
  std::unique_ptr<TKDXDiskPageManager> PageManager;
  TKDXTableLocksFile Locks;
  TKDXDatabaseTableLockManager Manager;
};

// A database whose one table has a lock file of Slots slots; its managers
// poll on Time when one is given.
struct LockedTable {
  explicit LockedTable(int32_t Slots = 4, Clock* Time = nullptr) : Slots(Slots) {
    if (Time) Db.UseClock(*Time);
    auto pm = Db.Open();
    TKDXTableLocksFile file(*pm);
    Table = file.CreateLocksFile(Slots);
    pm->CommitSession(SystemSessionID);
  }
  TestDatabase Db;
  int32_t Slots;
  int32_t Table = -1;
};

// Requests to the other process. Arg: the mode in its low byte, the edit
// upgrade flag in bit 8, a record number from bit 16 on.
enum PeerOp : char {
  PeerLockTable = 'L',    // one try, no pause
  PeerUnlockTable = 'U',  // neither IgnoreMissing nor Force
  PeerLockRecord = 'R',   // one try
  PeerUnlockRecord = 'r',
};

inline int64_t PeerArg(TKDXTableLockMode Mode, bool AllowEditUpgrade = false, int64_t Record = 0) {
  return Mode | (AllowEditUpgrade ? 0x100 : 0) | (Record << 16);
}

// The other process: session PeerSlot on the table, with its own handle of
// the file opened at its first request. Answers 'Y' or 'N'.
inline std::unique_ptr<PeerProcess> StartLockPeer(const LockedTable& T, int32_t PeerSlot) {
  auto side = std::make_shared<std::unique_ptr<LockSide>>();
  return std::make_unique<PeerProcess>([&T, side, PeerSlot](char Op, int64_t Arg) -> char {
    if (!*side) *side = std::make_unique<LockSide>(T.Db, T.Table, T.Slots);
    LockSide& s = **side;
    const auto mode = static_cast<TKDXTableLockMode>(Arg & 0xFF);
    const bool upgrade = (Arg & 0x100) != 0;
    const TKDXLockedRecordID record = RecordNo(Arg >> 16);
    bool ok = false;
    switch (Op) {
      case PeerLockTable: ok = s.Manager.LockTable(PeerSlot, mode, s.Locks, {.Tries = 1}, false, upgrade); break;
      case PeerUnlockTable: ok = s.Manager.UnlockTable(PeerSlot, mode, s.Locks, false, false); break;
      case PeerLockRecord: ok = s.Manager.LockRecord(PeerSlot, s.Locks, record, 1, 0); break;
      case PeerUnlockRecord: ok = s.Manager.UnlockRecord(PeerSlot, s.Locks, record); break;
      default: return '?';
    }
    return ok ? 'Y' : 'N';
  });
}

}  // namespace orrivane::testing
