// The stored form of B-tree pages, key paths, and the refusals of damaged
// pages and paths.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/storage/btree/KDXBTree.h"
#include "tests/storage/MemoryPageStore.h"
#include "tests/storage/StorageTestSupport.h"
#include "tests/storage/TestDatabase.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/Hex.h"
#include "tests/support/StorageTestIds.h"
#include "platform/rtl/ByteOrder.h"
#include "tests/support/ExpectKDXError.h"

namespace orrivane {
namespace {

using testing::HexToBytes;
using testing::MemoryPageStore;

using testing::Session;

void InsertPage(TKDXBTree& Tree, int32_t PageNo, uint16_t Value) {
  uint8_t key[4], ref[2];
  PutInt32(key, PageNo);
  PutUInt16(ref, Value);
  Tree.Insert(Session, key, ref);
}

// A root holding the one entry 7 -> 1, committed to Store.
void CommitOneEntryRoot(TKDXBTree& Tree, TKDXPageManager& Store) {
  Tree.CreateRoot(Session);
  InsertPage(Tree, 7, 1);
  Store.CommitSession(Session);
}

// Page keys on a page whose data area holds the header and three leaf
// entries of 6 bytes (or two node entries of 8): the fourth key splits the
// root into two leaves and the root becomes a node.
TEST(KDXBTreePage, TwoLevelTreeBytes) {
  MemoryPageStore store(40 + 18 + 18);
  TKDXPageKeyRef keyRef;
  TKDXBTree tree(store, keyRef);
  tree.CreateRoot(Session);
  for (int32_t no : {30, 10, 40, 20}) InsertPage(tree, no, static_cast<uint16_t>(no + 1));
  store.CommitSession(Session);
  ASSERT_EQ(tree.RootPageNo(), 1);
  // Root node: IsRoot 1, IsLeaf 0, no siblings, NewRoot 1, KeySize 4, two
  // entries: (zero key -> page 2), (30 -> page 3). The last two bytes are
  // left over from the leaf entries the root held before (40's value).
  EXPECT_EQ(store.Data(1), HexToBytes("01 00 FFFFFFFF FFFFFFFF 01 00 0400 0200 0000"
                                      "00000000 02000000  1E000000 03000000  2900"));
  // Left leaf: 10, 20 with their values; next page 3.
  EXPECT_EQ(store.Data(2), HexToBytes("00 01 FFFFFFFF 03000000 01 00 0400 0200 0000"
                                      "0A000000 0B00  14000000 1500  000000000000"));
  // Right leaf: 30, 40 (the larger half of four is two); prior page 2.
  EXPECT_EQ(store.Data(3), HexToBytes("00 01 02000000 FFFFFFFF 01 00 0400 0200 0000"
                                      "1E000000 1F00  28000000 2900  000000000000"));
}

TEST(KDXBTreePage, DamagedPagesAreRefusedBeforeUse) {
  struct Case {
    const char* What;
    int Offset;
    std::vector<uint8_t> Bytes;
  };
  const Case cases[] = {
      {"key size other than the layout's", 12, {0x05, 0x00}},
      {"more entries than the page holds", 14, {0x04, 0x00}},
      {"extra header beyond the page", 16, {0x40, 0x00}},
      {"extra header leaving room for one node entry", 16, {0x0A, 0x00}},
      {"extra references leaving room for one node entry", 11, {0x01}},
  };
  for (const Case& c : cases) {
    MemoryPageStore store(40 + 18 + 18);
    TKDXPageKeyRef keyRef;
    TKDXBTree tree(store, keyRef);
    CommitOneEntryRoot(tree, store);
    std::copy(c.Bytes.begin(), c.Bytes.end(), store.Stored[1].begin() + 40 + c.Offset);
    MemoryPageStore fresh(40 + 18 + 18);
    fresh.Stored = store.Stored;
    TKDXBTree damaged(fresh, keyRef);
    damaged.SetRootPageNo(1);
    TKDXKeyPath path;
    EXPECT_TRUE(RaisesKDXError([&] { damaged.First(Session, path); }, 20028,
                "Index integrity error. PageNo=1 EntryNo=-1 - Native error: 20028"));
  }
}

// A store whose cached pages another writer may have rewritten: while
// Rewritten is set, every revalidated page is read again from Stored, as a
// page file shared between processes does when a peer wrote the page.
class RereadingStore : public MemoryPageStore {
 public:
  using MemoryPageStore::MemoryPageStore;
  bool Rewritten = false;
  bool RevalidatePage(TKDXPage& Page) override {
    if (!Rewritten || Page.UseCount() > 0) return true;
    const std::vector<uint8_t>& bytes = Stored.at(Page.PageNo());
    std::memcpy(Page.GetHeader(), bytes.data(), bytes.size());
    MarkReloaded(Page);
    return true;
  }
};

// A page found sound once is not looked at again while it stays as read;
// but bytes read again from the store, or changed in the cache, are looked
// at anew: a damage that arrives either way is still refused.
TEST(KDXBTreePage, DamageArrivingAfterASoundLoadIsRefused) {
  enum class Arrival { ReadAgainFromStore, ChangedInCache };
  for (Arrival arrival : {Arrival::ReadAgainFromStore, Arrival::ChangedInCache}) {
    RereadingStore store(40 + 18 + 18);
    TKDXPageKeyRef keyRef;
    TKDXBTree tree(store, keyRef);
    CommitOneEntryRoot(tree, store);
    TKDXKeyPath path;
    ASSERT_TRUE(tree.First(Session, path));
    ASSERT_TRUE(tree.First(Session, path));  // served from the cache, sound
    const uint8_t moreEntriesThanFit[] = {0x04, 0x00};
    if (arrival == Arrival::ReadAgainFromStore) {
      std::copy(std::begin(moreEntriesThanFit), std::end(moreEntriesThanFit), store.Stored[1].begin() + 40 + 14);
      store.Rewritten = true;
    } else {
      TKDXPageHandle page = store.GetPage(Session, 1, false, ptTableIndex);
      std::copy(std::begin(moreEntriesThanFit), std::end(moreEntriesThanFit), page->GetData() + 14);
      page->MarkModified();
    }
    EXPECT_TRUE(RaisesKDXError([&] { tree.First(Session, path); }, 20028,
                "Index integrity error. PageNo=1 EntryNo=-1 - Native error: 20028"))
        << (arrival == Arrival::ReadAgainFromStore ? "read again from the store" : "changed in the cache");
  }
}

// In a file shared between processes: the index's root was found sound and
// is cached; another process then commits a damaged copy of it. The next
// seek reads the page again and refuses it, as it refused it on first read.
TEST(KDXBTreePage, DamageAnotherProcessCommitsIsRefusedOnTheNextRead) {
  testing::TestDatabase db;
  auto pm = db.Open({.MultiUser = true});
  TKDXPageKeyRef keyRef;
  TKDXBTree tree(*pm, keyRef);
  tree.CreateRoot(Session);
  for (int32_t no : {7, 9}) InsertPage(tree, no, 1);
  pm->CommitSession(Session);
  const int32_t root = tree.RootPageNo();
  TKDXKeyPath path;
  ASSERT_TRUE(tree.First(Session, path));
  ASSERT_TRUE(tree.First(Session, path));
  testing::PeerProcess peer([&db, root](char, int64_t) -> char {
    auto other = db.Open({.MultiUser = true});
    {
      TKDXPageHandle page = other->GetPage(Session, root, false, ptTableIndex);
      PutUInt16(page->GetData() + 14, 0x7FFF);  // more entries than the page holds
      page->MarkModified();
    }
    other->CommitSession(Session);
    return 'y';
  });
  ASSERT_EQ(peer.Ask('w'), 'y');
  EXPECT_TRUE(RaisesKDXError([&] { tree.First(Session, path); }, 20028,
              "Index integrity error. PageNo=" + std::to_string(root) + " EntryNo=-1 - Native error: 20028"));
}

TEST(KDXKeyPath, NumbersRoundTripAndKeepOrder) {
  TKDXKeyPath a, b;
  a.Push(1, 2, 5);
  a.Push(7, 0, 3);
  b.Push(1, 2, 5);
  b.Push(7, 2, 3);
  EXPECT_EQ(a.ToNumber(9), 3 * 10 + 1);
  EXPECT_LT(a.ToNumber(9), b.ToNumber(9));
  TKDXKeyPath back;
  back.FromNumber(b.ToNumber(9), 9);
  ASSERT_EQ(back.LevelCount(), 2);
  EXPECT_EQ(back.Levels()[0].EntryNo, 2);
  EXPECT_EQ(back.Levels()[1].EntryNo, 2);
  EXPECT_EQ(back.Levels()[1].PageNo, -1);
  EXPECT_EQ(ComparePaths(a, b), -1);
  EXPECT_EQ(ComparePaths(b, a), 1);
  EXPECT_EQ(ComparePaths(a, a), 0);
  EXPECT_DOUBLE_EQ(a.ToFraction(), 2.0 / 5);
}

TEST(KDXKeyPath, RefusesPathsOfOtherShapes) {
  TKDXKeyPath one, two, other;
  one.Push(1, 0, 2);
  two.Push(1, 0, 2);
  two.Push(4, 1, 2);
  other.Push(2, 0, 2);
  EXPECT_TRUE(RaisesKDXError([&] { ComparePaths(one, two); }, 20051, "Invalid index key path - Native error: 20051"));
  EXPECT_TRUE(RaisesKDXError([&] { ComparePaths(one, other); }, 20052, "Invalid index key path - Native error: 20052"));
  TKDXKeyPath deep;
  for (int i = 0; i < TKDXKeyPath::MaxLevels; ++i) deep.Push(i, 0, 1);
  EXPECT_TRUE(RaisesKDXError([&] { deep.Push(99, 0, 1); }, 20069, "Index error: invalid position - Native error: 20069"));
}

}  // namespace
}  // namespace orrivane
