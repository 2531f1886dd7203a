// TKDXActiveSessionsFile; the slot rules are in the header.
#include "engine/storage/sysfile/KDXActiveSessionsFile.h"

#include <algorithm>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/storage/file/KDXRetryCall.h"

namespace orrivane {

TKDXActiveSessionsFile::TKDXActiveSessionsFile(TKDXDiskPageManager& PageManager)
    : FPageManager(PageManager), FFile(PageManager, ptActiveSessionList) {}

int32_t TKDXActiveSessionsFile::CreateSessionsFile(int32_t MaxConnections) {
  TKDXInternalDBDirectAccessFile file(FPageManager, ptActiveSessionList);
  file.CreateInternalFile(MaxConnections);
  return file.StartPageNo();
}

void TKDXActiveSessionsFile::OpenSessionsFile(int32_t StartPageNo) {
  FFile.OpenInternalFile(StartPageNo);
  FMaxConnections = std::min(FFile.GetSize(), FFile.Size());
}

template <typename WorkType, typename UndoType>
auto TKDXActiveSessionsFile::UnderFileLock(WorkType Work, UndoType Undo, int32_t ReleaseError) {
  // Without the file lock the slot bytes alone decide; a lock not taken is
  // never released, so nothing is reported about it.
  const bool locked = RetryCall(FPageManager.Env().Time(), FileAreaLockTries, FileAreaLockSleepMs, [this] { return FFile.LockFile(); });
  auto result = [&] {
    try {
      return Work();
    } catch (...) {
      if (locked) FFile.UnlockFile();
      throw;
    }
  }();
  if (locked && !FFile.UnlockFile()) {
    // The caller hears of a failure: it must not be left holding slots it
    // does not know about.
    Undo(result);
    throw EKDXException(ReleaseError, "Cannot unlock sessions file");
  }
  return result;
}

int32_t TKDXActiveSessionsFile::ConnectSession() {
  // The open's sharing mode decides, not whether pages are version-checked
  // (a read-only single-user opener checks versions but takes no slot).
  if (!FPageManager.Header().MultiUser()) return 0;
  const int32_t slot = UnderFileLock(
      [this] {
        for (int32_t s = 0; s < FMaxConnections; ++s)
          if (FFile.LockByte(s)) return s;
        return -1;
      },
      [this](int32_t Taken) {
        if (Taken >= 0) FFile.UnlockByte(Taken);
      },
      20093);
  if (slot < 0)
    throw EKDXException(
        20094, "Cannot connect session. Maximum connections quantity exceeded or database is open in single-user mode");
  return slot;
}

void TKDXActiveSessionsFile::DisconnectSession(int32_t SessionID) {
  if (!FPageManager.Header().MultiUser()) return;
  const bool released = UnderFileLock(
      [&] { return SessionID >= 0 && SessionID < FMaxConnections && FFile.UnlockByte(SessionID); },
      [](bool) {}, 20096);
  // Raised after the file lock is gone, so that a bad call cannot keep
  // every other process from connecting.
  if (!released) throw EKDXException(20095, "Cannot disconnect session");
}

bool TKDXActiveSessionsFile::LockAllSessions() {
  return UnderFileLock(
      [this] {
        if (FFile.IsRegionLocked(0, FMaxConnections)) return false;
        // One lock for all the slots (a page's part each): it fails when a
        // process that did not wait for the file lock took a slot in
        // between, so that no slot is shared.
        return FFile.LockRegion(0, FMaxConnections);
      },
      [this](bool TookAll) {
        if (TookAll) FFile.UnlockRegion(0, FMaxConnections);
      },
      20240);
}

void TKDXActiveSessionsFile::UnlockAllSessions() {
  UnderFileLock(
      [this] {
        FFile.UnlockRegion(0, FMaxConnections);
        return true;
      },
      [](bool) {}, 20241);
}

}  // namespace orrivane
