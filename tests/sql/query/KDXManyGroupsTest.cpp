// GROUP BY over a stored table gives the rows, order and aggregates of the
// same grouping over the table's rows read through a derived table (which
// is always sorted): for each key type and two columns, with keys nearly
// unique, repeating below and above the number of groups hashed, all
// equal, all NULL, and over no rows; with aggregates of each kind, HAVING,
// and an ordering with TOP above the grouping; with and without an index.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/components/session/KDXDatabase.h"
#include "engine/components/session/KDXEngine.h"
#include "engine/foundation/value/KDXTimeStamp.h"
#include "tests/components/dataset/NewDatabase.h"
#include "tests/sql/query/QueryTables.h"
#include "tests/sql/query/SameAnswers.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {

const std::vector<TQueryColumn> kColumns = {
    {"ID", aftInteger, 0}, {"I", aftInteger, 0},   {"B", aftLargeInt, 0}, {"F", aftFloat, 0},
    {"S", aftString, 12},  {"WS", aftWideString, 12}, {"DT", aftDate, 0}, {"TS", aftTimeStamp, 0},
    {"W", aftWord, 0}};

// How a table's keys are spread over its rows.
struct TKeySpread {
  const char* Name;
  int64_t Rows;
  int64_t (*Key)(int64_t Row);  // -1: NULL
};

// Keys scattered over the rows without a pattern, below Groups.
int64_t Scattered(int64_t Row, int64_t Groups) {
  const uint32_t mixed = static_cast<uint32_t>(Row) * 2654435761u;
  return static_cast<int64_t>((mixed ^ (mixed >> 15)) % static_cast<uint32_t>(Groups));
}

const std::vector<TKeySpread> kSpreads = {
    {"nearly unique", 5000, [](int64_t R) { return R % 97 == 5 ? int64_t{-1} : (R * 7919) % 5000; }},
    {"unique, one more than hashed", 4097, [](int64_t R) { return (R * 31) % 4097; }},
    {"repeating below the bound", 6000, [](int64_t R) { return Scattered(R, 2500); }},
    {"repeating above the bound", 9000, [](int64_t R) { return R % 89 == 3 ? int64_t{-1} : Scattered(R, 6000); }},
    {"cycling through few", 3000, [](int64_t R) { return (R * 7) % 300; }},
    {"all equal", 1500, [](int64_t) { return int64_t{42}; }},
    {"all NULL", 1500, [](int64_t) { return int64_t{-1}; }},
    {"no rows", 0, [](int64_t) { return int64_t{0}; }},
};

// Column C of a row whose key is Key (-1: NULL): each column a value of its
// type that orders as Key does, texts differing in case where keys differ
// in parity.
void ValueOf(size_t C, int64_t Row, int64_t Key, TKDXVariant& Value) {
  Value.Clear(bftNone);
  if (C == 0) {
    Value.SetAsInteger(static_cast<int32_t>(Row + 1));
    return;
  }
  if (Key < 0) return;
  const std::string text = (Key % 2 ? "k" : "K") + std::to_string(100000 + Key / 2);
  switch (kColumns[C].Type) {
    case aftInteger: Value.SetAsInteger(static_cast<int32_t>(Key - 2000)); break;
    case aftLargeInt: Value.SetAsLargeInt((Key - 2000) * 5000000000LL); break;
    case aftFloat: Value.SetAsDouble(static_cast<double>(Key) * 0.1 - 0.75); break;
    case aftString: Value.SetAsString(text); break;
    case aftWideString: Value.SetAsWideString(std::u16string(text.begin(), text.end())); break;
    case aftDate: Value.SetAsDate(static_cast<int32_t>(730000 + Key)); break;
    case aftTimeStamp:
      Value.SetAsTimeStamp(TKDXTimeStamp{static_cast<int32_t>(730000 + Key / 100), static_cast<int32_t>(Key % 100 * 1000)});
      break;
    case aftWord: Value.SetAsWord(static_cast<uint16_t>(Key * 13)); break;
    default: break;
  }
}

class ManyGroups : public ::testing::Test {
 protected:
  void SetUp() override { Database = testing::NewDatabase("M", Dir.File("m.kdx")); }

  void Make(const TKeySpread& Spread) {
    ASSERT_TRUE(MakeTypedTable("M", "T", kColumns, Spread.Rows, [&](size_t C, int64_t R, TKDXVariant& Value) {
      ValueOf(C, R, Spread.Key(R), Value);
    }));
  }

  std::vector<std::string> Run(const std::string& Text) { return RunQueryRows("M", Text); }

  // The grouping of T on Group and the same grouping over T's rows read
  // through a derived table give the same rows in the same order.
  void ExpectSameGroups(const std::string& Group, const std::string& Aggregates, const std::string& Having,
                        const std::string& Label) {
    const std::string having = Having.empty() ? "" : " HAVING " + Having;
    const std::string direct = "SELECT " + Group + Aggregates + " FROM T GROUP BY " + Group + having;
    // The derived table shows each column under its own name.
    const std::string derived = "SELECT " + Group + Aggregates + " FROM (SELECT ID, I, B, F, S, WS, DT, TS, W FROM T) D "
                                "GROUP BY " + Group + having;
    ExpectSameAnswer("M", direct, derived, Label);
  }

  TKDXEngineScope Engine;
  testing::TempDir Dir;
  std::unique_ptr<TKDXDatabase> Database;
};

TEST_F(ManyGroups, GroupsOfATableMatchTheGroupsOfItsRows) {
  const std::string every = ", COUNT(*), COUNT(S), SUM(ID), SUM(F), AVG(F), MIN(S), MAX(WS), MIN(DT), MAX(TS), "
                            "MAX(B), COUNT(DISTINCT W)";
  for (const TKeySpread& spread : kSpreads) {
    for (const std::string index : {"", "ASC"}) {
      Make(spread);
      for (size_t c = 1; c < kColumns.size() && !index.empty(); ++c) {
        const std::string column = kColumns[c].Name;
        Run("CREATE INDEX T_" + column + " ON T (" + column + ")");
      }
      const std::string label = std::string(spread.Name) + (index.empty() ? "" : ", indexed");
      for (size_t c = 1; c < kColumns.size(); ++c) {
        const std::string k = kColumns[c].Name;
        ExpectSameGroups(k, ", COUNT(*)", "", label);
        ExpectSameGroups(k, every, "", label);
        ExpectSameGroups(k, ", SUM(ID), MAX(S)", "COUNT(*) > 1", label);
      }
      ExpectSameGroups("S, I", ", COUNT(*), MIN(ID)", "", label);
      ExpectSameGroups("W, DT", ", COUNT(*)", "", label);
    }
  }
}

// An ordering and TOP above the grouping see its rows as they are made.
TEST_F(ManyGroups, OrderingAndTopAboveTheGroupsMatch) {
  for (const TKeySpread& spread : kSpreads) {
    Make(spread);
    for (size_t c = 1; c < kColumns.size(); ++c) {
      const std::string k = kColumns[c].Name;
      const std::string tail = " GROUP BY " + k + " ORDER BY 2 DESC, 1";
      const std::string direct = "SELECT TOP 7 " + k + ", COUNT(*), SUM(ID) FROM T" + tail;
      const std::string derived =
          "SELECT TOP 7 " + k + ", COUNT(*), SUM(ID) FROM (SELECT ID, I, B, F, S, WS, DT, TS, W FROM T) D" + tail;
      ExpectSameAnswer("M", direct, derived, spread.Name);
    }
  }
}

}  // namespace
}  // namespace orrivane
