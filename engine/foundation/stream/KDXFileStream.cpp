// File stream: positioned reads and writes on one handle of the environment's
// file system.
#include "engine/foundation/stream/KDXFileStream.h"

#include <algorithm>

#include "engine/foundation/base/KDXExcept.h"
#include "platform/os/OSError.h"

namespace orrivane {

namespace {

constexpr int32_t CannotCreateFileCode = 10104;
constexpr int32_t CannotOpenFileCode = 10105;

[[noreturn]] void RaiseCannotCreate(const std::string& FileName) {
  throw EKDXException::CreateFmt(CannotCreateFileCode, "Cannot create file. FileName = %s", {FileName});
}

}  // namespace

TKDXFileStream::TKDXFileStream(FileSystem& Files, const std::string& FileName, uint16_t Mode)
    : FFileName(FileName), FMode(Mode), FTemporary(false) {
  // Other handles may do anything meanwhile, as with a plain open.
  if (Mode == CreateMode) {
    if (Files.Open(FileName, FileAccess::ReadWrite, FileShareReadWrite, FileCreation::CreateAlways, FHandle) != 0)
      RaiseCannotCreate(FileName);
  } else {
    FileAccess access = (Mode & 3) == 0 ? FileAccess::Read : FileAccess::ReadWrite;
    if (Files.Open(FileName, access, FileShareReadWrite, FileCreation::OpenExisting, FHandle) != 0)
      throw EKDXException::CreateFmt(CannotOpenFileCode, "Cannot open file. FileName = %s, Mode = %d",
                                     {FileName, int32_t{Mode}});
  }
}

TKDXFileStream::TKDXFileStream(std::unique_ptr<File> Handle, uint16_t Mode, bool Temporary)
    : FHandle(std::move(Handle)),
      FMode(Mode),
      FTemporary(Temporary),
      FCipher(Temporary ? std::make_unique<TKDXScratchCipher>() : nullptr) {}

std::unique_ptr<TKDXFileStream> TKDXFileStream::CreateTemporary(FileSystem& Files) {
  std::unique_ptr<File> handle;
  if (Files.OpenTemporary(handle) != 0) RaiseCannotCreate(Files.TemporaryFolder());
  return std::unique_ptr<TKDXFileStream>(new TKDXFileStream(std::move(handle), CreateMode, true));
}

int64_t TKDXFileStream::GetSize() {
  int64_t size = 0;
  if (int e = FHandle->GetSize(size)) throw EOSError(e);
  return size;
}

void TKDXFileStream::SetSize(int64_t NewSize) {
  if (int e = FHandle->SetSize(NewSize)) throw EOSError(e);
  FWrittenEnd = std::min(FWrittenEnd, NewSize);
  FPosition = std::min(FPosition, NewSize);
}

int32_t TKDXFileStream::Read(void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  int64_t done = 0;
  // A failed read still reports the bytes it moved before failing.
  FHandle->ReadAt(Buffer, FPosition, Count, done);
  if (FCipher) {
    // Bytes this stream never wrote (a grown end) are zeros, as in a plain
    // file; the others are deciphered.
    const int64_t coded = std::clamp<int64_t>(FWrittenEnd - FPosition, 0, done);
    FCipher->Code(Buffer, coded, FPosition);
    std::fill(static_cast<uint8_t*>(Buffer) + coded, static_cast<uint8_t*>(Buffer) + done, 0);
  }
  FPosition += done;
  return static_cast<int32_t>(done);
}

int32_t TKDXFileStream::Write(const void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  if (FCipher) {
    // A write past the written end first fills the gap with enciphered
    // zeros: everything before the written end is read deciphered.
    if (FPosition > FWrittenEnd && WriteCoded(nullptr, FWrittenEnd, FPosition - FWrittenEnd) != 0) return 0;
    if (WriteCoded(static_cast<const uint8_t*>(Buffer), FPosition, Count) != 0) return 0;
  } else if (FHandle->WriteAt(Buffer, FPosition, Count) != 0) {
    return 0;
  }
  FPosition += Count;
  return Count;
}

int TKDXFileStream::WriteCoded(const uint8_t* From, int64_t Position, int64_t Count) {
  // The caller's bytes stay as they are: each piece is enciphered in a
  // buffer of the stream's own and written from there.
  constexpr int64_t Piece = 65536;
  for (int64_t done = 0; done < Count;) {
    const int64_t size = std::min(Piece, Count - done);
    if (From)
      FCoded.assign(From + done, From + done + size);
    else
      FCoded.assign(static_cast<size_t>(size), 0);
    FCipher->Code(FCoded.data(), size, Position + done);
    if (int e = FHandle->WriteAt(FCoded.data(), Position + done, size)) return e;
    done += size;
    FWrittenEnd = std::max(FWrittenEnd, Position + done);
  }
  return 0;
}

int64_t TKDXFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t size = 0;
  if (Origin == soEnd && FHandle->GetSize(size) != 0) return -1;
  int64_t target = 0;
  if (!SeekTarget(Offset, Origin, FPosition, size, target) || target < 0) return -1;
  FPosition = target;
  return target;
}

}  // namespace orrivane
