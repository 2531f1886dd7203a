// Aggregates over the rows of a join, read as they come: COUNT, SUM, MIN,
// MAX and AVG of integer columns of every width and of columns of the
// other types (NULLs among them) give what the same aggregates of computed
// values give, over inner, LEFT,
// RIGHT, FULL and cross joins, duplicate and NULL keys, keys of different
// types, empty sides, with and without an index on the key; sums that
// overflow raise as they always have.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/components/session/KDXDatabase.h"
#include "engine/components/session/KDXEngine.h"
#include "tests/components/dataset/NewDatabase.h"
#include "tests/sql/query/KeyColumns.h"
#include "tests/sql/query/QueryTables.h"
#include "tests/sql/query/SameAnswers.h"
#include "tests/support/ExpectKDXError.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {

// K the join key; the others one integer column of each width.
const std::vector<TQueryColumn> kIntegerColumns = {{"ID", aftInteger, 0},  {"K", aftInteger, 0},
                                                   {"SI", aftSmallInt, 0}, {"I", aftInteger, 0},
                                                   {"B", aftLargeInt, 0},  {"W", aftWord, 0},
                                                   {"C", aftCardinal, 0},  {"Y", aftByte, 0}};

// Column C of row R of a table shifted by Offset: keys repeating within
// and across tables, a NULL now and then, values of both signs where the
// type has them and near the ends of its range.
void IntegerValueOf(size_t C, int64_t R, int64_t Offset, TKDXVariant& Value) {
  Value.Clear(bftNone);
  const int64_t r = R + Offset;
  if (C == 0) {
    Value.SetAsInteger(static_cast<int32_t>(R + 1));
    return;
  }
  if ((r * 5 + static_cast<int64_t>(C)) % 6 == 0) return;
  const int64_t v = (r * 3 + static_cast<int64_t>(C)) % 5;
  switch (kIntegerColumns[C].Type) {
    case aftInteger: Value.SetAsInteger(static_cast<int32_t>(C == 1 ? v : (v - 2) * 1000000000)); break;
    case aftSmallInt: Value.SetAsSmallInt(static_cast<int16_t>((v - 2) * 16000)); break;
    case aftLargeInt: Value.SetAsLargeInt((v - 2) * 4000000000000000000LL); break;
    case aftWord: Value.SetAsWord(static_cast<uint16_t>(v * 16000)); break;
    case aftCardinal: Value.SetAsLargeInt(v * 1000000000); break;
    case aftByte: Value.SetAsLargeInt(v * 60); break;
    default: break;
  }
}

class JoinAggregates : public ::testing::Test {
 protected:
  void SetUp() override { Database = testing::NewDatabase("A", Dir.File("a.kdx")); }

  void Make(const std::string& Name, int64_t Rows, int64_t Offset) {
    ASSERT_TRUE(MakeTypedTable("A", Name, kIntegerColumns, Rows, [&](size_t C, int64_t R, TKDXVariant& Value) {
      IntegerValueOf(C, R, Offset, Value);
    }));
  }

  std::vector<std::string> Run(const std::string& Text) { return RunQueryRows("A", Text); }

  TKDXEngineScope Engine;
  testing::TempDir Dir;
  std::unique_ptr<TKDXDatabase> Database;
};

// Each aggregate of a column gives what it gives of the column's value
// computed (a sum with zero), which is read as a value.
TEST_F(JoinAggregates, AggregatesOfIntegerColumnsMatchThoseOfComputedValues) {
  Make("L", 13, 0);
  Make("R", 11, 2);
  Make("E", 0, 0);
  const std::vector<std::string> froms = {
      "L JOIN R ON L.K = R.K",          "L LEFT JOIN R ON L.K = R.K",       "L RIGHT JOIN R ON L.K = R.K",
      "L FULL JOIN R ON L.K = R.K",     "L, R",                             "L JOIN R ON L.K = R.SI",
      "L LEFT JOIN R ON L.K = R.W",     "L LEFT JOIN R ON L.K = R.K AND R.I > 0",
      "E AS L LEFT JOIN R ON L.K = R.K", "L LEFT JOIN E AS R ON L.K = R.K", "L, E AS R",
      "L JOIN R ON L.K = R.K WHERE L.ID < 4",
  };
  for (const bool indexed : {false, true}) {
    if (indexed) {
      Run("CREATE INDEX R_K ON R (K)");
      Run("CREATE INDEX E_K ON E (K)");
    }
    for (const std::string& from : froms) {
      for (size_t c = 2; c < kIntegerColumns.size(); ++c) {
        const std::string column = kIntegerColumns[c].Name;
        std::string direct = "SELECT COUNT(*)", computed = "SELECT COUNT(*)";
        for (const std::string side : {"L.", "R."}) {
          for (const std::string aggregate : {"COUNT", "SUM", "MIN", "MAX", "AVG"}) {
            direct += ", " + aggregate + "(" + side + column + ")";
            computed += ", " + aggregate + "(" + side + column + " + 0)";
          }
        }
        // LARGEINT sums overflow: their counts, bounds and averages only.
        if (kIntegerColumns[c].Type == aftLargeInt) {
          direct = "SELECT COUNT(R.B), MIN(R.B), MAX(L.B), AVG(R.B), MIN(L.B), AVG(L.B)";
          computed = "SELECT COUNT(R.B + 0), MIN(R.B + 0), MAX(L.B + 0), AVG(R.B + 0), MIN(L.B + 0), AVG(L.B + 0)";
        }
        ExpectSameAnswer("A", direct + " FROM " + from, computed + " FROM " + from,
                         indexed ? "(indexed)" : "(no index)");
      }
    }
  }
}

// Aggregates of columns of the other types, read from the join's rows as
// values, give what they give of the column cast to its own type, a
// computed value: texts with and without case, dates, timestamps, doubles,
// amounts, logicals, over every join kind and empty sides.
TEST_F(JoinAggregates, AggregatesOfOtherColumnsMatchThoseOfCastValues) {
  ASSERT_TRUE(MakeKeyTable("A", "L", 13, 0));
  ASSERT_TRUE(MakeKeyTable("A", "R", 11, 2));
  ASSERT_TRUE(MakeKeyTable("A", "E", 0, 0));
  struct TColumn {
    const char* Name;
    const char* Type;
    std::vector<std::string> Aggregates;
  };
  const std::vector<TColumn> columns = {
      {"F", "FLOAT", {"COUNT", "SUM", "MIN", "MAX", "AVG"}},   {"CU", "CURRENCY", {"COUNT", "SUM", "MIN", "MAX"}},
      {"S", "VARCHAR(10)", {"COUNT", "MIN", "MAX"}},           {"WS", "WIDESTRING(8)", {"COUNT", "MIN", "MAX"}},
      {"DT", "DATE", {"COUNT", "MIN", "MAX"}},                 {"TS", "TIMESTAMP", {"COUNT", "MIN", "MAX"}},
      {"L", "LOGICAL", {"COUNT", "MIN", "MAX"}},
  };
  const std::vector<std::string> froms = {
      "L JOIN R ON L.I = R.I",           "L LEFT JOIN R ON L.I = R.I",      "L RIGHT JOIN R ON L.S = R.S",
      "L FULL JOIN R ON L.DT = R.DT",    "L, R",                            "L LEFT JOIN R ON L.I = R.I AND R.F > 0",
      "E AS L LEFT JOIN R ON L.I = R.I", "L LEFT JOIN E AS R ON L.I = R.I",
  };
  for (const bool indexed : {false, true}) {
    if (indexed) {
      Run("CREATE INDEX R_I ON R (I)");
      Run("CREATE INDEX R_S ON R (S)");
    }
    for (const std::string& from : froms) {
      for (const TColumn& column : columns) {
        std::string direct = "SELECT COUNT(*)", cast = "SELECT COUNT(*)";
        for (const std::string side : {"L.", "R."}) {
          for (const std::string& aggregate : column.Aggregates) {
            direct += ", " + aggregate + "(" + side + column.Name + ")";
            cast += ", " + aggregate + "(CAST(" + side + column.Name + " AS " + column.Type + "))";
          }
        }
        ExpectSameAnswer("A", direct + " FROM " + from, cast + " FROM " + from, indexed ? "(indexed)" : "(no index)");
      }
    }
  }
}

struct TAggregateCase {
  const char* Statement;
  std::vector<std::string> Expected;
};

// A small fixture whose answers are known: misses padded with NULLs,
// duplicates on both sides, NULL keys and values, empty inputs.
TEST_F(JoinAggregates, AggregatesOverJoinsGiveTheKnownAnswers) {
  MakeKeyTextTable("A", "P", "K", "T", {{"1", "a"}, {"2", "b"}, {"2", "c"}, {std::nullopt, "d"}});
  MakeKeyTextTable("A", "Q", "K", "T", {{"2", "x"}, {"2", "y"}, {"3", "z"}, {std::nullopt, "w"}});
  Run("CREATE TABLE V (K INTEGER, N LARGEINT, S SMALLINT)");
  Run("INSERT INTO V VALUES (1, 10, -3), (2, 20, NULL), (2, NULL, 7), (NULL, 40, 2)");
  MakeKeyTextTable("A", "Z", "K", "T", {});
  const std::vector<TAggregateCase> cases = {
      {"SELECT COUNT(*), SUM(Q.K), MIN(Q.K), MAX(Q.K), COUNT(Q.K), SUM(P.K) FROM P LEFT JOIN Q ON P.K = Q.K",
       {"6|8|2|2|4|9"}},
      {"SELECT COUNT(*), SUM(P.K), MIN(P.K), MAX(P.K), COUNT(P.K), SUM(Q.K) FROM P RIGHT JOIN Q ON P.K = Q.K",
       {"6|8|2|2|4|11"}},
      {"SELECT COUNT(*), SUM(P.K), SUM(Q.K), MIN(Q.K), MAX(P.K), AVG(Q.K) FROM P FULL JOIN Q ON P.K = Q.K",
       {"8|9|11|2|2|2.2"}},
      {"SELECT COUNT(*), SUM(P.K), SUM(Q.K), MIN(P.K), MAX(Q.K), COUNT(P.K) FROM P, Q", {"16|20|28|1|3|12"}},
      {"SELECT SUM(V.N), MIN(V.N), MAX(V.N), SUM(V.S), MIN(V.S), MAX(V.S), COUNT(V.S) FROM P JOIN V ON P.K = V.K",
       {"50|10|20|11|-3|7|3"}},
      {"SELECT SUM(V.N), MIN(V.S), COUNT(V.N), AVG(V.N) FROM P LEFT JOIN V ON P.K = V.K AND V.N > 10",
       {"40|-|2|20"}},
      {"SELECT COUNT(*), SUM(Z.K), MIN(Z.K), MAX(Z.K), AVG(Z.K), COUNT(Z.K) FROM P LEFT JOIN Z ON P.K = Z.K",
       {"4|-|-|-|-|0"}},
      {"SELECT COUNT(*), SUM(P.K), MIN(P.K), AVG(P.K) FROM Z JOIN P ON P.K = Z.K", {"0|-|-|-"}},
      {"SELECT COUNT(*), SUM(Q.K), MAX(Q.K) FROM Z, Q", {"0|-|-"}},
      {"SELECT MIN(Q.T), MAX(Q.T), COUNT(Q.T), MAX(P.T) FROM P LEFT JOIN Q ON P.K = Q.K", {"x|y|4|d"}},
      {"SELECT MIN(P.T), MAX(P.T), COUNT(P.T), MAX(Q.T) FROM P RIGHT JOIN Q ON P.K = Q.K", {"b|c|4|z"}},
      {"SELECT MIN(Z.T), COUNT(Z.T), MAX(P.T) FROM P LEFT JOIN Z ON P.K = Z.K", {"-|0|d"}},
  };
  for (const TAggregateCase& c : cases) EXPECT_EQ(Run(c.Statement), c.Expected) << c.Statement;
}

// A sum that leaves LARGEINT raises at the row that makes it, over a join's
// rows as over a table's, read from the column or computed; one whose
// running sum stays within the range is exact.
TEST_F(JoinAggregates, SumsThatOverflowRaise) {
  Run("CREATE TABLE O (K INTEGER, N LARGEINT)");
  Run("INSERT INTO O VALUES (1, 9000000000000000000), (1, 9000000000000000000), (1, -9000000000000000000)");
  MakeKeyTextTable("A", "P", "K", "T", {{"1", "a"}});
  const std::string overflow = testing::Coded("Integer overflow in numeric operator 'SUM'", 30515);
  for (const std::string statement :
       {"SELECT SUM(O.N) FROM P JOIN O ON P.K = O.K", "SELECT SUM(O.N) FROM P, O", "SELECT SUM(O.N + 0) FROM P, O",
        "SELECT COUNT(*), SUM(N) FROM O"}) {
    EXPECT_TRUE(RaisesKDXError([&] { Run(statement); }, 30515, overflow)) << statement;
  }
  Run("DELETE FROM O");
  Run("INSERT INTO O VALUES (1, 9223372036854775807), (1, -9223372036854775807), (1, -1)");
  EXPECT_EQ(Run("SELECT SUM(O.N), MIN(O.N), MAX(O.N) FROM P JOIN O ON P.K = O.K"),
            (std::vector<std::string>{"-1|-9223372036854775807|9223372036854775807"}));
}

}  // namespace
}  // namespace orrivane
