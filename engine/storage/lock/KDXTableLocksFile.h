// TKDXTableLocksFile: the lock bytes of one table, shared by every process
// that uses the database file. It is a direct-access internal file (page
// type ptTableLocks) of 12 x N bytes, N being the connection slots the
// table was created for (an opened file takes N = its size div 12). For
// connection slot s (0 to N - 1), a byte-range lock on:
//
//   file byte m x N + s, m = 0..4   slot s holds table lock mode m (open,
//                                   read, edit, transaction edit, write)
//   file byte 5 x N + s             slot s holds a record lock
//   file bytes 6 x N + 6 x s, 6     not locked: the id of the record slot s
//                                   has locked, written in place when the
//                                   lock is taken and read by the others
//   byte 0 of the start page        the exclusive lock (mode 6), which is
//                                   also the mutex around every change of
//                                   the mode bytes (LockFile)
//
// The table lock manager decides what to lock; this class owns where.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/storage/sysfile/KDXInternalDirectFile.h"

namespace orrivane {

class TKDXTableLocksFile {
 public:
  // Table lock modes with a byte per slot, and the record-lock byte area.
  static constexpr int32_t ModeAreas = 5;
  static constexpr int32_t RecordLockArea = 5;
  static constexpr int32_t RecordIDSize = 6;
  // Bytes per connection slot: five mode bytes, a record-lock byte and a
  // six-byte record id.
  static constexpr int32_t BytesPerSlot = 12;

  // No file yet; PageManager is not owned.
  explicit TKDXTableLocksFile(TKDXDiskPageManager& PageManager);
  TKDXTableLocksFile(const TKDXTableLocksFile&) = delete;
  TKDXTableLocksFile& operator=(const TKDXTableLocksFile&) = delete;

  // Makes the file for MaxConnections slots in the system session (written
  // at its commit), keeps it open and returns its start page. A file held
  // before is closed first.
  int32_t CreateLocksFile(int32_t MaxConnections);
  // Opens the file at StartPageNo (20155 for a page of another type).
  void OpenLocksFile(int32_t StartPageNo);
  // Frees the file's pages in the system session and closes it; nothing
  // without a file.
  void DeleteLocksFile();
  void CloseLocksFile();

  // 10483 "Nil pointer occured" without a file.
  int32_t StartPageNo() const;
  // N: the connection slots the file has bytes for; 0 without a file.
  int32_t MaxConnections() const { return FMaxConnections; }
  // The direct file, nullptr without one.
  TKDXInternalDBDirectAccessFile* File() const { return FFile.get(); }

  // File positions of slot Slot's bytes (no range checks: callers check the
  // slot against MaxConnections).
  int32_t ModeBytePosition(int32_t Slot, int32_t Mode) const { return Mode * FMaxConnections + Slot; }
  int32_t RecordLockBytePosition(int32_t Slot) const { return RecordLockArea * FMaxConnections + Slot; }
  int32_t RecordIDPosition(int32_t Slot) const { return (RecordLockArea + 1) * FMaxConnections + RecordIDSize * Slot; }

 private:
  TKDXDiskPageManager& FPageManager;
  std::unique_ptr<TKDXInternalDBDirectAccessFile> FFile;  // while created or open
  int32_t FMaxConnections = 0;
};

}  // namespace orrivane
