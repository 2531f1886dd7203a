// TKDXPage: one fixed-size block of a page store, and the 40-byte header that
// every page of a database file begins with.
//
// Page header (little-endian, unaligned):
//   0   4 bytes  signature "KDXP" (written, never checked)
//   4   Int32    PageVersion: random start, +1 per write, 0x7FFFFFFF = freed
//   8   UInt16   PageType (TKDXPageType)
//   10  Int32    NextPageNo: next page of a chain, -1 none
//   14  UInt32   DataCRC: CRC-32 of the plain data of an enciphered page
//   18  2 bytes  reserved, 0
//   20  UInt8    DataCipherId: cipher the data was enciphered with
//   21  UInt8    reserved, 0
//   22  Int32    OwnerObjectID: table owning the page, -1 none
//   26  Int32    reserved, -1
//   30  UInt16   reserved, 0
//   32  8 bytes  reserved, 0
// Memory and temporary page stores use no header: all bytes are data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/foundation/base/KDXMemory.h"
#include "engine/storage/file/KDXDiskPageLayout.h"
#include "platform/os/Clock.h"

namespace orrivane {

enum TKDXPageType : uint16_t {
  ptUnknown = 0,
  ptEmpty = 1,
  ptEAM = 2,
  ptPFS = 3,
  ptFileSystemDirectory = 4,
  ptActiveSessionList = 5,
  ptTableList = 6,
  ptTableLocks = 7,
  ptTableMetaData = 8,
  ptTableMostUpdated = 9,
  ptTableRecord = 10,
  ptTableBlob = 11,
  ptTableIndex = 12,
};

// GetPage's page type that accepts whatever type the stored page has.
constexpr uint16_t AnyPageType = 255;
// Version of a freed page, and of a page whose read failed.
constexpr int32_t FreedPageVersion = 0x7FFFFFFF;
// Session ids: -1 is no session, -2 the engine's own system session.
constexpr int32_t NoSessionID = -1;
constexpr int32_t SystemSessionID = -2;
// 20186 "Invalid Session ID".
[[noreturn]] void RaiseInvalidSessionID();

// "Unknown Page", "Empty Page", ...; a type above 12 raises 30382.
std::string PageTypeName(uint16_t PageType);
// Raises ErrorCode "Wrong page type. Found '%s', but expecting: '%s'" when the types differ.
void CheckPageType(uint16_t Found, uint16_t Expected, int32_t ErrorCode);
// The version a page gets when it is written again: +1, and 0x7FFFFFFD
// becomes 0, so stored versions stay in 0..0x7FFFFFFC.
int32_t NextPageVersion(int32_t Version);
// A random start version in [0, 0x3FFFFFFF), from the environment's clock.
int32_t RandomPageVersion(Clock& Time);

class TKDXPageManager;
class TKDXPageArena;
class TKDXSortedPageList;

class TKDXPage {
 public:
  // A page without a buffer (PageNo -1). With an Arena (which must outlive
  // the page), AllocBuffer takes the buffer from it.
  explicit TKDXPage(TKDXPageManager* Manager, TKDXPageArena* Arena = nullptr);
  ~TKDXPage();
  TKDXPage(const TKDXPage&) = delete;
  TKDXPage& operator=(const TKDXPage&) = delete;

  uint8_t* GetHeader() const { return FBuffer; }
  // The manager's header size, fixed when the page is made: every record
  // and key read asks for the data part.
  int32_t GetHeaderSize() const { return FHeaderSize; }
  uint8_t* GetData() const { return FBuffer + FHeaderSize; }
  int32_t GetDataSize() const;
  int32_t GetPageSize() const;
  bool HasBuffer() const { return FBuffer != nullptr; }

  // Writes the initial header values (nothing for a header size of 0).
  void InitHeader();
  // An owned buffer of the page size, zero-filled unless the caller is
  // about to fill every byte itself, then InitHeader.
  void AllocBuffer(bool Zeroed = true);
  // Lends the page a buffer it does not own (memory page stores).
  void BorrowBuffer(uint8_t* Buffer);
  // Takes Buffer, a block of at least the page size, as its own buffer as
  // it is: for a page about to be read, whose read fills every byte.
  void AdoptBuffer(TKDXMemBlock Buffer);
  // Hands its own buffer (never smaller than the page size) over; an empty
  // block for a borrowed one. The page is left without a buffer.
  TKDXMemBlock TakeBuffer();
  // Grows the buffer: 20038 without one, 20039 below the page size; a
  // borrowed or arena buffer is replaced by an owned copy.
  void SetBufferSize(int32_t NewSize);
  // Whether the buffer is a slot of the page's arena.
  bool InArena() const { return FArenaSlot; }
  // Moves an arena buffer's bytes into an owned block (Spare when it holds
  // one, else a new one) and forgets the arena, so that the page may outlive
  // it; an owned or borrowed buffer stays as it is.
  void LeaveArena(TKDXMemBlock& Spare);

  // Per-session validation stamps: the table (its object id, never given
  // to another table) and its change counter for which the session last
  // trusted this page. A page may be freed and reused for another table, so
  // a stamp holds only for the table it names. Room is taken per session
  // that stamped the page, whatever its id.
  bool GetSessionVersion(int32_t SessionID, int32_t& TableID, int32_t& Value) const;
  void SetSessionVersion(int32_t SessionID, int32_t TableID, int32_t Value);
  // How many sessions have a stamp on the page (for tests and diagnostics).
  int32_t SessionVersionCount() const { return static_cast<int32_t>(FSessionVersions.size()); }

  // Header fields; only for pages with a header.
  int32_t PageVersion() const;
  void SetPageVersion(int32_t Value);
  uint16_t PageType() const;
  void SetPageType(uint16_t Value);
  int32_t NextPageNo() const;
  void SetNextPageNo(int32_t Value);
  uint32_t DataCRC() const;
  void SetDataCRC(uint32_t Value);
  uint8_t DataCipherId() const;
  void SetDataCipherId(uint8_t Value);
  int32_t OwnerObjectID() const;
  void SetOwnerObjectID(int32_t Value);

  // A holder changed the page: it is written when the session commits.
  void MarkModified() {
    FModified = true;
    FSoundFor = 0;
  }
  bool Modified() const { return FModified; }
  // A holder took out of the page something that the committed state may
  // still point at (a value of a record the session rewrites): the commit
  // writes the page after every other page it changed, so that a commit
  // cut short never leaves a committed record pointing at what is gone.
  void MarkWriteLast() { FWriteLast = true; }
  bool WriteLast() const { return FWriteLast; }
  // A holder added to the page something that only pages of this
  // transaction point at, moving nothing committed (a new value): the
  // commit writes it before the pages changed in place that may point at
  // it. Marked both ways, the page is written last.
  void MarkWriteEarly() { FWriteEarly = true; }
  // Bytes were read from the store since the last full release.
  bool Reloaded() const { return FReloaded; }
  // A reader that vets a page's bytes before use (a B-tree page against its
  // key layout) notes the layout it found them sound for, and skips the
  // vetting while the note holds: a page fetched again from the cache costs
  // no second look. Only the bytes as read from the store are noted; a read
  // from the store (a page another process wrote) or a change forgets the
  // note, so that such bytes are vetted anew. Layout 0 is never noted.
  bool FoundSound(uint64_t Layout) const { return FSoundFor == Layout && !FModified; }
  void NoteSound(uint64_t Layout) {
    if (!FModified) FSoundFor = Layout;
  }
  // Holders without a ReleasePage yet.
  int32_t UseCount() const { return FUseCount; }

  // The page's number in its store; -1 while it has none.
  int32_t PageNo() const { return FPageNo; }
  void SetPageNo(int32_t Value) { FPageNo = Value; }
  // The session that last got the page.
  int32_t SessionID() const { return FSessionID; }
  void SetSessionID(int32_t Value) { FSessionID = Value; }
  // False for the pages of direct-access internal files, which are never
  // enciphered.
  bool Encryptable() const { return FEncryptable; }
  void SetEncryptable(bool Value) { FEncryptable = Value; }

 private:
  TKDXPageManager* FPageManager;     // not owned; fixed when the page is made
  int32_t FPageNo = -1;
  int32_t FSessionID = 0;
  bool FEncryptable = true;

  // The cache bookkeeping below belongs to the page manager and its lists.
  friend class TKDXPageManager;
  friend class TKDXSortedPageList;

  uint16_t FHeaderSize;  // see GetHeaderSize
  bool FModified = false;
  bool FReloaded = false;
  bool FWriteLast = false;   // until the commit has written it
  bool FWriteEarly = false;  // the same
  int32_t FUseCount = 0;
  uint64_t FSoundFor = 0;  // see FoundSound
  TKDXSortedPageList* FList = nullptr;  // the list that owns the page
  TKDXPage* FOlder = nullptr;           // neighbours in that list's order of use
  TKDXPage* FNewer = nullptr;
  // A newer copy of this page was committed while this one was held: it
  // leaves the cache as soon as its last holder releases it.
  bool FStale = false;
  // Read from the store by a sequential walk and not used since by anything
  // else: it waits at the old end of the cache, the first to go (see
  // TKDXPageManager::GetPageInWalk). FLoadStamp is the manager's count of
  // store reads when it was read.
  bool FWalkRead = false;
  uint64_t FLoadStamp = 0;
  // The buffer goes: an arena slot back to its arena, an owned block freed.
  void DropBuffer();

  uint8_t* FBuffer = nullptr;
  TKDXMemBlock FOwned;               // owns FBuffer unless it is borrowed or an arena slot
  TKDXPageArena* FArena;             // not owned; may be nullptr
  bool FArenaSlot = false;           // FBuffer is a slot of FArena
  struct SessionStamp {
    int32_t SessionID;
    int32_t Version;
    int32_t TableID;  // the table's object id
  };
  std::vector<SessionStamp> FSessionVersions;  // one per session, in no order
};

}  // namespace orrivane
