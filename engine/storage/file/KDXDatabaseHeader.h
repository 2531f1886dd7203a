// TKDXDatabaseHeader: everything in a database file that is not a page, and
// the creation and opening of the file. The disk page manager owns one and
// does its file work through it.
//
// The database begins at a base offset B inside its file (0 for a plain
// database file, else where FindSignature found it in a host file). All
// offsets are relative to B, all integers little-endian:
//   0    76 bytes   main header
//   76   280 bytes  crypto block
//   356  20 bytes   lock-byte block
//   376  Int32      NextObjectID: the last object id handed out
//   380  page 0, page 1, ...: page N at B + 380 + N x PageSize
// Opening takes each block's start from the size stored in the block before
// it; 380 is what this system always writes.
//
// Main header:
//   0   16 bytes  signature "KADEXO00DATABASE"
//   16  UInt16    HeaderSize, 76
//   18  Double    Version, 5.17 (below 2.99 needs repair)
//   26  UInt16    PageSize
//   28  UInt16    ExtentSize, pages per extent
//   30  Int32     TotalPageCount, pages in the file
//   34  Int32     LastUsedPageNo, -1 when none
//   38  Int32     CommitCount, +1 per commit that changed pages, +2 per
//                 commit cut short and undone (TKDXRollbackRecord)
//   42  UInt8     State: 2 consistent, 1 while a commit writes (needs repair)
//   43  UInt8     Encrypted: 0xFF with a password, else 0
//   44  32 bytes  reserved: zero, except while a commit writes (the mark of
//                 its rollback record, TKDXRollbackRecord)
// Crypto block:
//   0   UInt16    Size, 280
//   2   UInt8     CipherId of the page cipher
//   3   UInt8     reserved, 0
//   4   256 bytes CheckBlock: random bytes 0..254, stored enciphered
//   260 UInt32    CheckBlockCRC: CRC-32 (start 0) of the plain CheckBlock
//   264 16 bytes  reserved, zero
//   Without a password: Size 280, everything else zero.
// Lock-byte block: UInt16 Size 20, then 18 zero bytes. Its bytes are never
// read as data; processes lock single bytes of it:
//   B + 359  the catalogue (table create, open, delete, rename)
//   B + 360  the main header and page allocation (nested per header object)
//   B + 376  the NextObjectID counter
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/foundation/crypto/KDXPageCipher.h"
#include "engine/storage/file/KDXDatabaseFile.h"
#include "engine/storage/file/KDXDiskPageLayout.h"
#include "platform/rtl/Secret.h"

namespace orrivane {

// A database password: the text and the page cipher it keys. The text is
// a TSecret: no copy of it stays in memory once the copy is gone.
struct TKDXPassword {
  TSecret Password;
  TKDXCipherId CipherId = 0;
};

// How a database file is opened, and what opening it found: MultiUser and
// ReadOnly are asked for and come back as the file allows them;
// RepairNeeded comes back.
struct TKDXDatabaseOpenMode {
  bool MultiUser = false;
  bool Exclusive = false;
  bool ReadOnly = false;
  bool RepairNeeded = false;
};

class TKDXDatabaseHeader {
 public:
  static constexpr int32_t CryptoBlockSize = 280;
  static constexpr int32_t LockBlockSize = 20;
  static constexpr int32_t CheckBlockSize = 256;
  static constexpr double FileFormatVersion = 5.17;
  static constexpr double LowestSoundVersion = 2.99;
  static constexpr uint8_t StateCommitting = 1;
  static constexpr uint8_t StateConsistent = 2;

  // Env: the file system the database file is opened through and the clock
  // of its lock waits and random numbers.
  explicit TKDXDatabaseHeader(const TEnv& Env);
  TKDXDatabaseHeader(const TKDXDatabaseHeader&) = delete;
  TKDXDatabaseHeader& operator=(const TKDXDatabaseHeader&) = delete;

  // Creates a new database file in place of any old one (10461 while a file
  // is open) and writes the header, crypto, lock-byte blocks and a zero
  // NextObjectID. The file holds no page yet. A non-empty password encrypts
  // the database with its cipher (20237 for an id that names no cipher,
  // raised before any file is touched).
  void CreateDatabaseFile(const std::string& FileName, const TKDXPassword& Password, uint16_t ExtentSize,
                          uint16_t PageSize);
  // Opens an existing database file (10462 while one is open). ReadOnly is
  // probed unless already asked for: a file with the read-only attribute (then
  // MultiUser becomes false) or one that cannot be written under the share
  // mode asked for opens read-only. RepairNeeded reports an interrupted
  // commit or an old format. Raises 20230 when the header byte stays locked,
  // 10470 for a wrong signature, 30445 for a wrong password, 20237 for blocks
  // that disagree; the file is closed again after any failure.
  void OpenDatabaseFile(const std::string& FileName, const TKDXPassword& Password, TKDXDatabaseOpenMode& Mode);
  // Closes the file when it is open.
  void CloseDatabaseFile();

  // Read or write the blocks at their offsets; reads start from zeros. The
  // lock-byte block read takes only its Size. Once a file is open, a main
  // header read that finds HeaderSize, PageSize or ExtentSize changed raises
  // 20237 and leaves the copy in memory as it was.
  void ReadMainHeader();
  void WriteMainHeader();
  // The commit counter of the main header on disk, the copy in memory left
  // as it is (it may count pages this process has not written yet); empty
  // while a commit is writing (State 1) or when the read fails.
  std::optional<int32_t> ReadSettledCommitCount();
  void ReadCryptoBlock();
  void WriteCryptoBlock();
  void ReadLockBlock();
  void WriteLockBlock();

  bool IsEncrypted() const { return Encrypted() != 0; }
  // B + 380 + PageNo x PageSize; 10471 for a negative PageNo.
  int64_t GetPageOffset(int32_t PageNo) const;

  // The header lock (byte B + 360) nests: only the outermost LockHeader takes
  // the byte, only the matching outermost UnlockHeader releases it. One try;
  // false when the byte is held elsewhere.
  bool LockHeader();
  // False, and nothing changes, when the lock is not held. An outermost
  // unlock whose byte the system refuses to let go answers false with the
  // count at 0 and the byte still held: the next LockHeader serves from it
  // and the next outermost UnlockHeader tries again.
  bool UnlockHeader();
  bool LockTablesByte();
  bool UnlockTablesByte();
  bool LockNextObjectID();
  bool UnlockNextObjectID();

  // The next object identifier (1 in a new database), waiting up to 90
  // seconds for the counter's byte (30401). A read-only file is not written:
  // the first result is the stored value + 1 + a random 0..9999, and each
  // later one grows by 1 (or to the stored value + 1 when that is higher).
  // 30398 once no identifier up to the largest Int32 is left.
  int32_t GetNextObjectID();
  // Stores 0 into the counter (creation); does nothing when the counter's
  // byte cannot be had or the file is read-only.
  void InitNextObjectID();

  // Grows the file by Count pages and counts them in the in-memory header
  // (the free-space manager writes the header).
  void AddPages(int32_t Count);
  // Writes the header with Count pages fewer, then cuts them from the end;
  // nothing when Count is not above 0 or exceeds TotalPageCount.
  void RemovePages(int32_t Count);
  // Cuts the free pages after LastUsedPageNo.
  void TruncateFile();

  // Main header fields of the in-memory copy.
  double Version() const;
  uint16_t HeaderSize() const;
  uint16_t PageSize() const;
  uint16_t ExtentSize() const;
  int32_t TotalPageCount() const;
  void SetTotalPageCount(int32_t Value);
  int32_t LastUsedPageNo() const;
  void SetLastUsedPageNo(int32_t Value);
  int32_t CommitCount() const;
  void SetCommitCount(int32_t Value);
  // Moves CommitCount on by By, of the in-memory header or of an image of
  // a main header; it only tells commits apart, so it wraps.
  void AdvanceCommitCount(uint32_t By) { AdvanceCommitCount(FMainHeader.data(), By); }
  static void AdvanceCommitCount(uint8_t* MainHeader, uint32_t By);
  uint8_t State() const;
  void SetState(uint8_t Value);
  uint8_t Encrypted() const;
  // The 32 reserved bytes of the in-memory main header.
  static constexpr int32_t ReservedSize = 32;
  uint8_t* Reserved();
  const uint8_t* Reserved() const;
  // Whether the in-memory header calls for a repair: a State other than 2
  // (a commit cut short) or a format older than 2.99.
  bool NeedsRepair() const;
  // The page cipher recorded in the crypto block.
  TKDXCipherId CipherId() const;

  // PageSize - 40: the bytes of a page after its header.
  int32_t PageDataSize() const { return PageSize() - DiskPageHeaderSize; }
  int64_t BaseOffset() const { return FBaseOffset; }
  int64_t CryptoBlockOffset() const { return FCryptoBlockOffset; }
  int64_t LockBlockOffset() const { return FLockBlockOffset; }
  int64_t NextObjectIDOffset() const { return FNextObjectIDOffset; }
  int64_t FirstPageOffset() const { return FFirstPageOffset; }
  int32_t HeaderLockCount() const { return FHeaderLockCount; }

  // The open's outcome: whether page versions must be checked (multi-user
  // and not exclusive) and whether the database is held exclusively.
  bool MultiUser() const { return FMultiUser; }
  bool Exclusive() const { return FExclusive; }
  // The password in use; after opening, its cipher is the file's.
  const TKDXPassword& Password() const { return FPassword; }
  // The keyed page ciphers of an open encrypted database; nullptr otherwise.
  TKDXPageCiphers* PageCiphers() const { return FCiphers.get(); }
  TKDXDatabaseFile& File() { return FFile; }
  const TEnv& Env() const { return FEnv; }

 private:
  // The in-memory blocks and offsets of a new, not yet written database (B = 0).
  void ResetToDefaults();
  // Offsets from a known B, as this system writes them.
  void SetBaseOffset(int64_t B);
  void CheckFileOpen(int32_t ErrorCode) const;
  // Whether the file must be opened read-only (see OpenDatabaseFile).
  bool ProbeReadOnly(const std::string& FileName, bool& MultiUser);
  // Steps of the open after the file is open.
  void ReadHeaderUnderLock(bool& RepairNeeded);
  void CheckSignature() const;
  void CheckGeometry() const;
  void CheckPassword();
  // 20237 "Invalid database format": blocks that disagree, or a cipher that
  // cannot encipher the check block.
  [[noreturn]] static void RaiseInvalidFormat();
  void CreateCheckBlock();
  // Offsets in the crypto block: its size, the cipher, the check block and
  // the check block's CRC.
  static constexpr int CryptoSize = 0, CryptoCipherId = 2, CryptoCheckBlock = 4, CryptoCheckBlockCRC = 260;
  // Whether this object holds the header byte through its current handle.
  bool HoldsHeaderByte() const;
  // Lets the header byte go; false while it stays held.
  bool ReleaseHeaderByte();

  TEnv FEnv;
  TKDXDatabaseFile FFile;
  std::array<uint8_t, MainHeaderSize> FMainHeader{};
  std::array<uint8_t, CryptoBlockSize> FCryptoBlock{};
  std::array<uint8_t, LockBlockSize> FLockBlock{};
  TKDXPassword FPassword;
  std::unique_ptr<TKDXPageCiphers> FCiphers;  // keyed from FPassword while an encrypted file is open
  int64_t FBaseOffset = 0;
  int64_t FCryptoBlockOffset = 0;
  int64_t FLockBlockOffset = 0;
  int64_t FNextObjectIDOffset = 0;
  int64_t FFirstPageOffset = 0;
  int32_t FHeaderLockCount = 0;
  bool FGeometryFixed = false;  // the open file's HeaderSize, PageSize and ExtentSize may not change
  int32_t FReadOnlyObjectID = 0;  // the last id handed out from a read-only file, 0 none
  int64_t FHeaderLockByte = 0;  // the byte the outermost LockHeader took
  bool FHeaderByteHeld = false;   // FHeaderLockByte is locked, also with the count at 0 after a failed release
  uint64_t FHeaderByteGeneration = 0;  // the file handle that took it
  bool FMultiUser = false;
  bool FExclusive = false;
};

}  // namespace orrivane
