/*
 * Maps a table's data pages, keyed by Int32 page number, to a UInt16 value on top of a generic
 * B-tree. The base class adds error codes to tree navigation and reads and writes values as the
 * 2-byte ref of an entry. To find a page with room it scans only the two outer leaves, keeping per
 * leaf the bytes of entries already found full (FNoRoom). It also keeps the entry it chose
 * (FRoom), so that a following AddValue for that page can amend it without a descent. The two
 * subclasses set the fullness limit through MostWithRoom: records per page, or bytes used on a
 * BLOB page.
 */
#include "engine/storage/btree/KDXBTreePageIndex.h"

#include <cstring>

#include "engine/foundation/base/KDXExcept.h"
#include "platform/rtl/ByteOrder.h"

namespace orrivane {

namespace {

constexpr TKDXBTreePathCodes PathCodes{20099, 20100, 20101, 20102};

[[noreturn]] void RaisePosition(int32_t Code) { throw EKDXException(Code, "Index error: invalid position"); }
[[noreturn]] void RaisePageNo(int32_t Code) { throw EKDXException(Code, "Index error: invalid page number"); }
[[noreturn]] void RaisePageFull() { throw EKDXException(20106, "Cannot add data item to page. Page is full"); }

}  // namespace

TKDXBTreePageIndex::TKDXBTreePageIndex(TKDXPageManager* PageManager)
    : FPageManager(PageManager), FTree(*PageManager, FKeyRef) {}

void TKDXBTreePageIndex::CreateRoot(int32_t SessionID) {
  // Any remembered entry is dropped here, so the next AddValue seeks.
  FRoom.PageNo = -1;
  FTree.CreateRoot(SessionID);
}

void TKDXBTreePageIndex::Drop(int32_t SessionID) {
  FRoom.PageNo = -1;
  FTree.Drop(SessionID, false);
}

void TKDXBTreePageIndex::Clear(int32_t SessionID) {
  FRoom.PageNo = -1;
  FTree.Drop(SessionID, true);
}

bool TKDXBTreePageIndex::FirstPath(int32_t SessionID, TKDXKeyPath& Path) {
  if (FTree.RootPageNo() == -1) RaisePageNo(20115);
  return FTree.First(SessionID, Path);
}

bool TKDXBTreePageIndex::LastPath(int32_t SessionID, TKDXKeyPath& Path) {
  if (FTree.RootPageNo() == -1) RaisePageNo(20116);
  return FTree.Last(SessionID, Path);
}

bool TKDXBTreePageIndex::NextPath(int32_t SessionID, TKDXKeyPath& Path) {
  return FTree.NextPath(SessionID, Path, PathCodes);
}

bool TKDXBTreePageIndex::PriorPath(int32_t SessionID, TKDXKeyPath& Path) {
  return FTree.PriorPath(SessionID, Path, PathCodes);
}

bool TKDXBTreePageIndex::FindPage(int32_t SessionID, int32_t PageNo, TKDXKeyPath& Path) {
  if (FTree.RootPageNo() == -1) RaisePageNo(20117);
  uint8_t key[4];
  // Encoded the same way AddValue stores keys, so bsmEqual matches only the entry of this page.
  PutInt32(key, PageNo);
  return FTree.Seek(SessionID, true, key, bsmEqual, Path);
}

int32_t TKDXBTreePageIndex::GetValueAtPath(int32_t SessionID, const TKDXKeyPath& Path) {
  if (Path.LevelCount() == 0) RaisePosition(20107);
  uint8_t ref[2];
  // A null key buffer reads only the 2-byte ref.
  FTree.ReadEntry(SessionID, Path, nullptr, ref);
  return GetUInt16(ref);
}

void TKDXBTreePageIndex::SetValueAtPath(int32_t SessionID, const TKDXKeyPath& Path, int32_t Value) {
  if (Path.LevelCount() == 0) RaisePosition(20108);
  uint8_t ref[2];
  // The value is stored in 16 bits, so it is truncated to 0..65535.
  PutUInt16(ref, static_cast<uint16_t>(Value));
  FTree.WriteRef(SessionID, Path, ref);
}

int32_t TKDXBTreePageIndex::GetKeyAtPath(int32_t SessionID, const TKDXKeyPath& Path) {
  if (Path.LevelCount() == 0) RaisePosition(20103);
  uint8_t key[4];
  FTree.ReadEntry(SessionID, Path, key, nullptr);
  return GetInt32(key);
}

bool TKDXBTreePageIndex::FindPageWithRoom(int32_t SessionID, int32_t Amount, int32_t& PageNo) {
  // Dropped first, so a false return or a throw leaves no remembered entry.
  FRoom.PageNo = -1;
  if (FTree.RootPageNo() == -1) return false;
  // Only the two outer leaves are looked at: the highest page numbers, then
  // the lowest.
  for (bool last : {true, false}) {
    // FNoRoom[0] belongs to the last leaf and FNoRoom[1] to the first, so each outer leaf keeps
    // its own prefix.
    TLeafSearch search{last, MostWithRoom(Amount), &FNoRoom[last ? 0 : 1]};
    TKDXKeyPathLevel leaf;
    const int32_t found = FTree.ScanEdgeLeaf(
        SessionID, last, leaf, [&search](const uint8_t* Entries, int32_t Count, int32_t Size, int32_t KeySize) {
          return SearchLeaf(search, Entries, Count, Size, KeySize);
        });
    if (found >= 0) {
      PageNo = search.PageNo;
      // The remembered leaf level holds the leaf page, the entry index found and the leaf's count;
      // AddValue passes it to AmendRef.
      FRoom = {SessionID, PageNo, {leaf.PageNo, found, leaf.EntryCount}};
      return true;
    }
    if (leaf.PageNo < 0) return false;  // no entries at all
  }
  return false;
}

// Entries holds Count entries of Size bytes each, with the Int32 page number at offset 0 and the
// UInt16 value at KeySize. The result is the index of the entry with room, with its page stored in
// Search.PageNo, or -1.
int32_t TKDXBTreePageIndex::SearchLeaf(TLeafSearch& Search, const uint8_t* Entries, int32_t Count, int32_t Size,
                                       int32_t KeySize) {
  const bool last = Search.Last;
  const int32_t most = Search.Most;
  TKDXNoRoomPrefix& known = *Search.Known;
  // The first entry with room among [From, To), from the high end in the
  // last leaf and from the low end in the first.
  auto firstWithRoom = [&](int32_t From, int32_t To) {
    for (int32_t k = From; k < To; ++k) {
      // Walks downward in the last leaf. Example: From 3, To 10 gives k=3 → i=9 and k=9 → i=3.
      const int32_t i = last ? To - 1 - (k - From) : k;
      // A value above Most cannot take Amount more.
      if (GetUInt16(Entries + int64_t{i} * Size + KeySize) > most) continue;
      Search.PageNo = GetInt32(Entries + int64_t{i} * Size);
      return i;
    }
    return -1;
  };
  // The last leaf is read from its end, so the entries past the remembered
  // ones come first whether or not the leaf still starts with them; the
  // remembered bytes are compared only when those entries have no room (an
  // append filling its last page never pays the compare). The first leaf is
  // read from its start: the compare comes first there.
  int32_t skip = last ? known.MayCover(Count, Size, most) : known.Covers(Entries, Count, Size, most);
  int32_t i = firstWithRoom(skip, Count);
  // Covers returning 0 means the leaf no longer starts with the remembered bytes. skip then
  // becomes 0, so Remember copies the whole leaf.
  if (i < 0 && last && skip > 0 && known.Covers(Entries, Count, Size, most) == 0) {
    i = firstWithRoom(0, skip);
    skip = 0;
  }
  if (i >= 0) return i;
  // The first skip entries are always confirmed here; skip equal to Count means no entries beyond
  // them were read.
  if (skip < Count) known.Remember(Entries, Count, Size, most, skip);
  return -1;
}

int32_t TKDXBTreePageIndex::TKDXNoRoomPrefix::MayCover(int32_t Count, int32_t Size, int32_t Most) const {
  // Entries above FMost are also above any smaller Most. Example: remembered with Most 9, asked
  // with Most 8: a value of 10 still has no room. A larger Most could admit them, so nothing is
  // skipped.
  if (Most > FMost || Size != FEntrySize || FBytes.empty()) return 0;
  // A prefix longer than the leaf cannot match it.
  if (FBytes.size() > static_cast<size_t>(Count) * static_cast<size_t>(Size)) return 0;
  return static_cast<int32_t>(FBytes.size() / static_cast<size_t>(Size));
}

int32_t TKDXBTreePageIndex::TKDXNoRoomPrefix::Covers(const uint8_t* Entries, int32_t Count, int32_t Size,
                                                    int32_t Most) const {
  const int32_t known = MayCover(Count, Size, Most);
  // The compare covers keys and values, so reordered pages or changed counts show up as a
  // mismatch.
  if (known == 0 || std::memcmp(Entries, FBytes.data(), FBytes.size()) != 0) return 0;
  return known;
}

void TKDXBTreePageIndex::TKDXNoRoomPrefix::Remember(const uint8_t* Entries, int32_t Count, int32_t Size,
                                                    int32_t Most, int32_t Known) {
  const size_t kept = static_cast<size_t>(Known) * static_cast<size_t>(Size);
  // Keeps only the confirmed leading bytes, then appends the rest. With Known 0 the whole leaf is
  // copied.
  FBytes.resize(kept);
  FBytes.insert(FBytes.end(), Entries + kept, Entries + static_cast<size_t>(Count) * static_cast<size_t>(Size));
  FEntrySize = Size;
  FMost = Most;
}

void TKDXBTreePageIndex::AddValue(int32_t SessionID, int32_t Amount, int32_t PageNo) {
  if (FTree.RootPageNo() == -1) RaisePageNo(20118);
  // The remembered entry is used only for the same page and session.
  const bool chosen = FRoom.PageNo == PageNo && FRoom.SessionID == SessionID;
  // Cleared before use, so the entry serves one AddValue even if AmendRef throws.
  FRoom.PageNo = -1;
  if (chosen) {
    uint8_t key[4];
    PutInt32(key, PageNo);
    // The tree decides whether the remembered position still holds this key; a false return falls
    // through to the seek below, while RaisePageFull propagates.
    if (FTree.AmendRef(SessionID, FRoom.Leaf, key, [&](uint8_t* Ref) {
          const int32_t value = GetUInt16(Ref);
          if (!HasRoom(value, Amount)) RaisePageFull();
          PutUInt16(Ref, static_cast<uint16_t>(value + Amount));
        }))
      return;
  }
  // A page never seen (each new page) goes in where the seek missed it,
  // without a second descent. New pages mostly take the next numbers, so
  // the seek starts along the path of the one before.
  uint8_t key[4];
  PutInt32(key, PageNo);
  TKDXKeyPath path, place;
  // A false return means the key is absent and place is its insert position; a true return puts
  // the existing entry in path.
  if (!FTree.SeekPlaceNear(SessionID, FNewPageHint, key, place, &path)) {
    uint8_t ref[2];
    PutUInt16(ref, static_cast<uint16_t>(Amount));
    // A new page enters with Amount itself as its value.
    FTree.InsertAt(SessionID, place, key, ref);
    return;
  }
  int32_t value = GetValueAtPath(SessionID, path);
  if (!HasRoom(value, Amount)) RaisePageFull();
  SetValueAtPath(SessionID, path, value + Amount);
}

void TKDXBTreePageIndex::ChangeValue(int32_t SessionID, int32_t Amount, int32_t PageNo, int32_t NewValue) {
  FRoom.PageNo = -1;
  if (FTree.RootPageNo() == -1) throw EKDXException(20110, "Invalid page number");
  TKDXKeyPath path;
  if (!FindPage(SessionID, PageNo, path)) throw EKDXException(20111, "Invalid page number");
  int32_t value = GetValueAtPath(SessionID, path);
  int32_t result = NewValue;
  // Example: stored 3, Amount 1 gives 2. Stored 1 gives 0, which removes the entry.
  if (NewValue < 0) {
    if (value == 0) throw EKDXException(20112, "Index error: page is empty");
    result = value - Amount;
  }
  if (result != 0) {
    SetValueAtPath(SessionID, path, result);
    return;
  }
  uint8_t key[4], ref[2];
  PutInt32(key, PageNo);
  // The ref holds the stored value, not the result, so Delete is given the entry exactly as it is
  // stored.
  PutUInt16(ref, static_cast<uint16_t>(value));
  FTree.Delete(SessionID, key, ref);
}

// Amount is ignored. With 10 records per page, a page holding 9 has room and one holding 10 does
// not.
int32_t TKDXBTreeRecordPageIndex::MostWithRoom(int32_t) const { return FRecordsPerPage - 1; }

bool TKDXBTreeRecordPageIndex::GetFirstPage(int32_t SessionID, int32_t& PageNo) {
  TKDXKeyPath path;
  if (!FirstPath(SessionID, path)) return false;
  PageNo = GetKeyAtPath(SessionID, path);
  return true;
}

bool TKDXBTreeRecordPageIndex::GetLastPage(int32_t SessionID, int32_t& PageNo) {
  TKDXKeyPath path;
  if (!LastPath(SessionID, path)) return false;
  PageNo = GetKeyAtPath(SessionID, path);
  return true;
}

bool TKDXBTreeRecordPageIndex::GetNextPage(int32_t SessionID, int32_t PageNo, int32_t& Other) {
  return NeighbourPage(SessionID, PageNo, true, Other);
}

bool TKDXBTreeRecordPageIndex::GetPriorPage(int32_t SessionID, int32_t PageNo, int32_t& Other) {
  return NeighbourPage(SessionID, PageNo, false, Other);
}

bool TKDXBTreeRecordPageIndex::NeighbourPage(int32_t SessionID, int32_t PageNo, bool Forward, int32_t& Other) {
  TKDXKeyPath path;
  if (!FindPage(SessionID, PageNo, path)) throw EKDXException(Forward ? 20104 : 20105, "Invalid page number");
  if (!(Forward ? NextPath(SessionID, path) : PriorPath(SessionID, path))) return false;
  Other = GetKeyAtPath(SessionID, path);
  return true;
}

void TKDXBTreeRecordPageIndex::FindPageByRecNo(int32_t SessionID, int32_t& PageNo, int64_t RecNo, int32_t& Offset) {
  TKDXKeyPath path;
  int64_t before = 0;
  // Walks every leaf entry in page order, summing counts. Example: counts 5, 3, 4 and RecNo 6:
  // [0,5) misses, [5,8) holds it, at offset 1 on the second page.
  for (bool ok = FirstPath(SessionID, path); ok; ok = NextPath(SessionID, path)) {
    int32_t count = GetValueAtPath(SessionID, path);
    if (RecNo >= before && RecNo < before + count) {
      PageNo = GetKeyAtPath(SessionID, path);
      Offset = static_cast<int32_t>(RecNo - before);
      return;
    }
    before += count;
  }
  throw EKDXException(20113, "Cannot set RecNo greater than RecordCount");
}

void TKDXBTreeRecordPageIndex::GetRecordsBeforePage(int32_t SessionID, int32_t PageNo, int32_t Offset,
                                                    int64_t& Count) {
  TKDXKeyPath path;
  if (!FindPage(SessionID, PageNo, path)) throw EKDXException(20114, "Invalid page number");
  Count = Offset;
  while (PriorPath(SessionID, path)) Count += GetValueAtPath(SessionID, path);
}

void TKDXBTreeRecordPageIndex::CheckRecordCount(int32_t SessionID, int64_t RecordCount) {
  TKDXKeyPath path;
  int64_t sum = 0;
  // Summed in 64 bits, so many full pages cannot overflow the total.
  for (bool ok = FirstPath(SessionID, path); ok; ok = NextPath(SessionID, path)) sum += GetValueAtPath(SessionID, path);
  if (sum != RecordCount)
    throw EKDXException::CreateFmt(
        20292,
        "Invalid table RecordPageIndex or MostUpdated. RecordPageIndex.RecordCount=%d, MostUpdated.RecordCount=%d",
        {sum, RecordCount});
}

int32_t TKDXBTreeBlobPageIndex::MostWithRoom(int32_t Amount) const {
  // Value + Amount < DataSize - 2.
  return FPageManager->DataSize() - 3 - Amount;
}

int32_t TKDXBTreeBlobPageIndex::GetUsedBytes(int32_t SessionID, int32_t PageNo) {
  TKDXKeyPath path;
  if (!FindPage(SessionID, PageNo, path)) return -1;
  return GetValueAtPath(SessionID, path);
}

}  // namespace orrivane
