// SELECT DISTINCT gives the same rows in the same order whether or not an
// index holds the columns it reads. Without ORDER BY or TOP the rows come
// in the order their values first occur in stored order, so the table's
// stored order is made to differ from both its insertion order and any
// index order: rows are deleted and the freed places taken by rows
// inserted later. Each statement runs with no index, then with an index of
// each kind over its columns (ascending, descending, without case for
// text, compound in either column order), in a disk table and in a memory
// table; both answers must agree.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/components/session/KDXDatabase.h"
#include "engine/components/session/KDXEngine.h"
#include "tests/components/dataset/NewDatabase.h"
#include "tests/sql/query/QueryTables.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {

// D: one column of each key type besides id. Values repeat far apart in
// stored order; NULLs; -0 and 0 in the FLOAT column; texts differing in
// case, by a trailing space, and in bytes alone. E has the same columns
// and no rows.
class QueryDistinctKeys : public ::testing::Test {
 protected:
  static constexpr const char* kColumns =
      "(id INTEGER, si SMALLINT, n INTEGER, b LARGEINT, f FLOAT, d DATE, t TIMESTAMP, w WORD, s VARCHAR(10))";

  void SetUp() override { Database = testing::NewDatabase("Q", Dir.File("q.kdx")); }

  // Row id's values: NULL in every 13th row, else one of 9 values chosen
  // so that the first occurrences do not come in the order of the values.
  static std::string RowValues(int id) {
    if (id % 13 == 0) return "NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL";
    const int k = (id * 5 + 3) % 9;
    // An accented letter written whole and as a letter and a combining mark.
    const char* texts[] = {"ab", "AB", "Ab", "b", "ab ", "B", "\xC3\xA9", "a", "e\xCC\x81"};
    const char* floats[] = {"-0.0", "0.0", "2.5", "-7.25", "0.0", "1e10", "-0.0", "3", "-1"};
    const std::string day = "2023-0" + std::to_string(1 + (8 - k)) + "-1" + std::to_string(k);
    return std::to_string(40 - k * 9) + ", " + std::to_string((k - 4) * 70000) + ", " +
           std::to_string((4 - k) * 3000000000LL) + ", " + floats[k] + ", DATE '" + day + "', TIMESTAMP '" + day +
           " 1" + std::to_string(k) + ":0" + std::to_string(9 - k) + ":00', " + std::to_string(k * 7000) + ", '" +
           texts[k] + "'";
  }

  // Fills table K of Db: 150 rows, then a third of them deleted and 40
  // more inserted, which take the places the deleted rows freed.
  static void Fill(const std::string& Db, const std::string& Table) {
    auto run = [&](const std::string& Text) { RunQueryRows(Db, Text, false); };
    run("CREATE TABLE " + Table + " " + kColumns);
    for (int id = 0; id < 150; ++id)
      run("INSERT INTO " + Table + " VALUES (" + std::to_string(id) + ", " + RowValues(id) + ")");
    std::string deleted;
    for (int id = 0; id < 60; ++id)
      if (id % 3 != 1) deleted += (deleted.empty() ? "" : ", ") + std::to_string(id);
    run("DELETE FROM " + Table + " WHERE id IN (" + deleted + ")");
    for (int id = 150; id < 190; ++id)
      run("INSERT INTO " + Table + " VALUES (" + std::to_string(id) + ", " + RowValues(id * 7) + ")");
  }

  // The DISTINCT statements over Columns of Table: alone, with a WHERE,
  // with TOP, with ORDER BY either way and beside an aggregate.
  static std::vector<std::string> Statements(const std::string& Table, const std::string& Columns) {
    const std::string first = Columns.substr(0, Columns.find(','));
    const std::string from = " FROM " + Table;
    return {
        "SELECT DISTINCT " + Columns + from,
        "SELECT DISTINCT " + Columns + from + " WHERE " + first + " IS NOT NULL",
        "SELECT DISTINCT " + Columns + from + " WHERE id > 100",
        "SELECT DISTINCT TOP 3 " + Columns + from,
        "SELECT DISTINCT TOP 0 " + Columns + from,
        "SELECT DISTINCT " + Columns + from + " ORDER BY " + first,
        "SELECT DISTINCT " + Columns + from + " ORDER BY " + first + " DESC",
        "SELECT DISTINCT " + Columns + ", id" + from,
        "SELECT COUNT(DISTINCT " + first + ")" + from,
        "SELECT COUNT(*) FROM (SELECT DISTINCT " + Columns + from + ") AS x",
    };
  }

  TKDXEngineScope Engine;
  testing::TempDir Dir;
  std::unique_ptr<TKDXDatabase> Database;
};

// Per column list: the index kinds to make over it.
struct TDistinctColumns {
  const char* Columns;
  std::vector<const char*> Indexes;
};

const std::vector<TDistinctColumns>& DistinctColumns() {
  static const std::vector<TDistinctColumns> columns = {
      {"si", {"si", "si DESC"}},
      {"n", {"n", "n DESC"}},
      {"b", {"b", "b DESC"}},
      {"f", {"f", "f DESC"}},
      {"d", {"d", "d DESC"}},
      {"t", {"t", "t DESC"}},
      {"w", {"w", "w DESC"}},
      {"s", {"s", "s DESC", "s NOCASE", "s DESC NOCASE"}},
      {"n, d", {"n, d", "d, n", "n DESC, d", "n, d DESC"}},
      {"d, s", {"d, s", "s, d", "s NOCASE, d"}},
      {"f, w", {"f, w", "w DESC, f"}},
  };
  return columns;
}

TEST_F(QueryDistinctKeys, IndexedColumnsGiveTheRowsAndOrderOfAScan) {
  for (const std::string db : {"Q", "MEMORY"}) {
    SCOPED_TRACE(db);
    auto run = [&](const std::string& Text, bool Live) { return RunQueryRows(db, Text, Live); };
    Fill(db, "D");
    Fill(db, "E");
    run("DELETE FROM E", false);
    for (const TDistinctColumns& columns : DistinctColumns()) {
      for (const std::string table : {"D", "E"}) {
        const std::vector<std::string> texts = Statements(table, columns.Columns);
        std::vector<std::vector<std::string>> before;
        for (const std::string& text : texts) before.push_back(run(text, false));
        for (const char* index : columns.Indexes) {
          run("CREATE INDEX X ON " + table + " (" + index + ")", false);
          for (size_t n = 0; n < texts.size(); ++n) {
            EXPECT_EQ(run(texts[n], false), before[n]) << texts[n] << " over " << index;
            EXPECT_EQ(run(texts[n], true), before[n]) << texts[n] << " over " << index << ", live";
          }
          run("DROP INDEX " + table + ".X", false);
        }
      }
    }
    run("DROP TABLE D", false);
    run("DROP TABLE E", false);
  }
}

// The order written out: the values as they first occur in stored order
// (rows inserted after the delete come where it freed places), one NULL
// row, and -0 and 0 as one value shown as it first occurs.
TEST_F(QueryDistinctKeys, RowsComeAsTheirValuesFirstOccurInStoredOrder) {
  Fill("Q", "D");
  const std::vector<std::string> texts = {"SELECT DISTINCT n FROM D", "SELECT DISTINCT f FROM D",
                                          "SELECT DISTINCT s FROM D"};
  std::vector<std::vector<std::string>> before;
  for (const std::string& text : texts) before.push_back(RunQueryRows("Q", text));
  EXPECT_EQ(before[0], (std::vector<std::string>{"0", "280000", "-70000", "-140000", "70000", "-210000", "-", "210000",
                                               "140000", "-280000"}));
  for (const char* index : {"n", "f DESC", "s"}) RunQueryRows("Q", std::string("CREATE INDEX X_") + index[0] +
                                                                        " ON D (" + index + ")");
  for (size_t n = 0; n < texts.size(); ++n) EXPECT_EQ(RunQueryRows("Q", texts[n]), before[n]) << texts[n];
}

// Nearly every value once, over many pages: the first rows of the values
// are put in stored order by places that differ in every part of a place
// (page and slot), and the rows inserted after a delete take freed places
// in between. One NULL row a hundred; texts that differ only in case.
TEST_F(QueryDistinctKeys, NearlyUniqueValuesOverManyPagesComeInStoredOrder) {
  constexpr int kRows = 1500;
  auto rowValues = [](int Id) {
    if (Id % 101 == 7) return std::string("NULL, NULL, NULL, NULL, NULL, NULL");
    const int k = (Id * 7919) % kRows;
    std::string text(4, 'a');
    for (int i = 3, v = k; i >= 0; --i, v /= 26) text[static_cast<size_t>(i)] = static_cast<char>('a' + v % 26);
    if (k % 2 == 0) text[0] = static_cast<char>(text[0] - 'a' + 'A');
    auto two = [](int V) { return std::string(V < 10 ? "0" : "") + std::to_string(V); };
    const std::string day =
        std::to_string(2000 + k / 336) + "-" + two(1 + k / 28 % 12) + "-" + two(1 + k % 28);
    return std::to_string(k - 700) + ", " + std::to_string((k - 700) * 3000000000LL) + ", " + std::to_string(k) +
           ".25, DATE '" + day + "', TIMESTAMP '" + day + " " + two(k % 24) + ":" + two(k % 60) + ":00', '" + text +
           "'";
  };
  const std::vector<std::pair<const char*, std::vector<const char*>>> columns = {
      {"n", {"n", "n DESC"}}, {"b", {"b DESC"}}, {"f", {"f", "f DESC"}}, {"d", {"d"}},
      {"t", {"t DESC"}},     {"s", {"s", "s NOCASE", "s DESC"}}};
  for (const std::string db : {"Q", "MEMORY"}) {
    SCOPED_TRACE(db);
    auto run = [&](const std::string& Text, bool Live) { return RunQueryRows(db, Text, Live); };
    run("CREATE TABLE M (id INTEGER, n INTEGER, b LARGEINT, f FLOAT, d DATE, t TIMESTAMP, s VARCHAR(10))", false);
    for (int id = 0; id < kRows; ++id)
      run("INSERT INTO M VALUES (" + std::to_string(id) + ", " + rowValues(id) + ")", false);
    std::string deleted;
    for (int id = 1; id < 900; id += 3) deleted += (deleted.empty() ? "" : ", ") + std::to_string(id);
    run("DELETE FROM M WHERE id IN (" + deleted + ")", false);
    for (int id = 0; id < 300; ++id)
      run("INSERT INTO M VALUES (" + std::to_string(kRows + id) + ", " + rowValues(id * 5 + 1) + ")", false);
    for (const auto& [column, indexes] : columns) {
      const std::string text = std::string("SELECT DISTINCT ") + column + " FROM M";
      const std::vector<std::string> before = run(text, false);
      ASSERT_GT(before.size(), 1000u) << text;
      for (const char* index : indexes) {
        run(std::string("CREATE INDEX X ON M (") + index + ")", false);
        EXPECT_EQ(run(text, false), before) << text << " over " << index;
        EXPECT_EQ(run(text, true), before) << text << " over " << index << ", live";
        run("DROP INDEX M.X", false);
      }
    }
    run("DROP TABLE M", false);
  }
}

}  // namespace
}  // namespace orrivane
