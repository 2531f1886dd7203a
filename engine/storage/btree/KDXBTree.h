// TKDXBTree: the page-level algorithms of a B+-tree of fixed-size entries:
// binary search with its modes, insertion with page splits, deletion with
// merges into a sibling (also across parents) and root collapse, seeks by
// search mode, path steps and the integrity check.
//
// All references to records (or page values) live in leaves; nodes hold
// separator keys and child page numbers; pages of one level are chained both
// ways. In a node, entry i >= 1 leads to the keys from key(i) on, entry 0 to
// everything below key(1); entry 0's key is no separator and every node
// search starts at entry 1. Entries with equal keys are ordered by their
// reference, also across pages, so (key, reference) names one entry.
//
// The root page never changes its number: a full root splits into two new
// children and stays the root; a root node left with one child takes over
// that child's content. There is no redistribution between siblings.
//
// The tree keeps no state between calls but its root page number; every page
// it loads is released before an operation returns.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "engine/storage/btree/KDXBTreeKeyRef.h"
#include "engine/storage/btree/KDXBTreePage.h"
#include "engine/storage/btree/KDXKeyPath.h"

namespace orrivane {

// Search modes of Seek, in key order.
enum TKDXBTreeSeekMode : uint8_t {
  bsmNone = 0,       // forward: the first entry; backward: the last
  bsmEqual = 1,
  bsmBelow = 2,
  bsmAbove = 3,
  bsmAtOrBelow = 4,
  bsmAtOrAbove = 5,
};

// The error codes a path step raises ("Index error: invalid position" for a
// path without levels, "Index error: invalid page number" for a level
// without a next or prior page); each index kind has its own.
struct TKDXBTreePathCodes {
  int32_t NextNoLevels;
  int32_t NextNoPage;
  int32_t PriorNoLevels;
  int32_t PriorNoPage;
};

class TKDXBTree {
 public:
  TKDXBTree(TKDXPageManager& PageManager, TKDXBTreeKeyRef& KeyRef) : FPageManager(PageManager), FKeyRef(KeyRef) {}

  // When a path was taken: the tree's count of its own changes (every page
  // it added, changed or deleted, a new root), and the session's view of the
  // page store (rollbacks, dropped caches, revalidated pages, another
  // process's commits: see TKDXPageView). A path taken at a stamp that is
  // still current (Current) leads through pages that read as they did, so
  // it needs no page loaded to be trusted.
  struct TStamp {
    uint64_t Changes = 0;
    TKDXPageView View;
    int32_t SessionID = 0;
    bool operator==(const TStamp&) const = default;
  };
  TStamp Stamp(int32_t SessionID) { return {FChanges, FPageManager.View(SessionID), SessionID}; }
  bool Current(int32_t SessionID, const TStamp& Taken) {
    return Taken.View.Trusted && Taken == Stamp(SessionID);
  }

  TKDXPageManager& PageManager() const { return FPageManager; }
  TKDXBTreeKeyRef& KeyRef() const { return FKeyRef; }

  // A new empty root leaf; its number becomes RootPageNo.
  void CreateRoot(int32_t SessionID);
  // Inserts (Key, Ref); a page that overflows splits.
  void Insert(int32_t SessionID, const uint8_t* Key, const uint8_t* Ref);
  struct TInsertHint;  // below
  // Insert along Place, a path SeekPlace gave: a unique key's check has
  // just descended to where the key goes, and the insert that follows need
  // not search each page again. Every level is checked on its page before
  // anything changes: the page the level names (the root first), its child
  // link to the next level, and that Key lies strictly between the entries
  // around the position (two key compares, a tie settled by the reference
  // as the insert's search settles it). Only then does the descent Insert
  // makes lead to the same position, so the entry and any split land
  // exactly where Insert puts them; otherwise (the tree changed, no place)
  // it is Insert. True when it went along Place.
  //
  // Taken, where given, is the stamp (Stamp) of when Place was found: while
  // it is current, Place's pages hold as they were and none of the checks
  // is needed, so only the leaf is loaded (and the nodes above a split).
  //
  // Follow, where given, is the hint of the SeekPlaceNear that found Place:
  // when the entry went in along the kept Place without a split, the hint
  // gets Place as its path and its nodes count as known (see TInsertHint),
  // so that the next check reads the leaf alone.
  bool InsertAt(int32_t SessionID, const TKDXKeyPath& Place, const uint8_t* Key, const uint8_t* Ref,
                const TStamp* Taken = nullptr, TInsertHint* Follow = nullptr);
  // What InsertNear (SeekPlaceNear) keeps from one insert (check) to the
  // next: the path the last one took, and whether the next one tries it. A
  // descent that ends in another leaf than the one before it says the keys
  // come in no order, so the next call does not pay for a try that would
  // fail.
  // Nodes is the stamp taken when Path's node levels last led to its leaf,
  // the insert (check) along them done: while it is current, no page of the
  // tree changed since, and a key the leaf settles (see SettledInLeaf) goes
  // in (is answered) without the nodes being read.
  struct TInsertHint {
    TKDXKeyPath Path;
    bool Try = false;
    std::optional<TStamp> Nodes;
  };
  // Insert for keys that come in or near order (an append by an increasing
  // key, a rebuild's sorted runs): when Hint's path still brings Key to the
  // same leaf (each node checked on its page as InsertAt checks it) the
  // descent is skipped, and the leaf is searched unless the key goes right
  // beside the last insert's entry; otherwise it is Insert. Either way
  // the entry lands where Insert puts it, and Hint gets the path this insert
  // took (none after a split). True when it went along the path.
  bool InsertNear(int32_t SessionID, TInsertHint& Hint, const uint8_t* Key, const uint8_t* Ref);
  // Removes exactly (Key, Ref); false when there is no such entry.
  bool Delete(int32_t SessionID, const uint8_t* Key, const uint8_t* Ref);
  // Deletes every page; with KeepRoot the root stays, an empty leaf.
  void Drop(int32_t SessionID, bool KeepRoot);
  // Order, links and separators of the whole tree: 20028-20034, 20194.
  void CheckIntegrity(int32_t SessionID);

  // Path on exactly (Key, Ref).
  bool FindEntry(int32_t SessionID, const uint8_t* Key, const uint8_t* Ref, TKDXKeyPath& Path);
  // Path on the first / last entry; false for an empty tree.
  bool First(int32_t SessionID, TKDXKeyPath& Path);
  bool Last(int32_t SessionID, TKDXKeyPath& Path);
  // Path on the first (Forward) or last entry qualifying by Mode against
  // Key (nullptr: every entry qualifies). Near, where given (not Path), is
  // the path of a seek made just before with a nearby key (seeks in key
  // order): on each page both descents meet, the search starts from the
  // entry Near took there instead of halving the whole page. The pages read
  // and the answer are those of the seek without it.
  // NearTaken, where given with Near, is the stamp (Stamp) of when Near was
  // found: while it is current Near's node levels still lead to its leaf,
  // and a forward bsmEqual seek whose key that leaf settles (SettledInLeaf)
  // reads the leaf alone (keys with cut parts excepted: their separators
  // compare otherwise than their entries). The answer is the same.
  bool Seek(int32_t SessionID, bool Forward, const uint8_t* Key, uint8_t Mode, TKDXKeyPath& Path,
            const TKDXKeyPath* Near = nullptr, const TStamp* NearTaken = nullptr);
  // The bsmEqual Seek (Forward as Seek takes it) for the entries equal to
  // Key, answered in the leaf of Near, a path to one of them, without a
  // descent from the root: only where that leaf also holds an entry past
  // them in the seek's direction, so that they cannot go on in the next
  // leaf. False where the leaf cannot tell; Path is then unchanged. Held,
  // where given, is a walk's held page (see ReadEntry): the leaf is taken
  // from it when it holds that page, and kept in it.
  bool SeekEqualInLeaf(int32_t SessionID, bool Forward, const uint8_t* Key, const TKDXKeyPath& Near,
                       TKDXKeyPath& Path, TKDXPageHandle* Held = nullptr);
  // Whether an entry has Key (a forward bsmEqual Seek; Found, where given,
  // gets that Seek's path). When none has, Place gets the path to where Key
  // would be inserted if the descent met a single candidate child in every
  // node (no levels otherwise), for InsertAt.
  bool SeekPlace(int32_t SessionID, const uint8_t* Key, TKDXKeyPath& Place, TKDXKeyPath* Found = nullptr);
  // SeekPlace for keys that come in or near order (a unique check per
  // append): when Hint's path still brings Key to the same leaf, each node
  // checked on its page (the child link, and Key strictly between the
  // separators around it, so that SeekPlace meets that single child too),
  // the descent is skipped and the leaf is searched from Hint's entry
  // outwards; otherwise it is SeekPlace. Either way the answer, Place and
  // Found are SeekPlace's, and Hint gets the leaf path this seek reached.
  // Along, where given, tells whether Hint's path held.
  bool SeekPlaceNear(int32_t SessionID, TInsertHint& Hint, const uint8_t* Key, TKDXKeyPath& Place,
                     TKDXKeyPath* Found = nullptr, bool* Along = nullptr);
  // One entry on along the leaves; false at the end.
  bool NextPath(int32_t SessionID, TKDXKeyPath& Path, const TKDXBTreePathCodes& Codes);
  bool PriorPath(int32_t SessionID, TKDXKeyPath& Path, const TKDXBTreePathCodes& Codes);
  // Key and / or reference of the leaf entry at the path's deepest level
  // (either may be nullptr); the path's level count is the caller's check.
  // Held, where given, keeps the leaf for the walk's next entry (see
  // TKDXBTreePage::LoadHeld): a step within a leaf asks no page store.
  void ReadEntry(int32_t SessionID, const TKDXKeyPath& Path, uint8_t* Key, uint8_t* Ref,
                 TKDXPageHandle* Held = nullptr);
  // Descends to the first (Last: the last) leaf and hands its entries to
  // Scan in one call: Count entries of EntrySize bytes from Entries, each a
  // key of KeySize bytes and then its reference. Returns what Scan returns,
  // -1 when a page on the way has no entries. Leaf gets the leaf's page and
  // entry count (page -1 when none was reached). The leaf is read once, and
  // the scan over its entries costs no call per entry.
  using TLeafScan = std::function<int32_t(const uint8_t* Entries, int32_t Count, int32_t EntrySize, int32_t KeySize)>;
  int32_t ScanEdgeLeaf(int32_t SessionID, bool Last, TKDXKeyPathLevel& Leaf, const TLeafScan& Scan);
  // Hands every leaf's entries to Scan, leaf by leaf in key order (along
  // the leaves' chain from the first), each leaf read once; stops after a
  // leaf for which Scan returns nonzero. Empty leaves are passed over.
  void ScanLeaves(int32_t SessionID, const TLeafScan& Scan);
  void WriteRef(int32_t SessionID, const TKDXKeyPath& Path, const uint8_t* Ref);
  // Changes in place the reference of the entry at Leaf (a path's deepest
  // level) if that is a leaf entry whose key bytes are Key, with one read of
  // the leaf: Amend gets the reference and may throw before changing it (the
  // page is then left unmarked). False, with nothing changed, when Leaf
  // names no such entry (a position kept from an earlier walk that no longer
  // holds it).
  using TRefAmend = std::function<void(uint8_t* Ref)>;
  bool AmendRef(int32_t SessionID, const TKDXKeyPathLevel& Leaf, const uint8_t* Key, const TRefAmend& Amend);
  // The entry count of a page (for walks along the leaves).
  int32_t PageEntryCount(int32_t SessionID, int32_t PageNo, int32_t* NextPageNo = nullptr,
                         int32_t* PriorPageNo = nullptr);

  // -1 until CreateRoot, or until the owner names the root its definition
  // keeps.
  int32_t RootPageNo() const { return FRootPageNo; }
  void SetRootPageNo(int32_t PageNo) {
    FRootPageNo = PageNo;
    ++FChanges;
  }

 private:
  int32_t FRootPageNo = -1;
  struct TPending;
  TKDXBTreePage Page() { return TKDXBTreePage(FPageManager, FKeyRef, &FChanges); }
  // What a search within one page looks for: entries equal to Key (and,
  // with a Ref, that exact entry) from entry Start on, before entry End (-1:
  // the page's end). Without FullCompare node keys compare without reading
  // records.
  struct TPageProbe {
    const uint8_t* Key = nullptr;
    const uint8_t* Ref = nullptr;
    int32_t Start = 0;
    bool FullCompare = true;
    int32_t End = -1;
  };
  // The order of a sought key against the entries of one page (-1, 0, 1
  // by entry number), compared as a search within that page compares.
  struct TEntryOrder {
    TKDXBTreeKeyRef& KeyRef;
    const uint8_t* First;
    int32_t EntrySize;
    int32_t KeySize;
    bool Leaf;
    const uint8_t* Key;
    bool FullCompare;
    int32_t SessionID;
    bool Plain;  // the layout's ComparePlain orders the keys
    int32_t operator()(int32_t EntryNo) const;
  };
  TEntryOrder OrderOf(const TKDXBTreePage& P, int32_t SessionID, const uint8_t* Key, bool FullCompare) const;
  // 1 found, 2 not found, 5 empty page. Found: one of the entries equal;
  // not found: the insertion position.
  int Search(TKDXBTreePage& P, int32_t SessionID, const TPageProbe& Probe, int32_t& Pos);
  int32_t CompareEntryRef(TKDXBTreePage& P, int32_t SessionID, const uint8_t* Key, const uint8_t* Ref, int32_t EntryNo);
  int32_t ChildIndex(TKDXBTreePage& P, int32_t SessionID, const uint8_t* Key, const uint8_t* Ref);
  // Insert from PageNo at Depth down; a Taken path gets each level passed.
  TPending InsertInto(int32_t SessionID, int32_t PageNo, const uint8_t* Key, const uint8_t* Ref, int32_t Depth,
                      TKDXKeyPath* Taken);
  // The leaf step of an insert: Leaf's search gives the position. A Taken
  // path gets the leaf's level when the leaf took the entry without a split
  // and is cleared otherwise.
  TPending PutSearched(int32_t SessionID, TKDXBTreePage& Leaf, int32_t Level, const uint8_t* Key, const uint8_t* Ref,
                       TKDXKeyPath* Taken);
  TPending PutEntry(int32_t SessionID, TKDXBTreePage& P, int32_t Pos, const uint8_t* Key, const uint8_t* Ref);
  // InsertAt from Place's level Level down; false, with nothing changed,
  // when a level does not hold (see InsertAt). With Taken (InsertNear) the
  // leaf's position is searched, not checked, and recorded in Taken.
  bool InsertAlong(int32_t SessionID, const TKDXKeyPath& Place, int32_t Level, const uint8_t* Key, const uint8_t* Ref,
                   TPending& Pending, TKDXKeyPath* Taken);
  // InsertAt along a Place whose stamp is current: the entry goes to the
  // leaf's position, a split's separator to each parent's. False, with
  // nothing changed, when loading the leaf moved the session's view.
  bool InsertKept(int32_t SessionID, const TKDXKeyPath& Place, const TStamp& Taken, const uint8_t* Key,
                  const uint8_t* Ref, TInsertHint* Follow);
  // SeekAlong for a Near whose nodes are known at the current stamp Nodes:
  // only the leaf is read. AlongOffRoot when loading it moved the session's
  // view or the leaf does not settle Key.
  int SeekInHeldLeaf(int32_t SessionID, const TKDXKeyPath& Near, const TStamp& Nodes, const uint8_t* Key,
                     TKDXKeyPath& Place, TKDXKeyPath& Found);
  // InsertNear along a Path whose nodes are known at the current stamp
  // Nodes: only the leaf is read, the entry goes where its search puts it, a
  // split's separator to each parent's, and Path gets the leaf position
  // (see RecordLeaf). False, with nothing changed, when loading the leaf
  // moved the session's view or the leaf does not settle the key.
  bool InsertInHeldLeaf(int32_t SessionID, TKDXKeyPath& Path, const TStamp& Nodes, const uint8_t* Key,
                        const uint8_t* Ref);
  // Whether the descent from the root, whatever the separators above, brings
  // an entry to Leaf when the leaf's search puts it at Pos: strictly between
  // two of its entries (every entry of a leaf descends to it, and each
  // node's choice keeps the entries' order), after the last entry of the
  // last leaf, or before the first of the first.
  static bool SettledInLeaf(const TKDXBTreePage& Leaf, int32_t Pos);
  // A split below level Level of Place goes up: the separator to each parent
  // at its position after the child, until a parent takes it whole.
  void CarrySplit(int32_t SessionID, const TKDXKeyPath& Place, int32_t Level, TPending Pending);
  // Whether (Key, Ref) lies strictly between the entries around EntryNo of
  // P as the search of an insert compares (OrderAt): in a leaf, the
  // insertion position EntryNo; in a node, child EntryNo. Then that search
  // gives EntryNo too.
  bool Brackets(TKDXBTreePage& P, int32_t SessionID, int32_t EntryNo, const uint8_t* Key, const uint8_t* Ref);
  // SeekPlaceNear along Near's pages: AlongFound (Found gets the path),
  // AlongMissed (Place gets the path), or where Near did not hold: at the
  // root (or its pages no longer have Near's shape) or at a level below.
  static constexpr int AlongFound = 1, AlongMissed = 0, AlongOffRoot = -1, AlongOffBelow = -2;
  int SeekAlong(int32_t SessionID, const TKDXKeyPath& Near, const uint8_t* Key, TKDXKeyPath& Place,
                TKDXKeyPath& Found);
  // Whether a seek for Key in node P meets child EntryNo alone: Key lies
  // strictly between the separators around it under the node compare.
  bool SoleChild(const TKDXBTreePage& P, int32_t SessionID, int32_t EntryNo, const uint8_t* Key) const;
  // Whether some part of the layout may lose bytes in a stored key (see
  // TKDXKeyPart::CutsValues): equal separators may then stand for entries
  // below or above a key.
  bool KeysCut() const;
  // The order of (Compare's key, Ref) against entry EntryNo of P as the
  // insert's search compares them: Compare (OrderOf P, in full in a leaf),
  // a tie settled by the reference, in a node against the child's first
  // entry (-1, 1; 0 only for the very entry).
  int32_t OrderAt(TKDXBTreePage& P, const TEntryOrder& Compare, int32_t EntryNo, const uint8_t* Ref);
  // Where the search of Leaf puts (Key, Ref), found from entry Last
  // outwards: a few compares when the key goes near Last.
  int32_t SearchFrom(TKDXBTreePage& Leaf, int32_t SessionID, int32_t Last, const uint8_t* Key, const uint8_t* Ref);
  // Taken gets Leaf's level at Pos when the leaf took the entry without a
  // split (it held CountBefore entries), and is cleared otherwise.
  static void RecordLeaf(const TKDXBTreePage& Leaf, int32_t Level, int32_t Pos, int32_t CountBefore,
                         TKDXKeyPath& Taken);
  void SplitRoot(int32_t SessionID, TKDXBTreePage& Root, const std::vector<uint8_t>& Entries, int32_t Total,
                 int32_t Half);
  bool BelowHalf(const TKDXBTreePage& P) const;
  // The prior (Prior) or next link of PageNo becomes Target; nothing for -1.
  void Relink(int32_t SessionID, int32_t PageNo, bool Prior, int32_t Target);
  void SetKeyAt(int32_t SessionID, int32_t PageNo, int32_t EntryNo, const uint8_t* Key);
  void TryMerge(int32_t SessionID, TKDXKeyPath& Path, int32_t Level);
  void RemoveFromParent(int32_t SessionID, TKDXKeyPath& Path, int32_t Level, int32_t EntryNo);
  void CollapseRoot(int32_t SessionID);
  // First / last leaf entry of the subtree under PageNo; false when empty.
  bool EdgeEntry(int32_t SessionID, int32_t PageNo, bool Last, std::vector<uint8_t>& Key, std::vector<uint8_t>& Ref);
  void DropPage(int32_t SessionID, int32_t PageNo, bool KeepRoot, int32_t Depth);
  bool EdgePath(int32_t SessionID, int32_t PageNo, bool Last, TKDXKeyPath& Path);
  bool StepPath(int32_t SessionID, TKDXKeyPath& Path, bool Forward, const TKDXBTreePathCodes& Codes);
  bool SeekIn(int32_t SessionID, int32_t PageNo, bool Forward, const uint8_t* Key, uint8_t Mode, TKDXKeyPath& Path,
              const TKDXKeyPath* Near = nullptr);
  // From: an entry near the one sought, where the search starts (-1: none).
  bool SeekLeaf(TKDXBTreePage& P, int32_t SessionID, bool Forward, const uint8_t* Key, uint8_t Mode, int32_t& Pos,
                int32_t From = -1);
  void CheckPage(int32_t SessionID, int32_t PageNo, TKDXKeyPath& Path);

  // Seeks and the integrity check may try several subtrees; on a damaged
  // tree whose nodes share children that could take exponential time, so
  // each call may load at most this many pages.
  static constexpr int64_t VisitBudget = 1 << 20;
  void Visit(int32_t PageNo);

  TKDXPageManager& FPageManager;
  TKDXBTreeKeyRef& FKeyRef;
  int64_t FVisitsLeft = 0;
  // Every change to the tree's pages counts here (see TStamp).
  uint64_t FChanges = 0;
  // During SeekPlace: where a missed key's place goes, nullptr once a node
  // offers more than one candidate child.
  TKDXKeyPath* FPlace = nullptr;
  // The first entry of a child whose separator ties with a sought key.
  std::vector<uint8_t> FEdgeKey, FEdgeRef;
};

}  // namespace orrivane
