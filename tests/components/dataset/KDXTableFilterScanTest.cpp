// Filters of the form "column = integer" on a disk table, whose scan passes
// over records by their stored bytes: a walk must show exactly the records
// that a record-by-record check of the condition lets through, in storage
// order, over several pages with deleted slots, NULL fields whose stored
// bytes look like the constant, and constants no 32-bit column can hold;
// and integer columns against fractional and wider constants, with and
// without an index on the column; a product beyond 64 bits raises.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/components/dataset/HelpDatabaseTest.h"
#include "tests/support/Raised.h"

namespace orrivane {
namespace {

class TableFilterScanTest : public testing::HelpDatabaseTest {
 protected:
  struct Row {
    int32_t ID;
    int32_t N;
    std::optional<int32_t> M;  // NULL on every fourth row
  };

  // ROWS: ID autoinc, N integer, M integer (NULL or 0..2) and a wide PAD
  // that makes each record large enough for the rows to span several
  // pages; every fifth row is deleted again, leaving holes in the pages.
  void SetUp() override {
    HelpDatabaseTest::SetUp();
    Rows = Table("ROWS");
    Rows->FieldDefs().Add("ID", ftAutoInc);
    Rows->FieldDefs().Add("N", ftInteger);
    Rows->FieldDefs().Add("M", ftInteger);
    Rows->FieldDefs().Add("PAD", ftWideString, 300);
    Rows->IndexDefs().Add("PK", "ID", ixPrimary | ixUnique);
    Rows->CreateTable();
    Rows->Open();
    Database->StartTransaction();
    for (int32_t i = 0; i < 240; ++i) {
      Rows->Append();
      Rows->FieldByName("N").SetAsInteger(i % 7 == 6 ? -1 : i % 7);
      if (i % 4 != 0) Rows->FieldByName("M").SetAsInteger(i % 3);
      Rows->FieldByName("PAD").SetAsWideString(u"row");
      Rows->Post();
    }
    Database->Commit(false);
    for (Rows->First(); !Rows->Eof();) {
      if (Rows->FieldByName("ID").AsInteger() % 5 == 0)
        Rows->Delete();
      else
        Rows->Next();
    }
    for (Rows->First(); !Rows->Eof(); Rows->Next()) {
      const TField& m = Rows->FieldByName("M");
      All.push_back({Rows->FieldByName("ID").AsInteger(), Rows->FieldByName("N").AsInteger(),
                     m.IsNull() ? std::nullopt : std::optional<int32_t>(m.AsInteger())});
    }
  }
  void TearDown() override {
    Rows.reset();
    HelpDatabaseTest::TearDown();
  }

  std::vector<int32_t> Walk(bool Forward) {
    std::vector<int32_t> ids;
    if (Forward)
      for (Rows->First(); !Rows->Eof(); Rows->Next()) ids.push_back(Rows->FieldByName("ID").AsInteger());
    else
      for (Rows->Last(); !Rows->Bof(); Rows->Prior()) ids.insert(ids.begin(), Rows->FieldByName("ID").AsInteger());
    return ids;
  }

  std::unique_ptr<TKDXTable> Rows;
  std::vector<Row> All;  // in storage order
};

TEST_F(TableFilterScanTest, AWalkShowsExactlyTheRecordsTheConditionLetsThrough) {
  ASSERT_GT(All.size(), 150u);
  struct Case {
    const char* Filter;
    std::function<bool(const Row&)> Passes;
  } cases[] = {
      {"N=3", [](const Row& R) { return R.N == 3; }},
      {"3=N", [](const Row& R) { return R.N == 3; }},
      {"N=-1", [](const Row& R) { return R.N == -1; }},
      {"N=0", [](const Row& R) { return R.N == 0; }},
      // A NULL field's stored bytes are zeros: the condition still fails.
      {"M=0", [](const Row& R) { return R.M == 0; }},
      {"N=2 AND M=1", [](const Row& R) { return R.N == 2 && R.M == 1; }},
      {"ID>100 AND N=5", [](const Row& R) { return R.ID > 100 && R.N == 5; }},
      // Beyond 32 bits: not the record holding the low 32 bits (3).
      {"N=4294967299", [](const Row&) { return false; }},
      {"N=9", [](const Row&) { return false; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Filter);
    std::vector<int32_t> expected;
    for (const Row& row : All)
      if (c.Passes(row)) expected.push_back(row.ID);
    Rows->SetFilterText(c.Filter);
    Rows->SetFiltered(true);
    EXPECT_EQ(Walk(true), expected);
    EXPECT_EQ(Walk(false), expected);
    EXPECT_EQ(Rows->RecordCount(), static_cast<int64_t>(expected.size()));
    Rows->SetFiltered(false);
  }
}

// An integer column against a fractional constant, or one no 32-bit column
// can hold, compares in the wider type: the rows are the same whether the
// cursor's index is on the column, on another column or absent.
TEST_F(TableFilterScanTest, IntegerColumnsAgainstWiderConstantsGiveTheSameRowsWithEveryIndex) {
  auto table = Table("NUMS");
  table->FieldDefs().Add("I", ftInteger);
  table->FieldDefs().Add("S", ftSmallint);
  table->IndexDefs().Add("BY_I", "I", 0);
  table->IndexDefs().Add("BY_S", "S", 0);
  table->CreateTable();
  table->Open();
  const std::vector<int32_t> values = {-7, 1, 6, 7, 12, 13};
  for (int32_t v : values) {
    table->Append();
    table->FieldByName("I").SetAsInteger(v);
    table->FieldByName("S").SetAsInteger(v);
    table->Post();
  }
  struct Case {
    const char* Filter;
    std::function<bool(double)> Passes;
  } cases[] = {
      {"1.5 = I", [](double V) { return V == 1.5; }},
      {"I = 6.0", [](double V) { return V == 6; }},
      {"I >= 6.5", [](double V) { return V >= 6.5; }},
      {"I > 6.5", [](double V) { return V > 6.5; }},
      {"12.5 > I", [](double V) { return 12.5 > V; }},
      {"I <= 12.5", [](double V) { return V <= 12.5; }},
      {"I < -6.5", [](double V) { return V < -6.5; }},
      {"S >= 6.5", [](double V) { return V >= 6.5; }},
      {"12.5 > S", [](double V) { return 12.5 > V; }},
      {"S > 65541", [](double V) { return V > 65541; }},
      {"I < 4294967297", [](double V) { return V < 4294967297.0; }},
      {"I > 4294967297", [](double V) { return V > 4294967297.0; }},
  };
  for (const char* index : {"", "BY_I", "BY_S"}) {
    table->SetIndexName(index);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.Filter) + " with index '" + index + "'");
      std::vector<int32_t> expected;
      for (int32_t v : values)
        if (c.Passes(v)) expected.push_back(v);
      table->SetFilterText(c.Filter);
      table->SetFiltered(true);
      std::vector<int32_t> shown;
      for (table->First(); !table->Eof(); table->Next()) shown.push_back(table->FieldByName("I").AsInteger());
      std::sort(shown.begin(), shown.end());
      EXPECT_EQ(shown, expected);
      table->SetFiltered(false);
    }
  }
}

// A product that does not fit 64 bits never passes as a wrapped number:
// the walk raises the overflow instead of showing I = -7.
TEST_F(TableFilterScanTest, AnIntegerOverflowInAFilterRaisesInsteadOfWrapping) {
  auto table = Table("NUMS");
  table->FieldDefs().Add("I", ftInteger);
  table->CreateTable();
  table->Open();
  table->Append();
  table->FieldByName("I").SetAsInteger(-7);
  table->Post();
  table->SetFilterText("I * 2147483647 * 2147483647 > 1");
  EXPECT_EQ(RaisedBy([&] {
              table->SetFiltered(true);
              table->First();
            }),
            (Raised{30515, "Integer overflow in numeric operator '*' - Native error: 30515"}));
}

}  // namespace
}  // namespace orrivane
