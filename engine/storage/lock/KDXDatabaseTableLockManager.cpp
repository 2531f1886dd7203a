// TKDXDatabaseTableLockManager; see the header.
#include "engine/storage/lock/KDXDatabaseTableLockManager.h"

#include <algorithm>
#include <functional>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/storage/file/KDXRetryCall.h"

namespace orrivane {

namespace {

using SectionLock = std::unique_lock<std::recursive_mutex>;

// Sleeps Ms, with the section left when this call holds it, so that other
// sessions of the process can release what the sleeper waits for.
void SleepOutside(Clock& Time, SectionLock& Section, uint32_t Ms) {
  const bool held = Section.owns_lock();
  if (held) Section.unlock();
  Time.Sleep(Ms);
  if (held) Section.lock();
}

// Calls Try up to Tries times, sleeping Pause() ms on Time between two calls (never
// after the last); Expired, asked after each sleep, ends the wait early.
bool Poll(Clock& Time, SectionLock& Section, int32_t Tries, const std::function<uint32_t()>& Pause, const std::function<bool()>& Try,
          const std::function<bool()>& Expired = {}) {
  for (int32_t i = 0; i < Tries; ++i) {
    if (i > 0) {
      SleepOutside(Time, Section, Pause());
      if (Expired && Expired()) return false;
    }
    if (Try()) return true;
  }
  return false;
}

uint32_t FileAreaPause() { return FileAreaLockSleepMs; }

}  // namespace

TKDXDatabaseTableLockManager::TKDXDatabaseTableLockManager(TKDXDiskPageManager& PageManager, int32_t MaxConnections)
    : FPageManager(PageManager), FLists(MaxConnections > 0 ? MaxConnections : 0), FTime(PageManager.Env().Time()) {}

TKDXTableLockList& TKDXDatabaseTableLockManager::LockList(int32_t SessionID) {
  if (SessionID < 0 || static_cast<size_t>(SessionID) >= FLists.size())
    RaiseNoLockSlot();
  return FLists[SessionID];
}

void TKDXDatabaseTableLockManager::CheckNoLocks() const {
  for (const TKDXTableLockList& list : FLists) list.CheckNoLocks();
}

std::vector<int32_t> TKDXDatabaseTableLockManager::TablesWith(int32_t SessionID, TKDXTableLockMode Mode) {
  std::vector<int32_t> tables;
  for (const TKDXTableLockEntry& e : LockList(SessionID).Entries())
    if (e.Mode == Mode) tables.push_back(e.Table);
  return tables;
}

bool TKDXDatabaseTableLockManager::TryLockTable(TKDXTableLockBytes& Bytes, int32_t SessionID, TKDXTableLockMode Mode,
                                                bool AllowEditUpgrade) {
  TKDXTableLockFileGuard fileLock(Bytes);
  if (!fileLock.Take() || !Bytes.CanLock(SessionID, Mode, AllowEditUpgrade)) return false;
  if (Mode == tlmExclusive) {
    // The file lock held for good is the exclusive lock.
    fileLock.Keep();
    return true;
  }
  if (!Bytes.LockMode(SessionID, Mode)) throw EKDXException(20203, "Cannot set table lock");
  return true;
}

bool TKDXDatabaseTableLockManager::LockTable(int32_t SessionID, TKDXTableLockMode Mode, TKDXTableLocksFile& File,
                                             TKDXLockWait Wait, bool InSection, bool AllowEditUpgrade) {
  if (FPageManager.Exclusive()) return true;
  SectionLock section(FSection, std::defer_lock);
  if (!InSection) section.lock();
  TKDXTableLockList& list = LockList(SessionID);
  TKDXTableLockBytes bytes(File);
  const int32_t table = bytes.Table();

  if (list.HasLock(Mode, table)) {
    // One edit lock per session and table: a second edit is refused.
    if (Mode == tlmEdit) return false;
    list.AddLock(Mode, table, false, false);
    return true;
  }
  if (list.HasCoveringLock(Mode, table)) {
    list.AddLock(Mode, table, false, true);
    return true;
  }
  const uint32_t half = Wait.Delay > 0 ? static_cast<uint32_t>(Wait.Delay) / 2 : 0;
  const bool granted = Poll(
      Time(), section, Wait.Tries, [this, half] { return Time().Random(half) + half; },
      [&] { return TryLockTable(bytes, SessionID, Mode, AllowEditUpgrade); });
  if (granted) LockList(SessionID).AddLock(Mode, table, true, AllowEditUpgrade);
  return granted;
}

bool TKDXDatabaseTableLockManager::ReapplyCoveredLocks(SectionLock& Section, TKDXTableLockBytes& Bytes,
                                                       int32_t SessionID, TKDXTableLockMode Released) {
  const int32_t table = Bytes.Table();
  auto rides = [&](const TKDXTableLockEntry& e) {
    return e.Table == table && !e.ByteLocked && TableLockCovers(Released, e.Mode);
  };
  std::vector<TKDXTableLockEntry>& entries = LockList(SessionID).Entries();
  // Nothing rides on the lock: no need to take the file lock for nothing.
  if (std::none_of(entries.begin(), entries.end(), rides)) return true;
  TKDXTableLockFileGuard fileLock(Bytes);
  // The exclusive lock is the file lock: its holder has it already.
  if (Released != tlmExclusive &&
      !Poll(Time(), Section, FileAreaLockTries, FileAreaPause, [&fileLock] { return fileLock.Take(); }))
    return false;
  for (TKDXTableLockEntry& e : LockList(SessionID).Entries()) {
    if (!rides(e)) continue;
    // A record lock takes its byte with its record written beside it; a
    // refused byte fails the release rather than letting the lock lapse.
    const bool had = e.Mode == tlmRecord ? Bytes.LockRecordByte(SessionID, e.RecordID) : Bytes.LockMode(SessionID, e.Mode);
    if (!had) return false;
    e.ByteLocked = true;
  }
  return true;
}

bool TKDXDatabaseTableLockManager::ReleaseModeByte(SectionLock& Section, TKDXTableLockBytes& Bytes, int32_t SessionID,
                                                   TKDXTableLockMode Mode) {
  return Poll(Time(), Section, FileAreaLockTries, FileAreaPause, [&] {
    if (Mode == tlmExclusive) return Bytes.UnlockFile();
    TKDXTableLockFileGuard fileLock(Bytes);
    if (!fileLock.Take()) return false;
    if (!Bytes.UnlockMode(SessionID, Mode)) throw EKDXException(20204, "Cannot unlock table");
    return true;
  });
}

bool TKDXDatabaseTableLockManager::RemoveAndRelease(int32_t SessionID, TKDXTableLockMode Mode, int32_t Table,
                                                    bool Force, const std::function<bool()>& Release) {
  TKDXTableLockList& list = LockList(SessionID);
  const TKDXTableLockEntry* entry = list.Find(Mode, Table);
  const TKDXTableLockEntry removed = entry != nullptr ? *entry : TKDXTableLockEntry{};
  bool wasByteLocked = false;
  list.RemoveLock(Mode, Table, wasByteLocked, Force);
  if (!wasByteLocked) return true;
  // Until its byte is gone the lock is still held: any failure puts the
  // entry back, so that it is neither forgotten nor counted as released.
  auto putBack = [&] { LockList(SessionID).AddLock(Mode, Table, true, removed.EditUpgrade, removed.RecordID); };
  try {
    if (Release()) return true;
  } catch (...) {
    putBack();
    throw;
  }
  putBack();
  return false;
}

bool TKDXDatabaseTableLockManager::UnlockTable(int32_t SessionID, TKDXTableLockMode Mode, TKDXTableLocksFile& File,
                                               bool IgnoreMissing, bool Force) {
  if (FPageManager.Exclusive()) return true;
  SectionLock section(FSection);
  TKDXTableLockList& list = LockList(SessionID);
  TKDXTableLockBytes bytes(File);
  const int32_t table = bytes.Table();
  if (IgnoreMissing && !list.HasLock(Mode, table)) return true;
  return RemoveAndRelease(SessionID, Mode, table, Force, [&] {
    return ReapplyCoveredLocks(section, bytes, SessionID, Mode) && ReleaseModeByte(section, bytes, SessionID, Mode);
  });
}

bool TKDXDatabaseTableLockManager::TryLockRecord(TKDXTableLockBytes& Bytes, int32_t SessionID,
                                                 const TKDXLockedRecordID& RecordID) {
  TKDXTableLockFileGuard fileLock(Bytes);
  if (!fileLock.Take() || Bytes.IsRecordLockedByOthers(SessionID, RecordID)) return false;
  if (!Bytes.LockRecordByte(SessionID, RecordID)) throw EKDXException(20205, "Cannot lock record");
  return true;
}

bool TKDXDatabaseTableLockManager::LockRecord(int32_t SessionID, TKDXTableLocksFile& File,
                                              const TKDXLockedRecordID& RecordID, int32_t Tries, int32_t Delay) {
  if (FPageManager.Exclusive()) return true;
  const uint32_t start = Time().TickCount();
  SectionLock section(FSection);
  TKDXTableLockList& list = LockList(SessionID);
  TKDXTableLockBytes bytes(File);
  const int32_t table = bytes.Table();

  // One record lock per session and table.
  if (list.HasLock(tlmRecord, table)) return false;
  if (list.HasLock(tlmExclusive, table) || list.HasLockWithFlag(tlmTransactionEdit, table, false)) {
    list.AddLock(tlmRecord, table, false, true, RecordID);
    return true;
  }
  const uint32_t pause = Delay > 0 ? static_cast<uint32_t>(Delay) : 0;
  const int64_t bound = static_cast<int64_t>(pause) * (Tries > 0 ? Tries : 0);
  const bool granted = Poll(
      Time(), section, Tries, [pause] { return pause; }, [&] { return TryLockRecord(bytes, SessionID, RecordID); },
      [this, start, bound] { return static_cast<int64_t>(Time().TickCount() - start) >= bound; });
  if (granted) LockList(SessionID).AddLock(tlmRecord, table, true, false, RecordID);
  return granted;
}

bool TKDXDatabaseTableLockManager::UnlockRecord(int32_t SessionID, TKDXTableLocksFile& File,
                                                const TKDXLockedRecordID& RecordID) {
  (void)RecordID;  // a slot holds one record lock per table: its byte says which
  if (FPageManager.Exclusive()) return true;
  SectionLock section(FSection);
  TKDXTableLockList& list = LockList(SessionID);
  TKDXTableLockBytes bytes(File);
  const int32_t table = bytes.Table();
  if (!list.HasLock(tlmRecord, table)) return false;
  return RemoveAndRelease(SessionID, tlmRecord, table, false, [&] {
    // An open lock may ride on the record byte (the record lock covers it).
    if (!ReapplyCoveredLocks(section, bytes, SessionID, tlmRecord)) return false;
    return Poll(Time(), section, FileAreaLockTries, FileAreaPause, [&] {
      TKDXTableLockFileGuard fileLock(bytes);
      if (!fileLock.Take()) return false;
      if (!bytes.UnlockRecordByte(SessionID)) throw EKDXException(20206, "Cannot unlock record");
      return true;
    });
  });
}

bool TKDXDatabaseTableLockManager::ForTablesWith(int32_t SessionID, TKDXTableLockMode Mode, bool StopAtFailure,
                                                 const std::function<bool(int32_t Table)>& Skip,
                                                 const std::function<bool(TKDXTableLocksFile& File)>& Step) {
  bool all = true;
  for (int32_t table : TablesWith(SessionID, Mode)) {
    if (Skip && Skip(table)) continue;
    TKDXTableLocksFile file(FPageManager);
    file.OpenLocksFile(table);
    if (Step(file)) continue;
    all = false;
    if (StopAtFailure) break;
  }
  return all;
}

bool TKDXDatabaseTableLockManager::EscalateTransactionLocks(int32_t SessionID) {
  if (FPageManager.Exclusive()) return true;
  SectionLock section(FSection);
  if (LockList(SessionID).Empty()) return true;
  // Only the write locks taken here go again on failure: the session's
  // locks must be what they were before the commit started.
  std::vector<int32_t> escalated;
  const bool done = ForTablesWith(
      SessionID, tlmTransactionEdit, true,
      [&](int32_t Table) { return LockList(SessionID).HasCoveringLock(tlmWrite, Table); },
      [&](TKDXTableLocksFile& File) {
        if (!LockTable(SessionID, tlmWrite, File, EditLockWait, true, true)) return false;
        escalated.push_back(File.StartPageNo());
        return true;
      });
  if (done) return true;
  ForTablesWith(
      SessionID, tlmWrite, false,
      [&](int32_t Table) { return std::find(escalated.begin(), escalated.end(), Table) == escalated.end(); },
      [&](TKDXTableLocksFile& File) {
        UnlockTable(SessionID, tlmWrite, File, false, false);
        if (LockList(SessionID).HasLock(tlmWrite, File.StartPageNo()))
          throw EKDXException(20234, "Some table locks still exist");
        return true;
      });
  return false;
}

bool TKDXDatabaseTableLockManager::ReleaseTransactionLocks(int32_t SessionID) {
  if (FPageManager.Exclusive()) return true;
  SectionLock section(FSection);
  // A record lock outlives the transaction: its table keeps an edit lock.
  // One the session holds already is kept as it is (a second edit request
  // would be refused, also under an exclusive lock).
  bool released = ForTablesWith(
      SessionID, tlmRecord, true, [&](int32_t Table) { return LockList(SessionID).HasLock(tlmEdit, Table); },
      [&](TKDXTableLocksFile& File) { return LockTable(SessionID, tlmEdit, File, EditLockWait, true, true); });
  for (TKDXTableLockMode mode : {tlmTransactionEdit, tlmWrite})
    if (!ForTablesWith(SessionID, mode, false, nullptr,
                       [&](TKDXTableLocksFile& File) { return UnlockTable(SessionID, mode, File, false, true); }))
      released = false;
  return released;
}

}  // namespace orrivane
