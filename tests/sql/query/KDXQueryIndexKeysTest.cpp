// DISTINCT, GROUP BY and COUNT(*) over a range give the same rows in the
// same order whether or not an index holds the columns they read: each
// statement runs over a table without indexes, then over the same table
// with an index of one kind over the column (ascending, descending, and for
// text without case), and both answers must agree. The columns cover every
// key type, NULLs, values that repeat, text differing only in case, and
// text longer than an index key keeps (the key is cut after its first 20
// characters, so values sharing those differ only in the record). The same
// statements over an empty table give no rows (or a count of 0).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/components/session/KDXDatabase.h"
#include "engine/components/session/KDXEngine.h"
#include "tests/components/dataset/NewDatabase.h"
#include "tests/sql/query/QueryTables.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {

// K (id, n, b, f, d, t, w, s, c): one column of each key type besides id;
// s holds texts differing in case, c texts of 24 characters whose first 20
// are shared by several values. E has the same columns and no rows.
class QueryIndexKeys : public ::testing::Test {
 protected:
  static constexpr const char* kColumns =
      "(id INTEGER, n INTEGER, b LARGEINT, f FLOAT, d DATE, t TIMESTAMP, w WORD, s VARCHAR(10), c VARCHAR(30))";

  void SetUp() override {
    Database = testing::NewDatabase("Q", Dir.File("q.kdx"));
    Run(std::string("CREATE TABLE K ") + kColumns);
    Run(std::string("CREATE TABLE E ") + kColumns);
    Database->StartTransaction();
    for (int id = 0; id < 300; ++id) Run("INSERT INTO K VALUES (" + std::to_string(id) + ", " + RowValues(id) + ")");
    Database->Commit(true);
  }

  // Row id's values: every column NULL in every 23rd row, else values that
  // repeat every 11 rows (so that groups have several rows in storage
  // order far apart), with negative numbers among them.
  static std::string RowValues(int id) {
    if (id % 23 == 0) return "NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL";
    const int k = (id * 7) % 11;
    const std::string day = "2024-02-" + std::string(k + 1 < 10 ? "0" : "") + std::to_string(k + 1);
    const char* texts[] = {"ab", "AB", "Ab", "b", "B", "", "abc", "x", "X", "ab ", "z"};
    const std::string cut = std::string("prefix-of-twenty-ch") + static_cast<char>('a' + k % 4) + "tail" +
                            static_cast<char>('0' + k);
    return std::to_string(k - 5) + ", " + std::to_string((k - 5) * 3000000000LL) + ", " + std::to_string(k - 5) +
           ".25, DATE '" + day + "', TIMESTAMP '" + day + " 0" + std::to_string(k % 10) + ":30:00', " +
           std::to_string(k * 6000) + ", '" + texts[k] + "', '" + cut + "'";
  }

  // The result as "v1|v2" per row in the order read, NULL as "-".
  std::vector<std::string> Run(const std::string& Text) { return RunQueryRows("Q", Text, false); }

  // The statements over Column of Table that an index over it may answer
  // from its keys, with a range from Low to High on it.
  static std::vector<std::string> Statements(const std::string& Table, const std::string& Column,
                                             const std::string& Low, const std::string& High) {
    const std::string range = Column + " >= " + Low + " AND " + Column + " < " + High;
    return {
        "SELECT DISTINCT " + Column + " FROM " + Table,
        "SELECT " + Column + ", COUNT(*) FROM " + Table + " GROUP BY " + Column,
        "SELECT " + Column + ", COUNT(*), MAX(id) FROM " + Table + " GROUP BY " + Column,
        "SELECT " + Column + ", MAX(" + Column + ") FROM " + Table + " GROUP BY " + Column,
        "SELECT COUNT(*) FROM " + Table + " GROUP BY " + Column,
        "SELECT " + Column + ", COUNT(*) FROM " + Table + " GROUP BY " + Column + " HAVING COUNT(*) > 13",
        "SELECT " + Column + ", COUNT(*) FROM " + Table + " GROUP BY " + Column + " HAVING MAX(id) > 290",
        "SELECT DISTINCT " + Column + " FROM " + Table + " WHERE " + range,
        "SELECT " + Column + ", COUNT(*) FROM " + Table + " WHERE " + range + " GROUP BY " + Column,
        "SELECT COUNT(*) FROM " + Table + " WHERE " + range,
        "SELECT COUNT(*) FROM " + Table + " WHERE " + Column + " = " + Low,
        "SELECT COUNT(*) FROM " + Table + " WHERE " + Column + " IS NULL",
        "SELECT COUNT(*) FROM " + Table + " WHERE " + Column + " >= " + Low,
        "SELECT COUNT(*) FROM " + Table + " WHERE " + Column + " < " + High,
        // A conjunct the index cannot answer: the records must still be read.
        "SELECT COUNT(*) FROM " + Table + " WHERE " + range + " AND id > 150",
        "SELECT DISTINCT " + Column + " FROM " + Table + " WHERE " + range + " AND id > 150",
    };
  }

  TKDXEngineScope Engine;
  testing::TempDir Dir;
  std::unique_ptr<TKDXDatabase> Database;
};

// Per column: the range's bounds and the index kinds to make over it.
struct TKeyColumn {
  const char* Name;
  const char* Low;
  const char* High;
  std::vector<const char*> Kinds;
};

const std::vector<TKeyColumn>& KeyColumns() {
  static const std::vector<TKeyColumn> columns = {
      {"n", "-2", "3", {"", " DESC"}},
      {"b", "-6000000000", "9000000000", {"", " DESC"}},
      {"f", "-2.25", "3", {"", " DESC"}},
      {"d", "DATE '2024-02-03'", "DATE '2024-02-08'", {"", " DESC"}},
      {"t", "TIMESTAMP '2024-02-03 02:30:00'", "TIMESTAMP '2024-02-08 00:00:00'", {"", " DESC"}},
      {"w", "12000", "42000", {"", " DESC"}},
      {"s", "'AB'", "'b'", {"", " DESC", " NOCASE", " DESC NOCASE"}},
      {"c", "'prefix-of-twenty-chb'", "'prefix-of-twenty-chd'", {"", " DESC", " NOCASE"}},
  };
  return columns;
}

TEST_F(QueryIndexKeys, IndexedColumnsGiveTheRowsAndOrderOfAScan) {
  for (const TKeyColumn& column : KeyColumns()) {
    const std::vector<std::string> texts = Statements("K", column.Name, column.Low, column.High);
    std::vector<std::vector<std::string>> before;
    for (const std::string& text : texts) before.push_back(Run(text));
    for (const char* kind : column.Kinds) {
      Run(std::string("CREATE INDEX K_X ON K (") + column.Name + kind + ")");
      for (size_t n = 0; n < texts.size(); ++n) EXPECT_EQ(Run(texts[n]), before[n]) << texts[n] << " over" << kind;
      Run("DROP INDEX K.K_X");
    }
  }
}

// IN lists over each key column: values below the smallest, the smallest
// and the largest, values between the stored ones, above the largest, NULL.
// Each index kind, and a compound index led by the column, gives the rows
// of a scan; an IN list's seeks go in key order, each from the leaf of the
// one before where it can.
TEST_F(QueryIndexKeys, InListsOverIndexedColumnsGiveTheRowsOfAScan) {
  const std::vector<std::pair<std::string, std::string>> lists = {
      {"n", "-6, -5, 0, 5, 7, NULL"},
      {"b", "-18000000000, -15000000000, 1, 3000000000, 15000000000, 16000000000"},
      {"f", "-5.75, -4.75, 0.25, 0.5, 5.25, 6"},
      {"d", "DATE '2024-01-31', DATE '2024-02-01', DATE '2024-02-06', DATE '2024-02-11', DATE '2024-03-01'"},
      {"t", "TIMESTAMP '2024-02-01 00:30:00', TIMESTAMP '2024-02-05 04:30:00', TIMESTAMP '2024-02-05 05:30:00', "
            "TIMESTAMP '2024-02-11 00:30:00', TIMESTAMP '2025-01-01 00:00:00'"},
      {"w", "-1, 0, 6000, 6001, 60000, 70000"},
      {"s", "'A', 'AB', 'ab', 'abc', 'c', 'z', 'zz', NULL"},
      {"c", "'prefix-of-twenty-chatail0', 'prefix-of-twenty-chbtail5', 'prefix-of-twenty-chbtail6', 'zzz'"},
  };
  for (const TKeyColumn& column : KeyColumns()) {
    std::string list;
    for (const auto& [name, values] : lists)
      if (name == column.Name) list = values;
    ASSERT_FALSE(list.empty()) << column.Name;
    const std::string in = std::string(column.Name) + " IN (" + list + ")";
    const std::vector<std::string> texts = {
        "SELECT id, " + std::string(column.Name) + " FROM K WHERE " + in + " ORDER BY id",
        "SELECT COUNT(*) FROM K WHERE " + in,
        "SELECT id FROM E WHERE " + in,
    };
    std::vector<std::vector<std::string>> before;
    for (const std::string& text : texts) before.push_back(Run(text));
    EXPECT_FALSE(before[0].empty()) << in;
    std::vector<std::string> indexes;
    for (const char* kind : column.Kinds) indexes.push_back(std::string(column.Name) + kind);
    indexes.push_back(std::string(column.Name) + ", id");
    for (const std::string& index : indexes) {
      Run("CREATE INDEX K_X ON K (" + index + ")");
      Run("CREATE INDEX E_X ON E (" + index + ")");
      for (size_t n = 0; n < texts.size(); ++n) EXPECT_EQ(Run(texts[n]), before[n]) << texts[n] << " over " << index;
      Run("DROP INDEX K.K_X");
      Run("DROP INDEX E.E_X");
    }
  }
}

TEST_F(QueryIndexKeys, AnEmptyIndexedTableGivesNoGroupsAndCountsNothing) {
  for (const TKeyColumn& column : KeyColumns()) {
    Run(std::string("CREATE INDEX E_X ON E (") + column.Name + ")");
    for (const std::string& text : Statements("E", column.Name, column.Low, column.High)) {
      const std::vector<std::string> rows = Run(text);
      if (text.rfind("SELECT COUNT(*)", 0) == 0 && text.find("GROUP BY") == std::string::npos)
        EXPECT_EQ(rows, std::vector<std::string>{"0"}) << text;
      else
        EXPECT_TRUE(rows.empty()) << text;
    }
    Run("DROP INDEX E.E_X");
  }
}

// A few answers written out, so that the NULL group (an empty text is
// stored as NULL), the order of texts that differ in case or only after
// the part an index key keeps, and the counts are pinned down whatever the
// way of reading.
TEST_F(QueryIndexKeys, GroupsOfNullsCaseAndCutKeysArePinnedDown) {
  const std::vector<std::string> cut = {
      "-|14",
      "prefix-of-twenty-chatail0|26",
      "prefix-of-twenty-chatail4|26",
      "prefix-of-twenty-chatail8|26",
      "prefix-of-twenty-chbtail1|26",
      "prefix-of-twenty-chbtail5|26",
      "prefix-of-twenty-chbtail9|26",
      "prefix-of-twenty-chctail:|26",
      "prefix-of-twenty-chctail2|26",
      "prefix-of-twenty-chctail6|26",
      "prefix-of-twenty-chdtail3|26",
      "prefix-of-twenty-chdtail7|26",
  };
  const std::vector<std::string> cases = {"-|40", "ab|26", "Ab|26", "AB|26", "ab |26", "abc|26",
                                          "b|26", "B|26",  "x|26",  "X|26",  "z|26"};
  for (const char* kind : {"", " DESC"}) {
    Run(std::string("CREATE INDEX K_C ON K (c") + kind + ")");
    Run(std::string("CREATE INDEX K_S ON K (s") + kind + ")");
    EXPECT_EQ(Run("SELECT c, COUNT(*) FROM K GROUP BY c"), cut) << kind;
    EXPECT_EQ(Run("SELECT s, COUNT(*) FROM K GROUP BY s"), cases) << kind;
    EXPECT_EQ(Run("SELECT COUNT(*) FROM K WHERE c >= 'prefix-of-twenty-chb' AND c < 'prefix-of-twenty-chd'"),
              std::vector<std::string>{"156"})
        << kind;
    EXPECT_EQ(Run("SELECT COUNT(*) FROM K WHERE s = 'ab'"), std::vector<std::string>{"26"}) << kind;
    Run("DROP INDEX K.K_C");
    Run("DROP INDEX K.K_S");
  }
}

// Groups over two columns with an index over both (and one over the first
// alone, which does not give their order), and over a table with a BLOB
// column, whose ordered rows are read again by reference: the answers of a
// scan.
TEST_F(QueryIndexKeys, GroupsOverTwoColumnsAndBesideABlobGiveTheAnswersOfAScan) {
  Run("CREATE TABLE B (id INTEGER, g INTEGER, note BLOB)");
  for (int id = 0; id < 40; ++id)
    Run("INSERT INTO B VALUES (" + std::to_string(id) + ", " + (id % 9 == 0 ? "NULL" : std::to_string(id % 4)) +
        ", NULL)");
  const std::vector<std::string> texts = {
      "SELECT n, d, COUNT(*) FROM K GROUP BY n, d",
      "SELECT d, n, COUNT(*) FROM K GROUP BY d, n",
      "SELECT g, COUNT(*) FROM B GROUP BY g",
  };
  std::vector<std::vector<std::string>> before;
  for (const std::string& text : texts) before.push_back(Run(text));
  Run("CREATE INDEX K_N ON K (n)");
  Run("CREATE INDEX K_ND ON K (n, d)");
  Run("CREATE INDEX B_G ON B (g)");
  for (size_t n = 0; n < texts.size(); ++n) EXPECT_EQ(Run(texts[n]), before[n]) << texts[n];
  EXPECT_EQ(before[2], (std::vector<std::string>{"-|5", "0|8", "1|9", "2|9", "3|9"}));
}

// A row made from a run of equal keys stands for every record of the run:
// aggregates that count or add up each record give the answers of a scan.
// The rows of K are repeated to span many index pages and some deleted, so
// that runs cross from one page to the next with holes between them; in a
// disk table and in a memory table.
TEST_F(QueryIndexKeys, AggregatesOverRunsOfEqualKeysCountEveryRecord) {
  for (const std::string database : {"Q", "MEMORY"}) {
    SCOPED_TRACE(database);
    auto run = [&](const std::string& Text) { return RunQueryRows(database, Text, false); };
    if (database == "MEMORY") {
      run(std::string("CREATE TABLE K ") + kColumns);
      for (int id = 0; id < 300; ++id) run("INSERT INTO K VALUES (" + std::to_string(id) + ", " + RowValues(id) + ")");
    }
    for (int copies = 300; copies < 2400; copies *= 2)
      run("INSERT INTO K SELECT id + " + std::to_string(copies) + ", n, b, f, d, t, w, s, c FROM K");
    run("DELETE FROM K WHERE (id > 1000 AND id < 1400) OR id IN (3, 10, 17, 24, 31, 38, 45, 52, 59, 66)");
    for (const TKeyColumn& column : KeyColumns()) {
      const std::string name = column.Name;
      std::vector<std::string> aggregates = {"COUNT(*)", "COUNT(#)", "MIN(#)", "MAX(#)", "COUNT(DISTINCT #)"};
      if (name == "n" || name == "b" || name == "f" || name == "w") {
        aggregates.push_back("SUM(#)");
        aggregates.push_back("AVG(#)");
      }
      std::vector<std::string> texts;
      for (std::string aggregate : aggregates) {
        for (size_t at = aggregate.find('#'); at != std::string::npos; at = aggregate.find('#'))
          aggregate.replace(at, 1, name);
        texts.push_back("SELECT " + name + ", " + aggregate + " FROM K GROUP BY " + name);
        texts.push_back("SELECT " + aggregate + " FROM K GROUP BY " + name + " HAVING " + aggregate + " > 1");
      }
      std::vector<std::vector<std::string>> before;
      for (const std::string& text : texts) before.push_back(run(text));
      run("CREATE INDEX K_X ON K (" + name + ")");
      for (size_t n = 0; n < texts.size(); ++n) EXPECT_EQ(run(texts[n]), before[n]) << texts[n];
      run("DROP INDEX K.K_X");
    }
    if (database == "MEMORY") run("DROP TABLE K");
  }
}

// Nearly every key once, as where each index entry is a group of its own:
// a few values repeat, far apart in storage, and some rows are NULL. Each
// column type, alone and paired with another, groups with its index as a
// scan groups. In the FLOAT column -0 and 0 are equal values with
// different bytes, their entries interleaved in the index: they must still
// make one group.
TEST_F(QueryIndexKeys, NearlyUniqueKeysGroupAsAScanGroupsThem) {
  Run("CREATE TABLE U (id INTEGER, si SMALLINT, n INTEGER, b LARGEINT, w WORD, y BYTE, cd CARDINAL, d DATE, "
      "tm TIME, t TIMESTAMP, f FLOAT)");
  Database->StartTransaction();
  for (int id = 0; id < 120; ++id) {
    // Rows 7 apart repeat a value every 40 rows; every 17th row is NULL.
    const int k = id % 40 == 7 ? 7 : id;
    const std::string v = std::to_string(k), day = std::to_string(10 + k % 19);
    const std::string hour = std::to_string(10 + k % 13), minute = std::to_string(10 + k % 47);
    const std::string values =
        id % 17 == 0 ? "NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL"
                     : std::to_string(k - 60) + ", " + std::to_string((k - 60) * 100000) + ", " +
                           std::to_string((k - 60) * 5000000000LL) + ", " + std::to_string(k * 500) + ", " +
                           std::to_string(k * 2) + ", " + std::to_string(k * 30000000LL) + ", DATE '20" +
                           std::to_string(10 + k % 17) + "-0" + std::to_string(1 + k % 9) + "-" + day +
                           "', TIME '" + hour + ":" + minute + ":00', TIMESTAMP '2024-03-" + day + " " + hour + ":" +
                           minute + ":00', " + (k % 5 == 0 ? (k % 10 == 0 ? "-0.0" : "0.0") : v + ".5");
    Run("INSERT INTO U VALUES (" + std::to_string(id) + ", " + values + ")");
  }
  Database->Commit(true);
  const std::vector<std::string> columns = {"si", "n", "b", "w", "y", "cd", "d", "tm", "t", "f", "n, d", "t, f"};
  for (const std::string& column : columns) {
    const std::string first = column.substr(0, column.find(','));
    const std::vector<std::string> texts = {
        "SELECT " + column + ", COUNT(*) FROM U GROUP BY " + column,
        "SELECT " + column + ", COUNT(*), MIN(" + first + "), MAX(" + first + ") FROM U GROUP BY " + column,
        "SELECT COUNT(*) FROM U GROUP BY " + column + " HAVING COUNT(*) > 1",
    };
    std::vector<std::vector<std::string>> before;
    for (const std::string& text : texts) before.push_back(Run(text));
    Run("CREATE INDEX U_X ON U (" + column + ")");
    for (size_t n = 0; n < texts.size(); ++n) EXPECT_EQ(Run(texts[n]), before[n]) << texts[n];
    Run("DROP INDEX U.U_X");
  }
  // The NULL group, the repeated 7 and the zeros of either sign, whatever the way.
  Run("CREATE INDEX U_F ON U (f)");
  EXPECT_EQ(Run("SELECT COUNT(*) FROM U GROUP BY f HAVING COUNT(*) > 1"),
            (std::vector<std::string>{"8", "22", "3"}));
  Run("CREATE INDEX U_N ON U (n)");
  EXPECT_EQ(Run("SELECT n, COUNT(*) FROM U GROUP BY n HAVING COUNT(*) > 1"),
            (std::vector<std::string>{"-|8", "-5300000|3"}));
}

}  // namespace
}  // namespace orrivane
