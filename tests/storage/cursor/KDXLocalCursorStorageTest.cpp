// The local cursor and session over the real table storage: an in-memory
// table and a table in a database file, each made, filled, changed and read
// back through cursors of two sessions that share the database data.
#include <gtest/gtest.h>

#include "engine/storage/cursor/KDXDatabaseDataRegistry.h"
#include "engine/storage/cursor/KDXLocalCursor.h"
#include "engine/storage/cursor/KDXLocalSession.h"
#include "engine/storage/disk/KDXDiskDatabaseData.h"
#include "engine/storage/memory/KDXMemoryDatabaseData.h"
#include "engine/storage/table/record/KDXRecordBuffer.h"
#include "engine/storage/temporary/KDXTemporaryDatabaseData.h"
#include "tests/storage/cursor/LocalCursorTestSupport.h"
#include "tests/support/ExpectKDXError.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {

using testing::MakeFields;
using testing::OpenCursor;

using Registry = testing::StorageRegistry;
using testing::ConnectSession;

std::string BlobText(TKDXLocalCursor& Cursor) {
  TKDXStream* blob = Cursor.OpenBLOB(2, TKDXLocalBLOBStream::ModeRead, TKDXBLOBRecord::Browsing);
  std::string text(static_cast<size_t>(blob->GetSize()), '\0');
  blob->Read(text.data(), static_cast<int32_t>(text.size()));
  Cursor.CloseBLOB(2);
  return text;
}

// Table Name of fields A (integer), S (string) and B (BLOB), made through a
// cursor of Session.
void CreateTable(TKDXLocalSession& Session, const std::string& Name) {
  TKDXFieldDefs fields;
  MakeFields(fields, {{"A", aftInteger}, {"S", aftString, 10}, {"B", aftBlob}});
  fields.GetFieldDef(2)->SetBlobBlockSize(4096);
  TKDXLocalCursor creator;
  creator.SetTable(&Session, Name);
  creator.CreateTable(fields, TKDXIndexDefs(), TKDXConstraintDefs());
}

// Posts one record per value of A; the record whose A is BlobA gets Blob as
// its BLOB value.
void InsertRows(TKDXLocalSession& Session, const std::string& Name, std::initializer_list<int32_t> Values,
                int32_t BlobA, const std::string& Blob) {
  OpenCursor c(Session, Name);
  c.Open();
  for (int32_t a : Values) {
    c.Cursor.InitRecord(c.Buffer.data(), false);
    c.SetA(a);
    if (a == BlobA)
      c.Cursor.OpenBLOB(2, TKDXLocalBLOBStream::ModeWrite, TKDXBLOBRecord::Inserting)
          ->Write(Blob.data(), static_cast<int32_t>(Blob.size()));
    c.Cursor.CloseBLOB(2);
    c.Cursor.Post(true);
    ASSERT_EQ(c.Cursor.Result(), crOK);
  }
}

TEST(KDXLocalCursorStorage, MemoryAndDiskTablesThroughCursorsOfTwoSessions) {
  for (const std::string database : {"MEMORY", "DISK"}) {
    SCOPED_TRACE(database);
    testing::TempDir dir;
    Registry registry;
    std::string file = dir.File("help.db");
    if (database == "DISK") {
      TKDXLocalSession creator;
      creator.SetDatabaseName("DISK");
      creator.SetDatabaseFileName(file);
      creator.CreateDatabase();
    }
    auto first = ConnectSession(database, file);
    auto second = ConnectSession(database, file);
    ASSERT_EQ(first->DatabaseData(), second->DatabaseData());
    CreateTable(*first, "TOPICS");
    InsertRows(*first, "TOPICS", {3, 1, 2}, 2, "page two");
    OpenCursor c(*second, "topics");
    c.Open();
    EXPECT_EQ(c.Walk(), (std::vector<int32_t>{3, 1, 2}));
    for (int64_t n = 1; n <= 3; ++n) {
      c.Cursor.SetRecNo(n);
      ASSERT_EQ(c.Cursor.GetRecord(grmCurrent), nrFound);
      EXPECT_EQ(c.Cursor.GetRecNo(), n);
    }
    EXPECT_EQ(BlobText(c.Cursor), "page two");
    EXPECT_FALSE(IsFieldNull(c.Buffer.data(), 2));
    c.Remember();
    c.Cursor.Edit();
    c.SetA(20);
    c.Cursor.Post(false);
    ASSERT_EQ(c.Cursor.Result(), crOK);
    c.Cursor.First();
    ASSERT_EQ(c.Cursor.GetRecord(grmNext), nrFound);
    c.Remember();
    c.Cursor.Delete();
    ASSERT_EQ(c.Cursor.Result(), crOK);
    EXPECT_EQ(c.Walk(), (std::vector<int32_t>{1, 20}));
    EXPECT_EQ(c.Cursor.GetRecordCount(), 2);
    // The record changed through the cursor keeps its BLOB value.
    c.Cursor.SetRecNo(2);
    ASSERT_EQ(c.Cursor.GetRecord(grmCurrent), nrFound);
    EXPECT_EQ(BlobText(c.Cursor), "page two");
  }
}

// A transaction in which a record change failed part-way holds pages that
// nothing may commit: its commit rolls it back whole and says why.
TEST(KDXLocalCursorStorage, ATransactionWithAFailedChangeOnlyRollsBack) {
  testing::TempDir dir;
  Registry registry;
  const std::string file = dir.File("help.db");
  {
    TKDXLocalSession creator;
    creator.SetDatabaseName("DISK");
    creator.SetDatabaseFileName(file);
    creator.CreateDatabase();
  }
  auto session = ConnectSession("DISK", file);
  CreateTable(*session, "TOPICS");
  OpenCursor c(*session, "TOPICS");
  c.Open();
  auto insert = [&](int32_t A) {
    c.Cursor.InitRecord(c.Buffer.data(), false);
    c.SetA(A);
    c.Cursor.Post(true);
    ASSERT_EQ(c.Cursor.Result(), crOK);
  };
  insert(1);
  session->StartTransaction();
  insert(2);
  session->MarkTransactionFailed();  // as a table data marks it
  EXPECT_TRUE(RaisesKDXError([&] { session->Commit(false); }, 10516,
                                       "Cannot commit changes. A change of the transaction failed and the transaction was rolled back - Native error: 10516"));
  EXPECT_FALSE(session->InTransaction());
  EXPECT_FALSE(session->TransactionFailed());
  EXPECT_EQ(c.Walk(), (std::vector<int32_t>{1}));
  // The next transaction starts clean and commits.
  session->StartTransaction();
  insert(3);
  session->Commit(false);
  EXPECT_EQ(c.Walk(), (std::vector<int32_t>{1, 3}));
}

// A temporary table through cursors of two sessions: records and BLOB
// values come back in order with their record numbers,
// and changes of stored records are refused with their results.
TEST(KDXLocalCursorStorage, TemporaryTablesThroughCursors) {
  Registry registry;
  auto first = ConnectSession("TEMP", "");
  auto second = ConnectSession("TEMP", "");
  ASSERT_EQ(first->DatabaseData(), second->DatabaseData());
  CreateTable(*first, "RESULT");
  InsertRows(*first, "RESULT", {5, 7, 6}, 7, "seven");
  OpenCursor c(*second, "result");
  c.Open();
  EXPECT_EQ(c.Walk(), (std::vector<int32_t>{5, 7, 6}));
  for (int64_t n = 3; n >= 1; --n) {
    c.Cursor.SetRecNo(n);
    ASSERT_EQ(c.Cursor.GetRecord(grmCurrent), nrFound);
    EXPECT_EQ(c.Cursor.GetRecNo(), n);
  }
  c.Cursor.SetRecNo(2);
  ASSERT_EQ(c.Cursor.GetRecord(grmCurrent), nrFound);
  EXPECT_EQ(BlobText(c.Cursor), "seven");
  c.Remember();
  c.Cursor.Edit();
  EXPECT_EQ(c.Cursor.Result(), crTemporaryUpdate);
  c.Cursor.Delete();
  EXPECT_EQ(c.Cursor.Result(), crTemporaryDelete);
  EXPECT_EQ(c.Walk(), (std::vector<int32_t>{5, 7, 6}));
}

}  // namespace
}  // namespace orrivane
