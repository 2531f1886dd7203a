// The maps of a table's record and BLOB pages: values per page, room
// searches over the outer leaves, record numbers in page order, and their
// refusals.
#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

#include "engine/storage/btree/KDXBTree.h"
#include "engine/storage/btree/KDXBTreePageIndex.h"
#include "platform/rtl/ByteOrder.h"
#include "tests/storage/MemoryPageStore.h"
#include "tests/storage/StorageTestSupport.h"
#include "tests/support/ExpectKDXError.h"
#include "tests/support/StorageTestIds.h"

namespace orrivane {
namespace {

using testing::MemoryPageStore;

using testing::Session;
// Leaves of three entries, so that a few dozen pages make several leaves.
constexpr uint16_t SmallPage = 40 + 18 + 18;

TEST(KDXBTreePageIndex, RecordCountsAndRecordNumbers) {
  MemoryPageStore store(SmallPage);
  TKDXBTreeRecordPageIndex index(&store);
  index.SetRecordsPerPage(4);
  index.CreateRoot(Session);
  // A new page enters with its count even above RecordsPerPage.
  index.AddRecords(Session, 10, 6);
  for (int32_t page = 11; page <= 30; ++page) index.AddRecords(Session, page, 4);
  EXPECT_TRUE(RaisesKDXError([&] { index.AddRecords(Session, 11, 1); }, 20106,
              "Cannot add data item to page. Page is full - Native error: 20106"));
  int32_t page = 0, offset = 0;
  index.FindPageByRecNo(Session, page, 9, offset);
  EXPECT_EQ(page, 11);
  EXPECT_EQ(offset, 3);
  int64_t before = 0;
  index.GetRecordsBeforePage(Session, 12, 2, before);
  EXPECT_EQ(before, 6 + 4 + 2);
  const int64_t total = 6 + 20 * 4;
  EXPECT_TRUE(RaisesKDXError([&] { index.FindPageByRecNo(Session, page, total, offset); }, 20113,
              "Cannot set RecNo greater than RecordCount - Native error: 20113"));
  index.CheckRecordCount(Session, total);
  EXPECT_TRUE(RaisesKDXError([&] { index.CheckRecordCount(Session, 7); }, 20292,
              "Invalid table RecordPageIndex or MostUpdated. RecordPageIndex.RecordCount=86, "
              "MostUpdated.RecordCount=7 - Native error: 20292"));
  // The last record of a page takes its entry with it.
  index.RemoveRecord(Session, 20, 1);
  index.RemoveRecord(Session, 20, -1);
  EXPECT_TRUE(RaisesKDXError([&] { index.GetNextPage(Session, 20, page); }, 20104, "Invalid page number - Native error: 20104"));
  ASSERT_TRUE(index.GetNextPage(Session, 19, page));
  EXPECT_EQ(page, 21);
  ASSERT_TRUE(index.GetPriorPage(Session, 21, page));
  EXPECT_EQ(page, 19);
  int32_t first = 0, last = 0;
  ASSERT_TRUE(index.GetFirstPage(Session, first));
  ASSERT_TRUE(index.GetLastPage(Session, last));
  EXPECT_EQ(first, 10);
  EXPECT_EQ(last, 30);
}

TEST(KDXBTreePageIndex, RoomIsSoughtInTheOuterLeavesOnly) {
  MemoryPageStore store(SmallPage);
  TKDXBTreeRecordPageIndex index(&store);
  index.SetRecordsPerPage(4);
  index.CreateRoot(Session);
  int32_t page = 0;
  EXPECT_FALSE(index.FindPageWithRoom(Session, page));
  for (int32_t no = 1; no <= 30; ++no) index.AddRecords(Session, no, 4);
  // Room in a middle page is not found.
  index.RemoveRecord(Session, 15, -1);
  EXPECT_FALSE(index.FindPageWithRoom(Session, page));
  // Room in the first leaf is, and the last leaf is looked at first.
  index.RemoveRecord(Session, 2, -1);
  ASSERT_TRUE(index.FindPageWithRoom(Session, page));
  EXPECT_EQ(page, 2);
  index.RemoveRecord(Session, 29, -1);
  ASSERT_TRUE(index.FindPageWithRoom(Session, page));
  EXPECT_EQ(page, 29);
}

// Which page a room search gives: within the last leaf the highest page
// with room, then within the first leaf the lowest; one leaf alone is both.
TEST(KDXBTreePageIndex, RoomSearchOrderWithinTheOuterLeaves) {
  struct Case {
    const char* What;
    int32_t Pages;              // pages 1..Pages enter full
    std::vector<int32_t> Room;  // pages that lose a record
    int32_t Expected;           // 0: none found
  };
  const Case cases[] = {
      {"empty map", 0, {}, 0},
      {"one full page", 1, {}, 0},
      {"one page with room", 1, {1}, 1},
      {"one leaf, two with room: the higher", 3, {1, 2}, 2},
      {"last leaf: the highest with room", 30, {28, 29, 2}, 29},
      {"last leaf alone with room", 30, {29}, 29},
      {"first leaf: the lowest with room", 30, {3, 2}, 2},
      {"first leaf alone with room", 30, {2}, 2},
      {"room only in a middle leaf", 30, {15}, 0},
  };
  for (const Case& c : cases) {
    MemoryPageStore store(SmallPage);
    TKDXBTreeRecordPageIndex index(&store);
    index.SetRecordsPerPage(4);
    index.CreateRoot(Session);
    for (int32_t no = 1; no <= c.Pages; ++no) index.AddRecords(Session, no, 4);
    for (int32_t no : c.Room) index.RemoveRecord(Session, no, -1);
    int32_t page = 0;
    EXPECT_EQ(index.FindPageWithRoom(Session, page), c.Expected != 0) << c.What;
    if (c.Expected != 0) {
      EXPECT_EQ(page, c.Expected) << c.What;
    }
  }
}

// Every (page, value) of a map in page order.
std::vector<std::pair<int32_t, int32_t>> Entries(TKDXBTreePageIndex& Index) {
  std::vector<std::pair<int32_t, int32_t>> all;
  TKDXKeyPath path;
  for (bool ok = Index.FirstPath(Session, path); ok; ok = Index.NextPath(Session, path))
    all.emplace_back(Index.GetKeyAtPath(Session, path), Index.GetValueAtPath(Session, path));
  return all;
}

// Two record maps of one tree (two processes' views of a table), pages
// 1..Pages entered full.
struct TwoMaps {
  MemoryPageStore Store{SmallPage};
  TKDXBTreeRecordPageIndex Index{&Store}, Other{&Store};
  explicit TwoMaps(int32_t Pages) {
    Index.SetRecordsPerPage(4);
    Other.SetRecordsPerPage(4);
    Index.CreateRoot(Session);
    Other.SetRootPageNo(Index.RootPageNo());
    for (int32_t no = 1; no <= Pages; ++no) Index.AddRecords(Session, no, 4);
  }
};

// An insert asks for a page with room and then adds to it; the add counts
// on the page it names even when the map changed in between through another
// map of the same tree (another process's view of the table).
TEST(KDXBTreePageIndex, AnAddAfterARoomSearchCountsOnThePageItNames) {
  using TEntries = std::vector<std::pair<int32_t, int32_t>>;
  struct Case {
    const char* What;
    int32_t AddTo;                                    // the page the add names
    std::function<void(TKDXBTreeRecordPageIndex&)> Between;  // through the other map
    TEntries Expected;
  };
  const Case cases[] = {
      {"the page found", 3, nullptr, {{1, 4}, {2, 4}, {3, 4}}},
      {"another page than the one found", 7, nullptr, {{1, 4}, {2, 4}, {3, 3}, {7, 1}}},
      {"the entry found moved along its leaf", 3,
       [](TKDXBTreeRecordPageIndex& Other) { Other.RemoveRecord(Session, 1, 0); },
       {{2, 4}, {3, 4}}},
      {"another page's entry took the place found", 3,
       [](TKDXBTreeRecordPageIndex& Other) {
         Other.RemoveRecord(Session, 1, 0);
         Other.AddRecords(Session, 4, 1);
       },
       {{2, 4}, {3, 4}, {4, 1}}},
      {"the entry found left the map", 3,
       [](TKDXBTreeRecordPageIndex& Other) { Other.RemoveRecord(Session, 3, 0); },
       {{1, 4}, {2, 4}, {3, 1}}},
      {"the leaf found split under a new root", 3,
       [](TKDXBTreeRecordPageIndex& Other) { Other.AddRecords(Session, 0, 2); },
       {{0, 2}, {1, 4}, {2, 4}, {3, 4}}},
  };
  for (const Case& c : cases) {
    TwoMaps maps(3);
    TKDXBTreeRecordPageIndex &index = maps.Index, &other = maps.Other;
    index.RemoveRecord(Session, 3, -1);
    int32_t page = 0;
    ASSERT_TRUE(index.FindPageWithRoom(Session, page)) << c.What;
    ASSERT_EQ(page, 3) << c.What;
    if (c.Between) c.Between(other);
    index.AddRecords(Session, c.AddTo, 1);
    EXPECT_EQ(Entries(index), c.Expected) << c.What;
  }
}

// A search that found no room is no promise for the next one: whatever
// changed in between, through this map or another one of the same tree, the
// next search answers as a first one would.
TEST(KDXBTreePageIndex, ARoomSearchAfterOneThatFoundNoneSeesEveryChange) {
  struct Case {
    const char* What;
    std::function<void(TKDXBTreeRecordPageIndex&)> Between;  // through the other map
    int32_t Expected;                                         // 0: none found
  };
  const Case cases[] = {
      {"nothing changed", nullptr, 0},
      {"a page of the last leaf lost a record", [](auto& Other) { Other.RemoveRecord(Session, 29, -1); }, 29},
      {"a page of the first leaf lost a record", [](auto& Other) { Other.RemoveRecord(Session, 2, -1); }, 2},
      {"a new last page with room", [](auto& Other) { Other.AddRecords(Session, 31, 1); }, 31},
      {"a new full last page, then room before it",
       [](auto& Other) {
         Other.AddRecords(Session, 31, 4);
         Other.RemoveRecord(Session, 30, -1);
       },
       30},
      {"two new last pages with room: the higher",
       [](auto& Other) {
         Other.AddRecords(Session, 31, 1);
         Other.AddRecords(Session, 32, 1);
       },
       32},
      {"room before a new last page with room: the new page",
       [](auto& Other) {
         Other.RemoveRecord(Session, 29, -1);
         Other.AddRecords(Session, 31, 1);
       },
       31},
      {"the last page left the map", [](auto& Other) { Other.RemoveRecord(Session, 30, 0); }, 0},
      {"room only in a middle leaf", [](auto& Other) { Other.RemoveRecord(Session, 15, -1); }, 0},
  };
  for (const Case& c : cases) {
    TwoMaps maps(30);
    TKDXBTreeRecordPageIndex &index = maps.Index, &other = maps.Other;
    int32_t page = 0;
    ASSERT_FALSE(index.FindPageWithRoom(Session, page)) << c.What;
    ASSERT_FALSE(index.FindPageWithRoom(Session, page)) << c.What;
    if (c.Between) c.Between(other);
    EXPECT_EQ(index.FindPageWithRoom(Session, page), c.Expected != 0) << c.What;
    if (c.Expected != 0) {
      EXPECT_EQ(page, c.Expected) << c.What;
    }
  }
}

// BLOB pages: no room for a large value says nothing about a smaller one.
TEST(KDXBTreePageIndex, ABlobRoomSearchForLessAfterOneForMore) {
  MemoryPageStore store(SmallPage);
  TKDXBTreeBlobPageIndex index(&store);
  index.CreateRoot(Session);
  const int32_t dataSize = SmallPage - 40;
  for (int32_t no = 1; no <= 20; ++no) index.AddUsedBytes(Session, dataSize - 13 - no, no);
  int32_t page = 0;
  // Page 20 holds the least: room for 10 + 20 bytes but not 10 + 21.
  EXPECT_FALSE(index.FindPageWithRoom(Session, 10 + 21, page));
  EXPECT_FALSE(index.FindPageWithRoom(Session, 10 + 21, page));
  ASSERT_TRUE(index.FindPageWithRoom(Session, 10 + 20, page));
  EXPECT_EQ(page, 20);
  ASSERT_TRUE(index.FindPageWithRoom(Session, 10 + 1, page));
  EXPECT_EQ(page, 20);
}

TEST(KDXBTreePageIndex, BlobPagesCountUsedBytes) {
  MemoryPageStore store(SmallPage);
  TKDXBTreeBlobPageIndex index(&store);
  index.CreateRoot(Session);
  const int32_t dataSize = SmallPage - 40;
  EXPECT_EQ(index.GetUsedBytes(Session, 5), -1);
  index.AddUsedBytes(Session, 10, 5);
  EXPECT_EQ(index.GetUsedBytes(Session, 5), 10);
  // Used bytes plus the new size reaching data size - 2: no room.
  EXPECT_FALSE(index.HasRoom(10, dataSize - 12));
  EXPECT_TRUE(index.HasRoom(10, dataSize - 13));
  int32_t page = 0;
  EXPECT_FALSE(index.FindPageWithRoom(Session, dataSize - 12, page));
  ASSERT_TRUE(index.FindPageWithRoom(Session, dataSize - 13, page));
  EXPECT_EQ(page, 5);
  index.RemoveUsedBytes(Session, 10, 5);
  EXPECT_EQ(index.GetUsedBytes(Session, 5), -1);
}

// A page map beside a plain tree of the same entries (page number, bytes
// used), each on a store of its own, for checks that the map's pages are
// byte for byte the plain tree's.
struct MapBesidePlainTree {
  MemoryPageStore Store{SmallPage}, PlainStore{SmallPage};
  TKDXBTreeBlobPageIndex Index{&Store};
  TKDXPageKeyRef KeyRef;
  TKDXBTree Plain{PlainStore, KeyRef};
  MapBesidePlainTree() {
    Index.CreateRoot(Session);
    Plain.CreateRoot(Session);
  }
  void ExpectSamePagesOnCommit() {
    Store.CommitSession(Session);
    PlainStore.CommitSession(Session);
    ASSERT_EQ(Store.Stored.size(), PlainStore.Stored.size());
    for (const auto& [no, bytes] : PlainStore.Stored) {
      (void)bytes;
      EXPECT_EQ(Store.Data(no), PlainStore.Data(no)) << "page " << no;
    }
  }
};

// A page new to the map goes in where the map's seek missed it: the map
// built by adds of new pages (a rising run, a falling run, scattered ones)
// is byte for byte the tree that plain inserts of the same entries build.
TEST(KDXBTreePageIndex, NewPagesEnterWherePlainInsertsPutThem) {
  MapBesidePlainTree t;
  TKDXBTreeBlobPageIndex& index = t.Index;
  TKDXBTree& plain = t.Plain;
  std::vector<int32_t> pages;
  for (int32_t p = 100; p < 140; ++p) pages.push_back(p);
  for (int32_t p = 99; p > 60; --p) pages.push_back(p);
  for (int32_t k = 0; k < 60; ++k) pages.push_back(200 + k * 37 % 61);
  for (size_t i = 0; i < pages.size(); ++i) {
    const int32_t amount = 1 + static_cast<int32_t>(i % 9);
    index.AddUsedBytes(Session, amount, pages[i]);
    uint8_t key[4], ref[2];
    PutInt32(key, pages[i]);
    PutUInt16(ref, static_cast<uint16_t>(amount));
    plain.Insert(Session, key, ref);
  }
  for (size_t i = 0; i < pages.size(); ++i)
    EXPECT_EQ(index.GetUsedBytes(Session, pages[i]), 1 + static_cast<int32_t>(i % 9)) << pages[i];
  t.ExpectSamePagesOnCommit();
}

// New pages keep entering where plain inserts put them when pages leave
// the map between the adds (leaves emptied and merged, the tree shorter),
// when the map is emptied, and when it is dropped and made again: the path
// the adds before took is no longer the tree's, and an add must not follow
// it. Checked byte for byte against a plain tree given the same inserts
// and deletes.
TEST(KDXBTreePageIndex, NewPagesEnterRightAfterThePagesBeforeLeft) {
  struct Step {
    enum { Add, Remove, Clear, Recreate } What;
    int32_t From, To;  // pages [From, To) added or removed, in that order
  };
  const Step steps[] = {
      {Step::Add, 100, 160},   {Step::Remove, 100, 150}, {Step::Add, 160, 175},
      {Step::Remove, 150, 175}, {Step::Add, 175, 190},   {Step::Clear, 0, 0},
      {Step::Add, 300, 330},    {Step::Remove, 310, 330}, {Step::Add, 330, 340},
      {Step::Recreate, 0, 0},   {Step::Add, 20, 50},
  };
  MapBesidePlainTree t;
  TKDXBTreeBlobPageIndex& index = t.Index;
  TKDXBTree& plain = t.Plain;
  auto entry = [](int32_t Page, uint8_t* Key, uint8_t* Ref) {
    PutInt32(Key, Page);
    PutUInt16(Ref, static_cast<uint16_t>(1 + Page % 7));
  };
  for (const Step& s : steps) {
    uint8_t key[4], ref[2];
    switch (s.What) {
      case Step::Add:
        for (int32_t p = s.From; p < s.To; ++p) {
          entry(p, key, ref);
          index.AddUsedBytes(Session, 1 + p % 7, p);
          plain.Insert(Session, key, ref);
        }
        break;
      case Step::Remove:
        for (int32_t p = s.From; p < s.To; ++p) {
          entry(p, key, ref);
          index.RemoveUsedBytes(Session, 1 + p % 7, p);
          ASSERT_TRUE(plain.Delete(Session, key, ref)) << p;
        }
        break;
      case Step::Clear:
        index.Clear(Session);
        plain.Drop(Session, true);
        break;
      case Step::Recreate:
        index.Drop(Session);
        index.CreateRoot(Session);
        plain.Drop(Session, false);
        plain.CreateRoot(Session);
        break;
    }
  }
  for (int32_t p = 20; p < 50; ++p) EXPECT_EQ(index.GetUsedBytes(Session, p), 1 + p % 7) << p;
  EXPECT_EQ(index.GetUsedBytes(Session, 335), -1);
  EXPECT_EQ(index.RootPageNo(), plain.RootPageNo());
  t.ExpectSamePagesOnCommit();
}

TEST(KDXBTreePageIndex, RefusalsWithoutRootOrEntry) {
  MemoryPageStore store(SmallPage);
  TKDXBTreeRecordPageIndex index(&store);
  TKDXKeyPath path;
  struct Case {
    std::function<void()> Call;
    int32_t Code;
    const char* Text;
  };
  const Case cases[] = {
      {[&] { index.FirstPath(Session, path); }, 20115, "Index error: invalid page number"},
      {[&] { index.LastPath(Session, path); }, 20116, "Index error: invalid page number"},
      {[&] { index.FindPage(Session, 1, path); }, 20117, "Index error: invalid page number"},
      {[&] { index.AddRecords(Session, 1, 1); }, 20118, "Index error: invalid page number"},
      {[&] { index.RemoveRecord(Session, 1, -1); }, 20110, "Invalid page number"},
      {[&] { index.NextPath(Session, path); }, 20099, "Index error: invalid position"},
      {[&] { index.PriorPath(Session, path); }, 20101, "Index error: invalid position"},
      {[&] { index.GetValueAtPath(Session, path); }, 20107, "Index error: invalid position"},
      {[&] { index.SetValueAtPath(Session, path, 1); }, 20108, "Index error: invalid position"},
      {[&] { index.GetKeyAtPath(Session, path); }, 20103, "Index error: invalid position"},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(RaisesKDXError(c.Call, c.Code, std::string(c.Text) + " - Native error: " + std::to_string(c.Code)));
  index.CreateRoot(Session);
  int64_t count = 0;
  int32_t other = 0;
  EXPECT_TRUE(RaisesKDXError([&] { index.RemoveRecord(Session, 1, -1); }, 20111, "Invalid page number - Native error: 20111"));
  EXPECT_TRUE(RaisesKDXError([&] { index.GetRecordsBeforePage(Session, 1, 0, count); }, 20114,
              "Invalid page number - Native error: 20114"));
  EXPECT_TRUE(RaisesKDXError([&] { index.GetPriorPage(Session, 1, other); }, 20105,
              "Invalid page number - Native error: 20105"));
}

}  // namespace
}  // namespace orrivane
