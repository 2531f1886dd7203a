// The POSIX implementation of File and FileSystem.
//
// Byte locks are open-file-description locks (F_OFD_SETLK, F_OFD_GETLK): they
// belong to the descriptor's open file description, so they survive the
// closing of any other descriptor of the same file and two handles of one
// process exclude each other. The kernel merges a handle's ranges and lets a
// handle re-lock what it holds; a table of the ranges each handle locked adds
// the missing rules (no re-lock of a held byte, unlock only what was locked).
//
// Share modes are emulated with shared locks on four reserved bytes at the
// very end of the offset space, far beyond any data:
//   ReservedLockOffset + 0  held by every handle open for reading
//   ReservedLockOffset + 1  held by every handle open for writing
//   ReservedLockOffset + 2  held by every handle that does not share reading
//   ReservedLockOffset + 3  held by every handle that does not share writing
// An opener first takes its own bytes and then looks for the opposite bytes
// held by others; of two openers racing, at least one sees the other, so two
// incompatible handles are never open together.
//
// Exclusive locks need a descriptor open for writing; a handle opened for
// reading therefore asks for one and enforces read-only access itself. Only
// where the file cannot be opened for writing at all does it fall back to a
// read-only descriptor, whose byte locks are then shared locks: they still
// exclude writers' locks, but not those of other such read-only handles.
//
// Reads of a file of some size (a database) that no other handle may write
// copy from a read-only shared mapping of the file (TFileMapping): short
// reads always, longer ones when they were read before. Reads of bytes past
// the file's end go to pread, and so does every read whose copy faulted
// (GuardedCopy.h) or whose bytes the file no longer held once the copy
// ended: a read gives what pread gives. A handle that shares writing reads
// with pread only: while another process cuts the file and writes it again,
// a page the mapping shows can be one the writer has not filled yet, whose
// zeros pread never gives.
#include "platform/os/File.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/os/FileDescriptor.h"
#include "platform/os/FileMapping.h"
#include "platform/os/GuardedCopy.h"
#include "platform/os/OSError.h"
#include "platform/os/TempFile.h"

namespace orrivane {
namespace {

constexpr int64_t AccessReadByte = ReservedLockOffset + 0;
constexpr int64_t AccessWriteByte = ReservedLockOffset + 1;
constexpr int64_t DenyReadByte = ReservedLockOffset + 2;
constexpr int64_t DenyWriteByte = ReservedLockOffset + 3;

// One chunk of a read or write; keeps each system call within ssize_t.
constexpr int64_t MaxChunk = int64_t{1} << 30;

// Files smaller than this are read with system calls only: a few reads take
// them whole, and a mapping would cost more to set up than it saves.
constexpr int64_t MinMappedFileSize = int64_t{64} << 10;
// Reads up to this long (a page or two) copy from the mapping even the first
// time: a page fault maps the cached pages around the page as well, and
// random reads of single pages (index and record lookups) come back to those
// neighbours. Longer reads (runs of pages read ahead by a walk in storage
// order) copy from it only when read before: a single pass over a table
// would pay page faults where a pread costs less.
constexpr int64_t MaxFirstMappedRead = int64_t{8} << 10;

int OfdLock(int Fd, short Type, int64_t Offset, int64_t Count) {
  struct flock fl = {};
  fl.l_type = Type;
  fl.l_whence = SEEK_SET;
  fl.l_start = Offset;
  fl.l_len = Count;
  if (fcntl(Fd, F_OFD_SETLK, &fl) == 0) return 0;
  // A conflict is reported as EAGAIN or EACCES depending on the system.
  return errno == EACCES ? EAGAIN : errno;
}

// Whether a lock of another open file description covers any of the bytes.
int OfdTest(int Fd, int64_t Offset, int64_t Count, bool& Locked) {
  struct flock fl = {};
  fl.l_type = F_WRLCK;
  fl.l_whence = SEEK_SET;
  fl.l_start = Offset;
  fl.l_len = Count;
  if (fcntl(Fd, F_OFD_GETLK, &fl) != 0) return errno;
  Locked = fl.l_type != F_UNLCK;
  return 0;
}

bool ValidRange(int64_t Offset, int64_t Count) {
  return Offset >= 0 && Count > 0 && Count <= ReservedLockOffset - Offset;
}

class PosixFile : public File {
 public:
  // Private: a nameless temporary file, which no one but this handle can
  // reach, and so resize. MappedReads: whether reads may copy from a mapping.
  PosixFile(TFileDescriptor Fd, bool Writable, bool ExclusiveLocks, bool Private, bool MappedReads)
      : FFd(std::move(Fd)),
        FWritable(Writable),
        FExclusiveLocks(ExclusiveLocks),
        FPrivate(Private),
        FMappedReads(MappedReads) {}

  int ReadAt(void* Buffer, int64_t Position, int64_t Count, int64_t& Done) override {
    Done = 0;
    if (!FFd.Valid()) return EBADF;
    if (Position < 0 || Count < 0) return EINVAL;
    if (ReadMapped(Buffer, Position, Count)) {
      Done = Count;
      return 0;
    }
    auto* out = static_cast<uint8_t*>(Buffer);
    while (Done < Count) {
      ssize_t n = ::pread(FFd.Get(), out + Done, static_cast<size_t>(std::min(Count - Done, MaxChunk)), Position + Done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (n == 0) break;  // end of file
      Done += n;
    }
    return 0;
  }

  int WriteAt(const void* Buffer, int64_t Position, int64_t Count) override {
    if (!FFd.Valid() || !FWritable) return EBADF;
    if (Position < 0 || Count < 0) return EINVAL;
    const auto* in = static_cast<const uint8_t*>(Buffer);
    int64_t done = 0;
    while (done < Count) {
      ssize_t n = ::pwrite(FFd.Get(), in + done, static_cast<size_t>(std::min(Count - done, MaxChunk)), Position + done);
      if (n < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (n == 0) return EIO;
      done += n;
    }
    return 0;
  }

  int WriteGatherAt(const FileSlice* Slices, int32_t Count, int64_t Position) override {
    if (!FFd.Valid() || !FWritable) return EBADF;
    if (Position < 0 || Count < 0) return EINVAL;
    std::vector<iovec> pieces;
    pieces.reserve(static_cast<size_t>(Count));
    for (int32_t i = 0; i < Count; ++i) {
      if (Slices[i].Count < 0) return EINVAL;
      if (Slices[i].Count > 0)
        pieces.push_back(iovec{const_cast<void*>(Slices[i].Bytes), static_cast<size_t>(Slices[i].Count)});
    }
    // The kernel takes at most IOV_MAX pieces a call and may write fewer
    // bytes than asked: what it left is given again from where it stopped.
    size_t first = 0;
    int64_t at = Position;
    while (first < pieces.size()) {
      const int n = static_cast<int>(std::min<size_t>(pieces.size() - first, IOV_MAX));
      const ssize_t done = ::pwritev(FFd.Get(), pieces.data() + first, n, at);
      if (done < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (done == 0) return EIO;
      at += done;
      for (size_t left = static_cast<size_t>(done); left > 0;) {
        iovec& piece = pieces[first];
        const size_t step = std::min(left, piece.iov_len);
        piece.iov_base = static_cast<uint8_t*>(piece.iov_base) + step;
        piece.iov_len -= step;
        left -= step;
        if (piece.iov_len == 0) ++first;
      }
    }
    return 0;
  }

  // lseek is the lightest question for the size (the mapped reads ask it
  // often); it moves the descriptor's own offset, but every read and write
  // here names its position.
  int GetSize(int64_t& Size) override {
    if (!FFd.Valid()) return EBADF;
    const off_t end = ::lseek(FFd.Get(), 0, SEEK_END);
    if (end < 0) return errno;
    Size = end;
    return 0;
  }

  int SetSize(int64_t Size) override {
    if (!FFd.Valid() || !FWritable) return EBADF;
    if (Size < 0) return EINVAL;
    ForgetSize();
    int64_t size = 0;
    if (int e = GetSize(size)) return e;
    if (Size > size) {
      int e = Reserve(size, Size);
      if (e != EOPNOTSUPP) return e;
    }
    while (::ftruncate(FFd.Get(), Size) != 0) {
      if (errno != EINTR) return errno;
    }
    return 0;
  }

  int Flush() override {
    if (!FFd.Valid()) return EBADF;
    return ::fdatasync(FFd.Get()) == 0 ? 0 : errno;
  }

  int Lock(int64_t Offset, int64_t Count) override {
    if (!FFd.Valid()) return EBADF;
    if (!ValidRange(Offset, Count)) return EINVAL;
    if (HoldsAny(Offset, Count)) return EAGAIN;
    int e = OfdLock(FFd.Get(), FExclusiveLocks ? F_WRLCK : F_RDLCK, Offset, Count);
    if (e == 0) FHeld.emplace(Offset, Count);
    return e;
  }

  int Unlock(int64_t Offset, int64_t Count) override {
    if (!FFd.Valid()) return EBADF;
    auto it = FHeld.find(Offset);
    if (it == FHeld.end() || it->second != Count) return ENOLCK;
    int e = OfdLock(FFd.Get(), F_UNLCK, Offset, Count);
    if (e == 0) FHeld.erase(it);
    return e;
  }

  int IsLocked(int64_t Offset, int64_t Count, bool& Locked) override {
    if (!FFd.Valid()) return EBADF;
    if (!ValidRange(Offset, Count)) return EINVAL;
    // The kernel does not report this handle's own locks; the table does.
    Locked = HoldsAny(Offset, Count);
    if (Locked) return 0;
    return OfdTest(FFd.Get(), Offset, Count, Locked);
  }

  void DisableMappedReads() override {
    std::lock_guard lock(FMapLock);
    FMappedReads = false;
    FMapping.Reset();
  }

  int Close() override {
    if (!FFd.Valid()) return EBADF;
    {
      std::lock_guard lock(FMapLock);
      FMapping.Reset();
    }
    int fd = FFd.Release();
    FHeld.clear();
    // After close() the descriptor is gone whatever it reports, EINTR included.
    return ::close(fd) == 0 || errno == EINTR ? 0 : errno;
  }

  // Takes this handle's reserved bytes, then refuses when another handle's
  // bytes say that the two may not be open together.
  int TakeShareMode(FileAccess Access, FileShare Share) {
    bool write = Access == FileAccess::ReadWrite;
    bool denyRead = !(Share & FileShareRead);
    bool denyWrite = !(Share & FileShareWrite);
    const struct {
      bool Mine;
      int64_t Byte;
      int64_t Opposite;
    } rules[] = {
        {true, AccessReadByte, DenyReadByte},
        {write, AccessWriteByte, DenyWriteByte},
        {denyRead, DenyReadByte, AccessReadByte},
        {denyWrite, DenyWriteByte, AccessWriteByte},
    };
    for (const auto& r : rules) {
      if (!r.Mine) continue;
      if (int e = OfdLock(FFd.Get(), F_RDLCK, r.Byte, 1)) return e;
    }
    for (const auto& r : rules) {
      if (!r.Mine) continue;
      bool taken = false;
      if (int e = OfdTest(FFd.Get(), r.Opposite, 1, taken)) return e;
      if (taken) return EBUSY;
    }
    return 0;
  }

 private:
  // Grows the file from From to To bytes with its disk blocks allocated, so
  // that a full disk refuses the growth itself (ENOSPC) rather than a later
  // write into the grown range, which a commit may already be in the middle
  // of. EOPNOTSUPP where the file system cannot allocate ahead (the caller
  // then grows the file as a sparse one); after any other failure the file
  // keeps its size.
  int Reserve(int64_t From, int64_t To) {
    while (::fallocate(FFd.Get(), 0, From, To - From) != 0) {
      const int e = errno;
      if (e == EINTR) continue;
      if (e == EOPNOTSUPP || e == ENOSYS) return EOPNOTSUPP;
      while (::ftruncate(FFd.Get(), From) != 0 && errno == EINTR) {
      }
      return e;
    }
    return 0;
  }

  // Copies Count bytes at Position from the mapping when they lie inside the
  // file and are short or were read before; false sends the read to pread.
  //
  // No size the handle remembers can be trusted: any process or program may
  // cut a named file, whatever share mode this handle holds, and a network
  // or FUSE file system may answer an old size. So the remembered size only
  // chooses whether to try the mapping; the copy is guarded (a page cut off
  // the file faults, and the fault sends the read to pread, which reports a
  // short count or the device's error), and the size is asked again after
  // the copy: bytes that were not inside the file once the copy ended may
  // be zeros of a cut page, and go to pread as well. Only a temporary file,
  // which nothing else can reach, keeps its size from its own changes.
  bool ReadMapped(void* Buffer, int64_t Position, int64_t Count) {
    if (!FMappedReads || Count == 0 || Position > INT64_MAX - Count) return false;
    const int64_t end = Position + Count;
    std::lock_guard lock(FMapLock);
    if (end > FKnownSize && (!AskSize() || end > FKnownSize)) return false;
    if (FKnownSize < MinMappedFileSize) return false;
    if (!FMapping.ReadBefore(Position, end) && Count > MaxFirstMappedRead) return false;
    if (!FMapping.Cover(FFd.Get(), FKnownSize)) return false;
    if (!GuardedCopy(Buffer, FMapping.At(Position), static_cast<size_t>(Count))) {
      FKnownSize = -1;
      return false;
    }
    return FPrivate || (AskSize() && end <= FKnownSize);
  }

  // Asks the file's size into FKnownSize (-1 when that fails).
  bool AskSize() {
    if (GetSize(FKnownSize) == 0) return true;
    FKnownSize = -1;
    return false;
  }

  // Before this handle resizes the file: its size is asked again.
  void ForgetSize() {
    std::lock_guard lock(FMapLock);
    FKnownSize = -1;
  }

  bool HoldsAny(int64_t Offset, int64_t Count) const {
    // The held range starting last at or before the end of the asked range is
    // the only one that can overlap it from the left; ranges never overlap.
    auto it = FHeld.lower_bound(Offset + Count);
    if (it == FHeld.begin()) return false;
    --it;
    return it->first + it->second > Offset;
  }

  TFileDescriptor FFd;
  bool FWritable;        // writes allowed through this handle
  bool FExclusiveLocks;  // descriptor open for writing: byte locks are exclusive
  bool FPrivate;
  bool FMappedReads;  // reads may copy from FMapping
  // Reads may come from several threads: the mapping and the size are
  // changed under this lock, and copied from under it.
  std::mutex FMapLock;
  TFileMapping FMapping;
  int64_t FKnownSize = -1;  // the file's size as last asked; -1 = unknown
  std::map<int64_t, int64_t> FHeld;  // offset -> count of the ranges this handle locked
};

// Opens Name; the owner is empty on failure and errno tells why.
TFileDescriptor OpenDescriptor(const std::string& Name, int Flags, mode_t Mode = 0) {
  int fd;
  do {
    fd = ::open(Name.c_str(), Flags | O_CLOEXEC, Mode);
  } while (fd < 0 && errno == EINTR);
  return TFileDescriptor(fd);
}

// The folder that holds the file Name ("." for a bare name).
std::string FolderOf(const std::string& Name) {
  const size_t slash = Name.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : Name.substr(0, slash);
}

class PosixFileSystemImpl : public FileSystem {
 public:
  int Open(const std::string& Name, FileAccess Access, FileShare Share, FileCreation Creation,
           std::unique_ptr<File>& Out) override {
    bool existed = true;
    bool exclusiveLocks = true;
    TFileDescriptor fd;
    if (Creation == FileCreation::CreateAlways) {
      if (int e = OpenOrCreate(Name, fd, existed)) return e;
    } else if (Creation == FileCreation::CreateNew) {
      fd = OpenDescriptor(Name, O_RDWR | O_CREAT | O_EXCL, 0666);
      if (!fd.Valid()) return errno;
      existed = false;
    } else {
      fd = OpenDescriptor(Name, O_RDWR);
      if (!fd.Valid() && Access == FileAccess::Read && (errno == EACCES || errno == EROFS || errno == EPERM)) {
        fd = OpenDescriptor(Name, O_RDONLY);
        exclusiveLocks = false;
      }
      if (!fd.Valid()) return errno;
    }
    struct stat st;
    if (::fstat(fd.Get(), &st) != 0) return errno;
    if (S_ISDIR(st.st_mode)) return EISDIR;
    const bool othersMayWrite = (Share & FileShareWrite) != 0;
    auto file = std::make_unique<PosixFile>(std::move(fd), Access == FileAccess::ReadWrite, exclusiveLocks, false,
                                            !othersMayWrite);
    if (int e = file->TakeShareMode(Access, Share)) return e;
    // Only now, with every other handle known to be gone, may old contents go.
    if (existed && Creation == FileCreation::CreateAlways) {
      if (int e = file->SetSize(0)) return e;
    }
    Out = std::move(file);
    return 0;
  }

  bool Exists(const std::string& Name) override {
    struct stat st;
    return ::stat(Name.c_str(), &st) == 0;
  }

  int IsReadOnly(const std::string& Name, bool& ReadOnly) override {
    struct stat st;
    if (::stat(Name.c_str(), &st) != 0) return errno;
    ReadOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    return 0;
  }

  int ClearReadOnly(const std::string& Name) override {
    struct stat st;
    if (::stat(Name.c_str(), &st) != 0) return errno;
    if (st.st_mode & S_IWUSR) return 0;
    return ::chmod(Name.c_str(), (st.st_mode & 07777) | S_IWUSR) == 0 ? 0 : errno;
  }

  int Identify(const std::string& Name, FileIdentity& Identity) override {
    struct stat st;
    if (::stat(Name.c_str(), &st) != 0) return errno;
    Identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
    return 0;
  }

  int Delete(const std::string& Name) override {
    // Holding the file unshared proves no other handle has it open, and
    // keeps it so until the name is gone.
    std::unique_ptr<File> sole;
    if (int e = Open(Name, FileAccess::ReadWrite, FileShareNone, FileCreation::OpenExisting, sole)) return e;
    int removed = ::unlink(Name.c_str()) == 0 ? 0 : errno;
    int closed = sole->Close();
    return removed ? removed : closed;
  }

  int Rename(const std::string& From, const std::string& To) override {
    return ::rename(From.c_str(), To.c_str()) == 0 ? 0 : errno;
  }

  int Link(const std::string& From, const std::string& To) override {
    return ::link(From.c_str(), To.c_str()) == 0 ? 0 : errno;
  }

  int FlushFolder(const std::string& Name) override {
    TFileDescriptor folder = OpenDescriptor(FolderOf(Name), O_RDONLY | O_DIRECTORY);
    if (!folder.Valid()) return errno;
    return ::fsync(folder.Get()) == 0 ? 0 : errno;
  }

  int ListFolder(const std::string& Folder, std::vector<std::string>& Names) override {
    DIR* dir = ::opendir(Folder.c_str());
    if (!dir) return errno;
    Names.clear();
    errno = 0;
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") Names.push_back(name);
    }
    const int e = errno;
    ::closedir(dir);
    return e;
  }

  int OpenTemporary(std::unique_ptr<File>& Out) override {
    TFileDescriptor fd = OpenTemporaryFile();
    if (!fd.Valid()) return errno;
    // No other handle can ever reach the file: it needs no share mode.
    Out = std::make_unique<PosixFile>(std::move(fd), true, true, true, true);
    return 0;
  }

  std::string TemporaryFolder() override { return orrivane::TemporaryFolder(); }

 private:
  // Opens an existing file or creates a new one; another process may create
  // or remove the name in between, so each step is retried a few times.
  static int OpenOrCreate(const std::string& Name, TFileDescriptor& Fd, bool& Existed) {
    for (int attempt = 0; attempt < 3; ++attempt) {
      Fd = OpenDescriptor(Name, O_RDWR);
      if (Fd.Valid()) {
        Existed = true;
        return 0;
      }
      if (errno != ENOENT) return errno;
      Fd = OpenDescriptor(Name, O_RDWR | O_CREAT | O_EXCL, 0666);
      if (Fd.Valid()) {
        Existed = false;
        return 0;
      }
      if (errno != EEXIST) return errno;
    }
    return EEXIST;
  }
};

}  // namespace

int File::WriteGatherAt(const FileSlice* Slices, int32_t Count, int64_t Position) {
  if (Position < 0 || Count < 0) return EINVAL;
  for (int32_t i = 0; i < Count; ++i) {
    if (Slices[i].Count < 0) return EINVAL;
    if (Slices[i].Count == 0) continue;
    if (int e = WriteAt(Slices[i].Bytes, Position, Slices[i].Count)) return e;
    Position += Slices[i].Count;
  }
  return 0;
}

FileSystem& PosixFileSystem() {
  static PosixFileSystemImpl instance;
  return instance;
}

}  // namespace orrivane
