// The record index over a table: building by a storage-order walk,
// navigation with the position cache, record numbers, uniqueness, range
// scans and estimates.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/value/KDXScanSearchCondition.h"
#include "engine/storage/table/index/KDXBTreeRecordIndex.h"
#include "tests/storage/StorageTestSupport.h"
#include "tests/storage/TableTestSupport.h"
#include "tests/support/ExpectKDXError.h"

namespace orrivane {
namespace {



struct BTreeRecordIndexFixture : testing::TableFixture {
  int32_t IndexID = -1;

  // Small pages: a few dozen records make a tree of three levels.
  explicit BTreeRecordIndexFixture(bool Unique, std::initializer_list<std::optional<int32_t>> Values)
      : TableFixture({{"A", aftInteger}}, 40 + 18 + 4 * 11) {
    for (auto v : Values) Insert(v);
    TKDXIndexDef index;
    index.SetName("BY_A");
    index.SetUnique(Unique);
    index.SetColumnsFromLists({"A"}, {""}, {""});
    Table->AddIndex(index, &Cursor);
    IndexID = Table->IndexManager()->IndexDefs().GetIndexDef(0)->ObjectID();
  }
  TKDXBTreeRecordIndex& Index() {
    return static_cast<TKDXBTreeRecordIndex&>(Table->IndexManager()->GetIndex(IndexID));
  }
  std::vector<uint8_t> Record(std::optional<int32_t> A) {
    std::vector<uint8_t> record(Cursor.RecordBufferSize(), 0);
    if (A) SetFieldData(0, Fields, &*A, record.data());
    else SetFieldData(0, Fields, nullptr, record.data());
    return record;
  }
  TKDXRecordID Insert(std::optional<int32_t> A) {
    auto record = Record(A);
    const TKDXCursorBufferSwap lend(Cursor, record.data());
    EXPECT_TRUE(Table->InsertRecord(Cursor));
    return Cursor.CurrentRecordID();
  }
  // A one-column condition on A whose key lives in Key (kept by the caller).
  std::unique_ptr<TKDXScanSearchCondition> Condition(TKDXScanConditionCode Code, int32_t Value,
                                                     std::vector<uint8_t>& Key) {
    Key = Record(Value);
    auto c = std::make_unique<TKDXScanSearchCondition>(true);
    c->SetConditionCode(Code);
    c->SetKey(Key.data(), static_cast<int32_t>(Key.size()), false);
    c->SetKeyFieldCount(1);
    c->SetIndexID(IndexID);
    return c;
  }
  // Values in index order, by stepping from BOF.
  std::vector<int32_t> Forward(TKDXIndexPositionCache* Cache) {
    std::vector<int32_t> out;
    std::vector<uint8_t> buffer(Cursor.RecordBufferSize(), 0);
    TKDXNavigationInfo nav;
    nav.Mode = grmNext;
    nav.IndexID = IndexID;
    nav.Bof = 1;
    nav.RecordBuffer = buffer.data();
    for (;;) {
      Table->IndexManager()->GetRecord(SystemSessionID, nav, Cache, Table->RecordManager()->ChangeCounter());
      if (nav.Result != nrFound) break;
      int32_t a = 0;
      out.push_back(GetFieldData(0, Fields, &a, buffer.data()) ? a : -1);
    }
    EXPECT_EQ(nav.Result, nrEOF);
    EXPECT_EQ(nav.Eof, 1);
    return out;
  }
};

TEST(KDXBTreeRecordIndex, BuiltFromTheTableAndWalkedInKeyOrder) {
  BTreeRecordIndexFixture f(false, {});
  std::vector<int32_t> expected;
  for (int32_t i = 0; i < 40; ++i) {
    int32_t v = (i * 17) % 23;
    f.Insert(v);
    expected.push_back(v);
  }
  std::sort(expected.begin(), expected.end());
  TKDXIndexPositionCache cache;
  EXPECT_EQ(f.Forward(&cache), expected);
  EXPECT_EQ(f.Forward(nullptr), expected);
  f.Index().CheckIntegrity(SystemSessionID);
  // An index built over records that exist.
  BTreeRecordIndexFixture built(false, {5, std::nullopt, 3, 5});
  EXPECT_EQ(built.Forward(nullptr), (std::vector<int32_t>{-1, 3, 5, 5}));
}

TEST(KDXBTreeRecordIndex, PositionCacheIsTrustedOnlyWhenEverythingMatches) {
  BTreeRecordIndexFixture f(false, {10, 20, 30, 40});
  std::vector<uint8_t> buffer(f.Cursor.RecordBufferSize(), 0);
  auto step = [&](const TKDXRecordID& From, TKDXIndexPositionCache& Cache, int32_t Stamp) {
    TKDXNavigationInfo nav;
    nav.Mode = grmNext;
    nav.IndexID = f.IndexID;
    nav.RecordID = From;
    nav.RecordBuffer = buffer.data();
    TKDXNavigationInfo current = nav;
    current.Mode = grmCurrent;
    f.Table->RecordManager()->GetRecord(SystemSessionID, current);
    f.Index().GetRecord(SystemSessionID, nav, &Cache, Stamp);
    int32_t a = 0;
    GetFieldData(0, f.Fields, &a, buffer.data());
    return a;
  };
  TKDXIndexPositionCache cache;
  TKDXRecordID first{1, 0};
  int32_t stamp = f.Table->RecordManager()->ChangeCounter();
  EXPECT_EQ(step(first, cache, stamp), 20);
  ASSERT_EQ(cache.IndexID(), f.IndexID);
  ASSERT_EQ(cache.RecordID(), (TKDXRecordID{2, 0}));
  // A cache entry that claims the first record sits where the third is: it
  // is believed only while id, record and stamp all match.
  TKDXKeyPath third = cache.KeyPath();
  third.Leaf().EntryNo += 1;
  auto poisoned = [&](int32_t IndexID, TKDXRecordID Record, int32_t Stamp) {
    cache.Keep(IndexID, Stamp, Record, third);
  };
  poisoned(f.IndexID, first, stamp);
  EXPECT_EQ(step(first, cache, stamp), 40);
  poisoned(f.IndexID, first, stamp - 1);
  EXPECT_EQ(step(first, cache, stamp), 20);
  poisoned(f.IndexID + 1, first, stamp);
  EXPECT_EQ(step(first, cache, stamp), 20);
  poisoned(f.IndexID, {3, 0}, stamp);
  EXPECT_EQ(step(first, cache, stamp), 20);
}

TEST(KDXBTreeRecordIndex, RecordNumbers) {
  BTreeRecordIndexFixture f(false, {});
  for (int32_t i = 0; i < 30; ++i) f.Insert(100 - i);
  TKDXRecordID id;
  f.Index().SetRecNo(SystemSessionID, id, 1);
  EXPECT_EQ(id, (TKDXRecordID{30, 0}));  // the smallest value, inserted last
  EXPECT_EQ(f.Index().GetRecNo(SystemSessionID, id, f.Record(71).data()), 1);
  f.Index().SetRecNo(SystemSessionID, id, 30);
  EXPECT_EQ(id, (TKDXRecordID{1, 0}));
  for (int64_t n : {7, 15, 22}) {
    f.Index().SetRecNo(SystemSessionID, id, n);
    EXPECT_EQ(f.Index().GetRecNo(SystemSessionID, id, f.Record(100 - id.PageNo + 1).data()), n);
  }
  EXPECT_EQ(f.Index().GetRecNo(SystemSessionID, {99, 0}, f.Record(5).data()), -1);
  EXPECT_TRUE(RaisesKDXError([&] { f.Index().SetRecNo(SystemSessionID, id, 31); }, 20075,
              "Cannot set RecNo greater than RecordCount - Native error: 20075"));
  BTreeRecordIndexFixture empty(false, {});
  EXPECT_TRUE(RaisesKDXError([&] { empty.Index().SetRecNo(SystemSessionID, id, 1); }, 20074,
              "Cannot retrieve record from empty index - Native error: 20074"));
}

TEST(KDXBTreeRecordIndex, UniqueKeys) {
  BTreeRecordIndexFixture plain(false, {1, 2});
  EXPECT_TRUE(plain.Index().CheckUniqueKey(SystemSessionID, plain.Record(1).data()));
  BTreeRecordIndexFixture unique(true, {1, 2, std::nullopt});
  EXPECT_FALSE(unique.Index().CheckUniqueKey(SystemSessionID, unique.Record(2).data()));
  EXPECT_FALSE(unique.Index().CheckUniqueKey(SystemSessionID, unique.Record(std::nullopt).data()));
  EXPECT_TRUE(unique.Index().CheckUniqueKey(SystemSessionID, unique.Record(3).data()));
  // An update that keeps the key does not collide with itself.
  EXPECT_TRUE(unique.Index().CheckUniqueKeyOnUpdate(SystemSessionID, unique.Record(2).data(), unique.Record(2).data()));
  EXPECT_FALSE(unique.Index().CheckUniqueKeyOnUpdate(SystemSessionID, unique.Record(3).data(), unique.Record(2).data()));
}

TEST(KDXBTreeRecordIndex, UnchangedKeysTouchNoPage) {
  BTreeRecordIndexFixture f(false, {1, 2, 3});
  f.Store.CommitSession(SystemSessionID);
  auto record = f.Record(2);
  const TKDXCursorBufferSwap lend(f.Cursor, record.data());
  const TKDXCursorBufferSwap old(f.Cursor, record.data(), TKDXCursorBuffer::Old);
  f.Cursor.MoveToRecord({2, 0});
  f.Index().UpdateEntry(f.Cursor, true);
  f.Index().UpdateEntry(f.Cursor, false);
  EXPECT_EQ(f.Store.DirtyPageCount(SystemSessionID), 0);
  // A changed key moves the entry.
  auto moved = f.Record(9);
  const TKDXCursorBufferSwap lendMoved(f.Cursor, moved.data());
  f.Index().UpdateEntry(f.Cursor, true);
  f.Index().UpdateEntry(f.Cursor, false);
  EXPECT_GT(f.Store.DirtyPageCount(SystemSessionID), 0);
  f.Cursor.MoveToRecord({7, 0});
  EXPECT_TRUE(RaisesKDXError([&] { f.Index().DeleteEntry(f.Cursor); }, 20027,
              "Index error: cannot delete entry. Entry not found - Native error: 20027"));
}

// An equality's range is walked one entry a call; its end is sought only
// by the first step past its first entry. In either direction the walk
// gives every entry of the key and none past it, where the key's entries
// fill several leaves, lie at either end of the tree, or are missing.
TEST(KDXBTreeRecordIndex, AnEqualityWalkGivesEveryEntryOfItsKeyInEitherDirection) {
  BTreeRecordIndexFixture f(false, {});
  std::map<std::pair<int32_t, int32_t>, int32_t> valueOf;  // by record
  for (int32_t i = 0; i < 120; ++i) {
    const int32_t value = i % 2 == 0 ? 7 : (i / 2) % 10 * 2;  // 60 sevens; 0, 2 .. 18 six times each
    const TKDXRecordID id = f.Insert(value);
    valueOf[{id.PageNo, id.SlotNo}] = value;
  }
  const struct {
    int32_t Key;
    size_t Entries;
  } cases[] = {{7, 60}, {0, 6}, {18, 6}, {8, 6}, {5, 0}, {-3, 0}, {40, 0}};
  for (const auto& c : cases) {
    for (const bool forward : {true, false}) {
      SCOPED_TRACE(std::to_string(c.Key) + (forward ? " forward" : " backward"));
      std::vector<uint8_t> key;
      const auto equal = f.Condition(sccEqual, c.Key, key);
      auto info = f.Index().CreateSearchInfo();
      TKDXRecordID id;
      std::vector<int32_t> values;
      for (bool restart = true;
           f.Index().SeekRange(SystemSessionID, {.Restart = restart, .Forward = forward, .StartCondition = equal.get()},
                               nullptr, id, info.get());
           restart = false)
        values.push_back(valueOf.at({id.PageNo, id.SlotNo}));
      EXPECT_EQ(values, std::vector<int32_t>(c.Entries, c.Key));
    }
  }
  // A walk goes on with the condition that began it: without one, its end
  // cannot be sought.
  std::vector<uint8_t> key;
  const auto equal = f.Condition(sccEqual, 7, key);
  auto info = f.Index().CreateSearchInfo();
  TKDXRecordID id;
  ASSERT_TRUE(f.Index().SeekRange(SystemSessionID, {.StartCondition = equal.get()}, nullptr, id, info.get()));
  EXPECT_TRUE(RaisesKDXError([&] { f.Index().SeekRange(SystemSessionID, {.Restart = false}, nullptr, id, info.get()); },
                             20077, "Pointer is nil - Native error: 20077"));
}

TEST(KDXBTreeRecordIndex, RangeScansAndEstimates) {
  BTreeRecordIndexFixture f(false, {});
  for (int32_t i = 0; i < 40; ++i) f.Insert(i % 20);  // each value twice
  auto condition = [&](TKDXScanConditionCode Code, int32_t Value, std::vector<uint8_t>& Key) {
    return f.Condition(Code, Value, Key);
  };
  auto scan = [&](const TKDXScanSearchCondition* Start, const TKDXScanSearchCondition* End, bool Forward) {
    std::vector<int32_t> values;
    auto info = f.Index().CreateSearchInfo();
    TKDXRecordID id;
    for (bool restart = true; f.Index().SeekRange(
             SystemSessionID, {.Restart = restart, .Forward = Forward, .StartCondition = Start, .EndCondition = End},
             nullptr, id, info.get());
         restart = false) {
      values.push_back((id.PageNo - 1) % 20);
    }
    return values;
  };
  std::vector<uint8_t> k1, k2;
  auto equal = condition(sccEqual, 7, k1);
  // Only an equality: it bounds both ends.
  EXPECT_EQ(scan(equal.get(), nullptr, true), (std::vector<int32_t>{7, 7}));
  auto low = condition(sccAtOrAbove, 5, k1);
  auto high = condition(sccBelow, 8, k2);
  EXPECT_EQ(scan(low.get(), high.get(), true), (std::vector<int32_t>{5, 5, 6, 6, 7, 7}));
  EXPECT_EQ(scan(high.get(), low.get(), false), (std::vector<int32_t>{7, 7, 6, 6, 5, 5}));
  auto info = f.Index().CreateSearchInfo();
  TKDXRecordID id;
  const TKDXRangeSeek lowToHigh{.StartCondition = low.get(), .EndCondition = high.get()};
  ASSERT_TRUE(f.Index().SeekRange(SystemSessionID, lowToHigh, nullptr, id, info.get()));
  EXPECT_TRUE(RaisesKDXError([&] { f.Index().SeekRange(SystemSessionID, lowToHigh, nullptr, id, info.get()); }, 20078,
                             "Index error: invalid params - Native error: 20078"));
  EXPECT_TRUE(RaisesKDXError([&] { f.Index().SeekRange(SystemSessionID, lowToHigh, nullptr, id, nullptr); }, 20077,
                             "Pointer is nil - Native error: 20077"));
  for (auto [lo, hi] : {std::pair{0, 19}, std::pair{5, 8}, std::pair{15, 3}, std::pair{-5, 100}}) {
    auto l = condition(sccAtOrAbove, lo, k1);
    auto h = condition(sccAtOrBelow, hi, k2);
    int64_t estimate = f.Index().EstimateRangeCount(SystemSessionID, *h, 40, *l);
    EXPECT_GE(estimate, 0);
    EXPECT_LE(estimate, 40);
  }
  EXPECT_EQ(f.Index().GetRangeDirection(*condition(sccAbove, 1, k1)), -1);
  EXPECT_EQ(f.Index().GetRangeDirection(*condition(sccAtOrBelow, 1, k1)), 1);
  EXPECT_EQ(f.Index().GetRangeDirection(*condition(sccEqual, 1, k1)), 0);
}

// The seeks an estimate makes stand in for a range scan's own seeks of the
// same bounds: each one it hands over is where the scan's seek lands, and a
// scan given them delivers the same entries.
TEST(KDXBTreeRecordIndex, AnEstimatesSeeksAreTheOnesItsRangeScanMakes) {
  BTreeRecordIndexFixture f(false, {});
  for (int32_t i = 0; i < 40; ++i) f.Insert(i % 20);  // each value twice
  std::vector<std::vector<uint8_t>> keys;
  auto condition = [&](TKDXScanConditionCode Code, int32_t Value) {
    keys.emplace_back();
    return f.Condition(Code, Value, keys.back());
  };
  auto scan = [&](const TKDXRangeSeek& First, std::unique_ptr<TKDXIndexSearchInfo>& Info) {
    std::vector<int32_t> values;
    TKDXRecordID id;
    for (TKDXRangeSeek seek = First; f.Index().SeekRange(SystemSessionID, seek, nullptr, id, Info.get());
         seek.Restart = false)
      values.push_back((id.PageNo - 1) % 20);
    return values;
  };
  struct Case {
    TKDXScanConditionCode Code1;
    int32_t Value1;
    TKDXScanConditionCode Code2;  // sccNone: the first condition alone
    int32_t Value2;
    std::vector<int32_t> Forward;  // the values of the range, forward
  };
  const Case cases[] = {
      {sccEqual, 7, sccNone, 0, {7, 7}},
      {sccAtOrAbove, 5, sccBelow, 8, {5, 5, 6, 6, 7, 7}},
      {sccAtOrBelow, 3, sccAbove, 1, {2, 2, 3, 3}},
      {sccAbove, 17, sccNone, 0, {18, 18, 19, 19}},
      {sccBelow, 2, sccNone, 0, {0, 0, 1, 1}},
      {sccAtOrAbove, 19, sccAtOrBelow, 19, {19, 19}},
      {sccAtOrAbove, 12, sccBelow, 12, {}},
      {sccAbove, 25, sccNone, 0, {}},
  };
  for (const Case& c : cases) {
    for (bool forward : {true, false}) {
      SCOPED_TRACE(std::to_string(c.Value1) + (forward ? " forward" : " backward"));
      keys.clear();
      keys.reserve(2);
      // A condition alone bounds both ends, as a scan's planner gives it.
      const auto first = condition(c.Code1, c.Value1);
      const auto other = c.Code2 == sccNone ? nullptr : condition(c.Code2, c.Value2);
      const TKDXScanSearchCondition& second = other ? *other : *first;
      TKDXRangeSought sought;
      f.Index().EstimateRangeCount(SystemSessionID, *first, 40, second, &sought);
      const TKDXScanSearchCondition& lower = sought.LowerIsFirst ? *first : second;
      const TKDXScanSearchCondition& upper = sought.LowerIsFirst ? second : *first;
      TKDXRangeSeek own{.Forward = forward,
                        .StartCondition = forward ? &lower : &upper,
                        .EndCondition = forward ? &upper : &lower};
      auto ownInfo = f.Index().CreateSearchInfo();
      std::vector<int32_t> values = scan(own, ownInfo);
      EXPECT_EQ(values, forward ? c.Forward : std::vector<int32_t>(c.Forward.rbegin(), c.Forward.rend()));
      // The scan's own first seeks, made again to be compared.
      auto firstInfo = f.Index().CreateSearchInfo();
      TKDXRecordID id;
      const bool any = f.Index().SeekRange(SystemSessionID, own, nullptr, id, firstInfo.get());
      const std::optional<TKDXKeyPath>& startSeek = forward ? sought.Low : sought.High;
      const std::optional<TKDXKeyPath>& endSeek = forward ? sought.High : sought.Low;
      if (any && startSeek) {
        EXPECT_EQ(ComparePaths(*startSeek, firstInfo->Path), 0);
      }
      if (any && endSeek) {
        EXPECT_EQ(ComparePaths(*endSeek, *firstInfo->EndPath), 0);
      }
      // Bounds of one key length and case rule: a range with entries gets
      // both seeks.
      if (!values.empty()) {
        EXPECT_TRUE(sought.Low && sought.High);
      }
      TKDXRangeSeek given = own;
      if (startSeek) given.SoughtStart = &*startSeek;
      if (endSeek) given.SoughtEnd = &*endSeek;
      auto givenInfo = f.Index().CreateSearchInfo();
      EXPECT_EQ(scan(given, givenInfo), values);
    }
  }
}

// A walk that keeps its leaf between steps (one scan call's steps under
// one lock) delivers what a walk that fetches the leaf at every step does,
// across leaves of a three-level tree, in both directions; the kept page
// is the current entry's leaf, in use (a commit waits for it) until the
// caller lets it go.
TEST(KDXBTreeRecordIndex, AWalkThatKeepsItsLeafDeliversTheSameEntries) {
  BTreeRecordIndexFixture f(false, {});
  for (int32_t i = 0; i < 60; ++i) f.Insert(i % 30);  // each value twice
  f.Insert(std::nullopt);
  f.Store.CommitSession(SystemSessionID);
  std::vector<std::vector<uint8_t>> keys;
  auto condition = [&](TKDXScanConditionCode Code, int32_t Value) {
    keys.emplace_back();
    return f.Condition(Code, Value, keys.back());
  };
  // The records the walk delivers; with Held, each step also checks that
  // the kept page is the leaf of the entry just delivered.
  auto walk = [&](TKDXRangeSeek Seek, TKDXPageHandle* Held) {
    std::vector<TKDXRecordID> ids;
    auto info = f.Index().CreateSearchInfo();
    TKDXRecordID id;
    Seek.HeldPage = Held;
    for (; f.Index().SeekRange(SystemSessionID, Seek, nullptr, id, info.get()); Seek.Restart = false) {
      ids.push_back(id);
      if (Held) {
        EXPECT_TRUE(*Held && (*Held)->PageNo() == info->Path.Leaf().PageNo);
      }
    }
    return ids;
  };
  struct Case {
    TKDXScanConditionCode Low;
    int32_t LowValue;
    TKDXScanConditionCode High;  // sccNone: the first condition alone
    int32_t HighValue;
    size_t Count;
  };
  const Case cases[] = {
      {sccAtOrAbove, 0, sccAtOrBelow, 29, 60},  // every key: bounds on the first and the last
      {sccAtOrAbove, 3, sccBelow, 27, 48},      // across several leaves
      {sccEqual, 11, sccNone, 0, 2},
      {sccAbove, 28, sccNone, 0, 2},
      {sccAtOrAbove, 12, sccBelow, 12, 0},      // empty
      {sccAbove, 40, sccNone, 0, 0},
  };
  for (const Case& c : cases) {
    for (bool forward : {true, false}) {
      SCOPED_TRACE(std::to_string(c.LowValue) + (forward ? " forward" : " backward"));
      keys.clear();
      keys.reserve(2);
      const auto low = condition(c.Low, c.LowValue);
      const auto high = c.High == sccNone ? nullptr : condition(c.High, c.HighValue);
      const TKDXScanSearchCondition* start = forward || !high ? low.get() : high.get();
      const TKDXScanSearchCondition* end = !high ? nullptr : forward ? high.get() : low.get();
      const TKDXRangeSeek seek{.Forward = forward, .StartCondition = start, .EndCondition = end};
      const std::vector<TKDXRecordID> fetched = walk(seek, nullptr);
      EXPECT_EQ(fetched.size(), c.Count);
      TKDXPageHandle held;
      EXPECT_EQ(walk(seek, &held), fetched);
      if (fetched.empty()) continue;
      EXPECT_TRUE(RaisesKDXError([&] { f.Store.CommitSession(SystemSessionID); }, 20152,
                                 "Some session pages not released - Native error: 20152"));
      held.Reset();
      f.Store.CommitSession(SystemSessionID);
    }
  }
}

TEST(KDXBTreeRecordIndex, DistinctKeysInAnIndexOrderedBitmap) {
  BTreeRecordIndexFixture f(false, {3, 1, 3, 2, 1, 3});
  TKDXRecordBitmap bitmap(f.Table.get());
  TKDXKeyPath path;
  int32_t maxEntries = f.Index().GetMaxEntriesPerPage();
  std::vector<uint8_t> buffer(f.Cursor.RecordBufferSize(), 0);
  for (int32_t page = 1; page <= 6; ++page) {
    TKDXNavigationInfo read;
    read.RecordID = {page, 0};
    read.RecordBuffer = buffer.data();
    f.Table->RecordManager()->GetRecord(SystemSessionID, read);
    ASSERT_TRUE(f.Index().FindRecordPath(SystemSessionID, read.RecordID, buffer.data(), path));
    bitmap.SetBit(path.ToNumber(maxEntries), true);
  }
  f.Index().FillRecordBitmap(SystemSessionID, &bitmap, 1);
  EXPECT_EQ(bitmap.Count(), 3);
  EXPECT_TRUE(RaisesKDXError([&] { f.Index().FillRecordBitmap(SystemSessionID, nullptr, 1); }, 20076, "Pointer is nil - Native error: 20076"));
  // Bits back to records through their paths.
  int64_t number = 0;
  ASSERT_TRUE(bitmap.Select(2, number));
  TKDXKeyPath at;
  at.FromNumber(number, maxEntries);
  TKDXRecordID id;
  f.Index().GetRecordIDAtPath(SystemSessionID, at, id);
  EXPECT_EQ(id, (TKDXRecordID{4, 0}));  // the one record of value 2
}

TEST(KDXBTreeRecordIndex, RefusalsWithoutRoot) {
  BTreeRecordIndexFixture f(false, {1});
  f.Index().DropIndex(SystemSessionID);
  TKDXNavigationInfo nav;
  nav.Mode = grmNext;
  TKDXKeyPath path;
  struct Case {
    std::function<void()> Call;
    int32_t Code;
    std::string Text;
  };
  const Case cases[] = {
      {[&] { f.Index().DropIndex(SystemSessionID); }, 20119, "Invalid page number"},
      {[&] { f.Index().ClearIndex(SystemSessionID); }, 20120, "Invalid page number"},
      {[&] { f.Index().GetRecord(SystemSessionID, nav, nullptr, 0); }, 20123, "Invalid page number"},
      {[&] { f.Index().FindRecordPath(SystemSessionID, {}, f.Cursor.Buffer.data(), path); }, 20124, "Invalid page number"},
      {[&] { f.Index().CheckUniqueKey(SystemSessionID, f.Cursor.Buffer.data()); }, 20126, "Invalid page number"},
      {[&] { f.Index().InsertEntry(f.Cursor); }, 20127, "Invalid page number"},
      {[&] { f.Index().SeekRecord(SystemSessionID, nav, nullptr, 0); }, 20293, "Invalid page number"},
      {[&] { f.Index().ComparePaths(nullptr, &path); }, 10384, "Nil pointer occured"},
      {[&] { f.Index().ComparePaths(&path, nullptr); }, 10385, "Nil pointer occured"},
  };
  for (const Case& c : cases) EXPECT_TRUE(RaisesKDXError(c.Call, c.Code, c.Text + " - Native error: " + std::to_string(c.Code)));
  nav.Mode = grmCurrent;
  EXPECT_TRUE(RaisesKDXError([&] { f.Index().GetRecord(SystemSessionID, nav, nullptr, 0); }, 20053,
              "Invalid 'get record' mode for index: grmCurrent - Native error: 20053"));
}

}  // namespace
}  // namespace orrivane
