// UNION, INTERSECT and EXCEPT with and without ALL over inputs with
// duplicates and NULLs; column matching by position and by name; the
// errors of matching.
#include <gtest/gtest.h>

#include "engine/sql/operator/KDXAOUnion.h"
#include "tests/sql/operator/OperatorTreeFixture.h"
#include "tests/support/ExpectKDXError.h"

namespace orrivane {
namespace {

// Each of L, R and None builds a new leaf with the same two columns, integer x and text y, because
// every node takes ownership of its inputs.
class SetOperations : public OperatorTree {
 protected:
  // 1|a three times, NULL|n twice; 3|C differs from the right's 3|c only in case.
  std::unique_ptr<TKDXAONode> L() {
    // Counted by row, L holds 1|a three times, -|n twice, and 2|b and 3|C once each. Against R's
    // two 1|a and one -|n, INTERSECT ALL keeps min(3,2)=2 copies of 1|a and min(2,1)=1 of -|n, and
    // EXCEPT ALL keeps 3-2=1 and 2-1=1.
    return Leaf("L", {Column("x", aftInteger), Column("y", aftString)},
                {{Num(3), Str("C")}, {Num(1), Str("a")}, {Null(), Str("n")}, {Num(2), Str("b")}, {Num(1), Str("a")},
                 {Null(), Str("n")}, {Num(1), Str("a")}});
  }
  // 1|a twice, NULL|n once.
  std::unique_ptr<TKDXAONode> R() {
    return Leaf("R", {Column("x", aftInteger), Column("y", aftString)},
                {{Num(4), Str("d")}, {Num(1), Str("a")}, {Null(), Str("n")}, {Num(3), Str("c")}, {Num(1), Str("a")}});
  }
  // It has no rows but the same columns as L and R, so it can pair with either one by position.
  std::unique_ptr<TKDXAONode> None() { return Leaf("N", {Column("x", aftInteger), Column("y", aftString)}, {}); }
};

struct TSetCase {
  const char* Name;
  // The input helper at the start of the test maps each letter to a fresh input.
  char Left;  // 'L', 'R' or 'N' (no rows)
  char Right;
  TKDXSetOperation Operation;
  bool All;
  std::vector<std::string> Expected;
};

TEST_F(SetOperations, BagsAndSetsOverDuplicatesAndNulls) {
  const std::vector<TSetCase> cases = {
      {"union", 'L', 'R', soUnion, false, {"1|a", "2|b", "3|C", "3|c", "4|d", "-|n"}},
      {"union all keeps every row", 'L', 'R', soUnion, true,
       {"3|C", "1|a", "-|n", "2|b", "1|a", "-|n", "1|a", "4|d", "1|a", "-|n", "3|c", "1|a"}},
      {"intersect", 'L', 'R', soIntersect, false, {"1|a", "-|n"}},
      {"intersect all: min(m, n) copies", 'L', 'R', soIntersect, true, {"1|a", "1|a", "-|n"}},
      {"except", 'L', 'R', soExcept, false, {"2|b", "3|C"}},
      {"except all: max(m - n, 0) copies", 'L', 'R', soExcept, true, {"1|a", "2|b", "3|C", "-|n"}},
      {"except the other way", 'R', 'L', soExcept, false, {"3|c", "4|d"}},
      {"except all the other way", 'R', 'L', soExcept, true, {"3|c", "4|d"}},
      {"intersect with an empty right input", 'L', 'N', soIntersect, false, {}},
      {"intersect all with an empty left input", 'N', 'R', soIntersect, true, {}},
      {"except an empty input", 'L', 'N', soExcept, false, {"1|a", "2|b", "3|C", "-|n"}},
      {"except all an empty input", 'L', 'N', soExcept, true,
       {"1|a", "1|a", "1|a", "2|b", "3|C", "-|n", "-|n"}},
      {"union with an empty left input", 'N', 'R', soUnion, false, {"1|a", "3|c", "4|d", "-|n"}},
      {"union all with an empty left input", 'N', 'R', soUnion, true, {"4|d", "1|a", "-|n", "3|c", "1|a"}},
      {"union of two empty inputs", 'N', 'N', soUnion, false, {}},
  };
  auto input = [&](char Which) { return Which == 'L' ? L() : Which == 'R' ? R() : None(); };
  for (const TSetCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The fourth argument, false, pairs columns by position. The fifth asks for distinct rows
    // exactly when ALL is not given.
    TKDXAOUnion node(input(c.Left), input(c.Right), c.Operation, false, !c.All, nullptr);
    // Only UNION ALL's order is checked. The other results are sorted first, so their order is not
    // tested.
    if (c.Operation == soUnion && c.All) {
      EXPECT_EQ(Rows(node), c.Expected);  // all left rows, then all right rows
    } else {
      EXPECT_EQ(Sorted(Rows(node)), Sorted(c.Expected));
    }
  }
}

TEST_F(SetOperations, ColumnsMatchByPositionByNameOrByList) {
  // S names its text column Y in capitals, and it still pairs with L's y when columns match by
  // name.
  auto yz = [&] {
    return Leaf("S", {Column("z", aftInteger), Column("Y", aftString)}, {{Num(2), Str("b")}, {Num(8), Str("q")}});
  };
  {
    // Position: the select list's order decides, the left names name the result.
    auto right = yz();
    auto items = Select({"Y", "z"});
    right->SetSelectList(items, false);
    auto left = L();
    auto leftItems = Select({"y", "x"});
    leftItems[0].Pseudonym = "label";
    left->SetSelectList(leftItems, false);
    // Here the rows are read as (y, x) on both sides, so EXCEPT removes b|2, which S also yields
    // as (b, 2), and keeps C|3, a|1 and n|-.
    TKDXAOUnion node(std::move(left), std::move(right), soExcept, false, true, nullptr);
    EXPECT_EQ(node.FieldLink(0).Name, "label");
    EXPECT_EQ(node.FieldLink(1).Name, "x");
    EXPECT_EQ(Sorted(Rows(node)), (std::vector<std::string>{"C|3", "a|1", "n|-"}));
  }
  {
    // The only name L and S share is y/Y, compared without case. The common value of L's {C,a,n,b}
    // and S's {b,q} is b.
    TKDXAOUnion node(L(), yz(), soIntersect, true, true, nullptr);  // CORRESPONDING: y only
    ASSERT_EQ(node.FieldLinkCount(), 1);
    EXPECT_EQ(Rows(node), (std::vector<std::string>{"b"}));
  }
  {
    const TKDXFields by = {{"", "Y"}, {"", "x"}};  // x is not a column of S
    // Since x is dropped, the result is the distinct union of the y values: C, a, n, b and q.
    TKDXAOUnion node(L(), yz(), soUnion, true, true, &by);
    ASSERT_EQ(node.FieldLinkCount(), 1);
    EXPECT_EQ(Sorted(Rows(node)), (std::vector<std::string>{"C", "a", "b", "n", "q"}));
  }
  {
    // Outside a distinct UNION a column whose values do not compare is left out.
    auto blobs = [&] {
      return Leaf("B", {Column("x", aftInteger), Column("p", aftBlob)}, {{Num(5), Null()}});
    };
    // Pairing by position puts L's text y against B's blob p, so that pair is left out and only x
    // remains.
    TKDXAOUnion all(L(), blobs(), soUnion, false, false, nullptr);
    ASSERT_EQ(all.FieldLinkCount(), 1);
    EXPECT_EQ(all.FieldLink(0).Name, "x");
    TKDXAOUnion distinct(L(), blobs(), soUnion, false, true, nullptr);
    EXPECT_EQ(distinct.FieldLinkCount(), 2);
  }
}

TEST_F(SetOperations, MatchingAndOperationErrors) {
  EXPECT_TRUE(RaisesKDXError(
      [&] {
        auto right = T3();
        auto items = Select({"c"});
        right->SetSelectList(items, false);
        TKDXAOUnion node(L(), std::move(right), soUnion, false, true, nullptr);
      },
      10338, "Error - different list lengths. L1 = 2, L2 = 1 - Native error: 10338"));
  const TKDXFields none;
  // An explicit list that is empty raises 10337.
  EXPECT_TRUE(RaisesKDXError([&] { TKDXAOUnion node(L(), R(), soUnion, true, true, &none); }, 10337,
                             "Empty field list, item count = 0 - Native error: 10337"));
  // L (x, y) and T3 (k, c) share no name. This, and a list naming only T3's k, raise 10339.
  EXPECT_TRUE(RaisesKDXError([&] { TKDXAOUnion node(L(), T3(), soIntersect, true, false, nullptr); }, 10339,
                             "Empty field list, item count = 0 - Native error: 10339"));
  const TKDXFields unknown = {{"", "k"}};
  EXPECT_TRUE(RaisesKDXError([&] { TKDXAOUnion node(L(), T3(), soExcept, true, false, &unknown); }, 10339,
                             "Empty field list, item count = 0 - Native error: 10339"));
  // The constructor accepts an unknown operation. Error 10336 comes only when rows are read.
  TKDXAOUnion invalid(L(), R(), static_cast<TKDXSetOperation>(7), false, true, nullptr);
  EXPECT_TRUE(RaisesKDXError([&] { Rows(invalid); }, 10336, "Invalid union type = 7 - Native error: 10336"));
}

}  // namespace
}  // namespace orrivane
