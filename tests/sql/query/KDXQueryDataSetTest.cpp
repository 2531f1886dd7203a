// The query component as a dataset: an open query shows its result through
// the dataset's own operations, runs again for new parameter values, for a
// new master record and on Refresh, edits the stored table only when the
// result is live, and refuses to open over a text without a result.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/components/session/KDXDatabase.h"
#include "engine/components/dataset/KDXTable.h"
#include "engine/components/session/KDXEngine.h"
#include "engine/sql/query/KDXQuery.h"
#include "platform/data/DataSource.h"
#include "platform/os/Clock.h"
#include "tests/components/dataset/NewDatabase.h"
#include "tests/platform/data/ErrorText.h"
#include "tests/sql/query/QueryTables.h"
#include "tests/support/ExpectKDXError.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {

// Master (id, name) and Detail (mid, item) in database "D".
class QueryDataSet : public ::testing::Test {
 protected:
  QueryDataSet() : Engine(TEnv::System().WithClock(Clock)) {}

  void SetUp() override {
    Database = testing::NewDatabase("D", Dir.File("d.kdx"));
    MakeKeyTextTable("D", "Master", "id", "name",
                     {{"1", "one"}, {"2", "two"}, {std::nullopt, "none"}, {"3", "three"}});
    MakeKeyTextTable("D", "Detail", "mid", "item",
                     {{"2", "b1"}, {"1", "a1"}, {"2", "b2"}, {std::nullopt, "n1"}, {"1", "a2"}, {"2", "b3"}});
  }

  std::unique_ptr<TKDXQuery> NewQuery(const std::string& Text, bool Live = false) {
    auto query = std::make_unique<TKDXQuery>();
    query->SetDatabaseName("D");
    query->SetRequestLive(Live);
    query->SetSQL(Text);
    return query;
  }

  // The stored Detail rows ordered by item.
  std::vector<std::string> StoredDetail() {
    auto query = NewQuery("SELECT mid, item FROM Detail ORDER BY item");
    query->Open();
    return Walk(*query);
  }

  ManualClock Clock;
  TKDXEngineScope Engine;
  testing::TempDir Dir;
  std::unique_ptr<TKDXDatabase> Database;
};

TEST_F(QueryDataSet, AnOpenSelectIsWalkedThroughTheDatasetUnderItsShownNames) {
  auto query = NewQuery("SELECT item, mid AS m FROM Detail WHERE mid > 1 OR mid IS NULL ORDER BY mid DESC, item");
  query->Open();
  ASSERT_TRUE(query->Active());
  EXPECT_EQ(FieldNames(*query), "item;m;");
  EXPECT_EQ(query->RecordCount(), 4);
  EXPECT_EQ(query->FieldByName("item").AsString(), "b1");
  EXPECT_EQ(query->FieldByName("m").AsInteger(), 2);
  EXPECT_EQ(Walk(*query), (std::vector<std::string>{"b1|2", "b2|2", "b3|2", "n1|-"}));
  EXPECT_TRUE(query->Eof());
  query->Last();
  EXPECT_EQ(query->RecNo(), 4);
  query->Prior();
  EXPECT_EQ(query->FieldByName("item").AsString(), "b3");
  EXPECT_TRUE(query->Locate("item", Variant("b2"), 0));
  EXPECT_EQ(query->RecNo(), 2);
  EXPECT_EQ(query->Lookup("item", Variant("n1"), "m").IsNull(), true);

  // A column only the ORDER BY needs is not shown; a repeated name is made
  // unique.
  query->SetSQL("SELECT item, item FROM Detail WHERE mid = 1 ORDER BY mid, item DESC");
  EXPECT_FALSE(query->Active());
  query->Open();
  EXPECT_EQ(FieldNames(*query), "item;item_1;");
  EXPECT_EQ(Walk(*query), (std::vector<std::string>{"a2|a2", "a1|a1"}));

  // Closing and opening again runs the text again.
  query->Close();
  EXPECT_TRUE(query->Prepared());
  query->Open();
  EXPECT_EQ(query->RecordCount(), 2);
}

TEST_F(QueryDataSet, AParameterisedQueryRunsAgainWithANewValue) {
  auto query = NewQuery("SELECT item FROM Detail WHERE mid = :m ORDER BY item");
  const std::vector<std::pair<int32_t, std::vector<std::string>>> cases = {
      {1, {"a1", "a2"}}, {2, {"b1", "b2", "b3"}}, {7, {}}, {1, {"a1", "a2"}}};
  for (const auto& [value, rows] : cases) {
    query->Close();
    query->Params().FindParam("m")->SetAsInteger(value);
    query->Open();
    EXPECT_EQ(Walk(*query), rows) << value;
    EXPECT_EQ(query->RecordCount(), static_cast<int32_t>(rows.size())) << value;
  }
}

TEST_F(QueryDataSet, ADetailRunsAgainWhenTheMasterMovesTakingUnboundParametersFromItsFields) {
  TKDXTable master;
  master.SetDatabaseName("D");
  master.SetTableName("Master");
  master.Open();
  TDataSource source;
  source.SetDataSet(&master);
  // :id is unbound and comes from the master; :skip is given here and stays.
  auto detail = NewQuery("SELECT item FROM Detail WHERE mid = :id AND item <> :skip ORDER BY item");
  detail->Params().FindParam("skip")->SetAsString("b2");
  // Open before it has a master, :id is NULL; linking runs it again.
  detail->Open();
  EXPECT_EQ(Walk(*detail), (std::vector<std::string>{"n1"}));
  detail->SetDataSource(&source);
  EXPECT_EQ(detail->GetDataSource(), &source);
  // The master's records in stored order: 1, 2, NULL, 3. A column compared
  // with a NULL constant finds the NULL rows (the dialect's rule for
  // constants), so the NULL master shows the detail without a master.
  const std::vector<std::vector<std::string>> expected = {{"a1", "a2"}, {"b1", "b3"}, {"n1"}, {}};
  EXPECT_EQ(Walk(*detail), expected[0]);
  for (size_t i = 1; i < expected.size(); ++i) {
    master.Next();
    EXPECT_EQ(Walk(*detail), expected[i]) << i;
  }
  EXPECT_EQ(detail->Params().FindParam("skip")->GetAsString(), "b2");
  EXPECT_EQ(detail->Params().FindParam("id")->GetAsInteger(), 3);
  master.First();
  EXPECT_EQ(Walk(*detail), expected[0]);

  std::vector<TField*> masterFields, detailFields;
  detail->GetDetailLinkFields(masterFields, detailFields);
  ASSERT_EQ(masterFields.size(), 1u);
  EXPECT_EQ(masterFields[0], &master.FieldByName("id"));
  EXPECT_TRUE(detailFields.empty());

  // A parameter the master has no field for.
  auto missing = NewQuery("SELECT item FROM Detail WHERE mid = :nothere");
  missing->SetDataSource(&source);
  EXPECT_EQ(DatabaseErrorOf([&] { missing->Open(); }), "Field 'nothere' not found");
  EXPECT_FALSE(missing->Active());

  // A master that follows the detail would close a circle.
  TDataSource ofDetail;
  ofDetail.SetDataSet(detail.get());
  EXPECT_EQ(DatabaseErrorOf([&] { detail->SetDataSource(&ofDetail); }), "Circular datalinks are not allowed");
  EXPECT_EQ(detail->DataSource(), &source);
}

TEST_F(QueryDataSet, ALiveResultEditsTheStoredTableAndAnyOtherIsReadOnly) {
  auto live = NewQuery("SELECT * FROM Detail", true);
  live->Open();
  EXPECT_FALSE(live->ReadOnly());
  ASSERT_TRUE(live->Locate("item", Variant("a1"), 0));
  live->Edit();
  live->FieldByName("item").SetAsString("a9");
  live->Post();
  live->Append();
  live->FieldByName("mid").SetAsInteger(4);
  live->FieldByName("item").SetAsString("d1");
  live->Post();
  ASSERT_TRUE(live->Locate("item", Variant("n1"), 0));
  live->Delete();
  live->Close();
  EXPECT_EQ(StoredDetail(),
            (std::vector<std::string>{"1|a2", "1|a9", "2|b1", "2|b2", "2|b3", "4|d1"}));

  const std::vector<std::pair<const char*, bool>> readOnlyTexts = {
      {"SELECT item FROM Detail, Master WHERE mid = id", true},
      // A condition that runs another statement for every row it tests
      // cannot be the cursor's filter: the result is a read-only copy.
      {"SELECT * FROM Detail WHERE mid IN (SELECT id FROM Master)", true},
      {"SELECT * FROM Detail WHERE EXISTS (SELECT * FROM Master WHERE id = 3)", true},
      // ROWNUM counts the rows tested, which a cursor tests again and again.
      {"SELECT * FROM Detail WHERE ROWNUM <= 2", true},
      {"SELECT * FROM Detail", false},
  };
  for (const auto& [text, requestLive] : readOnlyTexts) {
    auto query = NewQuery(text, requestLive);
    query->Open();
    EXPECT_TRUE(query->ReadOnly()) << text;
    EXPECT_TRUE(RaisesKDXError([&] { query->Edit(); }, 10032, "Dataset is in read only mode - Native error: 10032"))
        << text;
    EXPECT_TRUE(RaisesKDXError([&] { query->Append(); }, 10032, "Dataset is in read only mode - Native error: 10032"))
        << text;
    EXPECT_TRUE(RaisesKDXError([&] { query->Delete(); }, 10069, "Dataset is in read only mode - Native error: 10069"))
        << text;
    EXPECT_EQ(query->State(), dsBrowse) << text;
  }
  EXPECT_EQ(StoredDetail(),
            (std::vector<std::string>{"1|a2", "1|a9", "2|b1", "2|b2", "2|b3", "4|d1"}));
}

// A live single-table SELECT with a WHERE is the stored table filtered by
// the condition: only the rows it accepts are shown, edits and inserts go to
// the stored table, and a row the condition no longer accepts leaves the
// result as a filtered table's row does. The parameter is a value, compared
// as a whole, and a filter of the query's own is applied besides.
TEST_F(QueryDataSet, ALiveFilteredQueryShowsAndEditsOnlyTheRowsItsConditionAccepts) {
  auto live = NewQuery("SELECT * FROM Detail WHERE mid = :m ORDER BY item DESC", true);
  live->Params().FindParam("m")->SetAsInteger(2);
  live->Open();
  EXPECT_FALSE(live->ReadOnly());
  EXPECT_EQ(live->RecordCount(), 3);
  EXPECT_EQ(Walk(*live), (std::vector<std::string>{"2|b3", "2|b2", "2|b1"}));

  ASSERT_TRUE(live->Locate("item", Variant("b2"), 0));
  live->Edit();
  live->FieldByName("item").SetAsString("b9");
  live->Post();
  EXPECT_EQ(live->FieldByName("item").AsString(), "b9");
  ASSERT_TRUE(live->Locate("item", Variant("b1"), 0));
  live->Edit();
  live->FieldByName("mid").SetAsInteger(1);
  live->Post();
  EXPECT_EQ(Walk(*live), (std::vector<std::string>{"2|b9", "2|b3"}));
  EXPECT_FALSE(live->Locate("item", Variant("b1"), 0));

  for (const auto& [mid, item] : std::vector<std::pair<int32_t, const char*>>{{5, "e1"}, {2, "b4"}}) {
    live->Append();
    live->FieldByName("mid").SetAsInteger(mid);
    live->FieldByName("item").SetAsString(item);
    live->Post();
  }
  EXPECT_EQ(Walk(*live), (std::vector<std::string>{"2|b9", "2|b4", "2|b3"}));
  EXPECT_EQ(live->RecordCount(), 3);

  live->SetFilterText("item <> 'b4'");
  live->SetFiltered(true);
  EXPECT_EQ(Walk(*live), (std::vector<std::string>{"2|b9", "2|b3"}));
  live->SetFiltered(false);
  EXPECT_EQ(Walk(*live), (std::vector<std::string>{"2|b9", "2|b4", "2|b3"}));

  live->Close();
  live->Params().FindParam("m")->SetAsInteger(1);
  live->Open();
  EXPECT_EQ(Walk(*live), (std::vector<std::string>{"1|b1", "1|a2", "1|a1"}));

  // Rows that another table component moves into and out of the condition
  // show and go on Refresh.
  TKDXTable detail;
  detail.SetDatabaseName("D");
  detail.SetTableName("Detail");
  detail.Open();
  for (const auto& [item, mid] : std::vector<std::pair<const char*, int32_t>>{{"b3", 1}, {"a2", 2}}) {
    ASSERT_TRUE(detail.Locate("item", Variant(item), 0)) << item;
    detail.Edit();
    detail.FieldByName("mid").SetAsInteger(mid);
    detail.Post();
  }
  live->Refresh();
  EXPECT_EQ(Walk(*live), (std::vector<std::string>{"1|b3", "1|b1", "1|a1"}));
  EXPECT_EQ(live->RecordCount(), 3);
  live->Close();
  EXPECT_EQ(StoredDetail(), (std::vector<std::string>{"1|a1", "2|a2", "1|b1", "1|b3", "2|b4", "2|b9", "5|e1",
                                                      "-|n1"}));

  // A value that would widen the condition were it spliced into its text.
  auto quoted = NewQuery("SELECT * FROM Detail WHERE item = :i", true);
  quoted->Params().FindParam("i")->SetAsString("x' OR 'a' = 'a");
  quoted->Open();
  EXPECT_FALSE(quoted->ReadOnly());
  EXPECT_EQ(quoted->RecordCount(), 0);
  EXPECT_TRUE(quoted->Eof());
}

TEST_F(QueryDataSet, RefreshShowsAChangeOfTheStoredTable) {
  TKDXTable detail;
  detail.SetDatabaseName("D");
  detail.SetTableName("Detail");
  detail.Open();
  for (const bool live : {false, true}) {
    auto query = NewQuery("SELECT * FROM Detail" + std::string(live ? "" : " WHERE mid = 2"), live);
    query->Open();
    ASSERT_TRUE(query->Locate("item", Variant("b2"), 0)) << live;
    ASSERT_TRUE(detail.Locate("item", Variant("b2"), 0)) << live;
    detail.Edit();
    detail.FieldByName("item").SetAsString(live ? "b7" : "b8");
    detail.Post();
    EXPECT_EQ(query->FieldByName("item").AsString(), "b2") << live;
    query->Refresh();
    EXPECT_TRUE(query->Active());
    EXPECT_TRUE(query->Locate("item", Variant(live ? "b7" : "b8"), 0)) << live;
    EXPECT_FALSE(query->Locate("item", Variant("b2"), 0)) << live;
    detail.Edit();
    detail.FieldByName("item").SetAsString("b2");
    detail.Post();
  }
}

TEST_F(QueryDataSet, OpeningATextWithoutAResultFailsAndExecSQLNeedsAClosedQuery) {
  auto query = NewQuery("SELECT * FROM Master; UPDATE Detail SET item = 'x' WHERE mid = 3");
  EXPECT_TRUE(RaisesKDXError([&] { query->Open(); }, 20001, "Error creating table handle - Native error: 20001"));
  EXPECT_FALSE(query->Active());
  EXPECT_EQ(query->Database(), nullptr);

  query->SetSQL("SELECT * FROM Master");
  query->Open();
  EXPECT_EQ(DatabaseErrorOf([&] { query->ExecSQL(); }), "Cannot perform this operation on an open dataset");
  EXPECT_TRUE(RaisesKDXError([&] { query->SetPrepared(true); }, 30141,
                             "Cannot perform this operation on an open dataset - Native error: 30141"));
  EXPECT_TRUE(query->Active());

  // Unpreparing, a new text, and the database closing all close the query.
  query->SetPrepared(false);
  EXPECT_FALSE(query->Active());
  query->Open();
  query->SetData({1, 2, 3});
  query->SetSQL("SELECT * FROM Detail");
  EXPECT_FALSE(query->Active());
  EXPECT_FALSE(query->Prepared());
  EXPECT_TRUE(query->Data().empty());
  query->Open();
  EXPECT_EQ(query->RecordCount(), 6);
  Database->Close();
  EXPECT_FALSE(query->Active());
  EXPECT_FALSE(query->Prepared());
}

// What a data provider uses: a new text (an empty one is ignored), new
// parameter values (the query closes, to run with them when opened), and
// running the statements.
TEST_F(QueryDataSet, ADataProviderSetsTheTextAndTheParametersAndRunsTheStatements) {
  auto query = NewQuery("SELECT item FROM Detail WHERE mid = :m ORDER BY item");
  query->PSSetCommandText("");
  EXPECT_EQ(query->SQL(), "SELECT item FROM Detail WHERE mid = :m ORDER BY item");
  query->Params().FindParam("m")->SetAsInteger(1);
  query->Open();
  TParams given;
  given.CreateParam(ftInteger, "M").SetValue(Variant(2));
  given.CreateParam(ftInteger, "other").SetValue(Variant(5));
  query->PSSetParams(given);
  EXPECT_FALSE(query->Active());
  EXPECT_EQ(query->PSGetParams().Count(), 1);
  query->Open();
  EXPECT_EQ(Walk(*query), (std::vector<std::string>{"b1", "b2", "b3"}));
  query->Close();
  query->PSSetCommandText("UPDATE Detail SET item = 'z' WHERE mid = :m");
  EXPECT_FALSE(query->Prepared());
  query->PSExecute();
  EXPECT_EQ(query->RowsAffected(), 3);
  EXPECT_EQ(StoredDetail(), (std::vector<std::string>{"1|a1", "1|a2", "-|n1", "2|z", "2|z", "2|z"}));
}

}  // namespace
}  // namespace orrivane
