// The rows and order of SELECT statements stay the same when the tables
// gain indexes that their conditions, orders and joins can use: each
// statement runs over tables without indexes, then again after indexes of
// every kind are made (ascending, descending, over text with and without
// case, of two columns, and longer than an order so that only their first
// column matches), and both answers must agree. A few answers are also
// written out, so that the order of ties and NULLs is pinned down.
#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/session/KDXDatabase.h"
#include "engine/components/dataset/KDXTable.h"
#include "engine/components/session/KDXEngine.h"
#include "engine/sql/query/KDXQuery.h"
#include "engine/sql/rows/KDXTableRows.h"
#include "tests/components/dataset/NewDatabase.h"
#include "tests/sql/query/QueryTables.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {

// P (id, i, f, s) with ties, NULLs and text differing in case; R (k, x) with
// keys that P's i has many times, once, and not at all; the empty E.
class QueryIndexUse : public ::testing::Test {
 protected:
  void SetUp() override {
    Database = testing::NewDatabase("Q", Dir.File("q.kdx"));
    Run("CREATE TABLE P (id INTEGER, i INTEGER, f FLOAT, s VARCHAR(10))");
    const char* rows[] = {"1, 5, 2.5, 'b'", "2, 3, NULL, 'A'", "3, 5, 1.5, 'a'",  "4, NULL, 2.5, NULL",
                          "5, 3, 0.5, 'B'", "6, 7, 2.5, 'b'",  "7, NULL, -1, 'c'", "8, 5, 1.5, 'a'"};
    for (const char* row : rows) Run(std::string("INSERT INTO P VALUES (") + row + ")");
    Run("CREATE TABLE R (k INTEGER, x INTEGER)");
    for (const char* row : {"5, 1", "3, 2", "5, 8", "9, 3", "NULL, 4"})
      Run(std::string("INSERT INTO R VALUES (") + row + ")");
    Run("CREATE TABLE E (id INTEGER, i INTEGER, f FLOAT, s VARCHAR(10))");
  }

  // Indexes of every kind over the columns the statements read. The longer
  // index over (i, id DESC) comes first, so that an order on i alone finds
  // it before the one over i.
  void MakeIndexes() {
    for (const char* index :
         {"CREATE INDEX P_I_ID ON P (i, id DESC)", "CREATE INDEX P_I ON P (i)", "CREATE INDEX P_F ON P (f DESC)",
          "CREATE INDEX P_S ON P (s NOCASE)", "CREATE INDEX P_IF ON P (i, f DESC)", "CREATE INDEX P_ID ON P (id)",
          "CREATE INDEX R_K ON R (k)", "CREATE INDEX E_I ON E (i)"})
      Run(index);
  }

  // The result as "v1|v2" per row in the order read, NULL as "-".
  std::vector<std::string> Run(const std::string& Text, bool Live = false) {
    return RunQueryRows("Q", Text, Live);
  }

  TKDXEngineScope Engine;
  testing::TempDir Dir;
  std::unique_ptr<TKDXDatabase> Database;
};

// Orders an index can serve in its direction or against it, with ties,
// NULLs, TOP windows (0, inside a run of ties, beyond the rows), text whose
// case the order keeps, and orders no index serves exactly.
const char* const kOrders[] = {
    "SELECT id, i FROM P ORDER BY i",
    "SELECT id, i FROM P ORDER BY i DESC",
    "SELECT TOP 2 id, i FROM P ORDER BY i DESC",
    "SELECT TOP 3 id, i FROM P ORDER BY i DESC",
    "SELECT TOP 0 id, i FROM P ORDER BY i DESC",
    "SELECT TOP 20 id, i FROM P ORDER BY i DESC",
    "SELECT TOP 2, 2 id, i FROM P ORDER BY i DESC",
    "SELECT TOP 3 id, i FROM P ORDER BY i",
    "SELECT TOP 3 id, f FROM P ORDER BY f",
    "SELECT TOP 3 id, f FROM P ORDER BY f DESC",
    "SELECT id, f FROM P ORDER BY f",
    "SELECT TOP 4 id, s FROM P ORDER BY s",
    "SELECT TOP 4 id, s FROM P ORDER BY s DESC",
    "SELECT id, s FROM P ORDER BY s DESC",
    "SELECT TOP 5 id, i, f FROM P ORDER BY i, f DESC",
    "SELECT TOP 5 id, i, f FROM P ORDER BY i DESC, f",
    "SELECT TOP 5 id, i, f FROM P ORDER BY i DESC, f DESC",
    "SELECT id, i FROM P ORDER BY i DESC, id DESC",
    "SELECT TOP 3 id FROM P ORDER BY id DESC",
    "SELECT TOP 4 id, i FROM P ORDER BY i DESC, id DESC",
    "SELECT TOP 4 id, i FROM P ORDER BY i, id DESC",
    "SELECT TOP 6 id, i, f FROM P ORDER BY i DESC, f, id",
    "SELECT TOP 3 id, f FROM P ORDER BY f DESC, id DESC",
    "SELECT TOP 3 id, s FROM P ORDER BY s DESC, id",
    "SELECT TOP 3 id, s FROM P ORDER BY id DESC, s",
    "SELECT TOP 0 id, i FROM P ORDER BY i DESC, id",
    "SELECT TOP 3 id, i FROM E ORDER BY i DESC",
    "SELECT id, i FROM E ORDER BY i",
};

// Conditions an index can answer (ranges at their bounds, equalities, IN
// lists with duplicates and NULL, IS NULL) and ones it cannot, alone, under
// a TOP, a join, a count, a grouping and in sub-selects that read the
// enclosing row and find no, one or many rows.
const char* const kConditions[] = {
    "SELECT id, i FROM P WHERE i >= 3 AND i < 5",
    "SELECT id, i FROM P WHERE i > 3 AND i <= 7",
    "SELECT id, i FROM P WHERE i = 5",
    "SELECT id, i FROM P WHERE i > 7",
    "SELECT id, i FROM P WHERE i IN (5, 3, 5, NULL)",
    "SELECT id, i FROM P WHERE i IN (NULL)",
    "SELECT id, i FROM P WHERE i IN (5.0, 3.5, 7)",
    "SELECT id, i FROM P WHERE i IN ('5', 7)",
    "SELECT id, i FROM P WHERE i IN (7)",
    "SELECT id, f FROM P WHERE f IN (2.5, 1)",
    "SELECT id FROM E WHERE i IN (1, 2)",
    "SELECT id, i FROM P WHERE i NOT IN (3)",
    "SELECT id, i FROM P WHERE i IS NULL",
    "SELECT id, i FROM P WHERE i IS NOT NULL",
    "SELECT id, f FROM P WHERE f BETWEEN 1.5 AND 2.5",
    "SELECT id, s FROM P WHERE s = 'a'",
    "SELECT id, s FROM P WHERE s >= 'B'",
    "SELECT id, s FROM P WHERE UPPER(s) = 'B'",
    "SELECT id FROM P WHERE i = 5 OR f < 0",
    "SELECT TOP 2 id, i FROM P WHERE f > 1 ORDER BY i DESC",
    "SELECT TOP 2 id, i FROM P WHERE i < 7 ORDER BY i DESC",
    "SELECT TOP 0 id FROM P WHERE i = 5",
    "SELECT TOP 1 id FROM P WHERE i = 5",
    "SELECT COUNT(*) FROM P WHERE i = 5",
    "SELECT COUNT(*) FROM E WHERE i = 5",
    "SELECT i, COUNT(*) FROM P WHERE f > 0 GROUP BY i",
    "SELECT P.id, R.x FROM P JOIN R ON P.i = R.k",
    "SELECT P.id, R.x FROM P JOIN R ON P.i = R.k WHERE P.f > 1 AND R.x < 8",
    "SELECT P.id, R.x FROM P LEFT JOIN R ON P.i = R.k WHERE P.i >= 5",
    "SELECT a.id, b.id FROM P a JOIN P b ON a.i = b.i WHERE a.id < b.id",
    "SELECT COUNT(*), SUM(P.f) FROM P JOIN R ON P.i = R.k",
    "SELECT id FROM P WHERE EXISTS (SELECT * FROM R WHERE R.k = P.i)",
    "SELECT id FROM P WHERE NOT EXISTS (SELECT * FROM R WHERE R.k = P.i)",
    "SELECT id, (SELECT COUNT(*) FROM R WHERE R.k = P.i) AS n FROM P",
    "SELECT id, (SELECT MAX(x) FROM R WHERE R.k = P.i) AS m FROM P",
    "SELECT id FROM P WHERE id IN (SELECT x FROM R WHERE R.k = P.i)",
    "SELECT COUNT(*) FROM P WHERE EXISTS (SELECT * FROM R WHERE R.k = P.i AND R.x > 1)",
    "SELECT id FROM E WHERE EXISTS (SELECT * FROM R WHERE R.k = E.i)",
};

TEST_F(QueryIndexUse, IndexesChangeNeitherRowsNorOrder) {
  std::vector<std::vector<std::string>> before, beforeLive;
  for (const char* text : kOrders) before.push_back(Run(text));
  for (const char* text : kConditions) before.push_back(Run(text));
  for (const char* text : kConditions) beforeLive.push_back(Run(text, true));
  MakeIndexes();
  size_t n = 0;
  for (const char* text : kOrders) EXPECT_EQ(Run(text), before[n++]) << text;
  for (const char* text : kConditions) EXPECT_EQ(Run(text), before[n++]) << text;
  n = 0;
  for (const char* text : kConditions) EXPECT_EQ(Run(text, true), beforeLive[n++]) << text << " (live)";
}

// IN lists over an indexed column of a table large enough that seeking
// their items costs less than reading every record: items that repeat, are
// NULL, find nothing, cannot be held by the column's type, or compare as
// text; beside other conditions, under a TOP, a count and a join.
TEST_F(QueryIndexUse, InListsOverAnIndexFindTheRowsAScanFinds) {
  Run("CREATE TABLE L (id INTEGER, i INTEGER, f FLOAT)");
  Database->StartTransaction();
  for (int id = 0; id < 600; ++id) {
    const std::string i = id % 13 == 0 ? "NULL" : std::to_string(id % 97);
    Run("INSERT INTO L VALUES (" + std::to_string(id) + ", " + i + ", " + std::to_string(id % 7) + ".5)");
  }
  Database->Commit(true);
  const char* const texts[] = {
      "SELECT id, i FROM L WHERE i IN (5, 90, 5, NULL, 1000)",
      "SELECT id, i FROM L WHERE i IN (NULL)",
      "SELECT id, i FROM L WHERE i IN (4.0, 4.5, 96)",
      "SELECT id, i FROM L WHERE i IN ('7', 8)",
      "SELECT id, i FROM L WHERE i IN (0) AND f > 2",
      "SELECT id, i FROM L WHERE i IN (3, 2, 1) OR id = 5",
      "SELECT id FROM L WHERE i NOT IN (3, 2, 1)",
      "SELECT TOP 3 id, i FROM L WHERE i IN (60, 20) ORDER BY id DESC",
      "SELECT COUNT(*) FROM L WHERE i IN (11, 12)",
      "SELECT L.id, P.id FROM L JOIN P ON L.i = P.i WHERE L.i IN (3, 5)",
  };
  std::vector<std::vector<std::string>> before, beforeLive;
  for (const char* text : texts) before.push_back(Run(text));
  for (const char* text : texts) beforeLive.push_back(Run(text, true));
  Run("CREATE INDEX L_I ON L (i)");
  for (size_t n = 0; n < std::size(texts); ++n) {
    EXPECT_EQ(Run(texts[n]), before[n]) << texts[n];
    EXPECT_EQ(Run(texts[n], true), beforeLive[n]) << texts[n] << " (live)";
  }
  EXPECT_EQ(before[0].size(), 13u);  // 5 seven times, 90 six times
}

// IN lists over a column of every key type, on a table large enough that
// the items are sought: items present many times, absent, NULL, repeated,
// of another type that converts exactly or not at all (a time of day
// against a DATE, a fraction against an integer), text that is a number,
// the list beside another condition on the same column, NOT IN. The rows
// and their order must be those a scan finds, over an ascending and over a
// descending index, and the count of rows is pinned down for one list.
TEST_F(QueryIndexUse, InListsOverEveryKeyTypeFindTheRowsAScanFinds) {
  Run("CREATE TABLE M (id INTEGER, n INTEGER, b LARGEINT, f FLOAT, d DATE, t TIMESTAMP, w WORD)");
  Database->StartTransaction();
  for (int id = 0; id < 700; ++id) {
    const int k = id % 41;
    const std::string day = "2024-01-" + std::string(k % 28 + 1 < 10 ? "0" : "") + std::to_string(k % 28 + 1);
    const std::string row = id % 17 == 0 ? "NULL, NULL, NULL, NULL, NULL, NULL"
                                         : std::to_string(k) + ", " + std::to_string(k * 1000000000LL) + ", " +
                                               std::to_string(k) + ".5, DATE '" + day + "', TIMESTAMP '" + day +
                                               " 00:00:00', " + std::to_string(k);
    Run("INSERT INTO M VALUES (" + std::to_string(id) + ", " + row + ")");
  }
  Database->Commit(true);
  const struct {
    const char* Column;
    const char* Items;  // the list with items present, absent, NULL, repeated
    const char* Other;  // items of another type
  } columns[] = {
      {"n", "3, 40, 3, NULL, 1000, -7", "4.0, 4.5, '9'"},
      {"b", "3000000000, 40000000000, 3000000000, NULL, 5", "7000000000.0, 1.5"},
      {"f", "3.5, 40.5, 3.5, NULL, 3", "4, 9"},
      {"d", "DATE '2024-01-04', DATE '2024-01-09', DATE '2024-01-04', NULL, DATE '2030-01-01'",
       "TIMESTAMP '2024-01-05 00:00:00', TIMESTAMP '2024-01-06 10:00:00'"},
      {"t", "TIMESTAMP '2024-01-04 00:00:00', TIMESTAMP '2024-01-09 00:00:00', NULL, TIMESTAMP '2024-01-04 00:00:00'",
       "DATE '2024-01-05', TIMESTAMP '2024-01-06 00:00:01'"},
      {"w", "3, 40, 3, NULL, 65535", "4.0, 4.5, 0"},
  };
  std::vector<std::string> texts;
  for (const auto& c : columns) {
    const std::string col = c.Column, items = c.Items, other = c.Other;
    for (const std::string& where :
         {col + " IN (" + items + ")", col + " IN (" + other + ")", col + " IN (" + items + ", " + other + ")",
          col + " IN (NULL)", col + " IN (" + items + ") AND id > 300", col + " IN (" + items + ") AND " + col + " > NULL",
          col + " NOT IN (" + items + ")", col + " IN (" + items + ") OR id = 5"}) {
      texts.push_back("SELECT id, " + col + " FROM M WHERE " + where);
      texts.push_back("SELECT COUNT(*) FROM M WHERE " + where);
      texts.push_back("SELECT TOP 3 id FROM M WHERE " + where + " ORDER BY " + col + " DESC");
    }
  }
  std::vector<std::vector<std::string>> before;
  for (const std::string& text : texts) before.push_back(Run(text));
  // 3 and 40 are each in 17 rows (ids below 700 with the rest 3 or 40 by
  // 41), less those with ids that are multiples of 17.
  EXPECT_EQ(before[1], (std::vector<std::string>{"32"}));
  for (const char* direction : {"", " DESC"}) {
    for (const auto& c : columns)
      Run(std::string("CREATE INDEX M_") + c.Column + " ON M (" + c.Column + direction + ")");
    for (size_t n = 0; n < texts.size(); ++n) {
      EXPECT_EQ(Run(texts[n]), before[n]) << texts[n] << direction;
      EXPECT_EQ(Run(texts[n], true), before[n]) << texts[n] << direction << " (live)";
    }
    for (const auto& c : columns) Run(std::string("DROP INDEX M.M_") + c.Column);
  }
}

// IN lists over a text column, which compare without case: items that
// differ from the rows in case only, repeat, are NULL, find nothing, are
// as long as the column or longer, are numbers, beside other conditions
// and under NOT. The rows and their order must be those a scan finds over
// indexes with and without case, ascending and descending (only one
// without case is sought).
TEST_F(QueryIndexUse, InListsOverTextFindTheRowsAScanFinds) {
  Run("CREATE TABLE W (id INTEGER, s VARCHAR(6), n INTEGER)");
  Database->StartTransaction();
  for (int id = 0; id < 700; ++id) {
    const int k = id % 37;
    std::string text = "k" + std::to_string(k) + (k % 3 == 0 ? "ab" : k % 3 == 1 ? "AB" : "Ab");
    if (k == 5) text = "five55";  // as long as the column
    if (k == 6) text = "";
    const std::string s = id % 19 == 0 ? "NULL" : "'" + text + "'";
    Run("INSERT INTO W VALUES (" + std::to_string(id) + ", " + s + ", " + std::to_string(k) + ")");
  }
  Database->Commit(true);
  const std::string items = "'K3AB', 'k4ab', 'k3ab', NULL, 'none', 'k10AB'";
  const std::vector<std::string> wheres = {
      "s IN (" + items + ")",
      "s IN ('FIVE55', 'five555', '')",
      "s IN ('k7Ab')",
      "s IN (NULL)",
      "s IN (" + items + ") AND n > 3",
      "s IN (" + items + ") OR id = 5",
      "s NOT IN (" + items + ")",
      "s IN (" + items + ") AND s > 'k4'",
      "UPPER(s) IN ('K3AB', 'k4ab')",
  };
  std::vector<std::string> texts;
  for (const std::string& where : wheres) {
    texts.push_back("SELECT id, s FROM W WHERE " + where);
    texts.push_back("SELECT COUNT(*) FROM W WHERE " + where);
    texts.push_back("SELECT TOP 3 id, s FROM W WHERE " + where + " ORDER BY s DESC, id");
  }
  std::vector<std::vector<std::string>> before;
  for (const std::string& text : texts) before.push_back(Run(text));
  // k3, k4 and k10 are each in 19 rows (ids below 700 with the rest 3, 4 or
  // 10 by 37), less those with ids that are multiples of 19 (one each).
  EXPECT_EQ(before[1], (std::vector<std::string>{"54"}));
  for (const char* index : {"s", "s DESC", "s NOCASE", "s DESC NOCASE"}) {
    Run(std::string("CREATE INDEX W_S ON W (") + index + ")");
    for (size_t n = 0; n < texts.size(); ++n) {
      EXPECT_EQ(Run(texts[n]), before[n]) << texts[n] << " over " << index;
      EXPECT_EQ(Run(texts[n], true), before[n]) << texts[n] << " over " << index << " (live)";
    }
    Run("DROP INDEX W.W_S");
  }
}

// IN lists over text of every kind, sought without case in indexes that
// keep case: rows that differ from the items in case, in accents (which the
// comparison keeps), in a letter and its spelled-out form, 8-bit and wide
// text, a column longer than an index keeps (whose cut keys are not
// sought), and an index of two columns whose second column a condition
// fixes. The rows and their order must be those a scan finds, over
// ascending and descending indexes with and without case.
TEST_F(QueryIndexUse, InListsOverTextOfEveryKindFindTheRowsAScanFinds) {
  Run("CREATE TABLE V (id INTEGER, s VARCHAR(8), w WIDESTRING(8), l VARCHAR(30), n INTEGER)");
  const char* const words[] = {"ab", "AB", "Ab", "\xC3\xA9", "\xC3\x89", "e", "E", "\xC3\x9F", "ss", "SS", "", "x\xC3\xA9Z"};
  Database->StartTransaction();
  for (int id = 0; id < 720; ++id) {
    const std::string word = std::string(words[id % std::size(words)]) + std::to_string(id % 7);
    const std::string text = id % 23 == 0 ? "NULL" : "'" + word + "'";
    const std::string longText = id % 23 == 0 ? "NULL" : "'abcdefghijklmnopqrstuv" + word + "'";
    Run("INSERT INTO V VALUES (" + std::to_string(id) + ", " + text + ", " + text + ", " + longText + ", " +
        std::to_string(id % 4) + ")");
  }
  Database->Commit(true);
  const std::string items = "'aB0', 'E1', '\xC3\x89" "1', 'ss0', NULL, 'none', 'X\xC3\x89z1', '0'";
  std::vector<std::string> texts;
  for (const char* column : {"s", "w"}) {
    const std::string c = column;
    for (const std::string& where : {c + " IN (" + items + ")", c + " IN ('AB1', 'ab1')", c + " IN (NULL)",
                                     c + " IN (" + items + ") AND n = 3", c + " IN (" + items + ") AND n > 1",
                                     c + " NOT IN (" + items + ")"}) {
      texts.push_back("SELECT id, " + c + " FROM V WHERE " + where);
      texts.push_back("SELECT COUNT(*) FROM V WHERE " + where);
      texts.push_back("SELECT TOP 4 id, " + c + " FROM V WHERE " + where + " ORDER BY " + c + " DESC, id");
    }
  }
  texts.push_back("SELECT id, l FROM V WHERE l IN ('ABCDEFGHIJKLMNOPQRSTUVab0', 'abcdefghijklmnopqrstuvE1')");
  std::vector<std::vector<std::string>> before;
  for (const std::string& text : texts) before.push_back(Run(text));
  for (const char* rule : {"", " NOCASE"}) {
    for (const char* direction : {"", " DESC"}) {
      const std::string key = std::string(direction) + rule;
      for (const std::string& index : {"V_S ON V (s" + key + ", n)", "V_W ON V (w" + key + ")",
                                       "V_L ON V (l" + key + ")"})
        Run("CREATE INDEX " + index);
      for (size_t n = 0; n < texts.size(); ++n) {
        EXPECT_EQ(Run(texts[n]), before[n]) << texts[n] << " over" << key;
        EXPECT_EQ(Run(texts[n], true), before[n]) << texts[n] << " over" << key << " (live)";
      }
      for (const char* index : {"V.V_S", "V.V_W", "V.V_L"}) Run(std::string("DROP INDEX ") + index);
    }
  }
  // The list finds 11 of the 84 texts: ab0, AB0, Ab0; e1 and E1 (not the
  // accented ones); small and capital e acute with 1; ss0 and SS0 (the
  // collation tells the sharp s from ss beyond case); x, e acute, Z with 1;
  // 0. 88 of the 720 rows hold one of them (NULLs left out), few enough
  // that the items are sought.
  EXPECT_EQ(before[1], (std::vector<std::string>{"88"}));
}

// GROUP BY over a column an index orders reads the groups in the index's
// order: columns of every key type with ties, NULLs and texts differing in
// case, aggregates whose value depends on the order they add in (a sum of
// fractions), a HAVING, a WHERE, two columns, and more groups than are
// hashed. The rows and their order must be those found without an index,
// over indexes ascending, descending, without case and longer than the
// grouping.
TEST_F(QueryIndexUse, GroupsOverAnIndexAreTheGroupsFoundWithoutOne) {
  Run("CREATE TABLE K (id INTEGER, n INTEGER, b LARGEINT, f FLOAT, s VARCHAR(8), d DATE, w WORD)");
  Database->StartTransaction();
  for (int id = 0; id < 5000; ++id) {
    const int k = id % 4500;
    const std::string text = (k % 3 == 0 ? "t" : "T") + std::to_string(k % 40);
    const std::string row = id % 29 == 0 ? "NULL, NULL, NULL, NULL, NULL, NULL"
                                         : std::to_string(k) + ", " + std::to_string(k % 50 * 3000000000LL) + ", " +
                                               std::to_string(k % 60) + "." + std::to_string(id % 7) + ", '" + text +
                                               "', DATE '2024-01-" + std::to_string(k % 20 + 10) + "', " +
                                               std::to_string(k % 70);
    Run("INSERT INTO K VALUES (" + std::to_string(id) + ", " + row + ")");
  }
  Database->Commit(true);
  std::vector<std::string> texts;
  for (const char* column : {"n", "b", "f", "s", "d", "w"}) {
    const std::string c = column;
    texts.push_back("SELECT " + c + ", COUNT(*), SUM(f / 3), MIN(id) FROM K GROUP BY " + c);
    texts.push_back("SELECT " + c + ", MAX(s) FROM K WHERE id > 100 GROUP BY " + c + " HAVING COUNT(*) > 1");
    texts.push_back("SELECT " + c + ", w, COUNT(*) FROM K GROUP BY " + c + ", w");
  }
  std::vector<std::vector<std::string>> before;
  for (const std::string& text : texts) before.push_back(Run(text));
  // NULL and the 4362 values of n some row keeps (ids 500 to 4499 each hold
  // their own value, lost where the row is NULL): beyond what is hashed.
  EXPECT_EQ(before[0].size(), 4363u);
  for (const char* key : {"", " DESC", " NOCASE"}) {
    for (const char* column : {"n", "b", "f", "s", "d", "w"})
      Run(std::string("CREATE INDEX K_") + column + " ON K (" + column + key + ")");
    Run(std::string("CREATE INDEX K_NW ON K (n") + key + ", w)");
    for (size_t n = 0; n < texts.size(); ++n) EXPECT_EQ(Run(texts[n]), before[n]) << texts[n] << " over" << key;
    for (const char* column : {"n", "b", "f", "s", "d", "w", "nw"})
      Run(std::string("DROP INDEX K.K_") + column);
  }
}

// A number written with a minus is a constant, so comparisons and IN lists
// with negative values go to an index as positive ones do: the rows must be
// those a scan finds, over ascending and descending indexes of each number
// type, at zero, at the smallest values and with NULLs.
TEST_F(QueryIndexUse, NegativeNumbersFindTheRowsAScanFinds) {
  Run("CREATE TABLE G (id INTEGER, n INTEGER, b LARGEINT, f FLOAT)");
  Database->StartTransaction();
  for (int id = 0; id < 300; ++id) {
    const int k = id % 23 - 11;
    const std::string row = id % 13 == 0 ? "NULL, NULL, NULL"
                                         : std::to_string(k) + ", " + std::to_string(k * 3000000000LL) + ", " +
                                               std::to_string(k) + ".25";
    Run("INSERT INTO G VALUES (" + std::to_string(id) + ", " + row + ")");
  }
  Run("INSERT INTO G VALUES (300, -2147483646, -9223372036854775807, -1e300)");
  Database->Commit(true);
  const struct {
    const char* Column;
    const char* Value;   // present in many rows
    const char* Items;   // present, absent, repeated, NULL
  } columns[] = {
      {"n", "-7", "-7, -11, -7, -12, NULL, 0, -2147483646"},
      {"b", "-21000000000", "-21000000000, -33000000000, -1, NULL, -9223372036854775807"},
      {"f", "-6.75", "-6.75, -10.75, -6.75, -0.5, NULL, -1e300"},
  };
  std::vector<std::string> texts;
  for (const auto& c : columns) {
    const std::string col = c.Column, value = c.Value, items = c.Items;
    for (const std::string& where :
         {col + " = " + value, col + " > " + value, col + " <= " + value, col + " BETWEEN " + value + " AND -0",
          col + " >= -" + value.substr(1) + " AND " + col + " < 0", col + " IN (" + items + ")",
          col + " NOT IN (" + items + ")", col + " < -(" + value.substr(1) + ")", "-" + col + " = " + value.substr(1)}) {
      texts.push_back("SELECT id, " + col + " FROM G WHERE " + where);
      texts.push_back("SELECT TOP 3 id FROM G WHERE " + where + " ORDER BY " + col + " DESC");
    }
  }
  std::vector<std::vector<std::string>> before;
  for (const std::string& text : texts) before.push_back(Run(text));
  for (const char* direction : {"", " DESC"}) {
    for (const auto& c : columns)
      Run(std::string("CREATE INDEX G_") + c.Column + " ON G (" + c.Column + direction + ")");
    for (size_t n = 0; n < texts.size(); ++n) EXPECT_EQ(Run(texts[n]), before[n]) << texts[n] << direction;
    for (const auto& c : columns) Run(std::string("DROP INDEX G.G_") + c.Column);
  }
  EXPECT_FALSE(before[0].empty());
}

// A TOP over an index of the order's first column reads runs of equal keys
// and orders each by the further columns: runs longer than the TOP (NULLs
// and a repeated value) must give the rows a sort of the whole table gives,
// whether the window ends before, inside or after a run, with ties on every
// column in stored order, over an ascending and a descending index of a
// text and of a date column.
TEST_F(QueryIndexUse, TopsInsideLongRunsOfEqualKeysGiveTheRowsASortGives) {
  Run("CREATE TABLE K (id INTEGER, s VARCHAR(8), d DATE, n INTEGER)");
  Database->StartTransaction();
  constexpr int kRows = 61;
  for (int i = 0; i < kRows; ++i) {
    // Ids out of stored order; a third of the keys NULL, a third one value.
    const std::string day = std::to_string(i % 20 + 10);
    const std::string key = i % 3 == 0   ? "NULL, NULL"
                            : i % 3 == 1 ? "'k', DATE '2001-02-03'"
                                         : "'v" + std::to_string(i) + "', DATE '2002-01-" + day + "'";
    Run("INSERT INTO K VALUES (" + std::to_string(i * 7 % kRows) + ", " + key + ", " + std::to_string(i % 4) + ")");
  }
  Database->Commit(true);
  std::vector<std::string> texts;
  for (const char* column : {"s", "d"}) {
    const std::string c = column;
    for (const char* top : {"0", "1", "5", "20", "21", "22", "41", "100", "3, 19", "4, 20", "40, 2"}) {
      const std::string head = std::string("SELECT TOP ") + top + " id, n, " + c + " FROM K ORDER BY ";
      for (const std::string& order :
           {c + ", id", c + " DESC, id", c + ", id DESC", c + " DESC, id DESC", c + ", n", c + " DESC, n DESC"})
        texts.push_back(head + order);
    }
  }
  std::vector<std::vector<std::string>> before;
  for (const std::string& text : texts) before.push_back(Run(text));
  for (const char* direction : {"", " DESC"}) {
    for (const char* column : {"s", "d"})
      Run(std::string("CREATE INDEX K_") + column + " ON K (" + column + direction + ")");
    for (size_t n = 0; n < texts.size(); ++n) EXPECT_EQ(Run(texts[n]), before[n]) << texts[n] << direction;
    for (const char* column : {"s", "d"}) Run(std::string("DROP INDEX K.K_") + column);
  }
  EXPECT_EQ(before[3 * 6].size(), 20u) << texts[3 * 6];  // TOP 20
}

// A comparison with a NULL that comes from the enclosing row of a
// sub-select holds for no row; over an index it is answered without reading
// the rows whose key is NULL. NULL written in the statement, beside an OR
// and in ranges, is compared too. Each statement runs without indexes, then
// over ascending, descending and case-free ones, and must find the same
// rows.
TEST_F(QueryIndexUse, ComparisonsWithNullFindNoRowOverAnyIndex) {
  Run("CREATE TABLE N (id INTEGER, n INTEGER, b LARGEINT, f FLOAT, s VARCHAR(8))");
  Database->StartTransaction();
  for (int id = 0; id < 60; ++id) {
    const std::string row = id % 5 == 0 ? "NULL, NULL, NULL, NULL"
                                        : std::to_string(id % 7) + ", " + std::to_string((id % 7) * 3000000000LL) +
                                              ", " + std::to_string(id % 7) + ".5, 'k" + std::to_string(id % 7) + "'";
    Run("INSERT INTO N VALUES (" + std::to_string(id) + ", " + row + ")");
  }
  Database->Commit(true);
  std::vector<std::string> texts;
  for (const std::string col : {"n", "b", "f", "s"}) {
    for (const std::string& where :
         {col + " = NULL", "NULL = " + col, col + " < NULL", col + " >= NULL", col + " = NULL AND id > 3",
          col + " = NULL OR id = 3", col + " > NULL OR " + col + " IS NULL",
          "EXISTS (SELECT * FROM N AS M WHERE M." + col + " = N." + col + ")",
          "NOT EXISTS (SELECT * FROM N AS M WHERE M." + col + " = N." + col + " AND M.id <> N.id)",
          "id IN (SELECT M.id FROM N AS M WHERE M." + col + " <= N." + col + ")"}) {
      texts.push_back("SELECT id FROM N WHERE " + where);
      texts.push_back("SELECT COUNT(*) FROM N WHERE " + where);
    }
    texts.push_back("SELECT id, (SELECT COUNT(*) FROM N AS M WHERE M." + col + " = N." + col + ") FROM N");
  }
  std::vector<std::vector<std::string>> before;
  for (const std::string& text : texts) before.push_back(Run(text));
  for (const char* direction : {"", " DESC"}) {
    for (const char* col : {"n", "b", "f"})
      Run(std::string("CREATE INDEX N_") + col + " ON N (" + col + direction + ")");
    for (const char* textIndex : {"", " NOCASE"}) {
      Run(std::string("CREATE INDEX N_s ON N (s") + direction + textIndex + ")");
      for (size_t k = 0; k < texts.size(); ++k)
        EXPECT_EQ(Run(texts[k]), before[k]) << texts[k] << direction << textIndex;
      Run("DROP INDEX N.N_s");
    }
    for (const char* col : {"n", "b", "f"}) Run(std::string("DROP INDEX N.N_") + col);
  }
  EXPECT_EQ(Run("SELECT COUNT(*) FROM N WHERE EXISTS (SELECT * FROM N AS M WHERE M.s = N.s)"),
            std::vector<std::string>{"48"});
}

// Ties keep stored order whichever way an index is walked; NULL sorts
// lowest; the order of text is case-sensitive even over an index that is
// not.
TEST_F(QueryIndexUse, TiesAndNullsKeepTheirPlaceOverIndexes) {
  MakeIndexes();
  struct TCase {
    const char* Text;
    std::vector<std::string> Rows;
  };
  const std::vector<TCase> cases = {
      {"SELECT TOP 4 id, i FROM P ORDER BY i DESC", {"6|7", "1|5", "3|5", "8|5"}},
      {"SELECT TOP 2, 3 id, i FROM P ORDER BY i DESC", {"3|5", "8|5"}},
      {"SELECT id, i FROM P ORDER BY i", {"4|-", "7|-", "2|3", "5|3", "1|5", "3|5", "8|5", "6|7"}},
      {"SELECT TOP 3 id, f FROM P ORDER BY f", {"2|-", "7|-1", "5|0.5"}},
      {"SELECT TOP 4 id, f FROM P ORDER BY f DESC", {"1|2.5", "4|2.5", "6|2.5", "3|1.5"}},
      {"SELECT TOP 3 id, s FROM P ORDER BY s DESC", {"7|c", "5|B", "1|b"}},
      {"SELECT id, i FROM P WHERE i IN (5, 3, 5, NULL)", {"1|5", "2|3", "3|5", "5|3", "8|5"}},
      {"SELECT id FROM P WHERE EXISTS (SELECT * FROM R WHERE R.k = P.i)", {"1", "2", "3", "5", "8"}},
      {"SELECT TOP 0 id, i FROM P ORDER BY i DESC", {}},
      {"SELECT TOP 4 id, i FROM P ORDER BY i DESC, id DESC", {"6|7", "8|5", "3|5", "1|5"}},
      {"SELECT TOP 5 id, f FROM P ORDER BY f, id DESC", {"2|-", "7|-1", "5|0.5", "8|1.5", "3|1.5"}},
  };
  for (const TCase& c : cases) EXPECT_EQ(Run(c.Text), c.Rows) << c.Text;
}

// Ranges closed at both ends over columns of every key type that hold NULLs
// and ties: an end below a value reaches the NULL keys, which the condition
// rejects; the rows must be those a scan finds, without an index, over an
// ascending and over a descending one, whichever end is written first and
// whichever side the constant stands on.
TEST_F(QueryIndexUse, RangesClosedAtBothEndsFindTheRowsAScanFinds) {
  Run("CREATE TABLE D (id INTEGER, n INTEGER, b LARGEINT, f FLOAT, s VARCHAR(10), d DATE, t TIMESTAMP, w WORD)");
  const char* rows[] = {
      "1, 5, -5000000000, 2.5, 'b', DATE '2024-03-01', TIMESTAMP '2024-03-01 10:00:00', 5",
      "2, NULL, NULL, NULL, NULL, NULL, NULL, NULL",
      "3, 3, 3, -1.5, 'A', DATE '2024-01-01', TIMESTAMP '2024-01-01 00:00:00', 3",
      "4, 5, 7000000000, 2.5, 'a', DATE '2024-03-01', TIMESTAMP '2024-03-01 10:00:00', 5",
      "5, 7, NULL, 0, 'c', NULL, TIMESTAMP '2025-01-01 00:00:01', 7",
      "6, NULL, 5, NULL, 'B', DATE '2023-12-31', NULL, NULL",
      "7, 1, 1, 9.75, NULL, DATE '2024-02-29', TIMESTAMP '2024-02-29 23:59:59', 1",
      "8, 5, 3, -1.5, 'b', DATE '2024-01-01', TIMESTAMP '2024-01-01 00:00:00', 3"};
  for (const char* row : rows) Run(std::string("INSERT INTO D VALUES (") + row + ")");
  const struct {
    const char* Column;
    const char* Low;
    const char* High;
  } columns[] = {{"n", "3", "7"},
                 {"b", "-5000000000", "7000000000"},
                 {"f", "-1.5", "2.5"},
                 {"s", "'B'", "'b'"},
                 {"d", "DATE '2024-01-01'", "DATE '2024-03-01'"},
                 {"t", "TIMESTAMP '2024-01-01 00:00:00'", "TIMESTAMP '2024-03-01 10:00:00'"},
                 {"w", "3", "7"}};
  std::vector<std::string> texts;
  for (const auto& c : columns) {
    const std::string col = c.Column, lo = c.Low, hi = c.High;
    for (const std::string& where :
         {col + " >= " + lo + " AND " + col + " < " + hi, col + " > " + lo + " AND " + col + " <= " + hi,
          col + " < " + hi + " AND " + col + " >= " + lo, hi + " > " + col + " AND " + lo + " <= " + col,
          col + " IS NOT NULL AND " + col + " <= " + hi, col + " < " + hi, col + " = " + lo + " AND " + col + " < " + hi,
          col + " > NULL AND " + col + " < " + hi, col + " IS NULL AND " + col + " < " + hi}) {
      texts.push_back("SELECT id FROM D WHERE " + where);
      texts.push_back("SELECT COUNT(*) FROM D WHERE " + where);
      texts.push_back("SELECT TOP 2 id, " + col + " FROM D WHERE " + where + " ORDER BY " + col + " DESC");
    }
  }
  std::vector<std::vector<std::string>> before;
  for (const std::string& text : texts) before.push_back(Run(text));
  // The rows are pinned down once, for the integer column.
  EXPECT_EQ(before[0], (std::vector<std::string>{"1", "3", "4", "8"}));
  EXPECT_EQ(before[1], (std::vector<std::string>{"4"}));
  EXPECT_EQ(before[15], (std::vector<std::string>{"1", "3", "4", "7", "8"}));
  for (const char* direction : {"", " DESC"}) {
    for (const auto& c : columns)
      Run(std::string("CREATE INDEX D_") + c.Column + " ON D (" + c.Column + direction + ")");
    for (size_t n = 0; n < texts.size(); ++n) EXPECT_EQ(Run(texts[n]), before[n]) << texts[n] << direction;
    for (const auto& c : columns) Run(std::string("DROP INDEX D.D_") + c.Column);
  }
}

// Ranges and IN lists over a table whose records were deleted and whose
// freed places took new records, so that the keys' order is far from the
// records' stored order and a range marks records across many pages: the
// rows in storage order, in the index's order both ways, counted and under
// a TOP, must be those a scan finds, over ascending, descending and
// case-free indexes, read once and live.
TEST_F(QueryIndexUse, RangesAndInListsAfterDeletesFindTheRowsAScanFinds) {
  Run("CREATE TABLE G (id INTEGER, n INTEGER, b LARGEINT, s VARCHAR(10))");
  const char* const texts8[] = {"b", "A", "a", "B", "ab", "Ab", "zz", ""};
  auto insert = [&](int Id) {
    const std::string n = Id % 11 == 0 ? "NULL" : std::to_string(Id * 37 % 101);
    const std::string b = Id % 13 == 0 ? "NULL" : std::to_string((Id * 53 % 89 - 44) * 100000000LL);
    const std::string s = Id % 17 == 0 ? "NULL" : std::string("'") + texts8[Id * 5 % 8] + "'";
    Run("INSERT INTO G VALUES (" + std::to_string(Id) + ", " + n + ", " + b + ", " + s + ")");
  };
  Database->StartTransaction();
  for (int id = 0; id < 700; ++id) insert(id);
  Run("DELETE FROM G WHERE id - (id / 3) * 3 = 0 OR id < 40");
  for (int id = 700; id < 900; ++id) insert(id);
  Database->Commit(true);
  std::vector<std::string> texts;
  for (const std::string& where :
       {"n >= 20 AND n < 60", "n > 0 AND n <= 100", "n >= 100", "n < 1", "n > 200", "n = 37", "n IN (5, 90, 5, NULL, 1000)",
        "n IN (NULL)", "n IN (100, 0, 50)", "b >= -1000000000 AND b < 2000000000", "b IN (0, 4400000000, 0, NULL)",
        "s >= 'a' AND s < 'b'", "s = 'ab'", "s IN ('A', 'zz', 'A', NULL)", "s > 'zz'"}) {
    const std::string column = where.substr(0, 1);
    texts.push_back("SELECT id FROM G WHERE " + where);
    texts.push_back("SELECT COUNT(*) FROM G WHERE " + where);
    texts.push_back("SELECT id, " + column + " FROM G WHERE " + where + " ORDER BY " + column + ", id");
    texts.push_back("SELECT TOP 5 id, " + column + " FROM G WHERE " + where + " ORDER BY " + column + " DESC, id");
    texts.push_back("SELECT TOP 0 id FROM G WHERE " + where + " ORDER BY " + column);
  }
  std::vector<std::vector<std::string>> before, beforeLive;
  for (const std::string& text : texts) before.push_back(Run(text));
  for (const std::string& text : texts) beforeLive.push_back(Run(text, true));
  EXPECT_EQ(before[1], (std::vector<std::string>{"228"}));  // the first range's count, pinned down once
  for (const char* kind : {"", " DESC"}) {
    for (const char* column : {"n", "b"}) Run(std::string("CREATE INDEX G_") + column + " ON G (" + column + kind + ")");
    Run(std::string("CREATE INDEX G_s ON G (s") + (*kind ? " DESC" : " NOCASE") + ")");
    for (size_t n = 0; n < texts.size(); ++n) {
      EXPECT_EQ(Run(texts[n]), before[n]) << texts[n] << kind;
      EXPECT_EQ(Run(texts[n], true), beforeLive[n]) << texts[n] << kind << " (live)";
    }
    for (const char* column : {"n", "b", "s"}) Run(std::string("DROP INDEX G.G_") + column);
  }
}

// Sub-selects whose range on an indexed column is bounded by the enclosing
// row's columns or expressions over them (T.n + 2), so that the range is
// sought anew for each enclosing row: one bound or two, BETWEEN, bounds that
// cross, enclosing values that are NULL, beyond every key or of another
// type, over every key type and indexes ascending, descending and without
// case. The answers must be those found with no index.
TEST_F(QueryIndexUse, RangesBoundByTheEnclosingRowFindTheRowsAScanFinds) {
  const char* columns = "(id INTEGER, n INTEGER, b LARGEINT, f FLOAT, s VARCHAR(10), d DATE, t TIMESTAMP, w WORD)";
  Run(std::string("CREATE TABLE C ") + columns);
  Run(std::string("CREATE TABLE O ") + columns);
  auto row = [](int Id, int K) {
    const std::string day = "2024-01-" + std::string(K % 28 + 1 < 10 ? "0" : "") + std::to_string(K % 28 + 1);
    return std::to_string(Id) + ", " + std::to_string(K) + ", " + std::to_string(K * 1000000000LL) + ", " +
           std::to_string(K) + ".5, '" + static_cast<char>((K % 2 ? 'a' : 'A') + K % 26) + "', DATE '" + day +
           "', TIMESTAMP '" + day + " 00:00:00', " + std::to_string(K);
  };
  Database->StartTransaction();
  for (int id = 0; id < 400; ++id)
    Run("INSERT INTO C VALUES (" + (id % 17 == 0 ? std::to_string(id) + ", NULL, NULL, NULL, NULL, NULL, NULL, NULL"
                                                 : row(id, id % 41)) + ")");
  for (int k : {0, 3, 3, 12, 26, 27, 40, 60})
    Run("INSERT INTO O VALUES (" + row(k, k) + ")");
  Run("INSERT INTO O VALUES (99, NULL, NULL, NULL, NULL, NULL, NULL, NULL)");
  Database->Commit(true);
  const struct {
    const char* Column;
    const char* Step;  // what the enclosing value is widened by
  } ranges[] = {{"n", " + 2"}, {"b", " + 2000000000"}, {"f", " + 1.5"}, {"f", " * 2"}, {"s", " || 'z'"},
                {"d", " + 3"}, {"t", " + 2"}, {"w", " + 2"}, {"n", " + 0.5"}, {"b", " / 2"}};
  std::vector<std::string> texts;
  for (const auto& r : ranges) {
    const std::string c = std::string("C.") + r.Column, o = std::string("O.") + r.Column, hi = o + r.Step;
    for (const std::string& where :
         {c + " > " + o + " AND " + c + " <= " + hi, c + " >= " + o + " AND " + c + " < " + hi,
          c + " BETWEEN " + o + " AND " + hi, hi + " >= " + c + " AND " + o + " < " + c, c + " > " + hi,
          c + " <= " + hi, c + " >= " + hi + " AND " + c + " < " + o, c + " < " + hi + " AND C.id > 200"}) {
      texts.push_back("SELECT O.id FROM O WHERE EXISTS (SELECT * FROM C WHERE " + where + ")");
      texts.push_back("SELECT O.id, (SELECT COUNT(*) FROM C WHERE " + where + ") FROM O");
      texts.push_back("SELECT O.id, (SELECT MIN(C.id) FROM C WHERE " + where + ") FROM O");
    }
  }
  std::vector<std::vector<std::string>> before;
  for (const std::string& text : texts) before.push_back(Run(text));
  // One answer is pinned down: C.n in (n, n + 2] holds 10 rows for each
  // value of C.n up to 40, less one where an id that is a multiple of 17
  // (289 with C.n 2, 374 with C.n 5) holds NULL; none beyond 40 or for NULL.
  EXPECT_EQ(before[1], (std::vector<std::string>{"0|19", "3|19", "3|19", "12|19", "26|19", "27|19", "40|0", "60|0",
                                                 "99|0"}));
  for (const char* kind : {"", " DESC", " NOCASE"}) {
    for (const char* column : {"n", "b", "f", "s", "d", "t", "w"})
      Run(std::string("CREATE INDEX C_") + column + " ON C (" + column +
          (std::string(kind) == " NOCASE" && *column != 's' ? "" : kind) + ")");
    for (size_t n = 0; n < texts.size(); ++n) EXPECT_EQ(Run(texts[n]), before[n]) << texts[n] << kind;
    for (const char* column : {"n", "b", "f", "s", "d", "t", "w"}) Run(std::string("DROP INDEX C.C_") + column);
  }
}

// IN lists whose items are sought in an index, where one key is held by a
// sixth of the rows, so that its entries run over several index pages and
// the entries of the other keys end at a page's edge as well as inside one:
// every key type, texts differing in case, items unsorted, repeated, NULL,
// absent or changed by the column's type, after deletes. The answers, in
// storage order, counted, ordered and under TOP, must be those found with no
// index, over ascending, descending and case-free indexes.
TEST_F(QueryIndexUse, InListItemsWhoseEntriesCrossIndexPagesFindTheRowsAScanFinds) {
  Run("CREATE TABLE L (id INTEGER, n INTEGER, b LARGEINT, f FLOAT, s VARCHAR(10), d DATE, t TIMESTAMP, w WORD)");
  constexpr int kRows = 3000;
  auto keyOf = [](int Id) { return Id % 6 == 0 ? 7 : Id % 41; };
  auto deleted = [](int Id) { return Id < 900 && Id % 3 == 1; };
  Database->StartTransaction();
  for (int id = 0; id < kRows; ++id) {
    const int k = keyOf(id);
    const std::string day = "2024-01-" + std::string(k % 28 + 1 < 10 ? "0" : "") + std::to_string(k % 28 + 1);
    Run("INSERT INTO L VALUES (" + std::to_string(id) + ", " +
        (id % 17 == 0 ? std::string("NULL, NULL, NULL, NULL, NULL, NULL, NULL")
                      : std::to_string(k) + ", " + std::to_string(k * 1000000000LL) + ", " + std::to_string(k) +
                            ".5, '" + static_cast<char>((k % 2 ? 'a' : 'A') + k % 26) + "', DATE '" + day +
                            "', TIMESTAMP '" + day + " 00:00:00', " + std::to_string(k)) +
        ")");
  }
  Run("DELETE FROM L WHERE id < 900 AND id - (id / 3) * 3 = 1");
  Database->Commit(true);
  const char* const lists[] = {
      "n IN (7)", "n IN (40, 7, 3, 7, NULL, 41, -1)", "n IN (2.5, 3000000000, 0)", "n IN (NULL)",
      "b IN (7000000000, 0, 7000000000, 40000000000, NULL, 99000000000)", "f IN (7.5, 3, 12.5, 0.5, 7.5)",
      "s IN ('h', 'H', 'a', 'zz', NULL, 'D')", "s IN ('H')",
      "d IN (DATE '2024-01-08', DATE '2024-01-01', DATE '2024-01-08', DATE '2025-01-01')",
      "d IN (TIMESTAMP '2024-01-08 10:00:00', TIMESTAMP '2024-01-04 00:00:00')",
      "t IN (TIMESTAMP '2024-01-08 00:00:00', TIMESTAMP '2024-01-13 00:00:01', TIMESTAMP '2024-01-02 00:00:00')",
      "w IN (7, 40, 7, 70000, NULL)", "n IN (39, 40) AND id > 1500"};
  // Lists over every key and past both ends, in key order and against it:
  // the next item's entries lie in the same leaf or in another one, and
  // each seek starts its searches where the one before it landed.
  std::vector<std::string> wheres(std::begin(lists), std::end(lists));
  std::string ascending, descending, billions, letters;
  for (int k = -3; k <= 44; ++k) {
    const std::string comma = k > -3 ? ", " : "";
    ascending += comma + std::to_string(k);
    descending += comma + std::to_string(41 - k);
    billions += comma + std::to_string((41 - k) * 1000000000LL);
  }
  for (char c = 'a'; c <= 'z'; c += 2) letters += std::string(c > 'a' ? ", '" : "'") + c + "'";
  for (const std::string& list : {"n IN (" + ascending + ")", "n IN (" + descending + ", 7, 0)",
                                  "b IN (" + billions + ")", "s IN (" + letters + ", 'Z')"})
    wheres.push_back(list);
  std::vector<std::string> texts;
  for (const std::string& where : wheres) {
    const std::string column = where.substr(0, 1);
    texts.push_back("SELECT id FROM L WHERE " + where);
    texts.push_back("SELECT COUNT(*) FROM L WHERE " + where);
    texts.push_back("SELECT id, " + column + " FROM L WHERE " + where + " ORDER BY " + column + " DESC, id");
    texts.push_back("SELECT TOP 3 id FROM L WHERE " + where + " ORDER BY id DESC");
    texts.push_back("SELECT TOP 0 id FROM L WHERE " + where);
  }
  // An equality walked through the index both ways: its entries' far end
  // is sought from either side.
  for (const char* equal : {"n = 7", "n = 40", "b = 7000000000", "s = 'H'", "w = 7", "n = 0"})
    for (const char* order : {"", " DESC"}) {
      const std::string column(1, equal[0]);
      texts.push_back(std::string("SELECT id FROM L WHERE ") + equal + " ORDER BY " + column + order);
      texts.push_back(std::string("SELECT TOP 2 id FROM L WHERE ") + equal + " ORDER BY " + column + order);
    }
  std::vector<std::vector<std::string>> before;
  for (const std::string& text : texts) before.push_back(Run(text));
  int sevens = 0;  // counted here, not by the engine
  for (int id = 0; id < kRows; ++id) sevens += keyOf(id) == 7 && id % 17 != 0 && !deleted(id);
  EXPECT_EQ(before[1], (std::vector<std::string>{std::to_string(sevens)}));
  for (const char* kind : {"", " DESC", " NOCASE"}) {
    for (const char* column : {"n", "b", "f", "s", "d", "t", "w"})
      Run(std::string("CREATE INDEX L_") + column + " ON L (" + column +
          (std::string(kind) == " NOCASE" && *column != 's' ? "" : kind) + ")");
    for (size_t n = 0; n < texts.size(); ++n) {
      EXPECT_EQ(Run(texts[n]), before[n]) << texts[n] << kind;
      EXPECT_EQ(Run(texts[n], true), before[n]) << texts[n] << kind << " (live)";
    }
    for (const char* column : {"n", "b", "f", "s", "d", "t", "w"}) Run(std::string("DROP INDEX L.L_") + column);
  }
}

// Keyed joins of every kind between a few driving rows and a table large
// enough that seeking each driving key in its index costs less than a
// merge: keys of every type, present many times, once and not at all,
// NULL on either side, text differing in case and longer than the indexed
// column, keys of two columns, a residual ON condition that rejects some
// pairs, an empty driving table, and keys of different types. The rows and
// their order must be those of the merge without indexes, over indexes
// ascending, descending and without case.
TEST_F(QueryIndexUse, JoinsOverAnIndexedKeyFindTheRowsAMergeFinds) {
  const std::string columns = "(id INTEGER, n INTEGER, b LARGEINT, s VARCHAR(6), d DATE, t TIMESTAMP, w WORD, "
                              "f FLOAT, l VARCHAR(12))";
  for (const char* table : {"S", "D", "DE", "SL"}) Run(std::string("CREATE TABLE ") + table + " " + columns);
  // A row of key k (NULL in every key column when k < 0).
  auto row = [](int Id, int K) {
    if (K < 0) return std::to_string(Id) + ", NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL";
    const std::string day = "2024-01-" + std::string(K % 28 + 1 < 10 ? "0" : "") + std::to_string(K % 28 + 1);
    const std::string text = std::string(1, static_cast<char>((K % 2 ? 'a' : 'A') + K % 26)) + "k";
    return std::to_string(Id) + ", " + std::to_string(K) + ", " + std::to_string(K * 1000000000LL) + ", '" + text +
           "', DATE '" + day + "', TIMESTAMP '" + day + " 10:00:00', " + std::to_string(K) + ", " +
           std::to_string(K) + ".5, '" + text + "'";
  };
  Database->StartTransaction();
  for (int id = 0; id < 400; ++id) Run("INSERT INTO S VALUES (" + row(id, id % 19 == 0 ? -1 : id % 23) + ")");
  // Keys found many times, none (23 and above), NULL, repeated, and a text
  // longer than S's column.
  int id = 0;
  for (int k : {5, -1, 30, 5, 0, 22, 13, 1}) Run("INSERT INTO D VALUES (" + row(id++, k) + ")");
  // A driving table as large as S, so that the merge reads S (and SL, once
  // indexed) in index order: keys out of stored order, repeated, NULL, and
  // some beyond S's.
  for (int n = 0; n < 120; ++n) Run("INSERT INTO SL VALUES (" + row(n, n % 17 == 3 ? -1 : (n * 7) % 29) + ")");
  Database->Commit(true);
  Run("UPDATE D SET l = 'Fk-and-more' WHERE n = 13");
  // S holds "Wk" for key 22; D's row of key 22 differs in case only.
  Run("UPDATE D SET s = 'wk', l = 'wk' WHERE n = 22");
  std::vector<std::string> texts;
  const char* keyColumns[] = {"n", "b", "s", "d", "t", "w", "f", "l"};
  for (const char* key : keyColumns) {
    const std::string c = key;
    const std::string on = "D." + c + " = S." + c;
    for (const std::string& from :
         {"D JOIN S ON " + on, "S JOIN D ON " + on, "D LEFT JOIN S ON " + on, "S RIGHT JOIN D ON " + on,
          "D FULL JOIN S ON " + on, "D LEFT JOIN S ON " + on + " AND S.id > 200", "DE D LEFT JOIN S ON " + on, "D JOIN S ON D.n = S.n AND D." + c + " = S." + c}) {
      texts.push_back("SELECT D.id, S.id, S." + c + " FROM " + from);
      texts.push_back("SELECT COUNT(*), MAX(S.id) FROM " + from);
    }
    const std::string large = "SL." + c + " = S." + c;
    for (const std::string& from :
         {"SL JOIN S ON " + large, "S JOIN SL ON " + large, "SL LEFT JOIN S ON " + large,
          "S RIGHT JOIN SL ON " + large, "SL FULL JOIN S ON " + large, "SL LEFT JOIN S ON " + large + " AND S.id > SL.id",
          "S LEFT JOIN SL ON " + large}) {
      texts.push_back("SELECT SL.id, S.id, S." + c + ", SL." + c + " FROM " + from);
      texts.push_back("SELECT COUNT(*), MAX(S.id), MIN(SL." + c + "), SUM(SL.f) FROM " + from);
    }
  }
  // Keys of different types: converted by the comparison, never sought.
  for (const char* from : {"D JOIN S ON D.n = S.b", "D LEFT JOIN S ON D.b = S.n", "D JOIN S ON D.d = S.t",
                           "D LEFT JOIN S ON D.l = S.s", "D JOIN S ON D.n = S.w"})
    texts.push_back(std::string("SELECT D.id, S.id FROM ") + from);
  std::vector<std::vector<std::string>> before;
  for (const std::string& text : texts) before.push_back(Run(text));
  // 5 is the key of the ids below 400 with the rest 5 by 23 that are not
  // multiples of 19: 17 of them (304 is one), found for each of D's two
  // rows of key 5.
  EXPECT_EQ(Run("SELECT COUNT(*) FROM D JOIN S ON D.n = S.n AND D.n = 5"), (std::vector<std::string>{"34"}));
  // Without case only over the text columns; the others ascending there.
  for (const std::string kind : {"", " DESC", " NOCASE"}) {
    std::vector<std::string> made;
    for (const std::string key : keyColumns) {
      const std::string how = kind == " NOCASE" && key != "s" && key != "l" ? "" : kind;
      made.push_back("S.S_" + key);
      Run("CREATE INDEX S_" + key + " ON S (" + key + how + ")");
      made.push_back("SL.SL_" + key);
      Run("CREATE INDEX SL_" + key + " ON SL (" + key + how + ")");
      if (key == "n") continue;
      made.push_back("S.S_N" + key);
      Run("CREATE INDEX S_N" + key + " ON S (n, " + key + how + ")");
    }
    for (size_t n = 0; n < texts.size(); ++n) {
      EXPECT_EQ(Run(texts[n]), before[n]) << texts[n] << kind;
      EXPECT_EQ(Run(texts[n], true), before[n]) << texts[n] << kind << " (live)";
    }
    for (const std::string& index : made) Run("DROP INDEX " + index);
  }
}

}  // namespace
}  // namespace orrivane
