// GROUP BY with aggregates and HAVING over a small table with NULL keys and
// NULL values; the one group of a query without GROUP BY; empty inputs;
// many groups over a stored table, hashed or sorted; the errors of building
// a group-by node.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <map>
#include <optional>

#include "engine/sql/operator/KDXAOGroupBy.h"
#include "engine/sql/operator/KDXAOJoin.h"
#include "engine/sql/operator/KDXAOTableExpr.h"
#include "tests/sql/operator/OperatorTreeFixture.h"
#include "tests/support/ExpectKDXError.h"

namespace orrivane {
namespace {

struct TCountedJoinCase {
  const char* Name;
  TKDXJoinType Kind;
  bool Keyed;           // on k = k, else a cross join
  const char* On;       // a residual ON condition, or empty
  const char* Filter;   // the join's own filter (WHERE), or empty
  const char* Expected;
};

class Grouping : public OperatorTree {
 protected:
  // Groups x: 1, 5, NULL; NULL: 2, 4; y: 3, 3.
  std::unique_ptr<TKDXAONode> G() {
    return Leaf("G", {Column("g", aftString), Column("v", aftInteger)},
                {{Str("x"), Num(1)}, {Null(), Num(2)}, {Str("y"), Num(3)}, {Str("x"), Num(5)}, {Null(), Num(4)},
                 {Str("x"), Null()}, {Str("y"), Num(3)}});
  }
  std::unique_ptr<TKDXAONode> NoRows() { return Leaf("E", {Column("g", aftString), Column("v", aftInteger)}, {}); }
  // Plain names as columns, anything with "(" as a computed item.
  static std::vector<TKDXSelectListItem> Items(std::initializer_list<std::string> Texts) {
    std::vector<TKDXSelectListItem> items;
    for (const std::string& text : Texts) {
      items.push_back(text.find('(') == std::string::npos ? Select({text}).front() : ExpressionItem(text, ""));
    }
    return items;
  }
  // The join of a case, its ON condition and filter applied.
  std::unique_ptr<TKDXAOJoin> CaseJoin(const TCountedJoinCase& Case) {
    TKDXFields leftKeys, rightKeys;
    if (Case.Keyed) {
      leftKeys.push_back({"T1", "k"});
      rightKeys.push_back({"T2", "k"});
    }
    std::unique_ptr<TKDXExpression> on;
    if (*Case.On) on = Condition(Case.On);
    auto join = std::make_unique<TKDXAOJoin>(
        T1(), T2(), TKDXJoinSpec{.Kind = Case.Kind, .LeftKeys = leftKeys, .RightKeys = rightKeys, .On = std::move(on)});
    if (*Case.Filter) join->AddFilter(Condition(Case.Filter));
    return join;
  }

  // The one group over each case's join, and how many rows were written to
  // result tables to make it.
  void ExpectOneGroupWritingOneRow(const std::vector<TCountedJoinCase>& Cases,
                                     std::initializer_list<std::string> Aggregates) {
    for (const TCountedJoinCase& c : Cases) {
      SCOPED_TRACE(c.Name);
      auto items = Items(Aggregates);
      TKDXAOGroupBy node(CaseJoin(c), items, nullptr);
      node.SetSelectList(items, false);
      const size_t made = Store.Made.size();
      EXPECT_EQ(Rows(node), (std::vector<std::string>{c.Expected}));
      // The one row of the group is all that is written.
      int64_t written = 0;
      for (size_t i = made; i < Store.Posted.size(); ++i) written += Store.Posted[i];
      EXPECT_EQ(written, 1);
    }
  }
};

struct TGroupCase {
  const char* Name;
  bool Empty;          // over a table without rows
  const char* Filter;  // the leaf's filter (WHERE), or empty
  std::vector<std::string> Select;
  std::vector<std::string> GroupBy;
  const char* Having;
  std::vector<std::string> Expected;
};

TEST_F(Grouping, GroupsAggregatesAndHaving) {
  const std::vector<TGroupCase> cases = {
      {"NULL keys make one group", false, "", {"g", "COUNT(*)"}, {"g"}, "", {"x|3", "y|2", "-|2"}},
      {"aggregates skip NULL values", false, "", {"g", "COUNT(v)", "SUM(v)", "MIN(v)", "MAX(v)", "AVG(v)"}, {"g"}, "",
       {"x|2|6|1|5|3", "y|2|6|3|3|3", "-|2|6|2|4|3"}},
      {"DISTINCT aggregates", false, "", {"g", "COUNT(DISTINCT v)", "SUM(DISTINCT v)"}, {"g"}, "",
       {"x|2|6", "y|1|3", "-|2|6"}},
      {"HAVING with COUNT(*)", false, "", {"g", "SUM(v)"}, {"g"}, "COUNT(*) > 2", {"x|6"}},
      {"HAVING on the group column", false, "", {"g", "MAX(v)"}, {"g"}, "g = 'y'", {"y|3"}},
      {"one group over all rows", false, "", {"COUNT(*)", "SUM(v)"}, {}, "", {"7|18"}},
      {"COUNT(*) alone counts without reading", false, "", {"COUNT(*)"}, {}, "", {"7"}},
      {"COUNT(*) alone with a HAVING of its own", false, "", {"COUNT(*)"}, {}, "COUNT(*) = 7", {"7"}},
      {"COUNT(*) alone over a filtered leaf", false, "v > 2", {"COUNT(*)"}, {}, "", {"4"}},
      {"groups of a filtered leaf", false, "v <> 3", {"g", "COUNT(*)"}, {"g"}, "", {"x|2", "-|2"}},
      {"GROUP BY over no rows gives no row", true, "", {"g", "COUNT(*)"}, {"g"}, "", {}},
      {"no GROUP BY over no rows gives one row", true, "", {"COUNT(*)", "SUM(v)"}, {}, "", {"0|-"}},
      {"COUNT(*) alone over no rows is 0", true, "", {"COUNT(*)"}, {}, "", {"0"}},
      {"HAVING rejects the one group", true, "", {"COUNT(*)"}, {}, "COUNT(*) > 0", {}},
  };
  for (const TGroupCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto leaf = c.Empty ? NoRows() : G();
    if (*c.Filter) leaf->AddFilter(Condition(c.Filter));
    std::vector<TKDXSelectListItem> items;
    for (const std::string& text : c.Select) items.push_back(Items({text}).front());
    TKDXFields fields;
    for (const std::string& name : c.GroupBy) fields.push_back({"", name});
    TKDXAOGroupBy node(std::move(leaf), items, &fields);
    node.SetSelectList(items, false);
    if (*c.Having) node.AddFilter(Condition(c.Having));
    EXPECT_EQ(Sorted(Rows(node)), Sorted(c.Expected));
  }
}

TEST_F(Grouping, GroupByNamesAPseudonym) {
  {
    // A pseudonym of a plain column.
    auto items = Items({"g", "COUNT(*)"});
    items[0].Pseudonym = "h";
    const TKDXFields fields = {{"", "h"}};
    TKDXAOGroupBy node(G(), items, &fields);
    node.SetSelectList(items, false);
    EXPECT_EQ(Sorted(Rows(node)), Sorted({"x|3", "y|2", "-|2"}));
  }
  {
    // A pseudonym of a computed column, computed below the grouping.
    auto items = Items({"COUNT(*)"});
    items.insert(items.begin(), ExpressionItem("v * 10", "tens"));
    auto computed = std::make_unique<TKDXAOTableExpr>(G());
    computed->SetSelectList(items, false);
    const TKDXFields fields = {{"", "tens"}};
    TKDXAOGroupBy node(std::move(computed), items, &fields);
    node.SetSelectList(items, false);
    EXPECT_EQ(Sorted(Rows(node)), Sorted({"10|1", "20|1", "30|2", "40|1", "50|1", "-|1"}));
  }
}

TEST_F(Grouping, DistinctRemovesEqualGroupRows) {
  auto items = Items({"COUNT(*)"});
  const TKDXFields fields = {{"", "g"}};
  TKDXAOGroupBy node(G(), items, &fields);
  node.SetSelectList(items, true);
  EXPECT_EQ(Sorted(Rows(node)), Sorted({"2", "3"}));
}

TEST_F(Grouping, GroupsOverAJoinsResult) {
  auto join = [&] {
    return std::make_unique<TKDXAOJoin>(
        T1(), T2(),
        TKDXJoinSpec{.Kind = jtInner, .LeftKeys = TKDXFields{{"T1", "k"}}, .RightKeys = TKDXFields{{"T2", "k"}}});
  };
  {
    auto items = Items({"a", "COUNT(*)", "MAX(b)"});
    const TKDXFields fields = {{"T1", "a"}};
    TKDXAOGroupBy node(join(), items, &fields);
    node.SetSelectList(items, false);
    EXPECT_EQ(Sorted(Rows(node)), Sorted({"a2|3|b3", "a3|3|b3"}));
  }
  {
    auto items = Items({"COUNT(*)"});
    TKDXAOGroupBy node(join(), items, nullptr);
    node.SetSelectList(items, false);
    EXPECT_EQ(Rows(node), (std::vector<std::string>{"6"}));
  }
}


// COUNT(*) alone over a join: the join's rows are counted as they would be
// copied (padding, ON and WHERE applied), and none is written to a result
// table.
TEST_F(Grouping, CountAloneOverAJoinCountsWithoutCopying) {
  ExpectOneGroupWritingOneRow(
                              {
                                  {"cross join", jtInner, false, "", "", "20"},
                                  {"inner join on k: 2 x 3 duplicates", jtInner, true, "", "", "6"},
                                  {"left join pads the unmatched rows", jtLeft, true, "", "", "8"},
                                  {"full join", jtFull, true, "", "", "10"},
                                  {"cross join with a residual ON", jtInner, false, "b <> 'b5'", "", "16"},
                                  {"inner join with a filter of its own", jtInner, true, "", "a = 'a2'", "3"},
                              },
                              {"COUNT(*)"});
}

// Other aggregates over one group read the join's rows once as they are
// produced (padding with NULL, ON and WHERE applied) and copy none of them.
TEST_F(Grouping, AggregatesOverAJoinReadItsRowsWithoutCopying) {
  ExpectOneGroupWritingOneRow(
                              {
                                  {"cross join", jtInner, false, "", "", "20|a1|b5|20"},
                                  {"inner join on k: 2 x 3 duplicates", jtInner, true, "", "", "6|a2|b3|6"},
                                  {"left join pads the unmatched rows", jtLeft, true, "", "", "8|a1|b3|6"},
                                  {"right join", jtRight, true, "", "", "8|a2|b5|8"},
                                  {"full join", jtFull, true, "", "", "10|a1|b5|8"},
                                  {"cross join with a residual ON", jtInner, false, "b <> 'b5'", "", "16|a1|b4|16"},
                                  {"inner join with a filter of its own", jtInner, true, "", "a = 'a2'", "3|a2|b3|3"},
                              },
                              {"COUNT(*)", "MIN(a)", "MAX(b)", "COUNT(b)"});
}

// Aggregates of integer columns take each join row's value as a number
// read from the leaf, not as a value passed up the nodes: the same sums,
// bounds and counts, a side padded with NULLs and NULL values skipped.
TEST_F(Grouping, IntegerAggregatesOverAJoinReadNumbers) {
  const std::vector<TCountedJoinCase> cases = {
      {"cross join", jtInner, false, "", "", "25|2|3|16|36"},
      {"inner join on k: 2 x 3 duplicates", jtInner, true, "", "", "12|2|2|6|12"},
      {"left join pads the unmatched rows", jtLeft, true, "", "", "13|2|2|6|12"},
      {"right join", jtRight, true, "", "", "12|2|3|7|15"},
      {"full join", jtFull, true, "", "", "13|2|3|7|15"},
      {"inner join with a filter of its own", jtInner, true, "", "a = 'a2'", "6|2|2|3|6"},
  };
  for (const TCountedJoinCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto items = Items({"SUM(T1.k)", "MIN(T2.k)", "MAX(T2.k)", "COUNT(T2.k)", "SUM(T2.k)"});
    TKDXAOGroupBy node(CaseJoin(c), items, nullptr);
    node.SetSelectList(items, false);
    IntegerReads = 0;
    EXPECT_EQ(Rows(node), (std::vector<std::string>{c.Expected}));
    EXPECT_GT(IntegerReads, 0);
  }
}

// Keys scattered over the rows without a pattern: Row's key below Groups.
int32_t Scattered(int32_t Row, int32_t Groups) {
  const uint32_t mixed = static_cast<uint32_t>(Row) * 2654435761u;
  return static_cast<int32_t>((mixed ^ (mixed >> 15)) % static_cast<uint32_t>(Groups));
}

struct TManyGroupsCase {
  const char* Name;
  int32_t Rows;
  std::optional<int32_t> (*Key)(int32_t Row);  // nullopt: NULL
  // The most rows read in stored order before the table is sorted; -1:
  // the groups are all hashed, never sorted; -2: either way.
  int64_t MostStepsBeforeSort;
};

// Many groups over a stored table: hashed or sorted, they come in the
// order of their keys (NULL first), each with its count and aggregates;
// hashing gives up for the sort at the first group past its bound, wherever
// that comes, and holds to the end for keys that stay within the bound, even
// where the first thousand rows repeat none (a table of many rows cycling
// through a few thousand keys is hashed, not sorted).
TEST_F(Grouping, ManyGroupsComeInKeyOrderHashedOrSorted) {
  const std::vector<TManyGroupsCase> cases = {
      {"unique keys, scattered", 5000, [](int32_t R) -> std::optional<int32_t> { return (R * 7919) % 5000; }, 4097},
      {"unique keys but a NULL now and then", 6000,
       [](int32_t R) -> std::optional<int32_t> {
         if (R % 101 == 7) return std::nullopt;
         return (R * 7919) % 6000;
       },
       4200},
      {"unique keys in descending order", 4500, [](int32_t R) -> std::optional<int32_t> { return 4500 - R; }, 4097},
      {"one group more than are hashed", 4097, [](int32_t R) -> std::optional<int32_t> { return (R * 31) % 4097; },
       4097},
      {"as many unique keys as are hashed", 4096, [](int32_t R) -> std::optional<int32_t> { return R; }, -2},
      {"keys repeating early, below the bound", 9000,
       [](int32_t R) -> std::optional<int32_t> { return Scattered(R, 3000); }, -1},
      {"keys repeating, above the bound", 12000,
       [](int32_t R) -> std::optional<int32_t> { return Scattered(R, 9000); }, -2},
      {"keys cycling through a thousand", 5000,
       [](int32_t R) -> std::optional<int32_t> { return (R * 7) % 1000; }, -1},
      {"keys cycling through more than a thousand, within the bound", 12000,
       [](int32_t R) -> std::optional<int32_t> { return R % 3000; }, -1},
      {"every key equal", 3000, [](int32_t) -> std::optional<int32_t> { return 5; }, -1},
      {"every key NULL", 2000, [](int32_t) -> std::optional<int32_t> { return std::nullopt; }, -1},
      {"no rows", 0, [](int32_t) -> std::optional<int32_t> { return 1; }, -1},
  };
  for (const TManyGroupsCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::vector<std::vector<TCell>> cells;
    // By key, NULL first: count, sum, least and last value.
    std::map<int64_t, std::array<int64_t, 4>> groups;
    for (int32_t r = 0; r < c.Rows; ++r) {
      const std::optional<int32_t> key = c.Key(r);
      const int32_t v = (r * 13) % 1000;
      cells.push_back({key ? Num(*key) : Null(), Num(v)});
      auto [at, fresh] = groups.try_emplace(key ? *key : INT64_MIN, std::array<int64_t, 4>{0, 0, v, v});
      std::array<int64_t, 4>& group = at->second;
      group = {group[0] + 1, group[1] + v, std::min<int64_t>(group[2], v), v};
    }
    std::vector<std::string> expected;
    for (const auto& [key, group] : groups) {
      expected.push_back((key == INT64_MIN ? std::string("-") : std::to_string(key)) + "|" + std::to_string(group[0]) +
                         "|" + std::to_string(group[1]) + "|" + std::to_string(group[2]));
    }
    auto rows = std::make_unique<TMemoryRows>("M", std::vector<TKDXAOColumnDef>{Column("g", aftInteger), Column("v", aftInteger)},
                                              std::move(cells));
    // The leaf is let go once its groups are copied out.
    std::vector<int64_t> stepsBeforeSorts;
    rows->StepsBeforeSorts = &stepsBeforeSorts;
    auto items = Items({"g", "COUNT(*)", "SUM(v)", "MIN(v)"});
    const TKDXFields fields = {{"", "g"}};
    TKDXAOGroupBy node(std::make_unique<TKDXAOTable>(Store, "M", "", std::move(rows)), items, &fields);
    node.SetSelectList(items, false);
    EXPECT_EQ(Rows(node), expected);
    if (c.MostStepsBeforeSort == -1) {
      EXPECT_TRUE(stepsBeforeSorts.empty());
    } else if (c.MostStepsBeforeSort >= 0) {
      ASSERT_EQ(stepsBeforeSorts.size(), 1u);
      EXPECT_LE(stepsBeforeSorts.front(), c.MostStepsBeforeSort);
    }
  }
}

TEST_F(Grouping, BuildingErrors) {
  const TKDXFields byG = {{"", "g"}};
  EXPECT_TRUE(RaisesKDXError(
      [&] {
        const TKDXFields fields = {{"", "g"}, {"G", "zz"}};
        TKDXAOGroupBy node(G(), {}, &fields);
      },
      20245,
      "Invalid field for 'GROUP BY.' Table name = 'G', FieldName = 'zz', i = 1, FieldExists = 0 - Native error: "
      "20245"));
  EXPECT_TRUE(RaisesKDXError(
      [&] {
        auto items = Items({"g", "v"});
        TKDXAOGroupBy node(G(), items, &byG);
        node.SetSelectList(items, false);
      },
      10342,
      "Field is not included in GROUP BY list. Table name = '', Field name = 'v', FieldNo = 1, Found field name = "
      "'v' - Native error: 10342"));
  EXPECT_TRUE(RaisesKDXError(
      [&] {
        std::vector<TKDXSelectListItem> items = {ExpressionItem("v + 1", "w")};
        TKDXAOGroupBy node(G(), items, &byG);
        node.SetSelectList(items, false);
      },
      20269,
      "Expression (Name=\"w\", DisplayName=\"w\") cannot be used with GROUP BY. Possibly expression is not "
      "aggregate, but it uses fields not included into group fields - Native error: 20269"));
}

}  // namespace
}  // namespace orrivane
