// A filtered walk of a table shows, at each step, the values of the record
// it stands on as they are stored at that moment: every column type (NULLs
// included), on disk and in memory, in storage order and along ascending,
// descending and case-free indexes, both ways, under a test of an
// unindexed column and under a range of an indexed one (walked through its
// index); and when the table changes
// in the middle of the walk (the walking table's own edit, another table
// component's inserts, deletes and updates, a rolled-back transaction,
// another process's commit), the rest of the walk is what a fresh
// unfiltered read finds after the walk's record and the filter lets
// through.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/components/dataset/HelpDatabaseTest.h"
#include "tests/components/dataset/PeerDatabase.h"
#include "tests/support/PeerProcess.h"

namespace orrivane {
namespace {
namespace filtered_walk {

// One record as a walk shows it: its ID and every column as text.
struct Shown {
  int32_t ID = 0;
  std::string Values;
  bool operator==(const Shown&) const = default;
};

void PrintTo(const Shown& Row, std::ostream* Out) { *Out << Row.ID << " [" << Row.Values << "]"; }

const char* const Columns[] = {"ID", "G", "I", "L", "F", "S", "C", "D", "T", "W", "B"};

// The filters a walk runs under, each with the same test on a shown
// record: one on a column no index holds (records are tested one by one)
// and a range of the indexed I (the walk goes through BY_I's range).
struct WalkFilter {
  const char* Name;
  const char* Text;
  bool (*Passes)(TKDXTable& Table);
};
const WalkFilter Filters[] = {
    {"G", "G < 4",
     [](TKDXTable& Table) { return !Table.FieldByName("G").IsNull() && Table.FieldByName("G").AsInteger() < 4; }},
    {"I range", "I >= -400 AND I < 300",
     [](TKDXTable& Table) {
       const TField& i = Table.FieldByName("I");
       return !i.IsNull() && i.AsInteger() >= -400 && i.AsInteger() < 300;
     }},
};

class TableFilteredWalkTest : public testing::HelpDatabaseTest {
 protected:
  // ROWS of DatabaseName: ID, a group G the filter reads, and a column of
  // each type; Count rows with NULLs spread over every column but ID.
  void MakeRows(const std::string& DatabaseName, int32_t Count) {
    FDatabaseName = DatabaseName;
    std::unique_ptr<TKDXTable> rows = Table("ROWS", DatabaseName);
    rows->FieldDefs().Add("ID", ftInteger);
    rows->FieldDefs().Add("G", ftInteger);
    rows->FieldDefs().Add("I", ftInteger);
    rows->FieldDefs().Add("L", ftLargeint);
    rows->FieldDefs().Add("F", ftFloat);
    rows->FieldDefs().Add("S", ftString, 24);
    rows->FieldDefs().Add("C", ftString, 24);
    rows->FieldDefs().Add("D", ftDate);
    rows->FieldDefs().Add("T", ftDateTime);
    rows->FieldDefs().Add("W", ftWord);
    rows->FieldDefs().Add("B", ftBoolean);
    rows->IndexDefs().Add("BY_I", "I", 0);
    rows->IndexDefs().Add("BY_L_DESC", "L", ixDescending);
    rows->IndexDefs().Add("BY_C_FREE", "C", ixCaseInsensitive);
    rows->CreateTable();
    rows->Open();
    for (int32_t id = 1; id <= Count; ++id) Append(*rows, id, id);
  }

  std::unique_ptr<TKDXTable> Rows() { return Table("ROWS", FDatabaseName); }

  // Appends record ID whose values come from Seed.
  static void Append(TKDXTable& Rows, int32_t ID, int32_t Seed) {
    Rows.Append();
    Rows.FieldByName("ID").SetAsInteger(ID);
    SetValues(Rows, Seed);
    Rows.Post();
  }
  // Every column but ID from Seed; each column NULL on its own rows.
  static void SetValues(TKDXTable& Rows, int32_t Seed) {
    auto set = [&](const char* Name, int32_t Every, const std::function<void(TField&)>& Assign) {
      TField& field = Rows.FieldByName(Name);
      if (Seed % Every == 0)
        field.Clear();
      else
        Assign(field);
    };
    set("G", 11, [&](TField& F) { F.SetAsInteger(Seed % 7); });
    set("I", 5, [&](TField& F) { F.SetAsInteger((Seed * 7919) % 1013 - 500); });
    set("L", 6, [&](TField& F) { F.SetAsLargeInt((int64_t{Seed} * 104729) << 20); });
    set("F", 7, [&](TField& F) { F.SetAsFloat(Seed / 8.0 - 3.25); });
    set("S", 8, [&](TField& F) { F.SetAsString("s" + std::to_string((Seed * 31) % 97)); });
    set("C", 9, [&](TField& F) { F.SetAsString(std::string(Seed % 2 ? "Case" : "cASE") + std::to_string(Seed % 13)); });
    set("D", 10, [&](TField& F) { F.SetAsDateTime(40000 + Seed % 400); });
    set("T", 12, [&](TField& F) { F.SetAsDateTime(45000.25 + Seed / 64.0); });
    set("W", 13, [&](TField& F) { F.SetAsInteger((Seed * 37) % 65536); });
    set("B", 3, [&](TField& F) { F.SetAsBoolean(Seed % 2 == 0); });
  }

  static Shown Current(TKDXTable& Table) {
    Shown row{Table.FieldByName("ID").AsInteger(), ""};
    for (const char* name : Columns) {
      const TField& field = Table.FieldByName(name);
      row.Values += field.IsNull() ? std::string("<null>") : field.AsString();
      row.Values += '|';
    }
    return row;
  }

  // The records that pass the filter, as a fresh unfiltered table
  // component reads them, in the order of IndexName (storage order when
  // empty), forward.
  std::vector<Shown> ReadAll(const std::string& IndexName) {
    std::unique_ptr<TKDXTable> table = Rows();
    table->SetIndexName(IndexName);
    table->Open();
    std::vector<Shown> rows;
    for (table->First(); !table->Eof(); table->Next())
      if (FFilter->Passes(*table)) rows.push_back(Current(*table));
    return rows;
  }

  // What the rest of a walk must show: the passing records after the one
  // with ID After in the walk's direction, read afresh.
  std::vector<Shown> RestAfter(const std::string& IndexName, bool Forward, int32_t After) {
    std::vector<Shown> all = ReadAll(IndexName);
    if (!Forward) std::reverse(all.begin(), all.end());
    // The walk's record itself may have stopped passing: its place is found
    // in an unfiltered read.
    std::unique_ptr<TKDXTable> table = Rows();
    table->SetIndexName(IndexName);
    table->Open();
    std::vector<int32_t> order;
    for (table->First(); !table->Eof(); table->Next()) order.push_back(table->FieldByName("ID").AsInteger());
    if (!Forward) std::reverse(order.begin(), order.end());
    const auto at = std::find(order.begin(), order.end(), After);
    EXPECT_NE(at, order.end());
    const std::vector<int32_t> later(at == order.end() ? order.end() : at + 1, order.end());
    std::vector<Shown> rest;
    for (const Shown& row : all)
      if (std::find(later.begin(), later.end(), row.ID) != later.end()) rest.push_back(row);
    return rest;
  }

  std::unique_ptr<TKDXTable> Walker(const std::string& IndexName) {
    std::unique_ptr<TKDXTable> table = Rows();
    table->SetIndexName(IndexName);
    table->Open();
    table->SetFilterText(FFilter->Text);
    table->SetFiltered(true);
    return table;
  }

  std::string FDatabaseName;
  const WalkFilter* FFilter = &Filters[0];
};

struct Order {
  const char* Database;
  const char* Index;
};
constexpr Order Orders[] = {{"Help", ""},          {"Help", "BY_I"},        {"Help", "BY_L_DESC"},
                            {"Help", "BY_C_FREE"}, {"MEMORY", ""},          {"MEMORY", "BY_I"},
                            {"MEMORY", "BY_L_DESC"}, {"MEMORY", "BY_C_FREE"}};

TEST_F(TableFilteredWalkTest, EachStepShowsTheStoredValuesOfItsRecord) {
  for (const Order& order : Orders) {
    for (const WalkFilter& filter : Filters) {
      SCOPED_TRACE(std::string(order.Database) + " " + order.Index + " " + filter.Name);
      FFilter = &filter;
      MakeRows(order.Database, 700);
      const std::vector<Shown> expected = ReadAll(order.Index);
      ASSERT_GT(expected.size(), 300u);
      std::unique_ptr<TKDXTable> walker = Walker(order.Index);
      std::vector<Shown> forward, backward;
      for (walker->First(); !walker->Eof(); walker->Next()) forward.push_back(Current(*walker));
      for (walker->Last(); !walker->Bof(); walker->Prior()) backward.insert(backward.begin(), Current(*walker));
      EXPECT_EQ(forward, expected);
      EXPECT_EQ(backward, expected);
      walker.reset();
      Rows()->DeleteTable();
    }
  }
}

TEST_F(TableFilteredWalkTest, AnEmptyTableAndAFilterNoRecordPassesShowNothing) {
  for (const char* database : {"Help", "MEMORY"}) {
    SCOPED_TRACE(database);
    MakeRows(database, 0);
    std::unique_ptr<TKDXTable> walker = Walker("");
    walker->First();
    EXPECT_TRUE(walker->Eof());
    walker->Close();
    std::unique_ptr<TKDXTable> rows = Rows();
    rows->Open();
    for (int32_t id = 1; id <= 50; ++id) Append(*rows, id, id * 7);  // G = 0 on every row
    walker->Open();
    walker->SetFilterText("G > 0");
    walker->First();
    EXPECT_TRUE(walker->Eof());
    walker->Last();
    EXPECT_TRUE(walker->Bof());
    walker.reset();
    rows->Close();
    rows->DeleteTable();
  }
}

// A change made while a filtered walk stands on a record: it gets the
// walking table component and the ID of its record.
using TAct = std::function<void(TKDXTable& Walker, int32_t At)>;

class TableFilteredWalkChangeTest : public TableFilteredWalkTest {
 public:
  using TableFilteredWalkTest::Append;
  using TableFilteredWalkTest::Rows;
  using TableFilteredWalkTest::SetValues;
  using testing::HelpDatabaseTest::Database;

  // Walks under the filter; after Steps records makes the change, then the
  // rest of the walk must be what a fresh read finds after that record.
  void WalkThrough(const Order& In, bool Forward, int32_t Steps, const TAct& Act) {
    std::unique_ptr<TKDXTable> walker = Walker(In.Index);
    Forward ? walker->First() : walker->Last();
    std::vector<Shown> before;
    for (int32_t i = 0; i < Steps && !(Forward ? walker->Eof() : walker->Bof()); ++i) {
      before.push_back(Current(*walker));
      if (i + 1 < Steps) Forward ? walker->Next() : walker->Prior();
    }
    ASSERT_EQ(static_cast<int32_t>(before.size()), Steps);
    Act(*walker, walker->FieldByName("ID").AsInteger());
    // A record the walk's own post moved out of the filter leaves the walk
    // on the next one: the rest follows the record it stands on now.
    const std::vector<Shown> expected = RestAfter(In.Index, Forward, walker->FieldByName("ID").AsInteger());
    std::vector<Shown> rest;
    for (Forward ? walker->Next() : walker->Prior(); !(Forward ? walker->Eof() : walker->Bof());
         Forward ? walker->Next() : walker->Prior())
      rest.push_back(Current(*walker));
    EXPECT_EQ(rest, expected);
  }

  // Applies Edit to the next Count passing records after ID At (in storage
  // order) through a table component of its own.
  void EditFollowing(int32_t At, int32_t Count, const std::function<void(TKDXTable&)>& Edit) {
    std::unique_ptr<TKDXTable> other = Rows();
    other->Open();
    other->SetFilterText(FFilter->Text);
    other->SetFiltered(true);
    bool after = false;
    for (other->First(); !other->Eof() && Count > 0;) {
      if (!after) {
        after = other->FieldByName("ID").AsInteger() == At;
        other->Next();
        continue;
      }
      --Count;
      Edit(*other);
    }
  }
};

struct Change {
  const char* Name;
  std::function<void(TableFilteredWalkChangeTest&, TKDXTable&, int32_t)> Act;
};

const Change Changes[] = {
    {"the walking table edits its record's text",
     [](TableFilteredWalkChangeTest&, TKDXTable& Walker, int32_t) {
       Walker.Edit();
       Walker.FieldByName("S").SetAsString("edited here");
       Walker.Post();
     }},
    {"the walking table moves its record out of the filter",
     [](TableFilteredWalkChangeTest&, TKDXTable& Walker, int32_t) {
       Walker.Edit();
       Walker.FieldByName("G").SetAsInteger(6);
       Walker.Post();
     }},
    {"another table appends records",
     [](TableFilteredWalkChangeTest& T, TKDXTable&, int32_t) {
       std::unique_ptr<TKDXTable> other = T.Rows();
       other->Open();
       for (int32_t id = 5000; id < 5060; ++id) T.Append(*other, id, id);
     }},
    {"another table deletes the next records",
     [](TableFilteredWalkChangeTest& T, TKDXTable&, int32_t At) {
       T.EditFollowing(At, 5, [](TKDXTable& Other) { Other.Delete(); });
     }},
    {"another table rewrites the next records",
     [](TableFilteredWalkChangeTest& T, TKDXTable&, int32_t At) {
       T.EditFollowing(At, 6, [](TKDXTable& Other) {
         const int32_t id = Other.FieldByName("ID").AsInteger();
         Other.Edit();
         TableFilteredWalkChangeTest::SetValues(Other, id * 3 + 1);
         Other.FieldByName("G").SetAsInteger(id % 4);
         Other.FieldByName("S").SetAsString("rewritten " + std::to_string(id));
         Other.Post();
         Other.Next();
       });
     }},
    {"another table's changes are rolled back",
     [](TableFilteredWalkChangeTest& T, TKDXTable&, int32_t At) {
       T.Database->StartTransaction();
       T.EditFollowing(At, 4, [](TKDXTable& Other) {
         Other.Edit();
         Other.FieldByName("S").SetAsString("never committed");
         Other.Post();
         Other.Next();
       });
       std::unique_ptr<TKDXTable> other = T.Rows();
       other->Open();
       for (int32_t id = 6000; id < 6020; ++id) TableFilteredWalkChangeTest::Append(*other, id, id);
       T.Database->Rollback();
     }},
};

TEST_F(TableFilteredWalkChangeTest, AChangeMidWalkIsSeenByTheRestOfTheWalk) {
  for (const Order& order : Orders) {
    for (const WalkFilter& filter : Filters) {
      FFilter = &filter;
      for (const Change& change : Changes) {
        for (const bool forward : {true, false}) {
          SCOPED_TRACE(std::string(order.Database) + " " + order.Index + " " + filter.Name + ": " + change.Name +
                       (forward ? ", forward" : ", backward"));
          MakeRows(order.Database, 400);
          WalkThrough(order, forward, 37, [&](TKDXTable& Walker, int32_t At) { change.Act(*this, Walker, At); });
          Rows()->DeleteTable();
        }
      }
    }
  }
}

// Another process rewrites, deletes and appends records of the table while
// this one stands on a record of its walk.
TEST_F(TableFilteredWalkChangeTest, AnotherProcessesCommitMidWalkIsSeenByTheRestOfTheWalk) {
  MakeRows("Help", 400);
  Database->Close();
  const std::string file = Dir.File("help.kdx");
  testing::PeerProcess peer([file](char Op, int64_t At) -> char {
    testing::TPeerDatabase db("PeerHelp", file, {"ROWS"});
    TKDXTable& rows = db.Table(0);
    // A capital asks for the change under the range of I.
    rows.SetFilterText(Filters[std::isupper(static_cast<unsigned char>(Op)) ? 1 : 0].Text);
    rows.SetFiltered(true);
    bool after = false;
    int32_t count = 8;
    for (rows.First(); !rows.Eof() && count > 0;) {
      if (!after) {
        after = rows.FieldByName("ID").AsInteger() == At;
        rows.Next();
        continue;
      }
      --count;
      if (std::tolower(static_cast<unsigned char>(Op)) == 'd') {
        rows.Delete();
        continue;
      }
      rows.Edit();
      rows.FieldByName("S").SetAsString("from the peer");
      rows.FieldByName("I").SetAsInteger(-7);
      rows.Post();
      rows.Next();
    }
    rows.SetFiltered(false);
    static int32_t nextID = 7000;  // the child's own: every append a new ID
    for (int32_t end = nextID + 30; nextID < end; ++nextID) TableFilteredWalkChangeTest::Append(rows, nextID, nextID);
    return 'y';
  });
  Database->SetMultiUser(true);
  Database->Open();
  for (const char op : {'e', 'd', 'E', 'D'}) {
    FFilter = &Filters[std::isupper(static_cast<unsigned char>(op)) ? 1 : 0];
    for (const char* index : {"", "BY_I"}) {
      for (const bool forward : {true, false}) {
        SCOPED_TRACE(std::string(1, op) + " " + index + (forward ? " forward" : " backward"));
        WalkThrough({"Help", index}, forward, 23, [&](TKDXTable&, int32_t At) { ASSERT_EQ(peer.Ask(op, At), 'y'); });
      }
    }
  }
}

}  // namespace filtered_walk
}  // namespace
}  // namespace orrivane
