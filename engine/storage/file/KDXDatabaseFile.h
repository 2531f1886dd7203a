// TKDXDatabaseFile: the one handle through which every byte of a database
// file is read, written and byte-locked.
//
// Every I/O call gets one second chance: when it fails, the handle is checked
// and, if it has gone bad, opened again by name (up to 3 attempts a second
// apart), and the call is made once more. Byte locks are non-blocking and
// belong to this object's handle: two objects exclude each other even inside
// one process, a second lock of a held byte through the same object fails,
// and a refused lock is always reported as refused. A database may sit
// inside a larger host file; FindSignature finds where it begins.
//
// The object has no lock of its own: callers serialise their calls (the
// database data's critical section).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/os/Env.h"

namespace orrivane {

// AccessMode values.
constexpr uint8_t DatabaseAccessRead = 0;
constexpr uint8_t DatabaseAccessReadWrite = 1;
// ShareMode values: what other handles may do while this one is open.
constexpr uint8_t DatabaseShareExclusive = 0;
constexpr uint8_t DatabaseShareReadWrite = 1;
constexpr uint8_t DatabaseShareRead = 2;

// A database begins with these 16 bytes followed by the UInt16 size of its
// main header, 76.
constexpr char DatabaseSignature[] = "KADEXO00DATABASE";
constexpr int DatabaseSignatureSize = 16;
constexpr uint16_t MainHeaderSize = 76;

// 30376 "Cannot perform this operation (%s) on a closed file", naming the
// operation refused.
[[noreturn]] void RaiseClosedFile(const char* Operation);

class TKDXDatabaseFile {
 public:
  // Env: the file system to work through, the clock the reopen waits on, and
  // whether the file may be read through a mapping.
  explicit TKDXDatabaseFile(const TEnv& Env);
  // Closes an open file, ignoring errors.
  ~TKDXDatabaseFile();
  TKDXDatabaseFile(const TKDXDatabaseFile&) = delete;
  TKDXDatabaseFile& operator=(const TKDXDatabaseFile&) = delete;

  // Replaces any file of that name by an empty one, opened for reading and
  // writing with no sharing. Another handle open on the old file makes it
  // fail (30361) without touching the file. 30374 for a blank name.
  void CreateFile(const std::string& FileName);
  // Opens an existing file; 30366/30367 for modes out of range, 30364 when
  // the file cannot be opened with them.
  void OpenFile(const std::string& FileName, uint8_t AccessMode, uint8_t ShareMode);
  // Closes the handle and releases its locks; 30365 when the system refuses
  // (the object is closed all the same).
  void CloseFile();
  // Keeps a sound handle; opens a broken one again (up to 3 attempts, 1000 ms
  // apart). Whether the handle is valid afterwards. Locks of a replaced
  // handle are gone.
  bool Reopen();

  // The position used by the next unpositioned use and quoted in messages;
  // reads and writes leave it after their last byte.
  bool Seek(int64_t Position);
  void SetPosition(int64_t Position);
  int64_t GetPosition();
  int64_t GetSize();
  // Grows (with zeros) or cuts the file.
  void SetSize(int64_t Size);
  // Reads Count bytes at Position; true also when the end of the file came
  // first (Done, when given, receives the bytes read). Never raises for I/O.
  bool ReadBuffer(void* Buffer, int64_t Position, int64_t Count, int64_t* Done = nullptr);
  // ReadBuffer raising ErrorCode on failure. Done, when given, holds the
  // bytes read, also when it raises.
  void ReadBufferChecked(void* Buffer, int32_t ErrorCode, int64_t Position, int64_t Count, int64_t* Done = nullptr);
  // Writes all Count bytes at Position, raising ErrorCode on failure.
  void WriteBuffer(const void* Buffer, int32_t ErrorCode, int64_t Position, int64_t Count);
  // Writes the slices one after another from Position in one gathered
  // write, raising ErrorCode on failure as WriteBuffer does for their bytes
  // joined.
  void WriteSlices(const FileSlice* Slices, int32_t Count, int32_t ErrorCode, int64_t Position);
  void FlushFileBuffers();

  // Locks Count bytes at Offset without waiting; false when refused for any
  // reason.
  bool LockByte(int64_t Count, int64_t Offset);
  // Releases exactly a range this object locked; false otherwise.
  bool UnlockByte(int64_t Count, int64_t Offset);
  // Whether the byte, or any of Count bytes, is locked by anyone, this object
  // included. A test that cannot be made answers true.
  bool IsByteLocked(int64_t Offset);
  bool IsRegionLocked(int64_t Count, int64_t Offset);

  // Finds where a database begins in the file: the first offset that holds
  // the 16 signature bytes followed by the header size 76. B is 0 when none
  // is found. Leaves the position where it was.
  bool FindSignature(int64_t& B);

  const std::string& FileName() const { return FFileName; }
  // The error (errno) of the first write, size change or flush that failed
  // since the file was created or opened; 0 when none did. A writer that
  // carries on after a failure it logged asks this before it trusts what it
  // wrote.
  int WriteFailure() const { return FWriteFailure; }
  uint8_t AccessMode() const { return FAccessMode; }
  uint8_t ShareMode() const { return FShareMode; }
  bool IsOpen() const { return FIsOpen; }
  // Changes whenever a new handle takes the place of the old one (open,
  // reopen): byte locks taken under another generation are gone.
  uint64_t HandleGeneration() const { return FHandleGeneration; }
  // Moves with every write and size change made through this object (also
  // one that failed), and with every new handle: bytes read before it moved
  // may no longer be what the file holds.
  uint64_t ChangeCount() const { return FChanges; }

 private:
  // Raises 30376 naming Operation when the file is closed.
  void CheckOpen(const char* Operation) const;
  // Opens FFileName with the stored modes into FHandle; an errno value.
  int OpenHandle(FileCreation Creation);
  // Runs Call against the handle; after a failure reopens and runs it once
  // more. Returns the last errno value (0 on success) and keeps it for
  // messages.
  template <typename CallType>
  int WithRetry(CallType Call);
  void NoteWriteFailure(int Error) {
    if (FWriteFailure == 0) FWriteFailure = Error;
  }
  // The file size for messages, -1 when it cannot be had.
  int64_t SizeForMessage();
  [[noreturn]] void RaisePositionError(int32_t ErrorCode, int64_t Position);
  [[noreturn]] void RaiseTransferError(int32_t ErrorCode, const char* What, int64_t Position, int64_t Count);

  TEnv FEnv;
  std::string FFileName;
  uint8_t FAccessMode = DatabaseAccessReadWrite;
  uint8_t FShareMode = DatabaseShareExclusive;
  std::unique_ptr<File> FHandle;  // null while closed, or after a failed reopen
  bool FIsOpen = false;
  int64_t FPosition = 0;
  int FLastError = 0;  // errno of the last failed call, for messages
  int FWriteFailure = 0;
  uint64_t FHandleGeneration = 0;  // counts the handles opened
  uint64_t FChanges = 0;           // see ChangeCount
};

}  // namespace orrivane
