// The cursor base: projections, typed field access, buffer normalisation,
// ranges and state tests, results and the session's named objects.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <stdexcept>
#include <vector>

#include "tests/storage/StorageTestSupport.h"
#include "tests/storage/TableTestSupport.h"
#include "tests/support/ExpectKDXError.h"

namespace orrivane {
namespace {


// Four table fields in the order A, B, C, X, so the table field numbers are A=0, B=1, C=2, X=3;
// Names lists the visible names after any projection.
struct CursorFixture : testing::TableFixture {
  CursorFixture()
      : TableFixture({{"A", aftInteger}, {"B", aftString, 6}, {"C", aftWideString, 3}, {"X", aftFloat}}) {}
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (int32_t i = 0; i < Cursor.FieldDefs().GetCount(); ++i) names.push_back(Cursor.FieldDefs().GetFieldDef(i)->Name());
    return names;
  }
};

// Each case projects table fields with aliases, then checks the visible names and which table
// field backs each visible position.
TEST(KDXCursor, ProjectionNamesAndAliases) {
  struct Case {
    TKDXStringList Fields, Aliases;
    std::vector<std::string> Names;
    std::vector<int32_t> TableNos;
  };
  // A clash with any earlier visible name takes the next free suffix: three aliases Q give Q, Q_1
  // and Q_2, and aliases X, X give X and X_1.
  const Case cases[] = {
      {{"A", "B"}, {"X", "X"}, {"X", "X_1"}, {0, 1}},
      // An alias equal to an earlier visible name also gets a suffix.
      {{"B", "A"}, {"", "B"}, {"B", "B_1"}, {1, 0}},
      // An empty alias keeps the table name, even when it is visible already.
      {{"A", "A"}, {"", ""}, {"A", "A"}, {0, 0}},
      {{"C", "B", "A"}, {"Q", "Q", "Q"}, {"Q", "Q_1", "Q_2"}, {2, 1, 0}},
  };
  for (const Case& c : cases) {
    CursorFixture f;
    f.Cursor.SetProjection(c.Fields, c.Aliases);
    EXPECT_EQ(f.Names(), c.Names);
    for (size_t i = 0; i < c.TableNos.size(); ++i)
      EXPECT_EQ(f.Cursor.FieldDefs().GetFieldDef(static_cast<int32_t>(i))->TableFieldNo(), c.TableNos[i]);
  }
  // An error is raised for each of three inputs: lists of unequal length, an empty field list and
  // an unknown field name, each with its own code.
  CursorFixture f;
  EXPECT_TRUE(RaisesKDXError([&] { f.Cursor.SetProjection({"A"}, {}); }, 10321,
              "Error - different list lengths. L1 = 1, L2 = 0 - Native error: 10321"));
  EXPECT_TRUE(RaisesKDXError([&] { f.Cursor.SetProjection({}, {}); }, 10322,
              "No fields were specified while setting projection - Native error: 10322"));
  EXPECT_TRUE(RaisesKDXError([&] { f.Cursor.SetProjection({"A", "NOPE"}, {"", ""}); }, 10323,
              "Cannot find field NOPE - Native error: 10323"));
}

TEST(KDXCursor, TypedFieldValuesThroughTheProjection) {
  CursorFixture f;
  // Visible field 0 is X (table field 3) and visible field 1 is B (table field 1).
  f.Cursor.SetProjection({"X", "B"}, {"", ""});
  TKDXVariant v;
  v.SetAsString("2.5");
  f.Cursor.SetFieldValue(v, 0, false);  // converted to FLOAT
  v.SetAsString("abc");
  f.Cursor.SetFieldValue(v, 1, false);
  TKDXVariant out;
  // With the last flag true the number is read as a table field number, so 3 reaches the X that
  // was written as visible field 0.
  f.Cursor.GetFieldValue(out, 3, true);
  EXPECT_EQ(out.DataType(), bftFloat);
  EXPECT_DOUBLE_EQ(out.GetAsDouble(), 2.5);
  f.Cursor.GetFieldValue(out, 1, false);
  EXPECT_EQ(out.GetAsString(), "abc");
  // A NULL value sets the bit and leaves the bytes; reading gives NULL.
  TKDXVariant null;
  f.Cursor.SetFieldValue(null, 1, false);
  f.Cursor.GetFieldValue(out, 1, false);
  EXPECT_TRUE(out.IsNull());
  const TKDXFieldDef& b = *f.Cursor.TableFieldDefs().GetFieldDef(1);
  // Four bytes are compared, so the terminating zero after abc is checked as well.
  EXPECT_EQ(std::memcmp(f.Cursor.CurrentRecordBuffer() + b.BufferOffset(), "abc", 4), 0);
  // Normalising zeroes the bytes of a NULL string, and the tail of a value.
  f.Cursor.CurrentRecordBuffer()[b.BufferOffset() + 5] = 'z';
  f.Cursor.NormalizeRecordBuffer(f.Cursor.CurrentRecordBuffer());
  // All BufferSize bytes of B must read as zero because its value is NULL, including the stray
  // byte written past the terminator.
  EXPECT_EQ(std::vector<uint8_t>(f.Cursor.CurrentRecordBuffer() + b.BufferOffset(),
                                 f.Cursor.CurrentRecordBuffer() + b.BufferOffset() + b.BufferSize()),
            std::vector<uint8_t>(b.BufferSize(), 0));
  // The data accessor of a visible field reaches its table field.
  int32_t a = 77;
  f.Cursor.SetProjection({"A"}, {""});
  // Visible field 0 is now A, so the four bytes of a land in table field 0 and read back as 77 by
  // table number.
  f.Cursor.SetFieldData(0, &a, f.Cursor.CurrentRecordBuffer());
  f.Cursor.GetFieldValue(out, 0, true);
  EXPECT_EQ(out.GetAsInteger(), 77);
}

TEST(KDXCursor, FieldNumberRefusals) {
  CursorFixture f;
  TKDXVariant v;
  int32_t data = 0;
  struct Case {
    std::function<void()> Call;
    int32_t Code;
    int32_t FieldNo, Count;
  };
  // With four table fields, 4 is the first number past the end and -1 the first below it; each
  // accessor and flag has its own error code, but the message has the same shape.
  const Case cases[] = {
      {[&] { f.Cursor.GetFieldData(4, &data, f.Cursor.CurrentRecordBuffer()); }, 10005, 4, 4},
      {[&] { f.Cursor.SetFieldData(-1, &data, f.Cursor.CurrentRecordBuffer()); }, 10006, -1, 4},
      {[&] { f.Cursor.GetFieldValue(v, 4, true); }, 20191, 4, 4},
      {[&] { f.Cursor.GetFieldValue(v, 9, false); }, 10317, 9, 4},
      {[&] { f.Cursor.SetFieldValue(v, 4, true); }, 20192, 4, 4},
      {[&] { f.Cursor.SetFieldValue(v, 5, false); }, 20193, 5, 4},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(RaisesKDXError(c.Call, c.Code,
                "Invalid field number - FieldNo = " + std::to_string(c.FieldNo) +
                    ", FieldCount = " + std::to_string(c.Count) + " - Native error: " + std::to_string(c.Code)));
  EXPECT_TRUE(RaisesKDXError([&] { f.Cursor.RenameField("Q", "R"); }, 30345, "Field 'Q' not found - Native error: 30345"));
  // The check for an existing name ignores case: b clashes with field B.
  EXPECT_TRUE(RaisesKDXError([&] { f.Cursor.RenameField("A", "b"); }, 30346,
              "Cannot rename field 'A'. Field 'b' already exists - Native error: 30346"));
  f.Cursor.RenameField("A", "AA");
  EXPECT_EQ(f.Cursor.TableFieldDefs().GetFieldDef(0)->Name(), "AA");
}

TEST(KDXCursor, StateTestsRangesAndIndexNames) {
  CursorFixture f;
  EXPECT_FALSE(f.Cursor.IsRestricted());
  // A filter callback alone makes the cursor restricted; clearing it with nullptr lifts that.
  f.Cursor.SetOnFilterRecord([](TKDXCursor&) { return true; });
  EXPECT_TRUE(f.Cursor.IsRestricted());
  f.Cursor.SetOnFilterRecord(nullptr);
  uint8_t key[64] = {};
  f.Cursor.EnsureRecordBitmap(f.Table.get());
  f.Cursor.RecordBitmap()->MarkBuilt();
  f.Cursor.SetRange(key, nullptr, 1, 0, true, false);
  EXPECT_TRUE(f.Cursor.HasRange());
  // Setting a range drops a bitmap that was marked built, so Built reads 0 again.
  EXPECT_EQ(f.Cursor.RecordBitmap()->Built(), 0);
  f.Cursor.CancelRange();
  EXPECT_FALSE(f.Cursor.IsRestricted());
  f.Cursor.EditIndexDefs().AddIndexDef()->SetName("BY_A");
  f.Cursor.EditIndexDefs().GetIndexDef(0)->SetObjectID(31);
  // The index name lookup ignores case: by_a finds BY_A and takes its object id 31.
  f.Cursor.SetIndexName("by_a");
  EXPECT_EQ(f.Cursor.IndexID(), 31);
  // An unknown name is kept as given, with no index id (-1).
  f.Cursor.SetIndexName("NONE");
  EXPECT_EQ(f.Cursor.IndexName(), "NONE");
  EXPECT_EQ(f.Cursor.IndexID(), -1);
  f.Cursor.MoveToRecord({4, 2});
  f.Cursor.MoveToEof();
  // The saved position holds both the record {4, 2} and the Eof flag, and restoring brings both
  // back after moving away.
  auto position = f.Cursor.SavePosition();
  f.Cursor.MoveToRecord({9, 9});
  f.Cursor.RestorePosition(*position);
  EXPECT_EQ(f.Cursor.CurrentRecordID(), (TKDXRecordID{4, 2}));
  EXPECT_TRUE(f.Cursor.Eof());
}

// A buffer lent for a scope goes back however the scope ends, nested lends
// unwind in order, and the position operations set Bof, Eof and the record
// together.
TEST(KDXCursor, LentBuffersGoBackAndPositionsMoveTogether) {
  CursorFixture f;
  uint8_t* own = f.Cursor.CurrentRecordBuffer();
  std::vector<uint8_t> outer(f.Cursor.RecordBufferSize()), inner(f.Cursor.RecordBufferSize());
  try {
    // Two nested swaps lend the outer buffer and then the inner one; each destructor puts back the
    // buffer that was current when that swap was built.
    const TKDXCursorBufferSwap first(f.Cursor, outer.data());
    {
      const TKDXCursorBufferSwap second(f.Cursor, inner.data());
      EXPECT_EQ(f.Cursor.CurrentRecordBuffer(), inner.data());
    }
    EXPECT_EQ(f.Cursor.CurrentRecordBuffer(), outer.data());
    // Leaving the try by an exception must still run the swap's destructor and give back the
    // cursor's own buffer.
    throw std::runtime_error("scope left by an error");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(f.Cursor.CurrentRecordBuffer(), own);

  struct Case {
    const char* Step;
    std::function<void(TKDXCursor&)> Move;
    bool Bof, Eof;
    TKDXRecordID Record;
  };
  const Case cases[] = {
      {"a record", [](TKDXCursor& C) { C.MoveToRecord({7, 3}); }, false, false, {7, 3}},
      {"Bof keeps the record", [](TKDXCursor& C) { C.MoveToBof(); }, true, false, {5, 1}},
      {"Eof keeps the record", [](TKDXCursor& C) { C.MoveToEof(); }, false, true, {5, 1}},
      {"a reset", [](TKDXCursor& C) { C.ResetPosition(nullptr); }, true, false, {0, 0}},
  };
  for (const Case& c : cases) {
    // Each case starts at record {5, 1} with Eof set, so every move's effect on both flags and on
    // the record shows.
    f.Cursor.MoveToRecord({5, 1});
    f.Cursor.MoveToEof();
    c.Move(f.Cursor);
    EXPECT_EQ(f.Cursor.Bof(), c.Bof) << c.Step;
    EXPECT_EQ(f.Cursor.Eof(), c.Eof) << c.Step;
    EXPECT_EQ(f.Cursor.CurrentRecordID(), c.Record) << c.Step;
  }
  // An opening starts with a fresh bitmap over its table, a closing with none.
  f.Cursor.EnsureRecordBitmap(f.Table.get()).MarkBuilt();
  // The bitmap was marked built just before, so Built reading 0 after the reset shows that a new
  // bitmap replaced it.
  f.Cursor.ResetPosition(f.Table.get());
  ASSERT_NE(f.Cursor.RecordBitmap(), nullptr);
  EXPECT_EQ(f.Cursor.RecordBitmap()->Built(), 0);
  f.Cursor.ResetPosition(nullptr);
  EXPECT_EQ(f.Cursor.RecordBitmap(), nullptr);
}

TEST(KDXCursorResult, Texts) {
  const std::pair<int32_t, const char*> cases[] = {
      {crOK, ""},
      {crInsertFailed, "Error adding record"},
      {crUpdateFailed, "Error updating record"},
      {crDeleteFailed, "Error deleting record"},
      {crUpdateModified, "Error updating record - record was modified by other process"},
      {crDeleteModified, "Error deleting record - record was modified by other process"},
      {crUpdateDeleted, "Error updating record - record was deleted by other process"},
      {crDeleteDeleted, "Error deleting record - record was deleted by other process"},
      {crException, ""},
      {crTemporaryUpdate, "Cannot update record in temporary mode"},
      {crTemporaryDelete, "Cannot delete record in temporary mode"},
      {crTemporaryCancel, "Cannot cancel operation in temporary mode"},
      {crRecordLocked, "Record is locked"},
      {crTableLocked, "Table is locked"},
  };
  // crOK and crException map to an empty text; every other result has its own message.
  for (auto [result, text] : cases) EXPECT_EQ(CursorResultText(result), text) << result;
}

TEST(KDXBaseSession, NamedObjectsReplaceByIdOrName) {
  testing::TestSession session;
  // Adding an object with an id already held replaces it: the count stays 1, and id 7 now finds
  // the sequence value 42.
  session.AddNamedObject(std::make_unique<TKDXSessionNamedObject>(7, "first"));
  session.AddNamedObject(std::make_unique<TKDXSessionNamedObjectSequenceValue>(7, 42));
  ASSERT_EQ(session.NamedObjectCount(), 1);
  auto* value = dynamic_cast<TKDXSessionNamedObjectSequenceValue*>(session.FindNamedObjectByID(7));
  ASSERT_NE(value, nullptr);
  EXPECT_EQ(value->Value(), 42);
  // Objects with id -1 are matched by name ignoring case, so NAME replaces Name and the count goes
  // from 1 to 2, not 3.
  session.AddNamedObject(std::make_unique<TKDXSessionNamedObject>(-1, "Name"));
  session.AddNamedObject(std::make_unique<TKDXSessionNamedObject>(-1, "NAME"));
  EXPECT_EQ(session.NamedObjectCount(), 2);
  EXPECT_NE(session.FindNamedObjectByName("name"), nullptr);
  // Deleting by id 7 leaves only the named object.
  session.DeleteNamedObject(7);
  EXPECT_EQ(session.FindNamedObjectByID(7), nullptr);
  EXPECT_EQ(session.NamedObjectCount(), 1);
}

}  // namespace
}  // namespace orrivane
