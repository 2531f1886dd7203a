// Scan planning without expressions: intersecting index conditions, the
// choice of start and stop conditions by rule and by cost, contradictions
// that read nothing, and the refusal of key searches without an index.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/storage/table/record/KDXRecordBuffer.h"
#include "engine/storage/table/scan/KDXScan.h"
#include "tests/storage/TableTestSupport.h"
#include "tests/support/ExpectKDXError.h"

namespace orrivane {
namespace {

using Buffer = std::vector<uint8_t>;

using testing::CountingRecordManager;

struct PlanTable : testing::TableFixture {
  PlanTable() : TableFixture({{"A", aftInteger}, {"B", aftInteger}, {"D", aftInteger}}) {
    AddIndex("BY_A", {"A"}, false);
    AddIndex("BY_AB", {"A", "B"}, false);
    AddIndex("BY_D", {"D"}, true);
  }
  void AddIndex(const char* Name, const TKDXStringList& Columns, bool Unique) {
    TKDXIndexDef index;
    index.SetName(Name);
    index.SetUnique(Unique);
    index.SetColumnsFromLists(Columns, TKDXStringList(Columns.size(), ""), TKDXStringList(Columns.size(), ""));
    Table->AddIndex(index, &Cursor);
  }
  int32_t IndexID(int32_t No) const { return Table->IndexManager()->IndexDefs().GetIndexDef(No)->ObjectID(); }
  TKDXIndex& Index(int32_t No) { return Table->IndexManager()->GetIndex(IndexID(No)); }
  // A record (or key) buffer with A, B and D; -1 leaves a field NULL.
  Buffer Record(int32_t A, int32_t B = -1, int32_t D = -1) const {
    Buffer record(Cursor.RecordBufferSize(), 0);
    record[0] = 0x07;
    int32_t values[] = {A, B, D};
    for (int32_t i = 0; i < 3; ++i)
      if (values[i] >= 0) SetFieldData(i, Fields, &values[i], record.data());
    return record;
  }
  void Insert(Buffer Record) {
    const TKDXCursorBufferSwap lend(Cursor, Record.data());
    ASSERT_TRUE(Table->InsertRecord(Cursor));
  }
  int32_t A() const {
    int32_t a = -1;
    GetFieldData(0, Fields, &a, Cursor.CurrentRecordBuffer());
    return a;
  }
  std::vector<Buffer> Keys;  // kept alive for the conditions that borrow them
  void AddCondition(TKDXScanSearchConditionArray& Conditions, int32_t IndexNo, uint8_t Code, Buffer Key,
                    int32_t FieldCount, bool Candidate = true) {
    Keys.push_back(std::move(Key));
    TKDXScanSearchCondition c(true);
    c.SetIndexID(IndexID(IndexNo));
    c.SetConditionCode(static_cast<TKDXScanConditionCode>(Code));
    c.SetKey(Keys.back().data(), static_cast<int32_t>(Keys.back().size()), false);
    c.SetKeyFieldCount(FieldCount);
    c.SetIsIndexCandidate(Candidate);
    Conditions.Add(c);
  }
};

TEST(KDXScanPlan, MergeOutcomesOfTheConditionTable) {
  const struct {
    uint8_t A, B;
    int32_t Rc, NA, NB;
    TKDXMergeOutcome Expected;
  } cases[] = {
      {1, 1, 0, 1, 2, mgLonger},       {1, 1, -1, 1, 1, mgContradiction},
      {1, 4, 0, 2, 1, mgKeepA},        {1, 4, 0, 1, 2, mgBoth},
      {2, 2, 0, 1, 2, mgShorter},      {2, 2, 0, 2, 1, mgShorter},  // key < (1) is tighter than key < (1, 5)
      {3, 3, 0, 1, 2, mgShorter},      {2, 2, -1, 1, 2, mgKeepA},
      {2, 2, 1, 1, 2, mgTakeB},        {4, 4, 0, 1, 2, mgLonger},
      {5, 5, 0, 2, 1, mgLonger},       {4, 5, 0, 1, 1, mgLongerEqual},
      {4, 5, 0, 1, 2, mgBoth},         {3, 2, 0, 1, 1, mgContradiction},
      {2, 5, 0, 1, 2, mgContradiction}, {2, 5, 0, 2, 1, mgBoth},
      {4, 3, 0, 2, 1, mgContradiction}, {4, 3, 0, 1, 2, mgBoth},
      {3, 5, 5, 1, 1, mgKeepA},        {5, 1, 0, 2, 1, mgBoth},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MergeOutcome(c.A, c.B, c.Rc, c.NA, c.NB), c.Expected)
        << int(c.A) << "/" << int(c.B) << " rc " << c.Rc << " n " << c.NA << "," << c.NB;
}

TEST(KDXScanPlan, MergingKeepsTheTighterOfTwoStrictBounds) {
  PlanTable t;
  for (bool shortFirst : {true, false}) {
    TKDXScanSearchConditionArray conditions;
    if (shortFirst) t.AddCondition(conditions, 1, sccBelow, t.Record(1), 1);
    t.AddCondition(conditions, 1, sccBelow, t.Record(1, 5), 2);
    if (!shortFirst) t.AddCondition(conditions, 1, sccBelow, t.Record(1), 1);
    bool contradiction = true;
    MergeIndexConditions(*t.Table->IndexManager(), conditions, contradiction);
    EXPECT_FALSE(contradiction);
    ASSERT_EQ(conditions.Count(), 1) << shortFirst;
    EXPECT_EQ(conditions[0].KeyFieldCount(), 1) << shortFirst;
  }
  // End to end: a range below (1) and a key search below (1, 5) on (A, B)
  // must not admit (1, 3).
  t.Insert(t.Record(1, 3));
  t.Insert(t.Record(2, 0));
  t.Cursor.SetIndexID(t.IndexID(1));
  Buffer end = t.Record(1), key = t.Record(1, 5);
  t.Cursor.SetRange(nullptr, end.data(), 0, 1, false, true);
  const TKDXCursorBufferSwap search(t.Cursor, key.data(), TKDXCursorBuffer::SearchKey);
  t.Cursor.MoveToBof();
  EXPECT_FALSE(t.Table->GotoSearchKey(t.Cursor, sccBelow));
}

TEST(KDXScanPlan, EqualBoundsMergeAndEqualConditionsLeaveOne) {
  PlanTable t;
  TKDXScanSearchConditionArray conditions;
  t.AddCondition(conditions, 0, sccAtOrAbove, t.Record(5), 1);
  t.AddCondition(conditions, 0, sccAtOrBelow, t.Record(5), 1);
  t.AddCondition(conditions, 2, sccAbove, t.Record(-1, -1, 7), 1, false);
  t.AddCondition(conditions, 2, sccAbove, t.Record(-1, -1, 7), 1, true);
  bool contradiction = true;
  MergeIndexConditions(*t.Table->IndexManager(), conditions, contradiction);
  EXPECT_FALSE(contradiction);
  ASSERT_EQ(conditions.Count(), 2);
  EXPECT_EQ(conditions[0].ConditionCode(), sccEqual);
  EXPECT_EQ(conditions[0].IndexID(), t.IndexID(0));
  // Of the two equal conditions one stays.
  EXPECT_EQ(conditions[1].IndexID(), t.IndexID(2));
  EXPECT_EQ(conditions[1].ConditionCode(), sccAbove);
}

TEST(KDXScanPlan, ContradictoryConditionsReadNothing) {
  PlanTable t;
  for (int32_t a : {1, 3, 5, 7}) t.Insert(t.Record(a));
  CountingRecordManager& reads = t.CountReads();
  t.Cursor.SetIndexID(t.IndexID(0));
  Buffer low = t.Record(5), high = t.Record(3);
  t.Cursor.SetRange(low.data(), high.data(), 1, 1, true, true);  // key > 5 and key < 3
  t.Cursor.MoveToBof();
  EXPECT_EQ(t.Table->GetRecord(t.Cursor, grmNext), nrEOF);
  EXPECT_EQ(t.Table->GetCursorRecordCount(t.Cursor), 0);
  EXPECT_EQ(reads.Reads, 0);
  // The same bounds the other way round hold two records.
  t.Cursor.SetRange(high.data(), low.data(), 1, 1, false, false);
  t.Cursor.MoveToBof();
  ASSERT_EQ(t.Table->GetRecord(t.Cursor, grmNext), nrFound);
  EXPECT_EQ(t.A(), 3);
  ASSERT_EQ(t.Table->GetRecord(t.Cursor, grmNext), nrFound);
  EXPECT_EQ(t.A(), 5);
  EXPECT_EQ(t.Table->GetRecord(t.Cursor, grmNext), nrEOF);
}

// Each step of a range goes on from the index place the step before
// reached: the records read are the ones delivered, one per step, not a
// search for the current record as well. A change to the table in between
// makes the next step find its place again, and then it sees the change.
TEST(KDXScanPlan, ARangeStepsFromWhereItsLastStepStopped) {
  PlanTable t;
  for (int32_t a = 0; a < 60; ++a) t.Insert(t.Record(a * 2));
  CountingRecordManager& reads = t.CountReads();
  t.Cursor.SetIndexID(t.IndexID(0));
  Buffer low = t.Record(20), high = t.Record(58);
  t.Cursor.SetRange(low.data(), high.data(), 1, 1, false, false);
  t.Cursor.MoveToBof();
  std::vector<int32_t> seen;
  while (t.Table->GetRecord(t.Cursor, grmNext) == nrFound) seen.push_back(t.A());
  std::vector<int32_t> expected;
  for (int32_t a = 20; a <= 58; a += 2) expected.push_back(a);
  EXPECT_EQ(seen, expected);
  EXPECT_LE(reads.Reads, static_cast<int32_t>(expected.size()) + 2);
  // Half way through, a record enters the range ahead of the cursor and
  // one behind it: the walk goes on from its own record and meets the one
  // ahead only.
  t.Cursor.MoveToBof();
  seen.clear();
  for (int32_t i = 0; i < 5 && t.Table->GetRecord(t.Cursor, grmNext) == nrFound; ++i) seen.push_back(t.A());
  const TKDXRecordID at = t.Cursor.CurrentRecordID();
  t.Insert(t.Record(41));
  t.Insert(t.Record(21));
  t.Cursor.MoveToRecord(at);
  while (t.Table->GetRecord(t.Cursor, grmNext) == nrFound) seen.push_back(t.A());
  expected.insert(std::find(expected.begin(), expected.end(), 42), 41);
  EXPECT_EQ(seen, expected);
  // Backwards from the end the same way.
  t.Cursor.MoveToEof();
  seen.clear();
  while (t.Table->GetRecord(t.Cursor, grmPrior) == nrFound) seen.push_back(t.A());
  expected.insert(expected.begin() + 1, 21);
  EXPECT_EQ(seen, std::vector<int32_t>(expected.rbegin(), expected.rend()));
}

// A range over one key alone, then over another (a join seeking each
// driving row's key), reads each key's own records: the later ranges take
// the plan of the first with their key, in either direction, over the whole
// key of an index or its first column, for keys with many records, none, or
// NULL, and after a change to the table. The oracle for every key is the
// same range planned afresh (after a wide range, whose plan no single key
// can take), and for the keys that are not NULL the records in C++.
TEST(KDXScanPlan, RangesOverOneKeyAfterAnotherReadEachKeysOwnRecords) {
  PlanTable t;
  std::vector<Buffer> rows;
  auto insert = [&](int32_t A, int32_t B, int32_t D) {
    rows.push_back(t.Record(A, B, D));
    t.Insert(rows.back());
  };
  for (int32_t i = 0; i < 300; ++i) insert(i % 17 == 0 ? -1 : i % 11, i % 3, i);
  auto d = [&] {
    int32_t value = -1;
    GetFieldData(2, t.Fields, &value, t.Cursor.CurrentRecordBuffer());
    return value;
  };
  auto read = [&](Buffer& Low, Buffer& High, int32_t Fields, bool Exclusive, bool Forward) {
    t.Cursor.SetRange(Low.data(), High.data(), Fields, Fields, Exclusive, Exclusive);
    Forward ? t.Cursor.MoveToBof() : t.Cursor.MoveToEof();
    std::vector<int32_t> seen;
    while (t.Table->GetRecord(t.Cursor, Forward ? grmNext : grmPrior) == nrFound) seen.push_back(d());
    return seen;
  };
  auto fresh = [&](Buffer Key, int32_t Fields, bool Forward) {
    Buffer low = t.Record(0, 0), high = t.Record(100, 100);
    const auto keyed = std::count_if(rows.begin(), rows.end(), [](const Buffer& Row) { return !IsFieldNull(Row.data(), 0); });
    EXPECT_EQ(static_cast<int64_t>(read(low, high, Fields, false, Forward).size()), keyed);
    return read(Key, Key, Fields, false, Forward);
  };
  auto modelled = [&](int32_t A, int32_t B, int32_t Fields) {
    std::vector<int32_t> ds;
    for (const Buffer& row : rows) {
      int32_t a = -1, b = -1, value = -1;
      if (IsFieldNull(row.data(), 0)) continue;
      GetFieldData(0, t.Fields, &a, row.data());
      GetFieldData(1, t.Fields, &b, row.data());
      GetFieldData(2, t.Fields, &value, row.data());
      if (a == A && (Fields == 1 || b == B)) ds.push_back(value);
    }
    return ds;
  };
  // Keys (A, B) in the order sought: repeated, many records, none, NULL.
  const std::vector<std::pair<int32_t, int32_t>> keys = {{3, 1}, {3, 1}, {7, 2}, {40, 0}, {-1, 0}, {0, 0}, {10, 2}, {7, 0}};
  for (const auto& [indexNo, fields] : {std::pair{0, 1}, std::pair{1, 1}, std::pair{1, 2}}) {
    t.Cursor.SetIndexID(t.IndexID(indexNo));
    for (bool forward : {true, false}) {
      const std::string label = "index " + std::to_string(indexNo) + ", " + std::to_string(fields) + " field(s), " +
                                (forward ? "forward" : "backward");
      std::vector<std::vector<int32_t>> expected;
      for (const auto& [a, b] : keys) expected.push_back(fresh(t.Record(a, b), fields, forward));
      Buffer first = t.Record(99, 0);
      read(first, first, fields, false, forward);  // the plan the keys below take
      for (size_t k = 0; k < keys.size(); ++k) {
        Buffer key = t.Record(keys[k].first, keys[k].second);
        const std::vector<int32_t> seen = read(key, key, fields, false, forward);
        EXPECT_EQ(seen, expected[k]) << label << ", key " << keys[k].first << "/" << keys[k].second;
        std::vector<int32_t> sorted = seen;
        std::sort(sorted.begin(), sorted.end());
        if (keys[k].first >= 0)
          EXPECT_EQ(sorted, modelled(keys[k].first, keys[k].second, fields)) << label << ", key " << keys[k].first;
        else
          EXPECT_FALSE(seen.empty()) << label;  // the NULL keys lie together
      }
      // Exclusive bounds over one key hold nothing, after a key taken above.
      Buffer key = t.Record(3, 1);
      EXPECT_TRUE(read(key, key, fields, true, forward).empty()) << label;
      read(key, key, fields, false, forward);
      // A record added between two seeks is read by the next.
      insert(5, 2, 1000 + static_cast<int32_t>(rows.size()));
      Buffer added = t.Record(5, 2);
      std::vector<int32_t> seen = read(added, added, fields, false, forward);
      std::sort(seen.begin(), seen.end());
      EXPECT_EQ(seen, modelled(5, 2, fields)) << label;
    }
  }
}

TEST(KDXScanPlan, StartAndStopAreChosenByRuleThenByCost) {
  PlanTable t;
  for (int32_t i = 0; i < 200; ++i) t.Insert(t.Record(i % 50, i % 7, i));
  struct Row {
    const char* Name;
    int32_t CursorIndexNo;  // -1: storage order
    bool Forward;
    std::vector<std::tuple<int32_t, uint8_t, Buffer, int32_t, bool>> Conditions;  // index, code, key, fields, candidate
    int32_t Start, Stop;
  };
  const std::vector<Row> rows = {
      {"nothing to choose", -1, true, {}, -1, -1},
      {"equality on a unique one-column index, without an estimate", 1, true,
       {{0, sccAbove, t.Record(10), 1, true}, {2, sccEqual, t.Record(-1, -1, 7), 1, true}}, 1, -1},
      {"the only condition lies on the cursor's index", 0, false, {{0, sccAbove, t.Record(0), 1, true}}, 0, -1},
      {"the narrower of two indexes", -1, true,
       {{0, sccAbove, t.Record(2), 1, true}, {2, sccBelow, t.Record(-1, -1, 5), 1, true}}, 1, -1},
      {"a pair bounds one range, lower bound first going forward", -1, true,
       {{0, sccAtOrBelow, t.Record(3), 1, true}, {0, sccAtOrAbove, t.Record(2), 1, true}}, 1, 0},
      {"the same pair going backward", -1, false,
       {{0, sccAtOrBelow, t.Record(3), 1, true}, {0, sccAtOrAbove, t.Record(2), 1, true}}, 0, 1},
      {"a key range on the cursor's index, upper bound first, going forward", 0, true,
       {{0, sccBelow, t.Record(40), 1, true}, {0, sccAbove, t.Record(0), 1, true}}, 1, 0},
      {"the same key range going backward", 0, false,
       {{0, sccBelow, t.Record(40), 1, true}, {0, sccAbove, t.Record(0), 1, true}}, 0, 1},
      {"two lower bounds on the cursor's index bound no range: the narrower one starts", 0, true,
       {{0, sccAtOrAbove, t.Record(40), 1, true}, {0, sccAbove, t.Record(45), 1, true}}, 1, -1},
      {"an equality over fewer fields is the lower bound of a strict upper bound", -1, true,
       {{1, sccEqual, t.Record(4), 1, true}, {1, sccBelow, t.Record(4, 3), 2, true}}, 0, 1},
      {"a range over nearly every record whose records must be read loses to the full scan", -1, true,
       {{0, sccAtOrAbove, t.Record(0), 1, false}, {1, sccAtOrAbove, t.Record(0), 1, false}}, -1, -1},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    TKDXScanSearchConditionArray conditions;
    for (const auto& [indexNo, code, key, fields, candidate] : row.Conditions)
      t.AddCondition(conditions, indexNo, code, key, fields, candidate);
    t.Cursor.SetIndexID(row.CursorIndexNo < 0 ? -1 : t.IndexID(row.CursorIndexNo));
    TKDXScanChoice choice = ChooseConditions(*t.Table, t.Cursor, conditions, TKDXScanFilters{}, row.Forward);
    EXPECT_EQ(choice.Start, row.Start);
    EXPECT_EQ(choice.Stop, row.Stop);
  }
}

// A range end below a value holds the NULL keys, which the SQL comparison
// rejects: its conjunct counts as answered only where the other end of the
// same range, over the same one key column, keeps NULL keys out.
TEST(KDXScanPlan, AnUpperEndIsAnsweredOnlyWhereTheLowerEndKeepsNullsOut) {
  PlanTable t;
  const struct {
    const char* Name;
    int32_t LowerIndexNo;   // the index of the lower end
    int32_t UpperIndexNo;   // the index of the upper end
    int32_t UpperFields;    // key columns of the upper end
    bool LowerKeepsNulls;   // the lower end keeps NULL keys out
    bool UpperChosen;       // the upper end is the chosen stop
    bool Answered;          // conjunct 1 (the upper end's) counts as answered
  } cases[] = {
      {"both ends on one column, NULLs kept out", 0, 0, 1, true, true, true},
      {"both ends on the first of two key columns", 1, 1, 1, true, true, true},
      {"the lower end lets NULLs in (IS NULL, a NULL constant)", 0, 0, 1, false, true, false},
      {"the upper end alone", 0, 0, 1, true, false, false},
      {"the ends on different indexes", 0, 2, 1, true, true, false},
      {"the upper end over two key columns", 1, 1, 2, true, true, false},
  };
  for (const auto& c : cases) {
    TKDXScanSearchConditionArray conditions;
    // The lower end's one key column answers conjunct 0.
    t.AddCondition(conditions, c.LowerIndexNo, sccAtOrAbove, t.Record(3), 0);
    t.AddCondition(conditions, c.UpperIndexNo, sccBelow, t.Record(7), c.UpperFields);
    conditions[0].AddKeyColumn(0, 0);
    conditions[0].SetNullsOut(c.LowerKeepsNulls, -1);
    conditions[1].SetNullsOut(false, 1);
    const std::vector<TKDXConjunctSet> skipped = AnsweredConjuncts(conditions, 0, c.UpperChosen ? 1 : -1);
    ASSERT_EQ(skipped.size(), 1u) << c.Name;
    ASSERT_GE(skipped[0].size(), 1u) << c.Name;
    EXPECT_TRUE(skipped[0][0]) << c.Name;
    EXPECT_EQ(skipped[0].size() > 1 && skipped[0][1], c.Answered) << c.Name;
    // Either order of start and stop gives the same answer.
    const std::vector<TKDXConjunctSet> swapped = AnsweredConjuncts(conditions, c.UpperChosen ? 1 : -1, 0);
    EXPECT_EQ(swapped, skipped) << c.Name;
  }
}

TEST(KDXScanPlan, AnEstimateForAMissingIndexIsRefused) {
  PlanTable t;
  t.Insert(t.Record(1));
  TKDXScanSearchConditionArray conditions;
  t.AddCondition(conditions, 0, sccAbove, t.Record(0), 1);
  conditions[0].SetIndexID(9999);
  EXPECT_TRUE(RaisesKDXError([&] { ChooseConditions(*t.Table, t.Cursor, conditions, TKDXScanFilters{}, true); }, 20058,
                             "Pointer is nil - Native error: 20058"));
}

TEST(KDXScanPlan, KeySearchNeedsAnIndex) {
  PlanTable t;
  t.Insert(t.Record(1));
  t.Cursor.SetIndexID(-1);
  EXPECT_TRUE(RaisesKDXError(
      [&] { t.Table->GotoSearchKey(t.Cursor, sccEqual); }, 20258,
      "No active index is set for Key search. Set Table.IndexName to the index on search fields. - Native error: "
      "20258"));
}

}  // namespace
}  // namespace orrivane
