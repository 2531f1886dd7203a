/*
 * Checks index definitions and their list: columns built from three parallel lists of field names,
 * sort wishes and case wishes; growing and shrinking the column list; the range a stored key-part
 * size must keep when loaded; copying a whole list; and choosing the first index that serves some
 * fields for a session. Every refusal is caught by RaisedBy and checked by its native code and
 * message.
 */
#include "engine/storage/meta/KDXIndexDefs.h"

#include <gtest/gtest.h>

#include "tests/storage/MetadataTestSupport.h"

namespace orrivane {
namespace {

TEST(KDXIndexDef, ColumnsFromLists) {
  TKDXIndexDef def;
  // The five columns set here are replaced, not kept: the lists alone decide the count, which
  // becomes 3.
  def.SetColumnCount(5);
  // The lower-case desc and no_case of CITY set neither flag below: only the exact words DESC and
  // NO_CASE count.
  def.SetColumnsFromLists({"NAME", "ID", "CITY"}, {"DESC", "ASC", "desc"}, {"NO_CASE", "CASE", "no_case"});
  ASSERT_EQ(def.GetColumnCount(), 3);
  struct {
    const char* Name;
    bool Descending, CaseInsensitive;
  } expected[] = {{"NAME", true, true}, {"ID", false, false}, {"CITY", false, false}};
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(def.GetColumn(i).FieldName, expected[i].Name);
    EXPECT_EQ(def.GetColumn(i).Descending, expected[i].Descending);
    EXPECT_EQ(def.GetColumn(i).CaseInsensitive, expected[i].CaseInsensitive);
    // Each column built from the lists gets 20 as its key-part size, whereas a column added by
    // SetColumnCount gets 0.
    EXPECT_EQ(def.GetColumn(i).MaxIndexedSize, 20);
  }
}

TEST(KDXIndexDef, ListsOfOtherLengthsAreRefused) {
  TKDXIndexDef def;
  struct {
    TKDXStringList Desc, Case;
    int32_t Code;
    const char* Message;
  } cases[] = {
      {{"ASC"}, {"", ""}, 10278, "Error - different list lengths. L1 = 2, L2 = 1 - Native error: 10278"},
      {{"ASC", "ASC"}, {""}, 10279, "Error - different list lengths. L1 = 2, L2 = 1 - Native error: 10279"},
  };
  // In both cases L1 is the two names. 10278 refuses a descending list of another length and 10279
  // a case list of another length, and each message names the two lengths compared.
  for (const auto& c : cases) {
    Raised r = RaisedBy([&] { def.SetColumnsFromLists({"A", "B"}, c.Desc, c.Case); });
    EXPECT_EQ(r.Code, c.Code);
    EXPECT_EQ(r.Message, c.Message);
  }
}

TEST(KDXIndexDef, ColumnCountGrowsWithEmptyColumnsAndShrinks) {
  TKDXIndexDef def;
  def.SetColumnsFromLists({"A", "B"}, {"DESC", "DESC"}, {"NO_CASE", "NO_CASE"});
  // Growing from two columns to three keeps A and B and appends a column with no name, no flags
  // and size 0.
  def.SetColumnCount(3);
  const TKDXIndexColumn& added = def.GetColumn(2);
  EXPECT_EQ(added.FieldName, "");
  EXPECT_FALSE(added.Descending);
  EXPECT_FALSE(added.CaseInsensitive);
  EXPECT_EQ(added.MaxIndexedSize, 0);
  def.SetColumnCount(1);
  EXPECT_EQ(def.GetColumnCount(), 1);
  EXPECT_EQ(def.GetColumn(0).FieldName, "A");
  // After shrinking to one column, index 1 lies one past the end: the message gives the index
  // asked for and the count, 1 and 1.
  Raised r = RaisedBy([&] { def.GetColumn(1); });
  EXPECT_EQ(r.Message, "Invalid item number - ItemNo = 1, ItemCount = 1 - Native error: 10413");
}

// A key part holds at most MaxIndexedSize bytes of its field, and no field
// holds more than a page (65535 bytes): a stored size outside 0 to 65535 is
// damage, and a negative one would make a key part of negative length.
TEST(KDXIndexDef, StoredMaxIndexedSizeStaysWithinAPage) {
  struct Case {
    int32_t Stored;
    int32_t Code;  // 0: loads
    const char* Message;
  } cases[] = {
      {0, 0, ""},
      {20, 0, ""},
      {65535, 0, ""},
      {-1, 20168, "Invalid stream data: max indexed size = -1 - Native error: 20168"},
      {65536, 20168, "Invalid stream data: max indexed size = 65536 - Native error: 20168"},
      {0x7FFFFFFF, 20168, "Invalid stream data: max indexed size = 2147483647 - Native error: 20168"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Stored);
    TKDXIndexDef def;
    def.SetName("BYNAME");
    def.SetColumnCount(1);
    def.GetColumn(0).FieldName = "NAME";
    // The size is set straight on the column. SaveToStream writes even 65536 without refusing it,
    // so only LoadFromStream guards the range.
    def.GetColumn(0).MaxIndexedSize = c.Stored;
    TKDXMemoryStream s;
    def.SaveToStream(s);
    s.SetPosition(0);
    // A fresh definition loads from the rewound stream, so a size that loads is the one read back,
    // not one left over in def.
    TKDXIndexDef loaded;
    Raised r = RaisedBy([&] { loaded.LoadFromStream(s); });
    EXPECT_EQ(r.Code, c.Code);
    if (c.Code != 0) {
      EXPECT_EQ(r.Message, c.Message);
    } else {
      EXPECT_EQ(loaded.GetColumn(0).MaxIndexedSize, c.Stored);
    }
  }
}

TEST(KDXIndexDefs, AssignCopiesIndexesAndRefusesRepeatedNames) {
  TKDXIndexDefs source;
  TKDXIndexDef* a = source.AddIndexDef();
  a->SetName("PK");
  a->SetObjectID(4);
  a->SetUnique(true);
  a->SetPrimary(true);
  a->SetRootPageNo(17);
  a->SetTemporary(true);
  a->SetOwnerSessionID(3);
  a->SetChangeCounter(8);
  a->SetColumnsFromLists({"ID"}, {"DESC"}, {""});
  TKDXIndexDefs copy;
  copy.Assign(source);
  const TKDXIndexDef* c = copy.GetIndexDef(0);
  EXPECT_EQ(c->Name(), "PK");
  EXPECT_EQ(c->ObjectID(), 4);
  EXPECT_TRUE(c->Unique() && c->Primary() && c->Temporary());
  EXPECT_EQ(c->RootPageNo(), 17);
  EXPECT_EQ(c->OwnerSessionID(), 3);
  EXPECT_EQ(c->ChangeCounter(), 8);
  ASSERT_EQ(c->GetColumnCount(), 1);
  EXPECT_EQ(c->GetColumn(0).FieldName, "ID");
  EXPECT_TRUE(c->GetColumn(0).Descending);

  // PK and pk differ only in ASCII case and count as repeated: Assign refuses the copy with 10424
  // and names the later of the two.
  source.AddIndexDef()->SetName("pk");
  Raised r = RaisedBy([&] { copy.Assign(source); });
  EXPECT_EQ(r.Code, 10424);
  EXPECT_EQ(r.Message, "Duplicate field name pk - Native error: 10424");
}

class FindIndexForFields : public ::testing::Test {
 protected:
  void SetUp() override {
    Fields.AddFieldDef()->SetName("ID");
    // ID is a number field and NAME a 20-character text field; the case wishes below are judged
    // against these types.
    Fields.GetFieldDef(0)->SetDataType(aftInteger, 0);
    Fields.AddFieldDef()->SetName("NAME");
    Fields.GetFieldDef(1)->SetDataType(aftString, 20);
    // 1: (NAME asc case-sensitive, ID asc)
    Add(1, {"NAME", "ID"}, {"", ""}, {"", ""});
    // 2: (NAME desc case-insensitive)
    Add(2, {"NAME"}, {"DESC"}, {"NO_CASE"});
    // 3: (ID case-insensitive) - the flag means nothing for a number
    Add(3, {"ID"}, {""}, {"NO_CASE"});
    // 4: session 5's temporary index on (NAME asc case-insensitive)
    TKDXIndexDef* t = Add(4, {"NAME"}, {""}, {"NO_CASE"});
    t->SetTemporary(true);
    t->SetOwnerSessionID(5);
  }
  TKDXIndexDef* Add(int32_t ID, const TKDXStringList& Names, const TKDXStringList& Desc,
                    const TKDXStringList& Case) {
    TKDXIndexDef* d = Indexes.AddIndexDef();
    d->SetName("I" + std::to_string(ID));
    d->SetObjectID(ID);
    d->SetColumnsFromLists(Names, Desc, Case);
    return d;
  }
  TKDXFieldDefs Fields;
  TKDXIndexDefs Indexes;
};

TEST_F(FindIndexForFields, FirstServingIndexWins) {
  struct {
    TKDXStringList Names, Desc, Case;
    int32_t Session;
    // Expected is the object ID that Add gave the serving index, 1 to 4, not its place in the
    // list; it is -1 when no index serves.
    int32_t Expected;
  } cases[] = {
      {{"NAME"}, {""}, {""}, 0, 1},                 // leading column of (NAME, ID)
      {{"name", "id"}, {"ASC", "ASC"}, {"", ""}, 0, 1},  // ASCII case of names ignored
      {{"NAME", "ID", "X"}, {"", "", ""}, {"", "", ""}, 0, -1},  // more names than any index has
      {{"ID", "NAME"}, {"", ""}, {"", ""}, 0, -1},  // order matters
      {{"NAME"}, {"DESC"}, {""}, 0, 2},              // DESC skips the ascending index
      {{"NAME"}, {"ASC"}, {"NO_CASE"}, 0, -1},       // only the other session's index fits
      {{"NAME"}, {"ASC"}, {"NO_CASE"}, 5, 4},        // ... which its own session finds
      {{"NAME"}, {""}, {"NO_CASE"}, 0, 2},           // NO_CASE skips case-sensitive (NAME, ID)
      {{"NAME"}, {"DESC"}, {"CASE"}, 0, -1},         // CASE on a text field refuses NO_CASE
      {{"ID"}, {""}, {"CASE"}, 0, 3},                // ... but not on a number field
      {{"ID"}, {"DESC"}, {""}, 0, -1},
      {{"NAME"}, {"whatever"}, {"anything"}, 0, 1},  // other entries have no wish
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Names[0] + "/" + c.Desc[0] + "/" + c.Case[0] + "/" + std::to_string(c.Session));
    // IndexExistsForFields must agree with FindIndexForFields in every case: it is true exactly
    // when an index was found.
    EXPECT_EQ(Indexes.FindIndexForFields(&c.Names, &c.Desc, Fields, c.Session, &c.Case), c.Expected);
    EXPECT_EQ(Indexes.IndexExistsForFields(&c.Names, &c.Desc, Fields, c.Session, &c.Case), c.Expected != -1);
  }
}

TEST_F(FindIndexForFields, MissingOrUnequalListsAreRefused) {
  // none is a one-entry list holding an empty string, as long as one; two has a second entry, so
  // its length differs.
  TKDXStringList one{"NAME"}, two{"", ""}, none{""};
  struct {
    const TKDXStringList *Names, *Desc, *Case;
    int32_t Code;
    const char* Message;
  } cases[] = {
      {nullptr, &none, &none, 10389, "Nil pointer occured - Native error: 10389"},
      {&one, nullptr, &none, 10390, "Nil pointer occured - Native error: 10390"},
      {&one, &none, nullptr, 10391, "Nil pointer occured - Native error: 10391"},
      {&one, &two, &none, 10276, "Error - different list lengths. L1 = 1, L2 = 2 - Native error: 10276"},
      {&one, &none, &two, 10277, "Error - different list lengths. L1 = 1, L2 = 2 - Native error: 10277"},
  };
  // Each case breaks one thing. A null list gives 10389, 10390 or 10391 for the names, the sort
  // wishes or the case wishes. A list whose length differs from the names' 1 gives 10276 for sort
  // wishes or 10277 for case wishes.
  for (const auto& c : cases) {
    Raised r = RaisedBy([&] { Indexes.FindIndexForFields(c.Names, c.Desc, Fields, 0, c.Case); });
    EXPECT_EQ(r.Code, c.Code);
    EXPECT_EQ(r.Message, c.Message);
  }
}

}  // namespace
}  // namespace orrivane
