// TKDXActiveSessionsFile: the connection slots of a database file. It is a
// direct-access internal file (page type ptActiveSessionList) of N bytes,
// N = MaxConnections given when the database was created. A process that
// holds a byte-range lock on file byte s owns SessionID s; the bytes' values
// are never used. Byte 0 of the start page (LockFile) serialises every
// change of the slot locks between processes.
//
// In multi-user mode each session takes the first free slot. A process that
// opens the database single-user takes every slot (LockAllSessions), so any
// other process, single- or multi-user, finds them taken. Slots are byte
// locks, so a process that dies loses them at once.
//
// The file lock is waited for 90 seconds; when it cannot be had the slot
// bytes alone decide, and only a lock actually taken is released.
#pragma once

#include <cstdint>

#include "engine/storage/sysfile/KDXInternalDirectFile.h"

namespace orrivane {

class TKDXActiveSessionsFile {
 public:
  // PageManager (not owned) says whether the database is multi-user.
  explicit TKDXActiveSessionsFile(TKDXDiskPageManager& PageManager);
  TKDXActiveSessionsFile(const TKDXActiveSessionsFile&) = delete;
  TKDXActiveSessionsFile& operator=(const TKDXActiveSessionsFile&) = delete;

  // Makes the file for MaxConnections slots in the system session (written
  // at its commit) and returns its start page; this object stays closed.
  int32_t CreateSessionsFile(int32_t MaxConnections);
  // Opens the file; MaxConnections becomes its stored size, or what its
  // chain holds when that is less.
  void OpenSessionsFile(int32_t StartPageNo);
  int32_t MaxConnections() const { return FMaxConnections; }

  // Multi-user: locks the first free slot and returns its number; 20094
  // when every slot is taken. Single-user: 0, nothing locked. 20093 when
  // the file lock cannot be released (the slot is given back first).
  int32_t ConnectSession();
  // Multi-user: releases the slot; 20095 when it was not held, 20096 when
  // the file lock cannot be released. Single-user: nothing.
  void DisconnectSession(int32_t SessionID);
  // Takes every slot when none is held by anyone; true when all are now
  // held. A slot refused half way gives back the ones taken. 20240 when the
  // file lock cannot be released (the slots are given back first).
  bool LockAllSessions();
  // Releases every slot; 20241 when the file lock cannot be released.
  void UnlockAllSessions();

 private:
  // Runs Work with the file lock held when it can be had within 90
  // seconds, and without it otherwise; then releases what was taken.
  // Undo runs before ReleaseError is raised for a release that fails.
  template <typename WorkType, typename UndoType>
  auto UnderFileLock(WorkType Work, UndoType Undo, int32_t ReleaseError);

  TKDXDiskPageManager& FPageManager;
  TKDXInternalDBDirectAccessFile FFile;  // closed until OpenSessionsFile
  int32_t FMaxConnections = 0;
};

}  // namespace orrivane
