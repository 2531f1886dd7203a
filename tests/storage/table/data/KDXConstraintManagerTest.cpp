// Constraint naming, resolution and checks, and the constraint an index
// implies.
#include <gtest/gtest.h>

#include "engine/storage/table/index/KDXIndexConstraint.h"
#include "engine/foundation/stream/KDXMemoryStream.h"
#include "platform/os/Clock.h"
#include "platform/rtl/ByteOrder.h"
#include "tests/storage/StorageTestSupport.h"
#include "tests/storage/TableTestSupport.h"
#include "tests/support/ExpectKDXError.h"

namespace orrivane {
namespace {


// The cursor has no session: it works in the system session.

struct ConstraintManagerFixture : testing::TableFixture {
  // Two integer fields a and b; the table is renamed t because its name is part of every generated
  // not-null and check constraint name.
  ConstraintManagerFixture() : TableFixture({{"a", aftInteger}, {"b", aftInteger}}) { Table->RenameTable("t", nullptr); }
  // Builds a zeroed record buffer seven bytes larger than the record size and writes each field,
  // or marks it NULL when its value is absent.
  std::vector<uint8_t> Record(std::optional<int32_t> A, std::optional<int32_t> B) {
    std::vector<uint8_t> record(Table->FieldManager()->FieldDefs().GetRecordBufferSize() + 7, 0);
    const TKDXFieldDefs& fields = Table->FieldManager()->FieldDefs();
    for (auto [no, value] : {std::pair{0, A}, std::pair{1, B}}) {
      if (value) SetFieldData(no, fields, &*value, record.data());
      else SetFieldData(no, fields, nullptr, record.data());
    }
    return record;
  }
  void AddPrimaryKeyOnA() {
    TKDXIndexDef pk;
    pk.SetName("PK");
    pk.SetPrimary(true);
    pk.SetColumnsFromLists({"a"}, {""}, {""});
    // Adding a primary index on a also adds the constraint named C_PK$a, which a later test
    // expects at position 0.
    Table->AddIndex(pk, &Cursor);
  }
  void Insert(std::optional<int32_t> A, std::optional<int32_t> B) {
    auto record = Record(A, B);
    // The lend gives the cursor its buffer back when Insert exits, also when ASSERT_TRUE returns
    // early on a failed insert.
    const TKDXCursorBufferSwap lend(Cursor, record.data());
    ASSERT_TRUE(Table->InsertRecord(Cursor));
  }
};

TEST(KDXConstraintManager, UnnamedConstraintsGetTheirNames) {
  ConstraintManagerFixture f;
  // Fixing the clock's random value makes the suffix added to a repeated name predictable: the
  // second not-null on a becomes $C_NotNull$t$a4242.
  f.Clock.SetRandom(4242);
  TKDXConstraintDefs defs;
  for (const char* field : {"a", "b", "a"}) defs.AddNotNull()->SetColumnName(field);
  defs.AddCheck()->SetColumnName("b");
  f.Table->SetConstraintDefs(defs);
  const TKDXConstraintDefs& named = f.Table->ConstraintManager()->ConstraintDefs();
  EXPECT_EQ(named.GetConstraintDef(0)->Name(), "$C_NotNull$t$a");
  EXPECT_EQ(named.GetConstraintDef(1)->Name(), "$C_NotNull$t$b");
  EXPECT_EQ(named.GetConstraintDef(2)->Name(), "$C_NotNull$t$a4242");
  EXPECT_EQ(named.GetConstraintDef(3)->Name(), "$C_Check$t$b");
  // Resolved to the fields' object ids.
  EXPECT_EQ(named.GetConstraintDef(1)->ColumnID(), f.Table->FieldManager()->FieldDefs().GetFieldDef(1)->ObjectID());
}

TEST(KDXConstraintManager, ResolutionRefusals) {
  ConstraintManagerFixture f;
  struct Case {
    std::function<void(TKDXConstraintDefs&)> Make;
    int32_t Code;
    std::string Message;
  };
  // A not-null constraint resolves a field name, while primary and unique constraints name an
  // index in their column name; each unknown name has its own code.
  const Case cases[] = {
      {[](auto& D) { D.AddNotNull()->SetColumnName("zz"); }, 30027, "Field 'zz' not found"},
      {[](auto& D) { D.AddPrimary()->SetColumnName("NoIndex"); }, 30325, "Index 'NoIndex' not found"},
      {[](auto& D) { D.AddUnique()->SetColumnName("NoIndex"); }, 30326, "Index 'NoIndex' not found"},
  };
  for (const Case& c : cases) {
    TKDXConstraintDefs defs;
    c.Make(defs);
    EXPECT_TRUE(RaisesKDXError([&] { f.Table->SetConstraintDefs(defs); }, c.Code,
                c.Message + " - Native error: " + std::to_string(c.Code)));
  }
}

TEST(KDXConstraintManager, ChecksReportTheFirstViolation) {
  ConstraintManagerFixture f;
  f.AddPrimaryKeyOnA();
  TKDXConstraintDefs defs;
  // SetConstraintDefs replaces the whole set, so the current defs, which hold the primary key
  // constraint, are copied first and then extended.
  defs.Assign(f.Table->ConstraintManager()->ConstraintDefs());
  defs.AddNotNull()->SetColumnName("b");
  auto* check = defs.AddCheck();
  check->SetColumnName("b");
  TKDXVariant bound;
  bound.SetAsInteger(1);
  // b must lie between 1 and 9; the values 0 and 10 below test each bound from outside.
  check->SetMinValue(bound);
  bound.SetAsInteger(9);
  check->SetMaxValue(bound);
  f.Table->SetConstraintDefs(defs);
  ASSERT_EQ(f.Table->ConstraintManager()->ConstraintDefs().GetConstraintDef(0)->Name(), "C_PK$a");
  // The row with a = 1 makes a later a = 1 a duplicate.
  f.Insert(1, 5);
  struct Case {
    std::optional<int32_t> A, B;
    int32_t Code;
    std::string Message;
  };
  // Each failing row breaks exactly one constraint, and the message names that constraint and its
  // field; a NULL a breaks the primary key, not a not-null constraint.
  const Case cases[] = {
      {2, 5, 0, ""},
      {std::nullopt, 5, 30330, "Constraint 'C_PK$a' violated. Value in field 'a' cannot be null"},
      {1, 5, 30319, "Primary Key constraint 'C_PK$a' violated. Duplicate found."},
      {2, std::nullopt, 30026, "Constraint '$C_NotNull$t$b' violated. Value in field 'b' cannot be null"},
      {2, 0, 30029, "Constraint '$C_Check$t$b' violated. Value in field 'b' cannot be lower than '1'"},
      {2, 10, 30030, "Constraint '$C_Check$t$b' violated. Value in field 'b' cannot be greater than '9'"},
  };
  for (const Case& c : cases) {
    auto record = f.Record(c.A, c.B);
    // With Raise false a violation only returns false; with Raise true it raises the error, and a
    // row that passes returns true.
    auto check = [&](bool Raise) {
      return f.Table->ConstraintManager()->CheckConstraints(SystemSessionID, record.data(), nullptr, true, {}, Raise);
    };
    if (c.Code == 0) {
      EXPECT_TRUE(check(true));
      continue;
    }
    EXPECT_FALSE(check(false)) << c.Code;
    EXPECT_TRUE(RaisesKDXError([&] { check(true); }, c.Code, c.Message + " - Native error: " + std::to_string(c.Code)));
  }
}

// Each key checked and then appended, as an append posts its rows, so that
// the check after an insert starts where that insert left the tree: a key
// already there is refused wherever it lies (the first key, one in the
// middle, the one just appended), with nothing written; a new key below or
// above every other goes in.
TEST(KDXConstraintManager, AnAppendedKeyIsCheckedAgainstEveryPosition) {
  ConstraintManagerFixture f;
  f.AddPrimaryKeyOnA();
  auto check = [&](int32_t A, bool Raise) {
    auto record = f.Record(A, 0);
    return f.Table->ConstraintManager()->CheckConstraints(SystemSessionID, record.data(), nullptr, true, {}, Raise);
  };
  // Three thousand keys go in ascending order, each checked before it is inserted.
  constexpr int32_t Rows = 3000;
  for (int32_t a = 1; a <= Rows; ++a) {
    ASSERT_TRUE(check(a, true)) << a;
    f.Insert(a, 0);
  }
  const std::string refused = "Primary Key constraint 'C_PK$a' violated. Duplicate found. - Native error: 30319";
  struct Case {
    const char* Name;
    int32_t A;
    bool Taken;
  };
  // The just-appended key is tried first, then the first key and a middle key, then the keys one
  // past each end, which must pass, then the last key again after the other lookups.
  const Case cases[] = {
      {"the last key, just appended", Rows, true}, {"the first key", 1, true},
      {"a middle key", Rows / 2, true},           {"the key after the last", Rows + 1, false},
      {"the key before the first", 0, false},      {"the last key again", Rows, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(check(c.A, false), !c.Taken);
    if (c.Taken) {
      EXPECT_TRUE(RaisesKDXError([&] { check(c.A, true); }, 30319, refused));
    }
  }
  // Checks write nothing, whether they pass or refuse: the count is still the number of inserts.
  EXPECT_EQ(f.Table->RecordManager()->RecordCount(), Rows);
  // The append goes on after the refusals, each new key checked first.
  ASSERT_TRUE(check(Rows + 1, true));
  f.Insert(Rows + 1, 0);
  // Once inserted, Rows + 1 is refused like the other keys, and the count rises by one.
  EXPECT_TRUE(RaisesKDXError([&] { check(Rows + 1, true); }, 30319, refused));
  EXPECT_EQ(f.Table->RecordManager()->RecordCount(), Rows + 1);
}

TEST(KDXIndexConstraint, PrimaryAndUniqueIndexesImplyConstraints) {
  struct Case {
    bool Primary, Unique;
    std::vector<std::string> Columns;
    const char* Name;  // nullptr: no constraint
    TKDXConstraintKind Kind;
  };
  // A primary index wins over unique (both true give C_PK$X, ckPrimary); neither gives no
  // constraint and leaves defs empty. Names join the columns with $.
  const Case cases[] = {
      {true, false, {"ID", "NAME"}, "C_PK$ID$NAME", ckPrimary},
      {false, true, {"CODE"}, "C_Unique$CODE", ckUnique},
      {true, true, {"X"}, "C_PK$X", ckPrimary},
      {false, false, {"X"}, nullptr, ckPrimary},
  };
  for (const Case& c : cases) {
    TKDXIndexDef index;
    index.SetName("IDX");
    index.SetObjectID(12);
    index.SetPrimary(c.Primary);
    index.SetUnique(c.Unique);
    // Empty string lists of the same length as the column names.
    index.SetColumnsFromLists(c.Columns, TKDXStringList(c.Columns.size()), TKDXStringList(c.Columns.size()));
    TKDXConstraintDefs defs;
    TKDXConstraintDef* made = MakeIndexConstraint(index, defs);
    if (!c.Name) {
      EXPECT_EQ(made, nullptr);
      EXPECT_EQ(defs.GetCount(), 0);
      continue;
    }
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->Name(), c.Name);
    EXPECT_EQ(made->Kind(), c.Kind);
    // The constraint's column name and id carry the index's name and object id, not a column's.
    EXPECT_EQ(made->ColumnName(), "IDX");
    EXPECT_EQ(made->ColumnID(), 12);
    // Both primary and unique results are read as TKDXConstraintDefUnique, with one key column per
    // index column.
    EXPECT_EQ(static_cast<TKDXConstraintDefUnique*>(made)->KeyColumns().size(), c.Columns.size());
  }
}

TEST(KDXIndexManager, FailedUpkeepIsReportedForTheCallersRollback) {
  ConstraintManagerFixture f;
  TKDXIndexDef index;
  index.SetName("BY_A");
  index.SetColumnsFromLists({"a"}, {""}, {""});
  f.Table->AddIndex(index, &f.Cursor);
  f.Insert(1, 1);
  // The index loses its tree: the next insert cannot be entered.
  f.Table->IndexManager()->GetIndex(f.Table->IndexManager()->IndexDefs().GetIndexDef(0)->ObjectID()).DropIndex(SystemSessionID);
  auto record = f.Record(2, 2);
  const TKDXCursorBufferSwap lend(f.Cursor, record.data());
  // InsertRecord returns false rather than raising, and the index manager keeps the error code and
  // message for the caller to read afterwards.
  EXPECT_FALSE(f.Table->InsertRecord(f.Cursor));
  EXPECT_EQ(f.Table->IndexManager()->LastErrorCode(), 20127);
  EXPECT_EQ(f.Table->IndexManager()->LastErrorMessage(), "Invalid page number - Native error: 20127");
}

TEST(KDXIndexManager, TemporaryIndexesAreNamedAndNeverStored) {
  ConstraintManagerFixture f;
  f.Insert(3, 1);
  f.Insert(1, 2);
  bool created = false;
  std::string name;
  // No index on a exists yet, so a temporary one is made and its generated name is returned in
  // name.
  f.Table->GetIndexForFields(f.Cursor, {"a"}, {""}, {""}, created, name);
  EXPECT_TRUE(created);
  EXPECT_EQ(name.rfind("TEMPORARY_INDEX_{", 0), 0u);
  // The name is the TEMPORARY_INDEX_ prefix followed by 38 characters, the first of them a brace.
  EXPECT_EQ(name.size(), std::string("TEMPORARY_INDEX_").size() + 38);
  // Found again, not made again.
  std::string again;
  f.Table->GetIndexForFields(f.Cursor, {"a"}, {""}, {""}, created, again);
  EXPECT_FALSE(created);
  EXPECT_EQ(again, name);
  TKDXMemoryStream stream;
  f.Table->IndexManager()->SaveToStream(stream);
  // Only the count is written, so the temporary index is left out of the stream.
  EXPECT_EQ(stream.GetSize(), 4);  // a count of 0
  // A change made behind the index's back makes it rebuild.
  auto record = f.Record(0, 0);
  // Put writes record 99 straight into the records without going through the index manager; this
  // is the change the rebuild must notice.
  f.Table->Records().Put({99, 0}, record.data());
  bool rebuilt = false;
  f.Cursor.SetTable(nullptr, f.Cursor.TableName());
  f.Table->IndexManager()->RebuildChangedTemporaryIndexes(f.Cursor, rebuilt);
  EXPECT_TRUE(rebuilt);
  // A second call finds nothing changed since the rebuild and reports false.
  f.Table->IndexManager()->RebuildChangedTemporaryIndexes(f.Cursor, rebuilt);
  EXPECT_FALSE(rebuilt);
}

}  // namespace
}  // namespace orrivane
