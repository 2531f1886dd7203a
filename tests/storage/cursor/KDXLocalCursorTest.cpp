// The local cursor over map-backed in-memory and temporary table datas:
// navigation and record numbers, record changes with change detection
// between two cursors, the table operations and their errors, BLOB streams.
#include "engine/storage/cursor/KDXLocalCursor.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/foundation/base/KDXExcept.h"
#include "tests/storage/cursor/LocalCursorTestSupport.h"
#include "tests/support/ExpectKDXError.h"

namespace orrivane {
namespace {

using testing::ConnectSession;
using testing::MakeFields;
using testing::OpenCursor;
using testing::ScopedRegistry;

using testing::Coded;

// Holds a ManualClock, a registry built over that clock, one session connected to Database, and
// table T with fields A (integer), S (string of 10) and B (BLOB). Fields are numbered 0, 1 and 2
// in that order, so the tests below use field 2 as the BLOB.
struct LocalCursorFixture {
  explicit LocalCursorFixture(const std::string& Database = "MEMORY")
      : Registry(TEnv::System().WithClock(Clock)), Session(ConnectSession(Database)) {
    MakeFields(Fields, {{"A", aftInteger}, {"S", aftString, 10}, {"B", aftBlob}});
    // A BLOB field needs a block size before the table is made.
    Fields.GetFieldDef(2)->SetBlobBlockSize(4096);
    CreateTable("T", Fields);
  }
  // Creates table Name of Columns in the session through a cursor of its own.
  void CreateTable(const std::string& Name, const TKDXFieldDefs& Columns,
                   const TKDXConstraintDefs& Constraints = TKDXConstraintDefs()) {
    // The creating cursor is never opened and is gone when this returns; the table stays in the
    // session's database.
    TKDXLocalCursor creator;
    creator.SetTable(Session.get(), Name);
    creator.CreateTable(Columns, TKDXIndexDefs(), Constraints);
  }
  testing::MapTableData& Table() {
    // This takes the first table data and casts it to the map-backed type. In every test that
    // calls it, T is the only table made, so index 0 is T's data; at() throws if there is none.
    return static_cast<testing::MapTableData&>(*Session->DatabaseData()->TableDatas().at(0));
  }

  ManualClock Clock;
  ScopedRegistry Registry;
  std::unique_ptr<TKDXLocalSession> Session;
  TKDXFieldDefs Fields;
};

TEST(KDXLocalCursor, NavigationRecordNumbersAndRecordChanges) {
  LocalCursorFixture f;
  // The fixture made "T"; opening "t" succeeds only because the name match ignores case.
  OpenCursor c(*f.Session, "t");  // table names ignore letter case
  c.Open();
  EXPECT_EQ(c.Cursor.RecordDataSize(), f.Fields.GetRecordBufferSize());
  // The key and record buffers are fixed sizes larger than the record data. The record buffer's
  // extra trailer holds the record ID and a state byte.
  EXPECT_EQ(c.Cursor.KeyBufferSize(), c.Cursor.RecordDataSize() + 6);
  EXPECT_EQ(c.Cursor.RecordBufferSize(), c.Cursor.RecordDataSize() + 7);
  // Values are inserted out of order so that storage order and index order differ.
  for (int32_t a : {30, 10, 50, 20, 40}) ASSERT_EQ(c.Insert(a), crOK);
  EXPECT_EQ(c.Walk(), (std::vector<int32_t>{30, 10, 50, 20, 40}));
  EXPECT_EQ(c.Cursor.GetRecordCount(), 5);
  // Record numbers round trip in storage order and in index order.
  for (bool indexed : {false, true}) {
    // Switches the cursor to ascending A, so record numbers then count in index order. Record
    // number 3 is 50 in storage order but 30 in index order.
    if (indexed) c.Cursor.SetIndexFieldNames({"A"}, {""}, {""});
    std::vector<int32_t> byNumber;
    for (int64_t n = 1; n <= 5; ++n) {
      c.Cursor.SetRecNo(n);
      ASSERT_EQ(c.Cursor.GetRecord(grmCurrent), nrFound);
      EXPECT_EQ(c.Cursor.GetRecNo(), n);
      byNumber.push_back(c.A());
    }
    EXPECT_EQ(byNumber, indexed ? (std::vector<int32_t>{10, 20, 30, 40, 50})
                                : (std::vector<int32_t>{30, 10, 50, 20, 40}));
  }
  // Edit and Post change the record; Delete removes it; Cancel of an edit
  // leaves the stored record as it was.
  c.Cursor.SetRecNo(3);
  // The cursor is still in index order here, so record 3 is A = 30, which becomes 35.
  ASSERT_EQ(c.Cursor.GetRecord(grmCurrent), nrFound);
  // Each change is preceded by a read and Remember of that record, which is the old record Post
  // compares with.
  c.Remember();
  c.Cursor.Edit();
  ASSERT_EQ(c.Cursor.Result(), crOK);
  c.SetA(35);
  c.Cursor.Post(false);
  ASSERT_EQ(c.Cursor.Result(), crOK);
  // Record 1 in index order is 10, which is deleted. After that, record 1 is 20, whose edit to 99
  // is cancelled.
  c.Cursor.SetRecNo(1);
  ASSERT_EQ(c.Cursor.GetRecord(grmCurrent), nrFound);
  c.Remember();
  c.Cursor.Delete();
  ASSERT_EQ(c.Cursor.Result(), crOK);
  c.Cursor.SetRecNo(1);
  ASSERT_EQ(c.Cursor.GetRecord(grmCurrent), nrFound);
  c.Remember();
  c.Cursor.Edit();
  c.SetA(99);
  c.Cursor.Cancel(false);
  EXPECT_EQ(c.Cursor.Result(), crOK);
  // Index order: 35 replaced 30, 10 is gone and 20 kept its value.
  EXPECT_EQ(c.Walk(), (std::vector<int32_t>{20, 35, 40, 50}));
  EXPECT_EQ(c.Cursor.GetRecordCount(), 4);
}

// Two cursors of two sessions on one table: what the second finds when the
// first changed or deleted its record meanwhile. The second cursor's buffer
// keeps its own values whatever the outcome.
TEST(KDXLocalCursor, ChangesOfAnotherSessionAreReportedAndTheBufferKept) {
  enum Other { Changes, Deletes, Nothing };
  enum Mine { Posting, Deleting };
  struct Case {
    Other Done;
    Mine Action;
    int32_t Result;
    std::vector<int32_t> Stored;
  };
  // For example, with Changes and Posting the other session stored A = 2, so mine's Post of 7
  // reports crUpdateModified and 2 stays stored. With Nothing, mine's 7 is stored.
  const Case cases[] = {
      {Changes, Posting, crUpdateModified, {2}},  {Deletes, Posting, crUpdateDeleted, {}},
      {Changes, Deleting, crDeleteModified, {2}}, {Deletes, Deleting, crDeleteDeleted, {}},
      {Nothing, Posting, crOK, {7}},              {Nothing, Deleting, crOK, {}},
  };
  for (const Case& k : cases) {
    LocalCursorFixture f;
    // Both sessions see the same table T, since other's Walk shows what mine stored.
    auto second = ConnectSession("MEMORY");
    OpenCursor mine(*f.Session, "T"), other(*second, "T");
    mine.Open();
    other.Open();
    ASSERT_EQ(mine.Insert(1, "one"), crOK);
    // Both cursors read and remember the same unchanged record before either one changes it.
    for (OpenCursor* c : {&mine, &other}) {
      c->Cursor.First();
      ASSERT_EQ(c->Cursor.GetRecord(grmNext), nrFound);
      c->Remember();
    }
    if (k.Done == Changes) {
      other.Cursor.Edit();
      other.SetA(2);
      other.Cursor.Post(false);
      ASSERT_EQ(other.Cursor.Result(), crOK);
    } else if (k.Done == Deletes) {
      other.Cursor.Delete();
      ASSERT_EQ(other.Cursor.Result(), crOK);
    }
    if (k.Action == Posting) {
      mine.Cursor.Edit();
      mine.SetA(7);
    }
    // The snapshot is taken after mine set A = 7, so a refused Post must not overwrite the edit
    // with the stored record.
    std::vector<uint8_t> before = mine.Buffer;
    if (k.Action == Posting)
      mine.Cursor.Post(false);
    else
      mine.Cursor.Delete();
    EXPECT_EQ(mine.Cursor.Result(), k.Result);
    EXPECT_EQ(mine.Buffer, before);
    // Reads through the other cursor, so the result shows what is stored and not mine's buffer.
    EXPECT_EQ(other.Walk(), k.Stored);
  }
}

// A field changed by another session is a conflict even when this session
// changed the same field: Post compares with the record as it was read.
TEST(KDXLocalCursor, PostComparesWithTheOldRecordNotTheEditedOne) {
  LocalCursorFixture f;
  auto second = ConnectSession("MEMORY");
  OpenCursor mine(*f.Session, "T"), other(*second, "T");
  mine.Open();
  other.Open();
  ASSERT_EQ(mine.Insert(1), crOK);
  for (OpenCursor* c : {&mine, &other}) {
    c->Cursor.First();
    ASSERT_EQ(c->Cursor.GetRecord(grmNext), nrFound);
    c->Remember();
  }
  // Post without Edit still stores the change here and reports crOK.
  other.SetA(5);
  other.Cursor.Post(false);
  ASSERT_EQ(other.Cursor.Result(), crOK);
  mine.SetA(5);  // the same new value: still someone else's change
  // The old record mine read had A = 1, but the stored record now has 5. That difference is the
  // conflict, whatever new value mine posts.
  mine.Cursor.Post(false);
  EXPECT_EQ(mine.Cursor.Result(), crUpdateModified);
}

TEST(KDXLocalCursor, TemporaryTablesRefuseEditAndDeleteButInsert) {
  LocalCursorFixture f("TEMP");
  OpenCursor c(*f.Session, "T");
  c.Open();
  ASSERT_EQ(c.Insert(4), crOK);
  c.Cursor.First();
  ASSERT_EQ(c.Cursor.GetRecord(grmNext), nrFound);
  // No Remember is needed here, because both changes are refused before any comparison.
  std::vector<uint8_t> before = c.Buffer;
  c.Cursor.Edit();
  EXPECT_EQ(c.Cursor.Result(), crTemporaryUpdate);
  c.Cursor.Delete();
  EXPECT_EQ(c.Cursor.Result(), crTemporaryDelete);
  EXPECT_EQ(c.Buffer, before);
  EXPECT_EQ(c.Walk(), (std::vector<int32_t>{4}));
}

// AppendRecord leaves a temporary table's records and the buffer's trailer
// (record ID, state byte) as Post(true) does.
TEST(KDXLocalCursor, AppendRecordPostsAsPostDoes) {
  LocalCursorFixture f("TEMP");
  OpenCursor c(*f.Session, "T");
  c.Open();
  ASSERT_EQ(c.Insert(4), crOK);
  // This is the trailer's state byte just past the record ID, as Post(true) of the first insert
  // left it.
  const uint8_t postedState = c.Buffer[static_cast<size_t>(c.Cursor.RecordIDOffset() + RecordIDSize)];
  for (int32_t a : {2, 7}) {
    c.Cursor.InitRecord(c.Buffer.data(), false);
    c.SetA(a);
    c.Cursor.AppendRecord();
    ASSERT_EQ(c.Cursor.Result(), crOK);
    // After the append, the buffer carries the ID of the record the cursor is now on.
    EXPECT_EQ(GetBufferRecordID(c.Buffer.data(), c.Cursor.RecordIDOffset()), c.Cursor.CurrentRecordID());
    EXPECT_EQ(c.Buffer[static_cast<size_t>(c.Cursor.RecordIDOffset() + RecordIDSize)], postedState);
  }
  // Appended records follow the first insert in the order they were appended.
  EXPECT_EQ(c.Walk(), (std::vector<int32_t>{4, 2, 7}));
}

TEST(KDXLocalCursor, FailedConstraintCheckReportsItsMessageAndWritesNothing) {
  LocalCursorFixture f;
  TKDXConstraintDefs constraints;
  // S may not be null, and Insert(1) leaves S unset.
  constraints.AddNotNull()->SetColumnName("S");
  f.CreateTable("N", f.Fields, constraints);
  OpenCursor c(*f.Session, "N");
  c.Open();
  EXPECT_EQ(c.Insert(1), crException);
  EXPECT_EQ(c.Cursor.ErrorText(), Coded("Constraint '$C_NotNull$N$S' violated. Value in field 'S' cannot be null", 30026));
  // AppendRecord posts any table but a temporary one in full.
  c.Cursor.InitRecord(c.Buffer.data(), false);
  c.SetA(3);
  // AppendRecord on a non-temporary table fails the same constraint check that Post does.
  c.Cursor.AppendRecord();
  EXPECT_EQ(c.Cursor.Result(), crException);
  EXPECT_EQ(c.Cursor.ErrorText(), Coded("Constraint '$C_NotNull$N$S' violated. Value in field 'S' cannot be null", 30026));
  EXPECT_EQ(c.Insert(2, "x"), crOK);
  // Only the insert with S = "x" was stored; the failed 1 and 3 left nothing behind.
  EXPECT_EQ(c.Walk(), (std::vector<int32_t>{2}));
}

TEST(KDXLocalCursor, InitRecordMarksEveryFieldNull) {
  LocalCursorFixture f;
  TKDXFieldDefs nine;
  // Nine fields, so the null marks are checked on a record wider than one byte's worth of fields.
  MakeFields(nine, {{"F1", aftInteger}, {"F2", aftInteger}, {"F3", aftInteger}, {"F4", aftInteger},
                    {"F5", aftInteger}, {"F6", aftInteger}, {"F7", aftInteger}, {"F8", aftInteger},
                    {"F9", aftInteger}});
  f.CreateTable("NINE", nine);
  OpenCursor c(*f.Session, "NINE");
  c.Open();
  // The buffer is prefilled with 0x5A so that every data byte InitRecord leaves untouched would
  // show.
  std::vector<uint8_t> record(c.Cursor.RecordBufferSize(), 0x5A);
  c.Cursor.InitRecord(record.data(), true);
  std::vector<uint8_t> expected(c.Cursor.RecordDataSize(), 0);
  // Only the data part is compared: bytes 0 and 1 must be 0xFF and every other data byte zero. The
  // trailer is not checked.
  expected[0] = expected[1] = 0xFF;
  EXPECT_EQ(std::vector<uint8_t>(record.begin(), record.begin() + c.Cursor.RecordDataSize()), expected);
}

TEST(KDXLocalCursor, TableOperationsRefuseWhatCannotBeDone) {
  LocalCursorFixture f;
  // U exists so that renaming T to "u" hits an existing name of other case.
  f.CreateTable("U", f.Fields);
  TKDXLocalCursor c;
  // Attaches the session to a cursor that is never opened; each case then sets its own table name.
  c.SetTable(f.Session.get(), c.TableName());
  struct Case {
    std::string Table;
    std::function<void(TKDXLocalCursor&)> Call;
    int32_t Code;
    std::string Message;
  };
  // X never exists. The lock calls run on T through the unopened cursor and raise nil pointer
  // errors with their own codes.
  const Case cases[] = {
      {"X", [](auto& C) { C.DeleteTable(); }, 20132, "Table 'X' not found"},
      {"X", [](auto& C) { C.EmptyTable(); }, 20133, "Table 'X' not found"},
      {"X", [](auto& C) { C.RenameTable("Y"); }, 20134, "Table 'X' not found"},
      {"T", [](auto& C) { C.RenameTable("u"); }, 30451, "Table u already exists"},
      {"T", [](auto& C) { C.RenameTable("T"); }, 30452, "Cannot rename table 'T' into itself"},
      {"X", [](auto& C) { C.OpenTable(); }, 10028,
       "Table not found, table name = X"},
      {"T", [](auto& C) { C.Lock(); }, 10260, "Nil pointer occured"},
      {"T", [](auto& C) { C.Unlock(); }, 10261, "Nil pointer occured"},
      {"T", [](auto& C) { C.LockTable(1, 1, 0, true); }, 20221, "Pointer is nil"},
      {"T", [](auto& C) { C.UnlockTable(1, false); }, 20222, "Pointer is nil"},
  };
  for (const Case& k : cases) {
    // The same cursor is reused for every case, with only its table name changed.
    c.SetTable(c.Session(), k.Table);
    EXPECT_TRUE(RaisesKDXError([&] { k.Call(c); }, k.Code, Coded(k.Message, k.Code))) << k.Message;
  }
  // A rename in other letter case only is allowed.
  c.SetTable(c.Session(), "T");
  // "t" differs from "T" only in case, so this rename passes where "T" into "T" failed with 30452.
  c.RenameTable("t");
  EXPECT_EQ(c.TableName(), "t");
  EXPECT_TRUE(f.Session->TableExists("t"));
}

TEST(KDXLocalCursor, OpenCursorRefusesBadIndexAndFieldRequests) {
  LocalCursorFixture f;
  OpenCursor c(*f.Session, "T"), dest(*f.Session, "T");
  c.Open();
  dest.Open();
  TKDXIndexDef index;
  index.SetName("BY_A");
  index.SetColumnsFromLists({"A"}, {""}, {""});
  // BY_A must already exist for the duplicate add below to fail.
  c.Cursor.AddIndex(index);
  struct Case {
    std::function<void()> Call;
    int32_t Code;
    std::string Message;
  };
  // With 3 fields the valid numbers are 0 to 2. The second copy case fails on its destination
  // number -1, with its own code 10502.
  const Case cases[] = {
      {[&] { c.Cursor.AddIndex(index); }, 20022, "Cannot create index 'BY_A'. Index already exists"},
      {[&] { c.Cursor.DeleteIndex("NONE"); }, 20021, "Cannot delete index 'NONE'. Index not found"},
      {[&] { c.Cursor.CopyFieldToCursor(3, false, 0, dest.Cursor); }, 10501,
       "Invalid field number - FieldNo = 3, FieldCount = 3"},
      {[&] { c.Cursor.CopyFieldToCursor(0, false, -1, dest.Cursor); }, 10502,
       "Invalid field number - FieldNo = -1, FieldCount = 3"},
      {[&] { c.Cursor.OpenBLOB(3, 1, TKDXBLOBRecord::Other); }, 10110,
       "Invalid field number - FieldNo = 3, FieldCount = 3"},
      {[&] { c.Cursor.CloseBLOB(7); }, 10118, "Invalid field number - FieldNo = 7, FieldCount = 3"},
  };
  for (const Case& k : cases) EXPECT_TRUE(RaisesKDXError(k.Call, k.Code, Coded(k.Message, k.Code))) << k.Message;
  // None of the refused requests added or removed an index.
  EXPECT_EQ(c.Cursor.GetIndexDefs().GetCount(), 1);
  c.Cursor.DeleteIndex("BY_A");
  EXPECT_EQ(c.Cursor.GetIndexDefs().GetCount(), 0);
}

TEST(KDXLocalCursor, CopyFieldToCursorCopiesValuesNullsAndBlobs) {
  LocalCursorFixture f;
  OpenCursor c(*f.Session, "T"), dest(*f.Session, "T");
  c.Open();
  dest.Open();
  // S is left unset here, so the source record's S stays null.
  c.Cursor.InitRecord(c.Buffer.data(), false);
  c.SetA(12);
  TKDXStream* blob = c.Cursor.OpenBLOB(2, TKDXLocalBLOBStream::ModeWrite, TKDXBLOBRecord::Inserting);
  blob->Write("bytes", 5);
  c.Cursor.CloseBLOB(2);
  dest.Cursor.InitRecord(dest.Buffer.data(), false);
  dest.SetA(1);
  TKDXVariant text;
  text.SetAsString("was");
  // The destination's S holds "was", so the copy must overwrite a value with null.
  dest.Cursor.SetFieldValue(text, 1, false);
  for (int32_t field : {0, 1, 2}) c.Cursor.CopyFieldToCursor(field, false, field, dest.Cursor);
  EXPECT_EQ(dest.A(), 12);
  EXPECT_TRUE(IsFieldNull(dest.Buffer.data(), 1));
  // The BLOB value is read through the table data from the destination buffer.
  EXPECT_EQ(f.Table().BlobValue(dest.Buffer.data(), 2), "bytes");
}

TEST(KDXLocalCursor, BlobStreamsFollowTheirModes) {
  LocalCursorFixture f;
  OpenCursor c(*f.Session, "T");
  c.Open();
  c.Cursor.InitRecord(c.Buffer.data(), false);
  c.SetA(1);
  TKDXStream* writer = c.Cursor.OpenBLOB(2, TKDXLocalBLOBStream::ModeWrite, TKDXBLOBRecord::Inserting);
  ASSERT_NE(writer, nullptr);
  writer->Write("hello", 5);
  // One writer per field; readers as many as wanted.
  for (uint8_t mode : {TKDXLocalBLOBStream::ModeWrite, TKDXLocalBLOBStream::ModeReadWrite})
    EXPECT_TRUE(RaisesKDXError([&] { c.Cursor.OpenBLOB(2, mode, TKDXBLOBRecord::Inserting); }, 10115,
                               Coded("BLOB field already opened. FieldNo = 2, FieldName = B", 10115)));
  // A reader may open while the writer is still open.
  TKDXStream* reader = c.Cursor.OpenBLOB(2, TKDXLocalBLOBStream::ModeRead, TKDXBLOBRecord::Inserting);
  ASSERT_NE(c.Cursor.OpenBLOB(2, TKDXLocalBLOBStream::ModeRead, TKDXBLOBRecord::Inserting), nullptr);
  EXPECT_TRUE(RaisesKDXError([&] { reader->Write("x", 1); }, 10115, Coded("Cannot write to read only stream", 10115)));
  EXPECT_TRUE(RaisesKDXError([&] { reader->SetSize(0); }, 10116, Coded("Cannot write to read only stream", 10116)));
  // One writer and two readers are open on field 2.
  EXPECT_EQ(c.Cursor.OpenBLOBCount(), 3u);
  // Closing the field closes every stream open on it.
  c.Cursor.CloseBLOB(2);
  EXPECT_EQ(c.Cursor.OpenBLOBCount(), 0u);
  c.Cursor.Post(true);
  ASSERT_EQ(c.Cursor.Result(), crOK);
  c.Cursor.First();
  ASSERT_EQ(c.Cursor.GetRecord(grmNext), nrFound);
  TKDXStream* back = c.Cursor.OpenBLOB(2, TKDXLocalBLOBStream::ModeRead, TKDXBLOBRecord::Browsing);
  std::string read(5, '\0');
  // Asking for 10 bytes returns only the 5 that were stored.
  EXPECT_EQ(back->Read(read.data(), 10), 5);
  EXPECT_EQ(read, "hello");
  c.Cursor.CloseBLOB(2);
  // A read-write stream emptied leaves the field NULL.
  c.Remember();
  c.Cursor.Edit();
  // A read-write stream in Editing mode starts with the stored value, here 5 bytes.
  TKDXStream* rewrite = c.Cursor.OpenBLOB(2, TKDXLocalBLOBStream::ModeReadWrite, TKDXBLOBRecord::Editing);
  EXPECT_EQ(rewrite->GetSize(), 5);
  rewrite->SetSize(0);
  c.Cursor.CloseBLOB(2);
  // Emptying the stream marks the field null on close. The null survives Post and a fresh read.
  EXPECT_TRUE(IsFieldNull(c.Buffer.data(), 2));
  c.Cursor.Post(false);
  ASSERT_EQ(c.Cursor.Result(), crOK);
  c.Cursor.First();
  ASSERT_EQ(c.Cursor.GetRecord(grmNext), nrFound);
  EXPECT_TRUE(IsFieldNull(c.Buffer.data(), 2));
}

// A new index takes every record of the table, whatever the filter and
// position of the cursor that asked for it, and leaves that cursor as it
// was.
TEST(KDXLocalCursor, IndexBuildWalksTheTableThroughACursorOfItsOwn) {
  LocalCursorFixture f;
  OpenCursor c(*f.Session, "T");
  c.Open();
  for (int32_t a : {30, 10, 50, 20, 40}) ASSERT_EQ(c.Insert(a), crOK);
  // Filters to A > 25, so only 30, 50 and 40 pass.
  c.Cursor.SetOnFilterRecord([&c](TKDXCursor&) { return c.A() > 25; });
  c.Cursor.ResetRecordBitmap();
  c.Cursor.First();
  ASSERT_EQ(c.Cursor.GetRecord(grmNext), nrFound);
  // In storage order, 30 is both the first record and the first one through the filter.
  ASSERT_EQ(c.A(), 30);
  std::vector<uint8_t> before = c.Buffer;
  TKDXRecordID position = c.Cursor.CurrentRecordID();
  TKDXIndexDef index;
  index.SetName("BY_A");
  index.SetColumnsFromLists({"A"}, {""}, {""});
  // The index build must leave the cursor's buffer and position as they were.
  c.Cursor.AddIndex(index);
  EXPECT_EQ(c.Buffer, before);
  EXPECT_EQ(c.Cursor.CurrentRecordID(), position);
  // Only c's cursor is left on the table data.
  EXPECT_EQ(f.Table().Cursors().size(), 1u);  // the builder's cursor is gone
  c.Cursor.SetOnFilterRecord(nullptr);
  c.Cursor.SetIndexName("BY_A");
  // With the filter removed, 10 and 20 appear in index order, which shows the build took records
  // the filter had hidden.
  EXPECT_EQ(c.Walk(), (std::vector<int32_t>{10, 20, 30, 40, 50}));
}

// An owner that closes its field through the cursor when freed, as the
// dataset's stream does.
struct ClosingOwner : TKDXBLOBStreamOwner {
  ClosingOwner(TKDXCursor& Cursor, int32_t FieldNo, int& Freed) : Cursor(Cursor), FieldNo(FieldNo), Freed(Freed) {}
  // Counts each free and closes the field through the cursor, which is the owner's part in Post's
  // write-back.
  void Free() override {
    ++Freed;
    Cursor.CloseBLOB(FieldNo);
  }
  TKDXCursor& Cursor;
  int32_t FieldNo;
  int& Freed;
};

TEST(KDXLocalCursor, PostWritesBackOpenWritersThroughTheirOwners) {
  LocalCursorFixture f;
  OpenCursor c(*f.Session, "T");
  c.Open();
  c.Cursor.InitRecord(c.Buffer.data(), false);
  c.SetA(1);
  int freed = 0;
  ClosingOwner owner(c.Cursor, 2, freed);
  auto* writer = static_cast<TKDXLocalBLOBStream*>(
      c.Cursor.OpenBLOB(2, TKDXLocalBLOBStream::ModeWrite, TKDXBLOBRecord::Inserting));
  // With the owner set, Post frees the writer through the owner instead of directly.
  writer->SetOwner(&owner);
  writer->Write("kept", 4);
  // Closing the field closes its readers too.
  c.Cursor.OpenBLOB(2, TKDXLocalBLOBStream::ModeRead, TKDXBLOBRecord::Inserting);
  // Post with a writer still open writes "kept" into the record and frees the writer once through
  // its owner. The reader opened alongside it is closed too.
  c.Cursor.Post(true);
  ASSERT_EQ(c.Cursor.Result(), crOK);
  EXPECT_EQ(freed, 1);
  EXPECT_EQ(c.Cursor.OpenBLOBCount(), 0u);
  // A writer without owner is written back and freed all the same.
  c.Cursor.InitRecord(c.Buffer.data(), false);
  c.SetA(2);
  // The writer is left open with no owner, so Post must write it back and free it itself.
  c.Cursor.OpenBLOB(2, TKDXLocalBLOBStream::ModeWrite, TKDXBLOBRecord::Inserting)->Write("alone", 5);
  c.Cursor.Post(true);
  ASSERT_EQ(c.Cursor.Result(), crOK);
  EXPECT_EQ(c.Cursor.OpenBLOBCount(), 0u);
  // A fresh cursor reads both records back in insert order, each with its own BLOB value.
  OpenCursor again(*f.Session, "T");
  again.Open();
  again.Cursor.First();
  ASSERT_EQ(again.Cursor.GetRecord(grmNext), nrFound);
  EXPECT_EQ(f.Table().BlobValue(again.Buffer.data(), 2), "kept");
  ASSERT_EQ(again.Cursor.GetRecord(grmNext), nrFound);
  EXPECT_EQ(f.Table().BlobValue(again.Buffer.data(), 2), "alone");
}

}  // namespace
}  // namespace orrivane
