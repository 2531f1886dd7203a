// A prepared query run again: each run shows exactly the rows, order and
// column names a new query of the same text and parameter values shows,
// whatever the runs before it left behind (their result tables, the
// filter, range and projection the dataset set on their cursor, a run that
// failed half-way), and whatever changed in the tables between the runs.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/components/session/KDXDatabase.h"
#include "engine/components/dataset/KDXTable.h"
#include "engine/components/session/KDXEngine.h"
#include "engine/foundation/base/KDXExcept.h"
#include "engine/sql/query/KDXQuery.h"
#include "platform/data/NumberFields.h"
#include "platform/os/Clock.h"
#include "tests/components/dataset/NewDatabase.h"
#include "tests/sql/query/QueryTables.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {

// Sets a parameter's value for one run.
using TSetParam = std::function<void(TKDXSQLParam&)>;

// Each helper captures its value by copy, so the setter it returns can be applied later and more
// than once: once to the prepared query and once to the fresh query of the same run.
TSetParam Integer(int32_t V) { return [=](TKDXSQLParam& P) { P.SetAsInteger(V); }; }
TSetParam LargeInt(int64_t V) { return [=](TKDXSQLParam& P) { P.SetAsLargeInt(V); }; }
TSetParam Double(double V) { return [=](TKDXSQLParam& P) { P.SetAsDouble(V); }; }
TSetParam Text(std::string V) { return [=](TKDXSQLParam& P) { P.SetAsString(V); }; }
TSetParam Word(uint16_t V) { return [=](TKDXSQLParam& P) { P.SetAsWord(V); }; }
TSetParam Date(int32_t Day) { return [=](TKDXSQLParam& P) { P.SetAsDate(Day); }; }
// The parameter is first cleared to the column's type, then marked NULL, so a NULL run still binds
// a parameter of that type.
TSetParam Null(TKDXBaseFieldType Type) {
  return [=](TKDXSQLParam& P) {
    P.Clear(Type);
    P.SetNull();
  };
}

// X (id INTEGER indexed, b LARGEINT indexed descending, f FLOAT, s
// VARCHAR(10), d DATE, t TIMESTAMP, w WORD) with NULLs and duplicates, and
// the empty E of the same columns, in database "R".
class QueryRerun : public ::testing::Test {
 protected:
  // Members are built in declaration order, so Clock (declared above Engine) already exists when
  // the engine's environment is given it.
  QueryRerun() : Engine(TEnv::System().WithClock(Clock)) {}

  void SetUp() override {
    // The database "R" must exist before the first Exec, since Exec and every query name it.
    Database = testing::NewDatabase("R", Dir.File("r.kdx"));
    const char* columns = "(id INTEGER, b LARGEINT, f FLOAT, s VARCHAR(10), d DATE, t TIMESTAMP, w WORD)";
    Exec(std::string("CREATE TABLE X ") + columns);
    Exec(std::string("CREATE TABLE E ") + columns);
    // Only X has indexes (id ascending, b descending); E has none.
    Exec("CREATE INDEX X_ID ON X (id)");
    Exec("CREATE INDEX X_B ON X (b DESC)");
    // The rows hold duplicates (id 2 twice, b 7 twice, f 2.5 twice, 'abc' twice, w 5 twice), one
    // all-NULL row, 'abc' and 'ABC' differing only in case, and an empty text.
    const char* rows[] = {
        "1, 5000000000, 2.5, 'abc', DATE '2024-03-01', TIMESTAMP '2024-03-01 10:00:00', 5",
        "2, -5, -0.25, 'ABC', DATE '1999-12-31', TIMESTAMP '1999-12-31 23:59:59', 0",
        "2, 7, 1e300, 'b', DATE '2024-01-01', TIMESTAMP '2024-01-01 00:00:00', 65535",
        "NULL, NULL, NULL, NULL, NULL, NULL, NULL",
        "3, 7, 0, '', DATE '2000-02-29', TIMESTAMP '2000-02-29 12:00:00', 7",
        "4, -5000000000, 2.5, 'abc', DATE '2024-03-01', TIMESTAMP '2024-03-01 10:00:01', 5"};
    // Rows are inserted in the listed order, one INSERT each.
    for (const char* row : rows) Exec(std::string("INSERT INTO X VALUES (") + row + ")");
  }

  // Each statement gets a query of its own, so nothing of one Exec is seen by the next.
  void Exec(const std::string& Text) {
    TKDXQuery query;
    query.SetDatabaseName("R");
    query.SetSQL(Text);
    query.ExecSQL();
  }

  // The shown column names, then every record as Walk gives them.
  static std::vector<std::string> Shown(TDataSet& Data) {
    // The header comes first, so a difference in column names fails a comparison just as a
    // difference in rows does.
    std::vector<std::string> rows{FieldNames(Data)};
    for (std::string& row : Walk(Data)) rows.push_back(std::move(row));
    return rows;
  }

  static void Bind(TKDXQuery& Query, const TSetParam& Value) {
    // A null setter leaves the parameters as they were. Every text bound here names :p, since
    // FindParam's answer is used without a check.
    if (Value) Value(*Query.Params().FindParam("p"));
  }

  // What a new query of Text shows with the parameter set by Value.
  std::vector<std::string> Fresh(const std::string& Text, const TSetParam& Value) {
    // A new query each time: the baseline that carries nothing from any earlier run.
    TKDXQuery query;
    query.SetDatabaseName("R");
    query.SetSQL(Text);
    Bind(query, Value);
    query.Open();
    return Shown(query);
  }

  // Opens the prepared Query with Value, and answers what it shows.
  static std::vector<std::string> Rerun(TKDXQuery& Query, const TSetParam& Value) {
    // Close comes first so the value is set on an inactive query. On the first run of a case it
    // closes a query that was never opened.
    Query.Close();
    Bind(Query, Value);
    Query.Open();
    return Shown(Query);
  }

  // SetPrepared follows SetSQL, so the text that declares :p is already there when the query is
  // prepared.
  static std::unique_ptr<TKDXQuery> Prepared(const std::string& Text) {
    auto query = std::make_unique<TKDXQuery>();
    query->SetDatabaseName("R");
    query->SetSQL(Text);
    query->SetPrepared(true);
    return query;
  }

  // The name of the result table Query shows ("" for a stored table).
  static std::string ResultName(const TKDXQuery& Query) {
    // A query showing a stored table has no result table; the empty name stands for that case.
    return Query.ResultTable() ? Query.ResultTable()->TableName() : std::string();
  }

  // A manual clock, so time moves only when a test moves it.
  ManualClock Clock;
  TKDXEngineScope Engine;
  testing::TempDir Dir;
  std::unique_ptr<TKDXDatabase> Database;
};

struct TRerunCase {
  const char* Text;
  std::vector<TSetParam> Values;  // one run each, in order
};

// In each case the values revisit an earlier value after others (for example Integer(2) first and
// last), so a late run must still match what a fresh query shows.
TEST_F(QueryRerun, EachRunWithNewParameterValuesShowsWhatANewQueryShows) {
  const TRerunCase cases[] = {
      {"SELECT * FROM X WHERE id = :p", {Integer(2), Integer(1), Null(bftInteger), Integer(9), Integer(2)}},
      {"SELECT id, s FROM X WHERE b = :p", {LargeInt(7), LargeInt(5000000000), Null(bftLargeInt), LargeInt(7)}},
      {"SELECT s, b FROM X WHERE b > :p", {LargeInt(0), LargeInt(-6), LargeInt(5000000000), LargeInt(-6)}},
      {"SELECT id, f FROM X WHERE f >= :p", {Double(2.5), Double(-1), Null(bftFloat), Double(1e301), Double(0)}},
      {"SELECT id, s FROM X WHERE s = :p", {Text("abc"), Text("ABC"), Text(""), Null(bftString), Text("abc")}},
      {"SELECT id, s FROM X WHERE UPPER(s) = UPPER(:p)", {Text("abc"), Text("B"), Text("zz"), Text("ABC")}},
      {"SELECT id, d FROM X WHERE d = :p", {Date(45352), Date(36525), Date(0), Null(bftDate), Date(45352)}},
      {"SELECT id, w FROM X WHERE w <= :p", {Word(5), Word(0), Word(65535), Null(bftWord), Word(5)}},
      {"SELECT id AS k, t, s AS n FROM X WHERE id > :p ORDER BY t DESC", {Integer(1), Integer(-1), Integer(4)}},
      {"SELECT DISTINCT s FROM X WHERE id <> :p", {Integer(1), Integer(2), Integer(0), Integer(1)}},
      {"SELECT COUNT(*) AS n, MAX(b) AS m FROM X WHERE id >= :p", {Integer(2), Integer(5), Integer(0)}},
      {"SELECT TOP 2 id, b FROM X WHERE id >= :p ORDER BY b DESC", {Integer(1), Integer(3), Integer(1)}},
      {"SELECT x1.id, x2.s FROM X x1 JOIN X x2 ON x1.id = x2.id WHERE x1.id >= :p",
       {Integer(2), Integer(0), Integer(4), Integer(2)}},
      {"SELECT x1.id, x2.s FROM X x1 LEFT JOIN X x2 ON x1.id = x2.id + :p", {Integer(1), Integer(0), Integer(1)}},
      {"SELECT id, s FROM E WHERE id = :p", {Integer(1), Null(bftInteger), Integer(1)}},
      {"SELECT * FROM X WHERE id IN (1, 3, :p)", {Integer(4), Integer(2), Null(bftInteger), Integer(4)}},
  };
  // One prepared query per case, reused across all of that case's runs and compared run by run
  // with a fresh query of the same value.
  for (const TRerunCase& c : cases) {
    std::unique_ptr<TKDXQuery> query = Prepared(c.Text);
    for (size_t run = 0; run < c.Values.size(); ++run)
      EXPECT_EQ(Rerun(*query, c.Values[run]), Fresh(c.Text, c.Values[run])) << c.Text << " run " << run;
  }
  // The runs of a plain SELECT show one result table, emptied and filled
  // again: the reuse these runs go through.
  std::unique_ptr<TKDXQuery> query = Prepared("SELECT id, s FROM X WHERE id = :p");
  // The names of the result tables the three runs show; a set, so a name that repeats counts once.
  std::set<std::string> results;
  for (int32_t id : {1, 2, 3}) {
    // Only the result table's name is used; the rows are ignored.
    Rerun(*query, Integer(id));
    results.insert(ResultName(*query));
  }
  // One name across three runs means the same result table was reused.
  EXPECT_EQ(results.size(), 1u);
  // A non-empty name means each run showed a result table, not the stored X.
  EXPECT_NE(*results.begin(), "");
}

TEST_F(QueryRerun, AFilterAndFilterCallbackOfOneRunDoNotReachTheNext) {
  const std::string text = "SELECT id AS k, s FROM X WHERE id >= :p";
  std::unique_ptr<TKDXQuery> query = Prepared(text);
  Bind(*query, Integer(0));
  // The filter names the pseudonym k, not the column id.
  query->SetFilterText("k > 2");
  query->SetFiltered(true);
  query->Open();
  // With p = 0 and k > 2, only ids 3 and 4 pass; the NULL id row fails both conditions. Id 3's
  // empty text shows as "-".
  EXPECT_EQ(Shown(*query), (std::vector<std::string>{"k;s;", "3|-", "4|abc"}));
  query->Close();
  // Filter and text are cleared while closed, so the next run must show exactly the unfiltered
  // answer.
  query->SetFiltered(false);
  query->SetFilterText("");
  EXPECT_EQ(Rerun(*query, Integer(0)), Fresh(text, Integer(0)));

  query->Close();
  // The test is an exact std::string compare, so 'ABC' (id 2) is rejected while ids 1 and 4 pass.
  query->SetOnFilterRecord([](TDataSet& Data, bool& Accept) { Accept = Data.FieldByName("s").AsString() == "abc"; });
  query->SetFiltered(true);
  Bind(*query, Integer(0));
  query->Open();
  EXPECT_EQ(Shown(*query), (std::vector<std::string>{"k;s;", "1|abc", "4|abc"}));
  query->Close();
  query->SetFiltered(false);
  // With the callback removed, the run with p = 2 must match a fresh query: no trace of the
  // callback is left.
  query->SetOnFilterRecord(nullptr);
  EXPECT_EQ(Rerun(*query, Integer(2)), Fresh(text, Integer(2)));
}

TEST_F(QueryRerun, CalculatedFieldsTakeTheirRoomOnceInEveryRun) {
  std::unique_ptr<TKDXQuery> query = Prepared("SELECT id FROM X WHERE id >= :p");
  // Fields are added before the first Open, so every run uses this field list rather than one
  // built from the result.
  auto id = std::make_unique<TIntegerField>();
  id->SetFieldName("id");
  query->AddField(std::move(id));
  auto doubled = std::make_unique<TIntegerField>();
  doubled->SetFieldName("DOUBLED");
  doubled->SetFieldKind(fkCalculated);
  query->AddField(std::move(doubled));
  // A NULL id is skipped, which leaves DOUBLED NULL; with id >= p no NULL-id row reaches the
  // output anyway.
  query->OnCalcFields = [](TDataSet& D) {
    if (!D.FieldByName("id").IsNull()) D.FieldByName("DOUBLED").SetAsInteger(D.FieldByName("id").AsInteger() * 2);
  };
  std::set<int32_t> bufferSizes;
  // The runs alternate between the full range and narrower ones (from 5 gives no rows), so each
  // reopen follows a different result.
  for (int32_t from : {0, 3, 0, 5, 0}) {
    query->Close();
    Bind(*query, Integer(from));
    query->Open();
    // The record buffer size is gathered from every run; one size in all runs means the calculated
    // field's room was not added a second time.
    bufferSizes.insert(query->Cursor()->RecordBufferSize());
    std::vector<std::string> rows;
    for (query->First(); !query->Eof(); query->Next())
      rows.push_back(query->FieldByName("id").AsString() + "|" + query->FieldByName("DOUBLED").AsString());
    // The expected ids are X's non-NULL ids in stored order; for example from 3 gives "3|6" and
    // "4|8".
    std::vector<std::string> expected;
    for (int32_t v : {1, 2, 2, 3, 4})
      if (v >= from) expected.push_back(std::to_string(v) + "|" + std::to_string(2 * v));
    EXPECT_EQ(rows, expected) << from;
  }
  EXPECT_EQ(bufferSizes.size(), 1u);
}

TEST_F(QueryRerun, ARunSeesTheChangesAnotherCursorMadeAfterTheRunBefore) {
  const std::string text = "SELECT id, b, s FROM X WHERE b >= :p";
  std::unique_ptr<TKDXQuery> query = Prepared(text);
  EXPECT_EQ(Rerun(*query, LargeInt(0)), Fresh(text, LargeInt(0)));
  // A separate table cursor on X makes the change, not the query.
  TKDXTable table;
  table.SetDatabaseName("R");
  table.SetTableName("X");
  table.Open();
  table.Append();
  table.FieldByName("id").SetAsInteger(8);
  table.FieldByName("b").SetAsLargeInt(9);
  table.FieldByName("s").SetAsString("new");
  table.Post();
  const std::vector<std::string> added = Rerun(*query, LargeInt(0));
  EXPECT_EQ(added, Fresh(text, LargeInt(0)));
  // With p = 0 the rows are ids 1, 2 and 3 and then the new row 8; the new row comes last.
  EXPECT_EQ(added.back(), "8|9|new");
  table.First();
  while (!table.Eof()) table.Delete();
  // Only the header is left once X is empty.
  EXPECT_EQ(Rerun(*query, LargeInt(0)), (std::vector<std::string>{"id;b;s;"}));
  EXPECT_EQ(Rerun(*query, LargeInt(0)), Fresh(text, LargeInt(0)));
}

TEST_F(QueryRerun, RunsInsideATransactionAndAfterItsRollbackShowTheRowsThenStored) {
  const std::string text = "SELECT id, s FROM X WHERE id >= :p";
  std::unique_ptr<TKDXQuery> query = Prepared(text);
  const std::vector<std::string> before = Rerun(*query, Integer(2));
  EXPECT_EQ(before, Fresh(text, Integer(2)));
  // The insert below runs inside this transaction, through a query of its own.
  Database->StartTransaction();
  Exec("INSERT INTO X (id, s) VALUES (9, 'in')");
  const std::vector<std::string> inside = Rerun(*query, Integer(2));
  EXPECT_EQ(inside, Fresh(text, Integer(2)));
  EXPECT_EQ(inside.back(), "9|in");
  // The query is closed before Rollback, so the next run opens after the rolled-back row is gone.
  query->Close();
  Database->Rollback();
  // After the rollback, the run must show the rows from before the transaction again.
  EXPECT_EQ(Rerun(*query, Integer(2)), before);
}

TEST_F(QueryRerun, ARunThatFailedHalfWayLeavesNothingToTheNext) {
  // The text parameter cannot be read as an integer for the rows the
  // condition passes, so the run fails while it fills its result.
  const std::string text = "SELECT id, CAST(:p AS INTEGER) AS v FROM X WHERE id > 1";
  std::unique_ptr<TKDXQuery> query = Prepared(text);
  // A value that can be read as an integer succeeds first, so the failing runs follow a run that
  // filled the result.
  EXPECT_EQ(Rerun(*query, Text("12")), Fresh(text, Text("12")));
  // Two failures in a row, each followed by a good run: a failure after a success and a failure
  // after a failure must both leave nothing behind.
  for (int attempt = 0; attempt < 2; ++attempt) {
    query->Close();
    Bind(*query, Text("twelve"));
    EXPECT_THROW(query->Open(), Exception);
    // A run that threw must leave the query inactive, so the next run starts from Close like any
    // other.
    EXPECT_FALSE(query->Active());
    EXPECT_EQ(Rerun(*query, Text("7")), Fresh(text, Text("7")));
  }
}

}  // namespace
}  // namespace orrivane
