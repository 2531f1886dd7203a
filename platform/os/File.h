// The narrow file interface under the database engine: open with share
// modes, positioned reads and writes, size, truncation, flush, byte-range
// locks and nameless temporary files. The engine reaches files only through
// FileSystem and File, handed down in its environment (platform/os/Env.h), so
// that a second implementation (one that injects faults or loses unflushed
// writes for commit and crash tests) can stand in for the real one without a
// special path in the engine.
//
// Every operation reports failure as an errno value (0 = success); nothing
// here raises. The engine turns errors into its own coded exceptions.
//
// Locks follow the semantics the engine was designed for: a lock belongs to
// the handle (File object) that took it, not to the process. A second lock
// on a held byte fails, also through the same handle; an unlock must name
// exactly a range this handle locked; a region test sees every lock, this
// handle's included. Locks never wait: callers poll.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace orrivane {

enum class FileAccess : uint8_t { Read, ReadWrite };

// What other handles may do while this one is open (a bit set). An open that
// asks for an access another handle does not share, or that refuses an
// access another handle already has, fails with EBUSY.
enum FileShare : uint8_t { FileShareNone = 0, FileShareRead = 1, FileShareWrite = 2, FileShareReadWrite = 3 };

// One piece of a gathered write: Count bytes at Bytes.
struct FileSlice {
  const void* Bytes = nullptr;
  int64_t Count = 0;
};

enum class FileCreation : uint8_t {
  OpenExisting,  // ENOENT when the file does not exist
  CreateAlways,  // an existing file is emptied, but only once this handle's share mode holds
  CreateNew,     // EEXIST when the name exists: the caller alone made the file
};

class File {
 public:
  virtual ~File() = default;
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  // Reads up to Count bytes at Position into Buffer, going on after short
  // counts; Done < Count only at the end of the file.
  virtual int ReadAt(void* Buffer, int64_t Position, int64_t Count, int64_t& Done) = 0;
  // Writes all Count bytes at Position (EBADF on a read-only handle).
  virtual int WriteAt(const void* Buffer, int64_t Position, int64_t Count) = 0;
  // Writes the Count slices one after another from Position, as one WriteAt
  // of their bytes joined would. Like WriteAt it is no unit for a power
  // loss: any of the bytes may land or not. This default writes each slice
  // with WriteAt, so a handle that watches or cuts writes sees every slice;
  // the system's handle gives them to the kernel in one call.
  virtual int WriteGatherAt(const FileSlice* Slices, int32_t Count, int64_t Position);
  virtual int GetSize(int64_t& Size) = 0;
  // Grows (with zeros) or cuts the file to Size bytes.
  virtual int SetSize(int64_t Size) = 0;
  // Makes written data durable.
  virtual int Flush() = 0;

  // Takes an exclusive lock on Count bytes at Offset without waiting:
  // EAGAIN when any of them is locked by any handle, this one included.
  // (Only a handle on a file that cannot be opened for writing at all takes
  // shared locks: they exclude other locks but not those of such handles.)
  virtual int Lock(int64_t Offset, int64_t Count) = 0;
  // Releases a lock taken by Lock on exactly this range; ENOLCK otherwise.
  virtual int Unlock(int64_t Offset, int64_t Count) = 0;
  // Whether any of Count bytes at Offset is locked by any handle, this one
  // included; asks without taking a lock.
  virtual int IsLocked(int64_t Offset, int64_t Count, bool& Locked) = 0;

  // Reads go to the system from now on, never through a memory mapping of
  // the file (a handle that never maps ignores this).
  virtual void DisableMappedReads() {}

  // Closes the handle and releases its locks; the object is then unusable.
  virtual int Close() = 0;

 protected:
  File() = default;
};

// What tells one file from another whatever name reaches it: two names of
// one file (links, paths spelled differently) give equal identities.
struct FileIdentity {
  uint64_t Device = 0;
  uint64_t Inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;

  // Opens Name; on success Out owns the new handle.
  virtual int Open(const std::string& Name, FileAccess Access, FileShare Share, FileCreation Creation,
                   std::unique_ptr<File>& Out) = 0;
  // Whether Name exists (anything that can be opened by that name).
  virtual bool Exists(const std::string& Name) = 0;
  // Whether Name carries the read-only attribute: no one may write it by its
  // permission bits. ENOENT when it does not exist.
  virtual int IsReadOnly(const std::string& Name, bool& ReadOnly) = 0;
  // Clears the read-only attribute (gives the owner write permission).
  virtual int ClearReadOnly(const std::string& Name) = 0;
  // The identity of the file Name reaches; ENOENT when it does not exist.
  virtual int Identify(const std::string& Name, FileIdentity& Identity) = 0;
  // Removes the file Name. As with share modes, a file that any handle (of
  // this process or another) holds open is not removed: EBUSY. ENOENT when
  // it does not exist.
  virtual int Delete(const std::string& Name) = 0;
  // Gives the file From the name To in one step: To, when it exists, is
  // replaced, and no moment sees To missing. Both names must lie on one
  // file system (EXDEV otherwise).
  virtual int Rename(const std::string& From, const std::string& To) = 0;
  // Gives the file From the second name To (a hard link): both names reach
  // one file. EEXIST when To exists; both on one file system.
  virtual int Link(const std::string& From, const std::string& To) = 0;
  // Makes the names in the folder that holds Name durable (a rename, link,
  // creation or removal there survives a power loss once this returns).
  virtual int FlushFolder(const std::string& Name) = 0;
  // The names of the entries of Folder ("." and ".." left out), in no
  // particular order.
  virtual int ListFolder(const std::string& Folder, std::vector<std::string>& Names) = 0;

  // A new empty file, open for reading and writing, that no one else can
  // reach: it has no name and goes away when its handle is closed (spilled
  // stream data, overflow pages of temporary tables).
  virtual int OpenTemporary(std::unique_ptr<File>& Out) = 0;
  // Where OpenTemporary makes its files; named in error messages.
  virtual std::string TemporaryFolder() = 0;
};

// The operating system's file system.
FileSystem& PosixFileSystem();

// The first byte offset reserved for the emulation of share modes; byte
// locks and data never reach it.
constexpr int64_t ReservedLockOffset = INT64_MAX - 15;

}  // namespace orrivane
