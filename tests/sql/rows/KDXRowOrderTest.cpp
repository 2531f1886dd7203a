// The order a table's rows are read in after SortForReading (made in
// memory, spilled to temporary files past a memory bound) against the order
// of the temporary index SortBy makes over the same columns: the same rows
// in the same order for every column type, direction, case rule, NULLs,
// ties, limits and bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/session/KDXDatabase.h"
#include "engine/components/dataset/KDXTable.h"
#include "engine/components/session/KDXEngine.h"
#include "engine/foundation/value/KDXTimeStamp.h"
#include "engine/sql/query/KDXQuery.h"
#include "engine/sql/rows/KDXTableRows.h"
#include "platform/rtl/TextServices.h"
#include "tests/components/dataset/NewDatabase.h"
#include "tests/sql/query/QueryTables.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {

struct TSortColumn {
  const char* Name;
  TKDXAdvancedFieldType Type;
  int32_t Size;
};

const std::vector<TSortColumn> kSortColumns = {
    {"ID", aftLargeInt, 0},  {"I", aftInteger, 0}, {"B", aftLargeInt, 0},   {"D", aftFloat, 0},
    {"S", aftString, 30},    {"DT", aftDate, 0},   {"TS", aftTimeStamp, 0}, {"W", aftWord, 0},
    {"SI", aftSmallInt, 0},  {"L", aftLogical, 0}, {"TM", aftTime, 0},      {"CU", aftCurrency, 0},
    {"WS", aftWideString, 12}};

// Texts that order differently with and without case, share prefixes past
// the 20 bytes an index keys on, and repeat.
const char* kSortTexts[] = {"abc", "ABC", "Abd", "", "zeta", "Zeta", "a", "b", "prefix-of-twenty-xx-A", "prefix-of-twenty-xx-b",
                        "prefix-of-twenty-xx-B", "abc"};

// The value of column C in row R: a NULL now and then, many ties.
void SortValueOf(size_t C, int64_t R, TKDXVariant& Value) {
  Value.Clear(bftNone);
  if (C > 0 && (R * 7 + static_cast<int64_t>(C)) % 11 == 0) return;
  const int64_t v = (R * 37 + static_cast<int64_t>(C) * 13) % 9;
  switch (kSortColumns[C].Type) {
    case aftInteger: Value.SetAsInteger(static_cast<int32_t>(v - 4)); break;
    case aftLargeInt: Value.SetAsLargeInt(C == 0 ? R : (v - 4) * 4000000000LL); break;
    case aftFloat: Value.SetAsDouble(static_cast<double>(v) * 0.5 - 1.25); break;
    case aftString: Value.SetAsString(kSortTexts[(R * 5) % 12]); break;
    case aftWideString: Value.SetAsWideString(u"w" + std::u16string(1, static_cast<char16_t>(u'a' + v % 3))); break;
    case aftDate: Value.SetAsDate(static_cast<int32_t>(738000 + v)); break;
    case aftTimeStamp: Value.SetAsTimeStamp(TKDXTimeStamp{static_cast<int32_t>(738000 + v % 3), static_cast<int32_t>(v * 1000)}); break;
    case aftWord: Value.SetAsWord(static_cast<uint16_t>(v * 7000)); break;
    case aftSmallInt: Value.SetAsSmallInt(static_cast<int16_t>(v - 3)); break;
    case aftLogical: Value.SetAsBoolean(v % 2 == 0); break;
    case aftTime: Value.SetAsTime(static_cast<int32_t>(v * 60000)); break;
    case aftCurrency: Value.SetAsCurrency(static_cast<double>(v) - 2.5); break;
    default: break;
  }
}

class RowOrder : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    Database = testing::NewDatabase("Q", Dir.File("q.kdx"));
    Make("T", 60);
    Make("E", 0);
  }
  void TearDown() override { Database.reset(); }

  std::string DatabaseName() const { return GetParam() ? "MEMORY" : "Q"; }
  std::unique_ptr<TKDXTable> Table(const std::string& Name) { return testing::TableOf(DatabaseName(), Name); }
  // WithMemo: a last column MEMO, a BLOB (so that the rows are read again
  // by reference, never copied), holding "memo <row>".
  void Make(const std::string& Name, int64_t Rows, bool WithMemo = false) {
    auto table = Table(Name);
    for (const TSortColumn& column : kSortColumns) {
      TKDXAdvFieldDef& field = table->AdvFieldDefs().Add();
      field.SetName(column.Name);
      field.SetAdvancedType(column.Type);
      field.SetSize(column.Size);
    }
    if (WithMemo) {
      TKDXAdvFieldDef& memo = table->AdvFieldDefs().Add();
      memo.SetName("MEMO");
      memo.SetAdvancedType(aftBlob);
    }
    table->CreateTable(true);
    TKDXTableRows rows(std::move(table));
    TKDXVariant value;
    for (int64_t r = 0; r < Rows; ++r) {
      rows.BeginRow();
      for (size_t c = 0; c < kSortColumns.size(); ++c) {
        SortValueOf(c, r, value);
        rows.WriteFieldValue(static_cast<int32_t>(c), value);
      }
      if (WithMemo) {
        const std::string memo = "memo " + std::to_string(r);
        value.Clear();
        value.SetDataBuffer(memo.data(), static_cast<int32_t>(memo.size()), bftBlob, true);
        rows.WriteFieldValue(static_cast<int32_t>(kSortColumns.size()), value);
      }
      ASSERT_TRUE(rows.PostRow());
    }
  }
  // The IDs of the first Limit rows (-1 all) read after sorting.
  std::vector<int64_t> Ids(TKDXTableRows& Rows, int64_t Limit) {
    std::vector<int64_t> ids;
    int64_t id = 0;
    for (Rows.First(); !Rows.Eof() && (Limit < 0 || static_cast<int64_t>(ids.size()) < Limit); Rows.Next()) {
      EXPECT_TRUE(Rows.ReadIntegerValue(0, id));
      ids.push_back(id);
    }
    return ids;
  }
  std::vector<int64_t> ByIndex(const std::string& Name, const TKDXAOOrder& Order, int64_t Limit) {
    TKDXTableRows rows(Table(Name));
    rows.SortBy(Order);
    return Ids(rows, Limit);
  }
  std::vector<int64_t> InMemory(const std::string& Name, const TKDXAOOrder& Order, int64_t Limit, size_t Bound,
                                size_t* Runs = nullptr) {
    TKDXTableRows rows(Table(Name));
    if (Bound) rows.SetSortMemoryBound(Bound);
    rows.SortForReading(Order, Limit);
    std::vector<int64_t> ids = Ids(rows, -1);
    if (Runs) *Runs = rows.SortSpilledRuns();
    return ids;
  }

  TKDXEngineScope Engine;
  testing::TempDir Dir;
  std::unique_ptr<TKDXDatabase> Database;
};

struct TSortOrderCase {
  std::vector<std::string> Fields;
  std::vector<std::string> Directions;
  std::vector<std::string> Cases;
};

TEST_P(RowOrder, EveryTypeDirectionAndCaseRuleGivesTheIndexOrder) {
  std::vector<TSortOrderCase> cases;
  for (const TSortColumn& column : kSortColumns) {
    for (const char* direction : {"ASC", "DESC"}) {
      cases.push_back({{column.Name}, {direction}, {"CASE"}});
      if (column.Type == aftString || column.Type == aftWideString)
        cases.push_back({{column.Name}, {direction}, {"NO_CASE"}});
    }
  }
  cases.push_back({{"S", "D"}, {"DESC", "ASC"}, {"NO_CASE", "CASE"}});
  cases.push_back({{"L", "TS", "W"}, {"ASC", "DESC", "ASC"}, {"CASE", "CASE", "CASE"}});
  cases.push_back({{"DT", "S", "I"}, {"DESC", "DESC", "DESC"}, {"CASE", "NO_CASE", "CASE"}});
  // Limits: none, none at all, one, a few, more than the table; bounds:
  // the default, a few rows per run, one row per run.
  for (const TSortOrderCase& c : cases) {
    const TKDXAOOrder order{c.Fields, c.Directions, c.Cases};
    for (int64_t limit : {-1, 0, 1, 7, 1000}) {
      const std::vector<int64_t> expected = ByIndex("T", order, limit);
      for (size_t bound : {size_t{0}, size_t{2000}, size_t{1}}) {
        SCOPED_TRACE(c.Fields[0] + " " + c.Directions[0] + " " + c.Cases[0] + " limit " + std::to_string(limit) +
                     " bound " + std::to_string(bound) + " fields " + std::to_string(c.Fields.size()));
        EXPECT_EQ(InMemory("T", order, limit, bound), expected);
      }
    }
  }
}

// Texts of characters the plain order numbers first, then others (accented,
// composed apart, outside the Latin table, invalid UTF-8) among them: the
// rows numbered before the first other one are numbered again, in memory
// and, past a small bound, across runs spilled before it.
TEST_P(RowOrder, TextsNumberedWithoutTheCollatorKeepTheIndexOrderWhenOthersFollow) {
  const char* plain[] = {"abc", "ABC", "Abd", "", "e", "E", "f", "ss", "abcdefgh", "abcdefgH", "LL"};
  const char* others[] = {"\xC3\xA9", "e\xCC\x81", "\xC3\x9F", "\xC3\x86" "B", "\xE6\x97\xA5", "a\xFF", "L\xC2\xB7L"};
  {
    auto table = Table("N");
    for (const auto& [name, type, size] : std::vector<TSortColumn>{{"ID", aftLargeInt, 0}, {"S", aftString, 30},
                                                                   {"WS", aftWideString, 12}}) {
      TKDXAdvFieldDef& field = table->AdvFieldDefs().Add();
      field.SetName(name);
      field.SetAdvancedType(type);
      field.SetSize(size);
    }
    table->CreateTable(true);
    TKDXTableRows rows(std::move(table));
    TKDXVariant value;
    for (int64_t r = 0; r < 60; ++r) {
      const std::string text = r < 40 || r % 2 == 0 ? plain[(r * 7) % 11] : others[(r / 2) % 7];
      rows.BeginRow();
      value.Clear(bftNone);
      value.SetAsLargeInt(r);
      rows.WriteFieldValue(0, value);
      value.Clear(bftNone);
      value.SetAsString(text);
      rows.WriteFieldValue(1, value);
      value.Clear(bftNone);
      value.SetAsWideString(Utf8ToUtf16(text));
      rows.WriteFieldValue(2, value);
      ASSERT_TRUE(rows.PostRow());
    }
  }
  for (const char* column : {"S", "WS"}) {
    for (const char* direction : {"ASC", "DESC"}) {
      for (const char* caseRule : {"CASE", "NO_CASE"}) {
        const TKDXAOOrder order{{column}, {direction}, {caseRule}};
        const std::vector<int64_t> expected = ByIndex("N", order, -1);
        for (size_t bound : {size_t{0}, size_t{1000}}) {
          SCOPED_TRACE(std::string(column) + " " + direction + " " + caseRule + " bound " + std::to_string(bound));
          size_t runs = 0;
          EXPECT_EQ(InMemory("N", order, -1, bound, &runs), expected);
          EXPECT_EQ(runs > 2, bound != 0);
        }
      }
    }
  }
}

TEST_P(RowOrder, AnEmptyTableGivesNoRows) {
  const TKDXAOOrder order{{"S", "ID"}, {"DESC", "ASC"}, {"NO_CASE", "CASE"}};
  for (int64_t limit : {-1, 0, 3}) {
    EXPECT_TRUE(InMemory("E", order, limit, 0).empty());
    EXPECT_TRUE(InMemory("E", order, limit, 1).empty());
  }
}

TEST_P(RowOrder, PastTheMemoryBoundRunsGoToTemporaryFilesAndMerge) {
  const TKDXAOOrder order{{"D", "S"}, {"DESC", "ASC"}, {"CASE", "CASE"}};
  size_t runs = 0;
  EXPECT_EQ(InMemory("T", order, -1, 2000, &runs), ByIndex("T", order, -1));
  EXPECT_GT(runs, 2u);
  EXPECT_EQ(InMemory("T", order, -1, 0, &runs), ByIndex("T", order, -1));
  EXPECT_EQ(runs, 0u);
}

// Rows that are read again by their references (a table with a BLOB) keep
// only keys and references in memory; past the bound those spill as well,
// so memory stays bounded, and each row is then fetched whole.
TEST_P(RowOrder, RowsReadAgainByReferenceSpillPastTheBoundToo) {
  Make("M", 60, true);
  const int32_t memoNo = static_cast<int32_t>(kSortColumns.size());
  for (int64_t limit : {int64_t{-1}, int64_t{0}, int64_t{7}, int64_t{1000}}) {
    for (const TKDXAOOrder& order : {TKDXAOOrder{{"S", "D"}, {"DESC", "ASC"}, {"NO_CASE", "CASE"}},
                                     TKDXAOOrder{{"TS"}, {"ASC"}, {"CASE"}}}) {
      SCOPED_TRACE(order.Fields[0] + " limit " + std::to_string(limit));
      const std::vector<int64_t> expected = ByIndex("M", order, limit);
      TKDXTableRows rows(Table("M"));
      rows.SetSortMemoryBound(300);
      rows.SortForReading(order, limit);
      std::vector<int64_t> ids;
      TKDXVariant memo;
      for (rows.First(); !rows.Eof(); rows.Next()) {
        int64_t id = -1;
        ASSERT_TRUE(rows.ReadIntegerValue(0, id));
        ids.push_back(id);
        memo.Clear();
        rows.ReadFieldValue(memoNo, memo);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(memo.Data()), static_cast<size_t>(memo.Size())),
                  "memo " + std::to_string(id));
      }
      EXPECT_EQ(ids, expected);
      if (limit != 0 && limit != 7) {
        EXPECT_GT(rows.SortSpilledRuns(), 2u);
      }
    }
  }
}

// Rows made from the keys of an index come in the index's order and hold
// its column's values, every other column NULL; in memory and, past the
// bound, through spilled runs merged again. An index whose keys cut texts
// (past the 20 bytes it keeps, as a long wide text may be) makes none.
TEST_P(RowOrder, RowsMadeFromIndexKeysGiveTheIndexOrderAndTheKeyValues) {
  const int32_t width = static_cast<int32_t>(kSortColumns.size());
  for (size_t bound : {size_t{0}, size_t{500}}) {
    for (int32_t no : {1, 2, 3, 5, 6, 7, 8, 9, 10, 11}) {
      const std::string column = kSortColumns[static_cast<size_t>(no)].Name;
      SCOPED_TRACE(column + " bound " + std::to_string(bound));
      RunQueryRows(DatabaseName(), "CREATE INDEX T_X ON T (" + column + ")", false);
      const TKDXAOOrder order{{column}, {"ASC"}, {"CASE"}};
      {
      TKDXTableRows byIndex(Table("T"));
      byIndex.SortBy(order);
      std::vector<std::string> expected;
      TKDXVariant value;
      for (byIndex.First(); !byIndex.Eof(); byIndex.Next()) {
        byIndex.ReadFieldValue(no, value);
        expected.push_back(value.IsNull() ? "-" : value.GetAsString());
      }
      TKDXTableRows fromKeys(Table("T"));
      if (bound) fromKeys.SetSortMemoryBound(bound);
      ASSERT_TRUE(fromKeys.SortFromIndexKeys(order));
      std::vector<std::string> read;
      for (fromKeys.First(); !fromKeys.Eof(); fromKeys.Next()) {
        fromKeys.ReadFieldValue(no, value);
        read.push_back(value.IsNull() ? "-" : value.GetAsString());
        for (int32_t other = 0; other < width; ++other) {
          if (other == no) continue;
          fromKeys.ReadFieldValue(other, value);
          EXPECT_TRUE(value.IsNull()) << kSortColumns[static_cast<size_t>(other)].Name;
        }
      }
      EXPECT_EQ(read, expected);
      EXPECT_EQ(fromKeys.SortSpilledRuns() > 0, bound != 0);
      }
      RunQueryRows(DatabaseName(), "DROP INDEX T.T_X", false);
    }
  }
  for (const char* column : {"S", "WS"}) {
    RunQueryRows(DatabaseName(), std::string("CREATE INDEX T_") + column + " ON T (" + column + ")", false);
    TKDXTableRows cut(Table("T"));
    EXPECT_FALSE(cut.SortFromIndexKeys(TKDXAOOrder{{column}, {"ASC"}, {"CASE"}})) << column;
  }
}

// Grouped from an index's keys, a run of equal keys makes one row that
// stands for the run's length: the values and lengths are those of the
// runs in the index's order, over a table whose index spans many pages and
// has holes. A row per key kept with the same memory bound spills; a row
// per run does not.
TEST_P(RowOrder, RowsGroupedFromIndexKeysStandForTheirRuns) {
  Make("G", 12000);
  RunQueryRows(DatabaseName(), "DELETE FROM G WHERE ID >= 1000 AND ID < 3000", false);
  // Past the rows of all entries, within the blocks a few rows take.
  constexpr size_t kBound = size_t{1} << 20;
  for (int32_t no : {1, 2, 3, 5, 6, 7, 8, 9, 10, 11}) {
    const std::string column = kSortColumns[static_cast<size_t>(no)].Name;
    SCOPED_TRACE(column);
    RunQueryRows(DatabaseName(), "CREATE INDEX G_X ON G (" + column + ")", false);
    {
      const TKDXAOOrder order{{column}, {"ASC"}, {"CASE"}};
      TKDXVariant value;
      auto text = [&](TKDXTableRows& Rows) {
        Rows.ReadFieldValue(no, value);
        return value.IsNull() ? std::string("-") : value.GetAsString();
      };
      std::vector<std::pair<std::string, int64_t>> runs;
      TKDXTableRows byIndex(Table("G"));
      byIndex.SortBy(order);
      for (byIndex.First(); !byIndex.Eof(); byIndex.Next()) {
        const std::string read = text(byIndex);
        if (runs.empty() || runs.back().first != read)
          runs.emplace_back(read, 1);
        else
          ++runs.back().second;
      }
      TKDXTableRows grouped(Table("G"));
      grouped.SetSortMemoryBound(kBound);
      ASSERT_TRUE(grouped.GroupFromIndexKeys(order));
      std::vector<std::pair<std::string, int64_t>> read;
      for (grouped.First(); !grouped.Eof(); grouped.Next()) read.emplace_back(text(grouped), grouped.RowRepeats());
      EXPECT_EQ(read, runs);
      EXPECT_EQ(grouped.SortSpilledRuns(), 0);
      TKDXTableRows perKey(Table("G"));
      perKey.SetSortMemoryBound(kBound);
      ASSERT_TRUE(perKey.SortFromIndexKeys(order));
      perKey.First();
      EXPECT_GT(perKey.SortSpilledRuns(), 0);
      EXPECT_EQ(perKey.RowRepeats(), 1);
    }
    RunQueryRows(DatabaseName(), "DROP INDEX G.G_X", false);
  }
}

TEST_P(RowOrder, BookmarksStandForPositionsOfTheOrderAlsoAfterASpill) {
  const TKDXAOOrder order{{"TS"}, {"DESC"}, {"CASE"}};
  const std::vector<int64_t> expected = ByIndex("T", order, -1);
  TKDXTableRows rows(Table("T"));
  rows.SetSortMemoryBound(500);
  rows.SortForReading(order, -1);
  std::vector<uint8_t> third;
  rows.First();
  rows.Next();
  rows.Next();
  rows.GetBookmark(third);
  for (int i = 0; i < 20; ++i) rows.Next();
  rows.GotoBookmark(third);
  int64_t id = -1;
  ASSERT_TRUE(rows.ReadIntegerValue(0, id));
  EXPECT_EQ(id, expected[2]);
}

// How the operators read a sorted table: in order; one row back after each
// step (GROUP BY finds a group's end a row ahead); each run of five rows a
// second time from its start (a merge join's run of equal keys); and by
// bookmarks far behind once all is read. Each way reads the same rows past
// a memory bound as in memory. Read in order or one row back, the spilled
// runs' merge serves every position and no merged stream is written;
// far behind, the rest is merged into a stream read by position.
std::vector<int64_t> ReadAs(TKDXTableRows& Rows, int Pattern) {
  std::vector<int64_t> ids;
  auto take = [&] {
    int64_t id = -1;
    EXPECT_TRUE(Rows.ReadIntegerValue(0, id));
    ids.push_back(id);
  };
  std::vector<uint8_t> mark;
  switch (Pattern) {
    case 0:
      for (Rows.First(); !Rows.Eof(); Rows.Next()) take();
      break;
    case 1:
      for (Rows.First(); !Rows.Eof();) {
        take();
        Rows.GetBookmark(mark);
        Rows.Next();
        if (Rows.Eof()) break;
        take();
        Rows.GotoBookmark(mark);
        take();
        Rows.Next();
      }
      break;
    case 2:
      for (Rows.First(); !Rows.Eof();) {
        Rows.GetBookmark(mark);
        for (int pass = 0; pass < 2; ++pass) {
          if (pass == 1) Rows.GotoBookmark(mark);
          for (int i = 0; i < 5 && !Rows.Eof(); ++i, Rows.Next()) take();
        }
      }
      break;
    default: {
      std::vector<std::vector<uint8_t>> marks;
      for (Rows.First(); !Rows.Eof(); Rows.Next()) {
        take();
        Rows.GetBookmark(marks.emplace_back());
      }
      for (size_t at : {size_t{0}, size_t{30}, size_t{2}, size_t{31}}) {
        if (at >= marks.size()) continue;
        Rows.GotoBookmark(marks[at]);
        take();
        Rows.Next();
        if (!Rows.Eof()) take();
      }
    }
  }
  return ids;
}

TEST_P(RowOrder, ReadersGoingBackGetTheRowsOfTheOrderFromTheRunsMerge) {
  const std::vector<TKDXAOOrder> orders = {
      {{"I"}, {"ASC"}, {"CASE"}},          {{"B"}, {"DESC"}, {"CASE"}},  {{"D", "S"}, {"DESC", "ASC"}, {"CASE", "CASE"}},
      {{"S"}, {"DESC"}, {"NO_CASE"}},      {{"WS"}, {"ASC"}, {"NO_CASE"}}, {{"DT"}, {"DESC"}, {"CASE"}},
      {{"TM"}, {"ASC"}, {"CASE"}},         {{"TS", "ID"}, {"ASC", "DESC"}, {"CASE", "CASE"}}};
  const char* patterns[] = {"in order", "one back", "runs twice", "far back"};
  for (const TKDXAOOrder& order : orders) {
    // All rows, a cut of a spilled sort, a bounded heap that never spills.
    for (int64_t limit : {int64_t{-1}, int64_t{40}, int64_t{7}}) {
      for (int pattern = 0; pattern < 4; ++pattern) {
        TKDXTableRows inMemory(Table("T"));
        inMemory.SortForReading(order, limit);
        const std::vector<int64_t> expected = ReadAs(inMemory, pattern);
        // A few runs, and a run per row: more runs than are merged at once.
        for (size_t bound : {size_t{2000}, size_t{1}}) {
          SCOPED_TRACE(order.Fields[0] + " " + order.Directions[0] + " limit " + std::to_string(limit) + " " +
                       patterns[pattern] + " bound " + std::to_string(bound));
          TKDXTableRows rows(Table("T"));
          rows.SetSortMemoryBound(bound);
          rows.SortForReading(order, limit);
          EXPECT_EQ(ReadAs(rows, pattern), expected);
          // A limit whose heap fits the bound keeps a heap and never spills.
          const bool spilled = rows.SortSpilledRuns() > 0;
          if (limit < 0 || bound == 1) EXPECT_TRUE(spilled);
          if (pattern <= 1) EXPECT_EQ(rows.SortMergedWrites(), 0u);
          if (pattern == 3)
            EXPECT_EQ(rows.SortMergedWrites(), spilled ? static_cast<size_t>(limit < 0 ? 60 : limit) : 0u);
        }
      }
    }
  }
}

// A run per row: one and two rows, and around the runs merged at once
// (whose first ones are merged again into one run before they are read).
TEST_P(RowOrder, RunsAroundTheMergeFanInGiveTheIndexOrder) {
  for (int64_t count : {1, 2, 31, 32, 33, 65, 100}) {
    const std::string name = "R" + std::to_string(count);
    Make(name, count);
    for (const TKDXAOOrder& order : {TKDXAOOrder{{"S", "ID"}, {"ASC", "DESC"}, {"NO_CASE", "CASE"}},
                                     TKDXAOOrder{{"D"}, {"DESC"}, {"CASE"}}}) {
      for (int64_t limit : {int64_t{-1}, int64_t{40}}) {
        SCOPED_TRACE(name + " " + order.Fields[0] + " limit " + std::to_string(limit));
        size_t runs = 0;
        EXPECT_EQ(InMemory(name, order, limit, 1, &runs), ByIndex(name, order, limit));
        EXPECT_EQ(runs, count > 1 ? static_cast<size_t>(count) : 0u);
      }
    }
  }
}

// A query's ORDER BY, as its result table shows it as a dataset (the table
// component's own order, not only the operator tree's reading).
TEST_P(RowOrder, AQueryResultShowsTheIndexOrderAsADataset) {
  for (const TSortColumn& column : kSortColumns) {
    for (const char* direction : {"ASC", "DESC"}) {
      const std::string name = column.Name;
      SCOPED_TRACE(name + " " + direction);
      TKDXQuery query;
      query.SetDatabaseName(DatabaseName());
      query.SetSQL("SELECT ID, " + name + " FROM T WHERE ID <> 5 ORDER BY " + name + " " + direction);
      query.ExecSQL();
      TKDXTable& table = query.ResultRows()->Table();
      std::vector<int64_t> shown;
      for (table.First(); !table.Eof(); table.Next()) shown.push_back(table.FieldByName("ID").AsLargeInt());
      std::vector<int64_t> expected = ByIndex("T", {{name}, {direction}, {"CASE"}}, -1);
      expected.erase(std::find(expected.begin(), expected.end(), 5));
      EXPECT_EQ(shown, expected);
    }
  }
}

// GROUP BY over each column type: the groups are the runs of equal values
// (NULL one group, texts that differ in case apart) in the index's order,
// each with its count and its last row, whether the groups are hashed or
// the rows sorted; with a WHERE that leaves no rows, no groups.
TEST_P(RowOrder, GroupsAreTheRunsOfEqualKeysInTheIndexOrder) {
  for (size_t c = 1; c < kSortColumns.size(); ++c) {
    const std::string name = kSortColumns[c].Name;
    SCOPED_TRACE(name);
    // The expected groups: count and largest ID of each run.
    std::vector<std::pair<int64_t, int64_t>> expected;
    TKDXVariant previous, value;
    for (int64_t id : ByIndex("T", {{name}, {"ASC"}, {"CASE"}}, -1)) {
      SortValueOf(c, id, value);
      if (expected.empty() || value.Compare(previous) != crEqual) expected.emplace_back(0, id);
      ++expected.back().first;
      expected.back().second = std::max(expected.back().second, id);
      previous.Clear();
      previous.Assign(value, true);
    }
    for (const std::string& where : {std::string(), std::string(" WHERE ID < 0")}) {
      TKDXQuery query;
      query.SetDatabaseName(DatabaseName());
      query.SetSQL("SELECT " + name + ", COUNT(*) AS N, MAX(ID) AS M FROM T" + where + " GROUP BY " + name);
      query.ExecSQL();
      TKDXTable& table = query.ResultRows()->Table();
      std::vector<std::pair<int64_t, int64_t>> shown;
      for (table.First(); !table.Eof(); table.Next())
        shown.emplace_back(table.FieldByName("N").AsLargeInt(), table.FieldByName("M").AsLargeInt());
      if (!where.empty()) expected.clear();
      EXPECT_EQ(shown, expected);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(FileAndMemory, RowOrder, ::testing::Bool());

}  // namespace
}  // namespace orrivane
