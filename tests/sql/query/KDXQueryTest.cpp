// SELECT statements run through the query component over tables of a
// database file: every join kind, WHERE (also through a select-list
// pseudonym), ORDER BY by name and position, TOP, DISTINCT, set operations,
// scripts of several statements, the names of repeated columns, parameters
// that may give values but never table names, joins whose select list reads
// none of their columns, and the wait for a table that
// another process holds write-locked.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "engine/components/session/KDXDatabase.h"
#include "engine/components/dataset/KDXTable.h"
#include "engine/components/session/KDXEngine.h"
#include "engine/sql/processor/KDXSQLProcessor.h"
#include "engine/sql/command/KDXSQLUnion.h"
#include "engine/sql/query/KDXQuery.h"
#include "engine/sql/query/KDXQueryStatementRunner.h"
#include "engine/sql/rows/KDXTableRows.h"
#include "engine/storage/table/cursor/KDXCursor.h"
#include "platform/data/Params.h"
#include "engine/sql/operator/KDXAOJoin.h"
#include "engine/sql/rows/KDXTableStore.h"
#include "platform/os/Clock.h"
#include "tests/components/dataset/NewDatabase.h"
#include "tests/components/dataset/PeerDatabase.h"
#include "tests/sql/query/QueryTables.h"
#include "tests/support/CallbackClock.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/Raised.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {

using TRow = TQueryRow;

// T1 (k, a), T2 (k, b), T3 (k, c) and the empty E (k, e) in database "Q".
class Query : public ::testing::Test {
 protected:
  Query() : Engine(TEnv::System().WithClock(Clock)) {}

  void SetUp() override {
    Database = testing::NewDatabase("Q", Dir.File("q.kdx"));
    Make("T1", "a", {{"1", "a1"}, {"2", "a2"}, {"2", "a3"}, {std::nullopt, "a4"}});
    Make("T2", "b", {{"2", "b1"}, {"3", "b4"}, {"2", "b2"}, {std::nullopt, "b5"}, {"2", "b3"}});
    Make("T3", "c", {{"1", "c1"}, {"3", "c2"}});
    Make("E", "e", {});
  }

  void Make(const std::string& Name, const std::string& Column, const std::vector<TRow>& Rows) {
    MakeKeyTextTable("Q", Name, "k", Column, Rows);
  }

  // The result as "v1|v2" per row in the order read, NULL as "-", headed by
  // the names the output columns show.
  static std::vector<std::string> Read(const TKDXQuery& Query) {
    TKDXTableRows& result = *Query.ResultRows();
    TKDXTable& table = result.Table();
    std::vector<const TField*> fields;
    std::string header;
    const auto& names = result.ProjectionNames();
    for (size_t i = 0; i < names.size(); ++i) {
      fields.push_back(&table.FieldByName(names[i]));
      const std::string& shown = result.ProjectionOutputNames()[i];
      header += (i ? "|" : "") + (shown.empty() ? names[i] : shown);
    }
    if (names.empty())
      for (int32_t i = 0; i < table.FieldCount(); ++i) {
        fields.push_back(&table.Fields()[i]);
        header += (i ? "|" : "") + table.Fields()[i].FieldName();
      }
    std::vector<std::string> rows{header};
    table.First();
    while (!table.Eof()) {
      std::string row;
      for (size_t i = 0; i < fields.size(); ++i)
        row += (i ? "|" : "") + (fields[i]->IsNull() ? std::string("-") : fields[i]->AsString());
      rows.push_back(row);
      table.Next();
    }
    return rows;
  }

  std::vector<std::string> Run(const std::string& Text, bool Live = false) {
    TKDXQuery query;
    query.SetDatabaseName("Q");
    query.SetRequestLive(Live);
    query.SetSQL(Text);
    query.ExecSQL();
    if (!query.ResultRows()) return {};
    return Read(query);
  }

  // The kinds of the joins the SELECT Text is planned into, from the root
  // down the left inputs (nothing is run).
  std::vector<TKDXJoinType> JoinKinds(const std::string& Text) {
    TKDXQuery query;
    query.SetDatabaseName("Q");
    TKDXLexer lexer(Text, nullptr);
    lexer.NextCommand();
    auto statement = TKDXSQLCommand::Create<TKDXSQLUnion>(lexer, &query);
    TKDXTableStore store("", "Q", false);
    TKDXTreeContext context{store, {query.SessionName(), "Q", false, nullptr}};
    auto tree = statement->BuildOperatorTree(context, false, false, nullptr, nullptr);
    std::vector<TKDXJoinType> kinds;
    for (auto* join = dynamic_cast<TKDXAOJoin*>(tree.get()); join;
         join = dynamic_cast<TKDXAOJoin*>(join->LeftInput()))
      kinds.push_back(join->Kind());
    return kinds;
  }

  testing::CallbackClock Clock;
  TKDXEngineScope Engine;
  testing::TempDir Dir;
  std::unique_ptr<TKDXDatabase> Database;
};

struct TCase {
  const char* Text;
  std::vector<std::string> Rows;  // header first
};

TEST_F(Query, SelectsJoinsFiltersSortsAndCuts) {
  const std::vector<TCase> cases = {
      {"SELECT k, a FROM T1 ORDER BY a DESC", {"k|a", "-|a4", "2|a3", "2|a2", "1|a1"}},
      {"SELECT a FROM T1 WHERE k = 2 ORDER BY 1", {"a", "a2", "a3"}},
      {"SELECT a AS x FROM T1 WHERE x > 'a2' ORDER BY x", {"x", "a3", "a4"}},
      {"SELECT T1.a, T2.b FROM T1 INNER JOIN T2 ON T1.k = T2.k ORDER BY a, b",
       {"a|b", "a2|b1", "a2|b2", "a2|b3", "a3|b1", "a3|b2", "a3|b3"}},
      {"SELECT a, b FROM T1, T2 WHERE T1.k = T2.k AND b > 'b1' ORDER BY a, b",
       {"a|b", "a2|b2", "a2|b3", "a3|b2", "a3|b3"}},
      {"SELECT a, c FROM T1 LEFT JOIN T3 ON T1.k = T3.k ORDER BY a", {"a|c", "a1|c1", "a2|-", "a3|-", "a4|-"}},
      {"SELECT a, c FROM T1 RIGHT OUTER JOIN T3 ON T1.k = T3.k ORDER BY c", {"a|c", "a1|c1", "-|c2"}},
      {"SELECT b, c FROM T2 FULL JOIN T3 USING (k) WHERE b IS NULL OR c IS NULL ORDER BY b, c",
       {"b|c", "-|c1", "b1|-", "b2|-", "b3|-", "b5|-"}},
      {"SELECT a, c FROM T1 CROSS JOIN T3 WHERE c = 'c2' ORDER BY a", {"a|c", "a1|c2", "a2|c2", "a3|c2", "a4|c2"}},
      {"SELECT DISTINCT k FROM T2 ORDER BY k", {"k", "-", "2", "3"}},
      {"SELECT * FROM (SELECT DISTINCT k FROM T2) d ORDER BY k", {"k", "-", "2", "3"}},
      {"SELECT TOP 2, 2 a FROM T1 ORDER BY a", {"a", "a2", "a3"}},
      {"SELECT k, k FROM T3 ORDER BY 2", {"k|k_1", "1|1", "3|3"}},
      {"SELECT k FROM T1 UNION SELECT k FROM T3 INTERSECT SELECT k FROM T2 ORDER BY 1", {"k", "-", "1", "2", "3"}},
      {"SELECT k FROM T3 UNION ALL SELECT k FROM T3 ORDER BY 1 DESC", {"k", "3", "3", "1", "1"}},
      {"SELECT COUNT(*) AS n FROM E", {"n", "0"}},
      {"SELECT k, COUNT(*) AS n FROM T2 GROUP BY k ORDER BY k", {"k|n", "-|1", "2|3", "3|1"}},
      {"SELECT k, COUNT(*) AS n FROM T2 GROUP BY k HAVING COUNT(*) > 1", {"k|n", "2|3"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Run(c.Text), c.Rows) << c.Text;
}

// Rows the statement gives in a defined order without a final sort of the
// result: a TOP over an ORDER BY (ties in stored order, NULL lowest), the
// groups of a GROUP BY (ascending, the NULL group first) and the pairs of a
// join (by key, then the left row, then the right row).
TEST_F(Query, KeepsTheOrderOfTiesAndNullsInTopGroupsAndJoins) {
  const std::vector<TCase> cases = {
      {"SELECT TOP 3 k, b FROM T2 ORDER BY k DESC", {"k|b", "3|b4", "2|b1", "2|b2"}},
      {"SELECT TOP 3 k, b FROM T2 ORDER BY k", {"k|b", "-|b5", "2|b1", "2|b2"}},
      {"SELECT TOP 2, 3 k, b FROM T2 ORDER BY k", {"k|b", "2|b2", "2|b3"}},
      {"SELECT TOP 2 k, a FROM T1 ORDER BY k DESC", {"k|a", "2|a2", "2|a3"}},
      {"SELECT TOP 5 k, a FROM T1 ORDER BY k DESC", {"k|a", "2|a2", "2|a3", "1|a1", "-|a4"}},
      {"SELECT TOP 0 k FROM T2 ORDER BY k", {"k"}},
      {"SELECT TOP 2 k, b FROM T2 WHERE b > 'b1' ORDER BY k DESC", {"k|b", "3|b4", "2|b2"}},
      {"SELECT k, COUNT(*) AS n, MIN(b) AS m FROM T2 GROUP BY k", {"k|n|m", "-|1|b5", "2|3|b1", "3|1|b4"}},
      {"SELECT T1.a, T2.b FROM T1 JOIN T2 ON T1.k = T2.k", {"a|b", "a2|b1", "a2|b2", "a2|b3", "a3|b1", "a3|b2", "a3|b3"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Run(c.Text), c.Rows) << c.Text;
}

// The columns of a join's rows, copied from its inputs' stored rows, and
// its integer keys, compared as numbers: every fixed width, NULL values, the
// NULLs of a padded side, texts, computed columns beside copied ones, a join
// over a join and over a group, keys of two integer types, an empty side.
TEST_F(Query, JoinRowsCarryTheirInputsColumns) {
  Run("CREATE TABLE X (k INTEGER, s SHORTINT, m SMALLINT, c LARGEINT, w WORD, f FLOAT, t VARCHAR(4))");
  Run("CREATE TABLE Y (k INTEGER, y LARGEINT, u CARDINAL)");
  Run("INSERT INTO X (k, s, m, c, w, f, t) VALUES (1, -5, -300, -5000000000, 60000, 2.5, 'x1')");
  Run("INSERT INTO X (k, t) VALUES (2, 'x2')");
  Run("INSERT INTO X (k, s, m, c, w, f) VALUES (3, 7, 300, 5000000000, 1, -0.25)");
  Run("INSERT INTO Y (k, y, u) VALUES (2, 20, 4000000000)");
  Run("INSERT INTO Y (k, y) VALUES (1, 10)");
  Run("INSERT INTO Y (k, y, u) VALUES (4, 40, 4)");
  const std::vector<TCase> cases = {
      {"SELECT X.k, s, m, c, w, f, t, y, u FROM X JOIN Y ON X.k = Y.k",
       {"k|s|m|c|w|f|t|y|u", "1|-5|-300|-5000000000|60000|2.5|x1|10|-", "2|-|-|-|-|-|x2|20|4000000000"}},
      {"SELECT X.k, c, y FROM X LEFT JOIN Y ON X.k = Y.k", {"k|c|y", "1|-5000000000|10", "2|-|20", "3|5000000000|-"}},
      {"SELECT Y.k, c, y FROM X RIGHT JOIN Y ON X.k = Y.k", {"k|c|y", "1|-5000000000|10", "2|-|20", "4|-|40"}},
      {"SELECT X.k, Y.k AS j, f FROM X FULL JOIN Y ON X.k = Y.k",
       {"k|j|f", "1|1|2.5", "2|2|-", "3|-|-0.25", "-|4|-"}},
      {"SELECT c + 1 AS n, y, y * 2 AS z FROM X JOIN Y ON X.k = Y.k", {"n|y|z", "-4999999999|10|20", "-|20|40"}},
      {"SELECT a.k, a.s, b.y, T3.c FROM X a JOIN Y b ON a.k = b.k JOIN T3 ON b.k = T3.k",
       {"k|s|y|c", "1|-5|10|c1"}},
      {"SELECT g.k, g.n, y FROM (SELECT k, COUNT(s) AS n FROM X GROUP BY k) g JOIN Y ON g.k = Y.k",
       {"k|n|y", "1|1|10", "2|0|20"}},
      {"SELECT X.k, Y.k AS j FROM X JOIN Y ON X.w = Y.k", {"k|j", "3|1"}},
      {"SELECT X.k, y FROM X JOIN Y ON X.c = Y.y", {"k|y"}},
      {"SELECT X.k, e FROM X JOIN E ON X.k = E.k", {"k|e"}},
      {"SELECT X.k, e FROM X LEFT JOIN E ON X.k = E.k", {"k|e", "1|-", "2|-", "3|-"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Run(c.Text), c.Rows) << c.Text;
}

// Groups of integer keys over a stored table and TOP windows over an ORDER
// BY give the rows, in the order, of grouping or sorting the whole input:
// no rows, only NULL keys, one group, aggregates mixed with the group
// column, HAVING, DISTINCT aggregates, text keys, and windows larger than
// their input.
TEST_F(Query, GroupsAndTopWindowsGiveTheRowsOfTheSortedInput) {
  Make("N", "n", {{std::nullopt, "n1"}, {std::nullopt, "n2"}});
  const std::vector<TCase> cases = {
      {"SELECT k, COUNT(*) AS n FROM E GROUP BY k", {"k|n"}},
      {"SELECT k, COUNT(*) AS c, MIN(n) AS m, MAX(n) AS x FROM N GROUP BY k", {"k|c|m|x", "-|2|n1|n2"}},
      {"SELECT k, COUNT(*) AS n FROM T2 WHERE k = 2 GROUP BY k", {"k|n", "2|3"}},
      {"SELECT k, k * COUNT(*) AS p, MAX(b) AS m FROM T2 GROUP BY k", {"k|p|m", "-|-|b5", "2|6|b3", "3|3|b4"}},
      {"SELECT k, COUNT(*) AS n FROM T2 GROUP BY k HAVING MIN(b) > 'b1'", {"k|n", "-|1", "3|1"}},
      {"SELECT k, COUNT(DISTINCT a) AS n FROM T1 GROUP BY k", {"k|n", "-|1", "1|1", "2|2"}},
      {"SELECT TOP 2 k, COUNT(*) AS n FROM T2 GROUP BY k", {"k|n", "-|1", "2|3"}},
      {"SELECT k, SUM(k) AS s FROM T2 GROUP BY k ORDER BY s DESC", {"k|s", "2|6", "3|3", "-|-"}},
      {"SELECT b, COUNT(*) AS n FROM T2 GROUP BY b", {"b|n", "b1|1", "b2|1", "b3|1", "b4|1", "b5|1"}},
      {"SELECT TOP 3 k FROM E ORDER BY k", {"k"}},
      {"SELECT TOP 1 k, n FROM N ORDER BY k DESC", {"k|n", "-|n1"}},
      {"SELECT TOP 9 k, b FROM T2 ORDER BY k", {"k|b", "-|b5", "2|b1", "2|b2", "2|b3", "3|b4"}},
      {"SELECT TOP 2 b FROM T2 ORDER BY b DESC", {"b", "b5", "b4"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Run(c.Text), c.Rows) << c.Text;
}

// TOP over integer columns of every width orders negative numbers, NULL
// (lowest) and ties (in stored order) alike, on one column or two.
TEST_F(Query, TopOrdersIntegersOfEveryWidth) {
  Run("CREATE TABLE X (t VARCHAR(4), a SMALLINT, b INTEGER, c LARGEINT, d BYTE)");
  Run("INSERT INTO X (t, a, b, c, d) VALUES ('r1', -3, -70000, -5000000000, 7)");
  Run("INSERT INTO X (t, a, b, c, d) VALUES ('r2', 5, 40000, 3000000000, 200)");
  Run("INSERT INTO X (t) VALUES ('r3')");
  Run("INSERT INTO X (t, a, b, c, d) VALUES ('r4', -3, 12, 9, 0)");
  const std::vector<TCase> cases = {
      {"SELECT TOP 2 t FROM X ORDER BY a", {"t", "r3", "r1"}},
      {"SELECT TOP 2 t FROM X ORDER BY a DESC", {"t", "r2", "r1"}},
      {"SELECT TOP 3 t FROM X ORDER BY b", {"t", "r3", "r1", "r4"}},
      {"SELECT TOP 1 t FROM X ORDER BY c DESC", {"t", "r2"}},
      {"SELECT TOP 2 t FROM X ORDER BY c", {"t", "r3", "r1"}},
      {"SELECT TOP 2 t FROM X ORDER BY d DESC", {"t", "r2", "r1"}},
      {"SELECT TOP 3 t FROM X ORDER BY a, b DESC", {"t", "r3", "r4", "r1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Run(c.Text), c.Rows) << c.Text;
}

// More groups than are hashed: the input is sorted after all, and the
// groups come out as before, the NULL group first.
TEST_F(Query, ManyGroupsAreMadeBySortingTheirInput) {
  constexpr int64_t kKeys = 5000;   // a permutation of 0 .. kKeys - 1 in stored order
  Make("W", "t", {});
  auto table = std::make_unique<TKDXTable>();
  table->SetDatabaseName("Q");
  table->SetTableName("W");
  TKDXTableRows rows(std::move(table));
  TKDXVariant key, text, null;
  auto append = [&](std::optional<int64_t> Key, const char* Text) {
    rows.BeginRow();
    if (Key) key.SetAsLargeInt(*Key);
    rows.WriteFieldValue(0, Key ? key : null);
    text.SetAsString(Text);
    rows.WriteFieldValue(1, text);
    ASSERT_TRUE(rows.PostRow());
  };
  Database->StartTransaction();
  for (int64_t i = 0; i < kKeys; ++i) append(i * 7919 % kKeys, "r");
  append(std::nullopt, "n1");
  append(0, "z");
  append(std::nullopt, "n2");
  Database->Commit(true);
  const std::vector<std::string> groups = Run("SELECT k, COUNT(*) AS n, MAX(t) AS m FROM W GROUP BY k");
  ASSERT_EQ(groups.size(), static_cast<size_t>(kKeys + 2));
  EXPECT_EQ(std::vector<std::string>(groups.begin(), groups.begin() + 4),
            (std::vector<std::string>{"k|n|m", "-|2|n2", "0|2|z", "1|1|r"}));
  EXPECT_EQ(groups.back(), std::to_string(kKeys - 1) + "|1|r");
  for (size_t i = 3; i < groups.size(); ++i) EXPECT_EQ(groups[i], std::to_string(i - 2) + "|1|r") << i;
}

// Every select item shows the column it names, whatever names the
// pseudonyms hand out: WHERE reads a pseudonym as the column it names, while
// in ORDER BY and GROUP BY a column's own name wins over a pseudonym and a
// position is that column. A derived table is known by its alias, its
// columns by the names it shows.
// A set operation copies each row of the side it comes from: columns of
// every type, NULLs, empty and full-length text, accented and wide text,
// texts of a side whose column is shorter or longer than the output's. A
// UNION ALL gives the rows of its left side, then those of its right side,
// as each side alone gives them; a sorted UNION and EXCEPT are written out.
TEST_F(Query, SetOperationsCopyEveryTypeAsEachSideShowsIt) {
  const std::string columns = "(i INTEGER, b LARGEINT, f FLOAT, d DATE, t TIMESTAMP, o WORD, ";
  Run("CREATE TABLE SA " + columns + "s VARCHAR(4), w WIDESTRING(5))");
  Run("CREATE TABLE SB " + columns + "s VARCHAR(9), w WIDESTRING(3))");
  const char* leftRows[] = {
      "1, 5000000000, 2.5, DATE '2024-03-01', TIMESTAMP '2024-03-01 10:00:00', 5, 'abcd', 'w\xC3\xA9xyz'",
      "NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL",
      "-7, -1, -0.25, DATE '1999-12-31', TIMESTAMP '1999-12-31 23:59:59', 0, '', ''",
      "3, 3, 1e300, DATE '2024-01-01', TIMESTAMP '2024-01-01 00:00:00', 65535, '\xC3\xA9t\xC3\xA9', 'A'"};
  const char* rightRows[] = {
      "2, -5000000000, 0, DATE '2000-02-29', TIMESTAMP '2000-02-29 12:00:00', 7, 'abcdefghi', 'xyz'",
      "1, 5000000000, 2.5, DATE '2024-03-01', TIMESTAMP '2024-03-01 10:00:00', 5, 'abcd', 'w\xC3\xA9x'",
      "NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL",
      "4, 4, 4.5, DATE '2024-01-02', TIMESTAMP '2024-01-02 00:00:01', 1, 'ABCD', ''"};
  for (const char* row : leftRows) Run(std::string("INSERT INTO SA VALUES (") + row + ")");
  for (const char* row : rightRows) Run(std::string("INSERT INTO SB VALUES (") + row + ")");
  const std::string list = "i, b, f, d, t, o, s, w";
  std::vector<std::string> left = Run("SELECT " + list + " FROM SA");
  std::vector<std::string> right = Run("SELECT " + list + " FROM SB");
  std::vector<std::string> both = left;
  both.insert(both.end(), right.begin() + 1, right.end());
  EXPECT_EQ(Run("SELECT " + list + " FROM SA UNION ALL SELECT " + list + " FROM SB"), both);
  EXPECT_EQ(Run("SELECT " + list + " FROM SA WHERE i > 0 UNION ALL SELECT " + list + " FROM SA WHERE i < 0"),
            (std::vector<std::string>{left[0], left[1], left[4], left[3]}));
  std::vector<std::string> reversed = right;
  reversed.insert(reversed.end(), left.begin() + 1, left.end());
  EXPECT_EQ(Run("SELECT " + list + " FROM SB UNION ALL SELECT " + list + " FROM SA"), reversed);
  std::vector<std::string> withEmpty = left;
  EXPECT_EQ(Run("SELECT " + list + " FROM SA UNION ALL SELECT " + list + " FROM SA WHERE i > 100"), withEmpty);
  const std::vector<TCase> cases = {
      // An empty text is stored as NULL; "\xC3\xA9t\xC3\xA9" is cut to the
      // four bytes of SA.s when inserted.
      {"SELECT s, w FROM SA UNION SELECT s, w FROM SB",
       {"s|w", "-|-", "abcd|w\xC3\xA9x", "abcd|w\xC3\xA9xyz", "ABCD|-", "abcdefghi|xyz", "\xC3\xA9t|A"}},
      {"SELECT i, s, w FROM SA EXCEPT SELECT i, s, w FROM SB",
       {"i|s|w", "-7|-|-", "1|abcd|w\xC3\xA9xyz", "3|\xC3\xA9t|A"}},
      {"SELECT i, b, t FROM SA INTERSECT SELECT i, b, t FROM SB",
       {"i|b|t", "-|-|-", "1|5000000000|3/1/2024 10:00:00 AM"}},
  };
  for (const TCase& c : cases) EXPECT_EQ(Run(c.Text), c.Rows) << c.Text;
}

TEST_F(Query, EachSelectItemShowsTheColumnItNames) {
  const std::vector<TCase> cases = {
      {"SELECT a AS k, k AS a FROM T1 ORDER BY 2, 1", {"k|a", "a4|-", "a1|1", "a2|2", "a3|2"}},
      {"SELECT k AS a FROM T1 ORDER BY 1", {"a", "-", "1", "2", "2"}},
      {"SELECT k AS a FROM T1 ORDER BY a DESC", {"a", "-", "2", "2", "1"}},
      {"SELECT a AS k, k AS a FROM T1 WHERE k = 'a2' OR a = 1 ORDER BY k", {"k|a", "a1|1", "a2|2"}},
      {"SELECT TOP 2 a AS k, k AS a FROM T1 ORDER BY 1 DESC", {"k|a", "a4|-", "a3|2"}},
      {"SELECT DISTINCT k AS a FROM T1 ORDER BY 1", {"a", "-", "1", "2"}},
      {"SELECT T1.a AS k, T3.k AS a FROM T1 JOIN T3 ON T1.k = T3.k", {"k|a", "a1|1"}},
      {"SELECT a AS k FROM T1 WHERE T1.k = 2 AND k > 'a2'", {"k", "a3"}},
      {"SELECT a AS k, k AS a FROM T1 GROUP BY a, k ORDER BY 1", {"k|a", "a1|1", "a2|2", "a3|2", "a4|-"}},
      {"SELECT d.k, d.a FROM (SELECT a AS k, k AS a FROM T1) AS d WHERE d.a = 2 ORDER BY d.k",
       {"k|a", "a2|2", "a3|2"}},
      {"SELECT k, a FROM (SELECT a AS k, k AS a FROM T1) d ORDER BY a, k", {"k|a", "a4|-", "a1|1", "a2|2", "a3|2"}},
      {"SELECT d.* FROM (SELECT k AS a FROM T1 WHERE k > 1) d", {"a", "2", "2"}},
      {"SELECT d.x, c FROM (SELECT k AS x FROM T1) d JOIN T3 ON d.x = T3.k", {"x|c", "1|c1"}},
      {"SELECT d.x, COUNT(*) AS n FROM (SELECT k AS x FROM T1) d GROUP BY d.x ORDER BY 1",
       {"x|n", "-|1", "1|1", "2|2"}},
      {"SELECT u.k FROM (SELECT k FROM T1 UNION SELECT k FROM T3) AS u WHERE u.k > 1 ORDER BY 1", {"k", "2", "3"}},
      {"SELECT * FROM (SELECT k FROM T1 UNION SELECT k FROM T3) u ORDER BY 1", {"k", "-", "1", "2", "3"}},
      // A pseudonym that another column already shows is named as a
      // repeated column is.
      {"SELECT c, k AS c FROM T3 ORDER BY 2", {"c|c_1", "c1|1", "c2|3"}},
      {"SELECT c, k + 1 AS c FROM T3 ORDER BY 2", {"c|c_1", "c1|2", "c2|4"}},
      {"SELECT k AS c, c, c AS k FROM T3 ORDER BY 1", {"c|c_1|k", "1|c1|c1", "3|c2|c2"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Run(c.Text), c.Rows) << c.Text;
}

// A join whose select list reads none of its columns still gives its rows
// to count or to group.
TEST_F(Query, AJoinWhoseSelectListReadsNoColumnKeepsItsRows) {
  const std::vector<TCase> cases = {
      {"SELECT COUNT(*) AS n FROM T1, T3", {"n", "8"}},
      {"SELECT COUNT(*) AS n FROM T1 CROSS JOIN T3", {"n", "8"}},
      {"SELECT COUNT(*) AS n FROM T1 JOIN T3 ON T1.k = T3.k", {"n", "1"}},
      {"SELECT COUNT(*) AS n FROM T3, T3 AS c", {"n", "4"}},
      {"SELECT -10 AS m FROM T1, T3, T2 AS c GROUP BY c.k", {"m", "-10", "-10", "-10"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Run(c.Text), c.Rows) << c.Text;
}

// A DEFAULT written as an expression keeps the value it computed when the
// table was made: computed text is not read as an expression again.
TEST_F(Query, ADefaultComputedFromAnExpressionIsStoredAsItsValue) {
  Run("CREATE TABLE q3 (a INTEGER, s VARCHAR(30) DEFAULT TRIM(' 1+1 '), t VARCHAR(10) DEFAULT UPPER('now'),"
      " n INTEGER DEFAULT 40 + 2)");
  Run("INSERT INTO q3 (a) VALUES (1)");
  EXPECT_EQ(Run("SELECT a, s, t, n FROM q3"), (std::vector<std::string>{"a|s|t|n", "1|1+1|NOW|42"}));
}

// GROUP BY may name a computed item by its pseudonym: the groups are made
// on the computed column, and the aggregates still see every column.
TEST_F(Query, GroupByAPseudonymGroupsOnTheComputedColumn) {
  const std::vector<TCase> cases = {
      {"SELECT k * 10 AS g, COUNT(*) AS n FROM T1 GROUP BY g ORDER BY g", {"g|n", "-|1", "10|1", "20|2"}},
      {"SELECT k * 10 AS g, MAX(a) AS m FROM T1 GROUP BY g ORDER BY 1", {"g|m", "-|a4", "10|a1", "20|a3"}},
      {"SELECT T2.k + T3.k AS s, COUNT(*) AS n FROM T2, T3 WHERE T3.k = 1 GROUP BY s ORDER BY s",
       {"s|n", "-|1", "3|3", "4|1"}},
  };
  for (const auto& c : cases) EXPECT_EQ(Run(c.Text), c.Rows) << c.Text;
}

// A join written without ON takes its keys from what the ON of an operand
// join could not place: the keyed join gives the rows of the same join
// written with that ON.
TEST_F(Query, AJoinWithoutOnTakesItsKeysFromItsOperandsOn) {
  const std::string bare = "SELECT a, b, c FROM T1 JOIN (T2 JOIN T3 ON T2.k >= T3.k AND T1.k = T2.k) ORDER BY a, b";
  const std::string written =
      "SELECT a, b, c FROM T1 JOIN (T2 JOIN T3 ON T2.k >= T3.k) ON T1.k = T2.k ORDER BY a, b";
  const std::vector<std::string> rows = {"a|b|c",       "a2|b1|c1", "a2|b2|c1", "a2|b3|c1",
                                         "a3|b1|c1",    "a3|b2|c1", "a3|b3|c1"};
  EXPECT_EQ(Run(bare), rows);
  EXPECT_EQ(Run(written), rows);

  // The kind the outer join is built with: keyed (INNER), or CROSS when no
  // ON gives it a key.
  const auto outerKind = [&](const std::string& Text) {
    const std::vector<TKDXJoinType> kinds = JoinKinds(Text);
    return kinds.empty() ? TKDXJoinType(-1) : kinds.front();
  };
  EXPECT_EQ(outerKind(bare), jtInner);
  EXPECT_EQ(outerKind(written), jtInner);
  EXPECT_EQ(outerKind("SELECT a, b, c FROM T1 JOIN (T2 JOIN T3 ON T2.k >= T3.k)"), jtCross);
  EXPECT_EQ(RaisedBy([&] { Run("SELECT a, b FROM T1 JOIN T2 ON T1.k = T3.k CROSS JOIN T3"); }),
            (Raised{20270, "ON condition for JOIN is not applicable - Native error: 20270"}));
}

// RequestLive: a single-table SELECT reads the stored table itself and may
// be edited, its WHERE filtering the table; a condition that runs another
// statement is copied and read-only, as every other result.
TEST_F(Query, RequestLiveReadsTheStoredTableFilteredByItsCondition) {
  const std::vector<std::tuple<const char*, bool, std::vector<std::string>>> cases = {
      {"SELECT * FROM T3", false, {"k|c", "1|c1", "3|c2"}},
      {"SELECT * FROM T3 WHERE k = 3", false, {"k|c", "3|c2"}},
      {"SELECT b AS x FROM T2 WHERE x > 'b1' AND k = 2", false, {"x", "b2", "b3"}},
      {"SELECT * FROM T3 WHERE k IN (SELECT k FROM T1)", true, {"k|c", "1|c1"}},
      {"SELECT c FROM T3, T1 WHERE T1.k = T3.k", true, {"c", "c1"}},
      {"SELECT * FROM T1 x WHERE x.k = 2 AND 1 = 1", false, {"k|a", "2|a2", "2|a3"}},
      {"SELECT * FROM T1 WHERE 1 = 0", false, {"k|a"}},
      // The stored table would show every duplicate.
      {"SELECT DISTINCT k FROM T2", true, {"k", "2", "3", "-"}},
      {"SELECT DISTINCT k FROM T2 WHERE k = 2", true, {"k", "2"}},
      {"SELECT * FROM (SELECT DISTINCT k FROM T2) d", true, {"k", "2", "3", "-"}},
  };
  for (const auto& [text, readOnly, rows] : cases) {
    TKDXQuery query;
    query.SetDatabaseName("Q");
    query.SetRequestLive(true);
    query.SetSQL(text);
    query.ExecSQL();
    EXPECT_EQ(query.ResultReadOnly(), readOnly) << text;
    EXPECT_EQ(Read(query), rows) << text;
  }
}

TEST_F(Query, ErrorsOfRunningStatements) {
  const auto E = [](int32_t Code, const std::string& Text) {
    return Raised{Code, Text + " - Native error: " + std::to_string(Code)};
  };
  const std::vector<std::pair<const char*, Raised>> cases = {
      {"SELECT k, a FROM T1 ORDER BY 3", E(20243, "Invalid field number in ORDER BY clause: 3")},
      {"SELECT k FROM T1 ORDER BY zz", E(30195, "Column 'zz' from ORDER BY clause not found")},
      {"/* nothing */ -- at all", E(30145, "Blank SQL command")},
      // Integer results that do not fit their type are never wrapped.
      {"SELECT k * 2147483647 * 2147483647 FROM T3", E(30515, "Integer overflow in numeric operator '*'")},
      {"SELECT 2147483646 + k FROM T3", E(30515, "Integer overflow in numeric operator '+'")},
      {"SELECT - (-9223372036854775807 - 1) FROM T3", E(30515, "Integer overflow in numeric operator '-'")},
      {"SELECT ABS(-2147483646 - k - 1) FROM T3", E(30515, "Integer overflow in numeric operator '-'")},
      {"SELECT (-9223372036854775807 - k) / -1 FROM T3", E(30128, "Division error: Integer overflow")},
      {"SELECT k FROM T3 WHERE k * 4611686018427387904 > 1", E(30515, "Integer overflow in numeric operator '*'")},
  };
  for (const auto& [text, error] : cases) EXPECT_EQ(RaisedBy([&] { Run(text); }), error) << text;
}

// Long OR chains and nested sub-selects run, and beyond the nesting limits
// stop with the nesting error at the token that goes one level too deep.
TEST_F(Query, LongChainsAndDeepSubSelectsAnswerUpToTheNestingLimits) {
  auto orChain = [](int Terms) {
    std::string text = "SELECT a FROM T1 WHERE k = 1";
    for (int i = 1; i < Terms; ++i) text += " OR k = 9";
    return text;
  };
  // Depth sub-selects, each reading the keys of T3 that the next one gives.
  auto inChain = [](int Depth) {
    std::string inner = "SELECT k FROM T1";
    for (int i = 0; i < Depth; ++i) inner = "SELECT k FROM T3 WHERE k IN (" + inner + ")";
    return inner;
  };
  auto scalarChain = [](int Depth) {
    std::string inner = "SELECT c FROM T3 WHERE k = 3";
    for (int i = 0; i < Depth; ++i) inner = "SELECT (" + inner + ") AS x FROM T3 WHERE k = 1";
    return inner;
  };
  EXPECT_EQ(Run(orChain(4000)), (std::vector<std::string>{"a", "a1"}));
  EXPECT_EQ(Run(inChain(31)), (std::vector<std::string>{"k", "1"}));
  EXPECT_EQ(Run(scalarChain(31)), (std::vector<std::string>{"x", "c2"}));
  // The 4096th term of the chain (after the 23 characters before WHERE's
  // condition, nine to a term); the 33rd sub-select inside the statement.
  const std::string deep = inChain(33);
  size_t select = 0;
  for (int i = 0; i < 33; ++i) select = deep.find("SELECT", select + 1);
  const auto E = [](const std::string& Column) {
    return Raised{30509, "Expression nested too deeply at line 1, column " + Column + " - Native error: 30509"};
  };
  EXPECT_EQ(RaisedBy([&] { Run(orChain(4200)); }), E(std::to_string(23 + 9 * 4095 + 1)));
  EXPECT_EQ(RaisedBy([&] { Run(deep); }), E(std::to_string(select + 1)));
}

// Derived tables, parentheses around a FROM reference and parentheses around
// a compound query nest like sub-selects and share their limit: 32 levels
// answer, the 33rd stops with the nesting error at the token that opens it
// (a derived table's SELECT, or the parenthesis), long before the parser's
// stack would run out.
TEST_F(Query, DerivedTablesAndParenthesesNestUpToTheLimit) {
  const auto repeat = [](const std::string& Text, int Count) {
    std::string all;
    for (int i = 0; i < Count; ++i) all += Text;
    return all;
  };
  // "SELECT k FROM (SELECT k FROM (... T3 ...) WHERE k > 0) WHERE k > 0".
  const auto derived = [&](int Depth) {
    return "SELECT k FROM " + repeat("(SELECT k FROM ", Depth) + "T3" + repeat(") WHERE k > 0", Depth);
  };
  const auto fromParentheses = [&](int Depth) {
    return "SELECT c FROM " + repeat("(", Depth) + "T3" + repeat(")", Depth) + " ORDER BY c";
  };
  const auto compound = [&](int Depth) {
    return repeat("(", Depth) + "SELECT k FROM T3" + repeat(" UNION SELECT k FROM T1 WHERE k = 2)", Depth);
  };
  EXPECT_EQ(Run(derived(32)), (std::vector<std::string>{"k", "1", "3"}));
  EXPECT_EQ(Run(fromParentheses(32)), (std::vector<std::string>{"c", "c1", "c2"}));
  EXPECT_EQ(Run(compound(32) + " ORDER BY 1"), (std::vector<std::string>{"k", "1", "2", "3"}));
  const auto E = [](size_t Column) {
    return Raised{30509, "Expression nested too deeply at line 1, column " + std::to_string(Column) +
                             " - Native error: 30509"};
  };
  // The 33rd derived table's SELECT; the 33rd parenthesis.
  EXPECT_EQ(RaisedBy([&] { Run(derived(33)); }), E(14 + 15 * 32 + 2));
  EXPECT_EQ(RaisedBy([&] { Run(fromParentheses(33)); }), E(14 + 32 + 1));
  EXPECT_EQ(RaisedBy([&] { Run(compound(33)); }), E(33));
  // Far deeper texts stop the same way rather than exhausting the stack.
  EXPECT_EQ(RaisedBy([&] { Run(derived(20000)); }), E(14 + 15 * 32 + 2));
  EXPECT_EQ(RaisedBy([&] { Run(fromParentheses(20000)); }), E(14 + 32 + 1));
  EXPECT_EQ(RaisedBy([&] { Run(compound(2000)); }), E(33));
}

// Tables written with commas join on the equalities of WHERE in whatever
// order those link them; the rows are those every equality passes, and "*"
// shows the columns in the order the tables are written.
TEST_F(Query, CommaJoinsFollowTheEqualitiesOfWhere) {
  Make("C1", "p", {{"1", "x1"}, {"2", "x2"}, {"3", "x3"}});
  Make("C2", "q", {{"2", "y2"}, {"3", "y3"}, {"4", "y4"}});
  Make("C3", "r", {{"3", "z3"}, {"2", "z2"}, {"5", "z5"}});
  Make("C4", "s", {{"3", "w3"}, {"2", "w2"}, {"2", "w2b"}});
  // C1 is linked to C4 only, C4 to C3, C3 to C2: no table joins the one
  // written before it.
  const char* chain = " FROM C1, C2, C3, C4 WHERE C3.k = C2.k AND C4.k = C3.k AND C1.k = C4.k";
  EXPECT_EQ(Run(std::string("SELECT p, q, r, s") + chain + " ORDER BY 1, 4"),
            (std::vector<std::string>{"p|q|r|s", "x2|y2|z2|w2", "x2|y2|z2|w2b", "x3|y3|z3|w3"}));
  // Each join is keyed by an equality: none is a cross join.
  EXPECT_EQ(JoinKinds(std::string("SELECT p, q, r, s") + chain),
            (std::vector<TKDXJoinType>{jtInner, jtInner, jtInner}));
  EXPECT_EQ(Run(std::string("SELECT COUNT(*) AS n") + chain + " AND q <> 'y3'"),
            (std::vector<std::string>{"n", "2"}));
  EXPECT_EQ(Run(std::string("SELECT *") + chain + " AND C1.k = 3"),
            (std::vector<std::string>{"k|p|k_1|q|k_12|r|k_123|s", "3|x3|3|y3|3|z3|3|w3"}));
  // "*", alone or among other items, joins on the equalities too and still
  // shows the columns in the written order, under the names that order gives.
  EXPECT_EQ(JoinKinds(std::string("SELECT *") + chain), (std::vector<TKDXJoinType>{jtInner, jtInner, jtInner}));
  EXPECT_EQ(JoinKinds(std::string("SELECT s, *") + chain), (std::vector<TKDXJoinType>{jtInner, jtInner, jtInner}));
  EXPECT_EQ(Run(std::string("SELECT *") + chain + " ORDER BY 2, 8"),
            (std::vector<std::string>{"k|p|k_1|q|k_12|r|k_123|s", "2|x2|2|y2|2|z2|2|w2", "2|x2|2|y2|2|z2|2|w2b",
                                      "3|x3|3|y3|3|z3|3|w3"}));
}

// A TIME value written into a TIME column, by INSERT or UPDATE, as a
// literal or as a parameter, reads back as the time of day it holds: the
// same as that time's text written into the column beside it.
TEST_F(Query, TimeValuesAreStoredAsTheirTimeOfDay) {
  struct TTime {
    const char* Text;
    int32_t Ms;  // since midnight
  };
  const std::vector<TTime> times = {{"00:00:00", 0},          {"00:00:01", 1000},     {"00:05:00", 300000},
                                    {"06:00:00", 21600000},   {"12:00:00", 43200000}, {"12:30:15", 45015000},
                                    {"23:59:59", 86399000}};
  Run("CREATE TABLE TM (id INTEGER, tm TIME, ref TIME)");
  const auto withTime = [&](const std::string& Text, int32_t Ms) {
    TKDXQuery query;
    query.SetDatabaseName("Q");
    TKDXSQLParam& p = query.Params().Add();
    p.SetName("p");
    p.SetAsTime(Ms);
    query.SetSQL(Text);
    query.ExecSQL();
  };
  int id = 0;
  for (const TTime& t : times) {
    const std::string literal = std::string("TIME '") + t.Text + "'";
    const std::string text = std::string("'") + t.Text + "'";
    // Written by INSERT and by UPDATE, each as a literal and as a parameter.
    Run("INSERT INTO TM VALUES (" + std::to_string(++id) + ", " + literal + ", " + text + ")");
    withTime("INSERT INTO TM VALUES (" + std::to_string(++id) + ", :p, " + text + ")", t.Ms);
    Run("INSERT INTO TM VALUES (" + std::to_string(++id) + ", NULL, " + text + ")");
    Run("UPDATE TM SET tm = " + literal + " WHERE id = " + std::to_string(id));
    Run("INSERT INTO TM VALUES (" + std::to_string(++id) + ", NULL, " + text + ")");
    withTime("UPDATE TM SET tm = :p WHERE id = " + std::to_string(id), t.Ms);
  }
  const std::vector<std::string> rows = Run("SELECT id, tm, ref FROM TM ORDER BY id");
  ASSERT_EQ(rows.size(), 1 + 4 * times.size());
  for (size_t i = 1; i < rows.size(); ++i) {
    const size_t first = rows[i].find('|');
    const std::string tm = rows[i].substr(first + 1, rows[i].rfind('|') - first - 1);
    const std::string ref = rows[i].substr(rows[i].rfind('|') + 1);
    EXPECT_NE(ref, "-") << rows[i];
    EXPECT_EQ(tm, ref) << times[(i - 1) / 4].Text << " in row " << rows[i];
  }
  EXPECT_EQ(Run("SELECT COUNT(*) AS n FROM TM WHERE tm = ref"),
            (std::vector<std::string>{"n", std::to_string(4 * times.size())}));
}

TEST_F(Query, ParametersGiveValuesButNeverTables) {
  TKDXQuery query;
  query.SetDatabaseName("Q");
  TKDXSQLParam& v = query.Params().Add();
  v.SetName("v");
  v.SetAsString("a3");
  query.SetSQL("SELECT k FROM T1 WHERE a = :v");
  query.ExecSQL();
  EXPECT_EQ(Read(query), (std::vector<std::string>{"k", "2"}));

  TKDXQuery named;
  named.SetDatabaseName("Q");
  TKDXSQLParam& t = named.Params().Add();
  t.SetName("t");
  t.SetAsString("\"" + Dir.File("other.kdx") + "\".T1");
  named.SetSQL("SELECT * FROM :t");
  EXPECT_EQ(RaisedBy([&] { named.ExecSQL(); }),
            (Raised{30514, "Table name expected, but parameter 't' found at line 1, column 15 - Native error: 30514"}));
}

TEST_F(Query, ParametersAreFoundInTheTextOutsideQuotes) {
  TKDXQuery query;
  const auto names = [&] {
    std::string out;
    for (int32_t i = 0; i < query.Params().Count(); ++i) out += query.Params().GetItem(i)->Name() + ";";
    return out;
  };
  query.SetSQL("SELECT * FROM T1 WHERE k = :a OR a = :b OR k = :a");
  EXPECT_EQ(names(), "a;b;");
  query.Params().FindParam("b")->SetAsString("a2");
  query.SetSQL("SELECT * FROM T1 WHERE a = :b /* :c */ -- :d");
  EXPECT_EQ(names(), "b;");
  EXPECT_EQ(query.Params().FindParam("b")->GetAsString(), "a2");
  query.SetSQL("SELECT ':', \":\" FROM T1");
  EXPECT_EQ(names(), "");
  query.SetSQL("SELECT * FROM T1 WHERE k = ? OR k = ?");
  EXPECT_EQ(names(), "Param1;Param2;");
  query.SetParamCheck(false);
  query.SetSQL("SELECT * FROM T1 WHERE k = :z");
  EXPECT_EQ(names(), "Param1;Param2;");
}

// A PASSWORD written in the text is used to open the table and then
// forgotten: the statement keeps no copy of it.
TEST_F(Query, PasswordOfAFromTableIsNotKept) {
  TKDXQuery query;
  query.SetDatabaseName("Q");
  TKDXLocalSQLProcessor processor(&query);
  processor.SetSQLText("SELECT * FROM T3 PASSWORD 'secret'");
  processor.ExecuteStatements();
  const auto& statement = dynamic_cast<const TKDXSQLUnion&>(*processor.Statement());
  EXPECT_EQ(statement.Root().Select()->From().front()->Name().Password.View(), "");
  EXPECT_EQ(statement.Root().Select()->From().front()->Name().Table, "T3");
}

TEST_F(Query, IntoMemoryImmediateMakesTheResultTheTable) {
  EXPECT_EQ(Run("SELECT a, c INTO MEMORY IMMEDIATE copy FROM T1 INNER JOIN T3 ON T1.k = T3.k"),
            (std::vector<std::string>{"a|c", "a1|c1"}));
  TKDXTable copy;
  copy.SetDatabaseName("MEMORY");
  copy.SetTableName("copy");
  copy.Open();
  ASSERT_EQ(copy.RecordCount(), 1);
  EXPECT_EQ(copy.FieldByName("c").AsString(), "c1");
}

// A pseudonym may repeat the name of a grouped column: the computed column
// shows it while the column it is computed from keeps its own.
TEST_F(Query, APseudonymRepeatingAGroupedColumnNamesTheComputedOne) {
  std::vector<std::string> rows = Run("SELECT k * 2 AS k FROM T1 GROUP BY k");
  ASSERT_FALSE(rows.empty());
  std::sort(rows.begin() + 1, rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{"k", "-", "2", "4"}));
}

// "T1" names both T1 and its aliased copy: the group and the shown column
// are the same column.
TEST_F(Query, AGroupOverASelfJoinShowsTheColumnItGroups) {
  std::vector<std::string> rows = Run("SELECT T1.a FROM T1, T1 AS c GROUP BY T1.a");
  ASSERT_FALSE(rows.empty());
  std::sort(rows.begin() + 1, rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{"a", "a1", "a2", "a3", "a4"}));
}

// An expression over the grouped column of a self-join's second copy (known
// in the join under another name) reads only that group column.
TEST_F(Query, AnExpressionOverTheGroupedColumnOfASelfJoinIsAllowed) {
  std::vector<std::string> rows = Run("SELECT - c.k AS m FROM T3, T3 AS c GROUP BY c.k");
  ASSERT_FALSE(rows.empty());
  std::sort(rows.begin() + 1, rows.end());
  EXPECT_EQ(rows, (std::vector<std::string>{"m", "-1", "-3"}));
}

// Without IMMEDIATE the result is imported into the named table: of the
// query's database, or of "MEMORY".
TEST_F(Query, IntoWithoutImmediateImportsTheResultIntoTheTable) {
  auto stored = [](const std::string& Database, const std::string& Name) {
    TKDXTable table;
    table.SetDatabaseName(Database);
    table.SetTableName(Name);
    table.Open();
    std::vector<std::string> rows;
    for (table.First(); !table.Eof(); table.Next())
      rows.push_back(table.FieldByName("k").AsString() + "|" + table.FieldByName("a").AsString());
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  Run("SELECT k, a INTO T9 FROM T1 WHERE k = 2");
  EXPECT_EQ(stored("Q", "T9"), (std::vector<std::string>{"2|a2", "2|a3"}));
  Run("SELECT a AS b INTO T7 FROM T1 WHERE k = 2 ORDER BY k DESC");
  TKDXTable t7;
  t7.SetDatabaseName("Q");
  t7.SetTableName("T7");
  t7.Open();
  std::string names;
  for (int32_t i = 0; i < t7.FieldCount(); ++i) names += t7.Fields()[i].FieldName() + ";";
  EXPECT_EQ(names, "b;");
  EXPECT_EQ(t7.RecordCount(), 2);
  t7.First();
  EXPECT_EQ(t7.FieldByName("b").AsString().substr(0, 1), "a");
  // A live single-table SELECT imports its stored table: the shown columns,
  // under the names shown.
  Run("SELECT a AS k, k AS a INTO T6 FROM T1", true);
  TKDXTable t6;
  t6.SetDatabaseName("Q");
  t6.SetTableName("T6");
  t6.Open();
  EXPECT_EQ(t6.FieldCount(), 2);
  EXPECT_EQ(t6.RecordCount(), 4);
  t6.First();
  EXPECT_EQ(t6.FieldByName("k").AsString() + "|" + t6.FieldByName("a").AsString(), "a1|1");
  // Filtered by its WHERE, it imports only the rows the condition accepts.
  Run("SELECT k, a INTO T5 FROM T1 WHERE k = 2", true);
  EXPECT_EQ(stored("Q", "T5"), (std::vector<std::string>{"2|a2", "2|a3"}));
  Run("SELECT k, a INTO MEMORY T8 FROM T1 WHERE a > 'a2'");
  EXPECT_EQ(stored("MEMORY", "T8"), (std::vector<std::string>{"2|a3", "|a4"}));
}

TEST_F(Query, RowsAffectedBeforeAndAfterAScript) {
  TKDXQuery query;
  query.SetDatabaseName("Q");
  EXPECT_EQ(query.RowsAffected(), -1);
  query.SetSQL("SELECT k FROM T1; SELECT c FROM T3 ORDER BY c");
  query.ExecSQL();
  EXPECT_EQ(query.RowsAffected(), 0);
  EXPECT_EQ(Read(query), (std::vector<std::string>{"c", "c1", "c2"}));
  query.SetSQL("INSERT INTO T3 (k, c) VALUES (5, 'c5'); UPDATE T3 SET c = 'x' WHERE k > 1; SELECT * FROM T3 ORDER BY k");
  query.ExecSQL();
  EXPECT_EQ(query.RowsAffected(), 3);
  EXPECT_EQ(Read(query), (std::vector<std::string>{"k|c", "1|c1", "3|x", "5|x"}));
  query.SetSQL("x");
  EXPECT_EQ(query.RowsAffected(), 3);
  EXPECT_EQ(RaisedBy([&] { query.SetPrepared(true); }),
            (Raised{30142, "No SQL statement available - Native error: 30142"}));
  query.SetSQL("");
  EXPECT_EQ(RaisedBy([&] { query.ExecSQL(); }),
            (Raised{20034, "No SQL statement available - Native error: 20034"}));
}

// A second process holds a write lock on T3: the SELECT waits for it (on
// the manual clock) and ends in the lock error; when the peer lets go
// during the wait, the SELECT runs.
TEST_F(Query, WriteLockOfAnotherProcessEndsInTheLockError) {
  Database->Close();
  Database->SetMultiUser(true);
  const std::string file = Dir.File("q.kdx");
  testing::PeerProcess peer([file](char Op, int64_t) -> char {
    static std::unique_ptr<testing::TPeerDatabase> peer;
    try {
      if (Op == 'r') return peer->Table(0).Cursor()->UnlockTable(4, false) ? 'y' : 'n';  // lets the lock go
      if (Op != 'w') return '?';
      if (!peer) peer = std::make_unique<testing::TPeerDatabase>("PeerQ", file, std::vector<std::string>{"T3"});
      return peer->Table(0).Cursor()->LockTable(4, 1, 0, false) ? 'y' : 'n';  // takes a write lock
    } catch (const std::exception& e) {
      fprintf(stderr, "peer: %s\n", e.what());
      return 'e';
    }
  });
  Database->Open();
  ASSERT_EQ(peer.Ask('w'), 'y');
  EXPECT_EQ(RaisedBy([&] { Run("SELECT a, c FROM T1 CROSS JOIN T3"); }),
            (Raised{20225, "Table is locked - Native error: 20225"}));
  EXPECT_GT(Clock.SleptMs(), 0u);

  const int64_t before = static_cast<int64_t>(Clock.SleepCount());
  Clock.OnSleep = [&](uint32_t, int64_t Sleeps) {
    if (Sleeps == before + 3) {
      EXPECT_EQ(peer.Ask('r'), 'y');
    }
  };
  EXPECT_EQ(Run("SELECT c FROM T1 CROSS JOIN T3 WHERE T1.k = 1 ORDER BY c"),
            (std::vector<std::string>{"c", "c1", "c2"}));
  EXPECT_GE(static_cast<int64_t>(Clock.SleepCount()), before + 3);
  Clock.OnSleep = nullptr;
  // Nothing of the SELECT's is left locked: the peer may write again.
  EXPECT_EQ(peer.Ask('w'), 'y');
}

TEST_F(Query, ADatasetsProviderRunsItsStatementsThroughQueriesWhileTheRunnerIsRegistered) {
  TKDXTable t1;
  t1.SetDatabaseName("Q");
  t1.SetTableName("T1");
  TParams params;
  params.CreateParam(ftInteger, "k").SetValue(Variant(2));
  const std::string update = "UPDATE T1 SET a = 'two' WHERE k = :k";
  EXPECT_EQ(RaisedBy([&] { t1.PSExecuteStatement(update, params); }),
            (Raised{10498, "SQL statements are not available - Native error: 10498"}));
  {
    TKDXSQLStatementsScope statements;
    EXPECT_EQ(t1.PSExecuteStatement(update, params), 2);
    TParams unnamed;
    unnamed.CreateParam(ftInteger, "").SetValue(Variant(1));
    EXPECT_EQ(t1.PSExecuteStatement("DELETE FROM T1 WHERE k = ?", unnamed), 1);
  }
  EXPECT_EQ(Run("SELECT k, a FROM T1 ORDER BY a"), (std::vector<std::string>{"k|a", "-|a4", "2|two", "2|two"}));
  EXPECT_EQ(KDXStatementRunner(), nullptr);
}


// The result table of a query over an encrypted database keeps its rows in
// memory, so that they never reach a temporary file in the clear; over a
// plain database it may spill.
TEST_F(Query, ResultTablesOfAnEncryptedDatabaseStayInMemory) {
  auto secret = std::make_unique<TKDXDatabase>();
  secret->SetDatabaseName("S");
  secret->SetDatabaseFileName(Dir.File("s.kdx"));
  secret->SetCipherId(1);
  secret->SetPassword("secret");
  secret->CreateDatabase();
  secret->SetPassword("secret");
  MakeKeyTextTable("S", "T", "k", "a", {{"2", "x"}, {"1", "y"}});
  const auto keptInMemory = [](const std::string& Database, const std::string& Table) {
    TKDXQuery query;
    query.SetDatabaseName(Database);
    query.SetSQL("SELECT k, a FROM " + Table + " ORDER BY a DESC");
    query.ExecSQL();
    return query.ResultRows()->Table().TemporaryInMemory();
  };
  EXPECT_TRUE(keptInMemory("S", "T"));
  EXPECT_FALSE(keptInMemory("Q", "T1"));
}

}  // namespace
}  // namespace orrivane
