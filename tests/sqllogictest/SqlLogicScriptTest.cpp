// Parsing SQL logic test scripts.
#include <gtest/gtest.h>

#include <stdexcept>

#include "tests/sqllogictest/SqlLogicScript.h"

namespace orrivane::sqllogic {
namespace {

using TKind = TSqlLogicRecord::TKind;

// The path is passed unchanged to LoadSqlLogicScript, which uses it as the script name checked
// below.
const std::string kFixture = std::string(ORRIVANE_TEST_DATA) + "/sqllogictest/runner.test";

TEST(SqlLogicScript, ParsesEveryKindOfRecord) {
  const TSqlLogicScript script = LoadSqlLogicScript(kFixture);
  EXPECT_EQ(script.Name, kFixture);
  // Stops here if the count is wrong, since the cases below index Records directly.
  ASSERT_EQ(script.Records.size(), 24u);

  // At is an index into Records. Each listed record must also have no condition lines, and
  // unlisted records are checked separately below or not at all.
  struct Case {
    size_t At;
    TKind Kind;
    int Line;
    std::string Sql;
    std::string Types;
    TSortMode Sort;
    std::string Label;
    std::vector<std::string> Expected;
  } cases[] = {
      {1, TKind::StatementOk, 4, "CREATE TABLE t1(a INTEGER, b TEXT)", "", TSortMode::NoSort, "", {}},
      {2, TKind::StatementOk, 7, "INSERT INTO t1\nVALUES(1, 'one')", "", TSortMode::NoSort, "", {}},
      {3, TKind::StatementError, 12, "INSERT INTO missing VALUES(1)", "", TSortMode::NoSort, "", {}},
      {7, TKind::Query, 24, "SELECT a, b FROM t1", "IT", TSortMode::RowSort, "",
       {"6 values hashing to 5784bd72469b1b159043970bb8ec06cd"}},
      {8, TKind::Query, 29, "SELECT a, b FROM t1", "IT", TSortMode::NoSort, "",
       {"2", "(empty)", "1", "one", "10", "NULL"}},
      {9, TKind::Query, 39, "SELECT a FROM t1", "I", TSortMode::ValueSort, "", {"1", "10", "2"}},
      {13, TKind::Query, 61, "SELECT 1", "I", TSortMode::NoSort, "label-a", {"1"}},
      {16, TKind::Query, 77, "SELECT * FROM nowhere", "I", TSortMode::NoSort, "", {}},
  };
  // SCOPED_TRACE tags failures with the record index, since several cases share the same SQL.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.At);
    const TSqlLogicRecord& r = script.Records[c.At];
    EXPECT_EQ(r.Kind, c.Kind);
    EXPECT_EQ(r.Line, c.Line);
    EXPECT_EQ(r.Sql, c.Sql);
    EXPECT_EQ(r.Types, c.Types);
    EXPECT_EQ(r.Sort, c.Sort);
    EXPECT_EQ(r.Label, c.Label);
    EXPECT_EQ(r.Expected, c.Expected);
    EXPECT_TRUE(r.Conditions.empty());
  }

  // The comment line above it is no blank line: the first record starts
  // at the threshold's own line.
  EXPECT_EQ(script.Records[0].Kind, TKind::HashThreshold);
  // The comment line before it is dropped entirely, so it does not split off a record, and the
  // record's line is the threshold line itself.
  EXPECT_EQ(script.Records[0].Line, 2);
  EXPECT_EQ(script.Records[0].Threshold, 4);

  // The record begins with a skipif line at 66. Label and SQL come from the query line that
  // follows the condition.
  const TSqlLogicRecord& skipped = script.Records[14];
  EXPECT_EQ(skipped.Line, 66);
  ASSERT_EQ(skipped.Conditions.size(), 1u);
  EXPECT_FALSE(skipped.Conditions[0].OnlyIf);
  EXPECT_EQ(skipped.Conditions[0].Engine, "fake");
  EXPECT_EQ(skipped.Label, "label-b");
  EXPECT_EQ(skipped.Sql, "SELECT 5 FROM dual");

  // The parser does not stop at halt: records 22 and 23 after it are still parsed, and skipping
  // them is left to whoever runs the script.
  const TSqlLogicRecord& conditionalHalt = script.Records[21];
  EXPECT_EQ(conditionalHalt.Kind, TKind::Halt);
  ASSERT_EQ(conditionalHalt.Conditions.size(), 1u);
  EXPECT_TRUE(conditionalHalt.Conditions[0].OnlyIf);
  EXPECT_EQ(conditionalHalt.Conditions[0].Engine, "mysql");
  EXPECT_EQ(script.Records[22].Kind, TKind::Halt);
  EXPECT_TRUE(script.Records[22].Conditions.empty());
  EXPECT_EQ(script.Records[23].Kind, TKind::StatementError);
}

// Lines: 1 threshold, 2 empty after "\r" removal, 3 query, 4 SELECT, 5 ----, 6 x, 7 "  \t" blank,
// 8 halt; this gives three records, with the query at 3 and halt at 8.
TEST(SqlLogicScript, ThresholdAndLineEndings) {
  const TSqlLogicScript script =
      ParseSqlLogicScript("hash-threshold 8\r\n\r\nquery T\r\nSELECT 'x'\r\n----\r\nx\r\n  \t\nhalt", "s");
  ASSERT_EQ(script.Records.size(), 3u);
  EXPECT_EQ(script.Records[0].Kind, TKind::HashThreshold);
  EXPECT_EQ(script.Records[0].Threshold, 8);
  EXPECT_EQ(script.Records[1].Sql, "SELECT 'x'");
  EXPECT_EQ(script.Records[1].Expected, std::vector<std::string>{"x"});
  EXPECT_EQ(script.Records[1].Line, 3);
  EXPECT_EQ(script.Records[2].Kind, TKind::Halt);
  EXPECT_EQ(script.Records[2].Line, 8);
}

// A line of nothing but white space of any kind (vertical tabs and form
// feeds too) is blank: it ends a record and starts none.
TEST(SqlLogicScript, LinesOfAnyWhiteSpaceAreBlank) {
  // Lines: 1 "\v" blank, 2-3 the statement, 4 "\v\f " and 5 "\v" blank, 6 halt, 7 "\f" blank; this
  // gives two records.
  const TSqlLogicScript script = ParseSqlLogicScript("\v\nstatement ok\nSELECT 1\n\v\f \n\v\nhalt\n\f", "s");
  ASSERT_EQ(script.Records.size(), 2u);
  EXPECT_EQ(script.Records[0].Sql, "SELECT 1");
  EXPECT_EQ(script.Records[0].Line, 2);
  EXPECT_EQ(script.Records[1].Kind, TKind::Halt);
  EXPECT_EQ(script.Records[1].Line, 6);
}

TEST(SqlLogicScript, MalformedRecordsNameTheirLine) {
  struct Case {
    std::string Text;
    std::string Message;
  } cases[] = {
      {"statement ok\nSELECT 1\n\nselect 2", "s:4: unknown record \"select\""},
      {"statement maybe\nSELECT 1", "s:1: \"statement\" is followed by neither \"ok\" nor \"error\""},
      {"statement ok", "s:1: a statement without SQL"},
      {"\nquery\nSELECT 1", "s:2: a query without its column types"},
      {"query IX\nSELECT 1, 2", "s:1: column types \"IX\" are not all of T, I and R"},
      {"query I upsort\nSELECT 1", "s:1: unknown sort mode \"upsort\""},
      {"query I nosort\n----\n1", "s:1: a query without SQL"},
      {"hash-threshold ten", "s:1: \"hash-threshold\" needs a number of values, not \"ten\""},
      {"hash-threshold -1", "s:1: \"hash-threshold\" needs a number of values, not \"-1\""},
      {"hash-threshold", "s:1: \"hash-threshold\" needs a number of values, not \"\""},
      {"skipif\nhalt", "s:1: \"skipif\" names no engine"},
      {"# note\nonlyif sqlite", "s:2: a condition without a record"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    try {
      ParseSqlLogicScript(c.Text, "s");
      // Reached only when parsing did not throw.
      ADD_FAILURE() << "parsed";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(std::string(e.what()), c.Message);
    }
  }
}

// The path is expected not to exist, so the stream fails to open before anything is parsed.
TEST(SqlLogicScript, MissingFileIsReported) {
  try {
    LoadSqlLogicScript("/nonexistent/x.test");
    ADD_FAILURE() << "loaded";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "/nonexistent/x.test: cannot be read");
  }
}

}  // namespace
}  // namespace orrivane::sqllogic
