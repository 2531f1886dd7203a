// Whole-table operations of the table component: the record mover's
// progress and stop, import from the engine and from another dataset, copy
// into other files, "MEMORY" and the same database, restructure keeping
// values by field id, and the refusals of each.
#include "engine/components/dataset/KDXTableCopy.h"

#include <gtest/gtest.h>

#include <sys/mount.h>

#include <filesystem>

#include "engine/components/session/KDXDatabase.h"
#include "engine/components/dataset/KDXTable.h"
#include "engine/components/session/KDXEngine.h"
#include "engine/foundation/base/KDXExcept.h"
#include "platform/rtl/ScopeExit.h"
#include "tests/components/dataset/HelpDatabaseTest.h"
#include "tests/components/dataset/NewDatabase.h"
#include "tests/components/dialogs/FakeKDXDialogs.h"
#include "tests/platform/data/VectorDataSet.h"
#include "tests/support/ExpectKDXError.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {

class TableCopyTest : public testing::HelpDatabaseTest {
 protected:
  // Name: ID integer (primary), NAME string 40; Rows records ID i, NAME
  // "name i" for i = 1 .. Rows.
  std::unique_ptr<TKDXTable> CreateItems(const std::string& Name, int Rows, const std::string& DatabaseName = "Help") {
    std::unique_ptr<TKDXTable> items = Table(Name, DatabaseName);
    items->FieldDefs().Add("ID", ftInteger, 0, true);
    items->FieldDefs().Add("NAME", ftString, 40);
    items->IndexDefs().Add("PK", "ID", ixPrimary | ixUnique);
    items->CreateTable();
    items->Open();
    for (int i = 1; i <= Rows; ++i) items->AppendRecord({Variant(i), Variant("name " + std::to_string(i))});
    return items;
  }
  // The records of Table as "ID:NAME" lines, in ID order.
  static std::vector<std::string> Rows(TKDXTable& Table) {
    Table.Close();
    Table.SetIndexFieldNames("ID");
    Table.Open();
    std::vector<std::string> rows;
    for (Table.First(); !Table.Eof(); Table.Next())
      rows.push_back(Table.Fields()[0].AsString() + ":" + Table.Fields()[1].AsString());
    Table.Close();
    return rows;
  }
  // ITEMS, open, with 120 records of two to a page: a copy of it grows the
  // target file many times.
  std::unique_ptr<TKDXTable> CreateWideItems() {
    std::unique_ptr<TKDXTable> source = Table("ITEMS");
    source->FieldDefs().Add("ID", ftInteger, 0, true);
    source->FieldDefs().Add("TEXT", ftString, 1800);
    source->CreateTable();
    source->Open();
    for (int i = 1; i <= 120; ++i) source->AppendRecord({Variant(i), Variant(std::string(1800, 'a'))});
    return source;
  }
  // "other.kdx" (Other names it, closed) with the table EARLIER of 5
  // records, its bytes kept in "pristine.kdx"; the pristine file's name.
  std::string MakeOtherWithEarlier(TKDXDatabase& Other) {
    Other.SetDatabaseName("Other");
    Other.SetDatabaseFileName(Dir.File("other.kdx"));
    Other.CreateDatabase();
    CreateItems("EARLIER", 5, "Other")->Close();
    Other.Close();
    const std::string pristine = Dir.File("pristine.kdx");
    std::filesystem::copy_file(Other.DatabaseFileName(), pristine);
    return pristine;
  }
  // How a table goes into Other's file.
  enum TMove { CopyRaising, CopyLogging, Import };
  // Source copied or imported as Name into Other's file (a copy replacing
  // a table only with Overwrite): the result, false when it raised.
  bool Move(TMove How, TKDXTable& Source, TKDXDatabase& Other, const std::string& Name, bool Overwrite,
            std::string& Log) {
    Log.clear();
    bool proceed = true;
    try {
      if (How == Import) {
        Other.Open();
        TScopeExit closing([&] { Other.Close(); });
        return Table(Name, "Other")->ImportTable(Source, Log);
      }
      return Source.CopyTable(Name, Log,
                              {.Overwrite = Overwrite,
                               .IgnoreErrors = How == CopyLogging,
                               .TargetDatabaseFile = Other.DatabaseFileName()},
                              proceed);
    } catch (const std::exception&) {
      return false;
    }
  }
  // Other opens without asking for a repair and holds its table EARLIER,
  // whole, and nothing else.
  void ExpectOnlyTheEarlierTable(TKDXDatabase& Other) {
    bool asked = false;
    Other.SetOnNeedRepair([&](TKDXDatabase&, bool& DoRepair) {
      asked = true;
      DoRepair = false;
    });
    Other.Open();
    EXPECT_FALSE(asked);
    TKDXStringList list;
    Other.GetTablesList(list);
    EXPECT_EQ(list, (TKDXStringList{"EARLIER"}));
    EXPECT_EQ(Rows(*Table("EARLIER", "Other")), Expected(5));
    Other.Close();
  }
  static std::vector<std::string> Expected(int Count) {
    std::vector<std::string> rows;
    for (int i = 1; i <= Count; ++i) rows.push_back(std::to_string(i) + ":name " + std::to_string(i));
    return rows;
  }
  TKDXStringList Tables() {
    TKDXStringList list;
    Database->GetTablesList(list);
    return list;
  }
};

TEST_F(TableCopyTest, CopyRecordsReportsAfterTheFirstRecordAndThenEveryStep) {
  struct Case {
    int32_t Max, Min;
    size_t Reports;  // the number of reports for 250 records
    std::vector<int32_t> First;
    int32_t Last;
  } cases[] = {
      // step 3: after records 1, 4, 7, ... 250; 0.4 percent a record
      {100, 0, 84, {0, 2, 3, 4, 5}, 100},
      // step 26: after records 1, 27, 53, ...
      {60, 50, 10, {50, 51, 52, 53}, 59},
      // step 1: after every record, the percentage standing still
      {30, 30, 250, {30, 30, 30}, 30},
  };
  std::unique_ptr<TKDXTable> source = CreateItems("SRC", 250);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Max);
    std::unique_ptr<TKDXTable> target = CreateItems("DST", 0);
    std::vector<int32_t> reports;
    bool proceed = true;
    std::string log;
    EXPECT_TRUE(CopyRecords(source.get(), *source, *target,
                            {.MaxPercent = c.Max,
                             .MinPercent = c.Min,
                             .Progress = [&](int32_t Percent, bool&) { reports.push_back(Percent); }},
                            proceed, log));
    EXPECT_EQ(log, "");
    ASSERT_EQ(reports.size(), c.Reports);
    EXPECT_EQ(std::vector<int32_t>(reports.begin(), reports.begin() + static_cast<long>(c.First.size())), c.First);
    EXPECT_EQ(reports.back(), c.Last);
    EXPECT_EQ(Rows(*target), Expected(250));
    target->DeleteTable();
  }
}

TEST_F(TableCopyTest, AStoppedCopyLogsItAndPutsTheSourceBackOnItsRecord) {
  std::unique_ptr<TKDXTable> source = CreateItems("SRC", 250);
  std::unique_ptr<TKDXTable> target = CreateItems("DST", 0);
  ASSERT_TRUE(source->Locate("ID", Variant(100), 0));
  int reports = 0;
  bool proceed = true;
  std::string log = "before\r\n";
  EXPECT_FALSE(CopyRecords(source.get(), *source, *target,
                           {.Progress = [&](int32_t, bool& Continue) { Continue = ++reports < 3; }}, proceed, log));
  EXPECT_EQ(log, "before\r\nTerminated by User.\r\n");
  EXPECT_FALSE(proceed);
  EXPECT_EQ(source->FieldByName("ID").AsInteger(), 100);
  // Reports came after records 1, 4 and 7.
  EXPECT_EQ(Rows(*target), Expected(7));
}

TEST_F(TableCopyTest, TheWaitDialogRunsEventsFromTheStartAndItsAbortStopsTheCopy) {
  testing::FakeKDXDialogs dialogs;
  dialogs.AbortAtEvents = 2;
  std::unique_ptr<TKDXTable> source = CreateItems("SRC", 10);
  std::string log;
  bool proceed = true;
  EXPECT_FALSE(source->CopyTable("COPY", log, {}, proceed));
  EXPECT_EQ(log, "Terminated by User.\r\n");
  // step 1: a report after each record; the second one's events see Abort.
  EXPECT_EQ(dialogs.Calls, (std::vector<std::string>{"position 0", "start Copy Table...", "position 10", "events",
                                                     "position 20", "events", "stop"}));
  // What was copied before the stop does not stay as a table.
  EXPECT_EQ(Tables(), (TKDXStringList{"SRC"}));
}

TEST_F(TableCopyTest, CopyTableCopiesDefinitionsAndRecordsToEveryKindOfTarget) {
  TKDXDatabase other;
  other.SetDatabaseName("Other");
  other.SetDatabaseFileName(Dir.File("other.kdx"));
  other.CreateDatabase();
  std::unique_ptr<TKDXTable> source = CreateItems("ITEMS", 30);
  struct Case {
    std::string TargetFile, NewName, ReadThrough;
  } cases[] = {
      {Dir.File("other.kdx"), "ITEMS", "Other"},
      {"MEMORY", "ITEMS", "MEMORY"},
      {"", "ITEMS_COPY", "Help"},
      {Dir.File("help.kdx"), "ITEMS_TWO", "Help"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.TargetFile + " " + c.NewName);
    std::string log;
    bool proceed = true;
    std::vector<int32_t> reports;
    source->SetOnCopyProgress([&](TKDXComponent&, int32_t Percent, bool&) { reports.push_back(Percent); });
    EXPECT_TRUE(source->CopyTable(c.NewName, log, {.MaxPercent = 80, .MinPercent = 20, .TargetDatabaseFile = c.TargetFile}, proceed));
    EXPECT_EQ(log, "");
    EXPECT_EQ(reports.back(), 80);
    std::unique_ptr<TKDXTable> copy = Table(c.NewName, c.ReadThrough);
    copy->IndexDefs().Update();
    ASSERT_EQ(copy->IndexDefs().Count(), 1);
    EXPECT_EQ(copy->IndexDefs()[0].Name, "PK");
    EXPECT_EQ(Rows(*copy), Expected(30));
  }
}

TEST_F(TableCopyTest, CopyTableRefusesOrLogsWhatItCannotDo) {
  std::unique_ptr<TKDXTable> source = CreateItems("ITEMS", 3);
  CreateItems("TAKEN", 0);
  std::unique_ptr<TKDXTable> inMemory = Table("TAKEN", "MEMORY");
  inMemory->FieldDefs().Add("X", ftInteger);
  inMemory->CreateTable();
  const std::string file = Dir.File("help.kdx");
  struct Case {
    std::string NewName, TargetFile;
    int32_t Code;
    std::string Text;
  } cases[] = {
      {"items", "", 30447, "Cannot copy table '" + file + ".ITEMS' into it self"},
      {"ITEMS", file, 30447, "Cannot copy table '" + file + ".ITEMS' into it self"},
      {"TAKEN", "", 30448, "Table '" + file + ".ITEMS' already exists"},
      {"TAKEN", "MEMORY", 10515, "Table 'MEMORY.ITEMS' already exists"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    std::string log;
    bool proceed = true;
    EXPECT_TRUE(RaisesKDXError([&] { source->CopyTable(c.NewName, log, {.TargetDatabaseFile = c.TargetFile}, proceed); },
                               c.Code, c.Text + Format(" - Native error: %d", {c.Code})));
    log = "first\r\n";
    EXPECT_FALSE(source->CopyTable(c.NewName, log, {.IgnoreErrors = true, .TargetDatabaseFile = c.TargetFile}, proceed));
    EXPECT_EQ(log, "first\r\n" + c.Text + "\r\n");
  }
  // Overwrite replaces the table that is there.
  std::string log;
  bool proceed = true;
  EXPECT_TRUE(source->CopyTable("TAKEN", log, {.Overwrite = true}, proceed));
  std::unique_ptr<TKDXTable> taken = Table("TAKEN");
  EXPECT_EQ(Rows(*taken), Expected(3));
}

TEST_F(TableCopyTest, RecordsThatCannotBePostedAreLoggedAndTheRestArrives) {
  std::unique_ptr<TKDXTable> source = CreateItems("ITEMS", 3);
  ASSERT_TRUE(source->Locate("ID", Variant(2), 0));
  source->Edit();
  source->FieldByName("NAME").Clear();
  source->Post();
  // The target requires the NAME that record 2 lacks.
  std::unique_ptr<TKDXTable> strict = Table("STRICT");
  strict->FieldDefs().Add("ID", ftInteger, 0, true);
  strict->FieldDefs().Add("NAME", ftString, 40, true);
  strict->IndexDefs().Add("PK", "ID", ixPrimary | ixUnique);
  strict->CreateTable();
  strict->Open();
  std::string refused;
  strict->Insert();
  strict->FieldByName("ID").SetAsInteger(9);
  try {
    strict->Post();
  } catch (const Exception& e) {
    refused = e.Message();
  }
  strict->Cancel();
  ASSERT_NE(refused, "");

  std::string log;
  bool proceed = true;
  EXPECT_FALSE(CopyRecords(source.get(), *source, *strict, {.IgnoreErrors = true}, proceed, log));
  EXPECT_EQ(log, "Error copying table \"ITEMS\". Record #2 was not imported due to error: " + refused + "\r\n\r\n");
  EXPECT_EQ(Rows(*strict), (std::vector<std::string>{"1:name 1", "3:name 3"}));
  // Without IgnoreErrors the same error passes on after it is logged.
  strict->EmptyTable();
  strict->Open();
  log.clear();
  std::string raised;
  try {
    CopyRecords(source.get(), *source, *strict, {}, proceed, log);
  } catch (const Exception& e) {
    raised = e.Message();
  }
  EXPECT_EQ(raised, refused);
  EXPECT_EQ(log, "Error copying table \"ITEMS\". Record #2 was not imported due to error: " + refused + "\r\n\r\n");
}

TEST_F(TableCopyTest, ImportFromAnotherDatasetSkipsAnIndexWithoutFieldsAndImportsTheData) {
  TVectorDataSet source({{"CODE", ftInteger}, {"LABEL", ftString, 20}});
  source.Open();
  source.AppendRecord({Variant(7), Variant("seven")});
  source.AppendRecord({Variant(3), Variant("three")});
  TVectorDataSet owner({});
  TIndexDefs given(owner);
  given.Add("", "CODE", ixPrimary | ixUnique);
  given.Add("BROKEN", "", 0);
  given.Add("BY_LABEL", "LABEL", ixDescending).DescFields = "LABEL";
  std::unique_ptr<TKDXTable> imported = Table("IMPORTED");
  std::string log;
  EXPECT_FALSE(imported->ImportTable(source, log, &given));
  EXPECT_EQ(log, "Cannot import index 'BROKEN'. Index type is not supported, index skipped\r\n");
  imported->IndexDefs().Update();
  ASSERT_EQ(imported->IndexDefs().Count(), 2);
  EXPECT_EQ(imported->IndexDefs()[0].Name, "idxPrimaryKey");
  EXPECT_EQ(imported->IndexDefs()[1].Name, "BY_LABEL");
  EXPECT_EQ(imported->IndexDefs()[1].DescFields, "LABEL");
  imported->SetIndexFieldNames("CODE");
  imported->Open();
  std::vector<std::string> rows;
  for (imported->First(); !imported->Eof(); imported->Next())
    rows.push_back(imported->Fields()[0].AsString() + ":" + imported->Fields()[1].AsString());
  EXPECT_EQ(rows, (std::vector<std::string>{"3:three", "7:seven"}));
}

TEST_F(TableCopyTest, ImportFromAnEngineTableTakesItsAdvancedDefinitions) {
  std::unique_ptr<TKDXTable> source = CreateItems("ITEMS", 12);
  testing::FakeKDXDialogs dialogs;
  std::unique_ptr<TKDXTable> imported = Table("IMPORTED");
  std::string log;
  EXPECT_TRUE(imported->ImportTable(*source, log));
  EXPECT_EQ(log, "");
  EXPECT_EQ(dialogs.Calls.front(), "position 0");
  EXPECT_EQ(dialogs.Calls[1], "start Import Table...");
  EXPECT_EQ(dialogs.Calls.back(), "stop");
  imported->IndexDefs().Update();
  ASSERT_EQ(imported->IndexDefs().Count(), 1);
  EXPECT_EQ(imported->IndexDefs()[0].Name, "PK");
  EXPECT_EQ(Rows(*imported), Expected(12));
}

TEST_F(TableCopyTest, RestructureKeepsTheValuesOfARenamedField) {
  CreateItems("ITEMS", 20)->Close();
  std::unique_ptr<TKDXTable> items = Table("ITEMS");
  items->FieldDefs().Update();
  ASSERT_EQ(items->AdvFieldDefs().Count(), 2);
  items->AdvFieldDefs().GetItem(1).SetName("TITLE");
  TKDXAdvFieldDef& added = items->AdvFieldDefs().Add();
  added.SetName("EXTRA");
  added.SetAdvancedType(aftInteger);
  items->IndexDefs().Update();
  std::vector<int32_t> reports;
  items->SetOnRestructureProgress([&](TKDXComponent&, int32_t Percent, bool&) { reports.push_back(Percent); });
  std::string log;
  EXPECT_TRUE(items->RestructureTable(log));
  EXPECT_EQ(log, "");
  EXPECT_EQ(reports.back(), 99);
  EXPECT_EQ(items->TableName(), "ITEMS");
  EXPECT_EQ(Tables(), (TKDXStringList{"ITEMS"}));
  items->SetIndexFieldNames("ID");
  items->Open();
  ASSERT_EQ(items->FieldCount(), 3);
  EXPECT_EQ(items->Fields()[1].FieldName(), "TITLE");
  std::vector<std::string> rows;
  for (items->First(); !items->Eof(); items->Next()) {
    EXPECT_TRUE(items->FieldByName("EXTRA").IsNull());
    rows.push_back(items->Fields()[0].AsString() + ":" + items->Fields()[1].AsString());
  }
  EXPECT_EQ(rows, Expected(20));
}

TEST_F(TableCopyTest, AFailedRestructureLeavesTheTableUnderItsNameWithItsData) {
  CreateItems("ITEMS", 5)->Close();
  // The new table cannot be made: the log says why.
  std::unique_ptr<TKDXTable> items = Table("ITEMS");
  items->FieldDefs().Update();
  items->AdvFieldDefs().GetItem(1).SetName("");
  std::string log;
  EXPECT_FALSE(items->RestructureTable(log));
  EXPECT_EQ(log,
            "Error restructuring table. Cannot create table due to error: Missing field name. FieldNo=1, table "
            "'ITEMS' - Native error: 30499\r\n");
  EXPECT_EQ(items->TableName(), "ITEMS");
  EXPECT_EQ(Tables(), (TKDXStringList{"ITEMS"}));
  EXPECT_EQ(Rows(*Table("ITEMS")), Expected(5));

  // The copy is stopped: the new table goes, the old one comes back.
  items = Table("ITEMS");
  items->FieldDefs().Update();
  items->AdvFieldDefs().GetItem(1).SetName("TITLE");
  items->SetOnRestructureProgress([](TKDXComponent&, int32_t, bool& Continue) { Continue = false; });
  log.clear();
  EXPECT_FALSE(items->RestructureTable(log));
  EXPECT_EQ(log, "Terminated by User.\r\n");
  EXPECT_EQ(items->TableName(), "ITEMS");
  EXPECT_EQ(Tables(), (TKDXStringList{"ITEMS"}));
  std::unique_ptr<TKDXTable> again = Table("ITEMS");
  again->Open();
  EXPECT_NE(again->FindField("NAME"), nullptr);
  EXPECT_EQ(Rows(*again), Expected(5));
}

TEST_F(TableCopyTest, ARestructureThatCutsValuesSaysHowManyInWhichField) {
  CreateItems("ITEMS", 12)->Close();
  std::unique_ptr<TKDXTable> items = Table("ITEMS");
  items->FieldDefs().Update();
  items->AdvFieldDefs().GetItem(1).SetSize(6);  // "name 10" to "name 12" lose a character
  items->IndexDefs().Update();
  std::string log;
  EXPECT_TRUE(items->RestructureTable(log));
  EXPECT_EQ(log, "Copying table \"ITEMS\": 3 values of field 'NAME' were cut to 6 characters\r\n");
  std::vector<std::string> rows = Rows(*Table("ITEMS"));
  ASSERT_EQ(rows.size(), 12u);
  EXPECT_EQ(rows[8], "9:name 9");
  EXPECT_EQ(rows[11], "12:name 1");
}

TEST_F(TableCopyTest, AFailedRestructureLogsTheTableUnderItsOwnName) {
  CreateItems("ITEMS", 3)->Close();
  // NAME becomes a number: "name 1" cannot be converted.
  std::unique_ptr<TKDXTable> items = Table("ITEMS");
  items->FieldDefs().Update();
  items->AdvFieldDefs().GetItem(1).SetAdvancedType(aftInteger);
  items->AdvFieldDefs().GetItem(1).SetSize(0);
  items->IndexDefs().Update();
  std::string log;
  EXPECT_ANY_THROW(items->RestructureTable(log));
  EXPECT_TRUE(log.starts_with("Error copying table \"ITEMS\". Record #1, field 'NAME'")) << log;
  EXPECT_EQ(Tables(), (TKDXStringList{"ITEMS"}));
  EXPECT_EQ(Rows(*Table("ITEMS")), Expected(3));
}

TEST_F(TableCopyTest, RestructureInATransactionIsRefusedBeforeAnythingIsRenamed) {
  CreateItems("ITEMS", 2)->Close();
  Database->Open();
  Database->StartTransaction();
  std::unique_ptr<TKDXTable> items = Table("ITEMS");
  std::string log;
  EXPECT_TRUE(RaisesKDXError([&] { items->RestructureTable(log); }, 20180,
                             "Cannot perform 'RestructureTable' operation on a database in transaction - Native error: 20180"));
  EXPECT_EQ(log, "");
  Database->Rollback();
  EXPECT_EQ(Tables(), (TKDXStringList{"ITEMS"}));
}

TEST_F(TableCopyTest, ACopyIntoAFileWhoseDiskFillsUpLeavesThatFileAsItWas) {
  std::unique_ptr<TKDXTable> source = CreateWideItems();
  TKDXDatabase other;
  const std::string pristine = MakeOtherWithEarlier(other);
  const std::string otherFile = other.DatabaseFileName();
  using Kind = TMove;
  std::string log;
  // The operation's result (its log in log); false when it raised.
  auto run = [&](Kind How) { return Move(How, *source, other, "ITEMS", false, log); };
  // Writes a whole copy takes, to fill the disk at several points along it.
  const int64_t before = Files.WriteCount();
  ASSERT_TRUE(run(CopyRaising));
  const int64_t whole = Files.WriteCount() - before;
  ASSERT_GT(whole, 20);
  for (Kind how : {CopyRaising, CopyLogging, Import})
    for (int64_t allowed : {int64_t{0}, int64_t{1}, int64_t{3}, whole / 4, whole / 2, whole * 3 / 4}) {
      SCOPED_TRACE(::testing::Message() << "kind " << how << ", writes allowed " << allowed << " of " << whole);
      std::filesystem::copy_file(pristine, otherFile, std::filesystem::copy_options::overwrite_existing);
      Files.FillDiskAfterWrites(allowed);
      EXPECT_FALSE(run(how));
      Files.ClearFaults();
      // Early on the table cannot be made; later its records cannot be written.
      if (how == CopyLogging) {
        const std::string said = allowed < whole / 4 ? "Create table '" + otherFile + ".ITEMS' error: 'Cannot Truncate File"
                                                     : "Error copying table \"ITEMS\". The table could not be written "
                                                       "and was removed: No space left on device\r\n";
        EXPECT_NE(log.find(said), std::string::npos) << log;
      }
      ExpectOnlyTheEarlierTable(other);
    }
}

// A copy that stops before the end of its source, for whatever reason,
// leaves no part of a table behind in any kind of target; the source's
// own database keeps only the tables it had.
TEST_F(TableCopyTest, ACopyThatDoesNotCompleteLeavesNoPartOfATable) {
  TKDXDatabase other;
  other.SetDatabaseName("Other");
  other.SetDatabaseFileName(Dir.File("other.kdx"));
  other.CreateDatabase();
  CreateItems("ITEMS", 40)->Close();
  // Stopped by the progress, or by an error raised on the way (as a record
  // that cannot be read or written raises).
  enum TStop { Stopped, Raised };
  struct Case {
    TStop How;
    std::string TargetFile, ReadThrough;
  } cases[] = {
      {Stopped, "", "Help"}, {Stopped, Dir.File("other.kdx"), "Other"}, {Stopped, "MEMORY", "MEMORY"},
      {Raised, "", "Help"},  {Raised, Dir.File("other.kdx"), "Other"},  {Raised, "MEMORY", "MEMORY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "stop " << c.How << " into '" << c.TargetFile << "'");
    std::unique_ptr<TKDXTable> copying = Table("ITEMS");
    int reports = 0;
    copying->SetOnCopyProgress([&](TKDXComponent&, int32_t, bool& Continue) {
      if (++reports < 5) return;
      if (c.How == Stopped) Continue = false;
      if (c.How == Raised) throw EKDXException(20153, "the source cannot be read");
    });
    std::string log;
    bool proceed = true;
    bool result = true;
    try {
      result = copying->CopyTable("COPY", log, {.TargetDatabaseFile = c.TargetFile}, proceed);
    } catch (const Exception&) {
      result = false;
    }
    EXPECT_FALSE(result);
    if (c.How == Stopped) {
      EXPECT_EQ(log, "Terminated by User.\r\n");
    }
    EXPECT_EQ(reports, 5);
    EXPECT_FALSE(Table("COPY", c.ReadThrough)->Exists());
    EXPECT_EQ(Tables(), (TKDXStringList{"ITEMS"}));
  }
}

// A copy that replaces a table, into another file or the same database,
// and an import over a table, leave either the earlier table as it was or
// the new one whole, at every point at which the disk may fill up.
TEST_F(TableCopyTest, AReplacementThatCannotBeWrittenLeavesTheEarlierTableAsItWas) {
  std::unique_ptr<TKDXTable> source = CreateWideItems();
  TKDXDatabase other;
  const std::string pristine = MakeOtherWithEarlier(other);
  const std::string otherFile = other.DatabaseFileName();
  std::string log;
  auto run = [&](TMove How) { return Move(How, *source, other, "EARLIER", true, log); };
  // The table the replacement puts in place: ITEMS' 120 records.
  auto expectTheNewTable = [&] {
    other.Open();
    TKDXStringList list;
    other.GetTablesList(list);
    EXPECT_EQ(list, (TKDXStringList{"EARLIER"}));
    std::unique_ptr<TKDXTable> earlier = Table("EARLIER", "Other");
    earlier->Open();
    EXPECT_EQ(earlier->RecordCount(), 120);
    EXPECT_NE(earlier->FindField("TEXT"), nullptr);
    earlier->Close();
    other.Close();
  };
  for (TMove how : {CopyRaising, CopyLogging, Import}) {
    std::filesystem::copy_file(pristine, otherFile, std::filesystem::copy_options::overwrite_existing);
    const int64_t before = Files.WriteCount();
    ASSERT_TRUE(run(how)) << log;
    const int64_t whole = Files.WriteCount() - before;
    expectTheNewTable();
    std::vector<int64_t> allowances;
    for (int64_t part = 0; part < 16; ++part) allowances.push_back(whole * part / 16);
    for (int64_t last = 1; last <= 8; ++last) allowances.push_back(whole - last);
    for (int64_t allowed : allowances) {
      SCOPED_TRACE(::testing::Message() << "kind " << how << ", writes allowed " << allowed << " of " << whole);
      std::filesystem::copy_file(pristine, otherFile, std::filesystem::copy_options::overwrite_existing);
      Files.FillDiskAfterWrites(allowed);
      const bool replaced = run(how);
      Files.ClearFaults();
      if (replaced)
        expectTheNewTable();
      else
        ExpectOnlyTheEarlierTable(other);
    }
  }
}

// A replacing copy within one database keeps the earlier table when the
// copy stops, and on success the new table has its indexes, BLOB values
// and autoincrement counter; no table of the copy's making stays behind.
TEST_F(TableCopyTest, AReplacingCopyWithinTheDatabaseSwapsInAWholeTable) {
  std::unique_ptr<TKDXTable> notes = Table("NOTES");
  notes->FieldDefs().Add("ID", ftAutoInc);
  notes->FieldDefs().Add("TEXT", ftMemo);
  notes->IndexDefs().Add("PK", "ID", ixPrimary | ixUnique);
  notes->CreateTable();
  notes->Open();
  for (int i = 1; i <= 30; ++i) {
    notes->Append();
    notes->FieldByName("TEXT").SetAsString(std::string(3000, static_cast<char>('a' + i % 26)));
    notes->Post();
  }
  notes->Close();
  CreateItems("EARLIER", 5)->Close();
  for (bool stop : {true, false}) {
    SCOPED_TRACE(stop ? "stopped" : "whole");
    std::string log;
    bool proceed = true;
    notes->SetOnCopyProgress([&](TKDXComponent&, int32_t Percent, bool& Continue) { Continue = !stop || Percent < 50; });
    EXPECT_EQ(notes->CopyTable("EARLIER", log, {.Overwrite = true}, proceed), !stop) << log;
    EXPECT_EQ(Tables(), (TKDXStringList{"NOTES", "EARLIER"}));
    if (stop) {
      EXPECT_EQ(Rows(*Table("EARLIER")), Expected(5));
    }
  }
  std::unique_ptr<TKDXTable> earlier = Table("EARLIER");
  earlier->IndexDefs().Update();
  ASSERT_EQ(earlier->IndexDefs().Count(), 1);
  EXPECT_EQ(earlier->IndexDefs()[0].Name, "PK");
  earlier->SetIndexFieldNames("ID");
  earlier->Open();
  EXPECT_EQ(earlier->RecordCount(), 30);
  earlier->Last();
  EXPECT_EQ(earlier->FieldByName("TEXT").AsString(), std::string(3000, static_cast<char>('a' + 30 % 26)));
  earlier->Append();
  earlier->FieldByName("TEXT").SetAsString("next");
  earlier->Post();
  EXPECT_EQ(earlier->FieldByName("ID").AsInteger(), 31);
}

// Once the disk is full every further record would fail alike: a copy
// that goes on past errors stops at the first write the disk refuses.
TEST_F(TableCopyTest, ACopyGoingOnPastErrorsStopsAtTheFirstRefusedWrite) {
  std::unique_ptr<TKDXTable> source = CreateWideItems();
  const std::string otherFile = Dir.File("other.kdx");
  testing::NewDatabase("Other", otherFile);
  const std::string pristine = Dir.File("pristine.kdx");
  std::filesystem::copy_file(otherFile, pristine);
  std::string log;
  bool proceed = true;
  const int64_t before = Files.WriteCount();
  ASSERT_TRUE(source->CopyTable("ITEMS", log, {.TargetDatabaseFile = otherFile}, proceed));
  const int64_t whole = Files.WriteCount() - before;
  for (int64_t allowed : {whole / 4, whole / 2, whole * 3 / 4}) {
    SCOPED_TRACE(::testing::Message() << "writes allowed " << allowed << " of " << whole);
    std::filesystem::copy_file(pristine, otherFile, std::filesystem::copy_options::overwrite_existing);
    Files.FillDiskAfterWrites(allowed);
    log.clear();
    EXPECT_FALSE(source->CopyTable("ITEMS", log, {.IgnoreErrors = true, .TargetDatabaseFile = otherFile}, proceed));
    Files.ClearFaults();
    int lines = 0;
    for (size_t at = log.find("was not imported"); at != std::string::npos; at = log.find("was not imported", at + 1))
      ++lines;
    EXPECT_LE(lines, 1) << log;
    EXPECT_NE(log.find("The table could not be written and was removed: No space left on device"), std::string::npos)
        << log;
  }
}

// A replacement whose new table cannot take the name (the earlier table is
// open) keeps the earlier table, removes the new one, and says why.
TEST_F(TableCopyTest, AReplacementRefusedAtTheSwapKeepsTheEarlierTable) {
  std::unique_ptr<TKDXTable> source = CreateItems("ITEMS", 8);
  CreateItems("EARLIER", 5)->Close();
  std::unique_ptr<TKDXTable> reader = Table("EARLIER");
  reader->Open();
  const std::string refusal =
      testing::Coded("Cannot access table 'EARLIER' in exclusive mode. Table is open by another cursors", 20242);
  std::string log;
  bool proceed = true;
  EXPECT_TRUE(RaisesKDXError([&] { source->CopyTable("EARLIER", log, {.Overwrite = true}, proceed); }, 20242, refusal));
  log.clear();
  EXPECT_FALSE(source->CopyTable("EARLIER", log, {.Overwrite = true, .IgnoreErrors = true}, proceed));
  EXPECT_EQ(log, "Cannot replace table 'EARLIER' error: '" + refusal + "'\r\n");
  log.clear();
  EXPECT_FALSE(Table("EARLIER")->ImportTable(*source, log));
  EXPECT_EQ(log, "Error importing table. Cannot copy data due to error: Cannot replace table 'EARLIER' error: '" +
                     refusal + "'\r\n\r\n");
  reader->Close();
  EXPECT_EQ(Tables(), (TKDXStringList{"ITEMS", "EARLIER"}));
  EXPECT_EQ(Rows(*Table("EARLIER")), Expected(5));
}

// The same on a file system that really fills up: a small tmpfs holding the
// target. Growing the file reserves its blocks, so the full disk refuses the
// growth, never a commit's write into space the file already has. Mounting
// needs the right to mount; without it the test is skipped.
TEST_F(TableCopyTest, ACopyIntoARealFullDiskLeavesThatFileAsItWas) {
  std::unique_ptr<TKDXTable> source = CreateWideItems();
  const std::string pristine = Dir.File("pristine.kdx");
  {
    TKDXDatabase other;
    other.SetDatabaseName("Other");
    other.SetDatabaseFileName(pristine);
    other.CreateDatabase();
    CreateItems("EARLIER", 5, "Other")->Close();
    other.Close();
  }
  const std::string disk = Dir.File("small");
  std::filesystem::create_directory(disk);
  const std::string otherFile = disk + "/other.kdx";
  const int64_t used = static_cast<int64_t>(std::filesystem::file_size(pristine));
  // The whole copy needs about 300 KB more: the disk fills at several points.
  for (int64_t room : {int64_t{4096}, int64_t{64} << 10, int64_t{160} << 10}) {
    SCOPED_TRACE(::testing::Message() << "room " << room);
    const std::string size = "size=" + std::to_string((used + room + 4095) / 4096 * 4096);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, size.c_str()) != 0) GTEST_SKIP() << "cannot mount a tmpfs here";
    TScopeExit unmount([&] { ::umount2(disk.c_str(), MNT_DETACH); });
    std::filesystem::copy_file(pristine, otherFile);
    TKDXDatabase other;
    other.SetDatabaseName("Other");
    other.SetDatabaseFileName(otherFile);
    std::string log;
    bool proceed = true;
    EXPECT_FALSE(source->CopyTable("ITEMS", log, {.IgnoreErrors = true, .TargetDatabaseFile = otherFile}, proceed));
    EXPECT_NE(log.find("No space left on device"), std::string::npos) << log;
    ExpectOnlyTheEarlierTable(other);
  }
}

}  // namespace
}  // namespace orrivane
