// Running scripts on an engine and reporting per file.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <stdexcept>

#include "tests/sqllogictest/SqlLogicResult.h"
#include "tests/sqllogictest/SqlLogicRunner.h"
#include "tests/support/TempDir.h"

namespace orrivane::sqllogic {
namespace {

// An engine that answers each SQL text from a table and records what it
// was given.
class TFakeEngine : public ISqlEngine {
 public:
  // One canned reply: the outcome and, for a query, the rows it fills in.
  struct TAnswer {
    TSqlOutcome Outcome;
    std::vector<TSqlRow> Rows;
  };

  std::string Name() const override { return "fake"; }
  // Statements go through Query, so both kinds are logged in Given and answered from the same
  // table.
  TSqlOutcome Execute(const std::string& Sql) override {
    std::vector<TSqlRow> rows;
    return Query(Sql, rows);
  }
  TSqlOutcome Query(const std::string& Sql, std::vector<TSqlRow>& Rows) override {
    Given.push_back(Sql);
    auto at = Answers.find(Sql);
    // SQL with no answer fails with a message naming it, which surfaces as a wrong record.
    if (at == Answers.end()) return {TSqlOutcome::TKind::Failed, "", "no answer for " + Sql};
    Rows = at->second.Rows;
    return at->second.Outcome;
  }

  // Keyed by the exact SQL text, newlines included.
  std::map<std::string, TAnswer> Answers;
  std::vector<std::string> Given;
};

TSqlOutcome Done() { return {}; }
// The cause is what the report groups not-run records by; the runner ignores the message for a
// refusal.
TSqlOutcome Refused(const char* Cause) { return {TSqlOutcome::TKind::NotAccepted, Cause, "refused"}; }
TSqlOutcome Failed(const char* Message) { return {TSqlOutcome::TKind::Failed, "", Message}; }

TEST(SqlLogicRunner, ReportsEveryOutcomeOfTheFixture) {
  const std::string file = std::string(ORRIVANE_TEST_DATA) + "/sqllogictest/runner.test";
  const TSqlLogicScript script = LoadSqlLogicScript(file);
  // The rows of t1 as the engine returns them, with an empty text and a NULL among them.
  const std::vector<TSqlRow> t1 = {{int64_t{2}, std::string()}, {int64_t{1}, std::string("one")},
                                   {int64_t{10}, std::monostate{}}};
  TFakeEngine engine;
  engine.Answers = {
      {"CREATE TABLE t1(a INTEGER, b TEXT)", {Done(), {}}},
      {"INSERT INTO t1\nVALUES(1, 'one')", {Done(), {}}},
      {"INSERT INTO missing VALUES(1)", {Failed("no such table"), {}}},
      {"CREATE VIEW v1 AS SELECT 1", {Refused("CREATE VIEW"), {}}},
      {"UPDATE t1 SET a = 1/0", {Failed("division by zero"), {}}},
      {"DELETE FROM t1", {Done(), {}}},
      {"SELECT a, b FROM t1", {Done(), t1}},
      {"SELECT a FROM t1", {Done(), {{int64_t{2}}, {int64_t{1}}, {int64_t{10}}}}},
      {"SELECT a / 3.0 FROM t1 WHERE a = 2", {Done(), {{2.0 / 3.0}}}},
      {"SELECT count(*) FROM t1", {Done(), {{int64_t{3}}}}},
      {"SELECT a FROM t1 WHERE a = 1", {Done(), {{int64_t{1}}}}},
      {"SELECT 1", {Done(), {{int64_t{1}}}}},
      {"SELECT 6", {Done(), {{int64_t{6}}}}},
      {"SELECT a DIV 2 FROM t1", {Refused("DIV"), {}}},
      {"SELECT b FROM t1 WHERE a = 1", {Done(), {{std::string("one")}}}},
  };

  // No known differences are passed, so every differing record counts as wrong.
  const TSqlLogicReport report = RunSqlLogicScript(script, engine);

  // Skipped records and everything after the halt never reach the engine.
  EXPECT_EQ(engine.Given, (std::vector<std::string>{
                              "CREATE TABLE t1(a INTEGER, b TEXT)", "INSERT INTO t1\nVALUES(1, 'one')",
                              "INSERT INTO missing VALUES(1)", "CREATE VIEW v1 AS SELECT 1", "UPDATE t1 SET a = 1/0",
                              "DELETE FROM t1", "SELECT a, b FROM t1", "SELECT a, b FROM t1", "SELECT a FROM t1",
                              "SELECT a / 3.0 FROM t1 WHERE a = 2", "SELECT count(*) FROM t1",
                              "SELECT a FROM t1 WHERE a = 1", "SELECT 1", "SELECT 6", "SELECT * FROM nowhere",
                              "SELECT a DIV 2 FROM t1", "SELECT b FROM t1 WHERE a = 1"}));
  // The report names the script by the path it was loaded from.
  EXPECT_EQ(report.Script, file);
  EXPECT_EQ(report.Passed, 9);
  EXPECT_EQ(report.Wrong, 6);
  // Two causes come from the engine's refusals and two from conditions; the map's key order fixes
  // the printed order.
  EXPECT_EQ(report.NotRun,
            (std::map<std::string, int>{{"CREATE VIEW", 1}, {"DIV", 1}, {"onlyif mysql", 1}, {"skipif fake", 2}}));
  // 5 is the sum of the per-cause counts, 1 + 1 + 1 + 2.
  EXPECT_EQ(report.NotRunCount(), 5);
  EXPECT_EQ(FormatReport(report),
            file + ": 9 passed, 6 wrong, 5 not run\n"
                   "  not run (CREATE VIEW): 1\n"
                   "  not run (DIV): 1\n"
                   "  not run (onlyif mysql): 1\n"
                   "  not run (skipif fake): 2\n"
                   "  line 18: expected success, the statement failed: division by zero\n"
                   "  line 21: expected an error, the statement succeeded\n"
                   "  line 51: expected [4], got [3]\n"
                   "  line 56: expected 2 columns, got 1\n"
                   "  line 72: the result differs from an earlier one of the label label-b\n"
                   "  line 77: the query failed: no answer for SELECT * FROM nowhere\n");
  ASSERT_EQ(report.Failures.size(), 6u);
  // The third failure is the count query, whose expected [4] met [3].
  EXPECT_EQ(report.Failures[2].Sql, "SELECT count(*) FROM t1");
}

TEST(SqlLogicRunner, WrongResultsAboveTheThresholdShowTheirHash) {
  TFakeEngine engine;
  // Both queries get 1, 2 and 3, while their expected lines differ from that.
  engine.Answers = {{"SELECT x FROM t", {Done(), {{int64_t{1}}, {int64_t{2}}, {int64_t{3}}}}}};
  const TSqlLogicScript script = ParseSqlLogicScript(
      "hash-threshold 2\n\nquery I rowsort\nSELECT x FROM t\n----\n1\n2\n4\n\n"
      "hash-threshold 0\n\nquery I rowsort\nSELECT x FROM t\n----\n3 values hashing to 00000000000000000000000000000000",
      "t.test");
  const TSqlLogicReport report = RunSqlLogicScript(script, engine);
  EXPECT_EQ(report.Wrong, 2);
  ASSERT_EQ(report.Failures.size(), 2u);
  EXPECT_EQ(report.Failures[0].Line, 3);
  // The first query ran under threshold 2, so its three values show hashed while the expected ones
  // stay a list.
  EXPECT_EQ(report.Failures[0].Detail,
            "expected [1 2 4], got 3 values hashing to " + HashValues({"1", "2", "3"}));
  // Threshold 0 lists the values, and the unmatched expected hash line is shown as a one-item
  // list.
  EXPECT_EQ(report.Failures[1].Detail,
            "expected [3 values hashing to 00000000000000000000000000000000], got [1 2 3]");
}

// A listed record that differs counts under its rule, by the script's file
// name; an unlisted one, or a listed one of another script, stays wrong.
TEST(SqlLogicRunner, ListedDifferencesCountUnderTheirRule) {
  TFakeEngine engine;
  engine.Answers = {{"SELECT x FROM t", {Done(), {{int64_t{1}}}}}};
  const std::string text = "query I nosort\nSELECT x FROM t\n----\n2\n\nquery I nosort\nSELECT x FROM t\n----\n3\n";
  // The script is named by a full path; known differences are matched by its final part, t.test.
  const TSqlLogicScript script = ParseSqlLogicScript(text, "/some/folder/t.test");
  testing::TempDir dir;
  const std::string list = dir.File("known.tsv");
  std::ofstream(list) << "# file, line, rule\n\nt.test\t1\tthe dialect's rule\nother.test\t6\tanother rule\n";
  const TSqlLogicReport report = RunSqlLogicScript(script, engine, LoadKnownDifferences(list));
  EXPECT_EQ(report.Wrong, 1);
  EXPECT_EQ(report.KnownDifferences, (std::map<std::string, int>{{"the dialect's rule", 1}}));
  // The known difference prints under its rule but adds no failure line.
  EXPECT_EQ(FormatReport(report), "/some/folder/t.test: 0 passed, 1 wrong, 0 not run\n"
                                  "  known difference (the dialect's rule): 1\n"
                                  "  line 6: expected [3], got [1]\n");
  // Reopening truncates the file; spaces instead of tabs make the line malformed.
  std::ofstream(list) << "t.test 1 no tabs\n";
  EXPECT_THROW(LoadKnownDifferences(list), std::runtime_error);
}

}  // namespace
}  // namespace orrivane::sqllogic
