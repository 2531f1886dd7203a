// Memory tables through their table data: the "MEMORY" database, records and
// indexes kept in step under random changes and under failures, BLOB blocks
// owned by exactly one record, and tables that outlive their cursors.
#include "engine/storage/memory/KDXMemoryTableData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "engine/foundation/stream/KDXMemoryStream.h"
#include "engine/storage/memory/KDXMemoryDatabaseData.h"
#include "engine/storage/page/KDXPage.h"
#include "tests/storage/StoredTableTestSupport.h"
#include "tests/support/ExpectKDXError.h"

namespace orrivane {
namespace {

using testing::Coded;
using testing::ReadBlob;
using testing::StoredTable;
using testing::WriteBlob;

std::string NilPointer(int32_t Code) { return Coded("Nil pointer occured", Code); }

// (value of one field, slot) of every record, by index order or sorted.
using KeyedRows = std::vector<std::pair<int32_t, int32_t>>;

KeyedRows InIndexOrder(StoredTable& T, const std::string& Index, int32_t FieldNo) {
  KeyedRows rows;
  T.Cursor->SetIndexID(T.IndexID(Index));
  T.Cursor->MoveToBof();
  while (T.Table->GetRecord(*T.Cursor, grmNext) == nrFound)
    rows.emplace_back(T.Int(FieldNo), T.Cursor->CurrentRecordID().PageNo);
  T.Cursor->SetIndexID(-1);
  return rows;
}

KeyedRows InSlotOrder(StoredTable& T, int32_t FieldNo) {
  KeyedRows rows;
  T.Cursor->SetIndexID(-1);
  T.Cursor->MoveToBof();
  while (T.Table->GetRecord(*T.Cursor, grmNext) == nrFound)
    rows.emplace_back(T.Int(FieldNo), T.Cursor->CurrentRecordID().PageNo);
  return rows;
}

// Every index holds exactly one entry per record, with the record's key, in
// key order.
void ExpectIndexesMatchRecords(StoredTable& T, const std::vector<std::pair<std::string, int32_t>>& Indexes) {
  for (const auto& [name, field] : Indexes) {
    KeyedRows byIndex = InIndexOrder(T, name, field);
    KeyedRows bySlot = InSlotOrder(T, field);
    EXPECT_TRUE(std::is_sorted(byIndex.begin(), byIndex.end(),
                               [](const auto& X, const auto& Y) { return X.first < Y.first; }))
        << name;
    std::sort(byIndex.begin(), byIndex.end());
    std::sort(bySlot.begin(), bySlot.end());
    EXPECT_EQ(byIndex, bySlot) << name;

  }
}

struct Model {
  std::map<int32_t, std::pair<int32_t, int32_t>> Records;  // slot -> (A, C)
};

TEST(KDXMemoryTableData, RandomChangesMatchAMapModelAcrossEmptyTable) {
  TKDXMemoryDatabaseData database(TEnv::System());
  StoredTable t(database, {{"A", aftInteger}, {"C", aftInteger}}, {{"BY_A", "A"}, {"BY_C", "C"}});
  Model model;
  std::mt19937 random(20261213);
  auto pick = [&] {
    auto it = model.Records.begin();
    std::advance(it, std::uniform_int_distribution<size_t>(0, model.Records.size() - 1)(random));
    return it->first;
  };
  auto check = [&] {
    KeyedRows expected;
    for (const auto& [slot, values] : model.Records) expected.emplace_back(values.first, slot);
    ASSERT_EQ(InSlotOrder(t, 0), expected);
    ASSERT_EQ(t.Table->GetRecordCount(*t.Cursor), static_cast<int64_t>(model.Records.size()));
    ExpectIndexesMatchRecords(t, {{"BY_A", 0}, {"BY_C", 1}});
    if (model.Records.empty()) return;
    // Record numbers in slot order, both ways.
    const int64_t n = std::uniform_int_distribution<int64_t>(1, static_cast<int64_t>(model.Records.size()))(random);
    t.Table->SetPhysicalRecNo(*t.Cursor, n);
    EXPECT_EQ(t.Cursor->CurrentRecordID().PageNo, std::next(model.Records.begin(), n - 1)->first);
    EXPECT_EQ(t.Table->GetPhysicalRecNo(*t.Cursor), n);
  };
  size_t largest = 0;
  for (int step = 0; step < 4000; ++step) {
    if (step == 2500) {
      t.Table->EmptyTable(t.Cursor.get());
      model.Records.clear();
      check();
    }
    const int op = std::uniform_int_distribution<int>(0, 99)(random);
    const int32_t a = std::uniform_int_distribution<int32_t>(0, 300)(random);
    const int32_t c = std::uniform_int_distribution<int32_t>(-50, 50)(random);
    if (model.Records.empty() || op < 64) {
      const int32_t slot = model.Records.empty() ? 0 : model.Records.rbegin()->first + 1;
      t.Blank();
      t.SetInt(0, a);
      t.SetInt(1, c);
      ASSERT_TRUE(t.Table->InsertRecord(*t.Cursor));
      ASSERT_EQ(t.Cursor->CurrentRecordID(), (TKDXRecordID{slot, 0}));
      model.Records[slot] = {a, c};
    } else if (op < 80) {
      const int32_t slot = pick();
      ASSERT_TRUE(t.Read({slot, 0}));
      t.SetInt(0, a);
      t.SetInt(1, c);
      ASSERT_TRUE(t.Table->UpdateRecord(*t.Cursor));
      model.Records[slot] = {a, c};
    } else {
      const int32_t slot = pick();
      ASSERT_TRUE(t.Read({slot, 0}));
      ASSERT_TRUE(t.Table->DeleteRecord(*t.Cursor));
      model.Records.erase(slot);
      // The next record becomes current, else the prior one, else none.
      auto next = model.Records.upper_bound(slot);
      if (next == model.Records.end() && !model.Records.empty()) --next;
      if (next == model.Records.end()) {
        EXPECT_TRUE(t.Cursor->Bof());
      } else {
        EXPECT_FALSE(t.Cursor->Bof() || t.Cursor->Eof());
        EXPECT_EQ(t.Cursor->CurrentRecordID().PageNo, next->first);
      }
    }
    largest = std::max(largest, model.Records.size());
    if (step % 500 == 499) check();
  }
  check();
  EXPECT_GT(largest, 1000u);
}

// A memory page store whose next page allocation fails when armed (memory
// that cannot be had while an index grows), or whose FailGetIn-th page
// access from now fails.
class FaultyMemoryPages : public TKDXMemoryPageManager {
 public:
  FaultyMemoryPages() : TKDXMemoryPageManager(TEnv::System()) {}
  void AllocatePage(TKDXPage& Page) override {
    if (Armed) {
      Armed = false;
      throw EKDXException(12345, "Injected page fault");
    }
    TKDXMemoryPageManager::AllocatePage(Page);
  }
  TKDXPageHandle GetPage(int32_t SessionID, int32_t PageNo, bool Revalidate, uint16_t PageType) override {
    if (FailGetIn > 0 && --FailGetIn == 0) throw EKDXException(12345, "Injected page fault");
    return TKDXMemoryPageManager::GetPage(SessionID, PageNo, Revalidate, PageType);
  }
  bool Armed = false;
  int32_t FailGetIn = 0;
};

struct FaultyTable {
  FaultyTable() : Database(TEnv::System()) {
    auto pages = std::make_unique<FaultyMemoryPages>();
    Pages = pages.get();
    TKDXTableData* made = Database.AdoptTableData(std::make_unique<TKDXMemoryTableData>(
        &Database, "T", TKDXMemoryDatabaseData::TableGrowStep, std::move(pages)));
    T = std::make_unique<StoredTable>(
        Database, std::initializer_list<testing::FieldRow>{
            {"A", aftInteger}, {"C", aftInteger}, {"S", aftString, 150}, {"M", aftMemo}},
        std::initializer_list<testing::IndexRow>{{"BY_A", "A"}, {"BY_S", "S"}}, false, made);
  }
  TKDXMemoryDatabaseData Database;
  FaultyMemoryPages* Pages;
  std::unique_ptr<StoredTable> T;
};

// Every insert, update and delete runs first with the next page allocation
// failing: when that makes it fail part-way (an index page split; the long
// keys of S split pages often), the result is false, the records are as
// before and every index matches them; run again it succeeds.
TEST(KDXMemoryTableData, ChangesThatFailPartWayLeaveRecordsAndIndexesInStep) {
  FaultyTable f;
  StoredTable& t = *f.T;
  // S orders as C does.
  auto setC = [&](int32_t C) {
    t.SetInt(1, C);
    std::string s = std::to_string(2000000 + C);
    t.SetText(2, s + std::string(140, 'x'));
  };
  const std::vector<std::pair<std::string, int32_t>> indexes{{"BY_A", 0}, {"BY_S", 1}};
  auto records = [&] { return std::make_pair(InSlotOrder(t, 0), InSlotOrder(t, 1)); };
  int failures = 0;
  // Tries Change with a failing allocation, then without.
  auto twice = [&](const std::function<void()>& Prepare, const std::function<bool()>& Change) {
    auto before = records();
    const int64_t count = t.Table->GetRecordCount(*t.Cursor);
    Prepare();
    f.Pages->Armed = true;
    const bool done = Change();
    const bool faulted = !f.Pages->Armed;
    f.Pages->Armed = false;
    if (done) return;
    ASSERT_TRUE(faulted);
    ++failures;
    EXPECT_EQ(t.Table->IndexManager()->LastErrorCode(), 12345);
    EXPECT_EQ(t.Table->IndexManager()->LastErrorMessage(), Coded("Injected page fault", 12345));
    EXPECT_EQ(records(), before);
    EXPECT_EQ(t.Table->GetRecordCount(*t.Cursor), count);
    ExpectIndexesMatchRecords(t, indexes);
    Prepare();
    ASSERT_TRUE(Change());
  };
  auto insert = [&](int32_t A, int32_t C) {
    const int32_t next = static_cast<int32_t>(t.Table->GetRecordCount(*t.Cursor));
    twice(
        [&] {
          t.Blank();
          t.SetInt(0, A);
          setC(C);
        },
        [&] { return t.Table->InsertRecord(*t.Cursor); });
    // A failed insert gave its slot back.
    EXPECT_EQ(t.Cursor->CurrentRecordID(), (TKDXRecordID{next, 0}));
  };
  for (int32_t i = 0; i < 400; ++i) insert((i * 37) % 400, 400 - i);
  const int insertFailures = failures;
  for (int32_t slot = 0; slot < 400; slot += 2) {
    twice(
        [&] {
          ASSERT_TRUE(t.Read({slot, 0}));
          t.SetInt(0, 1000 + slot);
          setC(-1 - slot);
        },
        [&] { return t.Table->UpdateRecord(*t.Cursor); });
  }
  const int updateFailures = failures - insertFailures;
  for (int32_t slot = 1; slot < 400; slot += 3) {
    twice([&] { ASSERT_TRUE(t.Read({slot, 0})); }, [&] { return t.Table->DeleteRecord(*t.Cursor); });
  }
  ExpectIndexesMatchRecords(t, indexes);
  EXPECT_EQ(t.Table->GetRecordCount(*t.Cursor), 400 - 133);

  // A delete failed at each of its page accesses in turn keeps the record,
  // its index entries and its BLOB value.
  auto& table = static_cast<TKDXMemoryTableData&>(*t.Table);
  ASSERT_TRUE(t.Read({398, 0}));
  WriteBlob(table, *t.Cursor, 3, "kept");
  ASSERT_TRUE(table.UpdateRecord(*t.Cursor));
  const int32_t blocks = table.BlobBlockCount();
  int deleteFailures = 0;
  for (int32_t n = 1;; ++n) {
    auto before = records();
    ASSERT_TRUE(t.Read({398, 0}));
    f.Pages->FailGetIn = n;
    const bool done = table.DeleteRecord(*t.Cursor);
    f.Pages->FailGetIn = 0;
    if (done) break;
    ++deleteFailures;
    EXPECT_EQ(records(), before);
    ExpectIndexesMatchRecords(t, indexes);
    ASSERT_TRUE(t.Read({398, 0}));
    EXPECT_EQ(ReadBlob(table, *t.Cursor, 3), "kept");
    EXPECT_EQ(table.BlobBlockCount(), blocks);
  }
  EXPECT_GT(deleteFailures, 0);
  EXPECT_EQ(table.BlobBlockCount(), blocks - 1);
  EXPECT_GT(insertFailures, 2);
  EXPECT_GT(updateFailures, 1);
}

// ---- BLOBs ----

TEST(KDXMemoryTableData, BlobBlocksBelongToOneRecordThroughEditsCancelsAndDeletes) {
  TKDXMemoryDatabaseData database(TEnv::System());
  StoredTable t(database, {{"A", aftInteger}, {"M", aftMemo}});
  auto& table = static_cast<TKDXMemoryTableData&>(*t.Table);
  testing::TestCursor& cursor = *t.Cursor;
  const std::string long1(300000, 'x');

  t.Blank();
  t.SetInt(0, 1);
  WriteBlob(table, cursor, 1, long1);
  ASSERT_TRUE(table.InsertRecord(cursor));
  const TKDXRecordID first = cursor.CurrentRecordID();
  EXPECT_EQ(table.BlobBlockCount(), 1);

  // Another reader holds a copy of the record.
  testing::TestCursor reader(&table);
  reader.MoveToRecord(first);
  ASSERT_EQ(table.GetRecord(reader, grmCurrent), nrFound);

  // An edit writes a new value, then is cancelled: only its own block goes.
  ASSERT_TRUE(t.Read(first));
  WriteBlob(table, cursor, 1, "edited");
  EXPECT_EQ(table.BlobBlockCount(), 2);
  table.FreeBlobFields(cursor.CurrentRecordBuffer());
  EXPECT_EQ(table.BlobBlockCount(), 1);
  EXPECT_EQ(ReadBlob(table, reader, 1), long1);
  ASSERT_TRUE(t.Read(first));
  EXPECT_EQ(ReadBlob(table, cursor, 1), long1);

  // An edit that is posted: the replaced block goes after the rewrite, and
  // the reader's stale copy meets a coded error instead of freed memory.
  WriteBlob(table, cursor, 1, "second");
  WriteBlob(table, cursor, 1, "third");  // the edit's own earlier block goes at once
  EXPECT_EQ(table.BlobBlockCount(), 2);
  ASSERT_TRUE(table.UpdateRecord(cursor));
  EXPECT_EQ(table.BlobBlockCount(), 1);
  EXPECT_TRUE(RaisesKDXError([&] { ReadBlob(table, reader, 1); }, 10112, NilPointer(10112)));
  void* data = nullptr;
  int64_t size = 0;
  EXPECT_TRUE(RaisesKDXError([&] { table.GetBlobData(reader, 1, data, size, nullptr); }, 10511,
                             NilPointer(10511)));
  ASSERT_EQ(table.GetRecord(reader, grmCurrent), nrFound);
  EXPECT_EQ(ReadBlob(table, reader, 1), "third");

  // A record inserted from a copy of another record's buffer gets a block of
  // its own: deleting the first leaves the copy's value.
  std::vector<uint8_t> copy(reader.Buffer);
  TKDXRecordID second;
  {
    const TKDXCursorBufferSwap lend(cursor, copy.data());
    ASSERT_TRUE(table.InsertRecord(cursor));
    second = cursor.CurrentRecordID();
  }
  EXPECT_EQ(table.BlobBlockCount(), 2);
  ASSERT_TRUE(t.Read(first));
  ASSERT_TRUE(table.DeleteRecord(cursor));
  EXPECT_EQ(table.BlobBlockCount(), 1);
  ASSERT_TRUE(t.Read(second));
  EXPECT_EQ(ReadBlob(table, cursor, 1), "third");

  // Raw data out and in: the image round-trips into a new value.
  table.GetBlobData(cursor, 1, data, size, nullptr);
  ASSERT_NE(data, nullptr);
  table.PutBlobData(cursor, 1, data, size, nullptr);
  table.FreeBlobData(cursor, 1, data, size, nullptr);
  ASSERT_TRUE(table.UpdateRecord(cursor));
  EXPECT_EQ(ReadBlob(table, cursor, 1), "third");
  EXPECT_EQ(table.BlobBlockCount(), 1);

  // An empty value is NULL and holds no block; opening for writing starts empty.
  WriteBlob(table, cursor, 1, "");
  EXPECT_TRUE(t.IsNull(1));
  ASSERT_TRUE(table.UpdateRecord(cursor));
  EXPECT_EQ(table.BlobBlockCount(), 0);
  EXPECT_EQ(table.OpenBlob(cursor, false, 1, 0)->GetSize(), 0);
  ASSERT_TRUE(table.DeleteRecord(cursor));
  EXPECT_EQ(table.BlobBlockCount(), 0);
  table.RemoveCursor(&reader);
}

// A record rewritten again and again from fresh buffers, as any caller may
// write it: each replaced value's block goes, and so does the value of a
// field the buffer leaves NULL.
TEST(KDXMemoryTableData, ValuesReplacedOrNulledFromFreshBuffersLeaveNoBlockBehind) {
  TKDXMemoryDatabaseData database(TEnv::System());
  StoredTable t(database, {{"A", aftInteger}, {"M", aftMemo}});
  auto& table = static_cast<TKDXMemoryTableData&>(*t.Table);
  testing::TestCursor& cursor = *t.Cursor;
  t.Blank();
  t.SetInt(0, 1);
  WriteBlob(table, cursor, 1, std::string(5000, 'a'));
  ASSERT_TRUE(table.InsertRecord(cursor));
  const TKDXRecordID id = cursor.CurrentRecordID();
  for (int32_t round = 0; round < 40; ++round) {
    t.Blank();
    t.SetInt(0, 1);
    const bool value = round % 2 == 0;
    if (value) WriteBlob(table, cursor, 1, std::string(5000 + round, 'b'));
    cursor.MoveToRecord(id);
    ASSERT_TRUE(table.UpdateRecord(cursor)) << round;
    EXPECT_EQ(table.BlobBlockCount(), value ? 1 : 0) << round;
    ASSERT_TRUE(t.Read(id));
    EXPECT_EQ(t.IsNull(1) ? std::string() : ReadBlob(table, cursor, 1), value ? std::string(5000 + round, 'b') : "")
        << round;
  }
}

// ---- the database and table lifetime ----

TEST(KDXMemoryTableData, TablesWithIndexesAutoincDefaultsAndBlobsOutliveTheirLastCursor) {
  TKDXMemoryDatabaseData database(TEnv::System());
  EXPECT_EQ(database.DatabaseFileName(), "MEMORY");
  EXPECT_EQ(database.PageManager(), nullptr);
  EXPECT_EQ(database.GetNextObjectID(), 1);
  {
    StoredTable t(database, {{"ID", aftAutoIncInteger}, {"N", aftInteger}, {"M", aftBlob}}, {{"BY_N", "N"}});
    TKDXVariant fortyTwo;
    fortyTwo.SetAsInteger(42);
    testing::EditFields(*t.Table->FieldManager(), [&](TKDXFieldDefs& Defs) { Defs.GetFieldDef(1)->SetDefaultValue(fortyTwo); });
    for (int i = 0; i < 3; ++i) {
      t.Blank();
      t.Table->FieldManager()->ApplyDefaultValues(nullptr, t.Cursor->CurrentRecordBuffer());
      t.Table->FieldManager()->AssignAutoincValues(nullptr, t.Cursor->CurrentRecordBuffer());
      if (i == 1) t.SetInt(1, 7);
      WriteBlob(*t.Table, *t.Cursor, 2, "blob " + std::to_string(i));
      ASSERT_TRUE(t.Table->InsertRecord(*t.Cursor));
    }
    t.Table->RemoveCursor(t.Cursor.get());
    t.Cursor.reset();
  }
  // No cursor is left; the table is found again with everything it held.
  testing::TestCursor finder;
  finder.SetTable(finder.Session(), "t");
  TKDXTableData* table = database.FindTableData(finder);
  ASSERT_NE(table, nullptr);
  testing::TestCursor cursor(table);
  cursor.SetTable(cursor.Session(), "T");
  table->AddCursor(&cursor);
  EXPECT_EQ(table->GetLastAutoincValue(0, nullptr), 3);
  EXPECT_EQ(table->FieldManager()->FieldDefs().GetFieldDef(1)->DefaultValue().GetAsInteger(), 42);
  std::vector<std::pair<int32_t, int32_t>> byN;
  cursor.SetIndexID(table->IndexManager()->IndexDefs().FindIndexByName("BY_N")->ObjectID());
  cursor.MoveToBof();
  while (table->GetRecord(cursor, grmNext) == nrFound) {
    int32_t id = 0, n = 0;
    GetFieldData(0, cursor.TableFieldDefs(), &id, cursor.CurrentRecordBuffer());
    GetFieldData(1, cursor.TableFieldDefs(), &n, cursor.CurrentRecordBuffer());
    byN.emplace_back(n, id);
    EXPECT_EQ(ReadBlob(*table, cursor, 2), "blob " + std::to_string(id - 1));
  }
  EXPECT_EQ(byN, (std::vector<std::pair<int32_t, int32_t>>{{7, 2}, {42, 1}, {42, 3}}));

  // Deleting or shutting down with a cursor open is refused; closing the
  // database with one open is not an error.
  const char* open = "Cannot delete table 'T'. Table is open by another dataset";
  EXPECT_TRUE(RaisesKDXError([&] { table->DeleteTable(nullptr, false); }, 20017, Coded(open, 20017)));
  EXPECT_TRUE(RaisesKDXError([&] { database.Shutdown(); }, 20017, Coded(open, 20017)));
  EXPECT_EQ(database.TableDatas().size(), 1u);
  table->RemoveCursor(&cursor);
  database.Shutdown();
  EXPECT_TRUE(database.TableDatas().empty());
  EXPECT_EQ(database.FindTableData(finder), nullptr);
}

TEST(KDXMemoryTableData, ClosingTheDatabaseWithCursorsOpenDoesNotRaise) {
  auto database = std::make_unique<TKDXMemoryDatabaseData>(TEnv::System());
  StoredTable t(*database, {{"A", aftInteger}, {"M", aftBlob}}, {{"BY_A", "A"}});
  t.Blank();
  WriteBlob(*t.Table, *t.Cursor, 1, "kept until the end");
  ASSERT_TRUE(t.Table->InsertRecord(*t.Cursor));
  EXPECT_NO_THROW(database.reset());
}

TEST(KDXMemoryTableData, RefusalsCarryTheirCodes) {
  TKDXMemoryDatabaseData database(TEnv::System());
  testing::TestCursor cursor;
  cursor.SetTable(cursor.Session(), "EMPTY");
  TKDXTableData* bare = database.CreateTableData(cursor);
  const std::vector<std::pair<int32_t, std::function<void()>>> nilRecords{
      {10010, [&] { bare->InsertRecord(cursor); }},       {10013, [&] { bare->DeleteRecord(cursor); }},
      {10014, [&] { bare->UpdateRecord(cursor); }},       {10074, [&] { bare->SetPhysicalRecNo(cursor, 1); }},
      {10033, [&] { bare->GetPhysicalRecNo(cursor); }},   {10009, [&] { bare->GetRecordCount(cursor); }},
  };
  for (const auto& [code, call] : nilRecords) EXPECT_TRUE(RaisesKDXError(call, code, NilPointer(code))) << code;
  EXPECT_TRUE(RaisesKDXError([&] { bare->CreateTable(cursor, TKDXFieldDefs(), TKDXIndexDefs(), TKDXConstraintDefs()); },
                             10025, Coded("Error creating table - no fields were specified", 10025)));

  StoredTable t(database, {{"A", aftInteger}, {"M", aftBlob}});
  {
    const TKDXCursorBufferSwap none(*t.Cursor, nullptr);
    EXPECT_TRUE(RaisesKDXError([&] { t.Table->InsertRecord(*t.Cursor); }, 10018, NilPointer(10018)));
    EXPECT_TRUE(RaisesKDXError([&] { t.Table->UpdateRecord(*t.Cursor); }, 10017, NilPointer(10017)));
  }
  testing::EditFields(*t.Table->FieldManager(), [](TKDXFieldDefs& Defs) { Defs.GetFieldDef(1)->SetBlobBlockSize(0); });
  EXPECT_TRUE(RaisesKDXError([&] { t.Table->OpenBlob(*t.Cursor, false, 1, 0); }, 10420,
                             Coded("Stream block size = 0 is not allowed", 10420)));
}

}  // namespace
}  // namespace orrivane
