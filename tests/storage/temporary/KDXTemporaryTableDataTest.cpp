// Temporary tables through their table data: records kept in memory up to
// the limit and spilled beyond it, read back in order with navigation and
// record numbers across the limit; index pages across the page limit;
// append-only BLOBs, also after EmptyTable; no row of an encrypted
// database's table in a spill file.
#include "engine/storage/temporary/KDXTemporaryTableData.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/stream/KDXMemoryStream.h"
#include "engine/storage/temporary/KDXTemporaryDatabaseData.h"
#include "platform/os/MemoryStatus.h"
#include "tests/storage/StoredTableTestSupport.h"
#include "tests/support/ExpectKDXError.h"
#include "tests/support/ForwardingFileSystem.h"

namespace orrivane {
namespace {

using testing::Coded;
using testing::ReadBlob;
using testing::StoredTable;
using testing::WriteBlob;

// Free memory that gives a limit of five records (of the table below) and
// of five index pages: a tenth of it, in records of RecordSize bytes or in
// 4096-byte pages.
constexpr int64_t FreeMemory = 5 * 4096 * 10;
// An index column that holds its whole field.
constexpr int32_t FullKey = -1;

// Remembers every byte written to the temporary files it hands out.
class TemporaryFilesSpy : public testing::ForwardingFileSystem {
 public:
  int OpenTemporary(std::unique_ptr<File>& Out) override {
    ++TemporaryOpens;
    return ForwardingFileSystem::OpenTemporary(Out);
  }
  int TemporaryOpens = 0;
  std::string Written;

 protected:
  class SpyFile : public testing::ForwardingFile {
   public:
    SpyFile(TemporaryFilesSpy& Owner, std::unique_ptr<File> Inner) : ForwardingFile(std::move(Inner)), FOwner(Owner) {}
    int WriteAt(const void* Buffer, int64_t Position, int64_t Count) override {
      FOwner.Written.append(static_cast<const char*>(Buffer), static_cast<size_t>(Count));
      return ForwardingFile::WriteAt(Buffer, Position, Count);
    }

   private:
    TemporaryFilesSpy& FOwner;
  };
  std::unique_ptr<File> Wrap(std::unique_ptr<File> Inner) override {
    return std::make_unique<SpyFile>(*this, std::move(Inner));
  }
};

std::string Secret(int32_t I) { return "secret row " + std::to_string(1000 + I); }

// The "TEMP" database over the spy file system and five records' worth of
// free memory, with a table of about 3.9 KB records: A, a 1000-byte text S
// with an index (four keys a page) and a filler text P.
struct TempFixture {
  explicit TempFixture(bool KeepRowsInMemory = false, bool WithBlob = false)
      : Memory(FreeMemory), Database(TEnv::System().WithFiles(Files).WithMemory(Memory)) {
    testing::TestCursor creator;
    creator.SetTable(creator.Session(), "Q");
    creator.SetOpenMode({.TemporaryInMemory = KeepRowsInMemory});
    Made = Database.CreateTableData(creator);
    // The table is made by the fixture below through this cursor's flags.
    T = std::make_unique<StoredTable>(
        Database,
        WithBlob ? std::initializer_list<testing::FieldRow>{{"A", aftInteger}, {"S", aftString, 1000},
                                                            {"P", aftString, 2900}, {"M", aftMemo}}
                 : std::initializer_list<testing::FieldRow>{{"A", aftInteger}, {"S", aftString, 1000},
                                                            {"P", aftString, 2900}},
        std::initializer_list<testing::IndexRow>{{"BY_S", "S", FullKey}}, false, Made, KeepRowsInMemory);
  }
  TKDXTemporaryTableData& Table() { return static_cast<TKDXTemporaryTableData&>(*T->Table); }
  void Insert(int32_t I) {
    T->Blank();
    T->SetInt(0, I);
    // Index order is the reverse of insert order.
    T->SetText(1, std::to_string(5000 - I) + " " + Secret(I));
    T->SetText(2, "filler " + Secret(I));
    ASSERT_TRUE(T->Table->InsertRecord(*T->Cursor));
    ASSERT_EQ(T->Cursor->CurrentRecordID(), TKDXTemporaryRecordManager::RecordIDOf(I));
  }

  TemporaryFilesSpy Files;
  FixedMemoryStatus Memory;
  TKDXTemporaryDatabaseData Database;
  TKDXTableData* Made;
  std::unique_ptr<StoredTable> T;
};

std::vector<int32_t> Numbers(int32_t From, int32_t To) {
  std::vector<int32_t> v;
  for (int32_t i = From; From <= To ? i <= To : i >= To; From <= To ? ++i : --i) v.push_back(i);
  return v;
}

std::vector<int32_t> Values(const std::vector<StoredTable::Row>& Rows) {
  std::vector<int32_t> v;
  for (const auto& row : Rows) v.push_back(row.A);
  return v;
}

// Small capacities grow GrowStep records at a time, larger ones by half
// again in whole steps (fixed steps made filling a large result take a
// block per few records); the limit caps the capacity.
TEST(KDXTemporaryRecordManager, MemoryBufferGrowthSteps) {
  struct Case {
    bool InMemory;
    int64_t Free;
    std::vector<int64_t> Capacities;
  };
  const uint8_t record[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  for (const Case& c : {Case{true, FreeMemory, {4, 8, 12, 16, 24, 36, 52}},
                        Case{false, 8 * 30 * 10, {4, 8, 12, 16, 24, 30}}}) {
    FixedMemoryStatus memory(c.Free);
    TKDXTemporaryRecordManager m(TEnv::System().WithMemory(memory), sizeof record, c.InMemory, 4, 2);
    std::vector<int64_t> capacities;
    for (int32_t i = 0; i < 40; ++i) {
      TKDXRecordID id;
      ASSERT_TRUE(m.InsertRecord(1, record, id));
      if (capacities.empty() || capacities.back() != m.MemoryCapacity()) capacities.push_back(m.MemoryCapacity());
    }
    EXPECT_EQ(capacities, c.Capacities) << c.InMemory;
  }
}

// Records written across the memory blocks, past the limit and again after
// taking back the first record of a block come back as written.
TEST(KDXTemporaryRecordManager, RecordsComeBackAcrossBlocksAndTakeBacks) {
  struct Case {
    const char* Name;
    bool InMemory;
    int64_t Free;  // 8-byte records: a tenth of it over 8 is the limit
  };
  auto record = [](int64_t Value) {
    std::array<uint8_t, 8> bytes{};
    std::memcpy(bytes.data(), &Value, sizeof Value);
    return bytes;
  };
  for (const Case& c : {Case{"in memory", true, FreeMemory}, Case{"spilled past 30", false, 8 * 30 * 10}}) {
    SCOPED_TRACE(c.Name);
    FixedMemoryStatus memory(c.Free);
    TKDXTemporaryRecordManager m(TEnv::System().WithMemory(memory), 8, c.InMemory, 4, 2);
    std::vector<int64_t> expected;
    auto insert = [&](int64_t Value) {
      TKDXRecordID id;
      ASSERT_TRUE(m.InsertRecord(1, record(Value).data(), id));
      EXPECT_EQ(TKDXTemporaryRecordManager::RecordNumber(id), static_cast<int64_t>(expected.size()));
      expected.push_back(Value);
    };
    auto takeBack = [&] {
      m.TakeBackInsert(TKDXTemporaryRecordManager::RecordIDOf(static_cast<int64_t>(expected.size()) - 1));
      expected.pop_back();
    };
    // Blocks start at records 0, 4, 8, 12, 16 and 24; the two take-backs
    // empty the block that starts at 24 and reach into the one before.
    for (int64_t i = 0; i < 25; ++i) insert(1000 + i);
    takeBack();
    takeBack();
    for (int64_t i = 0; i < 20; ++i) insert(5000 + i);
    ASSERT_EQ(m.RecordCount(), static_cast<int64_t>(expected.size()));
    for (size_t n = 0; n < expected.size(); ++n) {
      std::array<uint8_t, 8> read{};
      m.ReadRecord(static_cast<int64_t>(n), read.data());
      EXPECT_EQ(read, record(expected[n])) << "record " << n;
    }
  }
}

TEST(KDXTemporaryTableData, RecordsPastTheMemoryLimitComeBackInOrderWithNavigationAndRecordNumbers) {
  TempFixture f;
  StoredTable& t = *f.T;
  for (int32_t i = 0; i < 24; ++i) f.Insert(i);
  TKDXTemporaryRecordManager& records = f.Table().Records();
  ASSERT_EQ(records.MemoryLimit(), 5);
  EXPECT_EQ(records.MemoryCount(), 5);
  EXPECT_TRUE(records.Spilled());
  auto& pages = static_cast<TKDXTemporaryPageManager&>(*t.Table->PageManager());
  ASSERT_EQ(pages.MemoryPageLimit(), 5);
  EXPECT_GT(pages.GetPageCount(), 5);
  EXPECT_TRUE(pages.Spilled());

  EXPECT_EQ(Values(t.Scan()), Numbers(0, 23));
  EXPECT_EQ(Values(t.Scan("", grmPrior)), Numbers(23, 0));
  // The index's pages lie on both sides of the page limit.
  EXPECT_EQ(Values(t.Scan("BY_S")), Numbers(23, 0));
  EXPECT_EQ(Values(t.Scan("BY_S", grmPrior)), Numbers(0, 23));

  // Record numbers and single steps across the limit.
  for (int64_t recNo : {1, 4, 5, 6, 7, 15, 24}) {
    t.Table->SetPhysicalRecNo(*t.Cursor, recNo);
    t.Cursor->MoveToRecord(t.Cursor->CurrentRecordID());
    ASSERT_EQ(t.Table->GetRecord(*t.Cursor, grmCurrent), nrFound);
    EXPECT_EQ(t.Int(0), recNo - 1);
    EXPECT_EQ(t.Text(2), "filler " + Secret(static_cast<int32_t>(recNo - 1)));
    EXPECT_EQ(t.Table->GetPhysicalRecNo(*t.Cursor), recNo);
    const uint8_t next = t.Table->GetRecord(*t.Cursor, grmNext);
    if (recNo == 24) {
      EXPECT_EQ(next, nrEOF);
      continue;
    }
    ASSERT_EQ(next, nrFound);
    EXPECT_EQ(t.Int(0), recNo);
    ASSERT_EQ(t.Table->GetRecord(*t.Cursor, grmPrior), nrFound);
    EXPECT_EQ(t.Int(0), recNo - 1);
  }
  for (int64_t recNo : {0, 1}) {
    t.Table->SetPhysicalRecNo(*t.Cursor, recNo);
    ASSERT_TRUE(t.Read(t.Cursor->CurrentRecordID()));
    EXPECT_EQ(t.Int(0), 0);
  }
  t.Cursor->MoveToRecord(TKDXTemporaryRecordManager::RecordIDOf(24));
  EXPECT_EQ(t.Table->GetRecord(*t.Cursor, grmCurrent), nrNotFound);

  // Records never change.
  ASSERT_TRUE(t.Read(TKDXTemporaryRecordManager::RecordIDOf(7)));
  t.SetInt(0, 700);
  EXPECT_FALSE(t.Table->UpdateRecord(*t.Cursor));
  EXPECT_FALSE(t.Table->DeleteRecord(*t.Cursor));
  EXPECT_EQ(Values(t.Scan()), Numbers(0, 23));
  EXPECT_EQ(t.Table->GetRecordCount(*t.Cursor), 24);
}

TEST(KDXTemporaryTableData, AnEmptiedTableIsReusedWithRecordsAndBlobs) {
  TempFixture f(false, true);
  StoredTable& t = *f.T;
  TKDXTemporaryTableData& table = f.Table();
  for (int round = 0; round < 2; ++round) {
    const int32_t count = round == 0 ? 24 : 9;
    for (int32_t i = 0; i < count; ++i) {
      t.Blank();
      t.SetInt(0, i);
      t.SetText(1, std::to_string(5000 - i));
      WriteBlob(table, *t.Cursor, 3, "first " + std::to_string(i));
      const int64_t before = table.BlobStreamSize();
      WriteBlob(table, *t.Cursor, 3, "value " + std::to_string(i));
      // Both copies stay in the stream; the record names the second.
      EXPECT_EQ(table.BlobStreamSize(),
                before + TKDXTemporaryTableData::BlobHeaderSize + static_cast<int64_t>(("value " + std::to_string(i)).size()));
      if (i == 3) WriteBlob(table, *t.Cursor, 3, "");
      ASSERT_TRUE(table.InsertRecord(*t.Cursor));
    }
    for (int32_t i = 0; i < count; ++i) {
      ASSERT_TRUE(t.Read(TKDXTemporaryRecordManager::RecordIDOf(i)));
      EXPECT_EQ(t.Int(0), i);
      if (i == 3) {
        EXPECT_TRUE(t.IsNull(3));
      } else {
        EXPECT_EQ(ReadBlob(table, *t.Cursor, 3), "value " + std::to_string(i));
      }
    }
    EXPECT_EQ(Values(t.Scan("BY_S")), Numbers(count - 1, 0));
    // Raw data out and in appends a copy that reads the same.
    ASSERT_TRUE(t.Read(TKDXTemporaryRecordManager::RecordIDOf(count - 1)));
    void* data = nullptr;
    int64_t size = 0;
    table.GetBlobData(*t.Cursor, 3, data, size, nullptr);
    ASSERT_NE(data, nullptr);
    table.PutBlobData(*t.Cursor, 3, data, size, nullptr);
    table.FreeBlobData(*t.Cursor, 3, data, size, nullptr);
    EXPECT_EQ(ReadBlob(table, *t.Cursor, 3), "value " + std::to_string(count - 1));

    table.EmptyTable(t.Cursor.get());
    EXPECT_EQ(table.BlobStreamSize(), 0);
    EXPECT_EQ(t.Table->GetRecordCount(*t.Cursor), 0);
    EXPECT_FALSE(table.Records().Spilled());
    EXPECT_TRUE(t.Scan().empty());
    EXPECT_TRUE(t.Scan("BY_S").empty());
  }
}

// A result table gets its index only when it is ordered, after rows came
// (and more may follow). Rows inserted before and after, past the memory
// limit of records and of index pages, all come back in storage and in
// index order, and the session holds no page once the rows are in.
TEST(KDXTemporaryTableData, RowsBeforeAndAfterAnIndexIsAddedComeBackInBothOrders) {
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "rows kept in memory" : "spilled");
    TemporaryFilesSpy files;
    FixedMemoryStatus memory(FreeMemory);
    TKDXTemporaryDatabaseData database(TEnv::System().WithFiles(files).WithMemory(memory));
    StoredTable t(database, {{"A", aftInteger}, {"S", aftString, 1000}, {"P", aftString, 2900}}, {}, false, nullptr,
                  keep);
    auto insert = [&](int32_t I) {
      t.Blank();
      t.SetInt(0, I);
      t.SetText(1, std::to_string(5000 - I));
      t.SetText(2, "filler " + std::to_string(I));
      ASSERT_TRUE(t.Table->InsertRecord(*t.Cursor));
    };
    for (int32_t i = 0; i < 12; ++i) insert(i);
    EXPECT_EQ(Values(t.Scan()), Numbers(0, 11));
    bool created = false;
    std::string name;
    t.Table->GetIndexForFields(*t.Cursor, {"S"}, {"ASC"}, {"CASE"}, created, name);
    ASSERT_TRUE(created);
    for (int32_t i = 12; i < 30; ++i) insert(i);
    EXPECT_EQ(Values(t.Scan()), Numbers(0, 29));
    EXPECT_EQ(Values(t.Scan(name)), Numbers(29, 0));
    EXPECT_EQ(Values(t.Scan(name, grmPrior)), Numbers(0, 29));
    EXPECT_EQ(t.Table->GetRecordCount(*t.Cursor), 30);
    EXPECT_NO_THROW(t.Table->PageManager()->CommitSession(t.Cursor->SessionID()));
  }
}

// A spill of an ordinary temporary table holds its rows, index keys and
// BLOB values enciphered, never as they are; a table whose creator keeps
// the rows in memory makes no spill file at all, for records, index pages
// or BLOBs.
TEST(KDXTemporaryTableData, RowsOfAnEncryptedDatabaseNeverReachASpillFile) {
  for (bool keep : {false, true}) {
    TempFixture f(keep, true);
    StoredTable& t = *f.T;
    for (int32_t i = 0; i < 24; ++i) {
      t.Blank();
      t.SetInt(0, i);
      t.SetText(1, std::to_string(5000 - i) + " " + Secret(i));
      t.SetText(2, "filler " + Secret(i));
      WriteBlob(*t.Table, *t.Cursor, 3, std::string(100000, 'b') + Secret(i));
      ASSERT_TRUE(t.Table->InsertRecord(*t.Cursor));
    }
    EXPECT_EQ(Values(t.Scan()), Numbers(0, 23)) << keep;
    EXPECT_EQ(Values(t.Scan("BY_S")), Numbers(23, 0)) << keep;
    ASSERT_TRUE(t.Read(TKDXTemporaryRecordManager::RecordIDOf(20)));
    EXPECT_EQ(ReadBlob(*t.Table, *t.Cursor, 3), std::string(100000, 'b') + Secret(20));
    if (keep) {
      EXPECT_EQ(f.Files.TemporaryOpens, 0);
      EXPECT_EQ(f.Files.Written.find("secret row"), std::string::npos);
    } else {
      // The spill files receive rows (those written out of the pending
      // buffer), index keys and BLOB values, none of them in the clear.
      EXPECT_GE(f.Files.TemporaryOpens, 3);
      EXPECT_GT(f.Files.Written.size(), 24u * 100000u);
      EXPECT_EQ(f.Files.Written.find("filler " + Secret(10)), std::string::npos);
      EXPECT_EQ(f.Files.Written.find("4980 " + Secret(20)), std::string::npos);
      EXPECT_EQ(f.Files.Written.find(std::string(100, 'b') + Secret(20)), std::string::npos);
      EXPECT_EQ(f.Files.Written.find("secret row"), std::string::npos);
    }
  }
}

TEST(KDXTemporaryTableData, TheTempDatabaseAndItsRefusals) {
  TKDXTemporaryDatabaseData database(TEnv::System());
  EXPECT_EQ(database.DatabaseFileName(), "TEMP");
  EXPECT_EQ(database.GetNextObjectID(), 1);
  testing::TestCursor cursor;
  cursor.SetTable(cursor.Session(), "BARE");
  TKDXTableData* bare = database.CreateTableData(cursor);
  const std::vector<std::pair<int32_t, std::function<void()>>> nilRecords{
      {10134, [&] { bare->InsertRecord(cursor); }},
      {10136, [&] { bare->SetPhysicalRecNo(cursor, 1); }},
      {10137, [&] { bare->GetPhysicalRecNo(cursor); }},
      {10133, [&] { bare->GetRecordCount(cursor); }},
  };
  for (const auto& [code, call] : nilRecords)
    EXPECT_TRUE(RaisesKDXError(call, code, Coded("Nil pointer occured", code))) << code;
  EXPECT_TRUE(RaisesKDXError([&] { bare->CreateTable(cursor, TKDXFieldDefs(), TKDXIndexDefs(), TKDXConstraintDefs()); },
                             10132, Coded("Error creating table - no fields were specified", 10132)));

  // A table without BLOB fields has no BLOB stream.
  StoredTable t(database, {{"A", aftInteger}});
  TKDXMemoryStream value;
  value.SetModified(true);
  value.Write("x", 1);
  const std::vector<std::pair<int32_t, std::function<void()>>> noStream{
      {10144, [&] { t.Table->WriteBlob(*t.Cursor, 0, value); }},
      {10140, [&] { t.Table->OpenBlob(*t.Cursor, false, 0, 1); }},
      {10506, [&] { t.Table->PutBlobData(*t.Cursor, 0, "x", 1, nullptr); }},
  };
  for (const auto& [code, call] : noStream)
    EXPECT_TRUE(RaisesKDXError(call, code, Coded("Nil pointer occured", code))) << code;
  {
    const TKDXCursorBufferSwap none(*t.Cursor, nullptr);
    EXPECT_TRUE(RaisesKDXError([&] { t.Table->InsertRecord(*t.Cursor); }, 10135, Coded("Nil pointer occured", 10135)));
  }
  bare->DeleteTable(nullptr, false);
  EXPECT_EQ(database.TableDatas().size(), 1u);
}

}  // namespace
}  // namespace orrivane
