// File stream: positioned reads and writes on one handle of the environment's
// file system.
#include "engine/foundation/stream/KDXFileStream.h"

#include <algorithm>
#include <cerrno>

#include "engine/foundation/base/KDXExcept.h"
#include "platform/os/OSError.h"

namespace orrivane {

namespace {

constexpr int32_t CannotCreateFileCode = 10104;
constexpr int32_t CannotOpenFileCode = 10105;
// An enciphered file is read and written in pieces of at most this many
// bytes (whole cipher blocks).
constexpr int64_t CodedPiece = 65536;

int64_t BlockStart(int64_t Position) { return Position / TKDXScratchCipher::BlockSize * TKDXScratchCipher::BlockSize; }
int64_t BlockEnd(int64_t Position) { return BlockStart(Position + TKDXScratchCipher::BlockSize - 1); }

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
  // A temporary file is mostly written once and read back once in order (a
  // spilled sort run, a result's rows). A mapping would gain nothing there,
  // and every page read through it would stay in the process's resident
  // memory until the file closes: a sort of a million rows would hold all
  // its runs and its result that way.
  handle->DisableMappedReads();
  return std::unique_ptr<TKDXFileStream>(new TKDXFileStream(std::move(handle), CreateMode, true));
}

int64_t TKDXFileStream::GetSize() {
  int64_t size = 0;
  if (int e = SizeOf(size)) throw EOSError(e);
  return size;
}

int TKDXFileStream::SizeOf(int64_t& Size) {
  if (!FCipher) return FHandle->GetSize(Size);
  Size = FSize;
  return 0;
}

void TKDXFileStream::SetSize(int64_t NewSize) {
  // An enciphered file keeps the whole block its end falls in.
  const int64_t stored = FCipher ? BlockEnd(NewSize) : NewSize;
  if (int e = FHandle->SetSize(stored)) throw EOSError(e);
  FSize = NewSize;
  FWrittenEnd = std::min(FWrittenEnd, NewSize);
  FPosition = std::min(FPosition, NewSize);
}

int32_t TKDXFileStream::Read(void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  int64_t done = 0;
  // A failed read still reports the bytes it moved before failing.
  if (FCipher)
    done = ReadCoded(static_cast<uint8_t*>(Buffer), Count);
  else
    FHandle->ReadAt(Buffer, FPosition, Count, done);
  FPosition += done;
  return static_cast<int32_t>(done);
}

int64_t TKDXFileStream::ReadCoded(uint8_t* To, int64_t Count) {
  const int64_t size = std::clamp<int64_t>(FSize - FPosition, 0, Count);
  // Bytes this stream never wrote (a grown end) are zeros, as in a plain
  // file; the others are deciphered from the blocks that hold them.
  const int64_t coded = std::clamp<int64_t>(FWrittenEnd - FPosition, 0, size);
  for (int64_t done = 0; done < coded;) {
    const int64_t from = BlockStart(FPosition + done);
    const int64_t to = std::min(BlockEnd(FPosition + coded), from + CodedPiece);
    FCoded.resize(static_cast<size_t>(to - from));
    if (ReadPlain(FCoded.data(), from, to) != 0) return done;
    const int64_t take = std::min(to, FPosition + coded) - (FPosition + done);
    std::copy_n(FCoded.begin() + (FPosition + done - from), take, To + done);
    done += take;
  }
  std::fill(To + coded, To + size, 0);
  return size;
}

int TKDXFileStream::ReadPlain(uint8_t* Into, int64_t From, int64_t To) {
  int64_t done = 0;
  if (int e = FHandle->ReadAt(Into, From, To - From, done)) return e;
  if (done < To - From) return EIO;
  FCipher->Decipher(Into, To - From, From);
  return 0;
}

int32_t TKDXFileStream::Write(const void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  if (FCipher) {
    if (WriteCoded(static_cast<const uint8_t*>(Buffer), Count) != 0) return 0;
  } else if (FHandle->WriteAt(Buffer, FPosition, Count) != 0) {
    return 0;
  }
  FPosition += Count;
  return Count;
}

int TKDXFileStream::WriteCoded(const uint8_t* From, int64_t Count) {
  // A write past the written end first fills the gap with enciphered zeros:
  // everything before the written end is read deciphered. Blocks the write
  // covers in part are read and deciphered first, their other bytes kept.
  // The caller's bytes stay as they are: each piece is enciphered in a
  // buffer of the stream's own and written from there.
  const int64_t start = std::min(FPosition, FWrittenEnd);
  const int64_t end = FPosition + Count;
  for (int64_t from = BlockStart(start); from < end;) {
    const int64_t to = std::min(BlockEnd(end), from + CodedPiece);
    const int64_t first = std::max(from, start), last = std::min(to, end);
    if (int e = ReadEdges(from, to, first, last)) return e;
    // Zeros up to the write's own bytes (a gap), then its bytes.
    const int64_t own = std::clamp(FPosition, first, last);
    std::fill(FCoded.begin() + (first - from), FCoded.begin() + (own - from), 0);
    std::copy_n(From + (own - FPosition), last - own, FCoded.begin() + (own - from));
    FCipher->Encipher(FCoded.data(), to - from, from);
    if (int e = FHandle->WriteAt(FCoded.data(), from, to - from)) return e;
    FWrittenEnd = std::max(FWrittenEnd, std::min(to, end));
    from = to;
  }
  FSize = std::max(FSize, end);
  return 0;
}

int TKDXFileStream::ReadEdges(int64_t From, int64_t To, int64_t First, int64_t Last) {
  // The caller fills First to Last; only the edge blocks keep other bytes:
  // zeros, or the written bytes of a block that holds any.
  FCoded.resize(static_cast<size_t>(To - From));
  const int64_t lastBlock = To - TKDXScratchCipher::BlockSize;
  std::fill_n(FCoded.begin(), TKDXScratchCipher::BlockSize, 0);
  std::fill_n(FCoded.begin() + (lastBlock - From), TKDXScratchCipher::BlockSize, 0);
  for (int64_t block : {From, lastBlock}) {
    const bool partial = block < First || block + TKDXScratchCipher::BlockSize > Last;
    if (!partial || block >= FWrittenEnd) continue;
    if (int e = ReadPlain(FCoded.data() + (block - From), block, block + TKDXScratchCipher::BlockSize)) return e;
  }
  return 0;
}

int64_t TKDXFileStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t size = 0;
  if (Origin == soEnd && SizeOf(size) != 0) return -1;
  int64_t target = 0;
  if (!SeekTarget(Offset, Origin, FPosition, size, target) || target < 0) return -1;
  FPosition = target;
  return target;
}

}  // namespace orrivane
