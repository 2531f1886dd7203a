// TKDXBTreePage: one B-tree page of type ptTableIndex, read and written byte
// by byte, and the only place where the B-tree code touches the page
// manager.
//
// B-tree header, at the start of the page's data area (little-endian):
//   0   UInt8   IsRoot       1 on the root page
//   1   UInt8   IsLeaf       1 on a leaf, 0 on a node
//   2   Int32   PriorPageNo  previous page of the same level, -1 none
//   6   Int32   NextPageNo   next page of the same level, -1 none
//   10  UInt8   NewRoot      1 when initialised as an empty root; not read
//   11  UInt8   ExtraRef     when non-zero every entry has 6 more bytes
//   12  UInt16  KeySize      bytes of the key of every entry
//   14  UInt16  EntryCount
//   16  UInt16  ExtraHeader  entries begin at 18 + ExtraHeader
// Entries follow without gaps, in key order, EntrySize bytes each: the key,
// then the reference (leaf: the key layout's RefSize bytes; node: an Int32
// child page number), then 6 bytes when ExtraRef is set.
//
// A loaded page is checked against the tree's key layout and the page size
// (its header must leave room for two entries of either kind, so that
// splits stay within pages) before any entry is used: a damaged page raises 20028 "Index integrity
// error. PageNo=%d EntryNo=%d" (EntryNo -1), never a read outside the page.
#pragma once

#include <cstdint>
#include <utility>

#include "engine/storage/btree/KDXBTreeKeyRef.h"
#include "engine/storage/page/KDXPageManager.h"
#include "platform/rtl/ByteOrder.h"

namespace orrivane {

constexpr int32_t BTreeHeaderSize = 18;

class TKDXBTreePage {
 public:
  // Changes, where given, counts every change made through this page (a
  // new page, a modification, a deletion): its tree's change count.
  TKDXBTreePage(TKDXPageManager& PageManager, const TKDXBTreeKeyRef& KeyRef, uint64_t* Changes = nullptr)
      : FPageManager(PageManager), FKeyRef(KeyRef), FChanges(Changes) {}

  // The stored page (revalidated, type ptTableIndex), checked.
  void Load(int32_t SessionID, int32_t PageNo);
  // Load, or take Held's page when Held holds PageNo (a page this class
  // loaded and checked, held since by the caller); Keep then gives the page
  // back to Held. For steps of one walk under one table lock: nothing can
  // change a held page between them.
  void LoadHeld(int32_t SessionID, int32_t PageNo, TKDXPageHandle& Held);
  void Keep(TKDXPageHandle& Held) { Held = std::move(FHandle); }
  // A new page of the session, cleared.
  void New(int32_t SessionID);
  void Release() { FHandle.Reset(); }
  // Frees the page when the session commits; releases it first.
  void DeleteFromTree(int32_t SessionID);
  // Every change goes through here: the page is written at commit.
  void MarkModified();

  int32_t PageNo() const { return FHandle->PageNo(); }
  int32_t DataSize() const { return FPageManager.DataSize(); }

  bool IsRoot() const { return D()[0] != 0; }
  bool IsLeaf() const { return D()[1] != 0; }
  int32_t PriorPageNo() const;
  int32_t NextPageNo() const;
  uint8_t ExtraRef() const { return D()[11]; }
  // Read on every entry access: kept inline.
  int32_t KeySize() const { return GetUInt16(D() + 12); }
  int32_t EntryCount() const { return GetUInt16(D() + 14); }
  int32_t ExtraHeader() const { return GetUInt16(D() + 16); }
  void SetIsRoot(bool Value);
  void SetIsLeaf(bool Value);
  void SetPriorPageNo(int32_t Value);
  void SetNextPageNo(int32_t Value);
  void SetEntryCount(int32_t Value);

  int32_t HeaderSize() const { return BTreeHeaderSize + ExtraHeader(); }
  int32_t RefSize() const { return IsLeaf() ? FKeyRef.RefSize() : 4; }
  int32_t EntrySize() const { return KeySize() + RefSize() + (ExtraRef() ? 6 : 0); }
  // Entries that fit the page.
  int32_t Capacity() const { return (DataSize() - HeaderSize()) / EntrySize(); }
  uint8_t* EntryAddress(int32_t EntryNo) const { return D() + HeaderSize() + EntryNo * EntrySize(); }
  uint8_t* RefAddress(int32_t EntryNo) const { return EntryAddress(EntryNo) + KeySize(); }
  // The child page number of node entry EntryNo.
  int32_t ChildAt(int32_t EntryNo) const;
  // Key nullptr writes zeros.
  void SetKey(int32_t EntryNo, const uint8_t* Key);
  void SetRef(int32_t EntryNo, const uint8_t* Ref);
  void SetChild(int32_t EntryNo, int32_t PageNo);

  // Every header field 0 but PriorPageNo and NextPageNo (-1).
  void Clear();
  // Clear, then an empty root leaf with the layout's KeySize.
  void InitRoot();
  // Source's whole header, then its entries First .. First + Count - 1.
  void CopyFrom(const TKDXBTreePage& Source, int32_t First, int32_t Count);
  void AppendFrom(const TKDXBTreePage& Source, int32_t First, int32_t Count);
  void PrependFrom(const TKDXBTreePage& Source, int32_t First, int32_t Count);
  // Opens a gap at EntryNo / closes entry EntryNo (no capacity check).
  void InsertGap(int32_t EntryNo);
  void RemoveEntry(int32_t EntryNo);

 private:
  uint8_t* D() const { return FHandle->GetData(); }
  void Check() const;

  TKDXPageManager& FPageManager;
  const TKDXBTreeKeyRef& FKeyRef;
  uint64_t* FChanges;  // not owned; may be nullptr
  TKDXPageHandle FHandle;
};

}  // namespace orrivane
