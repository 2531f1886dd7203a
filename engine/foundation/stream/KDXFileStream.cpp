// File stream: POSIX reads, writes and seeks on one descriptor.
#include "engine/foundation/stream/KDXFileStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "engine/foundation/base/KDXExcept.h"
#include "platform/os/OSError.h"
#include "platform/os/TempFile.h"

namespace orrivane {

namespace {

int AccessFlags(uint16_t Mode) {
  switch (Mode & 3) {
    case 0:
      return O_RDONLY;
    case 1:
      return O_WRONLY;
    default:
      return O_RDWR;
  }
}

}  // namespace

TKDXFileStream::TKDXFileStream(const std::string& FileName, uint16_t Mode)
    : FFileName(FileName), FMode(Mode), FTemporary(false) {
  if (Mode == CreateMode) {
    FHandle = TFileDescriptor(::open(FileName.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
    if (!FHandle.Valid()) throw EKDXException::CreateFmt(10104, "Cannot create file. FileName = %s", {FileName});
  } else {
    FHandle = TFileDescriptor(::open(FileName.c_str(), AccessFlags(Mode) | O_CLOEXEC));
    if (!FHandle.Valid())
      throw EKDXException::CreateFmt(10105, "Cannot open file. FileName = %s, Mode = %d", {FileName, int32_t{Mode}});
  }
}

TKDXFileStream::TKDXFileStream(TFileDescriptor Handle, uint16_t Mode, bool Temporary)
    : FHandle(std::move(Handle)), FMode(Mode), FTemporary(Temporary) {}

std::unique_ptr<TKDXFileStream> TKDXFileStream::CreateTemporary() {
  TFileDescriptor fd = OpenTemporaryFile();
  if (!fd.Valid())
    throw EKDXException::CreateFmt(10104, "Cannot create file. FileName = %s", {TemporaryFolder()});
  return std::unique_ptr<TKDXFileStream>(new TKDXFileStream(std::move(fd), CreateMode, true));
}

void TKDXFileStream::SetSize(int64_t NewSize) {
  int64_t position = Seek(0, soCurrent);
  if (::ftruncate(FHandle.Get(), NewSize) != 0) throw EOSError(errno);
  Seek(std::min(position, NewSize), soBeginning);
}

int32_t TKDXFileStream::Read(void* Buffer, int32_t Count) {
  // A regular file answers short only at its end, or when a signal cut the
  // call; the loop finishes the latter.
  int32_t done = 0;
  while (done < Count) {
    ssize_t n = ::read(FHandle.Get(), static_cast<char*>(Buffer) + done, static_cast<size_t>(Count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<int32_t>(n);
  }
  return done;
}

int32_t TKDXFileStream::Write(const void* Buffer, int32_t Count) {
  int32_t done = 0;
  while (done < Count) {
    ssize_t n = ::write(FHandle.Get(), static_cast<const char*>(Buffer) + done, static_cast<size_t>(Count - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<int32_t>(n);
  }
  return done;
}

int64_t TKDXFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int whence;
  switch (Origin) {
    case soBeginning:
      whence = SEEK_SET;
      break;
    case soCurrent:
      whence = SEEK_CUR;
      break;
    case soEnd:
      whence = SEEK_END;
      break;
    default:
      return -1;
  }
  return ::lseek(FHandle.Get(), Offset, whence);
}

}  // namespace orrivane
