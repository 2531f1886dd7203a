/*
 * Tests the data layer's name rules, field and index definition lists, and parameter lists against
 * exact results and exact error texts. CountingDataSet is a TVectorDataSet with one integer
 * column, ID. It counts how often its field and index definitions are rebuilt, so the tests can
 * check that Update reads them only while they are not marked updated. Error paths go through
 * DatabaseErrorOf, so each table row pairs a call with the message it must raise. The rename and
 * list-length tests check that lookups and duplicate checks follow each entry's current name, for
 * short and long lists alike.
 */
#include <gtest/gtest.h>

#include "platform/data/FieldNames.h"
#include "platform/data/Fields.h"
#include "platform/data/Params.h"
#include "platform/rtl/TextServices.h"
#include "tests/platform/data/ErrorText.h"
#include "tests/platform/data/VectorDataSet.h"

namespace orrivane {
namespace {

// Counts how often the definitions are read from the source.
class CountingDataSet : public TVectorDataSet {
 public:
  // Starts with the single integer column ID, so a freshly read definition list has one entry and
  // the primary index PK covers it.
  CountingDataSet() : TVectorDataSet({{"ID", ftInteger}}) {}
  // Each counter is incremented once per rebuild and is public so tests can compare it after
  // Update calls.
  int32_t FieldReads = 0;
  int32_t IndexReads = 0;

 protected:
  // Counts each read of the field definitions, then lets the base rebuild them from the columns.
  void InternalInitFieldDefs() override {
    ++FieldReads;
    TVectorDataSet::InternalInitFieldDefs();
  }
  // Replaces the index list with one primary, unique index on ID. The Clear comes first so that a
  // second read does not meet PK again, which Add would refuse as a duplicate name.
  void UpdateIndexDefs() override {
    ++IndexReads;
    IndexDefs().Clear();
    IndexDefs().Add("PK", "ID", ixPrimary | ixUnique);
  }
};

// SameName ignores case, for non-ASCII names as well, but a longer name is never a match.
// SplitNames trims blanks around each name and drops empty entries, so " a ; b;" and "a;;b" both
// give two names and "" gives none.
TEST(FieldNames, NamesCompareIgnoringCaseAndListsSplitAtSemicolons) {
  EXPECT_TRUE(SameName("helpID", "HELPID"));
  EXPECT_TRUE(SameName("\xC5\xBEluv", "\xC5\xBDLUV"));
  EXPECT_FALSE(SameName("word", "words"));
  struct Case {
    const char* List;
    std::vector<std::string> Names;
  } cases[] = {{"", {}}, {"a", {"a"}}, {" a ; b;", {"a", "b"}}, {"a;;b", {"a", "b"}}, {"helpID;wordID", {"helpID", "wordID"}}};
  for (const Case& c : cases) EXPECT_EQ(SplitNames(c.List), c.Names) << c.List;
}

// Update reads definitions only while Updated is false: two calls give one read. Later,
// SetUpdated(false) makes the next call read again, so the count reaches 2.
TEST(FieldDefs, DefinitionsAreNumberedFoundByNameAndUpdatedOnce) {
  CountingDataSet data;
  TFieldDefs& defs = data.FieldDefs();
  EXPECT_FALSE(defs.Updated());
  defs.Update();
  defs.Update();
  EXPECT_EQ(data.FieldReads, 1);
  EXPECT_TRUE(defs.Updated());
  // Added after the one column ID, it lands at index 1 with field number 2, because field numbers
  // are one-based positions.
  defs.Add("word", ftWideString, 128, true);
  EXPECT_EQ(defs.Count(), 2);
  EXPECT_EQ(defs[1].FieldNo(), 2);
  // IndexOf ignores case and returns -1 for an unknown name, where Find raises.
  EXPECT_EQ(defs.IndexOf("WORD"), 1);
  EXPECT_EQ(defs.IndexOf("none"), -1);
  EXPECT_EQ(defs.Find("Word").Size(), 128);
  EXPECT_TRUE(defs.Find("word").Required());
  struct Case {
    std::function<void()> Run;
    std::string Message;
  } cases[] = {
      {[&] { defs.Add("WORD", ftString, 5); }, "Duplicate field name 'WORD'"},
      {[&] { defs.Find("count"); }, "Field 'count' not found"},
      {[&] { defs[2]; }, "List index out of bounds (2)"},
      {[&] { defs[-1]; }, "List index out of bounds (-1)"},
  };
  // With two definitions, index 2 is one past the end. Both out-of-range indexes raise with the
  // index in the message, and the duplicate check ignores case, so 'WORD' collides with 'word'.
  for (const Case& c : cases) EXPECT_EQ(DatabaseErrorOf(c.Run), c.Message);
  // Clearing the flag makes the next Update read again, which counts a second read.
  defs.SetUpdated(false);
  defs.Update();
  EXPECT_EQ(data.FieldReads, 2);
}

// A definition or field found by name is found by the name it has now:
// renaming one must not leave it to be found by its former name.
TEST(FieldDefs, ARenamedDefinitionOrFieldIsFoundByItsNewNameOnly) {
  CountingDataSet data;
  TFieldDefs& defs = data.FieldDefs();
  defs.Add("alpha", ftInteger);
  defs.Add("beta", ftInteger);
  // Renaming the entry at index 1 must move its lookup from beta to Gamma.
  defs[1].SetName("Gamma");
  EXPECT_EQ(defs.IndexOf("GAMMA"), 1);
  EXPECT_EQ(defs.IndexOf("beta"), -1);
  EXPECT_EQ(DatabaseErrorOf([&] { defs.Add("gamma", ftString, 5); }), "Duplicate field name 'gamma'");
  // beta is free after the rename, so adding BETA succeeds as the third definition, numbered 3.
  EXPECT_EQ(defs.Add("BETA", ftString, 5).FieldNo(), 3);

  // A TFields list over the same dataset must follow the same rule for names set with
  // SetFieldName.
  TFields fields(data);
  // Builds a standalone integer field with the given name, ready to be added to the list.
  auto named = [](const char* Name) {
    std::unique_ptr<TField> field = CreateFieldOfType(ftInteger, 0);
    field->SetFieldName(Name);
    return field;
  };
  fields.Add(named("alpha"));
  TField& renamed = fields.Add(named("beta"));
  renamed.SetFieldName("Gamma");
  EXPECT_EQ(fields.FindField("GAMMA"), &renamed);
  EXPECT_EQ(fields.FindField("beta"), nullptr);
  // gamma collides with the renamed Gamma under case-insensitive comparison.
  EXPECT_EQ(DatabaseErrorOf([&] { fields.Add(named("gamma")); }), "Duplicate field name 'gamma'");
}

// Definitions and fields are found by every name SameTextA takes for theirs,
// and refused as duplicates under it, whether their list is short enough to
// be searched by text alone or long enough to keep keys, across the length
// where it starts to keep them, and after a rename inside a long list.
TEST(FieldDefs, ListsOfAnyLengthFindNamesAsSameTextDoes) {
  const auto nameAt = [](int32_t I) {
    // Every fourth name not ASCII; the others differ only past "Column".
    return (I % 4 == 1 ? std::string("C\xC3\xB6lumn") : std::string("Column")) + std::to_string(I);
  };
  // Each count builds fresh definitions and fields with the same names, so both lists are checked
  // at every length in the set.
  for (const int32_t count : {1, 2, 4, 5, 6, 17, 40}) {
    SCOPED_TRACE(count);
    CountingDataSet data;
    TFieldDefs& defs = data.FieldDefs();
    TFields fields(data);
    for (int32_t i = 0; i < count; ++i) {
      defs.Add(nameAt(i), ftInteger);
      std::unique_ptr<TField> field = CreateFieldOfType(ftInteger, 0);
      field->SetFieldName(nameAt(i));
      fields.Add(std::move(field));
    }
    // The middle entry is renamed: index 0 when count is 1, index 20 when count is 40.
    const int32_t renamed = count / 2;
    defs[renamed].SetName("\xC5\xBFize");  // long s: SameTextA takes "SIZE" for it
    // The field gets a different new name from its definition, so each list is checked against its
    // own renamed entry.
    fields[renamed].SetFieldName("Weight");
    for (int32_t i = 0; i < count; ++i) {
      if (i == renamed) continue;
      // Every entry that was not renamed must be found as written, upper-cased and lower-cased.
      for (const std::string& name : {nameAt(i), UpperA(nameAt(i)), LowerA(nameAt(i))}) {
        EXPECT_EQ(defs.IndexOf(name), i) << name;
        EXPECT_EQ(fields.FindField(name), &fields[i]) << name;
      }
    }
    EXPECT_EQ(defs.IndexOf("SIZE"), renamed);
    EXPECT_EQ(fields.FindField("WEIGHT"), &fields[renamed]);
    // After the rename, the former name must no longer find anything.
    EXPECT_EQ(defs.IndexOf(nameAt(renamed)), -1);
    EXPECT_EQ(fields.FindField(nameAt(renamed)), nullptr);
    // nameAt(count) is one past the last name added, so it names nothing.
    EXPECT_EQ(defs.IndexOf(nameAt(count)), -1);
    EXPECT_EQ(fields.FindField(UpperA(nameAt(count))), nullptr);
    EXPECT_EQ(DatabaseErrorOf([&] { defs.Add("size", ftString, 5); }), "Duplicate field name 'size'");
    // With a single entry, that entry is the renamed one, so no other name is left to collide
    // with.
    if (count > 1) {
      // Uses the last entry unless it is the renamed one, in which case it uses the first. For
      // count 2, renamed is 1 == count - 1, so entry 0 is used.
      const std::string other = UpperA(nameAt(renamed == count - 1 ? 0 : count - 1));
      EXPECT_EQ(DatabaseErrorOf([&] { defs.Add(other, ftString, 5); }), "Duplicate field name '" + other + "'");
    }
    std::unique_ptr<TField> again = CreateFieldOfType(ftInteger, 0);
    again->SetFieldName("weight");
    EXPECT_EQ(DatabaseErrorOf([&] { fields.Add(std::move(again)); }), "Duplicate field name 'weight'");
    // The former names are free again.
    EXPECT_EQ(defs.Add(UpperA(nameAt(renamed)), ftInteger).FieldNo(), count + 1);
    std::unique_ptr<TField> former = CreateFieldOfType(ftInteger, 0);
    former->SetFieldName(LowerA(nameAt(renamed)));
    EXPECT_EQ(fields.Add(std::move(former)).Index(), count);
  }
}

TEST(IndexDefs, IndexesAreFoundByNameAndByFields) {
  CountingDataSet data;
  TIndexDefs& indexes = data.IndexDefs();
  // Two Update calls read the index definitions once, leaving PK as the only index before the Adds
  // below.
  indexes.Update();
  indexes.Update();
  EXPECT_EQ(data.IndexReads, 1);
  // A two-field key, word then Count. GetIndexForFields matches it for both fields or for word
  // alone as a leading part, but not for count alone.
  indexes.Add("idxWordCount", "word;Count", 0);
  TIndexDef& nocase = indexes.Add("idxTitle", "title", ixCaseInsensitive);
  nocase.DescFields = "title";
  struct Find {
    const char* Fields;
    bool CaseInsensitive;
    const char* Index;  // null: none
  } finds[] = {
      {"ID", false, "PK"},
      {"WORD ; count", false, "idxWordCount"},
      {"word", false, "idxWordCount"},  // a key that starts with the fields
      {"count", false, nullptr},
      {"title", true, "idxTitle"},
      {"ID", true, nullptr},
      {"", false, nullptr},
  };
  for (const Find& f : finds) {
    // Returns null when no index fits. A case-insensitive request matches only an index with
    // ixCaseInsensitive, so ID with true finds none even though PK covers ID.
    TIndexDef* def = indexes.GetIndexForFields(f.Fields, f.CaseInsensitive);
    EXPECT_EQ(def ? def->Name : std::string(), f.Index ? std::string(f.Index) : std::string()) << f.Fields;
  }
  EXPECT_EQ(indexes.Find("IDXTITLE").Options, ixCaseInsensitive);
  // FindIndexForFields resolves field names ignoring case. Where GetIndexForFields gives null, it
  // raises instead.
  EXPECT_EQ(indexes.FindIndexForFields("id").Name, "PK");
  struct Case {
    std::function<void()> Run;
    std::string Message;
  } cases[] = {
      {[&] { indexes.Add("pk", "ID", 0); }, "Duplicate index name 'pk'"},
      {[&] { indexes.Find("idxNone"); }, "Index 'idxNone' not found"},
      {[&] { indexes.FindIndexForFields("count"); }, "No index for fields 'count'"},
      {[&] { indexes[3]; }, "List index out of bounds (3)"},
  };
  // The list holds PK, idxWordCount and idxTitle, so index 3 is past the end. The duplicate check
  // ignores case, so 'pk' collides with PK.
  for (const Case& c : cases) EXPECT_EQ(DatabaseErrorOf(c.Run), c.Message);
}

TEST(Params, ParametersCarryTypedValuesByName) {
  TParams params;
  TParam& id = params.CreateParam(ftInteger, "id");
  // A second parameter, of unknown type and never given a value, is used to check copies and name
  // matching beyond the first.
  params.CreateParam(ftUnknown, "name");
  // A new parameter is null and unbound until a value is set.
  EXPECT_TRUE(id.IsNull());
  EXPECT_FALSE(id.Bound());
  id.SetValue(Variant(int32_t{7}));
  EXPECT_TRUE(id.Bound());
  // ParamByName ignores case. The value set as a 32-bit integer reads back as 7 through AsInt64.
  EXPECT_EQ(params.ParamByName("ID").Value().AsInt64(), 7);
  // FindParam returns null where ParamByName raises.
  EXPECT_EQ(params.FindParam("other"), nullptr);
  EXPECT_EQ(DatabaseErrorOf([&] { params.ParamByName("other"); }), "Parameter 'other' not found");
  EXPECT_EQ(DatabaseErrorOf([&] { params[2]; }), "List index out of bounds (2)");

  TParams copy;
  // Assign copies every parameter with its name, type and value.
  copy.Assign(params);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_EQ(copy[0].Name(), "id");
  EXPECT_EQ(copy[0].DataType(), ftInteger);
  EXPECT_EQ(copy[0].Value().AsInt64(), 7);

  TParams target;
  target.CreateParam(ftUnknown, "NAME");
  target.CreateParam(ftUnknown, "ID");
  target.CreateParam(ftUnknown, "extra");
  // AssignValues matches parameters by name, ignoring case. ID takes the id parameter's type and
  // value and becomes bound. NAME, matched to the never-set name, stays unbound. extra has no
  // match and stays null.
  target.AssignValues(params);
  EXPECT_EQ(target[1].Name(), "ID");
  EXPECT_EQ(target[1].DataType(), ftInteger);
  EXPECT_EQ(target[1].Value().AsInt64(), 7);
  EXPECT_TRUE(target[1].Bound());
  EXPECT_FALSE(target[0].Bound());
  EXPECT_TRUE(target[2].IsNull());
  // Clear drops the value and the bound flag but keeps the data type.
  id.Clear();
  EXPECT_TRUE(id.IsNull());
  EXPECT_FALSE(id.Bound());
  EXPECT_EQ(id.DataType(), ftInteger);
}

}  // namespace
}  // namespace orrivane
