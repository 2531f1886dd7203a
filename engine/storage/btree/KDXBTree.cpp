#include "engine/storage/btree/KDXBTree.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "engine/foundation/base/KDXExcept.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/ScopeExit.h"

namespace orrivane {

namespace {

// 20032: a walk came back to a page it had already seen.
[[noreturn]] void RaiseCircularLinks(int32_t PageNo, int32_t EntryNo) {
  throw EKDXException::CreateFmt(20032, "Index integrity error. Circular links. PageNo=%d EntryNo=%d",
                                 {PageNo, EntryNo});
}

constexpr int SearchFound = 1;
constexpr int SearchNotFound = 2;
constexpr int SearchEmpty = 5;

[[noreturn]] void RaiseIntegrity(int32_t Code, int32_t PageNo, int32_t EntryNo) {
  throw EKDXException::CreateFmt(Code, "Index integrity error. PageNo=%d EntryNo=%d", {PageNo, EntryNo});
}

[[noreturn]] void RaiseLinks(int32_t Code, int32_t PageNo, int32_t EntryNo) {
  throw EKDXException::CreateFmt(Code, "Index integrity error. Invlaid leaf link. PageNo=%d EntryNo=%d",
                                 {PageNo, EntryNo});
}

void CheckDepth(int32_t Depth) {
  if (Depth >= TKDXKeyPath::MaxLevels) throw EKDXException(20069, "Index error: invalid position");
}

std::vector<uint8_t> Bytes(const uint8_t* P, int32_t Size) { return std::vector<uint8_t>(P, P + Size); }

// Entries are in key order, so Compare (the sought key against entry i)
// falls from above 0 through 0 to below 0 along a page. A seek needs one
// edge of the entries equal to its key, so each edge is found by one
// halving of its own. Equal tells whether the entry at that edge compares
// 0: the last halving step that moved the edge compared exactly that entry.

// The first of Lo .. Hi - 1 the key does not sort after (Hi when none);
// Equal: it compares 0.
template <typename TCompare>
int32_t LowerBound(int32_t Lo, int32_t Hi, const TCompare& Compare, bool& Equal) {
  Equal = false;
  while (Lo < Hi) {
    const int32_t mid = Lo + (Hi - Lo) / 2;
    const int32_t c = Compare(mid);
    if (c > 0) {
      Lo = mid + 1;
    } else {
      Hi = mid;
      Equal = c == 0;
    }
  }
  return Lo;
}

// The first of Lo .. Hi - 1 the key sorts before (Hi when none); Equal:
// the entry before it, when among Lo .. Hi - 1, compares 0.
template <typename TCompare>
int32_t UpperBound(int32_t Lo, int32_t Hi, const TCompare& Compare, bool& Equal) {
  Equal = false;
  while (Lo < Hi) {
    const int32_t mid = Lo + (Hi - Lo) / 2;
    const int32_t c = Compare(mid);
    if (c < 0) {
      Hi = mid;
    } else {
      Lo = mid + 1;
      Equal = c == 0;
    }
  }
  return Lo;
}

// LowerBound over Lo .. Count - 1 found from entry Start outwards: steps
// of 1, 2, 4... towards the key until an entry on its other side (or the
// page's edge) bounds it, then LowerBound between the bounds. Under the
// order LowerBound relies on the edge is unique, so this is its answer and
// its Equal; a key near Start costs a few compares. A Start outside the
// entries is LowerBound itself.
template <typename TCompare>
int32_t LowerBoundFrom(int32_t Start, int32_t Count, const TCompare& Compare, bool& Equal, int32_t Lo = 0) {
  if (Start < Lo || Start >= Count) return LowerBound(Lo, Count, Compare, Equal);
  int32_t lo = Lo, hi = Count;
  bool hiEqual = false;  // whether entry hi (when < Count) compares 0
  const int32_t c = Compare(Start);
  if (c > 0) {
    lo = Start + 1;
    for (int32_t step = 1; Start + step < Count; step *= 2) {
      const int32_t at = Start + step;
      const int32_t d = Compare(at);
      if (d <= 0) {
        hi = at;
        hiEqual = d == 0;
        break;
      }
      lo = at + 1;
    }
  } else {
    hi = Start;
    hiEqual = c == 0;
    for (int32_t step = 1; Start - step >= Lo; step *= 2) {
      const int32_t at = Start - step;
      const int32_t d = Compare(at);
      if (d > 0) {
        lo = at + 1;
        break;
      }
      hi = at;
      hiEqual = d == 0;
    }
  }
  const int32_t edge = LowerBound(lo, hi, Compare, Equal);
  if (edge == hi) Equal = hiEqual;
  return edge;
}

}  // namespace

// A split that the parent must take in: the new right page and its first key.
struct TKDXBTree::TPending {
  bool Split = false;
  int32_t PageNo = -1;
  std::vector<uint8_t> Key;
};

void TKDXBTree::CreateRoot(int32_t SessionID) {
  TKDXBTreePage root = Page();
  root.New(SessionID);
  root.InitRoot();
  root.MarkModified();
  FRootPageNo = root.PageNo();
}

// ---- search ----

int32_t TKDXBTree::TEntryOrder::operator()(int32_t EntryNo) const {
  const uint8_t* entry = First + static_cast<ptrdiff_t>(EntryNo) * EntrySize;
  if (Plain) return KeyRef.ComparePlain(Key, entry);
  return KeyRef.CompareKeys(Key, entry, FullCompare, SessionID, nullptr, Leaf ? entry + KeySize : nullptr);
}

inline TKDXBTree::TEntryOrder TKDXBTree::OrderOf(const TKDXBTreePage& P, int32_t SessionID, const uint8_t* Key,
                                                 bool FullCompare) const {
  // The page's layout is read once: a search compares a dozen entries or so,
  // each at a fixed stride from the first.
  return {FKeyRef, P.EntryAddress(0), P.EntrySize(), P.KeySize(), P.IsLeaf(), Key, FullCompare, SessionID,
          FKeyRef.PlainParts()};
}

int TKDXBTree::Search(TKDXBTreePage& P, int32_t SessionID, const TPageProbe& Probe, int32_t& Pos) {
  int32_t count = P.EntryCount();
  if (count == 0) {
    Pos = 0;
    return SearchEmpty;
  }
  const TEntryOrder compare = OrderOf(P, SessionID, Probe.Key, Probe.FullCompare);
  int32_t lo = Probe.Start, hi = (Probe.End < 0 ? count : Probe.End) - 1;
  while (lo <= hi) {
    int32_t mid = lo + (hi - lo) / 2;
    int32_t c = compare(mid);
    if (c == 0 && Probe.Ref) c = CompareEntryRef(P, SessionID, Probe.Key, Probe.Ref, mid);
    if (c < 0) {
      hi = mid - 1;
    } else if (c > 0) {
      lo = mid + 1;
    } else {
      Pos = mid;
      return SearchFound;
    }
  }
  Pos = lo;
  return SearchNotFound;
}

int32_t TKDXBTree::CompareEntryRef(TKDXBTreePage& P, int32_t SessionID, const uint8_t* Key, const uint8_t* Ref,
                                   int32_t EntryNo) {
  if (P.IsLeaf()) return FKeyRef.CompareRefs(Ref, P.RefAddress(EntryNo));
  // Separators tie in runs (duplicates, cut texts): the child's first entry
  // is read into buffers the tree keeps. The sought key's full form comes
  // from where the leaf's compares take it (the key layout's record), not
  // from a read of its record per tie.
  if (!EdgeEntry(SessionID, P.ChildAt(EntryNo), false, FEdgeKey, FEdgeRef)) return 1;
  int32_t c = FKeyRef.CompareKeys(Key, FEdgeKey.data(), true, SessionID, nullptr, FEdgeRef.data());
  return c != 0 ? c : FKeyRef.CompareRefs(Ref, FEdgeRef.data());
}

int32_t TKDXBTree::ChildIndex(TKDXBTreePage& P, int32_t SessionID, const uint8_t* Key, const uint8_t* Ref) {
  int32_t pos = 0;
  int outcome = Search(P, SessionID, {.Key = Key, .Ref = Ref, .Start = 1, .FullCompare = false}, pos);
  if (outcome != SearchFound) pos = std::max(pos - 1, 0);
  return std::min(pos, P.EntryCount() - 1);
}

bool TKDXBTree::EdgeEntry(int32_t SessionID, int32_t PageNo, bool Last, std::vector<uint8_t>& Key,
                          std::vector<uint8_t>& Ref) {
  TKDXBTreePage p = Page();
  for (int32_t depth = 0;; ++depth) {
    CheckDepth(depth);
    p.Load(SessionID, PageNo);
    int32_t count = p.EntryCount();
    if (count == 0) return false;
    int32_t i = Last ? count - 1 : 0;
    if (p.IsLeaf()) {
      Key.assign(p.EntryAddress(i), p.EntryAddress(i) + p.KeySize());
      Ref.assign(p.RefAddress(i), p.RefAddress(i) + p.RefSize());
      return true;
    }
    PageNo = p.ChildAt(i);
  }
}

// ---- insert ----

void TKDXBTree::Insert(int32_t SessionID, const uint8_t* Key, const uint8_t* Ref) {
  if (FRootPageNo == -1) throw EKDXException(20127, "Invalid page number");
  InsertInto(SessionID, FRootPageNo, Key, Ref, 0, nullptr);
}

TKDXBTree::TPending TKDXBTree::InsertInto(int32_t SessionID, int32_t PageNo, const uint8_t* Key, const uint8_t* Ref,
                                          int32_t Depth, TKDXKeyPath* Taken) {
  CheckDepth(Depth);
  TKDXBTreePage p = Page();
  p.Load(SessionID, PageNo);
  if (p.IsLeaf()) return PutSearched(SessionID, p, Depth, Key, Ref, Taken);
  if (p.EntryCount() == 0) RaiseIntegrity(20028, PageNo, 0);
  int32_t i = ChildIndex(p, SessionID, Key, Ref);
  if (Taken) Taken->SetLevel(Depth, {PageNo, i, p.EntryCount()});
  TPending below = InsertInto(SessionID, p.ChildAt(i), Key, Ref, Depth + 1, Taken);
  if (!below.Split) return {};
  uint8_t child[4];
  PutInt32(child, below.PageNo);
  return PutEntry(SessionID, p, i + 1, below.Key.data(), child);
}

TKDXBTree::TPending TKDXBTree::PutSearched(int32_t SessionID, TKDXBTreePage& Leaf, int32_t Level, const uint8_t* Key,
                                           const uint8_t* Ref, TKDXKeyPath* Taken) {
  int32_t pos = 0;
  Search(Leaf, SessionID, {.Key = Key, .Ref = Ref}, pos);
  const int32_t count = Leaf.EntryCount();
  TPending pending = PutEntry(SessionID, Leaf, pos, Key, Ref);
  if (Taken) RecordLeaf(Leaf, Level, pos, count, *Taken);
  return pending;
}

void TKDXBTree::RecordLeaf(const TKDXBTreePage& Leaf, int32_t Level, int32_t Pos, int32_t CountBefore,
                           TKDXKeyPath& Taken) {
  // A split (of a root leaf too, which turns it into a node) moves entries
  // and separators: the path no longer holds, the next insert descends.
  if (Leaf.IsLeaf() && Leaf.EntryCount() == CountBefore + 1) {
    Taken.SetLevel(Level, {Leaf.PageNo(), Pos, CountBefore + 1});
    Taken.SetLevelCount(Level + 1);
  } else {
    Taken.Clear();
  }
}

int32_t TKDXBTree::SearchFrom(TKDXBTreePage& Leaf, int32_t SessionID, int32_t Last, const uint8_t* Key,
                              const uint8_t* Ref) {
  // A leaf's entries are unique under their key with the reference, so the
  // lower bound under that order is the one position the whole leaf's
  // search gives, and the unique check's gallop finds it from Last.
  const TEntryOrder compare = OrderOf(Leaf, SessionID, Key, true);
  bool equal = false;
  return LowerBoundFrom(
      Last, Leaf.EntryCount(), [&](int32_t EntryNo) { return OrderAt(Leaf, compare, EntryNo, Ref); }, equal);
}

bool TKDXBTree::InsertAt(int32_t SessionID, const TKDXKeyPath& Place, const uint8_t* Key, const uint8_t* Ref,
                         const TStamp* Taken, TInsertHint* Follow) {
  TPending pending;
  const bool rooted = FRootPageNo != -1 && Place.LevelCount() > 0 && Place.Levels()[0].PageNo == FRootPageNo;
  if (Follow) Follow->Nodes.reset();
  if (rooted && Taken && Current(SessionID, *Taken) && InsertKept(SessionID, Place, *Taken, Key, Ref, Follow))
    return true;
  if (rooted && InsertAlong(SessionID, Place, 0, Key, Ref, pending, nullptr)) return true;
  Insert(SessionID, Key, Ref);
  return false;
}

bool TKDXBTree::InsertKept(int32_t SessionID, const TKDXKeyPath& Place, const TStamp& Taken, const uint8_t* Key,
                           const uint8_t* Ref, TInsertHint* Follow) {
  const int32_t level = Place.LevelCount() - 1;
  const TKDXKeyPathLevel& at = Place.Leaf();
  TKDXBTreePage p = Page();
  p.Load(SessionID, at.PageNo);
  // A load that had to revalidate the leaf moved the view: the path is
  // checked on its pages after all.
  if (!Current(SessionID, Taken) || !p.IsLeaf() || at.EntryNo < 0 || at.EntryNo > p.EntryCount()) return false;
  const int32_t count = p.EntryCount();
  CarrySplit(SessionID, Place, level, PutEntry(SessionID, p, at.EntryNo, Key, Ref));
  // Only a hint whose next check tries its path has a use for it: keys in
  // no order pay nothing for it.
  if (Follow && Follow->Try) {
    for (int32_t i = 0; i < level; ++i) Follow->Path.SetLevel(i, Place.Levels()[i]);
    RecordLeaf(p, level, at.EntryNo, count, Follow->Path);
    if (Follow->Path.LevelCount() > 0) Follow->Nodes = Stamp(SessionID);
  }
  return true;
}

void TKDXBTree::CarrySplit(int32_t SessionID, const TKDXKeyPath& Place, int32_t Level, TPending Pending) {
  if (!Pending.Split) return;
  TKDXBTreePage p = Page();
  while (Pending.Split && Level > 0) {
    const TKDXKeyPathLevel& parent = Place.Levels()[--Level];
    p.Load(SessionID, parent.PageNo);
    uint8_t child[4];
    PutInt32(child, Pending.PageNo);
    Pending = PutEntry(SessionID, p, parent.EntryNo + 1, Pending.Key.data(), child);
  }
}

bool TKDXBTree::SettledInLeaf(const TKDXBTreePage& Leaf, int32_t Pos) {
  const int32_t count = Leaf.EntryCount();
  return count > 0 && (Pos > 0 || Leaf.PriorPageNo() == -1) && (Pos < count || Leaf.NextPageNo() == -1);
}

bool TKDXBTree::InsertInHeldLeaf(int32_t SessionID, TKDXKeyPath& Path, const TStamp& Nodes, const uint8_t* Key,
                                 const uint8_t* Ref) {
  const int32_t level = Path.LevelCount() - 1;
  TKDXBTreePage leaf = Page();
  leaf.Load(SessionID, Path.Leaf().PageNo);
  if (!Current(SessionID, Nodes) || !leaf.IsLeaf()) return false;
  const int32_t count = leaf.EntryCount();
  const int32_t pos = SearchFrom(leaf, SessionID, Path.Leaf().EntryNo, Key, Ref);
  if (!SettledInLeaf(leaf, pos)) return false;
  CarrySplit(SessionID, Path, level, PutEntry(SessionID, leaf, pos, Key, Ref));
  RecordLeaf(leaf, level, pos, count, Path);
  return true;
}

bool TKDXBTree::InsertNear(int32_t SessionID, TInsertHint& Hint, const uint8_t* Key, const uint8_t* Ref) {
  if (FRootPageNo == -1) throw EKDXException(20127, "Invalid page number");
  TKDXKeyPath& last = Hint.Path;
  const std::optional<TStamp> nodes = Hint.Nodes;
  // Until this insert is done the path's nodes count as unknown (a failure
  // part-way leaves them so). The path it leaves (none after a split) leads
  // through nodes that no later change touches while the stamp taken after
  // it holds.
  Hint.Nodes.reset();
  auto done = [&](bool Along) {
    if (Hint.Try && last.LevelCount() > 0) Hint.Nodes = Stamp(SessionID);
    return Along;
  };
  TPending pending;
  const bool tried = Hint.Try && last.LevelCount() > 0 && last.Levels()[0].PageNo == FRootPageNo;
  if (tried && nodes && Current(SessionID, *nodes) && InsertInHeldLeaf(SessionID, last, *nodes, Key, Ref))
    return done(true);
  if (tried && InsertAlong(SessionID, last, 0, Key, Ref, pending, &last)) return done(true);
  const int32_t lastLeaf = last.LevelCount() > 0 ? last.Leaf().PageNo : -1;
  last.Clear();
  InsertInto(SessionID, FRootPageNo, Key, Ref, 0, &last);
  // Without a leaf to compare (the first insert, one after a split) the
  // next insert tries.
  Hint.Try = lastLeaf == -1 || last.LevelCount() == 0 || last.Leaf().PageNo == lastLeaf;
  return done(false);
}

bool TKDXBTree::InsertAlong(int32_t SessionID, const TKDXKeyPath& Place, int32_t Level, const uint8_t* Key,
                            const uint8_t* Ref, TPending& Pending, TKDXKeyPath* Taken) {
  CheckDepth(Level);
  const TKDXKeyPathLevel& at = Place.Levels()[Level];
  const bool leafLevel = Level == Place.LevelCount() - 1;
  TKDXBTreePage p = Page();
  p.Load(SessionID, at.PageNo);
  if (p.IsLeaf() != leafLevel) return false;
  if (leafLevel && Taken) {
    // The nodes above brought the key here as Insert's descent would; the
    // leaf is searched from the last insert's entry outwards, since keys in
    // order go near it.
    const int32_t count = p.EntryCount();
    const int32_t pos = SearchFrom(p, SessionID, at.EntryNo, Key, Ref);
    Pending = PutEntry(SessionID, p, pos, Key, Ref);
    RecordLeaf(p, Level, pos, count, *Taken);
    return true;
  }
  if (p.EntryCount() != at.EntryCount || !Brackets(p, SessionID, at.EntryNo, Key, Ref)) return false;
  if (leafLevel) {
    Pending = PutEntry(SessionID, p, at.EntryNo, Key, Ref);
    return true;
  }
  if (p.ChildAt(at.EntryNo) != Place.Levels()[Level + 1].PageNo) return false;
  TPending below;
  if (!InsertAlong(SessionID, Place, Level + 1, Key, Ref, below, Taken)) return false;
  if (!below.Split) return true;
  uint8_t child[4];
  PutInt32(child, below.PageNo);
  Pending = PutEntry(SessionID, p, at.EntryNo + 1, below.Key.data(), child);
  return true;
}

bool TKDXBTree::Brackets(TKDXBTreePage& P, int32_t SessionID, int32_t EntryNo, const uint8_t* Key,
                         const uint8_t* Ref) {
  const int32_t count = P.EntryCount();
  // Entry 0 of a node is no separator.
  const bool leaf = P.IsLeaf();
  const int32_t below = leaf ? EntryNo - 1 : EntryNo;  // the entry Key must follow
  const int32_t above = EntryNo + (leaf ? 0 : 1);      // the entry Key must precede
  const int32_t lowest = leaf ? 0 : 1;
  if (EntryNo < 0 || EntryNo > (leaf ? count : count - 1)) return false;
  const TEntryOrder compare = OrderOf(P, SessionID, Key, leaf);
  return (below < lowest || OrderAt(P, compare, below, Ref) > 0) &&
         (above >= count || OrderAt(P, compare, above, Ref) < 0);
}

int32_t TKDXBTree::OrderAt(TKDXBTreePage& P, const TEntryOrder& Compare, int32_t EntryNo, const uint8_t* Ref) {
  const int32_t c = Compare(EntryNo);
  return c != 0 ? c : CompareEntryRef(P, Compare.SessionID, Compare.Key, Ref, EntryNo);
}

TKDXBTree::TPending TKDXBTree::PutEntry(int32_t SessionID, TKDXBTreePage& P, int32_t Pos, const uint8_t* Key,
                                        const uint8_t* Ref) {
  int32_t count = P.EntryCount();
  if (count + 1 <= P.Capacity()) {
    P.InsertGap(Pos);
    P.SetKey(Pos, Key);
    P.SetRef(Pos, Ref);
    P.MarkModified();
    return {};
  }
  // The page would overflow: the entry goes in first (in a scratch copy),
  // then the page splits in two halves, the larger one to the right.
  int32_t size = P.EntrySize(), keySize = P.KeySize(), total = count + 1;
  std::vector<uint8_t> entries(static_cast<size_t>(total) * size, 0);
  std::memcpy(entries.data(), P.EntryAddress(0), static_cast<size_t>(Pos) * size);
  uint8_t* fresh = entries.data() + static_cast<size_t>(Pos) * size;
  if (Key) std::memcpy(fresh, Key, keySize);
  std::memcpy(fresh + keySize, Ref, P.RefSize());
  std::memcpy(fresh + size, P.EntryAddress(Pos), static_cast<size_t>(count - Pos) * size);
  int32_t half = total / 2;
  if (P.IsRoot()) {
    SplitRoot(SessionID, P, entries, total, half);
    return {};
  }
  TKDXBTreePage right = Page();
  right.New(SessionID);
  right.CopyFrom(P, 0, 0);
  std::memcpy(right.EntryAddress(0), entries.data() + static_cast<size_t>(half) * size,
              static_cast<size_t>(total - half) * size);
  right.SetEntryCount(total - half);
  right.SetNextPageNo(P.NextPageNo());
  right.SetPriorPageNo(P.PageNo());
  right.MarkModified();
  Relink(SessionID, P.NextPageNo(), true, right.PageNo());
  P.SetNextPageNo(right.PageNo());
  std::memcpy(P.EntryAddress(0), entries.data(), static_cast<size_t>(half) * size);
  P.SetEntryCount(half);
  P.MarkModified();
  return {true, right.PageNo(), Bytes(right.EntryAddress(0), keySize)};
}

void TKDXBTree::SplitRoot(int32_t SessionID, TKDXBTreePage& Root, const std::vector<uint8_t>& Entries, int32_t Total,
                          int32_t Half) {
  int32_t size = Root.EntrySize();
  TKDXBTreePage left = Page(), right = Page();
  left.New(SessionID);
  right.New(SessionID);
  for (auto [page, first, count] : {std::tuple{&left, 0, Half}, std::tuple{&right, Half, Total - Half}}) {
    page->CopyFrom(Root, 0, 0);
    page->SetIsRoot(false);
    std::memcpy(page->EntryAddress(0), Entries.data() + static_cast<size_t>(first) * size,
                static_cast<size_t>(count) * size);
    page->SetEntryCount(count);
  }
  left.SetPriorPageNo(-1);
  left.SetNextPageNo(right.PageNo());
  right.SetPriorPageNo(left.PageNo());
  right.SetNextPageNo(-1);
  left.MarkModified();
  right.MarkModified();
  Root.SetIsLeaf(false);
  Root.SetEntryCount(2);
  Root.SetKey(0, nullptr);
  Root.SetChild(0, left.PageNo());
  Root.SetKey(1, right.EntryAddress(0));
  Root.SetChild(1, right.PageNo());
  Root.MarkModified();
}

// ---- delete ----

bool TKDXBTree::BelowHalf(const TKDXBTreePage& P) const {
  return P.EntryCount() * P.EntrySize() < (P.DataSize() - P.HeaderSize()) / 2;
}

bool TKDXBTree::Delete(int32_t SessionID, const uint8_t* Key, const uint8_t* Ref) {
  if (FRootPageNo == -1) throw EKDXException(20127, "Invalid page number");
  TKDXKeyPath path;
  if (!FindEntry(SessionID, Key, Ref, path)) return false;
  TKDXBTreePage p = Page();
  p.Load(SessionID, path.Leaf().PageNo);
  p.RemoveEntry(path.Leaf().EntryNo);
  p.MarkModified();
  bool merge = !p.IsRoot() && BelowHalf(p);
  p.Release();
  if (merge) TryMerge(SessionID, path, path.LevelCount() - 1);
  return true;
}

void TKDXBTree::Relink(int32_t SessionID, int32_t PageNo, bool Prior, int32_t Target) {
  if (PageNo == -1) return;
  TKDXBTreePage p = Page();
  p.Load(SessionID, PageNo);
  if (Prior)
    p.SetPriorPageNo(Target);
  else
    p.SetNextPageNo(Target);
  p.MarkModified();
}

void TKDXBTree::SetKeyAt(int32_t SessionID, int32_t PageNo, int32_t EntryNo, const uint8_t* Key) {
  TKDXBTreePage p = Page();
  p.Load(SessionID, PageNo);
  p.SetKey(EntryNo, Key);
  p.MarkModified();
}

void TKDXBTree::TryMerge(int32_t SessionID, TKDXKeyPath& Path, int32_t Level) {
  if (Level == 0) return;  // a root never merges
  TKDXBTreePage p = Page();
  p.Load(SessionID, Path.Levels()[Level].PageNo);
  int32_t count = p.EntryCount();
  int32_t parentLevel = Level - 1;
  int32_t removed = Path.Levels()[parentLevel].EntryNo;
  // An empty page always goes: kept, it would end every walk that meets it.
  auto fits = [&](TKDXBTreePage& sibling) {
    return count == 0 || (count + sibling.EntryCount()) * p.EntrySize() + p.HeaderSize() < sibling.DataSize();
  };
  std::vector<uint8_t> firstKey, firstRef;
  bool hasFirst = EdgeEntry(SessionID, p.PageNo(), false, firstKey, firstRef);
  if (p.PriorPageNo() != -1) {
    TKDXBTreePage prior = Page();
    prior.Load(SessionID, p.PriorPageNo());
    if (fits(prior)) {
      // A node's entry 0 becomes a separator in the prior page.
      if (!p.IsLeaf() && hasFirst) p.SetKey(0, firstKey.data());
      prior.AppendFrom(p, 0, count);
      prior.SetNextPageNo(p.NextPageNo());
      prior.MarkModified();
      Relink(SessionID, p.NextPageNo(), true, prior.PageNo());
      prior.Release();
      p.DeleteFromTree(SessionID);
      // Losing its first child changes the lowest key of the parent's
      // subtree: the nearest ancestor separator in front of it follows.
      if (removed == 0) {
        TKDXBTreePage parent = Page();
        parent.Load(SessionID, Path.Levels()[parentLevel].PageNo);
        if (parent.EntryCount() >= 2) {
          std::vector<uint8_t> key = Bytes(parent.EntryAddress(1), parent.KeySize());
          parent.Release();
          for (int32_t k = parentLevel - 1; k >= 0; --k) {
            if (Path.Levels()[k].EntryNo < 1) continue;
            SetKeyAt(SessionID, Path.Levels()[k].PageNo, Path.Levels()[k].EntryNo, key.data());
            break;
          }
        }
      }
      RemoveFromParent(SessionID, Path, parentLevel, removed);
      return;
    }
  }
  if (p.NextPageNo() != -1) {
    TKDXBTreePage next = Page();
    next.Load(SessionID, p.NextPageNo());
    if (fits(next)) {
      if (!next.IsLeaf()) {
        std::vector<uint8_t> nextKey, nextRef;
        if (EdgeEntry(SessionID, next.PageNo(), false, nextKey, nextRef)) next.SetKey(0, nextKey.data());
      }
      next.PrependFrom(p, 0, count);
      next.SetPriorPageNo(p.PriorPageNo());
      next.MarkModified();
      Relink(SessionID, p.PriorPageNo(), false, next.PageNo());
      next.Release();
      p.DeleteFromTree(SessionID);
      // The next page now begins with this page's lowest key: the separator
      // in front of it, at the nearest level where it has one, follows.
      if (hasFirst) {
        for (int32_t k = parentLevel; k >= 0; --k) {
          if (Path.Levels()[k].EntryNo >= Path.Levels()[k].EntryCount - 1) continue;
          SetKeyAt(SessionID, Path.Levels()[k].PageNo, Path.Levels()[k].EntryNo + 1, firstKey.data());
          break;
        }
      }
      RemoveFromParent(SessionID, Path, parentLevel, removed);
    }
  }
}

void TKDXBTree::RemoveFromParent(int32_t SessionID, TKDXKeyPath& Path, int32_t Level, int32_t EntryNo) {
  TKDXBTreePage parent = Page();
  parent.Load(SessionID, Path.Levels()[Level].PageNo);
  if (parent.IsLeaf()) throw EKDXException(20024, "Internal index error");
  if (parent.EntryCount() == 0) throw EKDXException(20025, "Index error: page is empty");
  parent.RemoveEntry(EntryNo);
  parent.MarkModified();
  Path.SetEntryCount(Level, Path.Levels()[Level].EntryCount - 1);
  if (parent.IsRoot()) {
    parent.Release();
    CollapseRoot(SessionID);
    return;
  }
  bool merge = BelowHalf(parent);
  parent.Release();
  if (merge) TryMerge(SessionID, Path, Level);
}

void TKDXBTree::CollapseRoot(int32_t SessionID) {
  TKDXBTreePage root = Page();
  root.Load(SessionID, FRootPageNo);
  for (int32_t depth = 0; !root.IsLeaf() && root.EntryCount() == 1; ++depth) {
    CheckDepth(depth);
    TKDXBTreePage child = Page();
    child.Load(SessionID, root.ChildAt(0));
    root.CopyFrom(child, 0, child.EntryCount());
    root.SetIsRoot(true);
    root.SetPriorPageNo(-1);
    root.SetNextPageNo(-1);
    root.MarkModified();
    child.DeleteFromTree(SessionID);
  }
}

// ---- drop ----

void TKDXBTree::Drop(int32_t SessionID, bool KeepRoot) {
  if (FRootPageNo == -1) throw EKDXException(20119, "Invalid page number");
  DropPage(SessionID, FRootPageNo, KeepRoot, 0);
  if (!KeepRoot) FRootPageNo = -1;
}

void TKDXBTree::DropPage(int32_t SessionID, int32_t PageNo, bool KeepRoot, int32_t Depth) {
  CheckDepth(Depth);
  TKDXBTreePage p = Page();
  p.Load(SessionID, PageNo);
  if (!p.IsLeaf()) {
    std::vector<int32_t> children;
    for (int32_t i = 0; i < p.EntryCount(); ++i) children.push_back(p.ChildAt(i));
    p.Release();
    for (int32_t child : children) DropPage(SessionID, child, false, Depth + 1);
    p.Load(SessionID, PageNo);
  }
  if (PageNo == FRootPageNo && KeepRoot) {
    p.InitRoot();
    p.MarkModified();
  } else {
    p.DeleteFromTree(SessionID);
  }
}

// ---- positions ----

bool TKDXBTree::FindEntry(int32_t SessionID, const uint8_t* Key, const uint8_t* Ref, TKDXKeyPath& Path) {
  Path.Clear();
  TKDXBTreePage p = Page();
  int32_t pageNo = FRootPageNo;
  for (;;) {
    p.Load(SessionID, pageNo);
    if (p.IsLeaf()) break;
    if (p.EntryCount() == 0) return false;
    int32_t i = ChildIndex(p, SessionID, Key, Ref);
    Path.Push(pageNo, i, p.EntryCount());
    pageNo = p.ChildAt(i);
  }
  int32_t pos = 0;
  if (Search(p, SessionID, {.Key = Key, .Ref = Ref}, pos) != SearchFound) return false;
  Path.Push(pageNo, pos, p.EntryCount());
  return true;
}

bool TKDXBTree::First(int32_t SessionID, TKDXKeyPath& Path) {
  Path.Clear();
  return EdgePath(SessionID, FRootPageNo, false, Path);
}

bool TKDXBTree::Last(int32_t SessionID, TKDXKeyPath& Path) {
  Path.Clear();
  return EdgePath(SessionID, FRootPageNo, true, Path);
}

bool TKDXBTree::EdgePath(int32_t SessionID, int32_t PageNo, bool Last, TKDXKeyPath& Path) {
  TKDXBTreePage p = Page();
  for (;;) {
    p.Load(SessionID, PageNo);
    int32_t count = p.EntryCount();
    if (count == 0) return false;
    int32_t i = Last ? count - 1 : 0;
    Path.Push(PageNo, i, count);
    if (p.IsLeaf()) return true;
    PageNo = p.ChildAt(i);
  }
}

void TKDXBTree::Visit(int32_t PageNo) {
  if (--FVisitsLeft < 0) RaiseIntegrity(20028, PageNo, -1);
}

bool TKDXBTree::Seek(int32_t SessionID, bool Forward, const uint8_t* Key, uint8_t Mode, TKDXKeyPath& Path,
                     const TKDXKeyPath* Near, const TStamp* NearTaken) {
  Path.Clear();
  if (NearTaken && Near && Forward && Key && Mode == bsmEqual && Near->LevelCount() > 0 &&
      Near->Levels()[0].PageNo == FRootPageNo && Current(SessionID, *NearTaken) && !KeysCut()) {
    // The forward bsmEqual seek is SeekPlace's: where the leaf settles the
    // key, the first entry equal to it is at the edge the leaf's search
    // finds, or there is none.
    TKDXKeyPath place;
    const int along = SeekInHeldLeaf(SessionID, *Near, *NearTaken, Key, place, Path);
    if (along != AlongOffRoot) return along == AlongFound;
  }
  FVisitsLeft = VisitBudget;
  return SeekIn(SessionID, FRootPageNo, Forward, Key, Mode, Path, Near);
}

bool TKDXBTree::SeekEqualInLeaf(int32_t SessionID, bool Forward, const uint8_t* Key, const TKDXKeyPath& Near,
                                TKDXKeyPath& Path, TKDXPageHandle* Held) {
  if (Near.LevelCount() == 0) return false;
  const TKDXKeyPathLevel& leaf = Near.Leaf();
  TKDXBTreePage p = Page();
  if (Held)
    p.LoadHeld(SessionID, leaf.PageNo, *Held);
  else
    p.Load(SessionID, leaf.PageNo);
  // The leaf goes back to the walk whatever the answer.
  const TScopeExit keep([&] {
    if (Held) p.Keep(*Held);
  });
  const int32_t count = p.EntryCount();
  if (!p.IsLeaf() || count != leaf.EntryCount) return false;
  int32_t pos = 0;
  if (!SeekLeaf(p, SessionID, Forward, Key, bsmEqual, pos)) return false;
  // The seek lands on the edge of the equal entries that lies opposite its
  // direction: the last of them seeking backward, the first forward.
  if (Forward ? pos == 0 : pos == count - 1) return false;
  Path = Near;
  Path.Leaf().EntryNo = pos;
  return true;
}

bool TKDXBTree::SeekPlace(int32_t SessionID, const uint8_t* Key, TKDXKeyPath& Place, TKDXKeyPath* Found) {
  Place.Clear();
  FPlace = &Place;
  const TScopeExit done([&] { FPlace = nullptr; });
  TKDXKeyPath path;
  return Seek(SessionID, true, Key, bsmEqual, Found ? *Found : path);
}

bool TKDXBTree::SeekPlaceNear(int32_t SessionID, TInsertHint& Hint, const uint8_t* Key, TKDXKeyPath& Place,
                              TKDXKeyPath* Found, bool* Along) {
  TKDXKeyPath own;
  TKDXKeyPath& found = Found ? *Found : own;
  TKDXKeyPath& last = Hint.Path;
  const std::optional<TStamp> nodes = Hint.Nodes;
  Hint.Nodes.reset();
  // The path each seek leaves leads through nodes no change touched while
  // the stamp taken after it holds. A key whose parts may be cut compares
  // with the separators otherwise than in the leaf, where only SeekPlace
  // tells whether it meets several candidate children.
  auto done = [&](bool Hit) {
    if (Hint.Try && last.LevelCount() > 0) Hint.Nodes = Stamp(SessionID);
    return Hit;
  };
  const bool tried = Hint.Try && FRootPageNo != -1 && last.LevelCount() > 0 && last.Levels()[0].PageNo == FRootPageNo;
  int along = AlongOffRoot;
  if (tried && nodes && Current(SessionID, *nodes) && !KeysCut())
    along = SeekInHeldLeaf(SessionID, last, *nodes, Key, Place, found);
  if (tried && along < 0) along = SeekAlong(SessionID, last, Key, Place, found);
  if (Along) *Along = along >= 0;
  if (along >= 0) {
    last = along == AlongFound ? found : Place;
    return done(along == AlongFound);
  }
  const int32_t lastLeaf = last.LevelCount() > 0 ? last.Leaf().PageNo : -1;
  const bool hit = SeekPlace(SessionID, Key, Place, &found);
  last = hit ? found : Place;
  // A key that left the last leaf's subtree only below the root is near it
  // (the leaf split, an insert came between): the next check tries again.
  // Otherwise it tries when this descent ended in the leaf of the one before
  // it, or there is no leaf to compare (the first check, a descent that met
  // several candidate children).
  Hint.Try = along == AlongOffBelow || lastLeaf == -1 || last.LevelCount() == 0 || last.Leaf().PageNo == lastLeaf;
  return done(hit);
}

int TKDXBTree::SeekInHeldLeaf(int32_t SessionID, const TKDXKeyPath& Near, const TStamp& Nodes, const uint8_t* Key,
                              TKDXKeyPath& Place, TKDXKeyPath& Found) {
  Place.Clear();
  Found.Clear();
  TKDXBTreePage leaf = Page();
  leaf.Load(SessionID, Near.Leaf().PageNo);
  if (!Current(SessionID, Nodes) || !leaf.IsLeaf()) return AlongOffRoot;
  const int32_t count = leaf.EntryCount();
  bool equal = false;
  const int32_t edge = LowerBoundFrom(Near.Leaf().EntryNo, count, OrderOf(leaf, SessionID, Key, true), equal);
  // Settled, no entry equal to Key lies in another leaf, and no separator
  // above equals it (each lies between entries that Key lies between).
  if (!SettledInLeaf(leaf, edge)) return AlongOffRoot;
  for (int32_t level = 0; level + 1 < Near.LevelCount(); ++level) {
    const TKDXKeyPathLevel& at = Near.Levels()[level];
    Place.Push(at.PageNo, at.EntryNo, at.EntryCount);
  }
  Place.Push(leaf.PageNo(), edge, count);
  if (!equal) return AlongMissed;
  Found = Place;
  Place.Clear();
  return AlongFound;
}

int TKDXBTree::SeekAlong(int32_t SessionID, const TKDXKeyPath& Near, const uint8_t* Key, TKDXKeyPath& Place,
                         TKDXKeyPath& Found) {
  Place.Clear();
  Found.Clear();
  const int32_t leafLevel = Near.LevelCount() - 1;
  TKDXBTreePage p = Page();
  // Each page is loaded only as the child its verified parent names, so the
  // path is the one SeekPlace's descent takes whatever changed since Near
  // was taken; a page met twice is left to SeekPlace to report. The levels
  // go into Place, the usual answer (a key not there yet).
  for (int32_t level = 0;; ++level) {
    const TKDXKeyPathLevel& at = Near.Levels()[level];
    if (Place.ContainsPage(at.PageNo)) return AlongOffRoot;
    p.Load(SessionID, at.PageNo);
    if (p.IsLeaf() != (level == leafLevel)) return AlongOffRoot;
    if (level == leafLevel) break;
    if (!SoleChild(p, SessionID, at.EntryNo, Key) || p.ChildAt(at.EntryNo) != Near.Levels()[level + 1].PageNo)
      return level == 0 ? AlongOffRoot : AlongOffBelow;
    Place.Push(at.PageNo, at.EntryNo, p.EntryCount());
  }
  const int32_t count = p.EntryCount();
  bool equal = false;
  const int32_t edge = LowerBoundFrom(Near.Leaf().EntryNo, count, OrderOf(p, SessionID, Key, true), equal);
  Place.Push(p.PageNo(), edge, count);
  if (!equal) return AlongMissed;
  Found = Place;
  Place.Clear();
  return AlongFound;
}

bool TKDXBTree::KeysCut() const {
  return std::any_of(FKeyRef.Parts().begin(), FKeyRef.Parts().end(),
                     [](const TKDXKeyPart& Part) { return Part.CutsValues; });
}

bool TKDXBTree::SoleChild(const TKDXBTreePage& P, int32_t SessionID, int32_t EntryNo, const uint8_t* Key) const {
  const int32_t count = P.EntryCount();
  if (EntryNo < 0 || EntryNo >= count) return false;
  // Entry 0 of a node is no separator.
  const TEntryOrder compare = OrderOf(P, SessionID, Key, false);
  return (EntryNo < 1 || compare(EntryNo) > 0) && (EntryNo + 1 >= count || compare(EntryNo + 1) < 0);
}

bool TKDXBTree::SeekLeaf(TKDXBTreePage& P, int32_t SessionID, bool Forward, const uint8_t* Key, uint8_t Mode,
                         int32_t& Pos, int32_t From) {
  int32_t count = P.EntryCount();
  if (count == 0) return false;
  if (!Key || Mode == bsmNone) {
    Pos = Forward ? 0 : count - 1;
    return true;
  }
  // Every mode and direction wants one edge of the entries equal to Key:
  // the first of them (or where they would be) or the one past the last.
  const TEntryOrder compare = OrderOf(P, SessionID, Key, true);
  const bool fromFirst = Mode == bsmBelow || Mode == bsmAtOrAbove || (Mode == bsmEqual && Forward);
  bool equal = false;
  const int32_t edge = fromFirst ? LowerBoundFrom(From, count, compare, equal) : UpperBound(0, count, compare, equal);
  switch (Mode) {
    case bsmEqual:
      Pos = Forward ? edge : edge - 1;
      return equal;
    case bsmBelow:
      Pos = Forward ? 0 : edge - 1;
      return edge - 1 >= 0;
    case bsmAbove:
      Pos = Forward ? edge : count - 1;
      return edge < count;
    case bsmAtOrBelow:
      Pos = Forward ? 0 : edge - 1;
      return edge - 1 >= 0;
    case bsmAtOrAbove:
      Pos = Forward ? edge : count - 1;
      return edge < count;
    default:
      return false;
  }
}

bool TKDXBTree::SeekIn(int32_t SessionID, int32_t PageNo, bool Forward, const uint8_t* Key, uint8_t Mode,
                       TKDXKeyPath& Path, const TKDXKeyPath* Near) {
  CheckDepth(Path.LevelCount());
  if (Path.ContainsPage(PageNo))
    RaiseCircularLinks(PageNo, -1);
  Visit(PageNo);
  TKDXBTreePage p = Page();
  p.Load(SessionID, PageNo);
  int32_t count = p.EntryCount();
  // The entry Near took on this very page, where its search starts (-1:
  // none). Any start gives the same edge, so a tree changed since Near was
  // taken costs compares, never a wrong answer.
  const int32_t level = Path.LevelCount();
  const int32_t nearEntry =
      Near && level < Near->LevelCount() && Near->Levels()[level].PageNo == PageNo ? Near->Levels()[level].EntryNo : -1;
  if (p.IsLeaf()) {
    int32_t pos = 0;
    if (!SeekLeaf(p, SessionID, Forward, Key, Mode, pos, nearEntry)) {
      if (FPlace) {
        *FPlace = Path;
        FPlace->Push(PageNo, pos, count);
      }
      return false;
    }
    Path.Push(PageNo, pos, count);
    return true;
  }
  if (count == 0) return false;
  int32_t lo = 0, hi = count - 1;
  if (Key && Mode != bsmNone) {
    // Separators equal to Key run from first to past - 1 (none: first ==
    // past, where Key would go); entry 0 is no separator.
    const TEntryOrder compare = OrderOf(p, SessionID, Key, false);
    bool found = false, pastEqual = false;
    const int32_t first = LowerBoundFrom(nearEntry < 0 ? -1 : nearEntry + 1, count, compare, found, 1);
    const int32_t past = found ? UpperBound(first + 1, count, compare, pastEqual) : first;
    int32_t before = first - 1;    // child before the first equal separator / insertion position
    int32_t lastChild = past - 1;  // child of the last equal separator / insertion - 1
    // Node keys compare without reading records, so a truncated part makes
    // separators "equal" that are in fact below or above the key: then the
    // whole equal block stays a candidate for the strict modes too.
    bool coarse = found && KeysCut();
    switch (Mode) {
      case bsmEqual:
        lo = before;
        hi = lastChild;
        break;
      case bsmBelow:
        hi = coarse ? lastChild : before;
        break;
      case bsmAbove:
        lo = coarse ? before : lastChild;
        break;
      case bsmAtOrBelow:
        hi = lastChild;
        break;
      case bsmAtOrAbove:
        lo = before;
        break;
      default:
        break;
    }
    lo = std::max(lo, 0);
    hi = std::min(hi, count - 1);
  }
  // Only the candidate children are kept: the page is released before the
  // descent. Nearly every seek has one candidate, kept without a list.
  const int32_t single = lo == hi ? p.ChildAt(lo) : -1;
  if (lo != hi) FPlace = nullptr;
  std::vector<int32_t> children;
  if (lo < hi)
    for (int32_t i = lo; i <= hi; ++i) children.push_back(p.ChildAt(i));
  p.Release();
  for (int32_t step = 0; step <= hi - lo; ++step) {
    int32_t i = Forward ? lo + step : hi - step;
    Path.Push(PageNo, i, count);
    if (SeekIn(SessionID, lo == hi ? single : children[i - lo], Forward, Key, Mode, Path, Near)) return true;
    Path.Pop();
  }
  return false;
}

bool TKDXBTree::NextPath(int32_t SessionID, TKDXKeyPath& Path, const TKDXBTreePathCodes& Codes) {
  return StepPath(SessionID, Path, true, Codes);
}

bool TKDXBTree::PriorPath(int32_t SessionID, TKDXKeyPath& Path, const TKDXBTreePathCodes& Codes) {
  return StepPath(SessionID, Path, false, Codes);
}

// The deepest level that can move one entry on moves; every level below it
// goes to the neighbouring page of its own level, at its first (or last)
// entry.
bool TKDXBTree::StepPath(int32_t SessionID, TKDXKeyPath& Path, bool Forward, const TKDXBTreePathCodes& Codes) {
  if (Path.LevelCount() == 0)
    throw EKDXException(Forward ? Codes.NextNoLevels : Codes.PriorNoLevels, "Index error: invalid position");
  auto atEnd = [&](const TKDXKeyPathLevel& L) { return Forward ? L.EntryNo >= L.EntryCount - 1 : L.EntryNo <= 0; };
  int32_t level = Path.LevelCount() - 1;
  while (level >= 0 && atEnd(Path.Levels()[level])) --level;
  if (level < 0) return false;
  Path.SetEntryNo(level, Path.Levels()[level].EntryNo + (Forward ? 1 : -1));
  TKDXBTreePage p = Page();
  for (int32_t k = level + 1; k < Path.LevelCount(); ++k) {
    p.Load(SessionID, Path.Levels()[k].PageNo);
    int32_t neighbour = Forward ? p.NextPageNo() : p.PriorPageNo();
    if (neighbour == -1)
      throw EKDXException(Forward ? Codes.NextNoPage : Codes.PriorNoPage, "Index error: invalid page number");
    p.Load(SessionID, neighbour);
    Path.SetLevel(k, {neighbour, Forward ? 0 : p.EntryCount() - 1, p.EntryCount()});
  }
  return Forward ? Path.Leaf().EntryCount > 0 : Path.Leaf().EntryNo >= 0;
}

void TKDXBTree::ReadEntry(int32_t SessionID, const TKDXKeyPath& Path, uint8_t* Key, uint8_t* Ref,
                          TKDXPageHandle* Held) {
  TKDXBTreePage p = Page();
  const TKDXKeyPathLevel& leaf = Path.Leaf();
  if (Held)
    p.LoadHeld(SessionID, leaf.PageNo, *Held);
  else
    p.Load(SessionID, leaf.PageNo);
  if (!p.IsLeaf() || leaf.EntryNo < 0 || leaf.EntryNo >= p.EntryCount())
    RaiseIntegrity(20028, leaf.PageNo, leaf.EntryNo);
  if (Key) std::memcpy(Key, p.EntryAddress(leaf.EntryNo), p.KeySize());
  if (Ref) std::memcpy(Ref, p.RefAddress(leaf.EntryNo), p.RefSize());
  if (Held) p.Keep(*Held);
}

int32_t TKDXBTree::ScanEdgeLeaf(int32_t SessionID, bool Last, TKDXKeyPathLevel& Leaf, const TLeafScan& Scan) {
  Leaf = {};
  TKDXBTreePage p = Page();
  int32_t pageNo = FRootPageNo;
  for (int32_t depth = 0;; ++depth) {
    CheckDepth(depth);
    p.Load(SessionID, pageNo);
    const int32_t count = p.EntryCount();
    if (count == 0) return -1;
    if (p.IsLeaf()) {
      Leaf = {pageNo, Last ? count - 1 : 0, count};
      return Scan(p.EntryAddress(0), count, p.EntrySize(), p.KeySize());
    }
    pageNo = p.ChildAt(Last ? count - 1 : 0);
  }
}

void TKDXBTree::ScanLeaves(int32_t SessionID, const TLeafScan& Scan) {
  TKDXBTreePage p = Page();
  int32_t pageNo = FRootPageNo;
  for (int32_t depth = 0;; ++depth) {
    CheckDepth(depth);
    p.Load(SessionID, pageNo);
    if (p.IsLeaf()) break;
    if (p.EntryCount() == 0) return;
    pageNo = p.ChildAt(0);
  }
  for (;;) {
    const int32_t count = p.EntryCount();
    if (count > 0 && Scan(p.EntryAddress(0), count, p.EntrySize(), p.KeySize()) != 0) return;
    const int32_t next = p.NextPageNo();
    if (next == -1) return;
    p.Load(SessionID, next);
    if (!p.IsLeaf()) RaiseIntegrity(20028, next, -1);
  }
}

void TKDXBTree::WriteRef(int32_t SessionID, const TKDXKeyPath& Path, const uint8_t* Ref) {
  TKDXBTreePage p = Page();
  const TKDXKeyPathLevel& leaf = Path.Leaf();
  p.Load(SessionID, leaf.PageNo);
  if (!p.IsLeaf() || leaf.EntryNo < 0 || leaf.EntryNo >= p.EntryCount())
    RaiseIntegrity(20028, leaf.PageNo, leaf.EntryNo);
  p.SetRef(leaf.EntryNo, Ref);
  p.MarkModified();
}

bool TKDXBTree::AmendRef(int32_t SessionID, const TKDXKeyPathLevel& Leaf, const uint8_t* Key,
                         const TRefAmend& Amend) {
  if (Leaf.PageNo < 0) return false;
  TKDXBTreePage p = Page();
  p.Load(SessionID, Leaf.PageNo);
  if (!p.IsLeaf() || Leaf.EntryNo < 0 || Leaf.EntryNo >= p.EntryCount()) return false;
  if (std::memcmp(p.EntryAddress(Leaf.EntryNo), Key, static_cast<size_t>(p.KeySize())) != 0) return false;
  Amend(p.RefAddress(Leaf.EntryNo));
  p.MarkModified();
  return true;
}

int32_t TKDXBTree::PageEntryCount(int32_t SessionID, int32_t PageNo, int32_t* NextPageNo, int32_t* PriorPageNo) {
  TKDXBTreePage p = Page();
  p.Load(SessionID, PageNo);
  if (NextPageNo) *NextPageNo = p.NextPageNo();
  if (PriorPageNo) *PriorPageNo = p.PriorPageNo();
  return p.EntryCount();
}

// ---- integrity ----

void TKDXBTree::CheckIntegrity(int32_t SessionID) {
  if (FRootPageNo == -1) throw EKDXException(20119, "Invalid page number");
  TKDXKeyPath path;
  FVisitsLeft = VisitBudget;
  CheckPage(SessionID, FRootPageNo, path);
}

void TKDXBTree::CheckPage(int32_t SessionID, int32_t PageNo, TKDXKeyPath& Path) {
  CheckDepth(Path.LevelCount());
  Visit(PageNo);
  const bool truncated = KeysCut();
  TKDXBTreePage p = Page();
  p.Load(SessionID, PageNo);
  int32_t count = p.EntryCount();
  if (p.IsLeaf()) {
    for (int32_t i = 0; i + 1 < count; ++i) {
      int32_t c = FKeyRef.CompareKeys(p.EntryAddress(i), p.EntryAddress(i + 1), true, SessionID, p.RefAddress(i),
                                      p.RefAddress(i + 1));
      if (c > 0 || (c == 0 && !truncated && FKeyRef.CompareRefs(p.RefAddress(i), p.RefAddress(i + 1)) >= 0))
        RaiseIntegrity(20028, PageNo, i);
    }
    return;
  }
  std::vector<int32_t> children;
  std::vector<std::vector<uint8_t>> keys;
  for (int32_t i = 0; i < count; ++i) {
    children.push_back(p.ChildAt(i));
    keys.push_back(Bytes(p.EntryAddress(i), p.KeySize()));
  }
  p.Release();
  Path.Push(PageNo, 0, count);
  for (int32_t i = 0; i < count; ++i) {
    Path.SetEntryNo(Path.LevelCount() - 1, i);
    if (Path.ContainsPage(children[i]))
      RaiseCircularLinks(PageNo, i);
    int32_t next = 0, prior = 0;
    PageEntryCount(SessionID, children[i], &next, &prior);
    if (i > 0 && prior != children[i - 1]) RaiseLinks(20033, PageNo, i);
    if (i + 1 < count && next != children[i + 1]) RaiseLinks(20034, PageNo, i);
    if (i >= 2 && FKeyRef.CompareKeys(keys[i - 1].data(), keys[i].data(), false, SessionID, nullptr, nullptr) > 0)
      RaiseIntegrity(20029, PageNo, i);
    if (i >= 1) {
      std::vector<uint8_t> lastKey, lastRef, firstKey, firstRef;
      bool hasLast = EdgeEntry(SessionID, children[i - 1], true, lastKey, lastRef);
      bool hasFirst = EdgeEntry(SessionID, children[i], false, firstKey, firstRef);
      if (hasLast && FKeyRef.CompareKeys(lastKey.data(), keys[i].data(), false, SessionID, nullptr, nullptr) > 0)
        RaiseIntegrity(20030, PageNo, i);
      if (hasFirst && FKeyRef.CompareKeys(firstKey.data(), keys[i].data(), false, SessionID, nullptr, nullptr) < 0)
        RaiseIntegrity(20031, PageNo, i);
      if (hasLast && hasFirst && !truncated &&
          FKeyRef.CompareKeys(lastKey.data(), firstKey.data(), true, SessionID, lastRef.data(), firstRef.data()) ==
              0 &&
          FKeyRef.CompareRefs(lastRef.data(), firstRef.data()) >= 0)
        RaiseIntegrity(20194, PageNo, i);
    }
    CheckPage(SessionID, children[i], Path);
  }
  Path.Pop();
}

}  // namespace orrivane
