// TKDXDatabaseHeader; the layout is described in the header.
#include "engine/storage/file/KDXDatabaseHeader.h"

#include <algorithm>

#include <cstring>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/storage/file/KDXRetryCall.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/CheckedMath.h"

namespace orrivane {
namespace {

// Main header offsets.
constexpr int HdrHeaderSize = 16, HdrVersion = 18, HdrPageSize = 26, HdrExtentSize = 28, HdrTotalPageCount = 30,
              HdrLastUsedPageNo = 34, HdrCommitCount = 38, HdrState = 42, HdrEncrypted = 43, HdrReserved = 44;
// Offsets of the lock bytes from B.
constexpr int64_t TablesLockByte = 359, HeaderLockByte = 360;
constexpr int64_t NextObjectIDPosition = 376, FirstPagePosition = 380;

constexpr uint8_t EncryptedMark = 0xFF;
// A read-only file cannot keep its counter: ids are spread by this much.
constexpr uint32_t ReadOnlyObjectIDSpread = 10000;

// Error codes of the block reads and writes: {not open, checked transfer}.
constexpr int32_t ReadHeaderClosed = 10459, ReadHeaderIO = 10464;
constexpr int32_t WriteHeaderClosed = 10460, WriteHeaderIO = 10462;
constexpr int32_t ReadCryptoClosed = 30436, ReadCryptoIO = 30439;
constexpr int32_t WriteCryptoClosed = 30437, WriteCryptoIO = 30438;
constexpr int32_t ReadLockClosed = 30441, ReadLockIO = 30442;
constexpr int32_t WriteLockClosed = 30443, WriteLockIO = 30444;

// Id + Step, the counter being an Int32: past the largest there is no
// identifier left to hand out.
int32_t ObjectIDAfter(int32_t Id, int32_t Step) {
  int32_t next;
  if (__builtin_add_overflow(Id, Step, &next))
    throw EKDXException(30398, "Cannot get NextObjectID. No object identifiers left.");
  return next;
}

// Releases a byte lock taken through RetryCall when the scope ends.
class TKDXHeldByte {
 public:
  TKDXHeldByte(TKDXDatabaseHeader& Header, bool (TKDXDatabaseHeader::*Unlock)())
      : FHeader(Header), FUnlock(Unlock) {}
  ~TKDXHeldByte() { (FHeader.*FUnlock)(); }
  TKDXHeldByte(const TKDXHeldByte&) = delete;
  TKDXHeldByte& operator=(const TKDXHeldByte&) = delete;

 private:
  TKDXDatabaseHeader& FHeader;
  bool (TKDXDatabaseHeader::*FUnlock)();
};

}  // namespace

void TKDXDatabaseHeader::RaiseInvalidFormat() { throw EKDXException(20237, "Invalid database format"); }

TKDXDatabaseHeader::TKDXDatabaseHeader(const TEnv& Env) : FEnv(Env), FFile(Env) { ResetToDefaults(); }

void TKDXDatabaseHeader::ResetToDefaults() {
  FMainHeader.fill(0);
  std::memcpy(FMainHeader.data(), DatabaseSignature, DatabaseSignatureSize);
  PutUInt16(&FMainHeader[HdrHeaderSize], MainHeaderSize);
  PutDouble(&FMainHeader[HdrVersion], FileFormatVersion);
  PutInt32(&FMainHeader[HdrLastUsedPageNo], -1);
  FMainHeader[HdrState] = StateConsistent;
  FCryptoBlock.fill(0);
  PutUInt16(&FCryptoBlock[CryptoSize], CryptoBlockSize);
  FLockBlock.fill(0);
  PutUInt16(&FLockBlock[0], LockBlockSize);
  SetBaseOffset(0);
  FGeometryFixed = false;
  FHeaderLockCount = 0;
  FHeaderByteHeld = false;
}

void TKDXDatabaseHeader::SetBaseOffset(int64_t B) {
  FBaseOffset = B;
  FCryptoBlockOffset = B + MainHeaderSize;
  FLockBlockOffset = FCryptoBlockOffset + CryptoBlockSize;
  FNextObjectIDOffset = B + NextObjectIDPosition;
  FFirstPageOffset = B + FirstPagePosition;
}

// ---- Main header fields ----

double TKDXDatabaseHeader::Version() const { return GetDouble(&FMainHeader[HdrVersion]); }
uint16_t TKDXDatabaseHeader::HeaderSize() const { return GetUInt16(&FMainHeader[HdrHeaderSize]); }
uint16_t TKDXDatabaseHeader::PageSize() const { return GetUInt16(&FMainHeader[HdrPageSize]); }
uint16_t TKDXDatabaseHeader::ExtentSize() const { return GetUInt16(&FMainHeader[HdrExtentSize]); }
int32_t TKDXDatabaseHeader::TotalPageCount() const { return GetInt32(&FMainHeader[HdrTotalPageCount]); }
void TKDXDatabaseHeader::SetTotalPageCount(int32_t Value) { PutInt32(&FMainHeader[HdrTotalPageCount], Value); }
int32_t TKDXDatabaseHeader::LastUsedPageNo() const { return GetInt32(&FMainHeader[HdrLastUsedPageNo]); }
void TKDXDatabaseHeader::SetLastUsedPageNo(int32_t Value) { PutInt32(&FMainHeader[HdrLastUsedPageNo], Value); }
int32_t TKDXDatabaseHeader::CommitCount() const { return GetInt32(&FMainHeader[HdrCommitCount]); }
void TKDXDatabaseHeader::SetCommitCount(int32_t Value) { PutInt32(&FMainHeader[HdrCommitCount], Value); }
void TKDXDatabaseHeader::AdvanceCommitCount(uint8_t* MainHeader, uint32_t By) {
  PutUInt32(MainHeader + HdrCommitCount, GetUInt32(MainHeader + HdrCommitCount) + By);
}
uint8_t TKDXDatabaseHeader::State() const { return FMainHeader[HdrState]; }
void TKDXDatabaseHeader::SetState(uint8_t Value) { FMainHeader[HdrState] = Value; }
uint8_t TKDXDatabaseHeader::Encrypted() const { return FMainHeader[HdrEncrypted]; }
uint8_t* TKDXDatabaseHeader::Reserved() { return &FMainHeader[HdrReserved]; }
const uint8_t* TKDXDatabaseHeader::Reserved() const { return &FMainHeader[HdrReserved]; }

bool TKDXDatabaseHeader::NeedsRepair() const {
  // "Not at least" rather than "below", so that a NaN version needs repair too.
  return State() != StateConsistent || !(Version() >= LowestSoundVersion);
}
TKDXCipherId TKDXDatabaseHeader::CipherId() const { return FCryptoBlock[CryptoCipherId]; }

// ---- Blocks ----

void TKDXDatabaseHeader::CheckFileOpen(int32_t ErrorCode) const {
  if (!FFile.IsOpen()) throw EKDXException(ErrorCode, "Error - database file is not opened.");
}

void TKDXDatabaseHeader::ReadMainHeader() {
  CheckFileOpen(ReadHeaderClosed);
  std::array<uint8_t, MainHeaderSize> read{};
  FFile.ReadBufferChecked(read.data(), ReadHeaderIO, FBaseOffset, MainHeaderSize);
  // Page places and block offsets were fixed from these fields at open; a
  // file that now says otherwise is not the database that was opened, and
  // the copy in memory keeps what the open found.
  if (FGeometryFixed)
    for (int at : {HdrHeaderSize, HdrPageSize, HdrExtentSize})
      if (GetUInt16(&read[at]) != GetUInt16(&FMainHeader[at])) RaiseInvalidFormat();
  FMainHeader = read;
}

std::optional<int32_t> TKDXDatabaseHeader::ReadSettledCommitCount() {
  CheckFileOpen(ReadHeaderClosed);
  std::array<uint8_t, HdrState + 1 - HdrCommitCount> read{};
  try {
    FFile.ReadBufferChecked(read.data(), ReadHeaderIO, FBaseOffset + HdrCommitCount, read.size());
  } catch (const EKDXException&) {
    return std::nullopt;
  }
  if (read[HdrState - HdrCommitCount] == StateCommitting) return std::nullopt;
  return GetInt32(read.data());
}

void TKDXDatabaseHeader::WriteMainHeader() {
  CheckFileOpen(WriteHeaderClosed);
  FFile.WriteBuffer(FMainHeader.data(), WriteHeaderIO, FBaseOffset, MainHeaderSize);
}

void TKDXDatabaseHeader::ReadCryptoBlock() {
  CheckFileOpen(ReadCryptoClosed);
  FCryptoBlock.fill(0);
  FFile.ReadBufferChecked(FCryptoBlock.data(), ReadCryptoIO, FCryptoBlockOffset, CryptoBlockSize);
}

void TKDXDatabaseHeader::WriteCryptoBlock() {
  CheckFileOpen(WriteCryptoClosed);
  FFile.WriteBuffer(FCryptoBlock.data(), WriteCryptoIO, FCryptoBlockOffset, CryptoBlockSize);
}

void TKDXDatabaseHeader::ReadLockBlock() {
  CheckFileOpen(ReadLockClosed);
  FLockBlock.fill(0);
  FFile.ReadBufferChecked(FLockBlock.data(), ReadLockIO, FLockBlockOffset, 2);
}

void TKDXDatabaseHeader::WriteLockBlock() {
  CheckFileOpen(WriteLockClosed);
  FFile.WriteBuffer(FLockBlock.data(), WriteLockIO, FLockBlockOffset, LockBlockSize);
}

int64_t TKDXDatabaseHeader::GetPageOffset(int32_t PageNo) const {
  if (PageNo < 0) throw EKDXException::CreateFmt(10471, "Invalid PageNo = %d", {PageNo});
  return FFirstPageOffset + static_cast<int64_t>(PageNo) * PageSize();
}

// ---- Lock bytes ----

bool TKDXDatabaseHeader::LockHeader() {
  if (FHeaderLockCount == 0) {
    const int64_t byte = FBaseOffset + HeaderLockByte;
    // A byte whose release failed may still be ours: where this lock belongs
    // it serves again; elsewhere (the open took it before it knew B) it has
    // to go first.
    if (HoldsHeaderByte() && FHeaderLockByte != byte && !ReleaseHeaderByte()) return false;
    if (!HoldsHeaderByte()) {
      if (!FFile.LockByte(1, byte)) return false;
      FHeaderLockByte = byte;
      FHeaderByteGeneration = FFile.HandleGeneration();
      FHeaderByteHeld = true;
    }
  }
  ++FHeaderLockCount;
  return true;
}

bool TKDXDatabaseHeader::UnlockHeader() {
  if (FHeaderLockCount == 0) return false;
  if (--FHeaderLockCount > 0) return true;
  return ReleaseHeaderByte();
}

bool TKDXDatabaseHeader::HoldsHeaderByte() const {
  // A handle opened again since the byte was taken holds no lock of the old one.
  return FHeaderByteHeld && FHeaderByteGeneration == FFile.HandleGeneration();
}

bool TKDXDatabaseHeader::ReleaseHeaderByte() {
  // A refused release leaves the byte held: the handle's own table of held
  // bytes still has it, so only this object can let it go, at its next
  // outermost unlock.
  if (HoldsHeaderByte() && !FFile.UnlockByte(1, FHeaderLockByte) && HoldsHeaderByte()) return false;
  FHeaderByteHeld = false;
  return true;
}

bool TKDXDatabaseHeader::LockTablesByte() { return FFile.LockByte(1, FBaseOffset + TablesLockByte); }
bool TKDXDatabaseHeader::UnlockTablesByte() { return FFile.UnlockByte(1, FBaseOffset + TablesLockByte); }
bool TKDXDatabaseHeader::LockNextObjectID() { return FFile.LockByte(1, FNextObjectIDOffset); }
bool TKDXDatabaseHeader::UnlockNextObjectID() { return FFile.UnlockByte(1, FNextObjectIDOffset); }

// ---- NextObjectID ----

int32_t TKDXDatabaseHeader::GetNextObjectID() {
  CheckFileOpen(30399);
  if (!RetryCall(FEnv.Time(), FileAreaLockTries, FileAreaLockSleepMs, [this] { return LockNextObjectID(); }))
    throw EKDXException(30401, "Cannot get NextObjectID. File area is Locked.");
  TKDXHeldByte held(*this, &TKDXDatabaseHeader::UnlockNextObjectID);
  uint8_t bytes[4] = {};
  FFile.ReadBufferChecked(bytes, 30400, FNextObjectIDOffset, 4);
  int32_t id = ObjectIDAfter(GetInt32(bytes), 1);
  if (FFile.AccessMode() == DatabaseAccessRead) {
    // The file cannot keep the counter, so this object does: it starts a
    // random spread above the stored value and grows from there, so that
    // the ids it hands out never repeat.
    FReadOnlyObjectID = FReadOnlyObjectID == 0
                            ? ObjectIDAfter(id, static_cast<int32_t>(FEnv.Time().Random(ReadOnlyObjectIDSpread)))
                            : std::max(ObjectIDAfter(FReadOnlyObjectID, 1), id);
    return FReadOnlyObjectID;
  }
  PutInt32(bytes, id);
  FFile.WriteBuffer(bytes, 30404, FNextObjectIDOffset, 4);
  return id;
}

void TKDXDatabaseHeader::InitNextObjectID() {
  if (!RetryCall(FEnv.Time(), FileAreaLockTries, FileAreaLockSleepMs, [this] { return LockNextObjectID(); })) return;
  TKDXHeldByte held(*this, &TKDXDatabaseHeader::UnlockNextObjectID);
  if (FFile.AccessMode() == DatabaseAccessRead) return;
  const uint8_t zero[4] = {};
  FFile.WriteBuffer(zero, 30406, FNextObjectIDOffset, 4);
}

// ---- Pages ----

void TKDXDatabaseHeader::AddPages(int32_t Count) {
  if (Count <= 0) return;
  int64_t grow = CheckedMul<int64_t>(Count, PageSize());
  FFile.SetSize(CheckedAdd(FFile.GetSize(), grow));
  SetTotalPageCount(CheckedAdd(TotalPageCount(), Count));
}

void TKDXDatabaseHeader::RemovePages(int32_t Count) {
  if (Count <= 0 || Count > TotalPageCount()) return;
  // The header first: a failure between the two leaves pages past the
  // count (a longer file), never a count of pages the file no longer holds.
  const int64_t size = FFile.GetSize();
  SetTotalPageCount(TotalPageCount() - Count);
  WriteMainHeader();
  int64_t cut = static_cast<int64_t>(Count) * PageSize();
  FFile.SetSize(size - cut);
}

void TKDXDatabaseHeader::TruncateFile() {
  int64_t freeTail = static_cast<int64_t>(TotalPageCount()) - 1 - LastUsedPageNo();
  if (freeTail > 0) RemovePages(static_cast<int32_t>(freeTail));
}

// ---- Create ----

void TKDXDatabaseHeader::CreateDatabaseFile(const std::string& FileName, const TKDXPassword& Password,
                                            uint16_t ExtentSize, uint16_t PageSize) {
  if (FFile.IsOpen())
    throw EKDXException::CreateFmt(10461, "Error - database file %s is in use.", {FFile.FileName()});
  ResetToDefaults();
  PutUInt16(&FMainHeader[HdrPageSize], PageSize);
  PutUInt16(&FMainHeader[HdrExtentSize], ExtentSize);
  CheckGeometry();
  FPassword = Password;
  FCiphers.reset();
  // The cipher is checked before the file is made: a refused one must not
  // cost an old file of that name its contents.
  FMainHeader[HdrEncrypted] = FPassword.Password.empty() ? 0 : EncryptedMark;
  try {
    if (IsEncrypted()) CreateCheckBlock();
    FFile.CreateFile(FileName);
  } catch (...) {
    FCiphers.reset();
    throw;
  }
  FMultiUser = false;
  FExclusive = true;
  try {
    WriteMainHeader();
    WriteCryptoBlock();
    WriteLockBlock();
    InitNextObjectID();
    FGeometryFixed = true;
  } catch (...) {
    CloseDatabaseFile();
    throw;
  }
}

// ---- Open ----

bool TKDXDatabaseHeader::ProbeReadOnly(const std::string& FileName, bool& MultiUser) {
  bool readOnly = false;
  if (FEnv.Files().IsReadOnly(FileName, readOnly) == 0 && readOnly) {
    MultiUser = false;
    return true;
  }
  // Can this process write the file, with the sharing it is about to ask
  // for? A single-user opener refuses to share reading, so it finds out
  // whether anyone else has the file open.
  std::unique_ptr<orrivane::File> probe;
  FileShare share = MultiUser ? FileShareReadWrite : FileShareWrite;
  if (FEnv.OpenFile(FileName, FileAccess::ReadWrite, share, FileCreation::OpenExisting, probe) != 0) return true;
  uint8_t first = 0;
  int64_t got = 0;
  bool writable = probe->ReadAt(&first, 0, 1, got) == 0 && probe->WriteAt(&first, 0, got) == 0;
  probe->Close();
  return !writable;
}

void TKDXDatabaseHeader::OpenDatabaseFile(const std::string& FileName, const TKDXPassword& Password,
                                          TKDXDatabaseOpenMode& Mode) {
  if (FFile.IsOpen())
    throw EKDXException::CreateFmt(10462, "Error - database file %s is in use.", {FFile.FileName()});
  FPassword = Password;
  if (!Mode.ReadOnly && FEnv.Files().Exists(FileName)) Mode.ReadOnly = ProbeReadOnly(FileName, Mode.MultiUser);

  FMultiUser = Mode.MultiUser;
  FExclusive = false;
  uint8_t access = DatabaseAccessRead, share = DatabaseShareReadWrite;
  if (!Mode.ReadOnly) {
    access = DatabaseAccessReadWrite;
    if (Mode.Exclusive) {
      share = DatabaseShareExclusive;
      FMultiUser = false;
      FExclusive = true;
    }
  }
  ResetToDefaults();
  FFile.OpenFile(FileName, access, share);
  try {
    ReadHeaderUnderLock(Mode.RepairNeeded);
    CheckSignature();
    CheckGeometry();
    FCryptoBlockOffset = FBaseOffset + HeaderSize();
    FLockBlockOffset = FCryptoBlockOffset + CryptoBlockSize;
    ReadCryptoBlock();
    if (IsEncrypted()) CheckPassword();
    if (FCryptoBlockOffset + GetUInt16(&FCryptoBlock[CryptoSize]) != FLockBlockOffset)
      RaiseInvalidFormat();
    ReadLockBlock();
    FNextObjectIDOffset = FLockBlockOffset + GetUInt16(&FLockBlock[0]);
    FFirstPageOffset = FNextObjectIDOffset + 4;
    FGeometryFixed = true;
  } catch (...) {
    CloseDatabaseFile();
    throw;
  }
}

void TKDXDatabaseHeader::ReadHeaderUnderLock(bool& RepairNeeded) {
  if (!RetryCall(FEnv.Time(), FileAreaLockTries, FileAreaLockSleepMs, [this] { return LockHeader(); }))
    throw EKDXException(20230, "Database is locked");
  TKDXHeldByte held(*this, &TKDXDatabaseHeader::UnlockHeader);
  int64_t b = 0;
  FFile.FindSignature(b);
  SetBaseOffset(b);
  ReadMainHeader();
  RepairNeeded = NeedsRepair();
}

void TKDXDatabaseHeader::CheckSignature() const {
  if (std::memcmp(FMainHeader.data(), DatabaseSignature, DatabaseSignatureSize) == 0) return;
  // Quoted as text: the bytes up to the first zero.
  const char* found = reinterpret_cast<const char*>(FMainHeader.data());
  std::string text(found, strnlen(found, DatabaseSignatureSize));
  throw EKDXException::CreateFmt(10470, "Invalid file format. Found signature: '%s', expected: '%s'",
                                 {text, DatabaseSignature});
}

// A page must have room after its header, and an extent at least one page:
// the page arithmetic of the free-space maps divides by both.
void TKDXDatabaseHeader::CheckGeometry() const {
  if (PageSize() <= DiskPageHeaderSize || ExtentSize() == 0) RaiseInvalidFormat();
}

void TKDXDatabaseHeader::CloseDatabaseFile() {
  FGeometryFixed = false;
  FHeaderLockCount = 0;
  FHeaderByteHeld = false;
  FReadOnlyObjectID = 0;
  FCiphers.reset();
  // The password is of no use without the file.
  FPassword.Password.Wipe();
  if (FFile.IsOpen()) FFile.CloseFile();
}

}  // namespace orrivane
