// A place found for a key (a unique check's) and kept for the insert that
// follows goes without its pages checked only while the tree's stamp is what
// it was when the place was found. Each case changes the tree (or the
// session's view of it) between the two in another way: the insert must land
// where a plain insert puts it, and the tree must stay whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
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
    // Each case on its own: a tree left broken ends only its own case.
    bool whole = true;
    try {
      t.BTree->CheckIntegrity(Session);
    } catch (const EKDXException& E) {
      ADD_FAILURE() << E.what();
      whole = false;
    }
    if (whole) {
      EXPECT_EQ(t.Walk(), std::vector<int32_t>(t.Model.begin(), t.Model.end()));
    }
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

}  // namespace
}  // namespace orrivane
