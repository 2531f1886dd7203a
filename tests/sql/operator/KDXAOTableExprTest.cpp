// Table-expression and TOP nodes: computed select lists, DISTINCT over
// NULLs, a leaf's ORDER BY taken over, and the TOP window counted after the
// filter, also when a child cuts its own copy first.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/sql/operator/KDXAOJoin.h"
#include "engine/sql/operator/KDXAOTableExpr.h"
#include "engine/sql/operator/KDXAOTopRowCount.h"
#include "tests/sql/operator/OperatorTreeFixture.h"

namespace orrivane {
namespace {

class PassThrough : public OperatorTree {
 protected:
  // n = 1..10, m = n mod 3 (NULL for 3, 6, 9).
  std::unique_ptr<TKDXAONode> Numbers() {
    std::vector<std::vector<TCell>> rows;
    for (int32_t n = 1; n <= 10; ++n) rows.push_back({Num(n), n % 3 ? Num(n % 3) : Null()});
    return Leaf("N", {Column("n", aftInteger), Column("m", aftInteger)}, std::move(rows));
  }
};

TEST_F(PassThrough, ComputedColumnsAndDistinct) {
  {
    TKDXAOTableExpr node(Numbers());
    std::vector<TKDXSelectListItem> items = {ExpressionItem("n * 2", "twice"), Select({"m"}).front()};
    node.SetSelectList(items, false);
    node.AddFilter(Condition("n < 4"));
    EXPECT_EQ(Rows(node), (std::vector<std::string>{"2|1", "4|2", "6|-"}));
    EXPECT_EQ(Store.Made.back()->ProjectionOutputNames, (std::vector<std::string>{"twice", "m"}));
  }
  {
    TKDXAOTableExpr node(Numbers());
    auto items = Select({"m"});
    node.SetSelectList(items, true);
    EXPECT_EQ(Sorted(Rows(node)), Sorted({"1", "2", "-"}));
  }
}

TEST_F(PassThrough, LeafOrderByIsDoneOnTheResult) {
  auto leaf = Numbers();
  auto leafItems = Select({"n"});
  leafItems[0].Pseudonym = "k";
  leaf->SetSelectList(leafItems, false);
  leaf->SetOrderBy("M;N", "N", "");  // m ascending (NULL first), then n descending; m is not shown
  TKDXAOTableExpr node(std::move(leaf));
  auto items = Select({"k"});
  node.SetSelectList(items, false);
  EXPECT_EQ(Rows(node), (std::vector<std::string>{"9", "6", "3", "10", "7", "4", "1", "8", "5", "2"}));
  TMemoryRows& result = *Store.Made.back();
  ASSERT_EQ(result.Sorts.size(), 1u);
  EXPECT_EQ(result.Sorts[0].Fields, (std::vector<std::string>{"m", "k"}));
  EXPECT_EQ(result.Sorts[0].Directions, (std::vector<std::string>{"ASC", "DESC"}));
  EXPECT_EQ(result.ProjectionOutputNames, (std::vector<std::string>{"k"}));
}

TEST_F(PassThrough, TopWindowCountsRowsAfterTheFilter) {
  struct TTopCase {
    const char* Name;
    int64_t First, Count;
    bool OverJoin;  // a materialising child that is given the TOP too
    const char* OrderDesc;
    std::vector<std::string> Expected;
  };
  // The filter drops n = 2: the rows are 1 3 4 5 6 7 8 9 10.
  const std::vector<TTopCase> cases = {
      {"TOP 5, 3", 3, 5, false, "", {"4", "5", "6", "7", "8"}},
      {"TOP 5, 3 over a child that cuts its own copy", 3, 5, true, "", {"4", "5", "6", "7", "8"}},
      {"TOP 4", 1, 4, true, "", {"1", "3", "4", "5"}},
      {"TOP 3, 8: fewer rows than asked", 8, 3, true, "", {"9", "10"}},
      {"TOP 0", 1, 0, true, "", {}},
      {"TOP 2, 2 over a sorted child", 2, 2, true, "N", {"9", "8"}},
  };
  for (const TTopCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TKDXAONode> tree;
    if (c.OverJoin) {
      auto one = Leaf("One", {Column("z", aftInteger)}, {{Num(0)}});
      auto join = std::make_unique<TKDXAOJoin>(Numbers(), std::move(one), TKDXJoinSpec{.Kind = jtCross});
      auto items = Select({"n"});
      join->SetSelectList(items, false);
      join->AddFilter(Condition("n <> 2"));
      if (*c.OrderDesc) join->SetOrderBy("N", c.OrderDesc, "");
      tree = std::move(join);
    } else {
      tree = Numbers();
      auto items = Select({"n"});
      tree->SetSelectList(items, false);
      tree->AddFilter(Condition("n <> 2"));
    }
    TKDXAOSQLTopRowCount top(std::move(tree));
    top.SetTop(c.First, c.Count);
    const size_t madeBefore = Store.Made.size();
    EXPECT_EQ(Rows(top), c.Expected);
    if (c.OverJoin && !*c.OrderDesc) {
      // The join stopped after first + count - 1 rows and skipped none.
      ASSERT_EQ(Store.Made.size(), madeBefore + 2);
      EXPECT_EQ(Store.Posted[madeBefore], std::min<int64_t>(c.First + c.Count - 1, 9));
    }
  }
}

}  // namespace
}  // namespace orrivane
