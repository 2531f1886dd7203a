// The rows and order of DISTINCT, UNION [ALL], INTERSECT [ALL], EXCEPT
// [ALL], GROUP BY, joins, aggregates over joins and WHERE over outer joins,
// for every column type as a key: duplicates, NULLs, text differing only in
// case, empty inputs, one group, and DISTINCT under a TOP window. The
// answers are pinned in data/sql/set_answers.txt, and must stay the same
// after the tables gain indexes over the keys.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/session/KDXDatabase.h"
#include "engine/components/dataset/KDXTable.h"
#include "engine/components/session/KDXEngine.h"
#include "engine/foundation/value/KDXTimeStamp.h"
#include "engine/sql/query/KDXQuery.h"
#include "engine/sql/rows/KDXTableRows.h"
#include "tests/components/dataset/NewDatabase.h"
#include "tests/sql/query/KeyColumns.h"
#include "tests/sql/query/QueryTables.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {

// K (14 rows) and K2 (9 rows, its values shifted so that some meet K's),
// the empty E, and J (K INTEGER, S VARCHAR(10), V INTEGER) for joins.
class QuerySetAnswers : public ::testing::Test {
 protected:
  // The database "Q" must exist before the tables are made in it.
  void SetUp() override {
    Database = testing::NewDatabase("Q", Dir.File("q.kdx"));
    Make("K", 14, 0);
    Make("K2", 9, 3);
    Make("E", 0, 0);
    Run("CREATE TABLE J (K INTEGER, S VARCHAR(10), V INTEGER)");
    // J's keys repeat 0 three times and include NULL; its texts include a NULL and pairs that
    // differ only in case ('a'/'A', 'b'/'B').
    const char* rows[] = {"0, 'a', 1",  "-2, 'B', 2", "0, 'A', 3",  "NULL, 'b', 4", "2, NULL, 5",
                          "1, 'ab', 6", "0, 'b', 7",  "-1, 'A', 8", "9, 'zz', 9"};
    for (const char* row : rows) Run(std::string("INSERT INTO J VALUES (") + row + ")");
  }

  void Make(const std::string& Name, int64_t Rows, int64_t Offset) {
    // The callback fills column C of row R, shifted by this table's Offset. ASSERT_TRUE here ends
    // only Make on failure, not SetUp.
    ASSERT_TRUE(MakeTypedTable("Q", Name, kKeyColumns, Rows,
                               [&](size_t C, int64_t R, TKDXVariant& Value) { KeyValueOf(C, R, Offset, Value); }));
  }

  // An index over every key column of K, K2 and E, and over J's columns.
  void MakeIndexes() {
    // Column 0 of kKeyColumns is skipped, as it is in Statements. Each index is named
    // <table>_<column>, one per remaining column of each table.
    for (const char* table : {"K", "K2", "E"}) {
      for (size_t c = 1; c < kKeyColumns.size(); ++c) {
        const std::string column = kKeyColumns[c].Name;
        Run(std::string("CREATE INDEX ") + table + "_" + column + " ON " + table + " (" + column + ")");
      }
    }
    Run("CREATE INDEX J_K ON J (K)");
    Run("CREATE INDEX J_S ON J (S)");
    // A second index over K, on two columns; its name does not clash with the single-column names
    // above.
    Run("CREATE INDEX K_S_I ON K (S, I)");
  }

  // Every statement runs against database "Q", and its rows come back in the form the pinned file
  // holds.
  std::vector<std::string> Run(const std::string& Text) { return RunQueryRows("Q", Text); }

  TKDXEngineScope Engine;
  testing::TempDir Dir;
  std::unique_ptr<TKDXDatabase> Database;
};

// Every statement, per key column and then over several columns, joins and
// aggregates.
std::vector<std::string> Statements() {
  // Thirteen statements per key column, covering DISTINCT, each set operation with and without
  // ALL, empty inputs on either side, and GROUP BY on K, K2 and E.
  std::vector<std::string> texts;
  for (size_t c = 1; c < kKeyColumns.size(); ++c) {
    const std::string k = kKeyColumns[c].Name;
    for (const std::string& text : {
             "SELECT DISTINCT " + k + " FROM K",
             "SELECT DISTINCT " + k + " FROM E",
             "SELECT " + k + " FROM K UNION SELECT " + k + " FROM K2",
             "SELECT " + k + " FROM K UNION ALL SELECT " + k + " FROM K2",
             "SELECT " + k + " FROM K INTERSECT SELECT " + k + " FROM K2",
             "SELECT " + k + " FROM K INTERSECT ALL SELECT " + k + " FROM K2",
             "SELECT " + k + " FROM K EXCEPT SELECT " + k + " FROM K2",
             "SELECT " + k + " FROM K EXCEPT ALL SELECT " + k + " FROM K2",
             "SELECT " + k + " FROM K UNION SELECT " + k + " FROM E",
             "SELECT " + k + " FROM E UNION SELECT " + k + " FROM K2",
             "SELECT " + k + ", COUNT(*), MIN(ID), MAX(ID) FROM K GROUP BY " + k,
             "SELECT " + k + ", SUM(I), COUNT(S) FROM K2 GROUP BY " + k,
             "SELECT " + k + ", COUNT(*) FROM E GROUP BY " + k,
         })
      texts.push_back(text);
  }
  // A WHERE over an outer join, per key column: on the kept side, on the
  // NULL-padded side, and across both.
  for (size_t c = 1; c < kKeyColumns.size(); ++c) {
    const std::string k = kKeyColumns[c].Name;
    // Both prefixes end in "WHERE ", so each condition below is appended directly.
    const std::string left = "SELECT K.ID, K2.ID FROM K LEFT JOIN K2 ON K." + k + " = K2." + k + " WHERE ";
    const std::string right = "SELECT K.ID, K2.ID FROM K RIGHT JOIN K2 ON K." + k + " = K2." + k + " WHERE ";
    for (const std::string& text : {
             left + "K." + k + " IS NULL",
             left + "K." + k + " IS NOT NULL AND K.ID > 4",
             left + "K2." + k + " IS NULL",
             left + "K.ID < 9 OR K2." + k + " IS NULL",
             right + "K2." + k + " IS NOT NULL AND K2.ID < 7",
             right + "K." + k + " IS NULL",
         })
      texts.push_back(text);
  }
  // Aggregates reading a join's rows as they come, per key column and join
  // kind: values of every type, NULL after a value and texts of changing
  // length read into the same value row after row, padded sides, empty
  // inputs on either side, cross joins and groups over a join.
  for (size_t c = 1; c < kKeyColumns.size(); ++c) {
    const std::string k = kKeyColumns[c].Name;
    // All of these joins use the same ON, on the current key column, so they differ only in join
    // kind and extra conditions.
    const std::string on = " ON K." + k + " = K2." + k;
    // Aggregates over both sides and several types, so padded NULLs and values of every kind are
    // read.
    const std::string read = "SELECT COUNT(*), COUNT(K2." + k + "), MIN(K." + k + "), MAX(K2." + k +
                             "), MIN(K2.S), MAX(K.WS), SUM(K2.I), SUM(K.F) FROM ";
    for (const std::string& text : {
             read + "K JOIN K2" + on,
             read + "K LEFT JOIN K2" + on,
             read + "K RIGHT JOIN K2" + on,
             read + "K FULL JOIN K2" + on,
             read + "K JOIN K2" + on + " AND K2.ID > K.ID - 6",
             read + "K, K2",
             read + "K LEFT JOIN K2 ON K." + k + " = K2." + k + " AND K2.ID < 0",
             "SELECT COUNT(*), MIN(K." + k + "), MAX(E." + k + ") FROM K LEFT JOIN E ON K." + k + " = E." + k,
             "SELECT COUNT(*), MIN(K." + k + "), MAX(E." + k + ") FROM E RIGHT JOIN K ON K." + k + " = E." + k,
             "SELECT COUNT(*), MIN(K." + k + ") FROM E JOIN K ON K." + k + " = E." + k,
             "SELECT COUNT(*), MAX(K." + k + ") FROM K, E",
             "SELECT K." + k + ", COUNT(*), MAX(K2.S), MIN(K2." + k + ") FROM K LEFT JOIN K2" + on + " GROUP BY K." + k,
         })
      texts.push_back(text);
  }
  // These statements do not depend on a key column, so they are added once, after the per-column
  // ones.
  for (const char* text : {
           "SELECT DISTINCT S, I FROM K",
           "SELECT DISTINCT I, S, F FROM K",
           "SELECT DISTINCT UPPER(S) FROM K",
           "SELECT DISTINCT S FROM K WHERE I > 0",
           "SELECT DISTINCT TOP 3 S FROM K",
           "SELECT DISTINCT TOP 30 I FROM K",
           "SELECT DISTINCT TOP 0 S FROM K",
           "SELECT DISTINCT TOP 2, 3 S, I FROM K",
           "SELECT DISTINCT TOP 4 S FROM E",
           "SELECT S, I FROM K WHERE I < 1 UNION SELECT S, I FROM K2 WHERE I >= 0",
           "SELECT S, DT FROM K INTERSECT SELECT S, DT FROM K2",
           "SELECT S, DT FROM K EXCEPT ALL SELECT S, DT FROM K2",
           "SELECT S, I FROM K UNION SELECT S, I FROM K2 UNION SELECT S, K FROM J",
           "SELECT S, F, COUNT(*) FROM K GROUP BY S, F",
           "SELECT S, COUNT(*) FROM K GROUP BY S HAVING COUNT(*) > 1",
           "SELECT COUNT(*), SUM(F), MIN(S), MAX(DT), AVG(I) FROM K",
           "SELECT COUNT(*), SUM(F), MIN(S) FROM E",
           "SELECT I, COUNT(DISTINCT S) FROM K GROUP BY I",
           "SELECT K.ID, J.V FROM K JOIN J ON K.I = J.K",
           "SELECT K.ID, J.V FROM K LEFT JOIN J ON K.I = J.K",
           "SELECT K.ID, J.V FROM K RIGHT JOIN J ON K.I = J.K",
           "SELECT K.ID, J.V FROM K FULL JOIN J ON K.I = J.K",
           "SELECT K.ID, J.V FROM K JOIN J ON K.S = J.S",
           "SELECT K.ID, J.V FROM K JOIN J ON K.I = J.K WHERE J.V > 2",
           "SELECT K.ID, J.V FROM J JOIN K ON J.K = K.I",
           "SELECT E.ID, J.V FROM E JOIN J ON E.I = J.K",
           "SELECT DISTINCT K.S FROM K JOIN J ON K.I = J.K",
           "SELECT DISTINCT J.S, K.I FROM K JOIN J ON K.I = J.K",
           "SELECT COUNT(*), SUM(J.V), MIN(K.F) FROM K JOIN J ON K.I = J.K",
           "SELECT COUNT(*), SUM(J.V), MAX(K.S) FROM K LEFT JOIN J ON K.I = J.K",
           "SELECT COUNT(*), SUM(J.V) FROM E JOIN J ON E.I = J.K",
           "SELECT K.S, SUM(J.V), COUNT(*) FROM K JOIN J ON K.I = J.K GROUP BY K.S",
           "SELECT COUNT(*) FROM K, J",
           "SELECT COUNT(*), SUM(J.V), MAX(K.S), MIN(K.DT) FROM K, J",
           "SELECT COUNT(*), SUM(K.I) FROM K, E",
           "SELECT COUNT(*), SUM(K.I) FROM K, J WHERE K.I = J.K",
           "SELECT K.ID, J.V FROM K, J WHERE K.ID < 4",
           "SELECT K.ID, J.V, J.S FROM J, K WHERE J.V > 6 AND K.ID > 10",
           "SELECT K.ID, E.ID FROM K, E",
           "SELECT COUNT(*), SUM(K.I), MIN(J.S), MAX(J.V) FROM K, J WHERE K.S = J.S",
           "SELECT K.S, J.S FROM K, J WHERE K.ID = 2 OR J.V = 2",
           "SELECT K.ID, J.V FROM K LEFT JOIN J ON K.I = J.K WHERE K.ID < 6",
           "SELECT K.ID, J.V FROM K LEFT JOIN J ON K.I = J.K WHERE K.S = 'b' AND J.V > 2",
           "SELECT K.ID, J.V FROM K LEFT JOIN J ON K.I = J.K WHERE J.V IS NULL",
           "SELECT K.ID, J.V FROM K LEFT JOIN J ON K.I = J.K WHERE K.ID < 6 OR J.V IS NULL",
           "SELECT K.ID, J.V FROM K LEFT JOIN J ON K.I = J.K WHERE K.F > 0 AND K.S >= 'a' AND K.B IS NOT NULL",
           "SELECT K.ID, J.V FROM K LEFT JOIN J ON K.I = J.K WHERE ROWNUM <= 5 AND K.ID > 3",
           "SELECT K.ID, J.V FROM K LEFT JOIN J ON K.I = J.K WHERE K.ID > 3 AND ROWNUM <= 5",
           "SELECT K.ID, J.V FROM K LEFT JOIN J ON K.I = J.K WHERE K.I IN (SELECT J.K FROM J WHERE J.V > 4) AND K.ID > 2",
           "SELECT K.ID, J.V FROM K LEFT JOIN J ON K.I = J.K WHERE K.S = 'b' AND ROWNUM <= 2",
           "SELECT K.ID, J.V FROM K RIGHT JOIN J ON K.I = J.K WHERE J.V < 5",
           "SELECT K.ID, J.V FROM K RIGHT JOIN J ON K.I = J.K WHERE K.ID IS NULL",
           "SELECT K.ID, J.V FROM K RIGHT JOIN J ON K.I = J.K WHERE J.S = 'A' OR K.ID > 10",
           "SELECT K.ID, J.V FROM K RIGHT JOIN J ON K.I = J.K WHERE J.S IS NOT NULL AND K.S IS NULL",
           "SELECT K.ID, J.V FROM K FULL JOIN J ON K.I = J.K WHERE K.ID < 5",
           "SELECT K.ID, J.V FROM K FULL JOIN J ON K.I = J.K WHERE J.V IS NULL",
           "SELECT K.ID, J.V, K2.ID FROM K LEFT JOIN J ON K.I = J.K LEFT JOIN K2 ON J.V = K2.ID WHERE K.ID < 8 AND J.V > 1",
           "SELECT K.ID, J.V, K2.ID FROM K LEFT JOIN J ON K.I = J.K LEFT JOIN K2 ON J.V = K2.ID WHERE K.ID > 6 AND K2.ID IS NULL",
           "SELECT K.ID, K2.ID, J.V FROM K JOIN K2 ON K.I = K2.I LEFT JOIN J ON K.I = J.K WHERE K2.ID < 5 AND K.S <> 'b'",
           "SELECT COUNT(*), SUM(J.V), MAX(K.S) FROM K LEFT JOIN J ON K.I = J.K WHERE K.ID < 9",
           "SELECT J.V, K.ID FROM J LEFT JOIN K USING (S) WHERE J.V < 7",
           "SELECT E.ID, J.V FROM E LEFT JOIN J ON E.I = J.K WHERE E.ID < 5",
           "SELECT E.ID, J.V FROM J LEFT JOIN E ON E.I = J.K WHERE J.V > 3",
           "SELECT E.ID, J.V FROM J LEFT JOIN E ON E.I = J.K WHERE E.ID IS NULL AND J.K IS NOT NULL",
           "SELECT E.ID, J.V FROM E RIGHT JOIN J ON E.I = J.K WHERE J.V BETWEEN 2 AND 6",
       })
    texts.push_back(text);
  return texts;
}

// The pinned answers, query text to rows: a query on a line of its own,
// then each row on a line starting "| ".
std::map<std::string, std::vector<std::string>> PinnedAnswers() {
  // If the file cannot be opened, getline fails at once and the map comes back empty; the test
  // stops on that at its first assertion.
  std::ifstream in(std::string(ORRIVANE_TEST_DATA) + "/sql/set_answers.txt");
  std::map<std::string, std::vector<std::string>> answers;
  // std::map does not move its elements when others are inserted, so this pointer stays valid as
  // later queries are added.
  std::vector<std::string>* rows = nullptr;
  for (std::string line; std::getline(in, line);) {
    // A "| " line before any query line is dropped, since rows is still null.
    if (line.rfind("| ", 0) == 0 && rows != nullptr) {
      rows->push_back(line.substr(2));
    } else if (!line.empty()) {
      rows = &answers[line];
    }
  }
  return answers;
}

// A query's rows in the file's form.
std::string AsPinned(const std::string& Text, const std::vector<std::string>& Rows) {
  // The same form that PinnedAnswers reads, so a query's printed rows can be added to the file as
  // they are.
  std::string out = Text + "\n";
  for (const std::string& row : Rows) out += "| " + row + "\n";
  return out;
}

TEST_F(QuerySetAnswers, SameRowsAndOrderWithAndWithoutIndexes) {
  const std::map<std::string, std::vector<std::string>> pinned = PinnedAnswers();
  ASSERT_FALSE(pinned.empty());
  const std::vector<std::string> texts = Statements();
  // One pass without indexes and one after MakeIndexes (called once), both against the same pinned
  // answers.
  for (bool indexed : {false, true}) {
    if (indexed) MakeIndexes();
    for (const std::string& text : texts) {
      const std::vector<std::string> rows = Run(text);
      auto answer = pinned.find(text);
      // A missing answer fails this query only; its rows are printed in the file's form, and the
      // loop goes on.
      if (answer == pinned.end()) {
        ADD_FAILURE() << "no pinned answer; the rows are:\n" << AsPinned(text, rows);
        continue;
      }
      // The comparison is of whole vectors, so a change in row order fails just as a change in the
      // rows does.
      EXPECT_EQ(rows, answer->second) << text << (indexed ? " (indexed)" : "");
    }
  }
}

}  // namespace
}  // namespace orrivane
