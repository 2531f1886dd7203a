// A table's Locate asked again and again on one open table, with values of
// every column type, NULLs, case-free and partial keys, field lists and
// options that change between calls and a table that changes between
// calls, answers as a Locate on a table component opened for that one
// search: the same record, or none, or the same error. A Locate between
// the steps of a filtered walk leaves the walk's next steps as they were.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/components/dataset/KDXTable.h"
#include "platform/data/Field.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Exception.h"
#include "tests/components/dataset/HelpDatabaseTest.h"
#include "tests/components/dataset/PeerDatabase.h"
#include "tests/support/PeerProcess.h"

namespace orrivane {
namespace {

// What a Locate answered: the found record's ID, none, or the error.
std::string Outcome(TKDXTable& Table, const std::string& Fields, const Variant& Values, TLocateOptions Options) {
  try {
    if (!Table.Locate(Fields, Values, Options)) return "none";
    return "ID " + Table.FieldByName("ID").AsString();
  } catch (const Exception& e) {
    return std::string("error: ") + e.what();
  }
}

Variant Values(std::vector<Variant> Items) {
  Variant array = Variant::CreateArray(0, static_cast<int32_t>(Items.size()) - 1);
  for (size_t i = 0; i < Items.size(); ++i) array.PutElement(static_cast<int32_t>(i), Items[i]);
  return array;
}

struct LocateCase {
  const char* Fields;
  Variant Values;
  TLocateOptions Options = 0;
};

class TableLocateReuseTest : public testing::HelpDatabaseTest {
 protected:
  void SetUp() override {
    HelpDatabaseTest::SetUp();
    auto table = Table("T");
    table->FieldDefs().Add("ID", ftInteger, 0, true);
    table->FieldDefs().Add("I", ftInteger);      // ascending index
    table->FieldDefs().Add("J", ftInteger);      // no index
    table->FieldDefs().Add("L", ftLargeint);     // descending index
    table->FieldDefs().Add("F", ftFloat);        // index
    table->FieldDefs().Add("S", ftString, 8);    // index with case
    table->FieldDefs().Add("C", ftString, 8);    // case-free index
    table->FieldDefs().Add("N", ftString, 8);    // no index
    table->FieldDefs().Add("W", ftWideString, 8);
    table->FieldDefs().Add("D", ftDate);
    table->FieldDefs().Add("T", ftDateTime);
    table->FieldDefs().Add("U", ftWord);
    table->IndexDefs().Add("PK", "ID", ixPrimary | ixUnique);
    table->IndexDefs().Add("BY_I", "I", 0);
    table->IndexDefs().Add("BY_L", "L", ixDescending);
    table->IndexDefs().Add("BY_F", "F", 0);
    table->IndexDefs().Add("BY_S", "S", 0);
    table->IndexDefs().Add("BY_C", "C", ixCaseInsensitive);
    table->IndexDefs().Add("BY_W", "W", 0);
    table->IndexDefs().Add("BY_D", "D", 0);
    table->IndexDefs().Add("BY_IS", "I;S", 0);
    table->CreateTable();
    table->Open();
    const Variant null = Variant::Null();
    const Variant rows[][12] = {
        {1, 5, 7, int64_t{5000000000}, 1.5, "apple", "Apple", "x", u"\x00e9t\x00e9", Day(2020, 1, 1), Day(2020, 1, 1),
         uint16_t{1}},
        {2, 5, 8, int64_t{-3}, 2.0, "Apple", "APPLE", "y", u"hiver", Day(2021, 6, 30), null, uint16_t{2}},
        {3, 2, 7, null, 2.0, "apricot", "apricot", "xy", null, null, Variant::FromDateTime(EncodeDate(2020, 1, 1) + 0.5), uint16_t{65535}},
        {4, null, null, int64_t{7}, null, null, null, null, u"hiver", Day(2020, 1, 1), null, null},
        {5, 9, 9, int64_t{7}, -0.25, "banana", "Banana", "banana", u"abc", Day(1999, 12, 31), Day(1999, 12, 31),
         uint16_t{0}},
        {6, 2, 2, int64_t{5000000000}, 1e300, "ban", "BAN", "ban", u"ab", Day(2021, 6, 30), null, uint16_t{2}},
    };
    for (const auto& row : rows) table->AppendRecord(std::vector<Variant>(std::begin(row), std::end(row)));
    Kept = std::move(table);
  }

  static Variant Day(int Year, int Month, int Date) { return Variant::FromDateTime(EncodeDate(Year, Month, Date)); }

  // The answer of a table opened for the one search.
  std::string Fresh(const LocateCase& c) {
    auto fresh = Table("T");
    fresh->Open();
    return Outcome(*fresh, c.Fields, c.Values, c.Options);
  }

  // Every case asked on the kept table in order, each beside a fresh one.
  void ExpectSameAnswers(const std::vector<LocateCase>& Cases) {
    for (size_t i = 0; i < Cases.size(); ++i) {
      const LocateCase& c = Cases[i];
      SCOPED_TRACE("case " + std::to_string(i) + ": " + c.Fields + " options " + std::to_string(c.Options));
      EXPECT_EQ(Outcome(*Kept, c.Fields, c.Values, c.Options), Fresh(c));
    }
  }

  std::unique_ptr<TKDXTable> Kept;
};

TEST_F(TableLocateReuseTest, ChangingValuesOfEveryTypeFindWhatAFreshLocateFinds) {
  const Variant null = Variant::Null();
  const LocateCase cases[] = {
      // INTEGER with an index: values, a NULL, a fraction, text, other widths.
      {"I", 5}, {"I", 2}, {"I", 4}, {"I", null}, {"I", 5}, {"I", 2.0}, {"I", 2.5}, {"I", 2}, {"I", "9"},
      {"I", "nine"}, {"I", int64_t{5}}, {"I", int64_t{5000000002}}, {"I", uint16_t{9}},
      // INTEGER without an index (a stored-bytes test), and the same bounds.
      {"J", 7}, {"J", 8}, {"J", 2}, {"J", null}, {"J", 9}, {"J", int64_t{4294967298}}, {"J", 2}, {"J", 2.5},
      // LARGEINT on a descending index.
      {"L", int64_t{5000000000}}, {"L", int64_t{7}}, {"L", -3}, {"L", null}, {"L", 7.0}, {"L", 7.5},
      {"L", int64_t{-3}},
      // DOUBLE.
      {"F", 2.0}, {"F", 1.5}, {"F", 2}, {"F", -0.25}, {"F", null}, {"F", 1e300}, {"F", "1.5"},
      // Text with case, then without case, then in part.
      {"S", "apple"}, {"S", "Apple"}, {"S", "APPLE"}, {"S", "ban"}, {"S", null}, {"S", "banana"},
      {"S", "longer than eight"}, {"S", "apple"}, {"S", u"banana"}, {"S", 5},
      {"S", "APPLE", loCaseInsensitive}, {"S", "apricot", loCaseInsensitive}, {"S", "BAN", loCaseInsensitive},
      {"S", "ap", loPartialKey}, {"S", "ba", loPartialKey}, {"S", "b", loPartialKey}, {"S", "APR", loPartialKey},
      {"S", "APR", loPartialKey | loCaseInsensitive}, {"S", "ba", loPartialKey | loCaseInsensitive},
      {"S", null, loPartialKey}, {"S", "", loPartialKey}, {"S", "zz", loPartialKey},
      // Text on a case-free index, and without an index.
      {"C", "apple"}, {"C", "apple", loCaseInsensitive}, {"C", "ban", loCaseInsensitive}, {"C", "BANANA"},
      {"C", "APRICOT", loCaseInsensitive}, {"C", "ap", loPartialKey | loCaseInsensitive},
      {"N", "x"}, {"N", "xy"}, {"N", "x", loPartialKey}, {"N", "ba", loPartialKey}, {"N", "BAN", loCaseInsensitive},
      {"N", null}, {"N", "banana"},
      // Wide text.
      {"W", u"hiver"}, {"W", u"\x00e9t\x00e9"}, {"W", "abc"}, {"W", u"ab"}, {"W", u"a", loPartialKey},
      {"W", u"HIVER", loCaseInsensitive}, {"W", null},
      // DATE (a number is a day's serial number) and TIMESTAMP.
      {"D", Day(2020, 1, 1)}, {"D", Day(2021, 6, 30)}, {"D", null}, {"D", EncodeDate(1999, 12, 31)},
      {"D", EncodeDate(2020, 1, 1) + 0.5}, {"D", Day(2021, 6, 30)},
      {"T", Day(2020, 1, 1)}, {"T", EncodeDate(2020, 1, 1) + 0.5}, {"T", Day(1999, 12, 31)}, {"T", null},
      {"T", "nonsense"},
      // WORD.
      {"U", uint16_t{2}}, {"U", 65535}, {"U", 0}, {"U", -1}, {"U", null}, {"U", 1},
      // Two fields, one of them on a two-column index, with NULLs.
      {"I;S", Values({5, "Apple"})}, {"I;S", Values({5, "apple"})}, {"I;S", Values({2, "ban"})},
      {"I;S", Values({null, null})}, {"I;S", Values({2, "BAN"}), loCaseInsensitive}, {"I;S", Values({9, "banana"})},
      {"J;N", Values({7, "xy"})}, {"J;N", Values({7, "x"})}, {"J;N", Values({7, "x"}), loPartialKey},
      {"L;D", Values({int64_t{7}, Day(2020, 1, 1)})}, {"L;D", Values({int64_t{7}, Day(1999, 12, 31)})},
  };
  ExpectSameAnswers(std::vector<LocateCase>(std::begin(cases), std::end(cases)));
}

TEST_F(TableLocateReuseTest, OtherFieldsOptionsAndCountsBetweenCallsAnswerAsAFreshLocate) {
  const LocateCase cases[] = {
      {"S", "apple"}, {"C", "apple"}, {"S", "apple", loCaseInsensitive}, {"S", "apple"}, {"s", "apple"},
      {"S;I", Values({"Apple", 5})}, {"S;I", Values({"apple", 5})}, {"S", Values({"banana"})},
      {"S", "banana"}, {"S", Values({"ban"})},
      // Count and form errors, and the search after each.
      {"S", Values({"ban", 2})}, {"S", "ban"}, {"S;I", "ban"}, {"S;I", Values({"ban", 2})}, {"S;I", Values({"ban"})},
      {"S;I", Values({"ban", 2})},
      // A field that is no field, between searches of one that is.
      {"Q", 1}, {"I", 9}, {"I;Q", Values({9, 1})}, {"I", 2},
  };
  ExpectSameAnswers(std::vector<LocateCase>(std::begin(cases), std::end(cases)));
}

TEST_F(TableLocateReuseTest, ATableChangedBetweenCallsAnswersAsAFreshLocate) {
  ASSERT_EQ(Outcome(*Kept, "I", 9, 0), "ID 5");
  ASSERT_EQ(Outcome(*Kept, "J", 9, 0), "ID 5");
  ASSERT_EQ(Outcome(*Kept, "N", "banana", 0), "ID 5");
  // Another table component deletes the record found and adds one.
  {
    auto other = Table("T");
    other->Open();
    ASSERT_TRUE(other->Locate("ID", 5, 0));
    other->Delete();
    other->AppendRecord({7, 9, 9, int64_t{1}, 0.0, "cherry", "Cherry", "banana", u"x", Variant::Null(),
                         Variant::Null(), uint16_t{3}});
  }
  ExpectSameAnswers({{"I", 9}, {"J", 9}, {"N", "banana"}, {"I", 2}, {"J", 2}, {"N", "ban"}});
  // Emptied, then one record again.
  {
    auto other = Table("T");
    other->Open();
    for (other->First(); !other->Eof();) other->Delete();
  }
  ExpectSameAnswers({{"I", 2}, {"J", 9}, {"N", "banana"}});
  Kept->AppendRecord({8, 4, 4, int64_t{4}, 4.0, "date", "Date", "date", u"d", Variant::Null(), Variant::Null(),
                      uint16_t{4}});
  ExpectSameAnswers({{"I", 4}, {"J", 4}, {"N", "date"}, {"I", 2}, {"N", "DATE", loCaseInsensitive}});
}

TEST_F(TableLocateReuseTest, AnIndexAddedOrDroppedBetweenCallsAnswersAsAFreshLocate) {
  ASSERT_EQ(Outcome(*Kept, "N", "ban", 0), "ID 6");
  ASSERT_EQ(Outcome(*Kept, "J", 7, 0), "ID 1");
  Kept->AddIndex("BY_N", "N", ixCaseInsensitive);
  Kept->AddIndex("BY_J", "J", ixDescending);
  ExpectSameAnswers({{"N", "BAN"}, {"N", "BAN", loCaseInsensitive}, {"N", "x"}, {"J", 7}, {"J", 8}, {"J", 2.5}});
  Kept->DeleteIndex("BY_I");
  Kept->DeleteIndex("BY_N");
  ExpectSameAnswers({{"I", 5}, {"I", 2}, {"N", "BAN", loCaseInsensitive}, {"N", "ban"}});
}

// Each value is sought before and after a record holding it is added
// through the searching table, as a vocabulary is looked up word by word:
// the plan kept from one value to the next finds the records added since.
TEST_F(TableLocateReuseTest, ValuesSoughtBeforeAndAfterEachInsertFindTheInsertedRecord) {
  const Variant null = Variant::Null();
  struct Column {
    const char* Field;
    std::vector<Variant> Values;  // none of them in the fixture's rows
    TLocateOptions Options = 0;
  };
  const Column columns[] = {
      {"I", {11, 12, -13}},
      {"J", {11, 12, -13}},
      {"L", {int64_t{6000000000}, int64_t{-6000000000}, int64_t{8}}},
      {"F", {3.25, -7.5, 1e-300}},
      {"S", {"cherry", "Cherry", "date"}},
      {"S", {"GRAPE", "Kiwi", "lime"}, loCaseInsensitive},
      {"C", {"cherry", "date", "fig"}},
      {"N", {"cherry", "date", "fig"}},
      {"W", {u"cherry", u"\x00e9t\x00e9 long", u"fig"}},
      {"D", {Day(2030, 1, 1), Day(1980, 5, 5), Day(2000, 2, 29)}},
      {"T", {Variant::FromDateTime(EncodeDate(2030, 1, 1) + 0.25), Day(1980, 5, 5), Day(2000, 2, 29)}},
      {"U", {uint16_t{7}, uint16_t{100}, uint16_t{40000}}},
  };
  int32_t nextID = 100;
  for (const Column& column : columns) {
    SCOPED_TRACE(std::string(column.Field) + " options " + std::to_string(column.Options));
    std::vector<int32_t> added;
    for (const Variant& value : column.Values) {
      EXPECT_EQ(Outcome(*Kept, column.Field, value, column.Options), "none");
      Kept->Append();
      Kept->FieldByName("ID").SetAsInteger(nextID);
      Kept->FieldByName(column.Field).SetValue(value);
      Kept->Post();
      added.push_back(nextID++);
      EXPECT_EQ(Outcome(*Kept, column.Field, value, column.Options), "ID " + std::to_string(added.back()));
      // The values added before are found again, and a NULL finds no record
      // of this column's added ones.
      for (size_t i = 0; i < added.size(); ++i)
        EXPECT_EQ(Outcome(*Kept, column.Field, column.Values[i], column.Options), "ID " + std::to_string(added[i]));
      EXPECT_EQ(Outcome(*Kept, column.Field, null, column.Options), Fresh({column.Field, null, column.Options}));
    }
  }
}

TEST_F(TableLocateReuseTest, AFilterSetBetweenCallsAnswersAsAFreshLocate) {
  // Each filter keeps out the record an unfiltered Locate finds.
  const char* const filters[] = {"ID > 1", "S = 'Apple'", "I = 2", "J < 8"};
  const LocateCase cases[] = {{"I", 5}, {"S", "apple", loCaseInsensitive}, {"L", int64_t{5000000000}}, {"J", 7}};
  for (const LocateCase& c : cases) {
    for (const char* filter : filters) {
      SCOPED_TRACE(std::string(c.Fields) + " under " + filter);
      // The same search before, under and after the filter.
      EXPECT_EQ(Outcome(*Kept, c.Fields, c.Values, c.Options), Fresh(c));
      Kept->SetFilterText(filter);
      Kept->SetFiltered(true);
      auto fresh = Table("T");
      fresh->SetFilterText(filter);
      fresh->SetFiltered(true);
      fresh->Open();
      EXPECT_EQ(Outcome(*Kept, c.Fields, c.Values, c.Options), Outcome(*fresh, c.Fields, c.Values, c.Options));
      Kept->SetFiltered(false);
      EXPECT_EQ(Outcome(*Kept, c.Fields, c.Values, c.Options), Fresh(c));
    }
  }
  // A record callback in place of a filter text, then another one.
  Kept->SetFilterText("");
  ASSERT_EQ(Outcome(*Kept, "I", 5, 0), "ID 1");
  Kept->SetOnFilterRecord([](TDataSet& Data, bool& Accept) { Accept = Data.FieldByName("ID").AsInteger() != 1; });
  Kept->SetFiltered(true);
  EXPECT_EQ(Outcome(*Kept, "I", 5, 0), "ID 2");
  Kept->SetOnFilterRecord([](TDataSet& Data, bool& Accept) { Accept = Data.FieldByName("ID").AsInteger() != 2; });
  EXPECT_EQ(Outcome(*Kept, "I", 5, 0), "ID 1");
  Kept->SetFiltered(false);
  EXPECT_EQ(Outcome(*Kept, "I", 2, 0), "ID 3");
}

TEST_F(TableLocateReuseTest, AnotherProcessesCommitBetweenCallsIsSeen) {
  ASSERT_EQ(Outcome(*Kept, "I", 9, 0), "ID 5");
  ASSERT_EQ(Outcome(*Kept, "S", "cherry", 0), "none");
  ASSERT_EQ(Outcome(*Kept, "N", "banana", 0), "ID 5");
  Kept.reset();
  Database->Close();
  const std::string file = Dir.File("help.kdx");
  testing::PeerProcess peer([file](char Op, int64_t ID) -> char {
    testing::TPeerDatabase db("PeerHelp", file, {"T"});
    TKDXTable& rows = db.Table(0);
    if (Op == 'd') {
      if (!rows.Locate("ID", static_cast<int32_t>(ID), 0)) return 'n';
      rows.Delete();
      return 'y';
    }
    rows.AppendRecord({static_cast<int32_t>(ID), 9, 9, int64_t{1}, 0.0, "cherry", "Cherry", "banana", u"x",
                       Variant::Null(), Variant::Null(), uint16_t{3}});
    return 'y';
  });
  Database->SetMultiUser(true);
  Database->Open();
  Kept = Table("T");
  Kept->Open();
  const LocateCase cases[] = {{"I", 9}, {"S", "cherry"}, {"N", "banana"}, {"C", "CHERRY", loCaseInsensitive}};
  // Before the peer's commits, after it added 7, after it deleted 5, after
  // it added 8 (which may take 5's place in storage order: as a fresh read
  // finds), after it deleted 7.
  const std::vector<std::vector<std::string>> expected = {
      {"ID 5", "none", "ID 5", "none"},
      {"ID 5", "ID 7", "ID 5", "ID 7"},
      {"ID 7", "ID 7", "ID 7", "ID 7"},
      {},
      {"ID 8", "ID 8", "ID 8", "ID 8"},
  };
  const std::pair<char, int64_t> steps[] = {{'a', 7}, {'d', 5}, {'a', 8}, {'d', 7}};
  for (size_t round = 0; round < expected.size(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    for (size_t i = 0; i < std::size(cases); ++i)
      EXPECT_EQ(Outcome(*Kept, cases[i].Fields, cases[i].Values, cases[i].Options),
                expected[round].empty() ? Fresh(cases[i]) : expected[round][i]);
    if (round < std::size(steps)) ASSERT_EQ(peer.Ask(steps[round].first, steps[round].second), 'y');
  }
}

// A Locate between the steps of a walk under a filter that an index
// answers: the walk's next steps go on from the located record along the
// filter's index, not from where the Locate's own index search ended.
TEST_F(TableLocateReuseTest, ALocateBetweenFilteredStepsLeavesTheWalkAsItWas) {
  auto table = Table("W");
  table->FieldDefs().Add("ID", ftInteger, 0, true);
  table->FieldDefs().Add("G", ftInteger);
  table->FieldDefs().Add("K", ftInteger);
  table->IndexDefs().Add("BY_G", "G", 0);
  table->IndexDefs().Add("BY_K", "K", 0);
  table->CreateTable();
  table->Open();
  // G alternates 1 and 2; K runs backwards, so that the two indexes order
  // the records differently.
  for (int32_t id = 1; id <= 60; ++id) table->AppendRecord({id, id % 2 + 1, 1000 - id});
  table->SetFilterText("G = 2");
  table->SetFiltered(true);
  for (const int32_t target : {21, 3, 59, 1}) {
    SCOPED_TRACE(target);
    table->First();
    ASSERT_EQ(table->FieldByName("ID").AsInteger(), 1);
    table->Next();
    ASSERT_TRUE(table->Locate("K", 1000 - target, 0));
    std::vector<int32_t> walked;
    for (; !table->Eof(); table->Next()) walked.push_back(table->FieldByName("ID").AsInteger());
    std::vector<int32_t> expected;
    for (int32_t id = target; id <= 60; id += 2) expected.push_back(id);
    EXPECT_EQ(walked, expected);
    ASSERT_TRUE(table->Locate("K", 1000 - target, 0));
    std::vector<int32_t> back;
    for (; !table->Bof(); table->Prior()) back.push_back(table->FieldByName("ID").AsInteger());
    std::vector<int32_t> expectedBack;
    for (int32_t id = target; id >= 1; id -= 2) expectedBack.push_back(id);
    EXPECT_EQ(back, expectedBack);
  }
}

}  // namespace
}  // namespace orrivane
