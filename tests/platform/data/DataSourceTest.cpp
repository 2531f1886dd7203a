/*
 * Checks how datasets are linked, plus some dataset, parameter and field features, on the same
 * in-memory dataset. TDataSource ties a dataset to its links; TMasterDataLink hears the master's
 * scrolls and changes through it and resolves its key field names against the master's fields.
 * DetailDataSet reports the source it follows, which lets IsLinkedTo walk from dataset to source
 * to dataset. Fill here adds each row in one AppendRecord call, and the later tests cover
 * InsertRecord and AppendRecord, the Find methods with the filter hook, TParams::ParseSQL, and BCD
 * and fixed wide character fields.
 */
#include "platform/data/DataSource.h"

#include <gtest/gtest.h>

#include "platform/data/NumberFields.h"
#include "platform/data/Params.h"
#include "platform/data/TextFields.h"
#include "tests/platform/data/ErrorText.h"
#include "tests/platform/data/VectorDataSet.h"

namespace orrivane {
namespace {

// ID is a required integer and NAME a string of size 10.
std::vector<TColumn> Columns() { return {{"ID", ftInteger, 0, true}, {"NAME", ftString, 10}}; }

void Fill(TVectorDataSet& Data, std::initializer_list<std::pair<int32_t, const char*>> Rows) {
  Data.Open();
  // Values go in column order, ID then NAME.
  for (const auto& [id, name] : Rows) Data.AppendRecord({Variant(id), Variant(std::string(name))});
  Data.First();
}

// A dataset that follows a master source, as a detail table does.
class DetailDataSet : public TVectorDataSet {
 public:
  DetailDataSet() : TVectorDataSet(Columns()) {}
  // Null means the dataset follows no source.
  TDataSource* Master = nullptr;
  // Overriding this is how the base learns which source the dataset follows, and IsLinkedTo relies
  // on it.
  TDataSource* GetDataSource() const override { return Master; }
};

// The link reports a change when the master scrolls, including a Next that hits Eof, and when a
// key field changes but not another field; disabled controls hold reports back until
// EnableControls sends one, and disabling the source or closing the master reports disable.
TEST(DataLinks, TheMasterLinkFollowsTheMastersRecordAndItsKeyFields) {
  TVectorDataSet master(Columns());
  DetailDataSet detail;
  TDataSource source;
  source.SetDataSet(&master);
  TMasterDataLink link(detail);
  std::vector<std::string> calls;
  link.OnMasterChange = [&] { calls.push_back("change " + master.FieldByName("ID").AsString()); };
  link.OnMasterDisable = [&] { calls.push_back("disable"); };
  link.SetDataSource(&source);
  link.SetFieldNames("ID");
  detail.Open();
  EXPECT_TRUE(calls.empty()) << "the master is closed and has told nothing yet";

  Fill(master, {{1, "a"}, {2, "b"}});
  // Once the master is open the key names resolve to the master's own field objects.
  ASSERT_EQ(link.Fields().size(), 1u);
  EXPECT_EQ(link.Fields()[0], &master.FieldByName("ID"));
  calls.clear();
  master.Next();
  master.Next();  // runs into EOF: no move, but a scroll is reported
  EXPECT_EQ(calls, (std::vector<std::string>{"change 2", "change 2"}));

  calls.clear();
  master.Edit();
  master.FieldByName("NAME").SetAsString("x");  // not a master field
  EXPECT_TRUE(calls.empty());
  master.FieldByName("ID").SetAsInteger(5);
  // The change is reported with the unposted value, before any Post.
  EXPECT_EQ(calls, (std::vector<std::string>{"change 5"}));
  master.Cancel();

  calls.clear();
  master.DisableControls();
  master.First();
  master.Last();
  EXPECT_TRUE(calls.empty()) << "disabled controls hear nothing";
  master.EnableControls();
  // Two moves while disabled give a single report, for the record current when controls are
  // enabled.
  EXPECT_EQ(calls, (std::vector<std::string>{"change 2"}));

  calls.clear();
  source.SetEnabled(false);
  EXPECT_EQ(calls, (std::vector<std::string>{"disable"}));
  source.SetEnabled(true);
  calls.clear();
  master.Close();
  EXPECT_EQ(calls, (std::vector<std::string>{"disable"}));
  // Closing the master also clears the resolved fields.
  EXPECT_TRUE(link.Fields().empty());

  // A master field the master lacks is refused when the link reads them.
  master.Open();
  // Names are checked against the open master as soon as they are set.
  EXPECT_EQ(DatabaseErrorOf([&] { link.SetFieldNames("CODE"); }), "Field 'CODE' not found");
}

// IsLinkedTo asks whether following the source would close a loop: from toC it reaches c, then c's
// master toB, b, toA and finally a. From toA, c reaches a, which follows nothing, so c may follow
// a; a null source links to nothing.
TEST(DataLinks, AChainOfSourcesBackToTheDatasetIsACircle) {
  DetailDataSet a, b, c;
  TDataSource toA, toB, toC;
  toA.SetDataSet(&a);
  toB.SetDataSet(&b);
  toC.SetDataSet(&c);
  b.Master = &toA;  // b follows a
  c.Master = &toB;  // c follows b
  EXPECT_TRUE(a.IsLinkedTo(&toC)) << "a following c would close a -> c -> b -> a";
  EXPECT_TRUE(a.IsLinkedTo(&toA));
  EXPECT_FALSE(c.IsLinkedTo(&toA)) << "c may follow a: a follows nothing";
  EXPECT_FALSE(a.IsLinkedTo(nullptr));
}

// Each reset detaches the destroyed object from those still alive: the source loses its dataset
// and the link turns inactive, then the link loses its source.
TEST(DataLinks, SourcesLinksAndDatasetsMayGoInAnyOrder) {
  auto master = std::make_unique<TVectorDataSet>(Columns());
  DetailDataSet detail;
  auto source = std::make_unique<TDataSource>();
  auto link = std::make_unique<TMasterDataLink>(detail);
  source->SetDataSet(master.get());
  link->SetDataSource(source.get());
  master.reset();
  EXPECT_EQ(source->DataSet(), nullptr);
  EXPECT_FALSE(link->Active());
  source.reset();
  EXPECT_EQ(link->DataSource(), nullptr);
  link.reset();
}

// InsertRecord and AppendRecord each add, fill and post a record, so AfterPost counts Fill's two
// rows plus these two, giving 4; inserting with Cy current puts 2 before it, giving 1, 2, 3, 4.
TEST(DataSet, InsertRecordAndAppendRecordPostTheirValuesAtOnce) {
  TVectorDataSet data(Columns());
  data.UniqueField = "ID";
  int32_t posts = 0;
  data.AfterPost = [&](TDataSet&) { ++posts; };
  data.OnNewRecord = [](TDataSet& D) { D.FieldByName("NAME").SetAsString("new"); };
  Fill(data, {{1, "a"}, {3, "c"}});
  data.Last();
  data.InsertRecord({Variant(int32_t{2}), Variant()});
  EXPECT_EQ(data.State(), dsBrowse);
  EXPECT_EQ(data.FieldByName("ID").AsInteger(), 2);
  EXPECT_EQ(data.FieldByName("NAME").AsString(), "new") << "an Empty value keeps the default";
  data.AppendRecord({Variant(int32_t{4}), Variant::Null()});
  // A Null value, unlike an Empty one, overwrites the default.
  EXPECT_TRUE(data.FieldByName("NAME").IsNull());
  EXPECT_EQ(posts, 4);
  std::vector<int32_t> ids;
  for (data.First(); !data.Eof(); data.Next()) ids.push_back(data.FieldByName("ID").AsInteger());
  EXPECT_EQ(ids, (std::vector<int32_t>{1, 2, 3, 4}));

  // Only ID is given; the key violation leaves the record inserting with ID 3, so Cancel is needed
  // before counting.
  EXPECT_EQ(DatabaseErrorOf([&] { data.InsertRecord({Variant(int32_t{3})}); }), "Key violation");
  EXPECT_EQ(data.State(), dsInsert) << "a failed add keeps the record, as a failed Post does";
  EXPECT_EQ(data.FieldByName("ID").AsInteger(), 3);
  data.Cancel();
  EXPECT_EQ(data.RecordCount(), 4);
  // Three values for two columns fail at index 2.
  EXPECT_EQ(DatabaseErrorOf([&] { data.AppendRecord({Variant(1), Variant("x"), Variant(2)}); }),
            "List index out of bounds (2)");
}

// The Find methods apply the filter hook even while Filtered is off, matching IDs 2 and 4 whose
// NAME is "b"; a failed search leaves the record where it was and Found mirrors each result.
TEST(DataSet, FindRecordSearchesWithTheFilterHookWhileUnfiltered) {
  TVectorDataSet data(Columns());
  Fill(data, {{1, "a"}, {2, "b"}, {3, "a"}, {4, "b"}});
  data.SetOnFilterRecord([](TDataSet& D, bool& Accept) { Accept = D.FieldByName("NAME").AsString() == "b"; });
  EXPECT_EQ(data.RecordCount(), 4) << "the hook filters nothing while Filtered is off";
  struct Step {
    const char* Name;
    // A member pointer lets one table drive all four Find methods.
    bool (TDataSet::*Find)();
    bool Found;
    int32_t Id;
  } steps[] = {
      {"first", &TDataSet::FindFirst, true, 2}, {"next", &TDataSet::FindNext, true, 4},
      {"next past the last", &TDataSet::FindNext, false, 4}, {"prior", &TDataSet::FindPrior, true, 2},
      {"prior past the first", &TDataSet::FindPrior, false, 2}, {"last", &TDataSet::FindLast, true, 4},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.Name);
    EXPECT_EQ((data.*step.Find)(), step.Found);
    EXPECT_EQ(data.Found(), step.Found);
    EXPECT_EQ(data.FieldByName("ID").AsInteger(), step.Id);
  }
}

// ParseSQL replaces each colon name with a question mark and collects names in order, keeping
// duplicates; quoted text is left alone, a double-quoted name may hold spaces, a doubled colon
// becomes one colon, a colon before a space stays plain text, names may contain non-ASCII bytes
// and an unclosed quote passes through.
TEST(Params, ParseSqlTurnsParametersIntoPlaceholders) {
  struct Case {
    const char* Sql;
    const char* Text;
    std::vector<std::string> Names;
  } cases[] = {
      {"select * from T where A = :A and B=:b_2", "select * from T where A = ? and B=?", {"A", "b_2"}},
      {"where A = :x or B = :x", "where A = ? or B = ?", {"x", "x"}},
      {"where A = ':x' and B = \":y\"", "where A = ':x' and B = \":y\"", {}},
      {"where A = :\"my name\"", "where A = ?", {"my name"}},
      {"select a::b, c : d", "select a:b, c : d", {}},
      {"where A = :nom\xC3\xA9 + 1", "where A = ? + 1", {"nom\xC3\xA9"}},
      {"where A = 'open", "where A = 'open", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Sql);
    TParams params;
    // "old" never appears in the expected names, so creating parameters replaces the existing
    // list.
    params.CreateParam(ftInteger, "old");
    EXPECT_EQ(params.ParseSQL(c.Sql, true), c.Text);
    std::vector<std::string> names;
    for (int32_t i = 0; i < params.Count(); ++i) names.push_back(params[i].Name());
    EXPECT_EQ(names, c.Names);
  }
  TParams kept;
  kept.CreateParam(ftInteger, "old");
  // Without DoCreate the text is still converted, but the list keeps only "old".
  EXPECT_EQ(kept.ParseSQL("a = :b", false), "a = ?");
  EXPECT_EQ(kept.Count(), 1) << "without DoCreate the list stays";
  EXPECT_EQ(DatabaseErrorOf([&] { kept.ParseSQL("a = :\"b", true); }), "Unterminated parameter name at position 5");
}

// ftBCD yields a TBCDField keeping size 2 and ftFixedWideChar a TWideStringField keeping its type.
// "12.5" is stored as a currency variant; Currency counts ten-thousandths, so 12.5 is 125000.
TEST(Fields, DecimalAndFixedWideFieldsComeFromTheirDefinitions) {
  TVectorDataSet data({{"AMOUNT", ftBCD, 2}, {"CODE", ftFixedWideChar, 3}});
  data.Open();
  auto* amount = dynamic_cast<TBCDField*>(&data.FieldByName("AMOUNT"));
  auto* code = dynamic_cast<TWideStringField*>(&data.FieldByName("CODE"));
  ASSERT_NE(amount, nullptr);
  ASSERT_NE(code, nullptr);
  EXPECT_EQ(amount->DataType(), ftBCD);
  EXPECT_EQ(amount->Size(), 2);
  EXPECT_EQ(code->DataType(), ftFixedWideChar);
  data.Append();
  amount->SetAsString("12.5");
  code->SetAsWideString(u"abcd");
  data.Post();
  EXPECT_EQ(amount->Value().VarType(), varCurrency);
  EXPECT_EQ(amount->AsCurrency(), Currency{125000});
  EXPECT_EQ(amount->AsFloat(), 12.5);
  EXPECT_EQ(code->AsWideString(), u"abc") << "cut at the declared size";
}

}  // namespace
}  // namespace orrivane
