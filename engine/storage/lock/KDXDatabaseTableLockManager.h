// TKDXDatabaseTableLockManager: the table and record locks of every session
// of one disk database in this process.
//
// Each connection slot (SessionID) has a TKDXTableLockList; a request first
// looks there, so that a repeated or covered request costs nothing, and only
// then polls the table's lock bytes (KDXTableLockBytes.h) under the file's
// lock byte. Other processes see a session's locks only as those bytes,
// which are open-file-description locks: the kernel drops them with the
// process, so the locks of a process that dies are gone with it.
//
// One critical section guards the lists. A request leaves it while it sleeps
// between tries, so that other sessions of the process can release what it
// waits for, except when the caller said it already holds it (InSection).
// The database data's section (SetOuterSection), which callers hold around
// every request, is left at every level for each sleep as well and taken
// back after, so that the process's other sessions are not stalled for the
// length of a wait.
//
// While the database file is open exclusively every request is granted at
// once and nothing is recorded. A lock that cannot be had within its tries
// is no error: the answer is false and the caller reports it.
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "engine/storage/page/KDXDiskPageManager.h"
#include "engine/storage/lock/KDXTableLockBytes.h"
#include "engine/storage/lock/KDXTableLockList.h"
#include "engine/storage/lock/KDXTableLocksFile.h"
#include "platform/os/CriticalSection.h"

namespace orrivane {

class TKDXDatabaseTableLockManager {
 public:
  // One lock list per connection slot; PageManager is not owned and tells
  // whether the file is open exclusively.
  TKDXDatabaseTableLockManager(TKDXDiskPageManager& PageManager, int32_t MaxConnections);
  TKDXDatabaseTableLockManager(const TKDXDatabaseTableLockManager&) = delete;
  TKDXDatabaseTableLockManager& operator=(const TKDXDatabaseTableLockManager&) = delete;

  // Grants Mode on the table of File to the session, trying Wait.Tries times
  // with a random pause between Wait.Delay / 2 and Wait.Delay ms. A held mode counts once
  // more, except a second edit lock, which is refused; a mode covered by one
  // the session holds is granted without a byte. 20203 when the mode byte
  // is refused after the rules allowed it.
  bool LockTable(int32_t SessionID, TKDXTableLockMode Mode, TKDXTableLocksFile& File, TKDXLockWait Wait, bool InSection,
                 bool AllowEditUpgrade);
  // Counts the session's Mode down (all of it with Force); when its byte
  // goes, the weaker locks that rode on it take their own bytes first. True
  // without a lock only with IgnoreMissing (20202 otherwise). False, with
  // the lock kept, when the file lock is not had in 4500 tries 20 ms apart;
  // 20204 when the byte is refused.
  bool UnlockTable(int32_t SessionID, TKDXTableLockMode Mode, TKDXTableLocksFile& File, bool IgnoreMissing,
                   bool Force);
  // Locks one record of the table for the session: false when it holds one
  // there already, or when another slot holds this record for Tries tries
  // Delay ms apart (never longer than Delay x Tries ms in all). 20205 when
  // the record byte is refused after no other slot named the record.
  bool LockRecord(int32_t SessionID, TKDXTableLocksFile& File, const TKDXLockedRecordID& RecordID, int32_t Tries,
                  int32_t Delay);
  // False without a record lock on the table, and, with the lock kept, when
  // the file lock is not had in 4500 tries; 20206 when the byte is refused.
  // As with UnlockTable, a lock that rode on the record byte takes its own
  // byte before that one goes.
  bool UnlockRecord(int32_t SessionID, TKDXTableLocksFile& File, const TKDXLockedRecordID& RecordID);
  // At commit: a write lock on every table the session edited in its
  // transaction. On failure the write locks go again (20234 if one stays)
  // and the answer is false: the session may not write.
  bool EscalateTransactionLocks(int32_t SessionID);
  // After commit or rollback: an edit lock kept for every record lock, then
  // the transaction-edit and write locks released. False when an edit lock
  // could not be kept or a lock could not be released.
  bool ReleaseTransactionLocks(int32_t SessionID);

  // The section every caller holds outside this manager's own (not owned;
  // nullptr: none), left while a request sleeps.
  void SetOuterSection(TCriticalSection* Section) { FTime.Outer = Section; }

  // The critical section, for callers that pass InSection.
  std::recursive_mutex& Section() { return FSection; }
  // The session's list; 20200 for a SessionID outside the slots.
  TKDXTableLockList& LockList(int32_t SessionID);
  // 20201 while any session still holds a lock: the owner calls it before it
  // lets the manager go.
  void CheckNoLocks() const;

 private:
  using SectionLock = std::unique_lock<std::recursive_mutex>;

  // One test-and-set of Mode under the file lock.
  bool TryLockTable(TKDXTableLockBytes& Bytes, int32_t SessionID, TKDXTableLockMode Mode, bool AllowEditUpgrade);
  // One test-and-set of the record byte under the file lock.
  bool TryLockRecord(TKDXTableLockBytes& Bytes, int32_t SessionID, const TKDXLockedRecordID& RecordID);
  // Before the byte of Released goes: every lock of the session on the table
  // that rode on it takes its own byte. False when the file lock or a byte
  // is not had.
  bool ReapplyCoveredLocks(SectionLock& Section, TKDXTableLockBytes& Bytes, int32_t SessionID,
                           TKDXTableLockMode Released);
  // Lets the byte of Mode go under the file lock (the file lock itself for
  // the exclusive mode).
  bool ReleaseModeByte(SectionLock& Section, TKDXTableLockBytes& Bytes, int32_t SessionID, TKDXTableLockMode Mode);
  // Takes the session's Mode on Table off its list (20202 without one) and,
  // when the entry held its own byte, runs Release. Until Release answers
  // true the lock is still held: a false answer or an error puts the entry
  // back (Count 1, with its byte).
  bool RemoveAndRelease(int32_t SessionID, TKDXTableLockMode Mode, int32_t Table, bool Force,
                        const std::function<bool()>& Release);
  // The tables on which the session holds Mode.
  std::vector<int32_t> TablesWith(int32_t SessionID, TKDXTableLockMode Mode);
  // Step over the lock file of every table on which the session holds Mode
  // (as the list stood before), except those Skip names; true when no Step
  // answered false. StopAtFailure ends the walk at the first false.
  bool ForTablesWith(int32_t SessionID, TKDXTableLockMode Mode, bool StopAtFailure,
                     const std::function<bool(int32_t Table)>& Skip,
                     const std::function<bool(TKDXTableLocksFile& File)>& Step);

  // The clock of the database's environment, whose sleeps leave the outer
  // section: every wait polls on it.
  class TLeavingClock : public Clock {
   public:
    explicit TLeavingClock(Clock& Inner) : FInner(Inner) {}
    uint32_t TickCount() override { return FInner.TickCount(); }
    void Sleep(uint32_t Ms) override {
      TCriticalSectionLeave leave(Outer);
      FInner.Sleep(Ms);
    }
    uint32_t Random(uint32_t Range) override { return FInner.Random(Range); }
    int64_t CalendarTime() override { return FInner.CalendarTime(); }
    TCriticalSection* Outer = nullptr;  // not owned

   private:
    Clock& FInner;
  };
  Clock& Time() { return FTime; }

  TKDXDiskPageManager& FPageManager;
  std::vector<TKDXTableLockList> FLists;  // index = SessionID
  std::recursive_mutex FSection;
  TLeavingClock FTime;
};

}  // namespace orrivane
