/*
 * Tests the conversions between three forms of field and index definitions: the advanced
 * definitions (TKDXAdv…), the engine's definitions with their constraint list (TKDXFieldDefs,
 * TKDXIndexDefs, TKDXConstraintDefs), and the dataset library's TFieldDefs and TIndexDefs. Each
 * test builds definitions in one form, converts them, and checks the result member by member.
 * Where a form is converted back, it also checks what is lost. Bad input is checked through
 * RaisesKDXError, which compares the error's code and full text. Defs, AddIndex and the
 * EngineTable fixture build the starting definitions the tests share.
 */
#include "engine/components/defs/KDXDefConversion.h"

#include "engine/storage/table/index/KDXIndexConstraint.h"

#include <gtest/gtest.h>

#include "tests/platform/data/VectorDataSet.h"
#include "tests/support/ExpectKDXError.h"

namespace orrivane {
namespace {

// The dataset library's definitions need a dataset to belong to.
struct Defs {
  TVectorDataSet Owner{std::vector<TColumn>{}};
  // Fields and Indexes bind to Owner in their initializers, so they must stay declared after
  // Owner; members are made in declaration order.
  TFieldDefs& Fields = Owner.FieldDefs();
  TIndexDefs& Indexes = Owner.IndexDefs();
};

// Builds an engine index over Columns. The two further lists given to SetColumnsFromLists are as
// long as Columns and hold only empty strings. ObjectID comes back later as the ColumnID of the
// constraint made from the index (11 for PK below).
TKDXIndexDef* AddIndex(TKDXIndexDefs& Indexes, const char* Name, std::vector<std::string> Columns, bool Primary,
                       bool Unique, int32_t ObjectID) {
  TKDXIndexDef* index = Indexes.AddIndexDef();
  index->SetName(Name);
  index->SetObjectID(ObjectID);
  index->SetPrimary(Primary);
  index->SetUnique(Unique);
  index->SetColumnsFromLists(Columns, std::vector<std::string>(Columns.size()), std::vector<std::string>(Columns.size()));
  return index;
}

TEST(DefConversion, FieldPropertiesBecomeConstraintsExceptForTemporaryTables) {
  TKDXAdvFieldDefs adv;
  TKDXAdvFieldDef& id = adv.Add();
  id.SetName("ID");
  id.SetAdvancedType(aftInteger);
  id.SetRequired(true);
  TKDXVariant value;
  value.SetAsInteger(1);
  id.SetMinValue(value);
  value.SetAsInteger(7);
  id.SetDefaultValue(value);
  TKDXAdvFieldDef& memo = adv.Add();
  memo.SetName("NOTE");
  memo.SetAdvancedType(aftMemo);
  // The block size of 0 is what turns into 102400 below.
  memo.SetBlobBlockSize(0);
  memo.SetAutoincMaxValue(99);

  TKDXIndexDefs indexes;
  AddIndex(indexes, "PK", {"ID", "NAME"}, true, true, 11);
  AddIndex(indexes, "BY_CODE", {"CODE"}, false, true, 12);
  AddIndex(indexes, "PLAIN", {"CODE"}, false, false, 13);

  TKDXFieldDefs fields;
  TKDXConstraintDefs constraints;
  // This entry is not among the four constraints checked below, so the conversion replaces the
  // list rather than adding to it.
  constraints.AddNotNull()->SetName("left over");
  AdvFieldDefsToEngineDefs(adv, fields, indexes, false, constraints);
  ASSERT_EQ(fields.GetCount(), 2);
  EXPECT_EQ(fields.GetFieldDef(0)->AdvancedType(), aftInteger);
  EXPECT_EQ(fields.GetFieldDef(0)->DefaultValue().GetAsInteger(), 7);
  EXPECT_EQ(fields.GetFieldDef(1)->BlobBlockSize(), 102400) << "a block size of 0 takes the default";
  EXPECT_EQ(fields.GetFieldDef(1)->AutoincMaxValue(), 99);

  // Four constraints in this order: NOT NULL for the required ID, a check for ID's minimum, the
  // primary key and the unique BY_CODE. The non-unique PLAIN index adds none.
  ASSERT_EQ(constraints.GetCount(), 4);
  const TKDXConstraintDef& notNull = *constraints.GetConstraintDef(0);
  EXPECT_EQ(notNull.Kind(), ckNotNull);
  EXPECT_EQ(notNull.ColumnName(), "ID");
  EXPECT_EQ(notNull.Name(), "") << "the constraint manager names it";
  const auto& check = static_cast<const TKDXConstraintDefCheck&>(*constraints.GetConstraintDef(1));
  EXPECT_EQ(check.Kind(), ckCheck);
  EXPECT_EQ(check.MinValue().GetAsInteger(), 1);
  // Only a minimum was set, so the check's maximum stays NULL.
  EXPECT_TRUE(check.MaxValue().IsNull());
  const auto& pk = static_cast<const TKDXConstraintDefUnique&>(*constraints.GetConstraintDef(2));
  EXPECT_EQ(pk.Kind(), ckPrimary);
  // The name joins "C_PK" and the key columns with '$', as "C_Unique$CODE" does below. The
  // constraint's ColumnName holds the index name, and its ColumnID holds the index's ObjectID.
  EXPECT_EQ(pk.Name(), "C_PK$ID$NAME");
  EXPECT_EQ(pk.ColumnName(), "PK");
  EXPECT_EQ(pk.ColumnID(), 11);
  ASSERT_EQ(pk.KeyColumns().size(), 2u);
  EXPECT_EQ(pk.KeyColumns()[1].Name, "NAME");
  const auto& unique = static_cast<const TKDXConstraintDefUnique&>(*constraints.GetConstraintDef(3));
  EXPECT_EQ(unique.Kind(), ckUnique);
  EXPECT_EQ(unique.Name(), "C_Unique$CODE");
  // The third index, PLAIN, is not unique, so MakeIndexConstraint returns null and leaves the list
  // at four.
  EXPECT_EQ(MakeIndexConstraint(*indexes.GetIndexDef(2), constraints), nullptr);
  EXPECT_EQ(constraints.GetCount(), 4);

  // Converting again still gives two fields, so the field list is replaced too. With the temporary
  // flag set, the constraint list ends up empty.
  AdvFieldDefsToEngineDefs(adv, fields, TKDXIndexDefs(), true, constraints);
  EXPECT_EQ(fields.GetCount(), 2);
  EXPECT_EQ(constraints.GetCount(), 0) << "a temporary table has no constraints";
}

// Each TKDXAdvIndexDef is written positionally as name, fields, descending list, case list,
// options, key sizes and the temporary flag, the same order the next test reads back.
TEST(DefConversion, IndexColumnsTakeOrderCaseAndKeySizeFromTheirLists) {
  Defs defs;
  for (const char* name : {"A", "B", "C"}) defs.Fields.Add(name, ftString, 40);
  struct Case {
    const char* Name;
    TKDXAdvIndexDef Index;
    std::vector<bool> Descending;
    std::vector<bool> CaseInsensitive;
    std::vector<int32_t> Sizes;
  } cases[] = {
      {"plain", {"I", "A;B;C", "", "", 0, "", false}, {0, 0, 0}, {0, 0, 0}, {20, 20, 20}},
      {"option 4, no list: every column", {"I", "A;B;C", "", "", 4, "", false}, {1, 1, 1}, {0, 0, 0}, {20, 20, 20}},
      {"option 4 with a list: the listed only", {"I", "A;B;C", "b", "", 4, "", false}, {0, 1, 0}, {0, 0, 0}, {20, 20, 20}},
      {"option 8, no list", {"I", "A,B,C", "", "", 8, "", false}, {0, 0, 0}, {1, 1, 1}, {20, 20, 20}},
      {"case list without option", {"I", "A;B;C", "", "C , A", 0, "", false}, {0, 0, 0}, {1, 0, 1}, {20, 20, 20}},
      {"sizes with an empty entry", {"I", "A;B;C", "", "", 0, "10;;30", false}, {0, 0, 0}, {0, 0, 0}, {10, 20, 30}},
      {"fewer sizes than columns", {"I", "a; b ;c", "", "", 0, "5", false}, {0, 0, 0}, {0, 0, 0}, {5, 20, 20}},
  };
  // Option 4 with an empty descending list marks every column; with a list, only the listed ones
  // ("b" matches B, ignoring case). Option 8 does the same for case. A case list applies even
  // without option 8, and spaces around names are dropped. Column lists split on ';' or ','. A
  // missing or empty size entry takes 20, so "10;;30" gives 10, 20, 30.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TKDXIndexDef index;
    AdvIndexDefToEngineIndexDef(c.Index, defs.Fields, index);
    ASSERT_EQ(index.GetColumnCount(), 3);
    for (int32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(index.GetColumn(i).Descending, c.Descending[static_cast<size_t>(i)]) << i;
      EXPECT_EQ(index.GetColumn(i).CaseInsensitive, c.CaseInsensitive[static_cast<size_t>(i)]) << i;
      EXPECT_EQ(index.GetColumn(i).MaxIndexedSize, c.Sizes[static_cast<size_t>(i)]) << i;
    }
  }
  TKDXIndexDef index;
  // Options 3 gives both Primary and Unique, and the final true gives Temporary.
  AdvIndexDefToEngineIndexDef({"PK", "A;B", "", "", 3, "", true}, defs.Fields, index);
  EXPECT_EQ(index.Name(), "PK");
  EXPECT_TRUE(index.Primary());
  EXPECT_TRUE(index.Unique());
  EXPECT_TRUE(index.Temporary());
  EXPECT_EQ(index.GetColumn(1).FieldName, "B");

  // An empty name raises 20048. An empty field list raises 20049, naming ''. A field not among
  // defs.Fields raises 20050, naming the first one missing, Z.
  EXPECT_TRUE(RaisesKDXError([&] { AdvIndexDefToEngineIndexDef({"", "A", "", "", 0, "", false}, defs.Fields, index); },
                             20048, "Invalid index name '' - Native error: 20048"));
  EXPECT_TRUE(RaisesKDXError([&] { AdvIndexDefToEngineIndexDef({"I", "", "", "", 0, "", false}, defs.Fields, index); },
                             20049, "Cannot find index field '' - Native error: 20049"));
  EXPECT_TRUE(RaisesKDXError([&] { AdvIndexDefToEngineIndexDef({"I", "A;Z", "", "", 0, "", false}, defs.Fields, index); },
                             20050, "Cannot find index field 'Z' - Native error: 20050"));
}

TEST(DefConversion, EngineIndexesComeBackWithTheirListsAndOptions) {
  TKDXIndexDefs engine;
  TKDXIndexDef* index = AddIndex(engine, "IX", {"A", "B"}, false, true, 5);
  index->GetColumn(0).Descending = true;
  index->GetColumn(1).CaseInsensitive = true;
  TKDXAdvIndexDefs adv;
  // Fields comes back joined with ';'. DescFields and CaseInsFields list only the flagged columns,
  // each size is 20, and Options holds ixUnique alone because the index is not primary.
  EngineIndexDefsToAdvIndexDefs(engine, adv);
  ASSERT_EQ(adv.Count(), 1);
  const TKDXAdvIndexDef& item = adv.GetItem(0);
  EXPECT_EQ(item.Name, "IX");
  EXPECT_EQ(item.Fields, "A;B");
  EXPECT_EQ(item.DescFields, "A");
  EXPECT_EQ(item.CaseInsFields, "B");
  EXPECT_EQ(item.MaxIndexedSizes, "20;20");
  EXPECT_EQ(item.Options, ixUnique);

  // Through the dataset library's form the key sizes are lost, the rest kept.
  Defs defs;
  // The round trip through defs.Indexes keeps the lists and options but returns an empty size
  // list.
  AdvIndexDefsToIndexDefs(adv, defs.Indexes);
  TKDXAdvIndexDefs back;
  IndexDefsToAdvIndexDefs(defs.Indexes, back);
  EXPECT_EQ(back.GetItem(0).DescFields, "A");
  EXPECT_EQ(back.GetItem(0).CaseInsFields, "B");
  EXPECT_EQ(back.GetItem(0).Options, ixUnique);
  EXPECT_EQ(back.GetItem(0).MaxIndexedSizes, "");

  // The fields are added only now, because the conversion to engine definitions must find A and B;
  // an unknown column raises 20050, as checked earlier.
  defs.Fields.Add("A", ftInteger);
  defs.Fields.Add("B", ftString, 10);
  TKDXIndexDefs again;
  AdvIndexDefsToEngineIndexDefs(adv, defs.Fields, again);
  ASSERT_EQ(again.GetCount(), 1);
  EXPECT_TRUE(again.GetIndexDef(0)->GetColumn(0).Descending);
  EXPECT_FALSE(again.GetIndexDef(0)->GetColumn(1).Descending);
}

TEST(DefConversion, ListsCopyFindDeleteAndSkipTemporaryIndexes) {
  TKDXAdvIndexDefs indexes;
  // The name MyTemporaryIdx does not make an index temporary; only the last member does.
  for (auto [name, temporary] : {std::pair{"ByName", false}, {"MyTemporaryIdx", false}, {"Sort", true}})
    indexes.Add() = TKDXAdvIndexDef{name, "A", "", "", 0, "", temporary};
  TKDXAdvIndexDefs copy;
  // Passing true skips the temporary Sort, leaving one item; passing false copies all three.
  copy.Assign(indexes, true);
  ASSERT_EQ(copy.Count(), 1);
  EXPECT_EQ(copy.GetItem(0).Name, "ByName");
  copy.Assign(indexes, false);
  EXPECT_EQ(copy.Count(), 3);

  TKDXAdvFieldDefs fields;
  TKDXAdvFieldDef& name = fields.Add();
  name.SetName("Name");
  TKDXVariant bound;
  bound.SetAsString("zz");
  name.SetMaxValue(bound);
  fields.Add().SetName("Code");
  TKDXAdvFieldDefs other;
  other.Assign(fields);
  // Changing the source's bound after Assign leaves the copy's bound as "zz".
  bound.SetAsString("aa");
  fields.GetItem(0).SetMaxValue(bound);
  // Find and Delete ignore case. Find returns null for an absent name. A second Delete raises
  // 30349, and GetItem past the end raises 10413.
  EXPECT_EQ(other.Find("NAME")->MaxValue().GetAsString(), "zz") << "a copy has its own value buffers";
  EXPECT_EQ(other.Find("none"), nullptr);
  other.Delete("code");
  EXPECT_EQ(other.Count(), 1);
  EXPECT_TRUE(RaisesKDXError([&] { other.Delete("code"); }, 30349, "Field 'code' not found - Native error: 30349"));
  EXPECT_TRUE(RaisesKDXError([&] { other.GetItem(1); }, 10413,
                             "Invalid item number - ItemNo = 1, ItemCount = 1 - Native error: 10413"));
}

// A table of ID (autoinc), NAME, CODE and a GUID as the engine stores it,
// with its constraints, and a cursor that shows NAME, ID and G only.
struct EngineTable {
  // Table holds ID, NAME, CODE and G with object IDs 100 to 103. Cursor copies table positions 1,
  // 0 and 3 (NAME, ID, G) and records each position as its TableFieldNo.
  TKDXFieldDefs Table;
  TKDXFieldDefs Cursor;
  TKDXConstraintDefs Constraints;

  EngineTable() {
    struct Field {
      const char* Name;
      TKDXAdvancedFieldType Type;
      int32_t Size;
    } table[] = {{"ID", aftAutoInc, 0}, {"NAME", aftString, 30}, {"CODE", aftChar, 4}, {"G", aftGuid, 38}};
    int32_t id = 100;
    for (const Field& f : table) {
      TKDXFieldDef* def = Table.AddFieldDef();
      def->SetName(f.Name);
      def->SetObjectID(id++);
      def->SetDataType(f.Type, f.Size);
    }
    for (int32_t position : {1, 0, 3}) {
      TKDXFieldDef* def = Cursor.AddFieldDef();
      def->Assign(*Table.GetFieldDef(position));
      def->SetTableFieldNo(position);
    }
    // Algorithm 7 on the cursor's NAME is what reads back as 0 in the test below.
    Cursor.GetFieldDef(0)->SetBlobCompressionAlgorithm(7);
    // NOT NULL goes on IDs 100 to 102 (ID, NAME, CODE), and the check with minimum "A" goes on 101
    // (NAME).
    for (int32_t column : {100, 101, 102}) Constraints.AddNotNull()->SetColumnID(column);
    TKDXConstraintDefCheck* check = Constraints.AddCheck();
    check->SetColumnID(101);
    TKDXVariant low;
    low.SetAsString("A");
    check->SetMinValue(low);
    AddIndex(Indexes, "PK", {"ID"}, true, true, 1);
    MakeIndexConstraint(*Indexes.GetIndexDef(0), Constraints);
  }
  // Indexes is declared last, but every member is constructed before the constructor body runs, so
  // the body may use it.
  TKDXIndexDefs Indexes;
};

TEST(DefConversion, ConstraintsAreReadBackIntoTheFieldsTheCursorShows) {
  EngineTable t;
  TKDXAdvFieldDefs adv;
  // Output follows the cursor's order, not the table's. FieldNo is the table field's object ID,
  // 101 for NAME. Required and MinValue come from the constraints whose ColumnID matches.
  EngineDefsToAdvFieldDefs(t.Cursor, t.Table, t.Constraints, adv);
  ASSERT_EQ(adv.Count(), 3);
  const TKDXAdvFieldDef& name = adv.GetItem(0);
  EXPECT_EQ(name.Name(), "NAME");
  EXPECT_EQ(name.FieldNo(), 101);
  EXPECT_EQ(name.Size(), 30);
  EXPECT_TRUE(name.Required());
  EXPECT_EQ(name.MinValue().GetAsString(), "A");
  EXPECT_TRUE(name.MaxValue().IsNull());
  EXPECT_EQ(name.BlobCompressionAlgorithm(), 0) << "an unknown algorithm reads as none";
  // The second item is ID, required through the NOT NULL on 100.
  EXPECT_TRUE(adv.GetItem(1).Required());
  EXPECT_EQ(adv.GetItem(2).Size(), 0) << "a GUID has no declared size";

  Defs defs;
  // This form reads only the cursor's definitions and the constraints, with no table list.
  EngineDefsToFieldDefs(t.Cursor, t.Constraints, defs.Fields);
  ASSERT_EQ(defs.Fields.Count(), 3);
  EXPECT_EQ(defs.Fields[0].DataType(), ftString);
  EXPECT_EQ(defs.Fields[0].Size(), 30);
  EXPECT_TRUE(defs.Fields[0].Required());
  EXPECT_EQ(defs.Fields[1].DataType(), ftAutoInc);
  EXPECT_FALSE(defs.Fields[1].Required()) << "an autoincrement field is never required";
  EXPECT_EQ(defs.Fields[2].DataType(), ftGuid);
  EXPECT_EQ(defs.Fields[2].Size(), 0);

  // A NOT NULL on a column ID no table field has raises 30032; a check on an unknown ID raises
  // 30031.
  t.Constraints.AddNotNull()->SetColumnID(999);
  EXPECT_TRUE(RaisesKDXError([&] { EngineDefsToAdvFieldDefs(t.Cursor, t.Table, t.Constraints, adv); }, 30032,
                             "Field #999 not found - Native error: 30032"));
  // A fresh fixture is needed because t's list still holds the bad NOT NULL, which would raise
  // 30032 first.
  EngineTable c;
  c.Constraints.AddCheck()->SetColumnID(5);
  EXPECT_TRUE(RaisesKDXError([&] { EngineDefsToAdvFieldDefs(c.Cursor, c.Table, c.Constraints, adv); }, 30031,
                             "Field #5 not found - Native error: 30031"));
}

TEST(DefConversion, DatasetDefinitionsGoThroughTheTypeCatalogue) {
  Defs defs;
  // The 300-character name comes out cut to 255 characters.
  defs.Fields.Add(std::string(300, 'N'), ftInteger);
  defs.Fields.Add("S", ftString, 12, true);
  // ftBCD becomes aftFloat and comes back as ftFloat, so BCD does not survive the round trip.
  defs.Fields.Add("AMOUNT", ftBCD);
  TKDXFieldDefs engine;
  FieldDefsToEngineFieldDefs(defs.Fields, engine);
  ASSERT_EQ(engine.GetCount(), 3);
  EXPECT_EQ(engine.GetFieldDef(0)->Name(), std::string(255, 'N'));
  EXPECT_EQ(engine.GetFieldDef(1)->AdvancedType(), aftString);
  EXPECT_EQ(engine.GetFieldDef(1)->Size(), 12);
  EXPECT_EQ(engine.GetFieldDef(2)->AdvancedType(), aftFloat);

  TKDXAdvFieldDefs adv;
  FieldDefsToAdvFieldDefs(defs.Fields, adv);
  EXPECT_TRUE(adv.GetItem(1).Required());
  // The advanced form of S carries Required from the fourth Add argument and the default block
  // size 102400.
  EXPECT_EQ(adv.GetItem(1).BlobBlockSize(), 102400);
  Defs back;
  AdvFieldDefsToFieldDefs(adv, back.Fields);
  EXPECT_EQ(back.Fields[1].Name(), "S");
  EXPECT_EQ(back.Fields[1].Size(), 12);
  EXPECT_TRUE(back.Fields[1].Required());
  EXPECT_EQ(back.Fields[2].DataType(), ftFloat);

  defs.Fields.Add("C", ftCursor);
  // Adding the ftCursor field makes the conversion raise 30289, which names the type's number.
  EXPECT_TRUE(RaisesKDXError([&] { FieldDefsToEngineFieldDefs(defs.Fields, engine); }, 30289,
                             "Unknown DataType: '22' - Native error: 30289"));
  // FieldDefsContain ignores case.
  EXPECT_TRUE(FieldDefsContain(defs.Fields, "amount"));
  EXPECT_FALSE(FieldDefsContain(defs.Fields, "other"));
  // SplitFieldList splits on ',' or ';' and trims spaces. It keeps the empty entry between ";;"
  // but drops the one after the final ';'.
  EXPECT_EQ(SplitFieldList("a, b;;c;"), (std::vector<std::string>{"a", "b", "", "c"}));
}

}  // namespace
}  // namespace orrivane
