// A place found for a key (a unique check's) and kept for the insert that
// follows goes without its pages checked only while the tree's stamp is what
// it was when the place was found. Each case changes the tree (or the
// session's view of it) between the two in another way: the insert must land
// where a plain insert puts it, and the tree must stay whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/storage/btree/KDXBTree.h"
#include "engine/storage/table/index/KDXRecordKeyRef.h"
#include "engine/storage/table/record/KDXRecordBuffer.h"
#include "tests/storage/MemoryPageStore.h"
#include "tests/support/StorageTestIds.h"

namespace orrivane {
namespace {

using testing::MapRecordManager;
using testing::MemoryPageStore;
using testing::Session;

constexpr int32_t OtherSession = Session + 1;

// A tree of one integer column whose leaves hold six entries: a few dozen
// keys make three levels.
struct Tree {
  TKDXFieldDefs Fields;
  TKDXIndexDef Index;
  int32_t BufferSize = 0;
  std::unique_ptr<MapRecordManager> Records;
  TKDXRecordKeyRef KeyRef;
  std::unique_ptr<MemoryPageStore> Store;
  std::unique_ptr<TKDXBTree> BTree;
  std::multiset<int32_t> Model;  // the keys the tree must hold

  Tree() {
    Fields.AddFieldDef()->SetName("A");
    Fields.GetFieldDef(0)->SetDataType(aftInteger, 0);
    Fields.CalculateOffsets();
    BufferSize = Fields.GetRecordBufferSize() + RecordBufferTrailerSize;
    Index.SetColumnCount(1);
    Index.GetColumn(0) = {"A", false, false, TKDXIndexColumn::DefaultMaxIndexedSize};
    Records = std::make_unique<MapRecordManager>(BufferSize);
    KeyRef.Init(Index, Fields, Records.get());
    const int32_t leafEntry = KeyRef.KeySize() + KeyRef.RefSize();
    Store = std::make_unique<MemoryPageStore>(static_cast<uint16_t>(DiskPageHeaderSize + BTreeHeaderSize + 6 * leafEntry));
    BTree = std::make_unique<TKDXBTree>(*Store, KeyRef);
    BTree->CreateRoot(Session);
  }

  std::vector<uint8_t> Key(int32_t A) {
    std::vector<uint8_t> record(BufferSize, 0), key(KeyRef.KeySize());
    SetFieldData(0, Fields, &A, record.data());
    KeyRef.BuildKey(record.data(), key.data());
    return key;
  }
  // Each key's record identifier is made from the key itself.
  static std::vector<uint8_t> Ref(int32_t A) {
    std::vector<uint8_t> ref(RecordIDSize);
    WriteRecordID(ref.data(), TKDXRecordID{A + 1, 0});
    return ref;
  }
  void Insert(int32_t A) {
    BTree->Insert(Session, Key(A).data(), Ref(A).data());
    Model.insert(A);
  }
  void Delete(int32_t A) {
    ASSERT_TRUE(BTree->Delete(Session, Key(A).data(), Ref(A).data()));
    Model.erase(Model.find(A));
  }
  std::vector<int32_t> Walk() {
    static constexpr TKDXBTreePathCodes codes{20069, 20070, 20069, 20071};
    std::vector<int32_t> out;
    TKDXKeyPath path;
    for (bool ok = BTree->First(Session, path); ok; ok = BTree->NextPath(Session, path, codes)) {
      uint8_t ref[RecordIDSize];
      BTree->ReadEntry(Session, path, nullptr, ref);
      out.push_back(ReadRecordID(ref).PageNo - 1);
    }
    return out;
  }
  int32_t Depth() {
    TKDXKeyPath path;
    return BTree->First(Session, path) ? path.LevelCount() : 0;
  }
  int32_t LeafOf(int32_t A) {
    TKDXKeyPath path;
    return BTree->FindEntry(Session, Key(A).data(), Ref(A).data(), path) ? path.Leaf().PageNo : -1;
  }
  // Whether the tree is whole and holds the model's keys; each case on its
  // own: a tree left broken ends only its own case.
  void ExpectWhole() {
    try {
      BTree->CheckIntegrity(Session);
    } catch (const EKDXException& E) {
      ADD_FAILURE() << E.what();
      return;
    }
    EXPECT_EQ(Walk(), std::vector<int32_t>(Model.begin(), Model.end()));
  }
};

struct KeptCase {
  std::string Name;
  int32_t Keys;                              // 10, 20, ... committed first
  std::function<void(Tree&)> Before;         // before the place is found
  std::function<void(Tree&)> Meanwhile;      // between the place and the insert
  bool Kept;                                 // whether the stamp still holds
};

TEST(KDXBTreeKeptPath, AChangeBetweenPlaceAndInsertIsNeverMissed) {
  auto none = [](Tree&) {};
  const std::vector<KeptCase> cases = {
      {"nothing between", 40, none, none, true},
      {"nothing between, one leaf", 3, none, none, true},
      {"insert beside the place", 40, none, [](Tree& T) { T.Insert(204); }, false},
      {"delete beside the place", 40, none, [](Tree& T) { T.Delete(200); }, false},
      {"split of the place's leaf", 40, none,
       [](Tree& T) {
         for (int32_t a : {201, 202, 203, 204, 206, 207}) T.Insert(a);
       },
       false},
      {"merge of the place's leaf", 40, none,
       [](Tree& T) {
         for (int32_t a = 150; a <= 260; a += 10) T.Delete(a);
       },
       false},
      {"root collapse", 40, none,
       [](Tree& T) {
         for (int32_t a = 10; a <= 400; a += 10)
           if (a != 200 && a != 210) T.Delete(a);
       },
       false},
      {"root split", 3, none,
       [](Tree& T) {
         for (int32_t a : {1, 2, 3, 4, 5, 6}) T.Insert(a);
       },
       false},
      {"rollback", 40, [](Tree& T) { T.Insert(204); },
       [](Tree& T) {
         T.Store->RollbackSession(Session);
         T.Model.erase(204);
       },
       false},
  };
  for (const KeptCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Tree t;
    for (int32_t i = 1; i <= c.Keys; ++i) t.Insert(i * 10);
    t.Store->CommitSession(Session);
    if (c.Keys == 40) {
      ASSERT_EQ(t.Depth(), 3);
    }
    c.Before(t);
    const int32_t x = c.Keys == 40 ? 205 : 15;
    TKDXKeyPath place;
    ASSERT_FALSE(t.BTree->SeekPlace(Session, t.Key(x).data(), place));
    ASSERT_GT(place.LevelCount(), 0);
    const TKDXBTree::TStamp taken = t.BTree->Stamp(Session);
    c.Meanwhile(t);
    EXPECT_EQ(t.BTree->Current(Session, taken), c.Kept);
    t.BTree->InsertAt(Session, place, t.Key(x).data(), Tree::Ref(x).data(), &taken);
    t.Model.insert(x);
    t.ExpectWhole();
  }
}

struct NearCase {
  std::string Name;
  // The first key of the two inserted near each other: the last key (400),
  // the first (10), or a key whose leaf goes on (or ends) right after it.
  enum { Last, First, InsideLeaf, EndOfLeaf } After;
  int32_t Step;                          // the second key: the first + Step
  std::function<void(Tree&)> Meanwhile;  // between the two inserts
  bool LeafOnly;                         // whether the second reads its leaf alone
};

// An insert by key near the one before it reads the leaf alone while the
// tree is as that insert left it and the leaf itself shows that the descent
// from the root would bring the key there: between two of its entries, past
// the last one of the last leaf, before the first of the first. Otherwise
// the nodes are read again. Either way the entry lands where a plain
// insert puts it.
TEST(KDXBTreeKeptPath, AnInsertNearTheLastReadsItsLeafAloneOnlyWhileTheNodesHold) {
  auto none = [](Tree&) {};
  const std::vector<NearCase> cases = {
      {"between two entries of the leaf", NearCase::InsideLeaf, 1, none, true},
      {"past the last entry of the last leaf", NearCase::Last, 1, none, true},
      {"before the first entry of the first leaf", NearCase::First, -2, none, true},
      {"past the last entry of another leaf", NearCase::EndOfLeaf, 1, none, false},
      {"another insert between", NearCase::InsideLeaf, 1, [](Tree& T) { T.Insert(5); }, false},
      {"a delete between", NearCase::InsideLeaf, 1, [](Tree& T) { T.Delete(10); }, false},
      {"a rollback between", NearCase::InsideLeaf, 1,
       [](Tree& T) {
         T.Store->RollbackSession(Session);
         T.Model = std::multiset<int32_t>();
         for (int32_t i = 1; i <= 40; ++i) T.Model.insert(i * 10);
       },
       false},
      {"a dropped cache between", NearCase::InsideLeaf, 1,
       [](Tree& T) {
         T.Store->CommitSession(Session);
         T.Store->DropUnusedCachedPages();
       },
       false},
  };
  for (const NearCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Tree t;
    for (int32_t i = 1; i <= 40; ++i) t.Insert(i * 10);
    t.Store->CommitSession(Session);
    ASSERT_EQ(t.Depth(), 3);
    int32_t first = c.After == NearCase::Last ? 401 : 7;
    if (c.After == NearCase::InsideLeaf || c.After == NearCase::EndOfLeaf)
      for (int32_t a = 20; a < 400; a += 10)
        if ((t.LeafOf(a) == t.LeafOf(a + 10)) == (c.After == NearCase::InsideLeaf)) {
          first = a + 1;
          break;
        }
    TKDXBTree::TInsertHint hint;
    for (int32_t a : {first, first + c.Step}) {
      if (a != first) c.Meanwhile(t);
      t.Store->Asked.clear();
      t.Store->CountAsked = a != first;
      t.BTree->InsertNear(Session, hint, t.Key(a).data(), Tree::Ref(a).data());
      t.Store->CountAsked = false;
      t.Model.insert(a);
      // Neither insert splits a leaf: the path each leaves holds.
      ASSERT_TRUE(hint.Nodes.has_value());
    }
    EXPECT_EQ(t.Store->Asked.size() == 1, c.LeafOnly) << t.Store->Asked.size() << " pages";
    t.ExpectWhole();
  }
}

// A place kept across a commit of the same session stays current (its pages
// read as they did), and one kept across a dropped cache does not.
TEST(KDXBTreeKeptPath, CommitKeepsAndADroppedCacheEndsTheStamp) {
  Tree t;
  for (int32_t i = 1; i <= 40; ++i) t.Insert(i * 10);
  const TKDXBTree::TStamp beforeCommit = t.BTree->Stamp(Session);
  t.Store->CommitSession(Session);
  EXPECT_TRUE(t.BTree->Current(Session, beforeCommit));
  EXPECT_FALSE(t.BTree->Current(OtherSession, beforeCommit));
  t.Store->DropUnusedCachedPages();
  EXPECT_FALSE(t.BTree->Current(Session, beforeCommit));
}

// The levels of a path as (page, entry, entry count).
std::vector<std::tuple<int32_t, int32_t, int32_t>> Levels(const TKDXKeyPath& Path) {
  std::vector<std::tuple<int32_t, int32_t, int32_t>> out;
  for (int32_t i = 0; i < Path.LevelCount(); ++i)
    out.emplace_back(Path.Levels()[i].PageNo, Path.Levels()[i].EntryNo, Path.Levels()[i].EntryCount);
  return out;
}

// Unique checks each followed by its insert along the place found, as an
// append checks its key: the check that reads its leaf alone (the nodes
// known since the insert before) answers as the full seek does, with the
// same place and found path, through keys in and out of order, keys found,
// inserts and deletes that go round the check, commits, rollbacks and a
// dropped cache. The trees stay alike.
TEST(KDXBTreeKeptPath, AUniqueCheckAfterTheInsertBeforeItReadsItsLeafAloneAndAnswersAsAFullSeek) {
  Tree full, near;
  std::mt19937 rng(20261215);
  TKDXBTree::TInsertHint hint;
  int32_t leafAlone = 0, read = 0, found = 0;
  for (Tree* t : {&full, &near}) t->Store->CommitSession(Session);
  for (int32_t step = 0; step < 3000; ++step) {
    const uint32_t pick = rng() % 100;
    if (pick < 4 && !full.Model.empty()) {
      const int32_t a = *std::next(full.Model.begin(), static_cast<ptrdiff_t>(rng() % full.Model.size()));
      full.Delete(a);
      near.Delete(a);
      continue;
    }
    if (pick < 6) {
      const int32_t a = static_cast<int32_t>(rng() % 5000);
      if (full.Model.count(a)) continue;  // an entry is unique by its reference
      full.Insert(a);
      near.Insert(a);
      continue;
    }
    if (pick < 8) {
      for (Tree* t : {&full, &near}) t->Store->CommitSession(Session);
      if (pick == 7) near.Store->DropUnusedCachedPages();
      continue;
    }
    if (pick == 8) {
      for (Tree* t : {&full, &near}) t->Store->RollbackSession(Session);
      full.Model = near.Model = [&] {
        std::multiset<int32_t> kept;
        for (int32_t a : full.Walk()) kept.insert(a);
        return kept;
      }();
      continue;
    }
    // Mostly ascending, some scattered, some already there.
    const int32_t a = pick < 70 ? 2 * step : pick < 85 ? static_cast<int32_t>(rng() % 6000)
                                                     : (full.Model.empty() ? 1 : *full.Model.rbegin());
    TKDXKeyPath wantPlace, wantFound, gotPlace, gotFound;
    const bool want = full.BTree->SeekPlace(Session, full.Key(a).data(), wantPlace, &wantFound);
    near.Store->Asked.clear();
    near.Store->CountAsked = true;
    const bool got = near.BTree->SeekPlaceNear(Session, hint, near.Key(a).data(), gotPlace, &gotFound);
    near.Store->CountAsked = false;
    ASSERT_EQ(got, want) << "step " << step;
    ASSERT_EQ(Levels(gotPlace), Levels(wantPlace)) << "step " << step;
    ASSERT_EQ(Levels(gotFound), Levels(wantFound)) << "step " << step;
    (near.Store->Asked.size() == 1 ? leafAlone : read)++;
    if (want) {
      ++found;
      continue;
    }
    const TKDXBTree::TStamp taken = near.BTree->Stamp(Session);
    full.BTree->InsertAt(Session, wantPlace, full.Key(a).data(), Tree::Ref(a).data());
    near.BTree->InsertAt(Session, gotPlace, near.Key(a).data(), Tree::Ref(a).data(), &taken, &hint);
    full.Model.insert(a);
    near.Model.insert(a);
  }
  near.ExpectWhole();
  EXPECT_EQ(near.Walk(), full.Walk());
  EXPECT_GE(near.Depth(), 3);
  // Both ways were taken (six entries a leaf: a split every few appends
  // sends the next check down from the root), and keys were found.
  EXPECT_GT(leafAlone, 400) << read;
  EXPECT_GT(read, 100) << leafAlone;
  EXPECT_GT(found, 50);
}

// A seek of a sequence in key order (an IN list) given the path of the seek
// before it and the stamp taken after that seek.
struct SoughtCase {
  std::string Name;
  int32_t First;                         // the key of the seek before (found)
  int32_t Second;                        // the key sought
  bool Forward;
  uint8_t Mode;
  std::function<void(Tree&)> Meanwhile;  // between the two seeks
  int32_t Session;                       // of the second seek
  std::optional<bool> LeafOnly;          // whether it reads its leaf alone
};

// The answer of a seek: whether it found an entry, and its path.
struct Sought {
  bool Found;
  std::vector<std::tuple<int32_t, int32_t, int32_t>> Path;
  bool operator==(const Sought&) const = default;
};

// While the tree is as the seek before left it, a forward equality seek
// whose key Near's leaf settles reads that leaf alone: between two of its
// entries, at its first or last, before the first entry of the first leaf,
// past the last of the last. Otherwise, or after any change, another
// session, another mode or direction, it descends from the root. Either way
// it answers as a seek without Near does. The tree's pages stay the
// session's own (uncommitted): this store revalidates every committed page
// it hands out, which moves the session's view.
TEST(KDXBTreeKeptPath, ASeekAfterTheOneBeforeItReadsItsLeafAloneOnlyWhileTheNodesHold) {
  auto none = [](Tree&) {};
  // 10 .. 400 by 10 (three levels, six entries a leaf), and 205 eight times
  // (its entries span leaves).
  const std::vector<SoughtCase> cases = {
      {"the next key of the leaf", 20, 30, true, bsmEqual, none, Session, true},
      {"an absent key within the leaf", 20, 25, true, bsmEqual, none, Session, true},
      {"the same key", 30, 30, true, bsmEqual, none, Session, true},
      {"the first entry of the first leaf", 20, 10, true, bsmEqual, none, Session, true},
      {"below the first entry of the first leaf", 10, 5, true, bsmEqual, none, Session, true},
      {"the last entry of the last leaf", 390, 400, true, bsmEqual, none, Session, true},
      {"past the last entry of the last leaf", 400, 405, true, bsmEqual, none, Session, true},
      {"a key of a later leaf", 20, 300, true, bsmEqual, none, Session, false},
      {"past the last entry of another leaf", 10, 0, true, bsmEqual, none, Session, std::nullopt},
      {"a key whose entries span leaves", 200, 205, true, bsmEqual, none, Session, std::nullopt},
      {"the key after entries that span leaves", 205, 210, true, bsmEqual, none, Session, std::nullopt},
      {"backward", 20, 30, false, bsmEqual, none, Session, false},
      {"at or above", 20, 30, true, bsmAtOrAbove, none, Session, false},
      {"another session", 20, 30, true, bsmEqual, [](Tree& T) { T.Store->CommitSession(Session); }, OtherSession,
       false},
      {"an insert between", 20, 30, true, bsmEqual, [](Tree& T) { T.Insert(27); }, Session, false},
      {"a delete between", 20, 30, true, bsmEqual, [](Tree& T) { T.Delete(400); }, Session, false},
      {"a split of the leaf between", 20, 30, true, bsmEqual,
       [](Tree& T) {
         for (int32_t a : {21, 22, 23, 24, 26, 27, 28}) T.Insert(a);
       },
       Session, false},
      {"a rollback between", 20, 30, true, bsmEqual,
       [](Tree& T) {
         T.Store->CommitSession(Session);
         T.Insert(31);
         T.Store->RollbackSession(Session);
       },
       Session, false},
      {"a commit and a dropped cache between", 20, 30, true, bsmEqual,
       [](Tree& T) {
         T.Store->CommitSession(Session);
         T.Store->DropUnusedCachedPages();
       },
       Session, false},
  };
  for (const SoughtCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Tree t;
    for (int32_t i = 1; i <= 40; ++i) t.Insert(i * 10);
    for (int32_t i = 0; i < 8; ++i) t.BTree->Insert(Session, t.Key(205).data(), Tree::Ref(1000 + i).data());
    ASSERT_EQ(t.Depth(), 3);
    TKDXKeyPath near;
    ASSERT_TRUE(t.BTree->Seek(Session, true, t.Key(c.First).data(), bsmEqual, near));
    const TKDXBTree::TStamp taken = t.BTree->Stamp(Session);
    c.Meanwhile(t);
    TKDXKeyPath want, got;
    const bool wantFound = t.BTree->Seek(c.Session, c.Forward, t.Key(c.Second).data(), c.Mode, want);
    t.Store->Asked.clear();
    t.Store->CountAsked = true;
    const bool gotFound = t.BTree->Seek(c.Session, c.Forward, t.Key(c.Second).data(), c.Mode, got, &near, &taken);
    t.Store->CountAsked = false;
    EXPECT_EQ((Sought{gotFound, Levels(got)}), (Sought{wantFound, Levels(want)}));
    if (c.LeafOnly) {
      EXPECT_EQ(t.Store->Asked.size() == 1, *c.LeafOnly) << t.Store->Asked.size() << " pages";
    }
  }
}

// Sorted runs of seeks, each given the path and stamp of the one before it
// as an IN list's seeks are, between inserts, deletes, commits, rollbacks
// and dropped caches: every answer is the one of a seek without them.
TEST(KDXBTreeKeptPath, SortedRunsOfSeeksAnswerAsSeeksFromTheRoot) {
  Tree t;
  std::mt19937 rng(20261216);
  int32_t leafAlone = 0, read = 0, found = 0;
  t.Store->CommitSession(Session);
  for (int32_t round = 0; round < 300; ++round) {
    for (int32_t change = static_cast<int32_t>(rng() % 8); change > 0; --change) {
      const uint32_t pick = rng() % 10;
      if (pick < 6) {
        const int32_t a = static_cast<int32_t>(rng() % 3000);
        t.BTree->Insert(Session, t.Key(a).data(), Tree::Ref(static_cast<int32_t>(rng() % 100000)).data());
      } else if (pick < 8) {
        TKDXKeyPath first;
        uint8_t key[64], ref[RecordIDSize];
        if (!t.BTree->First(Session, first)) continue;
        t.BTree->ReadEntry(Session, first, key, ref);
        t.BTree->Delete(Session, key, ref);
      } else if (pick == 8) {
        t.Store->CommitSession(Session);
      } else {
        t.Store->RollbackSession(Session);
      }
    }
    if (round % 7 == 0) t.Store->DropUnusedCachedPages();
    // A run of keys in order, some absent, some repeated, some past the ends.
    std::vector<int32_t> keys;
    for (int32_t i = 0; i < 12; ++i) keys.push_back(static_cast<int32_t>(rng() % 3100) - 50);
    std::sort(keys.begin(), keys.end());
    TKDXKeyPath near;
    TKDXBTree::TStamp taken;
    for (int32_t a : keys) {
      TKDXKeyPath want, got;
      const bool wantFound = t.BTree->Seek(Session, true, t.Key(a).data(), bsmEqual, want);
      t.Store->Asked.clear();
      t.Store->CountAsked = true;
      const bool gotFound = t.BTree->Seek(Session, true, t.Key(a).data(), bsmEqual, got, &near,
                                          near.LevelCount() > 0 ? &taken : nullptr);
      t.Store->CountAsked = false;
      ASSERT_EQ((Sought{gotFound, Levels(got)}), (Sought{wantFound, Levels(want)})) << "round " << round << " key " << a;
      (t.Store->Asked.size() == 1 ? leafAlone : read)++;
      if (!gotFound) continue;
      ++found;
      near = got;
      taken = t.BTree->Stamp(Session);
    }
  }
  ASSERT_NO_THROW(t.BTree->CheckIntegrity(Session));
  EXPECT_GE(t.Depth(), 3);
  EXPECT_GT(leafAlone, 100) << read;
  EXPECT_GT(read, 100) << leafAlone;
  EXPECT_GT(found, 100);
}

// The far end of a key's entries sought in the leaf of its near end reads
// that leaf from a walk's held page when the page holds it, asking the store
// for nothing, and leaves the leaf held whatever the answer; a held page of
// another leaf is given up for it. The answers are those without a held page.
TEST(KDXBTreeKeptPath, AnEqualitysFarEndInItsLeafReadsTheWalksHeldLeaf) {
  Tree t;
  for (int32_t i = 1; i <= 40; ++i) t.Insert(i * 10);
  for (int32_t i = 0; i < 3; ++i) t.BTree->Insert(Session, t.Key(205).data(), Tree::Ref(1000 + i).data());
  ASSERT_EQ(t.Depth(), 3);
  struct HeldCase {
    int32_t Key;
    bool Forward;
    bool HoldsLeaf;  // the held page is the key's leaf, else another page
  };
  for (const HeldCase& c : std::vector<HeldCase>{
           {205, true, true}, {205, false, true}, {205, true, false}, {30, true, true}, {400, false, true}}) {
    SCOPED_TRACE(std::to_string(c.Key) + (c.Forward ? " forward" : " backward") + (c.HoldsLeaf ? "" : ", other"));
    TKDXKeyPath start, other;
    ASSERT_TRUE(t.BTree->Seek(Session, !c.Forward, t.Key(c.Key).data(), bsmEqual, start));
    ASSERT_TRUE(t.BTree->Seek(Session, true, t.Key(c.Key < 200 ? 400 : 10).data(), bsmEqual, other));
    TKDXPageHandle held;
    t.BTree->ReadEntry(Session, c.HoldsLeaf ? start : other, nullptr, nullptr, &held);
    TKDXKeyPath want, got;
    const bool wantFound = t.BTree->SeekEqualInLeaf(Session, c.Forward, t.Key(c.Key).data(), start, want);
    t.Store->Asked.clear();
    t.Store->CountAsked = true;
    const bool gotFound = t.BTree->SeekEqualInLeaf(Session, c.Forward, t.Key(c.Key).data(), start, got, &held);
    t.Store->CountAsked = false;
    EXPECT_EQ((Sought{gotFound, Levels(got)}), (Sought{wantFound, Levels(want)}));
    EXPECT_EQ(t.Store->Asked.size(), c.HoldsLeaf ? 0u : 1u);
    ASSERT_TRUE(held);
    EXPECT_EQ(held->PageNo(), start.Leaf().PageNo);
  }
}

}  // namespace
}  // namespace orrivane
