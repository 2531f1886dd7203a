// TKDXDatabaseFile over the platform's File interface; see the header.
//
// Lock refusals are never turned into grants: whatever the error, a lock or
// unlock that the system refused twice (before and after checking the
// handle) answers false, so a lock held by another process can never pass
// as ours.
#include "engine/storage/file/KDXDatabaseFile.h"

#include <cstring>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/base/KDXMemory.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/os/OSError.h"

namespace orrivane {
namespace {

// 30377: creating or opening through a handle that is already open.
[[noreturn]] void RaiseAlreadyOpen(const char* Operation) {
  // Raised before any state changes, so the open handle and its name are kept.
  throw EKDXException::CreateFmt(30377, "Cannot perform this operation (%s) on a opened file", {Operation});
}

// Reopen sleeps only between attempts, never after the last one, so it waits at most two seconds
// in all.
constexpr int ReopenAttempts = 3;
constexpr uint32_t ReopenSleepMs = 1000;

// The signature search reads the file in windows of this size. A candidate
// is the signature and the UInt16 after it; consecutive windows overlap by
// one byte less than a candidate, so a candidate that does not fit into one
// window lies whole in the next.
constexpr int64_t SignatureWindow = 10000;
// CandidateSize is the size of one candidate. The scan advances by SignatureWindow -
// WindowOverlap, so any candidate starting in the last CandidateSize - 1 bytes of one window
// starts within the first CandidateSize - 1 bytes of the next.
constexpr int64_t CandidateSize = DatabaseSignatureSize + 2;
constexpr int64_t WindowOverlap = CandidateSize - 1;

bool IsCandidate(const uint8_t* P) {
  return std::memcmp(P, DatabaseSignature, DatabaseSignatureSize) == 0 &&
         GetUInt16(P + DatabaseSignatureSize) == MainHeaderSize;
}

// Any access mode other than read opens the file read-write.
FileAccess ToFileAccess(uint8_t AccessMode) {
  return AccessMode == DatabaseAccessRead ? FileAccess::Read : FileAccess::ReadWrite;
}

// Exclusive and any unknown mode both map to no sharing.
FileShare ToFileShare(uint8_t ShareMode) {
  switch (ShareMode) {
    case DatabaseShareReadWrite:
      return FileShareReadWrite;
    case DatabaseShareRead:
      return FileShareRead;
    default:
      return FileShareNone;
  }
}

}  // namespace

TKDXDatabaseFile::TKDXDatabaseFile(const TEnv& Env) : FEnv(Env) {}

// An error from the close is ignored here; CloseFile is the call that reports one.
TKDXDatabaseFile::~TKDXDatabaseFile() {
  if (FHandle) FHandle->Close();
}

void RaiseClosedFile(const char* Operation) {
  throw EKDXException::CreateFmt(30376, "Cannot perform this operation (%s) on a closed file", {Operation});
}

// Every public operation calls this first, with its own name for the 30376 message.
void TKDXDatabaseFile::CheckOpen(const char* Operation) const {
  if (!FIsOpen) RaiseClosedFile(Operation);
}

// Returns 0 or the system error code. FHandle, the handle generation and the change count change
// only on success, so a failed open leaves the previous handle as it was.
int TKDXDatabaseFile::OpenHandle(FileCreation Creation) {
  std::unique_ptr<File> handle;
  int e = FEnv.OpenFile(FFileName, ToFileAccess(FAccessMode), ToFileShare(FShareMode), Creation, handle);
  if (e == 0) {
    FHandle = std::move(handle);
    ++FHandleGeneration;
    ++FChanges;
  }
  return e;
}

// FIsOpen is set only after a successful open, so a failure leaves the object closed and ready for
// another attempt.
void TKDXDatabaseFile::CreateFile(const std::string& FileName) {
  if (FIsOpen)
    RaiseAlreadyOpen("CreateFile");
  if (FileName.empty()) throw EKDXException(30374, "Cannot create file with blank FileName");
  // An old file may carry the read-only attribute; it must not stop its
  // replacement. Whether the replacement may happen is decided by the open.
  if (FEnv.Files().Exists(FileName)) FEnv.Files().ClearReadOnly(FileName);
  FFileName = FileName;
  FAccessMode = DatabaseAccessReadWrite;
  FShareMode = DatabaseShareExclusive;
  if (int e = OpenHandle(FileCreation::CreateAlways))
    throw EKDXException::CreateFmt(30361, "Cannot create file: '%s' Error code: %d. ErrorMessage: %s",
                                   {FileName, e, SystemErrorMessage(e)});
  FIsOpen = true;
  FPosition = 0;
  FWriteFailure = 0;
}

// The modes are checked before anything is stored, so a bad mode leaves the object untouched.
void TKDXDatabaseFile::OpenFile(const std::string& FileName, uint8_t AccessMode, uint8_t ShareMode) {
  if (FIsOpen)
    RaiseAlreadyOpen("OpenFile");
  if (AccessMode > DatabaseAccessReadWrite)
    throw EKDXException::CreateFmt(30366, "Unknown Access mode: '%d'", {AccessMode});
  if (ShareMode > DatabaseShareRead) throw EKDXException::CreateFmt(30367, "Unknown Share mode: '%d'", {ShareMode});
  FFileName = FileName;
  FAccessMode = AccessMode;
  FShareMode = ShareMode;
  if (int e = OpenHandle(FileCreation::OpenExisting))
    throw EKDXException::CreateFmt(30364, "Cannot open file:'%s' Error code: %d. ErrorMessage: %s",
                                   {FileName, e, SystemErrorMessage(e)});
  FIsOpen = true;
  FPosition = 0;
  FWriteFailure = 0;
}

void TKDXDatabaseFile::CloseFile() {
  CheckOpen("CloseFile");
  // The handle is moved out and FIsOpen cleared before Close, so the object counts as closed even
  // when the close fails and 30365 is raised.
  std::unique_ptr<File> handle = std::move(FHandle);
  FIsOpen = false;
  int e = handle ? handle->Close() : 0;
  if (e)
    throw EKDXException::CreateFmt(30365, "Cannot close file:'%s' Error code: %d. ErrorMessage: %s",
                                   {FFileName, e, SystemErrorMessage(e)});
}

// A handle that still answers GetSize counts as good, and no reopen is made. Otherwise the handle
// is closed and opened again with the stored name and modes.
bool TKDXDatabaseFile::Reopen() {
  CheckOpen("Reopen");
  int64_t size;
  if (FHandle && FHandle->GetSize(size) == 0) return true;
  for (int attempt = 1; attempt <= ReopenAttempts; ++attempt) {
    if (FHandle) {
      FHandle->Close();
      FHandle.reset();
    }
    if (OpenHandle(FileCreation::OpenExisting) == 0) return true;
    if (attempt < ReopenAttempts) FEnv.Time().Sleep(ReopenSleepMs);
  }
  return false;
}

// Makes one call and, if it fails and Reopen succeeds, exactly one more. When Reopen found the
// handle good, the retry runs on the same handle. Only failures update FLastError, which
// RaiseTransferError reports.
template <typename CallType>
int TKDXDatabaseFile::WithRetry(CallType Call) {
  int e = FHandle ? Call(*FHandle) : EBADF;
  if (e != 0 && Reopen()) e = Call(*FHandle);
  if (e != 0) FLastError = e;
  return e;
}

// Gives -1 when the size is unknown. It makes no retry, so building an error message never
// triggers a reopen.
int64_t TKDXDatabaseFile::SizeForMessage() {
  int64_t size = -1;
  if (FHandle && FHandle->GetSize(size) != 0) size = -1;
  return size;
}

// Only records the position; reads and writes pass their position to the system explicitly.
bool TKDXDatabaseFile::Seek(int64_t Position) {
  CheckOpen("Seek");
  if (Position < 0) return false;
  FPosition = Position;
  return true;
}

void TKDXDatabaseFile::RaisePositionError(int32_t ErrorCode, int64_t Position) {
  throw EKDXException::CreateFmt(ErrorCode,
                                 "Cannot Set File Position to %d. FileName='%s'. FilePosition = %d, FileSize = %d",
                                 {Position, FFileName, FPosition, SizeForMessage()});
}

void TKDXDatabaseFile::SetPosition(int64_t Position) {
  CheckOpen("SetPosition");
  if (!Seek(Position)) RaisePositionError(30372, Position);
}

int64_t TKDXDatabaseFile::GetPosition() {
  CheckOpen("GetPosition");
  return FPosition;
}

int64_t TKDXDatabaseFile::GetSize() {
  CheckOpen("GetSize");
  int64_t size = 0;
  if (int e = WithRetry([&](File& f) { return f.GetSize(size); }))
    throw EKDXException::CreateFmt(30371, "Cannot Get File Size for file: '%s'. ErrorCode:%d. ErrorMessage: %s",
                                   {FFileName, e, SystemErrorMessage(e)});
  return size;
}

// A negative size raises 30372 through SetPosition before the change count is touched or the file
// is changed.
void TKDXDatabaseFile::SetSize(int64_t Size) {
  CheckOpen("SetSize");
  SetPosition(Size);
  ++FChanges;
  if (int e = WithRetry([&](File& f) { return f.SetSize(Size); })) {
    NoteWriteFailure(e);
    throw EKDXException::CreateFmt(30370, "Cannot Truncate File '%s' to %d bytes. ErrorCode:%d. ErrorMessage: %s",
                                   {FFileName, Size, e, SystemErrorMessage(e)});
  }
}

// Done is zeroed first, so a failed read reports 0. A short read still answers true, and the
// position advances only by the bytes actually read.
bool TKDXDatabaseFile::ReadBuffer(void* Buffer, int64_t Position, int64_t Count, int64_t* Done) {
  CheckOpen("ReadBuffer");
  int64_t done = 0;
  if (Done) *Done = 0;
  if (!Seek(Position)) return false;
  if (WithRetry([&](File& f) { return f.ReadAt(Buffer, Position, Count, done); })) return false;
  FPosition = Position + done;
  if (Done) *Done = done;
  return true;
}

// Reports FLastError, the last failure recorded by WithRetry, rather than taking a code as a
// parameter.
void TKDXDatabaseFile::RaiseTransferError(int32_t ErrorCode, const char* What, int64_t Position, int64_t Count) {
  std::string fmt = std::string("Cannot ") + What +
                    " file: '%s' Position = %d, Count = %d, FilePosition = %d, FileSize = %d, ErrorCode:%d. "
                    "ErrorMessage: %s";
  throw EKDXException::CreateFmt(ErrorCode, fmt, {FFileName, Position, Count, FPosition, SizeForMessage(),
                                                  FLastError, SystemErrorMessage(FLastError)});
}

void TKDXDatabaseFile::ReadBufferChecked(void* Buffer, int32_t ErrorCode, int64_t Position, int64_t Count,
                                         int64_t* Done) {
  // Zeroed before CheckOpen, so even the closed-file exception leaves Done at 0.
  if (Done) *Done = 0;
  CheckOpen("ReadBufferChecked");
  if (Position < 0) RaisePositionError(ErrorCode, Position);
  if (!ReadBuffer(Buffer, Position, Count, Done)) RaiseTransferError(ErrorCode, "Read from", Position, Count);
}

void TKDXDatabaseFile::WriteBuffer(const void* Buffer, int32_t ErrorCode, int64_t Position, int64_t Count) {
  CheckOpen("WriteBuffer");
  if (!Seek(Position)) RaisePositionError(ErrorCode, Position);
  ++FChanges;
  if (int e = WithRetry([&](File& f) { return f.WriteAt(Buffer, Position, Count); })) {
    NoteWriteFailure(e);
    RaiseTransferError(ErrorCode, "Write to", Position, Count);
  }
  // The position advances by the full Count, because WriteAt reports no partial count.
  FPosition = Position + Count;
}

void TKDXDatabaseFile::WriteSlices(const FileSlice* Slices, int32_t Count, int32_t ErrorCode, int64_t Position) {
  CheckOpen("WriteSlices");
  if (!Seek(Position)) RaisePositionError(ErrorCode, Position);
  ++FChanges;
  int64_t total = 0;
  // The total length is used both to advance the position and in the error message.
  for (int32_t i = 0; i < Count; ++i) total += Slices[i].Count;
  if (int e = WithRetry([&](File& f) { return f.WriteGatherAt(Slices, Count, Position); })) {
    NoteWriteFailure(e);
    RaiseTransferError(ErrorCode, "Write to", Position, total);
  }
  FPosition = Position + total;
}

void TKDXDatabaseFile::FlushFileBuffers() {
  CheckOpen("FlushFileBuffers");
  if (int e = WithRetry([&](File& f) { return f.Flush(); })) {
    NoteWriteFailure(e);
    throw EKDXException::CreateFmt(30379, "Cannot flush file buffers for file: '%s'. ErrorCode:%d. ErrorMessage: %s",
                                   {FFileName, e, SystemErrorMessage(e)});
  }
}

bool TKDXDatabaseFile::LockByte(int64_t Count, int64_t Offset) {
  CheckOpen("LockByte");
  // The parameters are in reverse order to File::Lock, which takes Offset first.
  return WithRetry([&](File& f) { return f.Lock(Offset, Count); }) == 0;
}

bool TKDXDatabaseFile::UnlockByte(int64_t Count, int64_t Offset) {
  CheckOpen("UnlockByte");
  return WithRetry([&](File& f) { return f.Unlock(Offset, Count); }) == 0;
}

bool TKDXDatabaseFile::IsByteLocked(int64_t Offset) { return IsRegionLocked(1, Offset); }

bool TKDXDatabaseFile::IsRegionLocked(int64_t Count, int64_t Offset) {
  CheckOpen("IsRegionLocked");
  if (Count <= 0) return false;
  bool locked = true;
  // When the query itself fails, the region is reported as locked.
  if (WithRetry([&](File& f) { return f.IsLocked(Offset, Count, locked); })) return true;
  return locked;
}

bool TKDXDatabaseFile::FindSignature(int64_t& B) {
  CheckOpen("FindSignature");
  B = 0;
  const int64_t savedPosition = FPosition;
  TKDXMemBlock window(SignatureWindow);
  uint8_t* w = window.Get();
  bool found = false;
  int64_t got = 0;
  // A plain database file begins with its header: no scan.
  if (ReadBuffer(w, 0, MainHeaderSize, &got) && got >= CandidateSize && IsCandidate(w)) {
    found = true;
  } else {
    const int64_t fileSize = GetSize();
    // Each step leaves WindowOverlap bytes of overlap with the previous window, so no candidate is
    // split across windows.
    for (int64_t start = 0; !found && start < fileSize; start += SignatureWindow - WindowOverlap) {
      if (!ReadBuffer(w, start, SignatureWindow, &got)) break;
      for (int64_t h = 0; h + CandidateSize <= got; ++h) {
        if (IsCandidate(w + h)) {
          B = start + h;
          found = true;
          break;
        }
      }
      // Stops once a window has reached the end of the file, since any further window would lie
      // wholly within the overlap already searched.
      if (start + got >= fileSize) break;
    }
  }
  // ReadBuffer moved the position during the search; it is restored here whether or not the
  // signature was found.
  FPosition = savedPosition;
  return found;
}

}  // namespace orrivane
