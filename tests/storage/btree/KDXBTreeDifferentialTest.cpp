// The B-tree against a sorted model: random inserts and deletes of records
// with duplicate, descending, case-insensitive and truncated key parts on
// pages so small that the tree grows several levels, splits, merges and
// collapses. After every batch the tree must hold exactly the model's
// entries in the model's order, pass its integrity check, keep its root
// page, and every seek mode must land where a brute-force scan says.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/foundation/value/KDXConvert.h"
#include "engine/storage/btree/KDXBTree.h"
#include "engine/storage/table/record/KDXRecordBuffer.h"
#include "engine/storage/table/index/KDXRecordKeyRef.h"
#include "tests/storage/MemoryPageStore.h"
#include "tests/support/StorageTestIds.h"

namespace orrivane {
namespace {

using testing::MapRecordManager;
using testing::MemoryPageStore;

using testing::Session;

struct Table {
  TKDXFieldDefs Fields;
  TKDXIndexDef Index;
  int32_t BufferSize = 0;

  Table() {
    Fields.AddFieldDef()->SetName("A");
    Fields.GetFieldDef(0)->SetDataType(aftInteger, 0);
    Fields.AddFieldDef()->SetName("S");
    Fields.GetFieldDef(1)->SetDataType(aftString, 12);
    Fields.AddFieldDef()->SetName("T");
    Fields.GetFieldDef(2)->SetDataType(aftString, 8);
    Fields.CalculateOffsets();
    BufferSize = Fields.GetRecordBufferSize() + RecordBufferTrailerSize;
    Index.SetColumnCount(3);
    Index.GetColumn(0) = {"A", true, false, 20};  // descending
    Index.GetColumn(1) = {"S", false, true, 5};   // case-insensitive, truncated to 5 bytes
    Index.GetColumn(2) = {"T", false, false, 3};  // case-sensitive, truncated to 3 bytes
  }

  std::vector<uint8_t> Record(std::optional<int32_t> A, const std::string& S, const std::string& T) const {
    std::vector<uint8_t> buffer(BufferSize, 0);
    if (A) {
      int32_t v = *A;
      SetFieldData(0, Fields, &v, buffer.data());
    } else {
      SetFieldData(0, Fields, nullptr, buffer.data());
    }
    // Field-buffer format: a string source spans the field's whole buffer.
    std::string s = S.substr(0, 12), t = T.substr(0, 8);
    s.resize(Fields.GetFieldDef(1)->BufferSize(), '\0');
    t.resize(Fields.GetFieldDef(2)->BufferSize(), '\0');
    SetFieldData(1, Fields, s.data(), buffer.data());
    SetFieldData(2, Fields, t.data(), buffer.data());
    return buffer;
  }
};

struct Harness {
  Table Def;
  MemoryPageStore Store;
  MapRecordManager Records{Def.BufferSize};
  TKDXRecordKeyRef KeyRef;
  TKDXBTree Tree{Store, KeyRef};

  explicit Harness(uint16_t PageSize) : Store(PageSize) {
    KeyRef.Init(Def.Index, Def.Fields, &Records);
    Tree.CreateRoot(Session);
  }

  std::vector<uint8_t> Key(const std::vector<uint8_t>& Record) {
    std::vector<uint8_t> key(KeyRef.KeySize());
    KeyRef.BuildKey(Record.data(), key.data());
    return key;
  }
  std::vector<uint8_t> FullKey(const std::vector<uint8_t>& Record) const {
    std::vector<uint8_t> key(KeyRef.FullKeySize());
    KeyRef.BuildFullKey(Record.data(), key.data());
    return key;
  }
  static std::vector<uint8_t> Ref(const TKDXRecordID& ID) {
    std::vector<uint8_t> ref(6);
    WriteRecordID(ref.data(), ID);
    return ref;
  }
  // Entries in index order: full keys by the engine's typed comparison,
  // then the record identifier.
  int Compare(const TKDXRecordID& X, const TKDXRecordID& Y) {
    auto& rx = Records.Records.at(MapRecordManager::Key(X));
    auto& ry = Records.Records.at(MapRecordManager::Key(Y));
    int c = KeyRef.CompareKeysQuick(FullKey(rx).data(), FullKey(ry).data());
    return c != 0 ? c : CompareRecordIDs(X, Y);
  }
  std::vector<TKDXRecordID> ModelOrder(std::vector<TKDXRecordID> IDs) {
    std::sort(IDs.begin(), IDs.end(), [&](auto& X, auto& Y) { return Compare(X, Y) < 0; });
    return IDs;
  }
  std::vector<TKDXRecordID> Walk(bool Forward) {
    static constexpr TKDXBTreePathCodes codes{20069, 20070, 20069, 20071};
    std::vector<TKDXRecordID> out;
    TKDXKeyPath path;
    bool ok = Forward ? Tree.First(Session, path) : Tree.Last(Session, path);
    while (ok) {
      uint8_t ref[6];
      Tree.ReadEntry(Session, path, nullptr, ref);
      out.push_back(ReadRecordID(ref));
      ok = Forward ? Tree.NextPath(Session, path, codes) : Tree.PriorPath(Session, path, codes);
    }
    if (!Forward) std::reverse(out.begin(), out.end());
    return out;
  }
};

std::string RandomText(std::mt19937& Rng, bool MixedCase) {
  static const char* prefixes[] = {"", "ab", "abcde", "abcdefg", "abcdefgh", "zz"};
  std::string s = prefixes[Rng() % 6];
  int extra = Rng() % 4;
  for (int i = 0; i < extra; ++i) s += static_cast<char>('a' + Rng() % 3);
  if (MixedCase)
    for (char& c : s)
      if (Rng() % 2) c = static_cast<char>(c - 'a' + 'A');
  return s;
}

void CheckSeeks(Harness& H, std::mt19937& Rng, const std::vector<TKDXRecordID>& Order, const Table& Def) {
  for (int probe = 0; probe < 8; ++probe) {
    std::optional<int32_t> a;
    if (Rng() % 8) a = static_cast<int32_t>(Rng() % 6);
    auto search = Def.Record(a, RandomText(Rng, true), RandomText(Rng, true));
    auto key = H.Key(search);
    auto full = H.FullKey(search);
    for (uint8_t mode = 1; mode <= 5; ++mode) {
      for (bool forward : {true, false}) {
        std::optional<TKDXRecordID> expected;
        for (const auto& id : Order) {
          int c = H.KeyRef.CompareKeysQuick(H.FullKey(H.Records.Records.at(MapRecordManager::Key(id))).data(),
                                            full.data());
          bool ok = (mode == 1 && c == 0) || (mode == 2 && c < 0) || (mode == 3 && c > 0) ||
                    (mode == 4 && c <= 0) || (mode == 5 && c >= 0);
          if (!ok) continue;
          expected = id;
          if (forward) break;
        }
        H.KeyRef.BuildKey(search.data(), key.data());
        TKDXKeyPath path;
        bool found = H.Tree.Seek(Session, forward, key.data(), mode, path);
        ASSERT_EQ(found, expected.has_value()) << "mode " << int(mode) << " forward " << forward;
        if (found) {
          uint8_t ref[6];
          H.Tree.ReadEntry(Session, path, nullptr, ref);
          EXPECT_EQ(ReadRecordID(ref), *expected) << "mode " << int(mode) << " forward " << forward;
        }
      }
    }
  }
}

// Whole-number key parts order exactly as the engine's typed comparison of
// their values: signed, across the whole range, NULL first, descending
// reversed.
TEST(KDXRecordKeyRef, WholeNumberPartsOrderAsTheTypedComparison) {
  struct TCase {
    TKDXAdvancedFieldType Type;
    std::vector<std::optional<int64_t>> Values;
  };
  const std::vector<TCase> cases = {
      {aftLargeInt, {std::nullopt, INT64_MIN, -(int64_t{1} << 40), -256, -1, 0, 1, 255, 256, int64_t{1} << 40, INT64_MAX}},
      {aftInteger, {std::nullopt, INT32_MIN, -65536, -256, -1, 0, 1, 255, 256, 65536, INT32_MAX}},
      {aftDate, {std::nullopt, -1, 0, 1, 738000, 738001}},
  };
  for (const TCase& c : cases) {
    for (bool descending : {false, true}) {
      SCOPED_TRACE(std::to_string(c.Type) + (descending ? " descending" : ""));
      TKDXFieldDefs fields;
      fields.AddFieldDef()->SetName("A");
      fields.GetFieldDef(0)->SetDataType(c.Type, 0);
      fields.CalculateOffsets();
      const TKDXBaseFieldType base = fields.GetFieldDef(0)->BaseType();
      TKDXIndexDef index;
      index.SetColumnCount(1);
      index.GetColumn(0) = {"A", descending, false, -1};
      MapRecordManager records(fields.GetRecordBufferSize() + RecordBufferTrailerSize);
      TKDXRecordKeyRef keys;
      keys.Init(index, fields, &records);
      auto key = [&](const std::optional<int64_t>& V, std::vector<uint8_t>& Bytes) {
        std::vector<uint8_t> record(static_cast<size_t>(fields.GetRecordBufferSize() + RecordBufferTrailerSize), 0);
        const int64_t wide = V.value_or(0);
        const int32_t narrow = static_cast<int32_t>(wide);
        SetFieldData(0, fields, !V ? nullptr : base == bftLargeInt ? static_cast<const void*>(&wide) : &narrow,
                     record.data());
        Bytes.assign(static_cast<size_t>(keys.KeySize()), 0);
        keys.BuildKey(record.data(), Bytes.data());
      };
      std::vector<uint8_t> a, b;
      for (const auto& x : c.Values) {
        for (const auto& y : c.Values) {
          key(x, a);
          key(y, b);
          const int64_t wx = x.value_or(0), wy = y.value_or(0);
          const int32_t nx = static_cast<int32_t>(wx), ny = static_cast<int32_t>(wy);
          const bool wide = base == bftLargeInt;
          int32_t expected =
              CompareValueBuffersSign({.Buffer = wide ? static_cast<const void*>(&wx) : &nx, .Type = base, .Null = !x},
                                      {.Buffer = wide ? static_cast<const void*>(&wy) : &ny, .Type = base, .Null = !y});
          if (descending) expected = -expected;
          EXPECT_EQ(keys.CompareKeys(a.data(), b.data(), true, Session, nullptr, nullptr), expected)
              << x.value_or(-7) << " " << y.value_or(-7);
        }
      }
    }
  }
}

TEST(KDXBTreeDifferential, MatchesSortedModelThroughSplitsMergesAndCollapse) {
  // Header 40 + B-tree header 18 + four leaf entries of 29 bytes.
  Harness h(40 + 18 + 4 * 29);
  std::mt19937 rng(20240611);
  const int32_t root = h.Tree.RootPageNo();
  std::vector<TKDXRecordID> live;
  int32_t nextPage = 1;
  int maxDepth = 0;
  for (int batch = 0; batch < 60; ++batch) {
    // Grow for the first half, shrink to empty in the second.
    bool growing = batch < 30;
    for (int op = 0; op < 25; ++op) {
      bool insert = live.empty() || (growing ? rng() % 4 != 0 : rng() % 4 == 0);
      if (insert) {
        TKDXRecordID id{nextPage, static_cast<uint16_t>(rng() % 3)};
        ++nextPage;
        std::optional<int32_t> a;
        if (rng() % 8) a = static_cast<int32_t>(rng() % 6);
        auto record = h.Def.Record(a, RandomText(rng, true), RandomText(rng, true));
        h.Records.Put(id, record.data());
        h.Tree.Insert(Session, h.Key(record).data(), Harness::Ref(id).data());
        live.push_back(id);
      } else {
        size_t at = rng() % live.size();
        TKDXRecordID id = live[at];
        auto record = h.Records.Records.at(MapRecordManager::Key(id));
        ASSERT_TRUE(h.Tree.Delete(Session, h.Key(record).data(), Harness::Ref(id).data()));
        // Deleting it again finds nothing.
        EXPECT_FALSE(h.Tree.Delete(Session, h.Key(record).data(), Harness::Ref(id).data()));
        h.Records.Remove(id);
        live.erase(live.begin() + at);
      }
    }
    if (batch >= 55) {
      while (!live.empty()) {
        TKDXRecordID id = live.back();
        auto record = h.Records.Records.at(MapRecordManager::Key(id));
        ASSERT_TRUE(h.Tree.Delete(Session, h.Key(record).data(), Harness::Ref(id).data()));
        h.Records.Remove(id);
        live.pop_back();
      }
    }
    ASSERT_NO_THROW(h.Tree.CheckIntegrity(Session)) << "batch " << batch;
    ASSERT_EQ(h.Tree.RootPageNo(), root);
    auto order = h.ModelOrder(live);
    ASSERT_EQ(h.Walk(true), order) << "batch " << batch;
    ASSERT_EQ(h.Walk(false), order) << "batch " << batch;
    for (const auto& id : live) {
      TKDXKeyPath path;
      ASSERT_TRUE(h.Tree.FindEntry(Session, h.Key(h.Records.Records.at(MapRecordManager::Key(id))).data(),
                                   Harness::Ref(id).data(), path));
      maxDepth = std::max(maxDepth, path.LevelCount());
    }
    CheckSeeks(h, rng, order, h.Def);
    h.Store.CommitSession(Session);
  }
  EXPECT_GE(maxDepth, 4);
  // Emptied: the root is a leaf without entries again.
  TKDXKeyPath path;
  EXPECT_FALSE(h.Tree.First(Session, path));
  EXPECT_EQ(h.Store.Stored.size(), 1u);
}

// An insert along the place a unique check found gives the very tree a
// plain insert gives, byte for byte, also when the place went stale in
// between (other inserts and deletes split, merged or collapsed its pages,
// or it was found for another key): a place that no longer leads to the
// key's position must fall back to the full descent.
TEST(KDXBTreeDifferential, InsertAlongAFoundPlaceMatchesAPlainInsert) {
  const uint16_t pageSize = 40 + 18 + 4 * 29;
  Harness plain(pageSize), along(pageSize);
  std::mt19937 rng(20261215);
  std::vector<TKDXRecordID> live;
  std::vector<TKDXKeyPath> places;  // found earlier, for other keys
  int32_t nextPage = 1, wentAlong = 0, fellBack = 0;
  for (int batch = 0; batch < 40; ++batch) {
    const bool growing = batch < 25;
    for (int op = 0; op < 25; ++op) {
      const bool insert = live.empty() || (growing ? rng() % 4 != 0 : rng() % 4 == 0);
      if (!insert) {
        const size_t at = rng() % live.size();
        const TKDXRecordID id = live[at];
        auto record = plain.Records.Records.at(MapRecordManager::Key(id));
        for (Harness* h : {&plain, &along}) {
          ASSERT_TRUE(h->Tree.Delete(Session, h->Key(record).data(), Harness::Ref(id).data()));
          h->Records.Remove(id);
        }
        live.erase(live.begin() + at);
        continue;
      }
      const TKDXRecordID id{nextPage++, static_cast<uint16_t>(rng() % 3)};
      std::optional<int32_t> a;
      if (rng() % 8) a = static_cast<int32_t>(rng() % 6);
      auto record = plain.Def.Record(a, RandomText(rng, true), RandomText(rng, true));
      plain.Records.Put(id, record.data());
      along.Records.Put(id, record.data());
      TKDXKeyPath place;
      const bool taken = along.Tree.SeekPlace(Session, along.Key(record).data(), place);
      if (taken) {
        EXPECT_EQ(place.LevelCount(), 0);
      }
      places.push_back(place);
      // Mostly the place just found; else one found for an earlier key.
      const TKDXKeyPath& used = rng() % 3 ? place : places[rng() % places.size()];
      plain.Tree.Insert(Session, plain.Key(record).data(), Harness::Ref(id).data());
      (along.Tree.InsertAt(Session, used, along.Key(record).data(), Harness::Ref(id).data()) ? wentAlong : fellBack)++;
      live.push_back(id);
    }
    ASSERT_NO_THROW(along.Tree.CheckIntegrity(Session)) << "batch " << batch;
    ASSERT_EQ(along.Walk(true), along.ModelOrder(live)) << "batch " << batch;
    plain.Store.CommitSession(Session);
    along.Store.CommitSession(Session);
    ASSERT_EQ(along.Store.Stored.size(), plain.Store.Stored.size()) << "batch " << batch;
    for (const auto& [no, bytes] : plain.Store.Stored) {
      (void)bytes;
      ASSERT_EQ(along.Store.Data(no), plain.Store.Data(no)) << "page " << no << " batch " << batch;
    }
  }
  // Both ways were taken.
  EXPECT_GT(wentAlong, 100);
  EXPECT_GT(fellBack, 100);
}

// Orders of keys for the paths remembered from one call to the next: in
// index order (the column A is descending, so an increasing order of the
// index is a falling A), against it, in random order with NULLs, duplicates
// told apart by their references only, in index order with runs of NULLs
// between (ties with NULL separators, settled by the reference), and in
// interleaved runs both ways (each key a few entries from the last one, as
// in a table filled by a stride).
enum class KeyOrder { Ascending, Descending, Random, Duplicates, NullsAmongAscending, RunsUp, RunsDown };
constexpr KeyOrder KeyOrders[] = {KeyOrder::Ascending,  KeyOrder::Descending,          KeyOrder::Random,
                                  KeyOrder::Duplicates, KeyOrder::NullsAmongAscending, KeyOrder::RunsUp,
                                  KeyOrder::RunsDown};

bool IsRun(KeyOrder Order) { return Order == KeyOrder::RunsUp || Order == KeyOrder::RunsDown; }

// The record of the Step-th key in Order; Random draws from Rng.
std::vector<uint8_t> RecordInOrder(const Table& Def, KeyOrder Order, int32_t Step, std::mt19937& Rng) {
  switch (Order) {
    case KeyOrder::Ascending:
      return Def.Record(100000 - Step, "abc", "x");
    case KeyOrder::Descending:
      return Def.Record(Step, "abc", "x");
    case KeyOrder::Duplicates:
      return Def.Record(7, "abcdefgh", "abcd");
    case KeyOrder::NullsAmongAscending:
      return Def.Record(Step % 30 < 10 ? std::nullopt : std::optional<int32_t>(100000 - Step), "abc", "x");
    case KeyOrder::RunsUp:
      return Def.Record(100000 - Step * 7 % 301, "abc", "x");
    case KeyOrder::RunsDown:
      return Def.Record(Step * 7 % 301, "abc", "x");
    case KeyOrder::Random:
      break;
  }
  std::optional<int32_t> a;
  if (Rng() % 8) a = static_cast<int32_t>(Rng() % 6);
  return Def.Record(a, RandomText(Rng, true), RandomText(Rng, true));
}

// Two trees built alike, the second (Twin) by the way under test, through 30
// batches of 25 steps: one step in five deletes a random entry from both, the
// others make a record of Order and give it to Add, which puts it into both
// trees. After every batch Twin's integrity and order are checked; one batch
// in three is rolled back (which leaves a remembered path naming pages the
// tree no longer has or holds otherwise), the others committed and compared
// with Plain page by page.
using TTwinAdd = std::function<void(const TKDXRecordID& ID, const std::vector<uint8_t>& Record)>;
void DriveTwins(Harness& Plain, Harness& Twin, KeyOrder Order, std::mt19937& Rng, const TTwinAdd& Add) {
  std::vector<TKDXRecordID> live;
  int32_t nextPage = 1, step = 0;
  for (int batch = 0; batch < 30; ++batch) {
    const bool rollBack = batch % 3 == 2;
    const std::vector<TKDXRecordID> liveBefore = live;
    const auto recordsBefore = Plain.Records.Records;
    for (int op = 0; op < 25; ++op) {
      if (!live.empty() && Rng() % 5 == 0) {
        const size_t at = Rng() % live.size();
        const TKDXRecordID id = live[at];
        auto record = Plain.Records.Records.at(MapRecordManager::Key(id));
        for (Harness* h : {&Plain, &Twin}) {
          ASSERT_TRUE(h->Tree.Delete(Session, h->Key(record).data(), Harness::Ref(id).data()));
          h->Records.Remove(id);
        }
        live.erase(live.begin() + at);
        continue;
      }
      const TKDXRecordID id{nextPage++, static_cast<uint16_t>(Rng() % 3)};
      auto record = RecordInOrder(Plain.Def, Order, ++step, Rng);
      Plain.Records.Put(id, record.data());
      Twin.Records.Put(id, record.data());
      Add(id, record);
      if (::testing::Test::HasFatalFailure()) return;
      live.push_back(id);
    }
    ASSERT_NO_THROW(Twin.Tree.CheckIntegrity(Session)) << "batch " << batch;
    ASSERT_EQ(Twin.Walk(true), Twin.ModelOrder(live)) << "batch " << batch;
    if (rollBack) {
      for (Harness* h : {&Plain, &Twin}) {
        h->Store.RollbackSession(Session);
        h->Records.Records = recordsBefore;
      }
      live = liveBefore;
      ASSERT_NO_THROW(Twin.Tree.CheckIntegrity(Session)) << "batch " << batch;
      ASSERT_EQ(Twin.Walk(true), Twin.ModelOrder(live)) << "batch " << batch;
      continue;
    }
    Plain.Store.CommitSession(Session);
    Twin.Store.CommitSession(Session);
    ASSERT_EQ(Twin.Store.Stored.size(), Plain.Store.Stored.size()) << "batch " << batch;
    for (const auto& [no, bytes] : Plain.Store.Stored) {
      (void)bytes;
      ASSERT_EQ(Twin.Store.Data(no), Plain.Store.Data(no)) << "page " << no << " batch " << batch;
    }
  }
}

// The path of the previous insert, tried by the next, in every key order,
// with deletes between the inserts and rolled back batches.
TEST(KDXBTreeDifferential, InsertNearTheLastInsertMatchesAPlainInsert) {
  for (KeyOrder order : KeyOrders) {
    SCOPED_TRACE(static_cast<int>(order));
    // Runs land several entries from the last one: their leaves hold 16.
    const uint16_t pageSize = 40 + 18 + (IsRun(order) ? 16 : 4) * 29;
    Harness plain(pageSize), near(pageSize);
    std::mt19937 rng(20261216);
    TKDXBTree::TInsertHint last;
    int32_t wentAlong = 0, fellBack = 0;
    DriveTwins(plain, near, order, rng, [&](const TKDXRecordID& ID, const std::vector<uint8_t>& Record) {
      plain.Tree.Insert(Session, plain.Key(Record).data(), Harness::Ref(ID).data());
      (near.Tree.InsertNear(Session, last, near.Key(Record).data(), Harness::Ref(ID).data()) ? wentAlong : fellBack)++;
    });
    // Both ways were taken; keys in order mostly went along, duplicates and
    // NULLs too (a tie with a separator is settled by the reference).
    EXPECT_GT(wentAlong, order == KeyOrder::Random ? 0 : 200) << fellBack;
    EXPECT_GT(fellBack, 20) << wentAlong;
  }
}

// Both paths as levels of (page, entry, entry count).
void ExpectSamePath(const TKDXKeyPath& Got, const TKDXKeyPath& Want, const char* What) {
  ASSERT_EQ(Got.LevelCount(), Want.LevelCount()) << What;
  for (int32_t i = 0; i < Want.LevelCount(); ++i) {
    const TKDXKeyPathLevel &g = Got.Levels()[i], &w = Want.Levels()[i];
    EXPECT_EQ(std::tuple(g.PageNo, g.EntryNo, g.EntryCount), std::tuple(w.PageNo, w.EntryNo, w.EntryCount))
        << What << " level " << i;
  }
}

// A unique check started from the last check's leaf answers as the full
// seek does, with the same place and found path, whatever happened to the
// tree since: in every key order (duplicates are found, not placed), with
// deletes, inserts that do not go through the check (another cursor's) and
// rolled back batches between the checks. The entries then go in along
// each tree's own place, so the trees must stay equal byte for byte.
TEST(KDXBTreeDifferential, UniqueCheckNearTheLastCheckMatchesAFullSeek) {
  for (KeyOrder order : KeyOrders) {
    SCOPED_TRACE(static_cast<int>(order));
    const uint16_t pageSize = 40 + 18 + (IsRun(order) ? 16 : 4) * 29;
    Harness full(pageSize), near(pageSize);
    std::mt19937 rng(20261217);
    TKDXBTree::TInsertHint last;
    int32_t wentAlong = 0, fellBack = 0, foundCount = 0;
    DriveTwins(full, near, order, rng, [&](const TKDXRecordID& ID, const std::vector<uint8_t>& Record) {
      if (rng() % 7 == 0) {
        // Another cursor's insert: the remembered path does not see it.
        for (Harness* h : {&full, &near}) h->Tree.Insert(Session, h->Key(Record).data(), Harness::Ref(ID).data());
        return;
      }
      TKDXKeyPath wantPlace, wantFound, gotPlace, gotFound;
      const bool want = full.Tree.SeekPlace(Session, full.Key(Record).data(), wantPlace, &wantFound);
      bool along = false;
      const bool got = near.Tree.SeekPlaceNear(Session, last, near.Key(Record).data(), gotPlace, &gotFound, &along);
      ASSERT_EQ(got, want);
      ExpectSamePath(gotPlace, wantPlace, "place");
      ExpectSamePath(gotFound, wantFound, "found");
      (along ? wentAlong : fellBack)++;
      foundCount += want;
      full.Tree.InsertAt(Session, wantPlace, full.Key(Record).data(), Harness::Ref(ID).data());
      near.Tree.InsertAt(Session, gotPlace, near.Key(Record).data(), Harness::Ref(ID).data());
    });
    // Keys in order often went along (a split on these small pages sends
    // the next key to a new leaf); a stale or foreign leaf fell back.
    // Duplicates tie with the separators (several candidate children), so
    // they go along only within a lone leaf; they and the NULL runs were
    // found.
    EXPECT_GT(wentAlong, order == KeyOrder::Random || order == KeyOrder::Duplicates ? 0 : 100) << fellBack;
    EXPECT_GT(fellBack, 5) << wentAlong;
    if (order == KeyOrder::Duplicates || order == KeyOrder::NullsAmongAscending) {
      EXPECT_GT(foundCount, 50);
    }
  }
}

}  // namespace
}  // namespace orrivane
