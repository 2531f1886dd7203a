// The rows sub-selects give over keys of several types, read through an
// index and without one, over empty tables, with NULL keys on both sides,
// with inner aggregates, TOP and ORDER BY, in the select list, WHERE and
// HAVING, correlated or not, and nested 16 and 31 levels deep. Every query
// is written once with placeholders for the key column and the inner table,
// and must give the same rows for each of them: a plan kept from one outer
// row to the next must read each row's own matches.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/components/session/KDXDatabase.h"
#include "engine/components/session/KDXEngine.h"
#include "engine/foundation/base/KDXExcept.h"
#include "engine/sql/query/KDXQuery.h"
#include "engine/sql/rows/KDXTableRows.h"
#include "tests/components/dataset/NewDatabase.h"
#include "tests/components/dataset/PeerDatabase.h"
#include "tests/sql/query/QueryTables.h"
#include "tests/support/ExpectKDXError.h"
#include "tests/support/PeerProcess.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {

using TRows = std::vector<std::string>;

// p (id, k, s, d, a, t, u, b, f, w): the outer rows; k, s, d, t, u, b, f
// and w name the same key in eight forms (INTEGER, VARCHAR(10), DATE, a
// VARCHAR longer and one shorter than the inner one, LARGEINT beyond 32
// bits, FLOAT, WORD), NULL together in row 3, the key of row 2 again in
// row 5, and row 4's key in no inner table.
//   1: 1 'a' day 1, a 10 | 2: 2 'b' day 2, a 20 | 3: NULL, a 30
//   4: 4 'd' day 4, a NULL | 5: 2 'b' day 2, a 50
// c (k, s, d, v, t, u, b, f, w): the inner rows, 1 once, 2 twice, a NULL
// key, 5 not outer; t and u are VARCHAR(10) here.
//   1 'a' 100 | 2 'b' 200 | 2 'b' 201 | NULL 300 | 5 'e' NULL
// cx: c's rows with an index on each key column. ce, cex: empty, the second
// indexed. pe: no outer rows. o: one row.
class SubselectCases : public ::testing::Test {
 protected:
  static constexpr const char* kKeys[] = {"k", "s", "d", "t", "u", "b", "f", "w"};

  // The key columns of a row of key K (NULL for none) as text.
  static std::string Keys(int K, const char* Text) {
    if (K < 0) return "NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL";
    const std::string k = std::to_string(K), text = std::string("'") + Text + "'";
    return k + ", " + text + ", " + k + ", " + text + ", " + text + ", " + std::to_string(K * 3000000000LL) + ", " +
           k + ".5, " + k;
  }

  // The database the cases run over: a plain one here.
  virtual std::unique_ptr<TKDXDatabase> MakeDatabase() { return testing::NewDatabase("S", Dir.File("s.kdx")); }

  void SetUp() override {
    Database = MakeDatabase();
    const std::string outer = "(id INTEGER, k INTEGER, s VARCHAR(10), d DATE, t VARCHAR(20), u VARCHAR(4), "
                              "b LARGEINT, f FLOAT, w WORD, a INTEGER)";
    Run("CREATE TABLE p " + outer);
    const struct {
      int Id, Key;
      const char* Text;
      const char* A;
    } outerRows[] = {{1, 1, "a", "10"}, {2, 2, "b", "20"}, {3, -1, "", "30"}, {4, 4, "d", "NULL"}, {5, 2, "b", "50"}};
    for (const auto& row : outerRows)
      Run("INSERT INTO p VALUES (" + std::to_string(row.Id) + ", " + Keys(row.Key, row.Text) + ", " + row.A + ")");
    for (const char* table : {"c", "cx", "ce", "cex"}) {
      Run(std::string("CREATE TABLE ") + table +
          " (k INTEGER, s VARCHAR(10), d DATE, t VARCHAR(10), u VARCHAR(10), b LARGEINT, f FLOAT, w WORD, "
          "v INTEGER)");
    }
    const struct {
      int Key;
      const char* Text;
      const char* V;
    } innerRows[] = {{1, "a", "100"}, {2, "b", "200"}, {2, "b", "201"}, {-1, "", "300"}, {5, "e", "NULL"}};
    for (const char* table : {"c", "cx"}) {
      for (const auto& row : innerRows)
        Run(std::string("INSERT INTO ") + table + " VALUES (" + Keys(row.Key, row.Text) + ", " + row.V + ")");
    }
    for (const char* table : {"cx", "cex"}) {
      for (const char* column : kKeys)
        Run(std::string("CREATE INDEX ") + table + "_" + column + " ON " + table + " (" + column + ")");
    }
    Run("CREATE TABLE pe " + outer);
    Run("CREATE TABLE o (n INTEGER)");
    Run("INSERT INTO o VALUES (1)");
  }

  TRows Run(const std::string& Text) { return RunQueryRows("S", Text); }


 public:
  struct TCase {
    std::string Sql;  // @X: the key column; @C: the inner table
    TRows Expected;
  };

 protected:
  // Each case, with X each key column and C each of Tables.
  void ExpectRows(const std::vector<TCase>& Cases, const std::vector<std::string>& Tables) {
    for (const TCase& c : Cases) {
      for (const std::string& table : Tables) {
        for (const char* column : kKeys) {
          const std::string sql = Fill(c.Sql, column, table);
          SCOPED_TRACE(sql);
          EXPECT_EQ(Run(sql), c.Expected);
        }
      }
    }
  }

  // The inner rows of c again behind descending indexes (cd) and behind
  // indexes without case on the texts (cn).
  void MakeIndexKinds() {
    for (const char* table : {"cd", "cn"}) {
      Run(std::string("CREATE TABLE ") + table +
          " (k INTEGER, s VARCHAR(10), d DATE, t VARCHAR(10), u VARCHAR(10), b LARGEINT, f FLOAT, w WORD, v INTEGER)");
      Run(std::string("INSERT INTO ") + table + " SELECT * FROM c");
      for (const char* column : kKeys) {
        const std::string text = column;
        const bool isText = text == "s" || text == "t" || text == "u";
        const std::string kind = std::string(table) == "cd" ? " DESC" : isText ? " NOCASE" : "";
        Run(std::string("CREATE INDEX ") + table + "_" + column + " ON " + table + " (" + column + kind + ")");
      }
    }
  }

  // Sql (@P the outer table, @X the key column, @C the inner table) over
  // the Rows rows of Outer (ids 1 to Rows, p's columns) in one statement
  // gives what it gives over each row alone (in q), one after the other.
  // Where MayFail, a row alone that fails (a text that is no date) makes
  // the whole statement fail alike.
  void ExpectEachRowAlone(const std::string& Sql, const std::string& Table, const char* Column,
                          bool MayFail = false, const std::string& Outer = "p", int Rows = 5) {
    if (!FHasRowTable)
      Run("CREATE TABLE q (id INTEGER, k INTEGER, s VARCHAR(10), d DATE, t VARCHAR(20), u VARCHAR(4), b LARGEINT, "
          "f FLOAT, w WORD, a INTEGER)");
    FHasRowTable = true;
    auto answer = [&](const std::string& Outer) {
      const std::string sql = Fill(Fill(Sql, Column, Table), Outer);
      if (!MayFail) return Run(sql);
      try {
        return Run(sql);
      } catch (const Exception& e) {
        return TRows{std::string("failed: ") + e.what()};
      }
    };
    TRows each;
    for (int id = 1; id <= Rows; ++id) {
      Run("DELETE FROM q");
      Run("INSERT INTO q SELECT * FROM " + Outer + " WHERE id = " + std::to_string(id));
      const TRows rows = answer("q");
      if (rows.size() == 1 && rows[0].rfind("failed: ", 0) == 0) {
        each = rows;
        break;
      }
      each.insert(each.end(), rows.begin(), rows.end());
    }
    SCOPED_TRACE(Fill(Fill(Sql, Column, Table), Outer));
    EXPECT_EQ(answer(Outer), each);
  }

  // Each of Forms with its $ put as each of Values, with each key column
  // and each of the tables c, cx, cd and cn (MakeIndexKinds), row by row
  // as ExpectEachRowAlone (MayFail) over Outer.
  void ExpectEachValueInEachForm(const std::vector<std::string>& Forms, const std::vector<std::string>& Values,
                                 const std::string& Outer = "p", int Rows = 5) {
    for (const char* table : {"c", "cx", "cd", "cn"}) {
      for (const char* column : kKeys) {
        for (const std::string& form : Forms) {
          for (const std::string& value : Values) {
            const size_t at = form.find('$');
            ExpectEachRowAlone(form.substr(0, at) + value + form.substr(at + 1), table, column, true, Outer, Rows);
          }
        }
      }
    }
  }

  // r: twelve outer rows with p's columns, whose keys come again at once
  // (the same values), after others (values bound anew), as NULL twice
  // between (a key of another kind and back), and with no inner match;
  // a is 10 times the key but in rows 8 and 11 (NULL) and 4 (30).
  //   1: 1 a 10 | 2: 2 a 20 | 3: 2 a 20 | 4: 5 a 30 | 5: NULL a 40 | 6: NULL a 40
  //   7: 4 a 40 | 8: 2 a NULL | 9: 1 a 10 | 10: 2 a 20 | 11: 5 a NULL | 12: 1 a 10
  static constexpr int kRepeatRows = 12;
  void MakeRepeatingOuterRows() {
    Run("CREATE TABLE r (id INTEGER, k INTEGER, s VARCHAR(10), d DATE, t VARCHAR(20), u VARCHAR(4), "
        "b LARGEINT, f FLOAT, w WORD, a INTEGER)");
    const struct {
      int Key;
      const char* Text;
      const char* A;
    } rows[] = {{1, "a", "10"},   {2, "b", "20"}, {2, "b", "20"},   {5, "e", "30"}, {-1, "", "40"},  {-1, "", "40"},
                {4, "d", "40"}, {2, "b", "NULL"}, {1, "a", "10"}, {2, "b", "20"}, {5, "e", "NULL"}, {1, "a", "10"}};
    for (int i = 0; i < kRepeatRows; ++i)
      Run("INSERT INTO r VALUES (" + std::to_string(i + 1) + ", " + Keys(rows[i].Key, rows[i].Text) + ", " +
          rows[i].A + ")");
  }

  // An inner table with c's columns and an index of Kind on each key
  // column (nullptr: none; NOCASE on the texts alone), its rows put in by
  // Rows before the indexes are made.
  struct TInnerTable {
    const char* Name;
    const char* Kind;
  };
  void MakeInnerTable(const TInnerTable& Table, const std::function<void(const std::string&)>& Rows) {
    const std::string name = Table.Name;
    Run("CREATE TABLE " + name +
        " (k INTEGER, s VARCHAR(10), d DATE, t VARCHAR(10), u VARCHAR(10), b LARGEINT, f FLOAT, w WORD, v INTEGER)");
    Rows(name);
    if (!Table.Kind) return;
    for (const char* column : kKeys) {
      const std::string text = column;
      const bool noCase = std::string(Table.Kind) == " NOCASE";
      const std::string kind = noCase && text != "s" && text != "t" && text != "u" ? "" : Table.Kind;
      Run("CREATE INDEX " + name + "_" + column + " ON " + name + " (" + column + kind + ")");
    }
  }

  // Text with @P the outer table.
  static std::string Fill(const std::string& Text, const std::string& Outer) {
    std::string out;
    for (size_t i = 0; i < Text.size(); ++i) {
      if (Text[i] == '@' && i + 1 < Text.size() && Text[i + 1] == 'P') {
        out += Outer;
        ++i;
      } else {
        out += Text[i];
      }
    }
    return out;
  }

  static std::string Fill(const std::string& Text, const std::string& Column, const std::string& Table) {
    std::string out;
    for (size_t i = 0; i < Text.size(); ++i) {
      const bool mark = Text[i] == '@' && i + 1 < Text.size();
      if (mark && Text[i + 1] == 'X') {
        out += Column;
      } else if (mark && Text[i + 1] == 'C') {
        out += Table;
      } else {
        out += Text[i];
        continue;
      }
      ++i;
    }
    return out;
  }

  TKDXEngineScope Engine;
  testing::TempDir Dir;
  std::unique_ptr<TKDXDatabase> Database;
  bool FHasRowTable = false;  // q made
};

TEST_F(SubselectCases, EachFormGivesEveryOuterRowItsOwnMatches) {
  ExpectRows(
      {
          {"SELECT id FROM p WHERE EXISTS (SELECT * FROM @C WHERE @C.@X = p.@X) ORDER BY id", {"1", "2", "5"}},
          {"SELECT id FROM p WHERE NOT EXISTS (SELECT * FROM @C WHERE @C.@X = p.@X) ORDER BY id", {"3", "4"}},
          {"SELECT COUNT(*) FROM p WHERE EXISTS (SELECT * FROM @C WHERE @C.@X = p.@X)", {"3"}},
          {"SELECT id FROM p WHERE @X IN (SELECT @X FROM @C) ORDER BY id", {"1", "2", "5"}},
          {"SELECT id FROM p WHERE @X NOT IN (SELECT @X FROM @C)", {}},
          // Correlated IN / NOT IN: row 4's a is NULL, so its set is empty.
          {"SELECT id FROM p WHERE @X NOT IN (SELECT @X FROM @C WHERE @C.v > p.a) ORDER BY id", {"4"}},
          {"SELECT id FROM p WHERE @X IN (SELECT @X FROM @C WHERE @C.v > p.a + 150) ORDER BY id", {"2", "5"}},
          {"SELECT id FROM p WHERE a IN (SELECT DISTINCT v - 90 FROM @C WHERE @C.@X = p.@X) ORDER BY id", {"1"}},
          // Scalar, in the select list: inner aggregates, TOP with ORDER BY.
          {"SELECT id, (SELECT COUNT(*) FROM @C WHERE @C.@X = p.@X) FROM p ORDER BY id",
           {"1|1", "2|2", "3|0", "4|0", "5|2"}},
          {"SELECT id, (SELECT SUM(v) FROM @C WHERE @C.@X = p.@X) FROM p ORDER BY id",
           {"1|100", "2|401", "3|-", "4|-", "5|401"}},
          {"SELECT id, (SELECT MAX(v) FROM @C WHERE @C.@X = p.@X) FROM p ORDER BY id",
           {"1|100", "2|201", "3|-", "4|-", "5|201"}},
          {"SELECT id, (SELECT TOP 1 v FROM @C WHERE @C.@X = p.@X ORDER BY v DESC) FROM p ORDER BY id",
           {"1|100", "2|201", "3|-", "4|-", "5|201"}},
          {"SELECT id, (SELECT TOP 1 v FROM @C WHERE @C.@X = p.@X ORDER BY v) FROM p ORDER BY id",
           {"1|100", "2|200", "3|-", "4|-", "5|200"}},
          {"SELECT id, (SELECT COUNT(*) FROM @C WHERE @C.@X = p.@X AND @C.v > p.a + 150) FROM p ORDER BY id",
           {"1|0", "2|2", "3|0", "4|0", "5|1"}},
          {"SELECT SUM((SELECT MAX(v) FROM @C WHERE @C.@X = p.@X)) FROM p", {"502"}},
          // Scalar in WHERE, correlated and not.
          {"SELECT id FROM p WHERE a < (SELECT MAX(v) FROM @C WHERE @C.@X = p.@X) ORDER BY id", {"1", "2", "5"}},
          {"SELECT id FROM p WHERE a = (SELECT MIN(v) - 90 FROM @C)", {"1"}},
          // HAVING over the group's key.
          {"SELECT MIN(id), COUNT(*) FROM p GROUP BY @X HAVING COUNT(*) <= (SELECT COUNT(*) FROM @C WHERE @C.@X = p.@X) "
           "ORDER BY 1",
           {"1|1", "2|2"}},
          {"SELECT MIN(id) FROM p GROUP BY @X HAVING EXISTS (SELECT * FROM @C WHERE @C.@X = p.@X) ORDER BY 1", {"1", "2"}},
          // Nested, the inner one reading the outermost row; a join inside.
          {"SELECT id FROM p WHERE EXISTS (SELECT * FROM @C WHERE @C.@X = p.@X AND @C.v IN (SELECT v FROM @C AS c2 WHERE "
           "c2.@X = p.@X)) ORDER BY id",
           {"1", "2", "5"}},
          {"SELECT id FROM p WHERE EXISTS (SELECT * FROM @C JOIN o ON o.n = 1 WHERE @C.@X = p.@X) ORDER BY id",
           {"1", "2", "5"}},
      },
      {"c", "cx"});
}

TEST_F(SubselectCases, EmptyTablesOnEitherSide) {
  ExpectRows(
      {
          {"SELECT id FROM p WHERE EXISTS (SELECT * FROM @C WHERE @C.@X = p.@X)", {}},
          {"SELECT id FROM p WHERE NOT EXISTS (SELECT * FROM @C WHERE @C.@X = p.@X) ORDER BY id",
           {"1", "2", "3", "4", "5"}},
          {"SELECT id FROM p WHERE @X NOT IN (SELECT @X FROM @C WHERE @C.v > p.a) ORDER BY id", {"1", "2", "3", "4", "5"}},
          {"SELECT id, (SELECT COUNT(*) FROM @C WHERE @C.@X = p.@X), (SELECT MAX(v) FROM @C WHERE @C.@X = p.@X) FROM p "
           "ORDER BY id",
           {"1|0|-", "2|0|-", "3|0|-", "4|0|-", "5|0|-"}},
      },
      {"ce", "cex"});
  ExpectRows(
      {
          {"SELECT COUNT(*) FROM pe WHERE EXISTS (SELECT * FROM @C WHERE @C.@X = pe.@X)", {"0"}},
          {"SELECT SUM((SELECT MAX(v) FROM @C WHERE @C.@X = pe.@X)) FROM pe", {"-"}},
      },
      {"c", "cx", "ce", "cex"});
}

// A correlated sub-select opened again per outer row takes back the result
// table of its last opening: each row must see only its own rows, and a
// DISTINCT only the values of its own opening (rows 2 and 5 share a key,
// with rows 3 and 4 between them).
std::vector<SubselectCases::TCase> ReopenCases() {
  return {
      {"SELECT id, (SELECT DISTINCT v FROM @C WHERE @C.@X = p.@X AND v < 201) FROM p ORDER BY id",
       {"1|100", "2|200", "3|-", "4|-", "5|200"}},
      {"SELECT id FROM p WHERE EXISTS (SELECT DISTINCT v FROM @C WHERE @C.@X = p.@X) ORDER BY id", {"1", "2", "5"}},
      {"SELECT id FROM p WHERE a + 150 IN (SELECT DISTINCT v FROM @C WHERE @C.@X = p.@X OR v = 200) ORDER BY id",
       {"5"}},
      {"SELECT id, (SELECT COUNT(*) FROM @C JOIN o ON o.n = 1 WHERE @C.@X = p.@X) FROM p ORDER BY id",
       {"1|1", "2|2", "3|0", "4|0", "5|2"}},
  };
}

TEST_F(SubselectCases, AResultTableOpenedAgainHoldsOnlyItsOwnRows) { ExpectRows(ReopenCases(), {"c", "cx"}); }

// A sub-select's rows are read as its root gives them, not copied first: a
// TOP window must still cut them (two inner rows share key 2, both with k
// 2, so the answers do not depend on their order), a window starting at
// row 2 must skip the first, and a grouped root gives its groups, HAVING
// applied.
TEST_F(SubselectCases, ATopWindowCutsTheRowsASubselectReads) {
  ExpectRows(
      {
          {"SELECT id, (SELECT TOP 1 k FROM @C WHERE @C.@X = p.@X) FROM p ORDER BY id",
           {"1|1", "2|2", "3|-", "4|-", "5|2"}},
          {"SELECT id, (SELECT TOP 0 k FROM @C WHERE @C.@X = p.@X) FROM p ORDER BY id",
           {"1|-", "2|-", "3|-", "4|-", "5|-"}},
          {"SELECT id, (SELECT TOP 1, 2 k FROM @C WHERE @C.@X = p.@X) FROM p ORDER BY id",
           {"1|-", "2|2", "3|-", "4|-", "5|2"}},
          {"SELECT id FROM p WHERE EXISTS (SELECT TOP 0 * FROM @C WHERE @C.@X = p.@X)", {}},
          {"SELECT id FROM p WHERE EXISTS (SELECT TOP 1, 2 * FROM @C WHERE @C.@X = p.@X) ORDER BY id", {"2", "5"}},
          {"SELECT id FROM p WHERE k IN (SELECT TOP 0 k FROM @C WHERE @C.@X = p.@X)", {}},
          {"SELECT id FROM p WHERE k IN (SELECT TOP 2 k FROM @C WHERE @C.@X = p.@X) ORDER BY id", {"1", "2", "5"}},
          {"SELECT id FROM p WHERE 2 = ALL (SELECT TOP 1, 2 k FROM @C WHERE @C.@X = p.@X) ORDER BY id",
           {"1", "2", "3", "4", "5"}},
          {"SELECT id FROM p WHERE @X IN (SELECT @X FROM @C WHERE @C.@X = p.@X GROUP BY @X HAVING COUNT(*) > 1) "
           "ORDER BY id",
           {"2", "5"}},
          {"SELECT id FROM p WHERE @X IN (SELECT @X FROM @C WHERE @C.v > p.a + 150 GROUP BY @X) ORDER BY id",
           {"2", "5"}},
      },
      {"c", "cx"});
}

// The inner rows of c again behind descending indexes (cd) and behind
// indexes without case on the texts (cn): a count, a match or a maximum read
// per outer row through them gives what it gives through none.
TEST_F(SubselectCases, EveryKindOfIndexGivesEachOuterRowItsOwnCount) {
  MakeIndexKinds();
  ExpectRows(
      {
          {"SELECT id, (SELECT COUNT(*) FROM @C WHERE @C.@X = p.@X) FROM p ORDER BY id",
           {"1|1", "2|2", "3|0", "4|0", "5|2"}},
          {"SELECT id, (SELECT COUNT(*) FROM @C WHERE @C.@X >= p.@X), (SELECT COUNT(*) FROM @C WHERE @C.@X < p.@X) "
           "FROM p ORDER BY id",
           {"1|4|0", "2|3|1", "3|0|0", "4|1|3", "5|3|1"}},
          {"SELECT id FROM p WHERE 2 = (SELECT COUNT(*) FROM @C WHERE @C.@X = p.@X) ORDER BY id", {"2", "5"}},
          {"SELECT id FROM p WHERE EXISTS (SELECT * FROM @C WHERE @C.@X = p.@X) ORDER BY id", {"1", "2", "5"}},
          {"SELECT id FROM p WHERE NOT EXISTS (SELECT * FROM @C WHERE @C.@X = p.@X) ORDER BY id", {"3", "4"}},
          {"SELECT id FROM p WHERE a + 180 IN (SELECT v FROM @C WHERE @C.@X = p.@X) ORDER BY id", {"2"}},
          {"SELECT id, (SELECT MAX(v) FROM @C WHERE @C.@X = p.@X) FROM p ORDER BY id",
           {"1|100", "2|201", "3|-", "4|-", "5|201"}},
          {"SELECT MIN(id) FROM p GROUP BY @X HAVING 1 < (SELECT COUNT(*) FROM @C WHERE @C.@X = p.@X) ORDER BY 1",
           {"2"}},
      },
      {"c", "cx", "cd", "cn"});
}

// One group over all the rows a filter passes, the filter or the aggregate
// running a sub-select per row, the inner one a group of its own: the group
// gives its aggregates, and a shown column that reads a row (a sub-select,
// HAVING) reads the first row the filter passes; over empty tables too.
TEST_F(SubselectCases, ASingleGroupGivesItsAggregatesAndItsFirstRow) {
  MakeIndexKinds();
  ExpectRows(
      {
          {"SELECT COUNT(*) FROM p WHERE a < (SELECT MAX(v) FROM @C WHERE @C.@X = p.@X)", {"3"}},
          {"SELECT COUNT(*) FROM p WHERE a > (SELECT MAX(v) FROM @C WHERE @C.@X = p.@X)", {"0"}},
          {"SELECT COUNT(*), MIN(id), MAX(a) FROM p WHERE a < (SELECT MAX(v) FROM @C WHERE @C.@X = p.@X)",
           {"3|1|50"}},
          {"SELECT SUM((SELECT COUNT(*) FROM @C WHERE @C.@X = p.@X)), MAX((SELECT MIN(v) FROM @C WHERE @C.@X = p.@X)) "
           "FROM p",
           {"5|200"}},
          {"SELECT MAX(v) + 1, COUNT(v) FROM @C WHERE @C.@X = (SELECT @X FROM p WHERE id = 2)", {"202|2"}},
          {"SELECT COUNT(*), (SELECT MAX(v) FROM @C WHERE @C.@X = p.@X) FROM p WHERE id >= 2", {"4|201"}},
          {"SELECT COUNT(*) FROM p WHERE id >= 2 HAVING 0 < (SELECT COUNT(*) FROM @C WHERE @C.@X = p.@X)", {"4"}},
          {"SELECT COUNT(*) FROM p WHERE id >= 3 HAVING 0 < (SELECT COUNT(*) FROM @C WHERE @C.@X = p.@X)", {}},
          {"SELECT TOP 0 COUNT(*) FROM p WHERE a < (SELECT MAX(v) FROM @C WHERE @C.@X = p.@X)", {}},
      },
      {"c", "cx", "cd", "cn"});
  ExpectRows(
      {
          {"SELECT COUNT(*), MIN(id), MAX(a) FROM p WHERE a < (SELECT MAX(v) FROM @C WHERE @C.@X = p.@X)",
           {"0|-|-"}},
          {"SELECT SUM((SELECT COUNT(*) FROM @C WHERE @C.@X = p.@X)), MAX((SELECT MIN(v) FROM @C WHERE @C.@X = p.@X)) "
           "FROM p",
           {"0|-"}},
          {"SELECT COUNT(*), (SELECT MAX(v) FROM @C WHERE @C.@X = p.@X) FROM p WHERE id >= 2", {"4|-"}},
      },
      {"ce", "cex"});
  ExpectRows({{"SELECT COUNT(*), MAX(a) FROM pe WHERE a < (SELECT MAX(v) FROM @C WHERE @C.@X = pe.@X)", {"0|-"}}},
             {"c", "cx", "ce", "cex"});
}

// The same over an enciphered database, whose result tables keep their rows
// in memory.
class SubselectCasesEnciphered : public SubselectCases {
 protected:
  std::unique_ptr<TKDXDatabase> MakeDatabase() override {
    auto database = std::make_unique<TKDXDatabase>();
    database->SetDatabaseName("S");
    database->SetDatabaseFileName(Dir.File("se.kdx"));
    database->SetCipherId(1);
    database->SetPassword("secret");
    database->CreateDatabase();
    // The component forgets the password once used: it opens with it again.
    database->Close();
    database->SetPassword("secret");
    database->Open();
    return database;
  }
};

TEST_F(SubselectCasesEnciphered, AResultTableOpenedAgainHoldsOnlyItsOwnRows) {
  ExpectRows(ReopenCases(), {"c", "cx"});
}

// A sub-select opened again for the next outer row, with other values bound
// in (a value seen before, NULL, one no inner row has, a range's ends), gives
// each row what a fresh statement over that row alone gives. @P is the
// outer table: p's five rows in one statement, then each row alone in q.
TEST_F(SubselectCases, AReopenWithOtherOuterValuesGivesWhatAFreshStatementGives) {
  const std::vector<std::string> shown = {
      "(SELECT COUNT(*) FROM @C WHERE @C.@X = @P.@X)",
      "(SELECT MIN(v) FROM @C WHERE @C.@X >= @P.@X)",
      "(SELECT MAX(v) FROM @C WHERE @C.@X < @P.@X)",
      "(SELECT COUNT(*) FROM @C WHERE @C.@X <= @P.@X AND @C.v > @P.a)",
      "(SELECT SUM(v) FROM @C WHERE @C.@X > @P.@X AND @C.@X <= @P.@X)",
      "(SELECT COUNT(*) FROM @C WHERE @C.@X = @P.@X OR @C.v = @P.a + 90)",
      "(SELECT TOP 1 v FROM @C WHERE @C.@X = @P.@X ORDER BY v DESC)",
      "(SELECT COUNT(*) FROM @C WHERE @C.@X IS NULL AND @P.@X IS NULL)",
  };
  const std::vector<std::string> conditions = {
      "EXISTS (SELECT * FROM @C WHERE @C.@X = @P.@X)",
      "NOT EXISTS (SELECT * FROM @C WHERE @C.@X > @P.@X)",
      "@X IN (SELECT @X FROM @C WHERE @C.@X >= @P.@X AND @C.v >= @P.a)",
      "a < (SELECT MAX(v) FROM @C WHERE @C.@X = @P.@X)",
  };
  for (const char* table : {"c", "cx", "ce", "cex"}) {
    for (const char* column : kKeys) {
      for (const std::string& item : shown)
        ExpectEachRowAlone("SELECT id, " + item + " FROM @P ORDER BY id", table, column);
      for (const std::string& condition : conditions)
        ExpectEachRowAlone("SELECT id FROM @P WHERE " + condition + " ORDER BY id", table, column);
    }
  }
}

// A condition compiled for one outer row is bound again with the next row's
// values only where they use the indexes alike. Here the value a key is
// sought with changes from row to row in what decides that: NULL or not,
// its type (a text, a whole number, a fraction), and whether a key of the
// column holds it unchanged (1.5 for a whole-number key). Each row must get
// what a fresh statement over it alone gives, through every kind of index.
TEST_F(SubselectCases, AnOuterValueOfAnotherKindThanTheRowBeforeGetsItsOwnRows) {
  MakeIndexKinds();
  const std::vector<std::string> values = {
      "CASE WHEN @P.id = 2 THEN NULL ELSE @P.@X END",
      "CASE WHEN @P.id = 2 THEN @P.s ELSE @P.@X END",
      "CASE WHEN @P.id = 2 THEN @P.k ELSE @P.@X END",
      "CASE WHEN @P.id = 2 THEN @P.k + 0.5 ELSE @P.@X END",
      "CASE WHEN @P.id >= 4 THEN @P.@X ELSE @P.k + 0.5 END",
      "(@P.k + 1) / 2.0",
  };
  const std::vector<std::string> forms = {
      "SELECT id FROM @P WHERE EXISTS (SELECT * FROM @C WHERE @C.@X = $) ORDER BY id",
      "SELECT id, (SELECT COUNT(*) FROM @C WHERE @C.@X >= $) FROM @P ORDER BY id",
      "SELECT id, (SELECT MAX(v) FROM @C WHERE @C.@X < $ AND @C.v > @P.a) FROM @P ORDER BY id",
  };
  ExpectEachValueInEachForm(forms, values);
}

// A condition bound again writes the next row's key over the one before.
// Here the outer texts grow and shrink from row to row: as long as the
// column (the key's bound), one shorter, one letter, empty, NULL, the
// long one again in other case. Each row must get what a statement over
// it alone gives, without an index and through an ascending, a descending
// and a case-free one.
TEST_F(SubselectCases, AnOuterTextOfAnotherLengthThanTheRowBeforeGetsItsOwnRows) {
  Run("CREATE TABLE lp (id INTEGER, s VARCHAR(8))");
  const char* outerTexts[] = {"'abcdefgh'", "'a'", "''", "'abcdefg'", "NULL", "'ABCDEFGH'", "'abcdefgh'", "'b'",
                              "'abcdefgi'", "''"};
  for (int i = 0; i < 10; ++i)
    Run("INSERT INTO lp VALUES (" + std::to_string(i + 1) + ", " + outerTexts[i] + ")");
  const char* innerTexts[] = {"''", "'a'", "'A'", "'abcdefg'", "'abcdefgh'", "'abcdefgh'", "'ABCDEFGH'", "'b'", "NULL"};
  const struct {
    const char* Table;
    const char* Index;  // nullptr: none
  } inner[] = {{"ln", nullptr}, {"la", ""}, {"ld", " DESC"}, {"lc", " NOCASE"}};
  for (const auto& table : inner) {
    Run(std::string("CREATE TABLE ") + table.Table + " (s VARCHAR(8), v INTEGER)");
    for (int i = 0; i < 9; ++i)
      Run(std::string("INSERT INTO ") + table.Table + " VALUES (" + innerTexts[i] + ", " + std::to_string(i) + ")");
    if (table.Index)
      Run(std::string("CREATE INDEX ") + table.Table + "_s ON " + table.Table + " (s" + table.Index + ")");
  }
  const std::vector<std::string> forms = {
      "SELECT id, (SELECT COUNT(*) FROM @C WHERE @C.s = lp.s) FROM lp",
      "SELECT id, (SELECT SUM(v) FROM @C WHERE @C.s >= lp.s) FROM lp",
      "SELECT id, (SELECT MAX(v) FROM @C WHERE @C.s < lp.s) FROM lp",
      "SELECT id, (SELECT COUNT(*) FROM @C WHERE @C.s > lp.s AND @C.s <= lp.s) FROM lp",
      "SELECT id FROM lp WHERE EXISTS (SELECT * FROM @C WHERE @C.s = lp.s)",
  };
  for (const auto& table : inner) {
    for (const std::string& form : forms) {
      const std::string sql = Fill(form, "s", table.Table);
      const std::string where = sql.find(" WHERE EXISTS") == std::string::npos ? " WHERE " : " AND ";
      TRows each;
      for (int id = 1; id <= 10; ++id) {
        const TRows rows = Run(sql + where + "id = " + std::to_string(id));
        each.insert(each.end(), rows.begin(), rows.end());
      }
      SCOPED_TRACE(sql);
      EXPECT_EQ(Run(sql + " ORDER BY id"), each);
    }
  }
  // One answer written out, so that the row-by-row reference is itself
  // checked: equal texts only, case kept; an empty text is stored as
  // NULL and equals nothing.
  EXPECT_EQ(Run("SELECT id, (SELECT COUNT(*) FROM la WHERE la.s = lp.s) FROM lp ORDER BY id"),
            (TRows{"1|2", "2|1", "3|0", "4|1", "5|0", "6|1", "7|2", "8|1", "9|0", "10|0"}));
}

// The plan of a correlated sub-select's scan is kept from one outer row to
// the next while the rows' keys are of one kind, its keys made from each
// row's values. Here the keys come again at once, change, turn NULL and
// back, and find no inner row; each row must get what it gets alone, in
// each form, through every kind of index, none, and over empty tables.
TEST_F(SubselectCases, AKeptScanPlanSeeksEachOuterRowsOwnKey) {
  MakeIndexKinds();
  MakeRepeatingOuterRows();
  const std::vector<std::string> forms = {
      "SELECT id FROM @P WHERE EXISTS (SELECT * FROM @C WHERE @C.@X = @P.@X) ORDER BY id",
      "SELECT id FROM @P WHERE NOT EXISTS (SELECT * FROM @C WHERE @C.@X = @P.@X AND @C.v < 201) ORDER BY id",
      "SELECT id FROM @P WHERE a * 10 IN (SELECT v FROM @C WHERE @C.@X = @P.@X) ORDER BY id",
      "SELECT id, (SELECT COUNT(*) FROM @C WHERE @C.@X = @P.@X) FROM @P ORDER BY id",
      // The aggregates and the shown row a grouping keeps from one opening
      // to the next, and a sub-select inside one reading the outer row.
      "SELECT id, (SELECT MAX(v) FROM @C WHERE @C.@X = @P.@X), (SELECT SUM(v) + COUNT(*) FROM @C WHERE @C.@X = "
      "@P.@X) FROM @P ORDER BY id",
      "SELECT id FROM @P WHERE a < (SELECT MAX(v) FROM @C WHERE @C.@X = @P.@X) ORDER BY id",
      "SELECT id, (SELECT COUNT(*) FROM @C WHERE @C.v IN (SELECT c2.v FROM @C AS c2 WHERE c2.@X = @P.@X AND c2.v > "
      "@P.a)) FROM @P ORDER BY id",
  };
  for (const char* table : {"c", "cx", "cd", "cn", "ce", "cex"}) {
    for (const char* column : kKeys) {
      for (const std::string& form : forms) ExpectEachRowAlone(form, table, column, false, "r", kRepeatRows);
    }
  }
  // One answer written out, so that the row-by-row reference is checked.
  EXPECT_EQ(Run("SELECT id FROM r WHERE EXISTS (SELECT * FROM cx WHERE cx.k = r.k) ORDER BY id"),
            (TRows{"1", "2", "3", "4", "8", "9", "10", "11", "12"}));
}

// A kept condition takes each outer row's key written anew into the key
// it holds. Here the key comes from a column of another type than the one
// sought (a WORD, a FLOAT made whole), converted to the sought column's
// type for every row, as the rows' keys repeat, change, turn NULL and back.
TEST_F(SubselectCases, AKeyOfAnotherTypeIsConvertedAnewForEachOuterRow) {
  MakeIndexKinds();
  MakeRepeatingOuterRows();
  const std::vector<std::string> keys = {"@P.w", "@P.f - 0.5", "@P.b / 3000000000"};
  const std::vector<std::string> forms = {
      "SELECT id, (SELECT COUNT(*) FROM @C WHERE @C.@X = $) FROM @P ORDER BY id",
      "SELECT id FROM @P WHERE NOT EXISTS (SELECT * FROM @C WHERE @C.@X = $) ORDER BY id",
      "SELECT id, (SELECT MAX(v) FROM @C WHERE @C.@X <= $) FROM @P ORDER BY id",
  };
  ExpectEachValueInEachForm(forms, keys, "r", kRepeatRows);
  // One answer written out, so that the row-by-row reference is checked:
  // keys 1 2 2 5 - - 4 2 1 2 5 1 by row.
  EXPECT_EQ(Run("SELECT id, (SELECT COUNT(*) FROM cx WHERE cx.k = r.w) FROM r ORDER BY id"),
            (TRows{"1|1", "2|2", "3|2", "4|1", "5|0", "6|0", "7|0", "8|2", "9|1", "10|2", "11|1", "12|1"}));
}

// A key held by over a thousand inner records: an
// EXISTS probe stops at the key's first record, a condition beside the key
// is tested on the records after it until one passes (here only the last
// record stored passes v = 777), and a count reads them all. Each outer row
// must get what it gets alone, plain, through every kind of index and none.
TEST_F(SubselectCases, AKeyWithManyInnerRecordsIsProbedAndCountedWhole) {
  MakeRepeatingOuterRows();
  const TInnerTable tables[] = {{"cm", nullptr}, {"cmx", ""}, {"cmd", " DESC"}, {"cmn", " NOCASE"}};
  for (const auto& table : tables) {
    MakeInnerTable(table, [&](const std::string& name) {
      Run("INSERT INTO " + name + " SELECT * FROM c");
      for (int i = 0; i < 10; ++i) Run("INSERT INTO " + name + " SELECT * FROM " + name + " WHERE k = 2 AND v = 200");
      Run("INSERT INTO " + name + " VALUES (" + Keys(2, "b") + ", 777)");
    });
  }
  ASSERT_EQ(Run("SELECT COUNT(*) FROM cmx WHERE k = 2"), (TRows{"1026"}));
  const std::vector<std::string> forms = {
      "SELECT id FROM @P WHERE EXISTS (SELECT * FROM @C WHERE @C.@X = @P.@X) ORDER BY id",
      "SELECT id FROM @P WHERE NOT EXISTS (SELECT * FROM @C WHERE @C.@X = @P.@X AND @C.v = 777) ORDER BY id",
      "SELECT id FROM @P WHERE 777 IN (SELECT v FROM @C WHERE @C.@X = @P.@X) ORDER BY id",
      "SELECT id, (SELECT COUNT(*) FROM @C WHERE @C.@X = @P.@X) FROM @P ORDER BY id",
  };
  for (const auto& table : tables) {
    for (const char* column : kKeys) {
      for (const std::string& form : forms) ExpectEachRowAlone(form, table.Name, column, false, "r", kRepeatRows);
      const std::string sql = Fill(forms[1], column, table.Name);
      EXPECT_EQ(Run(Fill(sql, "r")), (TRows{"1", "4", "5", "6", "7", "9", "11", "12"})) << sql;
    }
  }
}

// EXISTS over a range of the outer row's key answers from the first inner
// record that passes, found in key order rather than in stored order, and
// must answer as a count of the same records does. The inner records are
// stored out of key order: key 4 first, then key 2 over a thousand times
// (across leaves) with the only v = 777 last, then 1 and 7 (the last key),
// a NULL key, and a key 3 deleted. The far end (@H) lies two keys up, so
// that a range may hold only the deleted record, begin beyond its end (key
// 4's (4, 6] meets 7 first), or end at the last entry. Beside the range a
// condition rejects the first records met, one is a sub-select the
// sub-select's own node tests (its rows must be tested one by one in their
// order), and an equality meets a key's many records. Through every kind of
// index and none, each outer row in and out of key order, NULLs among them.
TEST_F(SubselectCases, AnExistsOverARangeAnswersAsACountOfItsRecords) {
  MakeRepeatingOuterRows();
  const TInnerTable tables[] = {{"cg", nullptr}, {"cgx", ""}, {"cgd", " DESC"}, {"cgn", " NOCASE"}};
  for (const auto& table : tables) {
    MakeInnerTable(table, [&](const std::string& name) {
      Run("INSERT INTO " + name + " VALUES (" + Keys(4, "d") + ", 400)");
      Run("INSERT INTO " + name + " VALUES (" + Keys(2, "b") + ", 200)");
      for (int i = 0; i < 10; ++i) Run("INSERT INTO " + name + " SELECT * FROM " + name + " WHERE k = 2");
      Run("INSERT INTO " + name + " VALUES (" + Keys(2, "b") + ", 777)");
      for (const auto& row : {std::pair{1, "a"}, std::pair{7, "g"}, std::pair{-1, ""}, std::pair{3, "c"}})
        Run("INSERT INTO " + name + " VALUES (" + Keys(row.first, row.second) + ", " +
            std::to_string(row.first * 100) + ")");
      Run("DELETE FROM " + name + " WHERE k = 3");
    });
  }
  ASSERT_EQ(Run("SELECT COUNT(*) FROM cgx WHERE k = 2"), (TRows{"1025"}));
  const std::string letters = "CASE @P.@X WHEN 'a' THEN 'c' WHEN 'b' THEN 'd' WHEN 'd' THEN 'f' ELSE 'g' END";
  const struct {
    const char* Column;
    std::string High;
  } ends[] = {{"k", "@P.k + 2"}, {"s", letters},         {"d", "@P.d + 2"},      {"t", letters},
              {"u", letters},     {"b", "@P.b + 6000000000"}, {"f", "@P.f + 2"}, {"w", "@P.w + 2"}};
  // Each condition, asked with EXISTS and NOT EXISTS, against a count.
  const std::vector<std::string> conditions = {
      "@C.@X > @P.@X AND @C.@X <= @H",
      "@C.@X >= @P.@X AND @C.@X < @H",
      "@C.@X > @P.@X AND @C.@X <= @H AND @C.v = 777",
      "@C.@X >= @P.@X AND @C.@X <= @H AND @C.v > 500",
      "@C.@X <= @H AND @C.@X >= @P.@X AND @C.v IN (SELECT n * 400 FROM o)",
      "@C.@X = @P.@X AND @C.v = 777",
  };
  auto place = [](std::string Text, const std::string& Mark, const std::string& By) {
    for (size_t at = Text.find(Mark); at != std::string::npos; at = Text.find(Mark, at + By.size()))
      Text.replace(at, Mark.size(), By);
    return Text;
  };
  for (const auto& end : ends) {
    for (const std::string& condition : conditions) {
      for (const auto& table : tables) {
        const std::string where = Fill(Fill(place(condition, "@H", end.High), end.Column, table.Name), "r");
        const std::string inner = std::string("(SELECT * FROM ") + table.Name + " WHERE " + where + ")";
        const std::string count = std::string("(SELECT COUNT(*) FROM ") + table.Name + " WHERE " + where + ")";
        SCOPED_TRACE(where);
        EXPECT_EQ(Run("SELECT id FROM r WHERE EXISTS " + inner + " ORDER BY id"),
                  Run("SELECT id FROM r WHERE " + count + " > 0 ORDER BY id"));
        EXPECT_EQ(Run("SELECT id FROM r WHERE NOT EXISTS " + inner + " ORDER BY id"),
                  Run("SELECT id FROM r WHERE " + count + " = 0 ORDER BY id"));
      }
    }
  }
  // Answers written out, so that the count is checked: keys 1 2 2 5 - - 4 2
  // 1 2 5 1 by row.
  EXPECT_EQ(Run("SELECT id FROM r WHERE EXISTS (SELECT * FROM cgx WHERE cgx.k > r.k AND cgx.k <= r.k + 2) ORDER BY id"),
            (TRows{"1", "2", "3", "4", "8", "9", "10", "11", "12"}));
  EXPECT_EQ(Run("SELECT id FROM r WHERE EXISTS (SELECT * FROM cgn WHERE cgn.s > r.s AND cgn.s <= " +
                Fill(Fill(letters, "s", "cgn"), "r") + " AND cgn.v = 777) ORDER BY id"),
            (TRows{"1", "9", "12"}));
  EXPECT_EQ(Run("SELECT id FROM r WHERE EXISTS (SELECT * FROM cgd WHERE cgd.d <= r.d + 2 AND cgd.d >= r.d AND cgd.v IN "
                "(SELECT n * 400 FROM o)) ORDER BY id"),
            (TRows{"2", "3", "7", "8", "10"}));
}

// A statement that changes the table its own correlated sub-select reads,
// row by row: the sub-select, opened again for each row, reads the records
// the rows before changed or deleted. Each case's answer holds whatever
// order the rows come in: a row changed matches itself again (key 2's two
// records both end raised once), and the lower of key 2's two records goes
// whichever is read first. Through an index on the key and without one.
TEST_F(SubselectCases, ARecordChangedOrDeletedBetweenOuterRowsIsReadAsItThenIs) {
  const struct {
    const char* Change;  // @C the table changed, @X its key column
    TRows Left;          // v of the records left, in order
  } cases[] = {
      {"UPDATE @C SET v = v + 1 WHERE EXISTS (SELECT * FROM @C AS c2 WHERE c2.@X = @C.@X AND c2.v = @C.v)",
       {"-", "101", "201", "202", "300"}},
      {"DELETE FROM @C WHERE EXISTS (SELECT * FROM @C AS c2 WHERE c2.@X = @C.@X AND c2.v > @C.v)",
       {"-", "100", "201", "300"}},
      {"UPDATE @C SET v = (SELECT COUNT(*) FROM @C AS c2 WHERE c2.@X = @C.@X) WHERE v IS NOT NULL",
       {"-", "0", "1", "2", "2"}},
  };
  const std::string columns =
      " (k INTEGER, s VARCHAR(10), d DATE, t VARCHAR(10), u VARCHAR(10), b LARGEINT, f FLOAT, w WORD, v INTEGER)";
  for (const auto& c : cases) {
    for (const bool indexed : {false, true}) {
      for (const char* column : kKeys) {
        Run("CREATE TABLE cw" + columns);
        Run("INSERT INTO cw SELECT * FROM c");
        if (indexed) Run(std::string("CREATE INDEX cw_") + column + " ON cw (" + column + ")");
        const std::string sql = Fill(c.Change, column, "cw");
        SCOPED_TRACE(sql + (indexed ? " (indexed)" : ""));
        Run(sql);
        EXPECT_EQ(Run("SELECT v FROM cw ORDER BY v"), c.Left);
        Run("DROP TABLE cw");
      }
    }
  }
}

// A correlated sub-select over a range of the outer row's key keeps its
// plan from row to row with both ends made anew. The far end (@H) is the
// key itself in rows with a <= 25 and a wider value of the key's type in
// the others, so that it changes while the near end stays (rows 1 to 3),
// and the same ends read the other way round make a reversed range. The
// keys turn NULL and back, find no inner row, and one end is a constant
// in some forms. Each row must get what it gets alone, through every kind
// of index, none, and over empty tables.
TEST_F(SubselectCases, AKeptRangePlanReadsBothEndsOfEachOuterRow) {
  MakeIndexKinds();
  Run("CREATE TABLE g (id INTEGER, k INTEGER, s VARCHAR(10), d DATE, t VARCHAR(20), u VARCHAR(4), "
      "b LARGEINT, f FLOAT, w WORD, a INTEGER)");
  const struct {
    int Key;
    const char* Text;
    const char* A;
  } rows[] = {{1, "a", "10"}, {1, "a", "30"}, {1, "a", "10"}, {2, "b", "30"}, {2, "b", "30"}, {-1, "", "30"},
              {2, "b", "10"}, {5, "e", "30"}, {1, "a", "NULL"}, {4, "d", "30"}, {-1, "", "10"}, {1, "a", "30"}};
  const int count = static_cast<int>(std::size(rows));
  for (int i = 0; i < count; ++i)
    Run("INSERT INTO g VALUES (" + std::to_string(i + 1) + ", " + Keys(rows[i].Key, rows[i].Text) + ", " +
        rows[i].A + ")");
  // Per key column: the wider far end, and a constant between the inner keys.
  const struct {
    const char* Column;
    const char* Wide;
    const char* Constant;
  } ends[] = {{"k", "@P.k + 2", "3"},      {"s", "@P.s || 'z'", "'c'"}, {"d", "@P.d + 2", "3"},
              {"t", "@P.t || 'z'", "'c'"}, {"u", "'c'", "'c'"},          {"b", "@P.b + 4000000000", "9000000000"},
              {"f", "@P.f + 1.75", "3.5"}, {"w", "@P.w + 2", "3"}};
  const std::vector<std::string> forms = {
      "SELECT id FROM @P WHERE EXISTS (SELECT * FROM @C WHERE @C.@X > @P.@X AND @C.@X <= @H) ORDER BY id",
      "SELECT id FROM @P WHERE NOT EXISTS (SELECT * FROM @C WHERE @C.@X >= @P.@X AND @C.@X < @H) ORDER BY id",
      "SELECT id, (SELECT COUNT(*) FROM @C WHERE @C.@X >= @P.@X AND @C.@X <= @H) FROM @P ORDER BY id",
      "SELECT id, (SELECT SUM(v) FROM @C WHERE @C.@X <= @H AND @C.@X > @P.@X) FROM @P ORDER BY id",
      "SELECT id, (SELECT COUNT(*) FROM @C WHERE @C.@X >= @H AND @C.@X <= @P.@X) FROM @P ORDER BY id",
      "SELECT id, (SELECT MAX(v) FROM @C WHERE @C.@X >= @P.@X AND @C.@X < @K) FROM @P ORDER BY id",
      "SELECT id, (SELECT COUNT(*) FROM @C WHERE @C.@X > @K AND @C.@X <= @H) FROM @P ORDER BY id",
  };
  auto place = [](std::string Text, const std::string& Mark, const std::string& By) {
    for (size_t at = Text.find(Mark); at != std::string::npos; at = Text.find(Mark, at + By.size()))
      Text.replace(at, Mark.size(), By);
    return Text;
  };
  for (const auto& end : ends) {
    const std::string far = std::string("CASE WHEN @P.a > 25 THEN ") + end.Wide + " ELSE @P." + end.Column + " END";
    for (const std::string& form : forms) {
      const std::string sql = place(place(form, "@H", far), "@K", end.Constant);
      for (const char* table : {"c", "cx", "cd", "cn", "ce", "cex"})
        ExpectEachRowAlone(sql, table, end.Column, false, "g", count);
    }
  }
  // Answers written out, so that the row-by-row reference is checked: the
  // far end moves from 1 to 3 and back while the near end stays at 1.
  EXPECT_EQ(Run("SELECT id, (SELECT COUNT(*) FROM cx WHERE cx.k >= g.k AND cx.k <= "
                "CASE WHEN g.a > 25 THEN g.k + 2 ELSE g.k END) FROM g WHERE id <= 5 ORDER BY id"),
            (TRows{"1|1", "2|3", "3|1", "4|2", "5|2"}));
  EXPECT_EQ(Run("SELECT id, (SELECT COUNT(*) FROM cx WHERE cx.k >= CASE WHEN g.a > 25 THEN g.k + 2 ELSE g.k END "
                "AND cx.k <= g.k) FROM g WHERE id <= 5 ORDER BY id"),
            (TRows{"1|1", "2|0", "3|1", "4|0", "5|0"}));
}

// A key computed from the outer row that raises for one row (0 divided by
// zero in row 2) makes no key for that row: its scan is left to the other
// conditions, which here reject every inner record before the key is
// compared, so the row matches nothing and the statement goes on; the rows
// after it are sought with their own keys again. In the equality and the
// range forms, through every kind of index and none.
TEST_F(SubselectCases, AnOuterKeyThatRaisesForOneRowLeavesThatRowToTheOtherConditions) {
  MakeIndexKinds();
  const std::string key = "@P.@X + 0 / (@P.id - 2)";
  const std::vector<std::string> forms = {
      "SELECT id FROM @P WHERE EXISTS (SELECT * FROM @C WHERE @P.id <> 2 AND @C.@X = " + key + ") ORDER BY id",
      "SELECT id, (SELECT COUNT(*) FROM @C WHERE @P.id <> 2 AND @C.@X >= @P.@X AND @C.@X <= " + key +
          ") FROM @P ORDER BY id",
  };
  for (const char* table : {"c", "cx", "cd", "cn"}) {
    for (const char* column : {"k", "d", "b", "f", "w"}) {
      for (const std::string& form : forms) {
        const std::string sql = Fill(Fill(form, column, table), "p");
        SCOPED_TRACE(sql);
        const TRows expected = form == forms[0] ? TRows{"1", "5"} : TRows{"1|1", "2|0", "3|0", "4|0", "5|2"};
        EXPECT_EQ(Run(sql), expected);
      }
    }
  }
  EXPECT_TRUE(RaisesKDXError([&] { Run("SELECT id, 0 / (id - 2) FROM p"); }, 30128,
                             testing::Coded("Division error: Division by zero", 30128)));
}

// A key over two columns, both equal to the outer row's values, is sought
// with both: the kept plan's key is made again whole for each row, its
// second column too, and a NULL in either drops it.
TEST_F(SubselectCases, AKeptPlanOverTwoKeyColumnsSeeksBothOfEachRow) {
  MakeRepeatingOuterRows();
  for (const char* table : {"cv", "cvd"}) {
    Run(std::string("CREATE TABLE ") + table +
        " (k INTEGER, s VARCHAR(10), d DATE, t VARCHAR(10), u VARCHAR(10), b LARGEINT, f FLOAT, w WORD, v INTEGER)");
    Run(std::string("INSERT INTO ") + table + " SELECT * FROM c");
    const std::string kind = std::string(table) == "cvd" ? " DESC" : "";
    for (const char* column : kKeys)
      Run(std::string("CREATE INDEX ") + table + "_" + column + " ON " + table + " (" + column + kind + ", v" + kind +
          ")");
  }
  const std::vector<std::string> forms = {
      "SELECT id FROM @P WHERE EXISTS (SELECT * FROM @C WHERE @C.@X = @P.@X AND @C.v = @P.a * 10) ORDER BY id",
      "SELECT id, (SELECT COUNT(*) FROM @C WHERE @C.v = @P.a * 10 AND @C.@X = @P.@X) FROM @P ORDER BY id",
  };
  for (const char* table : {"cv", "cvd"}) {
    for (const char* column : kKeys) {
      for (const std::string& form : forms) ExpectEachRowAlone(form, table, column, false, "r", kRepeatRows);
      const std::string sql = Fill(forms[0], column, table);
      EXPECT_EQ(Run(Fill(sql, "r")), (TRows{"1", "2", "3", "9", "10", "12"})) << sql;
    }
  }
}

// An uncorrelated IN is read once and then searched: its texts compare with
// case, a NULL among its rows leaves a value it lacks unknown, and numbers
// of another type compare after the usual conversions.
TEST_F(SubselectCases, AnUncorrelatedInAnswersAsItsRowsCompare) {
  ExpectRows(
      {
          {"SELECT id FROM p WHERE UPPER(s) IN (SELECT s FROM @C)", {}},
          {"SELECT id FROM p WHERE s IN (SELECT LOWER(UPPER(s)) FROM @C) ORDER BY id", {"1", "2", "5"}},
          {"SELECT id FROM p WHERE s NOT IN (SELECT s FROM @C WHERE s IS NOT NULL) ORDER BY id", {"4"}},
          {"SELECT id FROM p WHERE k NOT IN (SELECT k FROM @C WHERE k > 1) ORDER BY id", {"1", "4"}},
          {"SELECT id FROM p WHERE k IN (SELECT v - 99 FROM @C) ORDER BY id", {"1"}},
          {"SELECT id FROM p WHERE a IN (SELECT v / 10.0 FROM @C) ORDER BY id", {"1", "2", "3"}},
          {"SELECT id FROM p WHERE a + 0.5 IN (SELECT v FROM @C) ORDER BY id", {}},
          {"SELECT id FROM p WHERE @X IN (SELECT @X FROM @C WHERE v > 200) ORDER BY id", {"2", "5"}},
      },
      {"c", "cx"});
}

// EXISTS chains and scalar sub-selects nested Depth levels, the innermost
// reading the outermost row.
std::string NestedExists(int32_t Depth) {
  std::string sql = "SELECT id FROM p WHERE EXISTS (";
  std::string close;
  for (int32_t level = 1; level <= Depth; ++level) {
    const std::string name = "q" + std::to_string(level);
    const std::string above = level == 1 ? "p" : "q" + std::to_string(level - 1);
    sql += "SELECT * FROM @C AS " + name + " WHERE " + name + ".@X = " + above + ".@X";
    if (level < Depth) sql += " AND EXISTS (";
    close += ")";
  }
  return sql + close + " ORDER BY id";
}

std::string NestedScalar(int32_t Depth) {
  std::string sql = "SELECT id, ";
  for (int32_t level = 1; level < Depth; ++level) sql += "(SELECT ";
  sql += "(SELECT MAX(v) FROM @C WHERE @C.@X = p.@X)";
  for (int32_t level = Depth - 1; level >= 1; --level) sql += " FROM o AS o" + std::to_string(level) + ")";
  return sql + " FROM p ORDER BY id";
}

TEST_F(SubselectCases, NestingDeepReadsTheRightRows) {
  for (int32_t depth : {1, 2, 3, 16, 31}) {
    ExpectRows({{NestedExists(depth), {"1", "2", "5"}}, {NestedScalar(depth), {"1|100", "2|201", "3|-", "4|-", "5|201"}}},
               {"c", "cx"});
  }
}

// Scalar sub-selects nested Depth levels in a SUM, each level reading the
// row of the level just outside it (the innermost gives that row's b).
std::string ChainedScalar(int32_t Depth, const std::string& Table) {
  std::string sql = "t" + std::to_string(Depth) + ".b";
  for (int32_t level = Depth; level >= 1; --level) {
    const std::string name = "t" + std::to_string(level), above = "t" + std::to_string(level - 1);
    sql = "(SELECT " + sql + " FROM " + Table + " AS " + name + " WHERE " + name + ".a = " + above + ".a)";
  }
  return "SELECT SUM(" + sql + ") FROM " + Table + " AS t0";
}

// Planning such a chain once per level, not once per level per level
// around it, lets ten and twelve levels run over ten rows and over none.
TEST_F(SubselectCases, ChainsTenAndTwelveDeepAnswerOverTenRowsAndNone) {
  Run("CREATE TABLE ten (a INTEGER, b INTEGER)");
  Run("CREATE TABLE nothing (a INTEGER, b INTEGER)");
  for (int a = 1; a <= 10; ++a) Run("INSERT INTO ten VALUES (" + std::to_string(a) + ", " + std::to_string(a * 10) + ")");
  for (int32_t depth : {10, 12}) {
    EXPECT_EQ(Run(ChainedScalar(depth, "ten")), TRows{"550"}) << depth;
    EXPECT_EQ(Run(ChainedScalar(depth, "nothing")), TRows{"-"}) << depth;
  }
}

// ROWNUM inside a sub-select opened again per outer row numbers that
// row's own reading from 1, as it does over the row alone: in the filter
// (each row's first matches) and in an aggregate.
TEST_F(SubselectCases, ARowNumberCountsFromOneForEachOuterRow) {
  MakeIndexKinds();
  ExpectRows(
      {
          {"SELECT id, (SELECT COUNT(*) FROM @C WHERE @C.@X = p.@X AND ROWNUM <= 1) FROM p ORDER BY id",
           {"1|1", "2|1", "3|0", "4|0", "5|1"}},
          {"SELECT id, (SELECT MAX(v) FROM @C WHERE @C.@X = p.@X AND ROWNUM <= 2) FROM p ORDER BY id",
           {"1|100", "2|201", "3|-", "4|-", "5|201"}},
          {"SELECT id FROM p WHERE EXISTS (SELECT * FROM @C WHERE @C.@X = p.@X AND ROWNUM = 1) ORDER BY id",
           {"1", "2", "5"}},
          {"SELECT id, (SELECT MAX(ROWNUM) FROM @C WHERE @C.@X = p.@X) FROM p ORDER BY id",
           {"1|1", "2|2", "3|-", "4|-", "5|2"}},
          // Shown as a column of its own, computed or not.
          {"SELECT id, (SELECT TOP 1 ROWNUM FROM @C WHERE @C.@X = p.@X) FROM p ORDER BY id",
           {"1|1", "2|1", "3|-", "4|-", "5|1"}},
          {"SELECT id, (SELECT TOP 1 ROWNUM * 10 + 1 FROM @C WHERE @C.@X = p.@X) FROM p ORDER BY id",
           {"1|11", "2|11", "3|-", "4|-", "5|11"}},
          {"SELECT id FROM p WHERE 1 IN (SELECT ROWNUM FROM @C WHERE @C.@X = p.@X) ORDER BY id", {"1", "2", "5"}},
      },
      {"c", "cx", "cd", "cn"});
  for (const char* table : {"c", "cx"})
    ExpectEachRowAlone("SELECT id, (SELECT COUNT(*) FROM @C WHERE @C.@X >= @P.@X AND ROWNUM <= 2) FROM @P ORDER BY id",
                       table, "k");
}

// A sub-select opened again per row finds the enclosing row's column anew
// in each enclosing node as it then is, where that node is a derived
// table's, a join's, or a sub-select's that is itself opened again per row
// around it (its columns put back each time), and where a sub-select in a
// derived table is built afresh with the tree around it: each row gets what
// it gets alone, through every kind of index, none, and empty tables.
TEST_F(SubselectCases, TheEnclosingColumnIsFoundInEachEnclosingNodeAsItThenIs) {
  MakeIndexKinds();
  const std::vector<std::string> forms = {
      "SELECT d.id, d.n FROM (SELECT id, (SELECT COUNT(*) FROM @C WHERE @C.@X = @P.@X) AS n FROM @P) d "
      "ORDER BY d.id",
      "SELECT id FROM (SELECT id, @X FROM @P) d WHERE EXISTS (SELECT * FROM @C WHERE @C.@X = d.@X) ORDER BY id",
      "SELECT id FROM (SELECT DISTINCT id, @X FROM @P) d WHERE 0 < (SELECT COUNT(*) FROM @C WHERE @C.@X = d.@X) "
      "ORDER BY id",
      "SELECT @P.id, o.n FROM @P LEFT JOIN o ON o.n = (SELECT COUNT(*) FROM @C WHERE @C.@X = @P.@X) ORDER BY @P.id",
      "SELECT id FROM @P WHERE EXISTS (SELECT * FROM o WHERE EXISTS (SELECT * FROM @C WHERE @C.@X = @P.@X)) "
      "ORDER BY id",
      "SELECT id, (SELECT MAX((SELECT MIN(v) FROM @C WHERE @C.@X = @P.@X AND @C.v >= o.n)) FROM o) FROM @P "
      "ORDER BY id",
  };
  for (const char* table : {"c", "cx", "cd", "cn", "ce", "cex"}) {
    for (const char* column : kKeys) {
      for (const std::string& form : forms) ExpectEachRowAlone(form, table, column);
    }
  }
}

// Where the enclosing node has children of its own (a group, its select
// list or HAVING, or the scope of a sub-select nested in another), the
// column found there last is taken again only while that node and its
// children are as they were: each row gets what it gets alone, through
// every kind of index, none, and empty tables.
TEST_F(SubselectCases, AGroupOrScopeAroundGivesEachRowItsOwnValue) {
  MakeIndexKinds();
  const std::vector<std::string> forms = {
      "SELECT id, (SELECT COUNT(*) FROM @C WHERE @C.@X = @P.@X) FROM @P GROUP BY id, @X ORDER BY id",
      "SELECT id, MAX((SELECT MAX(v) FROM @C WHERE @C.@X = @P.@X)) FROM @P GROUP BY id ORDER BY id",
      "SELECT id, COUNT(*) FROM @P GROUP BY id, @X HAVING COUNT(*) <= (SELECT COUNT(*) FROM @C WHERE @C.@X = @P.@X) "
      "ORDER BY id",
      "SELECT id, (SELECT MAX(v) FROM @C WHERE @C.@X = @P.@X AND @C.v > (SELECT COUNT(*) + 199 FROM o WHERE o.n < "
      "@P.id)) FROM @P ORDER BY id",
      "SELECT id, (SELECT (SELECT MIN(v) FROM @C WHERE @C.@X = @P.@X AND @C.v > o.n) FROM o) FROM @P ORDER BY id",
  };
  for (const char* table : {"c", "cx", "cd", "cn", "ce", "cex"}) {
    for (const char* column : kKeys) {
      for (const std::string& form : forms) ExpectEachRowAlone(form, table, column);
    }
  }
}

// A sub-select shown as a column takes its column's type and size, however
// the enclosing query asks for them (the type first, then the size, from
// one planning): VARCHAR of two lengths, INTEGER, DATE, LARGEINT, FLOAT and
// WORD, correlated or not, over an empty table too.
TEST_F(SubselectCases, AShownSubselectTakesItsColumnsTypeAndSize) {
  // The type and size of the result's last shown column.
  auto lastColumn = [&](const std::string& Sql) {
    TKDXQuery query;
    query.SetDatabaseName("S");
    query.SetSQL(Sql);
    query.ExecSQL();
    return LastShownColumn(*query.ResultRows());
  };
  for (const char* table : {"c", "cx", "ce"}) {
    for (const char* column : {"s", "t", "k", "d", "b", "f", "w"}) {
      const auto expected = lastColumn(Fill("SELECT v, @X FROM @C", column, table));
      for (const char* form : {"SELECT id, (SELECT @X FROM @C WHERE v = 100) AS x FROM p",
                               "SELECT id, (SELECT @C.@X FROM @C WHERE @C.v = 100 AND @C.k = p.k) AS x FROM p"}) {
        const std::string sql = Fill(form, column, table);
        SCOPED_TRACE(sql);
        EXPECT_EQ(lastColumn(sql), expected);
      }
    }
  }
}

// A sub-select's computed column is given in its declared type and size
// without copying its row into a result table; it must read as the copy
// gives it. The same sub-select with DISTINCT, which still copies its one
// row, is the reference: each aggregate (COUNT 0 and SUM NULL over an empty
// set among them) and expressions over them, shown, turned into text,
// tested for NULL, compared and summed, under EXISTS (which reads no
// column, yet a column that fails fails it), over each key type, each index
// kind, empty tables and outer keys that repeat, are NULL or match nothing.
TEST_F(SubselectCases, AComputedColumnReadsAsItsCopiedRowWould) {
  MakeIndexKinds();
  MakeRepeatingOuterRows();
  const char* const values[] = {"COUNT(*)",        "COUNT(@C.@X)",   "SUM(v)",
                                "MIN(@C.@X)",      "MAX(@C.@X)",     "AVG(v)",
                                "AVG(@C.f)",       "SUM(@C.b)",      "MAX(v) + 0.5",
                                "MAX(@C.s) || MAX(@C.t)", "COALESCE(MAX(@C.@X), MIN(@C.@X))", "COUNT(*) * 3000000000",
                                "MAX(@C.@X) * 2",  "CAST(MAX(@C.s) AS INTEGER)"};
  const char* const forms[] = {
      "SELECT r.id, (SELECT %E FROM @C WHERE @C.@X = r.@X) FROM r ORDER BY r.id",
      "SELECT r.id, (SELECT %E FROM @C WHERE @C.@X = r.@X) || '' FROM r ORDER BY r.id",
      "SELECT r.id FROM r WHERE (SELECT %E FROM @C WHERE @C.@X = r.@X) IS NULL ORDER BY r.id",
      "SELECT r.id FROM r WHERE EXISTS (SELECT %E FROM @C WHERE @C.@X = r.@X) ORDER BY r.id",
      "SELECT COUNT(*), SUM((SELECT %E FROM @C WHERE @C.@X = r.@X)) FROM r WHERE r.a / 100 < (SELECT %E FROM @C "
      "WHERE @C.@X = r.@X)",
  };
  // The rows, or the error without the names made up for temporary tables.
  auto outcome = [&](const std::string& Sql) {
    try {
      return Run(Sql);
    } catch (const Exception& e) {
      std::string message = e.what();
      for (size_t open; (open = message.find('{')) != std::string::npos;)
        message.erase(open, message.find('}', open) + 1 - open);
      return TRows{"failed: " + message};
    }
  };
  auto with = [](std::string Form, const std::string& Value) {
    for (size_t at; (at = Form.find("%E")) != std::string::npos;) Form.replace(at, 2, Value);
    return Form;
  };
  for (const char* table : {"c", "cx", "cd", "cn", "ce", "cex"}) {
    for (const char* column : kKeys) {
      for (const char* value : values) {
        for (const char* form : forms) {
          const std::string sql = Fill(with(form, value), column, table);
          SCOPED_TRACE(sql);
          EXPECT_EQ(outcome(sql), outcome(Fill(with(form, std::string("DISTINCT ") + value), column, table)));
        }
      }
    }
  }
}

// An outer join keeps its ON to check each pair when it runs; where that
// ON reads the enclosing row (also from inside a derived table), the
// sub-select reads each outer row's value there, not the first row's (also
// with ROWNUM in the ON).
TEST_F(SubselectCases, AnOuterJoinConditionReadsEachOuterRow) {
  MakeIndexKinds();
  const std::vector<std::string> tables{"c", "cx", "cd", "cn"};
  ExpectRows(
      {
          {"SELECT id, (SELECT COUNT(@C.v) FROM o LEFT JOIN @C ON @C.@X = p.@X) FROM p ORDER BY id",
           {"1|1", "2|2", "3|0", "4|0", "5|2"}},
          {"SELECT id FROM p WHERE EXISTS (SELECT * FROM @C RIGHT JOIN o ON @C.@X = p.@X WHERE @C.v > 100) ORDER BY id",
           {"2", "5"}},
          {"SELECT id FROM p WHERE @X IN (SELECT @C.@X FROM o LEFT JOIN @C ON @C.@X = p.@X) ORDER BY id",
           {"1", "2", "5"}},
          {"SELECT id FROM p WHERE 150 < (SELECT MAX(@C.v) FROM o LEFT JOIN @C ON @C.@X = p.@X) ORDER BY id",
           {"2", "5"}},
          {"SELECT id, (SELECT COUNT(d.v) FROM (SELECT @C.v FROM o LEFT JOIN @C ON @C.@X = p.@X) AS d) FROM p ORDER BY id",
           {"1|1", "2|2", "3|0", "4|0", "5|2"}},
      },
      tables);
  for (const std::string& table : tables) {
    for (const char* column : kKeys) {
      for (const char* sql :
           {"SELECT id FROM @P WHERE EXISTS (SELECT * FROM o LEFT JOIN @C ON @C.@X = @P.@X WHERE @C.v IS NOT NULL) "
            "ORDER BY id",
            "SELECT id, (SELECT COUNT(@C.v) FROM o LEFT JOIN @C ON @C.@X = @P.@X AND ROWNUM <= 1) FROM @P ORDER BY id",
            "SELECT id, (SELECT COUNT(*) FROM o FULL JOIN @C ON @C.@X = @P.@X) FROM @P ORDER BY id",
            "SELECT id, (SELECT COUNT(o.n) FROM @C LEFT JOIN o ON o.n = 1 AND ROWNUM <= 1 WHERE @C.@X = @P.@X) "
            "FROM @P ORDER BY id"})
        ExpectEachRowAlone(sql, table, column);
    }
  }
}

// A column found nowhere in an outer join's ON fails when the join opens,
// in a sub-select of WHERE or of the select list alike.
TEST_F(SubselectCases, AnOuterJoinConditionNamingNoColumnFailsAsTheJoinOpens) {
  const struct {
    const char* Sql;
    const char* Message;
  } cases[] = {
      {"SELECT id FROM p WHERE EXISTS (SELECT * FROM o LEFT JOIN c ON c.zz = o.n)", "Field 'c.zz' not found"},
      {"SELECT id FROM p WHERE k IN (SELECT c.k FROM o LEFT JOIN c ON c.k = p.zz)", "Field 'p.zz' not found"},
      {"SELECT id, (SELECT COUNT(*) FROM o LEFT JOIN c ON c.zz = p.k) FROM p", "Field 'c.zz' not found"},
  };
  for (const auto& c : cases)
    EXPECT_TRUE(RaisesKDXError([&] { Run(c.Sql); }, 30197, testing::Coded(c.Message, 30197))) << c.Sql;
}

// A database file made with the given statements and closed again, so
// that a forked peer inherits no open database of it; the caller opens it.
std::unique_ptr<TKDXDatabase> CreateClosedDatabase(const char* Name, const std::string& File,
                                                   std::initializer_list<const char*> Statements) {
  auto database = testing::NewDatabase(Name, File);
  for (const char* sql : Statements) RunQueryRows(Name, sql);
  database->Close();
  return database;
}

// Another process's write to the inner table between two statements of one
// query component is seen by the second: the correlated sub-select's scan
// keeps no plan or key from the first that the write makes wrong, whether
// rows come, go, or a key column's index is read in another order.
TEST(SubselectWrites, AnotherProcesssWriteBetweenTwoStatementsIsSeen) {
  TKDXEngineScope engine;
  testing::TempDir dir;
  const std::string file = dir.File("w.kdx");
  auto database = CreateClosedDatabase(
      "W", file,
      {"CREATE TABLE p (id INTEGER, k INTEGER, s VARCHAR(10))", "INSERT INTO p VALUES (1, 1, 'a')",
       "INSERT INTO p VALUES (2, 2, 'b')", "INSERT INTO p VALUES (3, NULL, NULL)", "INSERT INTO p VALUES (4, 4, 'd')",
       "INSERT INTO p VALUES (5, 2, 'b')", "CREATE TABLE cx (k INTEGER, s VARCHAR(10), v INTEGER)",
       "CREATE INDEX cx_k ON cx (k)", "CREATE INDEX cx_s ON cx (s DESC)", "INSERT INTO cx VALUES (1, 'a', 100)",
       "INSERT INTO cx VALUES (2, 'b', 200)"});
  testing::PeerProcess peer([file](char Op, int64_t) -> char {
    static std::unique_ptr<testing::TPeerDatabase> peerDatabase;
    if (Op == 'o') {
      peerDatabase = std::make_unique<testing::TPeerDatabase>("PeerDb", file, std::vector<std::string>{});
      return 'y';
    }
    if (Op == 'w') {
      RunQueryRows("PeerDb", "INSERT INTO cx VALUES (4, 'd', 400)");
      RunQueryRows("PeerDb", "DELETE FROM cx WHERE k = 1");
      return 'y';
    }
    return '?';
  });
  database->SetMultiUser(true);
  database->Open();
  ASSERT_EQ(peer.Ask('o'), 'y');
  const struct {
    const char* Sql;
    TRows Before, After;
  } cases[] = {
      {"SELECT id FROM p WHERE EXISTS (SELECT * FROM cx WHERE cx.k = p.k) ORDER BY id", {"1", "2", "5"},
       {"2", "4", "5"}},
      {"SELECT id FROM p WHERE EXISTS (SELECT * FROM cx WHERE cx.s = p.s) ORDER BY id", {"1", "2", "5"},
       {"2", "4", "5"}},
      {"SELECT id FROM p WHERE NOT EXISTS (SELECT * FROM cx WHERE cx.k = p.k) ORDER BY id", {"3", "4"}, {"1", "3"}},
      {"SELECT id FROM p WHERE k IN (SELECT k FROM cx WHERE cx.s = p.s) ORDER BY id", {"1", "2", "5"},
       {"2", "4", "5"}},
      {"SELECT id, (SELECT COUNT(*) FROM cx WHERE cx.k = p.k) FROM p ORDER BY id",
       {"1|1", "2|1", "3|0", "4|0", "5|1"}, {"1|0", "2|1", "3|0", "4|1", "5|1"}},
  };
  std::vector<std::unique_ptr<TKDXQuery>> queries;
  auto rowsOf = [](TKDXQuery& Query) {
    Query.ExecSQL();
    return ResultRowTexts(Query);
  };
  for (const auto& c : cases) {
    queries.push_back(std::make_unique<TKDXQuery>());
    queries.back()->SetDatabaseName("W");
    queries.back()->SetSQL(c.Sql);
    EXPECT_EQ(rowsOf(*queries.back()), c.Before) << c.Sql;
  }
  ASSERT_EQ(peer.Ask('w'), 'y');
  for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(rowsOf(*queries[i]), cases[i].After) << cases[i].Sql;
  EXPECT_EQ(peer.Finish(), 0);
}

// Another process's records of a transaction it has not committed are not
// seen by an EXISTS over a range that holds nothing else (key 3), nor do
// they hide the record beyond them (key 4); once it rolls back, nothing
// has changed.
TEST(SubselectWrites, AnotherProcesssUncommittedRecordsAreNotSeenByARangeProbe) {
  TKDXEngineScope engine;
  testing::TempDir dir;
  const std::string file = dir.File("u.kdx");
  auto database = CreateClosedDatabase(
      "U", file,
      {"CREATE TABLE p (id INTEGER, k INTEGER)", "INSERT INTO p VALUES (1, 1)", "INSERT INTO p VALUES (2, 2)",
       "INSERT INTO p VALUES (3, 3)", "CREATE TABLE cx (k INTEGER, v INTEGER)", "INSERT INTO cx VALUES (4, 400)",
       "INSERT INTO cx VALUES (1, 100)", "CREATE INDEX cx_k ON cx (k)"});
  testing::PeerProcess peer([file](char Op, int64_t) -> char {
    static std::unique_ptr<testing::TPeerDatabase> peerDatabase;
    try {
      if (Op == 'o') {
        peerDatabase = std::make_unique<testing::TPeerDatabase>("PeerU", file, std::vector<std::string>{});
        return 'y';
      }
      if (Op == 'w') {
        peerDatabase->Database().StartTransaction();
        RunQueryRows("PeerU", "INSERT INTO cx VALUES (3, 300)");
        RunQueryRows("PeerU", "INSERT INTO cx VALUES (2, 777)");
        return 'y';
      }
      if (Op == 'r') {
        peerDatabase->Database().Rollback();
        return 'y';
      }
    } catch (const std::exception& e) {
      fprintf(stderr, "peer: %s\n", e.what());
      return 'e';
    }
    return '?';
  });
  database->SetMultiUser(true);
  database->Open();
  ASSERT_EQ(peer.Ask('o'), 'y');
  const struct {
    const char* Sql;
    TRows Rows;
  } cases[] = {
      {"SELECT id FROM p WHERE EXISTS (SELECT * FROM cx WHERE cx.k > p.k AND cx.k <= p.k + 1) ORDER BY id", {"3"}},
      {"SELECT id FROM p WHERE NOT EXISTS (SELECT * FROM cx WHERE cx.k >= p.k AND cx.k < p.k + 1) ORDER BY id",
       {"2", "3"}},
      {"SELECT id FROM p WHERE EXISTS (SELECT * FROM cx WHERE cx.k >= p.k AND cx.k <= p.k + 2 AND cx.v > 200) "
       "ORDER BY id",
       {"2", "3"}},
  };
  for (const auto& c : cases) EXPECT_EQ(RunQueryRows("U", c.Sql), c.Rows) << c.Sql;
  ASSERT_EQ(peer.Ask('w'), 'y');
  for (const auto& c : cases) EXPECT_EQ(RunQueryRows("U", c.Sql), c.Rows) << c.Sql << " (uncommitted beside)";
  ASSERT_EQ(peer.Ask('r'), 'y');
  for (const auto& c : cases) EXPECT_EQ(RunQueryRows("U", c.Sql), c.Rows) << c.Sql << " (rolled back)";
  EXPECT_EQ(peer.Finish(), 0);
}

// A correlated sub-select opened again for each outer row locks its tables
// only while it opens: once the outer query has its rows, another process
// may write to the inner table, whether the sub-select's rows stream or
// are copied to a result table first (DISTINCT, ORDER BY, a group), and
// after the query's second run too.
TEST(SubselectWrites, NoTableLockOutlivesTheOpeningOfAReopenedSubselect) {
  TKDXEngineScope engine;
  testing::TempDir dir;
  const std::string file = dir.File("l.kdx");
  auto database = CreateClosedDatabase(
      "L", file,
      {"CREATE TABLE p (id INTEGER, k INTEGER)", "INSERT INTO p VALUES (1, 1)", "INSERT INTO p VALUES (2, 2)",
       "INSERT INTO p VALUES (3, NULL)", "CREATE TABLE cx (k INTEGER, v INTEGER)", "CREATE INDEX cx_k ON cx (k)",
       "INSERT INTO cx VALUES (1, 100)", "INSERT INTO cx VALUES (2, 200)", "INSERT INTO cx VALUES (2, 201)"});
  testing::PeerProcess peer([file](char Op, int64_t) -> char {
    static std::unique_ptr<testing::TPeerDatabase> peerDatabase;
    if (Op == 'o') {
      peerDatabase = std::make_unique<testing::TPeerDatabase>("PeerDb", file, std::vector<std::string>{"cx"});
      return 'y';
    }
    if (Op == 't') return peerDatabase->CouldWriteLock(0) ? 'y' : 'n';
    return '?';
  });
  database->SetMultiUser(true);
  database->Open();
  ASSERT_EQ(peer.Ask('o'), 'y');
  const struct {
    const char* Sql;
    TRows Expected;
  } cases[] = {
      {"SELECT id FROM p WHERE EXISTS (SELECT * FROM cx WHERE cx.k = p.k) ORDER BY id", {"1", "2"}},
      {"SELECT id FROM p WHERE EXISTS (SELECT DISTINCT v FROM cx WHERE cx.k = p.k) ORDER BY id", {"1", "2"}},
      {"SELECT id, (SELECT TOP 1 v FROM cx WHERE cx.k = p.k ORDER BY v DESC) FROM p ORDER BY id",
       {"1|100", "2|201", "3|-"}},
      {"SELECT id, (SELECT COUNT(*) FROM cx WHERE cx.k = p.k GROUP BY k) FROM p ORDER BY id",
       {"1|1", "2|2", "3|-"}},
  };
  for (const auto& c : cases) {
    TKDXQuery query;
    query.SetDatabaseName("L");
    query.SetSQL(c.Sql);
    for (int run = 0; run < 2; ++run) {
      query.ExecSQL();
      EXPECT_EQ(ResultRowTexts(query), c.Expected) << c.Sql;
      EXPECT_EQ(peer.Ask('t'), 'y') << c.Sql << " run " << run;
    }
  }
  EXPECT_EQ(peer.Finish(), 0);
}

}  // namespace
}  // namespace orrivane
