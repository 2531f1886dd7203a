// The abstract table data: navigation through filters and indexes, record
// numbers by bitmap, and the refusals of table-level operations.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/rtl/TextServices.h"
#include "tests/storage/StorageTestSupport.h"
#include "tests/storage/TableTestSupport.h"
#include "tests/support/ExpectKDXError.h"

namespace orrivane {
namespace {

using testing::MakeFields;

struct TableDataFixture : testing::TableFixture {
  TableDataFixture() : TableFixture({{"A", aftInteger}}) {}
  void Insert(int32_t A) {
    std::vector<uint8_t> record(Cursor.RecordBufferSize(), 0);
    SetFieldData(0, Fields, &A, record.data());
    const TKDXCursorBufferSwap lend(Cursor, record.data());
    ASSERT_TRUE(Table->InsertRecord(Cursor));
    Table->UpdateRecordBit(Cursor, Cursor.CurrentRecordID(), false);
  }
  int32_t Current() {
    int32_t a = 0;
    GetFieldData(0, Fields, &a, Cursor.CurrentRecordBuffer());
    return a;
  }
  void OnlyAbove(int32_t Limit) {
    Cursor.SetOnFilterRecord([this, Limit](TKDXCursor&) { return Current() > Limit; });
    Cursor.ResetRecordBitmap();
  }
  void UseIndex() {
    TKDXIndexDef index;
    index.SetName("BY_A");
    index.SetColumnsFromLists({"A"}, {""}, {""});
    Table->AddIndex(index, &Cursor);
    Cursor.SetIndexID(Table->IndexManager()->IndexDefs().GetIndexDef(0)->ObjectID());
  }
};

TEST(KDXTableData, EmptyTableAndRejectingFilterEndTheWalk) {
  TableDataFixture f;
  EXPECT_EQ(f.Table->GetRecord(f.Cursor, grmNext), nrEOF);
  for (int32_t a : {5, 1, 9}) f.Insert(a);
  f.Cursor.MoveToBof();
  ASSERT_EQ(f.Table->GetRecord(f.Cursor, grmNext), nrFound);
  EXPECT_EQ(f.Current(), 5);
  f.OnlyAbove(100);
  EXPECT_EQ(f.Table->GetRecord(f.Cursor, grmNext), nrEOF);
  // The cursor stays on its record.
  EXPECT_EQ(f.Cursor.CurrentRecordID(), (TKDXRecordID{1, 0}));
  EXPECT_FALSE(f.Cursor.Eof());
}

// A walk offers the filter every record in turn, each in the record buffer
// with its own values and record id: one buffer serves the whole walk, so a
// value or id left over from the record before would show here.
TEST(KDXTableData, TheFilterSeesEachRecordWithItsOwnValuesAndID) {
  TableDataFixture f;
  for (int32_t a : {5, 1, 9, 7}) f.Insert(a);
  std::vector<std::pair<int32_t, TKDXRecordID>> offered;
  f.Cursor.SetOnFilterRecord([&](TKDXCursor& Cursor) {
    offered.emplace_back(f.Current(), ReadRecordID(Cursor.CurrentRecordBuffer() + Cursor.RecordDataSize()));
    return f.Current() == 7;
  });
  f.Cursor.MoveToBof();
  ASSERT_EQ(f.Table->GetRecord(f.Cursor, grmNext), nrFound);
  EXPECT_EQ(f.Current(), 7);
  const std::vector<std::pair<int32_t, TKDXRecordID>> expected{
      {5, {1, 0}}, {1, {2, 0}}, {9, {3, 0}}, {7, {4, 0}}};
  EXPECT_EQ(offered, expected);
}

TEST(KDXTableData, RecordNumbersCountOnlyAcceptedRecords) {
  for (bool indexed : {false, true}) {
    TableDataFixture f;
    if (indexed) f.UseIndex();
    for (int32_t a : {50, 10, 40, 20, 30}) f.Insert(a);
    f.Cursor.MoveToBof();
    EXPECT_EQ(f.Table->GetRecNo(f.Cursor), -1);
    f.OnlyAbove(15);
    EXPECT_EQ(f.Table->GetCursorRecordCount(f.Cursor), 4);
    // Beyond the count: the last visible record.
    f.Table->SetRecNo(f.Cursor, 99);
    f.Table->GetRecord(f.Cursor, grmCurrent);
    EXPECT_EQ(f.Current(), indexed ? 50 : 30) << indexed;
    EXPECT_EQ(f.Table->GetRecNo(f.Cursor), 4);
    f.Table->SetRecNo(f.Cursor, 2);
    f.Table->GetRecord(f.Cursor, grmCurrent);
    EXPECT_EQ(f.Current(), indexed ? 30 : 40) << indexed;
    EXPECT_EQ(f.Table->GetRecNo(f.Cursor), 2);
    // Walking forward through the index visits the accepted records in order.
    if (indexed) {
      f.Cursor.MoveToBof();
      std::vector<int32_t> seen;
      while (f.Table->GetRecord(f.Cursor, grmNext) == nrFound) seen.push_back(f.Current());
      EXPECT_EQ(seen, (std::vector<int32_t>{20, 30, 40, 50}));
    }
    // A record inserted while an index-ordered bitmap is built makes the
    // next count rebuild it.
    f.Insert(60);
    EXPECT_EQ(f.Table->GetCursorRecordCount(f.Cursor), 5);
  }
}

TEST(KDXTableData, TableOperationsRefuseWhileCursorsAreOpen) {
  TableDataFixture f;
  f.Table->AddCursor(&f.Cursor);
  EXPECT_TRUE(RaisesKDXError([&] { f.Table->RenameTable("U", nullptr); }, 10150,
              "Cannot rename table 'T'. Table is open by another dataset - Native error: 10150"));
  EXPECT_TRUE(RaisesKDXError([&] { f.Table->DeleteTable(nullptr, false); }, 20017,
              "Cannot delete table 'T'. Table is open by another dataset - Native error: 20017"));
  f.Table->DeleteTable(nullptr, true);
  f.Table->RemoveCursor(&f.Cursor);
  f.Table->RenameTable("U", nullptr);
  EXPECT_EQ(f.Table->TableName(), "U");
  EXPECT_TRUE(RaisesKDXError([&] { f.Table->RenameField("Q", "R"); }, 30343, "Field 'Q' not found - Native error: 30343"));
  EXPECT_TRUE(RaisesKDXError([&] { f.Table->RenameField("A", "a"); }, 30344,
              "Cannot rename field 'A'. Field 'a' already exists - Native error: 30344"));
  TKDXNavigationInfo navigation;
  EXPECT_TRUE(RaisesKDXError([&] { f.Table->ReadRecord(1, navigation, nullptr, 0); }, 10380,
              "Nil pointer occured - Native error: 10380"));
  EXPECT_TRUE(RaisesKDXError([&] { f.Table->Locate(f.Cursor, nullptr); }, 10272, "Nil pointer occured - Native error: 10272"));
  f.Table->FieldManager()->AssignFieldDefs(TKDXFieldDefs());
  EXPECT_TRUE(RaisesKDXError([&] { f.Table->InitRecordLayout(f.Cursor); }, 10131,
              "Error creating table - no fields were specified - Native error: 10131"));
}

TEST(KDXDatabaseData, TablesAreFoundByNameIgnoringCase) {
  testing::TestDatabaseData database;
  testing::MemoryPageStore store(512);
  TKDXFieldDefs fields;
  MakeFields(fields, {{"A", aftInteger}});
  TKDXTableData* table = database.AdoptTableData(std::make_unique<testing::TestTableData>(&database, fields, &store));
  table->RenameTable("Items", nullptr);
  testing::TestCursor cursor;
  cursor.SetTable(cursor.Session(), "ITEMS");
  EXPECT_EQ(database.FindTableData(cursor), table);
  EXPECT_TRUE(database.TableExists("items"));
  testing::TestSession session;
  database.ConnectSession(&session);
  EXPECT_EQ(session.SessionID(), 0);
  EXPECT_FALSE(database.FreeIfUnused());
  database.DisconnectSession(&session);
  EXPECT_TRUE(database.FreeIfUnused());
  database.FreeTableData(table);
  EXPECT_EQ(database.FindTableData(cursor), nullptr);
}

// Every open table is found by any name SameTextA takes for its own, and by
// no other: names that differ only past a long shared start (the made-up
// names of statement results), case variants, non-ASCII letters that
// upper-case onto ASCII ones, and names changed by a rename or gone with a
// dropped table.
TEST(KDXDatabaseData, TablesAreFoundByEveryNameSameTextTakesForTheirsAndNoOther) {
  testing::TestDatabaseData database;
  testing::MemoryPageStore store(512);
  TKDXFieldDefs fields;
  MakeFields(fields, {{"A", aftInteger}});
  std::vector<TKDXTableData*> tables;
  for (const char* name : {"TEMPORARY_TABLE_{6F9619FF-8B86-D011-B42D-00C04FC964FF}",
                           "TEMPORARY_TABLE_{6F9619FF-8B86-D011-B42D-00C04FC964FE}", "Items", "\xC5\xBF_T",
                           "Gr\xC3\xB6\xC3\x9F" "e", "price list"}) {
    tables.push_back(database.AdoptTableData(std::make_unique<testing::TestTableData>(&database, fields, &store)));
    tables.back()->RenameTable(name, nullptr);
  }
  const std::vector<std::string> probes = {
      "TEMPORARY_TABLE_{6F9619FF-8B86-D011-B42D-00C04FC964FF}", "temporary_table_{6f9619ff-8b86-d011-b42d-00c04fc964fe}",
      "TEMPORARY_TABLE_{6F9619FF-8B86-D011-B42D-00C04FC964FD}", "TEMPORARY_TABLE_", "ITEMS", "items ", "Item",
      "S_T", "s_t", "\xC5\xBF_t", "GR\xC3\x96\xC3\x9F" "E", "Grosse", "PRICE LIST", "price_list", "", "Orders",
      "orders"};
  const auto expectAsSameText = [&](const char* When) {
    for (const std::string& probe : probes) {
      SCOPED_TRACE(std::string(When) + ": " + probe);
      TKDXTableData* expected = nullptr;
      for (const auto& table : database.TableDatas())
        if (!expected && SameTextA(table->TableName(), probe)) expected = table.get();
      testing::TestCursor cursor;
      cursor.SetTable(cursor.Session(), probe);
      EXPECT_EQ(database.FindTableData(cursor), expected);
      EXPECT_EQ(database.TableExists(probe), expected != nullptr);
    }
  };
  expectAsSameText("opened");
  tables[2]->RenameTable("Orders", nullptr);
  tables[5]->RenameTable("PRICE_LIST", nullptr);
  expectAsSameText("renamed");
  testing::TestCursor orders;
  orders.SetTable(orders.Session(), "ORDERS");
  EXPECT_EQ(database.FindTableData(orders), tables[2]);
  database.FreeTableData(tables[0]);
  expectAsSameText("dropped");
  EXPECT_FALSE(database.TableExists("TEMPORARY_TABLE_{6F9619FF-8B86-D011-B42D-00C04FC964FF}"));
  EXPECT_TRUE(database.TableExists("TEMPORARY_TABLE_{6F9619FF-8B86-D011-B42D-00C04FC964FE}"));
}

// A commit of the database passes the caller's flush request down to the
// page store, which alone knows how to make the pages durable.
TEST(KDXDatabaseData, CommitPassesTheFlushRequestDown) {
  struct FlushRecordingStore : testing::MemoryPageStore {
    FlushRecordingStore() : MemoryPageStore(512) {}
    void CommitSession(int32_t SessionID, bool Flush) override {
      Flushes.push_back(Flush);
      MemoryPageStore::CommitSession(SessionID, Flush);
    }
    std::vector<bool> Flushes;
  } store;
  testing::TestDatabaseData database;
  database.SetPageManager(&store);
  database.Commit(0, true);
  database.Commit(0, false);
  EXPECT_EQ(store.Flushes, (std::vector<bool>{true, false}));
}

}  // namespace
}  // namespace orrivane
