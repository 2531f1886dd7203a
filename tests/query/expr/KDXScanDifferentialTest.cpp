// Scans of a table against brute force: random tables with secondary
// indexes (one and two columns, descending, unique, text), NULLs and
// repeated values; random filters, ranges, distinct-key steps, Locate
// expressions and key searches; both directions, from the ends and from
// random records, with and without a cursor index, with the record bitmap
// built and not. Whatever index range the planner picks, a cursor must see
// exactly the records that pass every condition, in its own order.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/query/expr/KDXExpression.h"
#include "engine/storage/table/record/KDXRecordBuffer.h"
#include "engine/storage/table/data/KDXTableHooks.h"
#include "tests/storage/TableTestSupport.h"
#include "tests/support/ExpectKDXError.h"
#include "tests/query/expr/ExpressionServicesScope.h"

namespace orrivane {
namespace {

using Services = testing::ExpressionServicesScope;

using Buffer = std::vector<uint8_t>;

struct ScanTable : testing::TableFixture {
  ScanTable() : TableFixture({{"A", aftInteger}, {"B", aftInteger}, {"D", aftInteger}, {"S", aftString, 6}}) {
    AddIndex("BY_A", {"A"}, {""}, false);
    AddIndex("BY_AB", {"A", "B"}, {"", ""}, false);
    AddIndex("BY_B_DESC", {"B"}, {"DESC"}, false);
    AddIndex("BY_D", {"D"}, {""}, true);
    AddIndex("BY_S_A", {"S", "A"}, {"", "DESC"}, false);
  }
  void AddIndex(const char* Name, const TKDXStringList& Columns, const TKDXStringList& Desc, bool Unique) {
    TKDXIndexDef index;
    index.SetName(Name);
    index.SetUnique(Unique);
    index.SetColumnsFromLists(Columns, Desc, TKDXStringList(Columns.size(), ""));
    Table->AddIndex(index, &Cursor);
  }
  int32_t IndexID(int32_t No) const { return Table->IndexManager()->IndexDefs().GetIndexDef(No)->ObjectID(); }

  // A record buffer with every field NULL but those given (-1 = NULL).
  Buffer Record(int32_t A, int32_t B, int32_t D, const std::string& S) const {
    Buffer record(Cursor.RecordBufferSize(), 0);
    record[0] = 0x0F;
    auto set = [&](int32_t FieldNo, int32_t Value) {
      if (Value >= 0) SetFieldData(FieldNo, Fields, &Value, record.data());
    };
    set(0, A);
    set(1, B);
    set(2, D);
    char text[7] = {};
    std::strncpy(text, S.c_str(), 6);
    SetFieldData(3, Fields, text, record.data());  // "" stays NULL
    return record;
  }
  void Insert(Buffer Record) {
    const TKDXCursorBufferSwap lend(Cursor, Record.data());
    ASSERT_TRUE(Table->InsertRecord(Cursor));
  }
  void Delete(const TKDXRecordID& ID) {
    Buffer record = Stored(ID);
    const TKDXCursorBufferSwap lend(Cursor, record.data());
    Cursor.RestorePosition({Cursor.Bof(), Cursor.Eof(), ID});
    ASSERT_TRUE(Table->DeleteRecord(Cursor));
  }
  Buffer Stored(const TKDXRecordID& ID) { return Table->Records().Records.at(testing::MapRecordManager::Key(ID)); }
  std::vector<TKDXRecordID> StoredIDs() {
    std::vector<TKDXRecordID> ids;
    for (const auto& [key, record] : Table->Records().Records)
      ids.push_back({static_cast<int32_t>(key >> 16), static_cast<uint16_t>(key & 0xFFFF)});
    return ids;
  }
  // The unrestricted order of the cursor: its index, or storage order.
  std::vector<TKDXRecordID> CursorOrder() {
    std::vector<TKDXRecordID> order;
    Cursor.MoveToBof();
    while (Table->GetRecord(Cursor, grmNext) == nrFound) order.push_back(Cursor.CurrentRecordID());
    return order;
  }
  void MoveTo(const TKDXRecordID& ID) {
    Cursor.MoveToRecord(ID);
    Buffer record = Stored(ID);
    std::memcpy(Cursor.CurrentRecordBuffer(), record.data(), record.size());
  }
};

std::unique_ptr<TKDXExpression> Parse(TKDXCursor& Cursor, const std::string& Text) {
  auto expression = std::make_unique<TKDXExpression>();
  expression->ParseFilter(&Cursor, Text, false, false);
  return expression;
}

bool Holds(TKDXExpression& Expression, Buffer Record) {
  Expression.BindToRecordBuffer(Record.data(), false);
  return Expression.GetBoolean();
}

// Makes Text the cursor's filter; returns a copy of it to judge records by.
std::unique_ptr<TKDXExpression> FilterBy(ScanTable& T, const std::string& Text) {
  T.Cursor.SetFilterExpression(TKDXExpressionOwner(Parse(T.Cursor, Text).release()));
  T.Cursor.ResetRecordBitmap();
  return Parse(T.Cursor, Text);
}

// The stored records that pass Oracle, in storage order.
std::vector<TKDXRecordID> Passing(ScanTable& T, TKDXExpression& Oracle) {
  std::vector<TKDXRecordID> ids;
  for (const TKDXRecordID& id : T.StoredIDs())
    if (Holds(Oracle, T.Stored(id))) ids.push_back(id);
  return ids;
}

class RandomConditions {
 public:
  explicit RandomConditions(std::mt19937& Random) : FRandom(Random) {}
  int32_t Pick(int32_t Low, int32_t High) { return std::uniform_int_distribution<int32_t>(Low, High)(FRandom); }

  std::string Atom() {
    static const char* ops[] = {"=", "<", ">", "<=", ">=", "<>"};
    const std::string op = ops[Pick(0, 5)];
    switch (Pick(0, 8)) {
      case 0: return "A " + op + " " + std::to_string(Pick(-1, 6));
      case 1: return std::to_string(Pick(-1, 6)) + " " + op + " A";
      case 2: return "B " + op + " " + std::to_string(Pick(-1, 5));
      case 3: return "D " + op + " " + std::to_string(Pick(-1, 45));
      case 4: return std::string(Pick(0, 1) ? "A" : "B") + (Pick(0, 1) ? " IS NULL" : " IS NOT NULL");
      case 5: return "S " + op + " '" + std::string(1, static_cast<char>('a' + Pick(0, 3))) + "'";
      case 6: return "(A = " + std::to_string(Pick(0, 5)) + " OR B = " + std::to_string(Pick(0, 4)) + ")";
      case 7: return "A = " + std::to_string(Pick(0, 5)) + " AND B " + op + " " + std::to_string(Pick(0, 4));
      default: return "S IS NULL";
    }
  }
  std::string Conjunction(int32_t MaxAtoms) {
    std::string text;
    for (int32_t n = Pick(1, MaxAtoms); n > 0; --n) text += (text.empty() ? "" : " AND ") + Atom();
    return text;
  }

 private:
  std::mt19937& FRandom;
};

TEST(KDXScanDifferential, CursorsSeeExactlyTheRecordsThatPassEveryCondition) {
  Services services;
  std::mt19937 random(20261213);
  RandomConditions pick(random);
  for (int32_t round = 0; round < 1000; ++round) {
    ScanTable t;
    // Records: repeated values and NULLs in A, B and S; D unique.
    const int32_t count = pick.Pick(1, 45);
    std::vector<int32_t> d(count);
    for (int32_t i = 0; i < count; ++i) d[i] = i;
    std::shuffle(d.begin(), d.end(), random);
    for (int32_t i = 0; i < count; ++i) {
      static const char* texts[] = {"", "a", "b", "c", "ab"};
      t.Insert(t.Record(pick.Pick(-1, 5), pick.Pick(-1, 4), pick.Pick(0, 5) ? d[i] : -1, texts[pick.Pick(0, 4)]));
    }
    for (const TKDXRecordID& id : t.StoredIDs())
      if (pick.Pick(0, 9) == 0) t.Delete(id);

    // The cursor: maybe an index, then its restrictions.
    const int32_t indexNo = pick.Pick(-1, 4);
    t.Cursor.SetIndexID(indexNo < 0 ? -1 : t.IndexID(indexNo));
    const std::vector<TKDXRecordID> order = t.CursorOrder();
    ASSERT_EQ(order.size(), t.Table->Records().Records.size());
    std::unique_ptr<TKDXExpression> oracle;
    std::string filterText;
    if (pick.Pick(0, 3) != 0) {
      filterText = pick.Conjunction(3);
      oracle = Parse(t.Cursor, filterText);
      t.Cursor.SetFilterExpression(TKDXExpressionOwner(Parse(t.Cursor, filterText).release()));
    }
    TKDXIndex* index = t.Cursor.HasIndex() ? &t.Table->IndexManager()->GetIndex(t.Cursor.IndexID()) : nullptr;
    const int32_t columns = index ? index->IndexDef().GetColumnCount() : 0;
    Buffer low, high;
    std::string rangeText;
    if (index && pick.Pick(0, 2) == 0) {
      low = t.Record(pick.Pick(-1, 5), pick.Pick(-1, 4), pick.Pick(0, 45), "b");
      high = t.Record(pick.Pick(-1, 5), pick.Pick(-1, 4), pick.Pick(0, 45), "c");
      const bool hasLow = pick.Pick(0, 3) != 0, hasHigh = pick.Pick(0, 3) != 0;
      const int32_t lowCount = pick.Pick(1, columns), highCount = pick.Pick(1, columns);
      const bool lowExclusive = pick.Pick(0, 1), highExclusive = pick.Pick(0, 1);
      t.Cursor.SetRange(hasLow ? low.data() : nullptr, hasHigh ? high.data() : nullptr, lowCount, highCount,
                        lowExclusive, highExclusive);
      rangeText = std::to_string(hasLow) + std::to_string(lowCount) + std::to_string(lowExclusive) +
                  std::to_string(hasHigh) + std::to_string(highCount) + std::to_string(highExclusive);
    }
    if (index && pick.Pick(0, 3) == 0) t.Cursor.SetIndexFieldCount(pick.Pick(1, columns));
    t.Cursor.ResetRecordBitmap();
    SCOPED_TRACE("round " + std::to_string(round) + " index " + std::to_string(indexNo) + " filter [" +
                 filterText + "] range " + rangeText + " fields " + std::to_string(t.Cursor.IndexFieldCount()));

    // What brute force says the cursor shows.
    auto visible = [&](const TKDXRecordID& ID) {
      Buffer record = t.Stored(ID);
      if (t.Cursor.KeyRange().StartKey) {
        int32_t c =
            index->CompareKeys(record.data(), t.Cursor.KeyRange().StartKey, t.Cursor.KeyRange().StartKeyFieldCount);
        if (t.Cursor.KeyRange().StartExclusive ? c <= 0 : c < 0) return false;
      }
      if (t.Cursor.KeyRange().EndKey) {
        int32_t c = index->CompareKeys(record.data(), t.Cursor.KeyRange().EndKey, t.Cursor.KeyRange().EndKeyFieldCount);
        if (t.Cursor.KeyRange().EndExclusive ? c >= 0 : c > 0) return false;
      }
      return !oracle || Holds(*oracle, record);
    };
    std::map<int64_t, size_t> position;
    for (size_t i = 0; i < order.size(); ++i) position[testing::MapRecordManager::Key(order[i])] = i;
    std::vector<bool> shown(order.size());
    for (size_t i = 0; i < order.size(); ++i) shown[i] = visible(order[i]);
    // Distinct-key groups of the index field count (each record its own
    // group without one).
    std::vector<int32_t> group(order.size());
    for (size_t i = 1; i < order.size(); ++i) {
      bool same = t.Cursor.HasIndexFieldCount() &&
                  index->CompareKeys(t.Stored(order[i]).data(), t.Stored(order[i - 1]).data(),
                                     t.Cursor.IndexFieldCount()) == 0;
      group[i] = group[i - 1] + (same ? 0 : 1);
    }
    // The groups a walk visits from position From (exclusive; -1 / size
    // for the ends) in the direction, in visiting order.
    auto expectedGroups = [&](int64_t From, bool Forward) {
      std::vector<int32_t> groups;
      const int32_t fromGroup = From < 0 || From >= static_cast<int64_t>(order.size()) ? -2 : group[From];
      for (int64_t i = Forward ? From + 1 : From - 1; i >= 0 && i < static_cast<int64_t>(order.size());
           i += Forward ? 1 : -1) {
        if (!shown[i]) continue;
        if (t.Cursor.HasIndexFieldCount() && group[i] == fromGroup) continue;
        if (groups.empty() || groups.back() != group[i]) groups.push_back(group[i]);
      }
      if (!t.Cursor.HasIndexFieldCount()) {
        // Without distinct keys the walk is exact: positions, not groups.
        groups.clear();
        for (int64_t i = Forward ? From + 1 : From - 1; i >= 0 && i < static_cast<int64_t>(order.size());
             i += Forward ? 1 : -1)
          if (shown[i]) groups.push_back(static_cast<int32_t>(i));
      }
      return groups;
    };
    // A walk's visits as groups (or positions), each checked visible.
    auto walk = [&](bool Forward, int32_t MaxSteps) {
      std::vector<int32_t> seen;
      for (int32_t s = 0; s < MaxSteps && t.Table->GetRecord(t.Cursor, Forward ? grmNext : grmPrior) == nrFound;
           ++s) {
        const size_t at = position.at(testing::MapRecordManager::Key(t.Cursor.CurrentRecordID()));
        EXPECT_TRUE(shown[at]) << "position " << at;
        EXPECT_EQ(std::memcmp(t.Cursor.CurrentRecordBuffer(), t.Stored(t.Cursor.CurrentRecordID()).data(),
                              t.Cursor.RecordDataSize()),
                  0);
        seen.push_back(t.Cursor.HasIndexFieldCount() ? group[at] : static_cast<int32_t>(at));
      }
      return seen;
    };
    auto fromEnd = [&](bool Forward) {
      if (Forward)
        t.Cursor.MoveToBof();
      else
        t.Cursor.MoveToEof();
      return walk(Forward, 1000);
    };
    auto prefix = [](std::vector<int32_t> V, size_t N) {
      V.resize(std::min(V.size(), N));
      return V;
    };
    const int64_t size = static_cast<int64_t>(order.size());
    for (int32_t pass = 0; pass < 2; ++pass) {
      SCOPED_TRACE(pass == 0 ? "bitmap not built" : "bitmap built");
      if (pass == 0) t.Cursor.ResetRecordBitmap();
      EXPECT_EQ(fromEnd(true), expectedGroups(-1, true));
      if (pass == 0) t.Cursor.ResetRecordBitmap();
      EXPECT_EQ(fromEnd(false), expectedGroups(size, false));
      for (int32_t start = 0; start < 4 && size > 0; ++start) {
        const int64_t from = pick.Pick(0, static_cast<int32_t>(size) - 1);
        const bool forward = pick.Pick(0, 1);
        if (pass == 0) t.Cursor.ResetRecordBitmap();
        t.MoveTo(order[from]);
        EXPECT_EQ(walk(forward, 3), prefix(expectedGroups(from, forward), 3)) << "from " << from << " " << forward;
      }
      // Counting builds the bitmap that the second pass walks.
      const std::vector<int32_t> all = expectedGroups(-1, true);
      EXPECT_EQ(t.Table->GetCursorRecordCount(t.Cursor), static_cast<int64_t>(all.size()));
    }

    // Locate: the first record in the cursor's order that is shown and
    // matches the extra condition.
    for (int32_t l = 0; l < 4; ++l) {
      std::string text = pick.Conjunction(2);
      auto locate = Parse(t.Cursor, text);
      auto locateOracle = Parse(t.Cursor, text);
      if (l == 3) {
        // One comparison under the Locate rule: NULL equals NULL and sorts
        // before every value.
        static const char* fields[] = {"A", "B", "D"};
        const char* field = fields[pick.Pick(0, 2)];
        const uint8_t op = static_cast<uint8_t>(pick.Pick(1, 6));
        TKDXVariant value(bftInteger);
        if (pick.Pick(0, 3) != 0) value.SetAsInteger(pick.Pick(0, 5));
        locate->BuildFieldComparison(&t.Cursor, field, op, value);
        locateOracle->BuildFieldComparison(&t.Cursor, field, op, value);
        text = std::string(field) + " op " + std::to_string(op) + " " + (value.IsNull() ? "NULL" : "value");
      }
      int64_t expected = -1;
      for (size_t i = 0; i < order.size() && expected < 0; ++i)
        if (shown[i] && Holds(*locateOracle, t.Stored(order[i]))) expected = static_cast<int64_t>(i);
      t.Cursor.MoveToBof();
      const bool found = t.Table->Locate(t.Cursor, locate.get());
      EXPECT_EQ(found, expected >= 0) << "locate " << text;
      if (found && expected >= 0) {
        EXPECT_EQ(t.Cursor.CurrentRecordID(), order[expected]) << "locate " << text;
      }
      if (!found) {
        EXPECT_TRUE(t.Cursor.Bof()) << "locate " << text;
      }
    }

    // Key searches over every column of the cursor's index.
    for (int32_t k = 0; index && k < 3; ++k) {
      Buffer key = t.Record(pick.Pick(-1, 5), pick.Pick(-1, 4), pick.Pick(0, 45), pick.Pick(0, 1) ? "b" : "");
      const uint8_t mode = static_cast<uint8_t>(pick.Pick(1, 5));
      int64_t expected = -1;
      for (size_t i = 0; i < order.size() && expected < 0; ++i) {
        if (!shown[i]) continue;
        const int32_t c = index->CompareKeys(t.Stored(order[i]).data(), key.data(), columns);
        const bool matches = mode == 1 ? c == 0 : mode == 2 ? c < 0 : mode == 3 ? c > 0 : mode == 4 ? c <= 0 : c >= 0;
        if (matches) expected = static_cast<int64_t>(i);
      }
      bool found = false;
      {
        const TKDXCursorBufferSwap search(t.Cursor, key.data(), TKDXCursorBuffer::SearchKey);
        t.Cursor.MoveToBof();
        found = t.Table->GotoSearchKey(t.Cursor, mode);
      }
      EXPECT_EQ(found, expected >= 0) << "key search " << int(mode);
      if (found && expected >= 0) {
        EXPECT_EQ(t.Cursor.CurrentRecordID(), order[expected]) << "key search " << int(mode);
      }
    }
    if (::testing::Test::HasFailure()) break;
  }
}

TEST(KDXScanDifferential, ChangesBetweenTheStepsOfOneCursorAreSeenByItsNextStep) {
  Services services;
  ScanTable t;
  for (int32_t i = 0; i < 60; ++i) t.Insert(t.Record(i % 5, i % 4, 10 * i, "a"));
  // Ordered by D, filtered on A and B: every step brings the same
  // conditions, and the table changes between steps.
  t.Cursor.SetIndexID(t.IndexID(3));
  const std::string text = "B = 1 AND A >= 2";
  auto oracle = Parse(t.Cursor, text);
  t.Cursor.SetFilterExpression(TKDXExpressionOwner(Parse(t.Cursor, text).release()));
  t.Cursor.ResetRecordBitmap();
  auto d = [&](const Buffer& Record) {
    int32_t value = 0;
    GetFieldData(2, t.Fields, &value, Record.data());
    return value;
  };
  // Brute force: the D of the record after (or before) Current in D order
  // that passes the filter, -1 for none.
  auto expectedNext = [&](int32_t Current, bool Forward) {
    int32_t best = -1;
    for (const TKDXRecordID& id : t.StoredIDs()) {
      const Buffer record = t.Stored(id);
      const int32_t value = d(record);
      if (!Holds(*oracle, record) || (Forward ? value <= Current : value >= Current)) continue;
      if (best == -1 || (Forward ? value < best : value > best)) best = value;
    }
    return best;
  };
  auto step = [&](bool Forward) {
    if (t.Table->GetRecord(t.Cursor, Forward ? grmNext : grmPrior) != nrFound) return -1;
    return d(t.Stored(t.Cursor.CurrentRecordID()));
  };
  auto remove = [&](int32_t D) {
    for (const TKDXRecordID& id : t.StoredIDs())
      if (d(t.Stored(id)) == D) return t.Delete(id);
    FAIL() << "no record with D = " << D;
  };
  t.Cursor.MoveToBof();
  int32_t at = step(true);
  ASSERT_EQ(at, expectedNext(-1, true));
  // Changes to make between steps: the next record goes, a new one comes
  // right after the current record, records that shift any estimate of the
  // filter's ranges come, and one before the current record comes.
  const std::vector<std::function<void()>> changes = {
      [] {},
      [&] { remove(expectedNext(at, true)); },
      [&] { t.Insert(t.Record(3, 1, at + 1, "a")); },
      [&] {
        for (int32_t i = 0; i < 40; ++i) t.Insert(t.Record(1, 1, 1000 + i, "a"));
      },
      [&] { t.Insert(t.Record(4, 1, at - 1, "a")); },
      [] {},
  };
  for (size_t i = 0; i < changes.size() && at != -1; ++i) {
    SCOPED_TRACE("change " + std::to_string(i));
    const TKDXRecordID current = t.Cursor.CurrentRecordID();
    changes[i]();
    t.MoveTo(current);
    const bool forward = i != 4;
    const int32_t expected = expectedNext(at, forward);
    at = step(forward);
    ASSERT_EQ(at, expected);
  }
  EXPECT_NE(at, -1) << "every change was made";
}

// A cursor in storage order that walks the records of one key goes from
// each record to the next entry of the key in its index: one record read
// per step, not the current record read again to find its place. A change
// to the table in between makes the next step find its place again.
TEST(KDXScanDifferential, AKeysRecordsInStorageOrderAreWalkedFromTheLastPlace) {
  Services services;
  // A key of an ascending index and one of a descending index.
  const struct {
    const char* Text;
    size_t Count;
  } cases[] = {{"A = 3", 12}, {"B = 2", 15}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    ScanTable t;
    for (int32_t i = 0; i < 60; ++i) t.Insert(t.Record(i % 5, i % 4, 10 * i, "a"));
    testing::CountingRecordManager& reads = t.CountReads();
    auto oracle = FilterBy(t, c.Text);
    auto expected = [&] { return Passing(t, *oracle); };
    const std::vector<TKDXRecordID> all = expected();
    ASSERT_EQ(all.size(), c.Count);
    EXPECT_EQ(t.CursorOrder(), all);
    EXPECT_LE(reads.Reads, static_cast<int32_t>(all.size()) + 2);
    // Backwards from the end, one read a step too.
    t.Cursor.MoveToEof();
    reads.Reads = 0;
    std::vector<TKDXRecordID> seen;
    while (t.Table->GetRecord(t.Cursor, grmPrior) == nrFound) seen.push_back(t.Cursor.CurrentRecordID());
    EXPECT_EQ(seen, std::vector<TKDXRecordID>(all.rbegin(), all.rend()));
    EXPECT_LE(reads.Reads, static_cast<int32_t>(all.size()) + 2);
    // Half way, the next record of the key goes and a new one comes at the
    // end of storage; backwards from the end the same walk, and half way
    // back the record before goes.
    t.Cursor.MoveToBof();
    seen.clear();
    for (int32_t i = 0; i < 5 && t.Table->GetRecord(t.Cursor, grmNext) == nrFound; ++i)
      seen.push_back(t.Cursor.CurrentRecordID());
    TKDXRecordID at = t.Cursor.CurrentRecordID();
    t.Delete(all[5]);
    t.Insert(t.Record(3, 2, 900, "a"));
    t.MoveTo(at);
    while (t.Table->GetRecord(t.Cursor, grmNext) == nrFound) seen.push_back(t.Cursor.CurrentRecordID());
    const std::vector<TKDXRecordID> after = expected();
    EXPECT_EQ(seen, after);
    t.Cursor.MoveToEof();
    seen.clear();
    for (int32_t i = 0; i < 4 && t.Table->GetRecord(t.Cursor, grmPrior) == nrFound; ++i)
      seen.push_back(t.Cursor.CurrentRecordID());
    at = t.Cursor.CurrentRecordID();
    ASSERT_GE(after.size(), 6u);
    t.Delete(after[after.size() - 5]);
    t.MoveTo(at);
    while (t.Table->GetRecord(t.Cursor, grmPrior) == nrFound) seen.push_back(t.Cursor.CurrentRecordID());
    const std::vector<TKDXRecordID> last = expected();
    EXPECT_EQ(seen, std::vector<TKDXRecordID>(last.rbegin(), last.rend()));
  }
}

TEST(KDXScanDifferential, AStepAfterAChangeMarksTheWholeRangeForTheStepsAfterIt) {
  Services services;
  // Ranges in storage order. Where the range alone decides, the first step
  // after a change reads the whole range and marks it, so that the steps
  // after it walk the marked set; where a record test decides too, it
  // reads on from the current record only.
  const struct {
    const char* Text;
    bool Marks;
  } cases[] = {{"A >= 2 AND A <= 3", true},
               {"B > 0 AND B < 3", true},
               {"S = 'a'", true},
               {"A >= 2 AND A <= 3 AND D > 40", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Text);
    ScanTable t;
    for (int32_t i = 0; i < 60; ++i) t.Insert(t.Record(i % 5, i % 4, 10 * i, i % 3 ? "a" : "b"));
    auto oracle = FilterBy(t, c.Text);
    auto expected = [&] { return Passing(t, *oracle); };
    const std::vector<TKDXRecordID> all = expected();
    ASSERT_GE(all.size(), 12u);
    for (const bool forward : {true, false}) {
      SCOPED_TRACE(forward ? "forward" : "backward");
      const TKDXGetRecordMode mode = forward ? grmNext : grmPrior;
      forward ? t.Cursor.MoveToBof() : t.Cursor.MoveToEof();
      std::vector<TKDXRecordID> seen;
      for (int32_t i = 0; i < 4 && t.Table->GetRecord(t.Cursor, mode) == nrFound; ++i)
        seen.push_back(t.Cursor.CurrentRecordID());
      // The next record goes, and a record that passes comes at the end of
      // storage.
      const TKDXRecordID at = t.Cursor.CurrentRecordID();
      const std::vector<TKDXRecordID> before = expected();
      t.Delete(forward ? before[4] : before[before.size() - 5]);
      t.Insert(t.Record(3, 2, 45, "a"));
      t.MoveTo(at);
      ASSERT_EQ(t.Table->GetRecord(t.Cursor, mode), nrFound);
      seen.push_back(t.Cursor.CurrentRecordID());
      ASSERT_NE(t.Cursor.RecordBitmap(), nullptr);
      EXPECT_EQ(t.Cursor.RecordBitmap()->Built() != 0, c.Marks);
      while (t.Table->GetRecord(t.Cursor, mode) == nrFound) seen.push_back(t.Cursor.CurrentRecordID());
      // Backwards, the new record lies behind the walk's start.
      std::vector<TKDXRecordID> now = expected();
      if (!forward) {
        std::reverse(now.begin(), now.end());
        now.erase(now.begin());
      }
      EXPECT_EQ(seen, now);
    }
  }
}

TEST(KDXScanDifferential, AStepFromAVanishedRecordInAnotherIndexOrderIsRefused) {
  Services services;
  ScanTable t;
  for (int32_t i = 0; i < 6; ++i) t.Insert(t.Record(i % 3, i, i, "a"));
  // Ordered by A, filtered on the unique D: the range is read on D's index
  // and placed in A's order.
  t.Cursor.SetIndexID(t.IndexID(0));
  t.Cursor.SetFilterExpression(TKDXExpressionOwner(Parse(t.Cursor, "D = 4").release()));
  t.Cursor.MoveToBof();
  ASSERT_EQ(t.Table->GetRecord(t.Cursor, grmNext), nrFound);
  const TKDXRecordID gone = t.Cursor.CurrentRecordID();
  t.Delete(gone);
  t.MoveTo(t.StoredIDs().front());
  t.Cursor.MoveToRecord(gone);
  t.Cursor.ResetRecordBitmap();
  EXPECT_TRUE(RaisesKDXError([&] { t.Table->GetRecord(t.Cursor, grmNext); }, 10387,
                             "Cannot find record position in index " + std::to_string(t.IndexID(0)) +
                                 ", RecordID = " + std::to_string(gone.PageNo) + " 0 - Native error: 10387"));
}

}  // namespace
}  // namespace orrivane
