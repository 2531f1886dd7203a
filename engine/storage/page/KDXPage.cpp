/*
 * Holds a page's buffer in one of three ways: an owned block, an arena slot or a borrowed block.
 * It reads and writes the header fields at fixed offsets through the little-endian helpers. Every
 * call that sets a new buffer releases the old one through DropBuffer. Free functions name page
 * types, check them and step page versions.
 */
#include "engine/storage/page/KDXPage.h"

#include <cstring>
#include <utility>

#include "engine/foundation/base/KDXExcept.h"
#include "platform/rtl/ByteOrder.h"
#include "engine/storage/page/KDXPageArena.h"
#include "engine/storage/page/KDXPageManager.h"

namespace orrivane {
namespace {

// Indexed by page type; PageTypeName rejects types above ptTableIndex, so the index stays within
// these 13 names.
const char* const PageTypeNames[] = {
    "Unknown Page",          "Empty Page",         "EAM Page",            "PFS Page",
    "FileSystemDirectory Page", "ActiveSessionList Page", "TableList Page", "TableLocks Page",
    "TableMetaData Page",    "TableMostUpdated Page", "TableRecord Page", "TableBlob Page",
    "TableIndex Page",
};

// Header offsets.
constexpr int OffVersion = 4, OffType = 8, OffNext = 10, OffCRC = 14, OffCipher = 20, OffOwner = 22,
              OffReserved26 = 26;

}  // namespace

std::string PageTypeName(uint16_t PageType) {
  if (PageType > ptTableIndex) throw EKDXException::CreateFmt(30382, "Unknown Page Type: (%d)", {PageType});
  return PageTypeNames[PageType];
}

void CheckPageType(uint16_t Found, uint16_t Expected, int32_t ErrorCode) {
  if (Found == Expected) return;
  throw EKDXException::CreateFmt(ErrorCode, "Wrong page type. Found '%s', but expecting: '%s'",
                                 {PageTypeName(Found), PageTypeName(Expected)});
}

void RaiseInvalidSessionID() { throw EKDXException(20186, "Invalid Session ID"); }

int32_t NextPageVersion(int32_t Version) {
  // Computed in 64 bits: the freed marker 0x7FFFFFFF must not overflow.
  int64_t next = static_cast<int64_t>(Version) + 1;
  // Version 0x7FFFFFFC steps to 0x7FFFFFFD, which is caught and becomes 0; the freed marker
  // 0x7FFFFFFF gives 0x80000000 and so also 0.
  return next >= 0x7FFFFFFD ? 0 : static_cast<int32_t>(next);
}

int32_t RandomPageVersion(Clock& Time) { return static_cast<int32_t>(Time.Random(0x3FFFFFFF)); }

TKDXPage::TKDXPage(TKDXPageManager* Manager, TKDXPageArena* Arena)
    : FPageManager(Manager), FHeaderSize(Manager->HeaderSize()), FArena(Arena) {}

TKDXPage::~TKDXPage() { DropBuffer(); }

void TKDXPage::DropBuffer() {
  // A borrowed buffer is only forgotten; an arena slot goes back to its arena, and an owned block
  // is freed when FOwned is reset.
  if (FArenaSlot) FArena->Give(FBuffer);
  FArenaSlot = false;
  FBuffer = nullptr;
  FOwned = TKDXMemBlock();
}

int32_t TKDXPage::GetDataSize() const { return FPageManager->DataSize(); }
int32_t TKDXPage::GetPageSize() const { return FPageManager->PageSize(); }

void TKDXPage::InitHeader() {
  if (GetHeaderSize() == 0) return;
  uint8_t* h = FBuffer;
  // Version, type, CRC and cipher id start at 0, so the page type reads as ptUnknown until it is
  // set.
  std::memset(h, 0, DiskPageHeaderSize);
  std::memcpy(h, "KDXP", 4);
  PutInt32(h + OffNext, -1);
  PutInt32(h + OffOwner, -1);
  PutInt32(h + OffReserved26, -1);
}

void TKDXPage::AllocBuffer(bool Zeroed) {
  if (FArena) {
    // The new buffer is obtained before the old one is dropped: if getting it throws, the page
    // keeps its previous buffer.
    uint8_t* slot = FArena->Take(GetPageSize());
    DropBuffer();
    FBuffer = slot;
    FArenaSlot = true;
    if (Zeroed) std::memset(FBuffer, 0, static_cast<size_t>(GetPageSize()));
  } else {
    TKDXMemBlock block(GetPageSize(), Zeroed);
    DropBuffer();
    FOwned = std::move(block);
    FBuffer = FOwned.Get();
  }
  InitHeader();
}

void TKDXPage::BorrowBuffer(uint8_t* Buffer) {
  DropBuffer();
  FBuffer = Buffer;
}

void TKDXPage::AdoptBuffer(TKDXMemBlock Buffer) {
  DropBuffer();
  FOwned = std::move(Buffer);
  FBuffer = FOwned.Get();
}

void TKDXPage::LeaveArena(TKDXMemBlock& Spare) {
  if (FArenaSlot) {
    TKDXMemBlock block = Spare.Get() ? std::move(Spare) : TKDXMemBlock(GetPageSize());
    // Only the page size is copied, so a Spare block must be at least that large.
    std::memcpy(block.Get(), FBuffer, static_cast<size_t>(GetPageSize()));
    AdoptBuffer(std::move(block));
  }
  // A later AllocBuffer must not take a slot of an arena the page outlives.
  FArena = nullptr;
}

TKDXMemBlock TKDXPage::TakeBuffer() {
  // Only an owned block can be handed over; a borrowed or arena buffer yields an empty block and
  // stays with the page.
  if (!FBuffer || FBuffer != FOwned.Get()) return TKDXMemBlock();
  FBuffer = nullptr;
  return std::move(FOwned);
}

void TKDXPage::SetBufferSize(int32_t NewSize) {
  if (!FBuffer) throw EKDXException(20038, "Invalid page buffer. Buffer is Nil");
  if (NewSize < GetPageSize()) throw EKDXException(20039, "Invalid page modification");
  if (FOwned.Get()) {
    FOwned.Resize(NewSize, true);
    FBuffer = FOwned.Get();
  } else {
    // A borrowed or arena buffer is copied into a new zero-filled owned block, so a memory store's
    // block stops changing in place until WritePage copies back.
    TKDXMemBlock copy(NewSize, true);
    std::memcpy(copy.Get(), FBuffer, static_cast<size_t>(GetPageSize()));
    AdoptBuffer(std::move(copy));
  }
}

bool TKDXPage::GetSessionVersion(int32_t SessionID, int32_t& TableID, int32_t& Value) const {
  // Linear search; SetSessionVersion overwrites an existing stamp, so each session has at most
  // one.
  for (const SessionStamp& stamp : FSessionVersions) {
    if (stamp.SessionID != SessionID) continue;
    TableID = stamp.TableID;
    Value = stamp.Version;
    return true;
  }
  return false;
}

void TKDXPage::SetSessionVersion(int32_t SessionID, int32_t TableID, int32_t Value) {
  for (SessionStamp& stamp : FSessionVersions) {
    if (stamp.SessionID != SessionID) continue;
    stamp.TableID = TableID;
    stamp.Version = Value;
    return;
  }
  FSessionVersions.push_back(SessionStamp{SessionID, Value, TableID});
}

// These need a buffer that begins with a page header; memory pages have none.
int32_t TKDXPage::PageVersion() const { return GetInt32(FBuffer + OffVersion); }
void TKDXPage::SetPageVersion(int32_t Value) { PutInt32(FBuffer + OffVersion, Value); }
uint16_t TKDXPage::PageType() const { return GetUInt16(FBuffer + OffType); }
void TKDXPage::SetPageType(uint16_t Value) { PutUInt16(FBuffer + OffType, Value); }
int32_t TKDXPage::NextPageNo() const { return GetInt32(FBuffer + OffNext); }
void TKDXPage::SetNextPageNo(int32_t Value) { PutInt32(FBuffer + OffNext, Value); }
uint32_t TKDXPage::DataCRC() const { return GetUInt32(FBuffer + OffCRC); }
void TKDXPage::SetDataCRC(uint32_t Value) { PutUInt32(FBuffer + OffCRC, Value); }
uint8_t TKDXPage::DataCipherId() const { return FBuffer[OffCipher]; }
void TKDXPage::SetDataCipherId(uint8_t Value) { FBuffer[OffCipher] = Value; }
int32_t TKDXPage::OwnerObjectID() const { return GetInt32(FBuffer + OffOwner); }
void TKDXPage::SetOwnerObjectID(int32_t Value) { PutInt32(FBuffer + OffOwner, Value); }

}  // namespace orrivane
