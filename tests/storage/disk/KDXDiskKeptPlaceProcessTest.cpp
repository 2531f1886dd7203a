// A unique check keeps the place it found for the insert that follows. In a
// file shared by processes another process may commit between the two: the
// place must then be taken as stale, in a plain and in an enciphered file.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "engine/storage/disk/KDXDiskTableData.h"
#include "engine/storage/table/index/KDXBTreeRecordIndex.h"
#include "tests/storage/DiskTableTestSupport.h"
#include "tests/storage/StorageTestSupport.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {

using testing::DiskCursor;
using testing::OpenDatabase;

// The Items table with a unique index on ID as well.
void MakeKeyedItemDefs(TKDXFieldDefs& Fields, TKDXIndexDefs& Indexes) {
  testing::MakeItemDefs(Fields, Indexes);
  TKDXIndexDef* byID = Indexes.AddIndexDef();
  byID->SetName("BY_ID");
  byID->SetColumnsFromLists({"ID"}, {""}, {""});
  byID->SetUnique(true);
}

TKDXBTreeRecordIndex& ByID(TKDXDiskTableData& Table) {
  TKDXBaseIndexManager& indexes = *Table.IndexManager();
  const TKDXIndexDef* def = indexes.IndexDefs().GetIndexDef(1);
  return static_cast<TKDXBTreeRecordIndex&>(indexes.GetIndex(def->ObjectID()));
}

// Creates the file Name with the keyed Items table, enciphered with Key.
void CreateKeyedItems(const std::string& Name, const TKDXPassword& Key, const TKDXFieldDefs& Fields,
                      const TKDXIndexDefs& Indexes) {
  TKDXDiskDatabaseData creator(TEnv::System());
  creator.SetDatabaseFileName(Name);
  creator.SetPassword(Key);
  creator.CreateDatabase();
  OpenDatabase db(TEnv::System(), Name, false, Key);
  DiskCursor cursor(&db.Session, "Items", Fields);
  TKDXDiskTableData table(&db.Db, "Items");
  table.CreateTable(cursor, Fields, Indexes, TKDXConstraintDefs());
}

// Puts row ID's values (without a note) into the cursor's buffer: what a
// check or an insert of an index entry reads.
void PutKey(TKDXDiskTableData& Table, DiskCursor& Cursor, int32_t ID) {
  testing::PutItem(Table, Cursor, ID, testing::ItemNameOf(ID), {}, false);
  Cursor.MoveToRecord(TKDXRecordID{1, 0});
}

// The file opened, filled with the rows 10, 20 .. 2000 (a few leaves, the
// checked key inside one of them), and a key passed by BY_ID's unique
// check: its place is kept for the insert.
struct Checked {
  OpenDatabase Db;
  DiskCursor Cursor;
  TKDXDiskTableData& Table;
  TKDXBTreeRecordIndex& Index;
  int32_t Session;

  Checked(const std::string& Name, const TKDXPassword& Key, bool MultiUser, const TKDXFieldDefs& Fields, int32_t ID)
      : Db(TEnv::System(), Name, MultiUser, Key),
        Cursor(&Db.Session, "Items", Fields),
        Table(Db.Open(Cursor)),
        Index(ByID(Table)),
        Session(Db.Session.SessionID()) {
    for (int32_t id = 10; id <= 2000; id += 10) testing::InsertItem(Table, Cursor, id);
    PutKey(Table, Cursor, ID);
    EXPECT_TRUE(Index.CheckUniqueKey(Session, Cursor.CurrentRecordBuffer()));
  }
  // Row ID's entry goes into BY_ID alone; the index must stay whole. The
  // change is rolled back.
  void InsertEntry(int32_t ID) {
    PutKey(Table, Cursor, ID);
    Index.InsertEntry(Cursor);
    EXPECT_NO_THROW(Index.CheckIntegrity(Session));
    Table.RollbackChanges(Session, false);
  }
};

TEST(KDXDiskKeptPlaceProcess, AnotherProcessCommitBetweenCheckAndInsertIsSeen) {
  for (const std::string password : {"", "kept-place"}) {
    SCOPED_TRACE(password.empty() ? "plain" : "enciphered");
    testing::TempDir dir;
    const std::string name = dir.File("kept.db");
    const TKDXPassword key{std::string_view(password), 1};
    TKDXFieldDefs fields;
    TKDXIndexDefs indexes;
    MakeKeyedItemDefs(fields, indexes);
    CreateKeyedItems(name, key, fields, indexes);
    Checked checked(name, key, true, fields, 1005);
    // The other process puts a row just before the checked key's place.
    ASSERT_EQ(testing::RunInChild([&] {
                OpenDatabase other(TEnv::System(), name, true, key);
                DiskCursor otherCursor(&other.Session, "Items", fields);
                TKDXDiskTableData& otherTable = other.Open(otherCursor);
                testing::InsertItem(otherTable, otherCursor, 1004);
              }),
              0);
    // The entry must go where the other process's row lets it: after 1004.
    checked.InsertEntry(1005);
  }
}

// A check kept for one key says nothing of where another key goes: an
// insert of another key than the one checked last (the check failed, or the
// insert did not follow it) finds its own place.
TEST(KDXDiskKeptPlaceProcess, AnInsertOfAnotherKeyThanTheCheckedOneFindsItsOwnPlace) {
  testing::TempDir dir;
  const std::string name = dir.File("kept.db");
  TKDXFieldDefs fields;
  TKDXIndexDefs indexes;
  MakeKeyedItemDefs(fields, indexes);
  CreateKeyedItems(name, {}, fields, indexes);
  Checked checked(name, {}, false, fields, 1005);
  checked.InsertEntry(15);
}

}  // namespace
}  // namespace orrivane
