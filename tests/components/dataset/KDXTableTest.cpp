/*
 * These tests drive the table component against a help database that the fixture sets up. They
 * cover creating tables and reading their definitions back, unique indexes and their duplicate-key
 * errors, filters and lookups, ranges and master links, BLOB and memo storage (plain, compressed
 * and enciphered), read-only access, and one file shared with a peer process. CreateItems and
 * AddItems build the common ITEMS table. ItemsPeer wraps a handler so that the peer process keeps
 * its own ITEMS open from one request to the next. The multi-user tests close the fixture's
 * database before the peer starts, then reopen it with SetMultiUser(true).
 */
#include "engine/components/dataset/KDXTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/session/KDXDatabase.h"
#include "engine/components/session/KDXEngine.h"
#include "engine/components/session/KDXEngineError.h"
#include "platform/data/NumberFields.h"
#include "platform/data/TextFields.h"
#include "tests/components/dataset/HelpDatabaseTest.h"
#include "tests/components/dataset/PeerDatabase.h"
#include "tests/platform/data/ErrorText.h"
#include "tests/support/ExpectKDXError.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {

// Fixture for the table tests; it adds the ITEMS helpers and the peer handler on top of the help
// database.
class TableTest : public testing::HelpDatabaseTest {
 protected:
  // ITEMS: ID autoinc (primary), TITLE string 40 (required), TOPIC
  // wide string 30; a unique index on TITLE.
  std::unique_ptr<TKDXTable> CreateItems() {
    // ID is autoinc, so AddItems sets only TITLE. The table is created but left closed for the
    // caller to open.
    std::unique_ptr<TKDXTable> items = Table("ITEMS");
    items->FieldDefs().Add("ID", ftAutoInc);
    items->FieldDefs().Add("TITLE", ftString, 40, true);
    items->FieldDefs().Add("TOPIC", ftWideString, 30);
    items->IndexDefs().Add("PK", "ID", ixPrimary | ixUnique);
    // BY_TITLE is both unique and case-free, so "Alpha" and "ALPHA" count as one key.
    items->IndexDefs().Add("BY_TITLE", "TITLE", ixUnique | ixCaseInsensitive);
    items->CreateTable();
    return items;
  }
  // Each title is its own Append and Post, in the given order. A refused Post throws and leaves
  // the table in insert state for the caller to Cancel.
  void AddItems(TKDXTable& Items, std::initializer_list<const char*> Titles) {
    for (const char* title : Titles) {
      Items.Append();
      Items.FieldByName("TITLE").SetAsString(title);
      Items.Post();
    }
  }
  // The handler of a peer process that works on ITEMS of File as a second
  // program: Serve answers each request with the peer's ITEMS open (opened
  // at the first request); an exception is printed and answered 'e'.
  using ItemsServe = std::function<char(char Op, int64_t Arg, TKDXTable& Items)>;
  static testing::PeerProcess::Handler ItemsPeer(const std::string& File, ItemsServe Serve) {
    return [File, Serve](char Op, int64_t Arg) -> char {
      // The static lives in the peer process and survives between requests. The peer's database
      // and its ITEMS cursor therefore open once, at the first request, and keep their state
      // afterwards.
      static std::unique_ptr<testing::TPeerDatabase> peer;
      try {
        if (!peer) peer = std::make_unique<testing::TPeerDatabase>("PeerHelp", File, std::vector<std::string>{"ITEMS"});
        return Serve(Op, Arg, peer->Table(0));
      } catch (const std::exception& e) {
        // The peer's error text goes to its stderr. The test side only ever sees the answer 'e'.
        fprintf(stderr, "peer: %s\n", e.what());
        return 'e';
      }
    };
  }
};

TEST_F(TableTest, DefinitionsSurviveReopeningTheFile) {
  Database->SetPageSize(15535);
  // A new file name makes CreateDatabase build a fresh file instead of using the fixture's.
  Database->SetDatabaseFileName(Dir.File("big.kdx"));
  Database->CreateDatabase();
  CreateItems();
  std::unique_ptr<TKDXTable> words = Table("WORDS");
  words->FieldDefs().Add("WORD", ftWideString, 50, true);
  words->FieldDefs().Add("COUNT", ftInteger);
  words->FieldDefs().Add("SEEN", ftDateTime);
  words->IndexDefs().Add("BY_WORD", "WORD", ixPrimary | ixUnique | ixCaseInsensitive);
  words->CreateTable();
  std::unique_ptr<TKDXTable> links = Table("LINKS");
  links->FieldDefs().Add("ITEM", ftInteger, 0, true);
  links->FieldDefs().Add("WORD", ftWideString, 50);
  links->FieldDefs().Add("DATA", ftBlob);
  links->IndexDefs().Add("BY_ITEM", "ITEM;WORD", 0);
  // Descending fields are set on the definition before creation. LINKS expects "WORD" back as
  // DescFields.
  links->IndexDefs()[0].DescFields = "WORD";
  links->CreateTable();
  // Closing and reopening makes every definition checked below come from the file, not from the
  // components that created it.
  Database->Close();
  Database->Open();
  EXPECT_EQ(Database->PageSize(), 15535);

  // The expected definitions as read back. BY_TITLE and BY_WORD were created case-free, yet they
  // are expected back without ixCaseInsensitive.
  struct Expected {
    const char* Table;
    std::vector<std::tuple<std::string, TFieldType, int32_t, bool>> Fields;
    std::vector<std::tuple<std::string, std::string, std::string, TIndexOptions>> Indexes;
  } expected[] = {
      {"ITEMS",
       {{"ID", ftAutoInc, 0, false}, {"TITLE", ftString, 40, true}, {"TOPIC", ftWideString, 30, false}},
       {{"PK", "ID", "", ixPrimary | ixUnique}, {"BY_TITLE", "TITLE", "", ixUnique}}},
      {"WORDS",
       {{"WORD", ftWideString, 50, true}, {"COUNT", ftInteger, 0, false}, {"SEEN", ftDateTime, 0, false}},
       {{"BY_WORD", "WORD", "", ixPrimary | ixUnique}}},
      {"LINKS",
       {{"ITEM", ftInteger, 0, true}, {"WORD", ftWideString, 50, false}, {"DATA", ftBlob, 0, false}},
       {{"BY_ITEM", "ITEM;WORD", "WORD", 0}}},
  };
  TKDXStringList tables;
  Database->GetTablesList(tables);
  // Only the three tables created here are expected in the file.
  EXPECT_EQ(tables.size(), 3u);
  for (const Expected& e : expected) {
    SCOPED_TRACE(e.Table);
    std::unique_ptr<TKDXTable> table = Table(e.Table);
    table->Open();
    ASSERT_EQ(table->FieldDefs().Count(), static_cast<int32_t>(e.Fields.size()));
    for (size_t i = 0; i < e.Fields.size(); ++i) {
      const TFieldDef& def = table->FieldDefs()[static_cast<int32_t>(i)];
      EXPECT_EQ(def.Name(), std::get<0>(e.Fields[i]));
      EXPECT_EQ(def.DataType(), std::get<1>(e.Fields[i]));
      EXPECT_EQ(def.Size(), std::get<2>(e.Fields[i]));
      EXPECT_EQ(def.Required(), std::get<3>(e.Fields[i]));
    }
    // Update reloads the index definitions from the open table before they are counted and
    // compared.
    table->IndexDefs().Update();
    ASSERT_EQ(table->IndexDefs().Count(), static_cast<int32_t>(e.Indexes.size()));
    for (size_t i = 0; i < e.Indexes.size(); ++i) {
      const TIndexDef& def = table->IndexDefs()[static_cast<int32_t>(i)];
      EXPECT_EQ(def.Name, std::get<0>(e.Indexes[i]));
      EXPECT_EQ(def.Fields, std::get<1>(e.Indexes[i]));
      EXPECT_EQ(def.DescFields, std::get<2>(e.Indexes[i]));
      EXPECT_EQ(def.Options, std::get<3>(e.Indexes[i]));
    }
  }
}

TEST_F(TableTest, ADuplicateKeyRaisesAndKeepsTheInsert) {
  std::unique_ptr<TKDXTable> items = CreateItems();
  items->Open();
  AddItems(*items, {"Alpha"});
  items->Append();
  // The title differs from "Alpha" only in case, so the case-free unique index refuses it.
  items->FieldByName("TITLE").SetAsString("ALPHA");
  try {
    items->Post();
    ADD_FAILURE() << "a duplicate key was posted";
  } catch (const EKDXEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), -8);
    EXPECT_EQ(e.Message().rfind("Kadexo Engine Error # -8 ", 0), 0u) << e.Message();
  }
  // The refused Post keeps the record in insert state with its value, so it could be corrected or
  // cancelled.
  EXPECT_EQ(items->State(), dsInsert);
  EXPECT_EQ(items->FieldByName("TITLE").AsString(), "ALPHA");
  items->Cancel();
  // Cancel drops the refused insert, which leaves only "Alpha".
  EXPECT_EQ(items->RecordCount(), 1);
}

// Rows posted through a unique index of every key type, ascending and
// descending (text also ignoring case), in an order that splits its leaves
// and its root: each is found where the index orders it, a duplicate is
// refused with its code and message, and rows rolled back leave no entry
// behind for the rows posted after them.
TEST_F(TableTest, AUniqueIndexOfEveryKeyTypeTakesEachRowInItsPlace) {
  struct Case {
    const char* What;
    TFieldType Type;
    int32_t Size;
    TIndexOptions Options;
  };
  const Case cases[] = {
      {"integer", ftInteger, 0, 0},
      {"largeint", ftLargeint, 0, ixDescending},
      {"float", ftFloat, 0, 0},
      {"float descending", ftFloat, 0, ixDescending},
      {"string", ftString, 20, 0},
      {"string ignoring case", ftString, 20, ixCaseInsensitive},
      {"string ignoring case, descending", ftString, 20, ixCaseInsensitive | ixDescending},
      {"wide string", ftWideString, 20, 0},
      {"date", ftDate, 0, ixDescending},
      {"datetime", ftDateTime, 0, 0},
  };
  // Values 0 to 1499 fill the index. Values 1500 to 1799 are posted and rolled back, and values
  // 1800 to 1819 are posted after the rollback.
  constexpr int32_t Rows = 1500, RolledBack = 300, After = 20;
  int32_t tableNo = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    // On a case-free index the stored case alternates, and the duplicate attempts use the other
    // case.
    const bool noCase = (c.Options & ixCaseInsensitive) != 0;
    // Value I, in the index's order of I (the case alternating where the
    // index ignores it); Other: the same key written otherwise.
    auto set = [&](TField& Field, int32_t I, bool Other) {
      char text[24];
      // Zero padding keeps text in numeric order. For example, on a case-free index I = 0 is
      // stored as "KEY000000", and its duplicate with Other set is "key000000". The longest text
      // needs 10 of the 24 bytes.
      std::snprintf(text, sizeof text, (noCase && (I % 2 == 0) != Other) ? "KEY%06d" : "key%06d", I);
      switch (c.Type) {
        case ftString:
        case ftWideString: Field.SetAsString(text); break;
        // Strictly increasing: I = 0 gives -100 and I = 1500 gives 275.
        case ftFloat: Field.SetAsFloat(I * 0.25 - 100); break;
        case ftDate: Field.SetAsDateTime(40000 + I); break;
        case ftDateTime: Field.SetAsDateTime(40000 + I / 1440.0); break;
        default: Field.SetAsLargeInt(int64_t{I} * 1000003 - 5); break;
      }
    };
    // Each case gets its own table (U1, U2, …), so cases never share rows or indexes.
    std::unique_ptr<TKDXTable> table = Table("U" + std::to_string(++tableNo));
    table->FieldDefs().Add("ID", ftInteger, 0, true);
    table->FieldDefs().Add("V", c.Type, c.Size);
    table->IndexDefs().Add("PK", "ID", ixPrimary | ixUnique);
    table->IndexDefs().Add("UV", "V", ixUnique | c.Options);
    table->CreateTable();
    table->Open();
    auto post = [&](int32_t ID, int32_t I, bool Other) {
      table->Append();
      table->FieldByName("ID").SetAsInteger(ID);
      if (I >= 0) set(table->FieldByName("V"), I, Other);
      table->Post();
    };
    // ID 0 with a NULL value is expected first in ascending order and last in descending order.
    post(0, -1, false);  // NULL
    for (int32_t k = 0; k < Rows; ++k) {
      // 7919 shares no factor with 1500, so k = 0..1499 visits each i exactly once, in scattered
      // order: k = 1 gives 419 and k = 2 gives 838.
      const int32_t i = static_cast<int32_t>((int64_t{k} * 7919) % Rows);
      post(i + 1, i, false);
    }
    for (int32_t i : {0, Rows / 2, Rows - 1}) {
      try {
        // ID 1501 with a key equal to row i's key, written in the other case where case is
        // ignored, must fail on UV.
        post(Rows + 1, i, true);
        ADD_FAILURE() << "a duplicate of " << i << " was posted";
      } catch (const EKDXEngineError& e) {
        EXPECT_EQ(e.ErrorCode(), -8);
        EXPECT_EQ(e.Message(),
                  "Kadexo Engine Error # -8 Constraint unique 'C_Unique$V' violated. Duplicate found. - Native "
                  "error: 30320");
      }
      table->Cancel();
    }
    Database->StartTransaction();
    for (int32_t i = Rows; i < Rows + RolledBack; ++i) post(i + 1, i, false);
    // Keys 1500 to 1799 are rolled back and must leave no entry in UV.
    Database->Rollback();
    for (int32_t i = Rows + RolledBack; i < Rows + RolledBack + After; ++i) post(i + 1, i, false);
    // ID 1501 takes value 1500, a key freed by the rollback.
    post(Rows + 1, Rows, false);  // a value rolled back is free again

    // Ascending order is the NULL row, IDs 1 to 1500 in value order, then 1501 (value 1500), then
    // 1801 to 1820.
    std::vector<int32_t> expected{0};  // NULL first
    for (int32_t i = 0; i < Rows; ++i) expected.push_back(i + 1);
    expected.push_back(Rows + 1);
    for (int32_t i = Rows + RolledBack; i < Rows + RolledBack + After; ++i) expected.push_back(i + 1);
    if (c.Options & ixDescending) std::reverse(expected.begin(), expected.end());
    table->SetIndexName("UV");
    std::vector<int32_t> ids;
    for (table->First(); !table->Eof(); table->Next()) ids.push_back(table->FieldByName("ID").AsInteger());
    EXPECT_EQ(ids, expected);
    table->Close();
  }
}

// A row refused by a later unique index after an earlier one passed it
// leaves that index's check without its insert; the table then emptied, a
// row posted to it (no check on an empty table) still goes where the index
// orders it.
TEST_F(TableTest, ARowRefusedAfterOneUniqueCheckPassedLeavesNoWrongPlace) {
  std::unique_ptr<TKDXTable> table = Table("W");
  table->FieldDefs().Add("ID", ftInteger, 0, true);
  table->FieldDefs().Add("A", ftInteger);
  table->FieldDefs().Add("B", ftInteger);
  table->IndexDefs().Add("PK", "ID", ixPrimary | ixUnique);
  table->IndexDefs().Add("UA", "A", ixUnique);
  table->IndexDefs().Add("UB", "B", ixUnique);
  table->CreateTable();
  table->Open();
  auto post = [&](int32_t ID, int32_t A, int32_t B) {
    table->Append();
    table->FieldByName("ID").SetAsInteger(ID);
    table->FieldByName("A").SetAsInteger(A);
    table->FieldByName("B").SetAsInteger(B);
    table->Post();
  };
  // A = 2 * id runs over the even numbers 2 to 1200, and B = id runs from 1 to 600.
  for (int32_t id = 1; id <= 600; ++id) post(id, id * 2, id);
  try {
    // A = 5001 passes UA, then B = 7 duplicates the row with ID 7 on UB.
    post(1000, 5001, 7);
    ADD_FAILURE() << "a duplicate of B was posted";
  } catch (const EKDXEngineError& e) {
    EXPECT_EQ(e.ErrorCode(), -8);
    EXPECT_EQ(e.Message(),
              "Kadexo Engine Error # -8 Constraint unique 'C_Unique$B' violated. Duplicate found. - Native error: 30320");
  }
  table->Cancel();
  // No Next is needed: each Delete leaves the cursor on the following record until Eof.
  for (table->First(); !table->Eof();) table->Delete();
  // IDs 2000, 2001 and 2002 get A values 5001, 5000 and 4999. 5001 is the value whose insert was
  // refused above.
  for (int32_t id : {2000, 2001, 2002}) post(id, 5001 - (id - 2000), id);
  table->SetIndexName("UA");
  std::vector<int32_t> ids;
  for (table->First(); !table->Eof(); table->Next()) ids.push_back(table->FieldByName("ID").AsInteger());
  // Ascending by UA: 4999 (ID 2002), 5000 (ID 2001), 5001 (ID 2000).
  EXPECT_EQ(ids, (std::vector<int32_t>{2002, 2001, 2000}));
}

TEST_F(TableTest, FiltersCountWhatTheyLetThroughAndLookupDoesNotMove) {
  std::unique_ptr<TKDXTable> items = CreateItems();
  items->Open();
  AddItems(*items, {"Apple", "Apricot", "Banana", "Cherry", "apple pie"});
  struct Case {
    const char* Filter;
    TFilterOptions Options;
    int32_t Count;
  } cases[] = {
      {"TITLE LIKE 'Ap%'", 0, 2},
      {"TITLE LIKE 'ap%'", foCaseInsensitive, 3},
      {"TITLE LIKE '%an%'", 0, 1},
      {"TITLE LIKE 'Z%'", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Filter);
    items->SetFilterText(c.Filter);
    items->SetFilterOptions(c.Options);
    items->SetFiltered(true);
    // RecordCount counts only the records the filter lets through, and it matches a full walk.
    EXPECT_EQ(items->RecordCount(), c.Count);
    int32_t walked = 0;
    for (items->First(); !items->Eof(); items->Next()) ++walked;
    EXPECT_EQ(walked, c.Count);
    // On an empty filtered set, First lands on Eof.
    if (c.Count == 0) {
      items->First();
      EXPECT_TRUE(items->Eof());
      EXPECT_TRUE(items->IsEmpty());
    }
    items->SetFiltered(false);
  }
  items->Locate("TITLE", Variant("Banana"), 0);
  // A missing key gives a NULL result rather than an error.
  EXPECT_TRUE(items->Lookup("TITLE", Variant("Durian"), "ID").IsNull());
  EXPECT_EQ(items->FieldByName("TITLE").AsString(), "Banana") << "Lookup does not move";
  EXPECT_EQ(items->Lookup("TITLE", Variant("Cherry"), "TITLE").AsString(), "Cherry");
  EXPECT_EQ(items->FieldByName("TITLE").AsString(), "Banana");
  // A user's text is a value to compare, never part of an expression.
  EXPECT_FALSE(items->Locate("TITLE", Variant("x' OR TITLE LIKE '%"), 0));
  EXPECT_EQ(items->FieldByName("TITLE").AsString(), "Banana");
}

TEST_F(TableTest, ExistsAnswersAndCreateTableKeepsAnExistingTable) {
  std::unique_ptr<TKDXTable> items = CreateItems();
  items->Open();
  AddItems(*items, {"Kept"});
  items->Close();
  EXPECT_TRUE(items->Exists());
  EXPECT_FALSE(Table("NONE")->Exists());
  // Creating an existing table raises 30395. The reopened table still holds its one record.
  EXPECT_TRUE(RaisesKDXError([&] { items->CreateTable(); }, 30395,
                             "Cannot create table. Table 'ITEMS' already exists - Native error: 30395"));
  items->Open();
  EXPECT_EQ(items->RecordCount(), 1) << "the refused create changed nothing";
  items->Close();
}

TEST_F(TableTest, ExistsIsFalseWhenNoDatabaseCanBeOpenedForTheName) {
  CreateItems();
  // A component whose file is gone, one whose file is no database, and a
  // name that no component and no file has.
  auto gone = std::make_unique<TKDXDatabase>();
  gone->SetDatabaseName("Gone");
  gone->SetDatabaseFileName(Dir.File("gone.kdx"));
  auto notDatabase = std::make_unique<TKDXDatabase>();
  notDatabase->SetDatabaseName("NotDatabase");
  // This file exists but holds plain text.
  notDatabase->SetDatabaseFileName(Dir.File("text.kdx"));
  {
    std::FILE* text = std::fopen(Dir.File("text.kdx").c_str(), "wb");
    ASSERT_NE(text, nullptr);
    std::fputs("plain text, not a database", text);
    std::fclose(text);
  }
  for (const char* name : {"Gone", "NotDatabase", "NoSuchDatabase"}) {
    // Each of the three database names fails in its own way. "NoSuchDatabase" belongs to no
    // component at all.
    std::unique_ptr<TKDXTable> table = Table("ITEMS", name);
    bool exists = true;
    EXPECT_NO_THROW(exists = table->Exists()) << name;
    EXPECT_FALSE(exists) << name;
    // The failed open left the table holding no database: it can be
    // pointed at another one, where the table is found.
    table->SetDatabaseName("Help");
    EXPECT_TRUE(table->Exists()) << name;
  }
}

TEST_F(TableTest, MemoryOpensImplicitlyAndNamesAreUniqueInASession) {
  auto table = std::make_unique<TKDXTable>();
  // The name "memory" makes the table in-memory. Its database is created implicitly, and the
  // session finds it under "MEMORY" as well.
  table->SetDatabaseName("memory");
  EXPECT_TRUE(table->InMemory());
  table->SetTableName("SCRATCH");
  table->FieldDefs().Add("N", ftInteger);
  table->CreateTable();
  table->Open();
  table->AppendRecord({Variant(int32_t{5})});
  EXPECT_EQ(table->RecordCount(), 1);
  ASSERT_NE(table->Database(), nullptr);
  EXPECT_TRUE(table->Database()->Implicit());
  EXPECT_EQ(DefaultSession().FindDatabase("MEMORY"), table->Database());

  TKDXDatabase second;
  // "HELP" clashes with the fixture's database name, so the check on duplicate names ignores case.
  EXPECT_EQ(DatabaseErrorOf([&] { second.SetDatabaseName("HELP"); }), "Duplicate database name 'HELP'");
  // The failed rename left the component without a name, so Open refuses.
  EXPECT_EQ(DatabaseErrorOf([&] { second.Open(); }), "Database name missing");
}

TEST_F(TableTest, AReadOnlyDatabaseRefusesEveryChangeBeforeWriting) {
  // The temporary table is opened and destroyed within this statement, before the database closes.
  CreateItems()->Open();
  Database->Close();
  Database->SetReadOnly(true);
  Database->Open();
  std::unique_ptr<TKDXTable> items = Table("ITEMS");
  items->Open();
  EXPECT_TRUE(items->ReadOnly());
  EXPECT_TRUE(RaisesKDXError([&] { items->Insert(); }, 10032, "Dataset is in read only mode - Native error: 10032"));
  EXPECT_TRUE(RaisesKDXError([&] { items->Append(); }, 10032, "Dataset is in read only mode - Native error: 10032"));
  EXPECT_TRUE(RaisesKDXError([&] { items->Edit(); }, 10032, "Dataset is in read only mode - Native error: 10032"));
  // The refused calls leave the dataset in browse state.
  EXPECT_EQ(items->State(), dsBrowse);
}

TEST_F(TableTest, ATableServesTwoProcesses) {
  {
    std::unique_ptr<TKDXTable> items = CreateItems();
    items->Open();
    AddItems(*items, {"First"});
  }
  Database->Close();
  std::string file = Dir.File("help.kdx");
  testing::PeerProcess peer(ItemsPeer(file, [](char Op, int64_t, TKDXTable& Items) -> char {
    // The count is sent as one digit character, which works only for counts below 10.
    if (Op == 'o') return static_cast<char>('0' + Items.RecordCount());
    if (Op == 'a') {
      Items.AppendRecord({Variant(), Variant("From the peer")});
      return 'y';
    }
    if (Op == 'c') {
      // The peer refreshes first so that it sees the record this process posted.
      Items.Refresh();
      return static_cast<char>('0' + Items.RecordCount());
    }
    return '?';
  }));
  Database->SetMultiUser(true);
  Database->Open();
  std::unique_ptr<TKDXTable> items = Table("ITEMS");
  items->Open();
  EXPECT_EQ(peer.Ask('o'), '1');
  EXPECT_EQ(peer.Ask('a'), 'y');
  // Without Refresh, this cursor would not be shown to see the peer's committed record.
  items->Refresh();
  EXPECT_EQ(items->RecordCount(), 2);
  EXPECT_TRUE(items->Locate("TITLE", Variant("From the peer"), 0));
  AddItems(*items, {"From here"});
  // The first record, the peer's record and this process's record make three.
  EXPECT_EQ(peer.Ask('c'), '3');
}

// A unique check starts from where the check before it ended: a key that
// another process committed, another cursor of this process posted, or a
// delete freed since must be seen all the same (case-free index on TITLE).
TEST_F(TableTest, AUniqueCheckSeesEveryChangeSinceTheCheckBeforeIt) {
  // Upper and lower titles differ only in case, so the case-free BY_TITLE treats T0301 and t0301
  // as one key.
  auto title = [](int64_t N, bool Lower = false) {
    char text[16];
    std::snprintf(text, sizeof text, Lower ? "t%04d" : "T%04d", static_cast<int>(N));
    return std::string(text);
  };
  {
    std::unique_ptr<TKDXTable> items = CreateItems();
    items->Open();
    // 300 existing titles, T0001 to T0300, so every check works on a populated index.
    for (int32_t n = 1; n <= 300; ++n) AddItems(*items, {title(n).c_str()});
  }
  Database->Close();
  std::string file = Dir.File("help.kdx");
  testing::PeerProcess peer(ItemsPeer(file, [title](char Op, int64_t Arg, TKDXTable& Items) -> char {
    // The peer refreshes before each request, so it sees what this process has committed.
    Items.Refresh();
    if (Op == 'o') return 'y';
    if (Op == 'a') {
      Items.AppendRecord({Variant(), Variant(title(Arg))});
      return 'y';
    }
    // 'd' deletes the titled record. When that title is not found, the answer is '?'.
    if (Op == 'd' && Items.Locate("TITLE", Variant(title(Arg)), 0)) {
      Items.Delete();
      return 'y';
    }
    return '?';
  }));
  Database->SetMultiUser(true);
  Database->Open();
  std::unique_ptr<TKDXTable> items = Table("ITEMS");
  std::unique_ptr<TKDXTable> other = Table("ITEMS");
  items->Open();
  other->Open();
  ASSERT_EQ(peer.Ask('o'), 'y');
  // refused is true only for a duplicate-key error (-8). The Cancel returns the table to browse
  // state for the next add.
  auto refused = [&](const std::string& Title) {
    try {
      AddItems(*items, {Title.c_str()});
    } catch (const EKDXEngineError& e) {
      items->Cancel();
      EXPECT_EQ(e.Message(),
                "Kadexo Engine Error # -8 Constraint unique 'C_Unique$TITLE' violated. Duplicate found. - Native "
                "error: 30320");
      return e.ErrorCode() == -8;
    }
    return false;
  };
  AddItems(*items, {title(301).c_str()});
  EXPECT_TRUE(refused(title(301, true)));
  ASSERT_EQ(peer.Ask('a', 302), 'y');
  EXPECT_TRUE(refused(title(302, true))) << "another process's committed key";
  AddItems(*other, {title(303).c_str()});
  EXPECT_TRUE(refused(title(303, true))) << "another cursor's key";
  ASSERT_TRUE(items->Locate("TITLE", Variant(title(301)), 0));
  items->Delete();
  EXPECT_NO_THROW(AddItems(*items, {title(301, true).c_str()})) << "a key this process deleted";
  ASSERT_EQ(peer.Ask('d', 302), 'y');
  EXPECT_NO_THROW(AddItems(*items, {title(302).c_str()})) << "a key another process deleted";
  // The other cursor of this process already posted T0303, so the peer's own unique check throws,
  // and ItemsPeer answers 'e'.
  EXPECT_EQ(peer.Ask('a', 303), 'e') << "the peer's own check refuses this process's key";
  EXPECT_TRUE(refused(title(150, true))) << "a key far from the last one";
  items->Refresh();
  // 300 titles, plus t0301 (which replaced the deleted T0301), T0302 (posted after the peer
  // deleted its own) and T0303 make 303.
  EXPECT_EQ(items->RecordCount(), 303);
}

// BLOB values of every size class (packed with others on a page, just
// below and above the packing limit, filling about one page, spanning
// several) in every BLOB field kind read back equal after the appends,
// after the commit and after the database is opened again: in a plain
// table, with compressed BLOB fields and in an enciphered database. The
// bytes are not compressible, so the compressed values keep their class.
TEST_F(TableTest, BlobValuesOfEverySizeAndKindReadBackAfterCommitAndReopen) {
  enum class Kind { Plain, Compressed, Enciphered };
  const int32_t sizes[] = {1, 300, 4000, 4040, 4060, 4100, 8150, 13000};
  const TKDXAdvancedFieldType kinds[] = {aftBlob, aftMemo, aftGraphic, aftWideMemo};
  const char* names[] = {"B", "M", "G", "W"};
  // Printable bytes (memo fields hold text) from a small generator; a wide
  // memo gets half as many UTF-16 units.
  auto valueOf = [](int32_t Row, int32_t Field, int32_t Size) {
    std::string v(static_cast<size_t>(Size), ' ');
    uint32_t seed = static_cast<uint32_t>(Row * 131 + Field * 7 + 1);
    for (char& c : v) {
      seed = seed * 1103515245u + 12345u;
      c = static_cast<char>('!' + (seed >> 16) % 90);
    }
    return v;
  };
  auto wideOf = [&](int32_t Row, int32_t Size) {
    // Size/2 bytes widened to UTF-16 units. For example, 8150 gives 4075 units, about 8150 bytes.
    const std::string bytes = valueOf(Row, 3, Size / 2);
    return std::u16string(bytes.begin(), bytes.end());
  };
  for (Kind kind : {Kind::Plain, Kind::Compressed, Kind::Enciphered}) {
    SCOPED_TRACE(static_cast<int>(kind));
    // The password is forgotten once used: it is given again for each use.
    auto open = [&] {
      Database->SetPassword(kind == Kind::Enciphered ? "secret" : "");
      Database->Open();
    };
    Database->Close();
    Database->SetPassword(kind == Kind::Enciphered ? "secret" : "");
    // Only the enciphered pass uses a cipher. Id 0 leaves the others plain.
    Database->SetCipherId(kind == Kind::Enciphered ? 1 : 0);
    Database->SetDatabaseFileName(Dir.File("blobs" + std::to_string(static_cast<int>(kind)) + ".kdx"));
    Database->CreateDatabase();
    open();
    std::unique_ptr<TKDXTable> t = Table("VALUES");
    TKDXAdvFieldDef& id = t->AdvFieldDefs().Add();
    id.SetName("ID");
    id.SetAdvancedType(aftInteger);
    for (int32_t f = 0; f < 4; ++f) {
      TKDXAdvFieldDef& def = t->AdvFieldDefs().Add();
      def.SetName(names[f]);
      def.SetAdvancedType(kinds[f]);
      if (kind == Kind::Compressed) {
        // Compression is set on every BLOB field, and only in the compressed pass.
        def.SetBlobCompressionAlgorithm(1);
        def.SetBlobCompressionMode(6);
      }
    }
    t->CreateTable(true);
    t->Open();
    // The appends run inside a transaction, so the first check reads values that are not yet
    // committed.
    Database->StartTransaction();
    for (int32_t row = 0; row < static_cast<int32_t>(std::size(sizes)); ++row) {
      t->Append();
      t->FieldByName("ID").SetAsInteger(row);
      for (int32_t f = 0; f < 3; ++f) t->FieldByName(names[f]).SetAsString(valueOf(row, f, sizes[row]));
      t->FieldByName("W").SetAsWideString(wideOf(row, sizes[row]));
      t->Post();
    }
    auto expectAll = [&](const char* When) {
      SCOPED_TRACE(When);
      t->First();
      // The row counter and Next advance together. Eof before the last row fails at once.
      for (int32_t row = 0; row < static_cast<int32_t>(std::size(sizes)); ++row, t->Next()) {
        ASSERT_FALSE(t->Eof());
        ASSERT_EQ(t->FieldByName("ID").AsInteger(), row);
        for (int32_t f = 0; f < 3; ++f)
          EXPECT_EQ(t->FieldByName(names[f]).AsString(), valueOf(row, f, sizes[row]))
              << names[f] << ", " << sizes[row] << " bytes";
        EXPECT_EQ(t->FieldByName("W").AsWideString(), wideOf(row, sizes[row])) << sizes[row] << " bytes";
      }
      EXPECT_TRUE(t->Eof());
    };
    expectAll("appended");
    Database->Commit(true);
    expectAll("committed");
    t->Close();
    Database->Close();
    open();
    t->Open();
    expectAll("reopened");
    t->Close();
    Database->Close();
    // The enciphered file holds none of the values as they are; the others
    // hold an uncompressed one.
    std::ifstream file(Dir.File("blobs" + std::to_string(static_cast<int>(kind)) + ".kdx"), std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // The raw file is searched for the 300-byte value of row 1, field B. It must appear only in
    // the plain file, not in the compressed or enciphered ones.
    EXPECT_EQ(bytes.find(valueOf(1, 0, sizes[1])) != std::string::npos, kind == Kind::Plain);
  }
}

TEST_F(TableTest, APasswordIsAskedALimitedNumberOfTimes) {
  Database->SetPassword("secret");
  Database->SetCipherId(1);
  Database->SetDatabaseFileName(Dir.File("locked.kdx"));
  Database->CreateDatabase();
  int32_t asked = 0;
  // Each request supplies a wrong password and asks to continue. Open must give up after exactly
  // MaxPasswordRequests requests.
  Database->SetOnPassword([&](TKDXDatabase& D, bool& Continue) {
    ++asked;
    D.SetPassword("wrong");
    Continue = true;
  });
  EXPECT_THROW(Database->Open(), EKDXException);
  EXPECT_EQ(asked, TKDXDatabase::MaxPasswordRequests);
  EXPECT_FALSE(Database->Connected());
  // The correct password from the handler lets the same component connect.
  Database->SetOnPassword([&](TKDXDatabase& D, bool& Continue) {
    D.SetPassword("secret");
    Continue = true;
  });
  Database->Open();
  EXPECT_TRUE(Database->Connected());
}

// Memo and BLOB values go through the dataset's BLOB streams into the
// table and come back after a reopen, on a disk table and an in-memory one;
// an edit that is cancelled leaves the stored value as it was.
TEST_F(TableTest, MemoAndBlobValuesAreStoredAndReadBack) {
  for (const std::string database : {"Help", "MEMORY"}) {
    SCOPED_TRACE(database);
    auto notes = std::make_unique<TKDXTable>();
    notes->SetDatabaseName(database);
    notes->SetTableName("NOTES");
    notes->FieldDefs().Add("ID", ftInteger);
    notes->FieldDefs().Add("TEXT", ftMemo);
    notes->FieldDefs().Add("DATA", ftBlob);
    notes->CreateTable();
    notes->Open();
    const std::string longText(20000, 'x');
    notes->Append();
    notes->FieldByName("ID").SetAsInteger(1);
    notes->FieldByName("TEXT").SetAsString("first note");
    // The three bytes include a zero byte, which the BLOB must keep.
    notes->FieldByName("DATA").SetAsString(std::string("\0\1\2", 3));
    notes->Post();
    notes->Append();
    notes->FieldByName("ID").SetAsInteger(2);
    notes->FieldByName("TEXT").SetAsString(longText);
    notes->Post();
    // Close and Open make the values below come from the table, not from the record buffer.
    notes->Close();
    notes->Open();
    notes->First();
    EXPECT_EQ(notes->FieldByName("TEXT").AsString(), "first note");
    EXPECT_EQ(notes->FieldByName("DATA").AsString(), std::string("\0\1\2", 3));
    notes->Edit();
    notes->FieldByName("TEXT").SetAsString("changed, then cancelled");
    notes->Cancel();
    EXPECT_EQ(notes->FieldByName("TEXT").AsString(), "first note");
    notes->Next();
    EXPECT_EQ(notes->FieldByName("TEXT").AsString(), longText);
    EXPECT_TRUE(notes->FieldByName("DATA").IsNull());
  }
}

// A BLOB stream works on the record of the field's own table, whichever
// table component is asked for it: reads give that table's value, and a
// write in that table's insert changes its record, not the asking one's.
TEST_F(TableTest, ABlobStreamOfAnotherTablesFieldWorksOnThatTablesRecord) {
  std::vector<std::unique_ptr<TKDXTable>> tables;
  for (const char* name : {"ASKING", "OWNING"}) {
    tables.push_back(Table(name));
    tables.back()->FieldDefs().Add("ID", ftInteger);
    tables.back()->FieldDefs().Add("DATA", ftBlob);
    tables.back()->CreateTable();
    tables.back()->Open();
  }
  TKDXTable& asking = *tables[0];
  TKDXTable& owning = *tables[1];
  asking.AppendRecord({Variant(1), Variant("asking's")});
  owning.AppendRecord({Variant(2), Variant("owning's")});
  // DATA belongs to OWNING but is handed to ASKING's CreateBlobStream.
  TField& data = owning.FieldByName("DATA");
  auto readAll = [](TStream& Stream) {
    // readAll takes one Read of at most 64 bytes, enough for these short values.
    std::string text(64, '\0');
    text.resize(static_cast<size_t>(Stream.Read(text.data(), static_cast<int32_t>(text.size()))));
    return text;
  };
  EXPECT_EQ(readAll(*asking.CreateBlobStream(data, bmRead)), "owning's");
  owning.Append();
  owning.FieldByName("ID").SetAsInteger(3);
  {
    // The write goes into OWNING's pending insert. The stream is destroyed at the end of this
    // block, before Post.
    std::unique_ptr<TStream> stream = asking.CreateBlobStream(data, bmWrite);
    ASSERT_EQ(stream->Write("new", 3), 3);
  }
  EXPECT_TRUE(owning.Modified());
  owning.Post();
  EXPECT_EQ(owning.FieldByName("DATA").AsString(), "new");
  // ASKING's own record and state are untouched.
  EXPECT_EQ(asking.FieldByName("DATA").AsString(), "asking's");
  EXPECT_EQ(asking.State(), dsBrowse);
}

// After a post of a new record the dataset shows the record a read of the
// table gives: the stored autoinc value, BLOB data, calculated fields with
// OnCalcFields fired as a read fires it; a record the filter, the
// OnFilterRecord handler or the range leaves out gives way to the next (at
// the end the prior) one. Both posting paths (Append and Post, AppendRecord)
// are checked against a fresh read (Refresh), and the record shown can be
// deleted at once: its buffer holds the stored bytes.
TEST_F(TableTest, APostedInsertShowsWhatAReadOfTheTableShows) {
  struct Case {
    const char* Name;
    const char* Database;
    bool Blob;   // a BLOB field DATA
    bool Calc;   // persistent fields and a calculated SHOUT
    std::function<void(TKDXTable&)> Restrict;
    // Shown is "ID NAME", then B or - for Bof and E or - for Eof.
    const char* Shown;  // ID and NAME shown after the first post, and BOF/EOF
  };
  auto filterText = [](TKDXTable& T) {
    // These filters keep out every record named "b", which includes the one about to be posted.
    T.SetFilterText("NAME <> 'b'");
    T.SetFiltered(true);
  };
  auto filterHandler = [](TKDXTable& T) {
    T.SetOnFilterRecord([](TDataSet& D, bool& Accept) { Accept = D.FieldByName("NAME").AsString() != "b"; });
    T.SetFiltered(true);
  };
  // Start and end are both "a" on BY_NAME, so only record 1 ("a") is in range.
  auto rangeOfA = [](TKDXTable& T) {
    T.SetIndexName("BY_NAME");
    for (bool start : {true, false}) {
      if (start)
        T.SetRangeStart();
      else
        T.SetRangeEnd();
      T.FieldByName("NAME").SetAsString("a");
      T.Post();
    }
    T.ApplyRange();
  };
  auto byNameFields = [](TKDXTable& T) { T.SetIndexFieldNames("NAME"); };
  const Case cases[] = {
      {"plain", "Help", false, false, nullptr, "3 b --"},
      {"in memory", "MEMORY", false, false, nullptr, "3 b --"},
      {"BLOB field", "Help", true, false, nullptr, "3 b --"},
      {"calculated field", "Help", false, true, nullptr, "3 b --"},
      {"index field names", "Help", false, false, byNameFields, "3 b --"},
      {"filter text leaves it out", "Help", false, false, filterText, "2 c -E"},
      {"filter handler leaves it out", "Help", false, false, filterHandler, "2 c -E"},
      {"range leaves it out", "Help", false, false, rangeOfA, "1 a -E"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto posts = std::make_unique<TKDXTable>();
    posts->SetDatabaseName(c.Database);
    // The case's index in the array gives each case its own table name.
    posts->SetTableName(std::string("POSTS_") + std::to_string(&c - cases));
    posts->FieldDefs().Add("ID", ftAutoInc);
    posts->FieldDefs().Add("NAME", ftString, 20);
    posts->FieldDefs().Add("AMOUNT", ftFloat);
    posts->FieldDefs().Add("BIG", ftLargeint);
    if (c.Blob) posts->FieldDefs().Add("DATA", ftBlob);
    posts->IndexDefs().Add("PK", "ID", ixPrimary | ixUnique);
    posts->IndexDefs().Add("BY_NAME", "NAME", 0);
    posts->CreateTable();
    std::vector<std::string> events;
    // Persistent fields replace the default ones, so the calculated SHOUT can be added after ID,
    // NAME, AMOUNT and BIG.
    if (c.Calc) {
      auto add = [&](std::unique_ptr<TField> Field, const char* Name, TFieldKind Kind) {
        Field->SetFieldName(Name);
        Field->SetFieldKind(Kind);
        posts->AddField(std::move(Field));
      };
      add(std::make_unique<TAutoIncField>(), "ID", fkData);
      add(std::make_unique<TStringField>(20), "NAME", fkData);
      add(std::make_unique<TFloatField>(), "AMOUNT", fkData);
      add(std::make_unique<TLargeintField>(), "BIG", fkData);
      add(std::make_unique<TStringField>(20), "SHOUT", fkCalculated);
      posts->OnCalcFields = [&events](TDataSet& D) {
        events.push_back("calc " + D.FieldByName("ID").AsString());
        D.FieldByName("SHOUT").SetAsString(D.FieldByName("NAME").AsString() + "!");
      };
    }
    posts->BeforePost = [&events](TDataSet&) { events.push_back("before post"); };
    posts->AfterPost = [&events](TDataSet& D) { events.push_back("after post " + D.FieldByName("ID").AsString()); };
    posts->Open();
    // Records 1 "a" and 2 "c" exist before any restriction. The posted "b" is then ID 3 and comes
    // last by ID.
    posts->AppendRecord({Variant(), Variant("a"), Variant(1.5), Variant(int64_t{1} << 40)});
    posts->AppendRecord({Variant(), Variant("c"), Variant::Null(), Variant(int64_t{-7})});
    if (c.Restrict) c.Restrict(*posts);
    auto shown = [&] {
      std::string row;
      for (int32_t i = 0; i < posts->FieldCount(); ++i) {
        TField& field = posts->Fields()[i];
        row += field.FieldName() + "=" + (field.IsNull() ? std::string("null") : field.AsString()) + " ";
      }
      return row;
    };
    auto idNameEnds = [&] {
      return posts->FieldByName("ID").AsString() + " " + posts->FieldByName("NAME").AsString() + " " +
             (posts->Bof() ? "B" : "-") + (posts->Eof() ? "E" : "-");
    };

    posts->Append();
    posts->FieldByName("NAME").SetAsString("b");
    posts->FieldByName("AMOUNT").SetAsFloat(-0.25);
    if (c.Blob) posts->FieldByName("DATA").SetAsString(std::string("\0\1\2", 3));
    // Events from the earlier appends are cleared, so postEvents holds only this Post's events.
    events.clear();
    posts->Post();
    // When "3 b" is left out, no record follows it, so the prior one is shown with Eof set: "2 c
    // -E". The range shows its only record, "1 a -E".
    EXPECT_EQ(idNameEnds(), c.Shown);
    const std::string posted = shown();
    const TBookmark mark = posts->GetBookmark();
    const std::vector<std::string> postEvents = events;
    events.clear();
    posts->Refresh();
    EXPECT_EQ(shown(), posted);
    // Refresh must land on the same record the Post showed.
    EXPECT_EQ(posts->GetBookmark(), mark);
    if (c.Blob) EXPECT_EQ(posts->FieldByName("DATA").AsString(), std::string("\0\1\2", 3));
    if (c.Calc) {
      const std::string calc = "calc " + posts->FieldByName("ID").AsString();
      EXPECT_EQ(posts->FieldByName("SHOUT").AsString(), "b!");
      // OnCalcFields fires between BeforePost and AfterPost, and once more on Refresh.
      EXPECT_EQ(postEvents, (std::vector<std::string>{"before post", calc, "after post 3"}));
      EXPECT_EQ(events, (std::vector<std::string>{calc}));
    } else {
      const std::string after = "after post " + posts->FieldByName("ID").AsString();
      EXPECT_EQ(postEvents, (std::vector<std::string>{"before post", after}));
    }

    // The second append is ID 4, also named "b". Delete removes whichever record the dataset then
    // shows.
    posts->AppendRecord({Variant(), Variant("b"), Variant(2.0), Variant::Null()});
    const std::string second = shown();
    const int32_t count = posts->RecordCount();
    posts->Delete();
    EXPECT_EQ(posts->RecordCount(), count - 1);
    posts->CancelRange();
    posts->SetFiltered(false);
    std::vector<std::string> rows;
    posts->SetIndexName("PK");
    for (posts->First(); !posts->Eof(); posts->Next())
      rows.push_back(posts->FieldByName("ID").AsString() + posts->FieldByName("NAME").AsString());
    // The second post showed (and the delete took) record 4, unless the
    // cursor's restriction put another record in its place.
    std::vector<std::string> kept = {"1a", "2c", "3b", "4b"};
    // IDs here are single digits, so the first character of each row is its ID. The row whose ID
    // the second post showed is the one the Delete removed.
    std::erase_if(kept, [&](const std::string& Row) { return second.rfind("ID=" + Row.substr(0, 1) + " ", 0) == 0; });
    EXPECT_EQ(rows, kept) << second;
    // ID 4 was shown only in the unrestricted cases, where Shown has '-' at index 2… Shown[2] is
    // 'b' only for "3 b --".
    EXPECT_EQ(second.rfind("ID=4 ", 0) == 0, c.Shown[2] == 'b');
  }
}

}  // namespace
}  // namespace orrivane

namespace orrivane {
namespace {

TEST_F(TableTest, AFileAnotherProgramHoldsOpensReadOnlyAndItsTablesRefuseChanges) {
  {
    std::unique_ptr<TKDXTable> items = CreateItems();
    items->Open();
    AddItems(*items, {"Kept"});
  }
  Database->Close();
  std::string file = Dir.File("help.kdx");
  testing::PeerProcess holder([file](char Op, int64_t) -> char {
    // The static keeps the holder's database open in the peer after the answer, so the file stays
    // held.
    static std::unique_ptr<TKDXDatabase> database;
    if (Op != 'h') return '?';
    try {
      database = std::make_unique<TKDXDatabase>();
      database->SetDatabaseName("Holder");
      database->SetDatabaseFileName(file);
      database->Open();
      return 'y';
    } catch (const std::exception& e) {
      fprintf(stderr, "holder: %s\n", e.what());
      return 'e';
    }
  });
  ASSERT_EQ(holder.Ask('h'), 'y');
  Database->Open();
  // Without multi-user, opening a file another process holds connects read-only.
  ASSERT_TRUE(Database->ReadOnly()) << "the file is another program's";
  std::unique_ptr<TKDXTable> items = Table("ITEMS");
  items->Open();
  EXPECT_TRUE(items->ReadOnly());
  const std::string refused = "Dataset is in read only mode - Native error: ";
  EXPECT_TRUE(RaisesKDXError([&] { items->Append(); }, 10032, refused + "10032"));
  EXPECT_TRUE(RaisesKDXError([&] { items->Edit(); }, 10032, refused + "10032"));
  // Delete and BLOB writes are refused with their own codes, 10069 and 10107.
  EXPECT_TRUE(RaisesKDXError([&] { items->Delete(); }, 10069, refused + "10069"));
  EXPECT_TRUE(RaisesKDXError([&] { items->CreateBlobStream(items->FieldByName("TITLE"), bmWrite); }, 10107,
                             refused + "10107"));
  EXPECT_EQ(items->State(), dsBrowse);
  EXPECT_EQ(items->FieldByName("TITLE").AsString(), "Kept") << "reading still works";
}

TEST_F(TableTest, RangesAndAMasterShowOnlyTheirKeys) {
  std::unique_ptr<TKDXTable> items = CreateItems();
  items->Open();
  AddItems(*items, {"A", "B", "C"});
  std::unique_ptr<TKDXTable> links = Table("LINKS");
  links->FieldDefs().Add("ITEM", ftInteger, 0, true);
  links->FieldDefs().Add("WORD", ftString, 20);
  links->IndexDefs().Add("BY_ITEM", "ITEM;WORD", 0);
  links->CreateTable();
  // Index field name ITEM selects BY_ITEM (ITEM;WORD) as the current index.
  links->SetIndexFieldNames("ITEM");
  links->Open();
  for (auto [item, word] : {std::pair{1, "one"}, {2, "two"}, {2, "deux"}, {3, "three"}})
    links->AppendRecord({Variant(int32_t{item}), Variant(word)});

  links->SetRangeStart();
  // With one key field, the range bounds are ITEM 2 to 3 whatever WORD holds, so three records
  // fall in range.
  links->SetKeyFieldCount(1);  // the key is ITEM alone
  links->FieldByName("ITEM").SetAsInteger(2);
  links->Post();
  links->SetRangeEnd();
  links->SetKeyFieldCount(1);
  links->FieldByName("ITEM").SetAsInteger(3);
  links->Post();
  links->ApplyRange();
  EXPECT_EQ(links->RecordCount(), 3);
  links->CancelRange();
  EXPECT_EQ(links->RecordCount(), 4);

  TDataSource master;
  master.SetDataSet(items.get());
  links->SetMasterSource(&master);
  links->SetMasterFields("ID");
  // Autoinc gives A, B and C IDs 1, 2 and 3, so B shows the links with ITEM 2, ordered by WORD:
  // "deux", then "two".
  items->Locate("TITLE", Variant("B"), 0);
  EXPECT_EQ(links->RecordCount(), 2);
  std::vector<std::string> words;
  for (links->First(); !links->Eof(); links->Next()) words.push_back(links->FieldByName("WORD").AsString());
  EXPECT_EQ(words, (std::vector<std::string>{"deux", "two"}));
  links->Append();
  // A detail appended under the master gets ITEM 2 from the master's ID.
  EXPECT_EQ(links->FieldByName("ITEM").AsInteger(), 2) << "a new detail takes the master's key";
  links->FieldByName("WORD").SetAsString("zwei");
  links->Post();
  EXPECT_EQ(links->RecordCount(), 3);
  items->Locate("TITLE", Variant("C"), 0);
  // C is ID 3, which has only "three".
  EXPECT_EQ(links->RecordCount(), 1);
  TDataSource back;
  back.SetDataSet(links.get());
  // LINKS as its own master's master would close a loop, so it is refused.
  EXPECT_EQ(DatabaseErrorOf([&] { links->SetMasterSource(&back); }), "Circular datalinks are not allowed");
  links->SetMasterSource(nullptr);
  // Unlinked, LINKS shows all five records, including "zwei".
  EXPECT_EQ(links->RecordCount(), 5);

  // Keys that do not say how many fields they hold hold the whole index.
  items->SetIndexName("BY_TITLE");
  items->SetRangeStart();
  items->FieldByName("TITLE").SetAsString("B");
  items->Post();
  items->SetRangeEnd();
  items->FieldByName("TITLE").SetAsString("C");
  items->Post();
  items->ApplyRange();
  // B to C inclusive on BY_TITLE gives two records, and the cursor starts on B.
  EXPECT_EQ(items->RecordCount(), 2);
  EXPECT_EQ(items->FieldByName("TITLE").AsString(), "B");
  // TOPIC is not a field of BY_TITLE, so setting it in the range key raises 20019.
  EXPECT_TRUE(RaisesKDXError([&] {
    items->SetRangeStart();
    items->FieldByName("TOPIC").SetAsString("x");
  }, 20019, "Field TOPIC is not in the current index - Native error: 20019"));
  // Cancel ends the range-key edit that the error left open.
  items->Cancel();
}

}  // namespace
}  // namespace orrivane
