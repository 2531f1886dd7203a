/*
 * Loads, creates, deletes and edits one B-tree index page by reading and writing its header and
 * entries at fixed byte offsets through the page handle. Load fetches the page and runs Check
 * unless the handle already records the same key layout as checked, so the integrity test runs
 * once per page and layout. Each change first bumps the optional shared change counter.
 * EntryAddress and EntrySize are computed from the header on every call, so a page needs a valid
 * header (loaded, cleared, initialised or copied) before entries are moved.
 */
#include "engine/storage/btree/KDXBTreePage.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/base/KDXExcept.h"
#include "platform/rtl/ByteOrder.h"

namespace orrivane {

void TKDXBTreePage::Load(int32_t SessionID, int32_t PageNo) {
  FHandle = FPageManager.GetPage(SessionID, PageNo, true, ptTableIndex);
  // The check's answer depends only on the page's bytes and the key layout.
  const uint64_t layout = (uint64_t{1} << 63) | (uint64_t{static_cast<uint32_t>(FKeyRef.KeySize())} << 16) |
                          FKeyRef.RefSize();
  if (FHandle->FoundSound(layout)) return;
  Check();
  // Noted only after Check returns, so a page that failed the check is checked again on its next
  // load.
  FHandle->NoteSound(layout);
}

void TKDXBTreePage::LoadHeld(int32_t SessionID, int32_t PageNo, TKDXPageHandle& Held) {
  // Moving takes the handle out of Held; a different page number falls back to Load, which runs
  // the check.
  if (Held && Held->PageNo() == PageNo)
    FHandle = std::move(Held);
  else
    Load(SessionID, PageNo);
}

void TKDXBTreePage::New(int32_t SessionID) {
  if (FChanges) ++*FChanges;
  FHandle = FPageManager.AddPage(SessionID, ptTableIndex);
  // After Clear, KeySize is 0, so EntrySize is the ref size alone until InitRoot or CopyFrom
  // writes a header.
  Clear();
}

void TKDXBTreePage::DeleteFromTree(int32_t SessionID) {
  // Read before Release, because PageNo goes through the handle that Release resets.
  int32_t no = PageNo();
  if (FChanges) ++*FChanges;
  Release();
  FPageManager.DeletePage(SessionID, no);
}

void TKDXBTreePage::MarkModified() {
  if (FChanges) ++*FChanges;
  FHandle->MarkModified();
}

void TKDXBTreePage::Check() const {
  int32_t size = DataSize();
  // A split copies the header into new pages and may turn a leaf into a
  // node: room for two entries of the larger kind is needed either way.
  int32_t widest = KeySize() + std::max<int32_t>(FKeyRef.RefSize(), 4) + (ExtraRef() ? 6 : 0);
  // The 64-bit product keeps a count near 65535 from overflowing. Example: DataSize 4096, KeySize
  // 4, RefSize 2: widest is 8, so at least 16 bytes past the 18-byte header, and a leaf's 6-byte
  // entries allow up to 679.
  bool sound = size >= BTreeHeaderSize && KeySize() == FKeyRef.KeySize() && HeaderSize() <= size &&
               size - HeaderSize() >= 2 * widest &&
               static_cast<int64_t>(EntryCount()) * EntrySize() + HeaderSize() <= size;
  if (!sound)
    throw EKDXException::CreateFmt(20028, "Index integrity error. PageNo=%d EntryNo=%d", {FHandle->PageNo(), -1});
}

int32_t TKDXBTreePage::PriorPageNo() const { return GetInt32(D() + 2); }
int32_t TKDXBTreePage::NextPageNo() const { return GetInt32(D() + 6); }
void TKDXBTreePage::SetIsRoot(bool Value) { D()[0] = Value ? 1 : 0; }
void TKDXBTreePage::SetIsLeaf(bool Value) { D()[1] = Value ? 1 : 0; }
void TKDXBTreePage::SetPriorPageNo(int32_t Value) { PutInt32(D() + 2, Value); }
void TKDXBTreePage::SetNextPageNo(int32_t Value) { PutInt32(D() + 6, Value); }
void TKDXBTreePage::SetEntryCount(int32_t Value) { PutUInt16(D() + 14, static_cast<uint16_t>(Value)); }

int32_t TKDXBTreePage::ChildAt(int32_t EntryNo) const { return GetInt32(RefAddress(EntryNo)); }

void TKDXBTreePage::SetKey(int32_t EntryNo, const uint8_t* Key) {
  if (Key)
    std::memcpy(EntryAddress(EntryNo), Key, KeySize());
  else
    std::memset(EntryAddress(EntryNo), 0, KeySize());
}

void TKDXBTreePage::SetRef(int32_t EntryNo, const uint8_t* Ref) { std::memcpy(RefAddress(EntryNo), Ref, RefSize()); }
void TKDXBTreePage::SetChild(int32_t EntryNo, int32_t PageNo) { PutInt32(RefAddress(EntryNo), PageNo); }

void TKDXBTreePage::Clear() {
  // Also zeroes ExtraHeader, so entries begin at byte 18.
  std::memset(D(), 0, BTreeHeaderSize);
  SetPriorPageNo(-1);
  SetNextPageNo(-1);
}

void TKDXBTreePage::InitRoot() {
  Clear();
  D()[0] = 1;
  D()[1] = 1;
  D()[10] = 1;
  // Without this the header's KeySize would stay 0 and no entry would hold a key.
  PutUInt16(D() + 12, static_cast<uint16_t>(FKeyRef.KeySize()));
}

void TKDXBTreePage::CopyFrom(const TKDXBTreePage& Source, int32_t First, int32_t Count) {
  // The header comes first, so this page's EntryAddress and EntrySize match Source's. IsRoot and
  // the sibling numbers are Source's too. memmove allows Source to be this page.
  std::memcpy(D(), Source.D(), Source.HeaderSize());
  std::memmove(EntryAddress(0), Source.EntryAddress(First), static_cast<size_t>(Count) * EntrySize());
  SetEntryCount(Count);
}

void TKDXBTreePage::AppendFrom(const TKDXBTreePage& Source, int32_t First, int32_t Count) {
  // Uses this page's EntrySize, which must equal Source's; the page's capacity is not checked.
  std::memmove(EntryAddress(EntryCount()), Source.EntryAddress(First), static_cast<size_t>(Count) * EntrySize());
  SetEntryCount(EntryCount() + Count);
}

void TKDXBTreePage::PrependFrom(const TKDXBTreePage& Source, int32_t First, int32_t Count) {
  // The existing entries move up by Count first; copying first would overwrite them.
  std::memmove(EntryAddress(Count), EntryAddress(0), static_cast<size_t>(EntryCount()) * EntrySize());
  std::memmove(EntryAddress(0), Source.EntryAddress(First), static_cast<size_t>(Count) * EntrySize());
  SetEntryCount(EntryCount() + Count);
}

void TKDXBTreePage::InsertGap(int32_t EntryNo) {
  // EntryNo equal to EntryCount moves nothing and opens a slot at the end; the slot keeps the old
  // bytes until SetKey and SetRef write it.
  std::memmove(EntryAddress(EntryNo + 1), EntryAddress(EntryNo),
               static_cast<size_t>(EntryCount() - EntryNo) * EntrySize());
  SetEntryCount(EntryCount() + 1);
}

void TKDXBTreePage::RemoveEntry(int32_t EntryNo) {
  std::memmove(EntryAddress(EntryNo), EntryAddress(EntryNo + 1),
               static_cast<size_t>(EntryCount() - EntryNo - 1) * EntrySize());
  SetEntryCount(EntryCount() - 1);
}

}  // namespace orrivane
