// The operator tree over three small tables: every join kind, NULL keys,
// duplicate keys, the TOP window, DISTINCT, column naming and the errors of
// building a tree.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "engine/query/expr/KDXExpression.h"
#include "engine/query/lexer/KDXLexer.h"
#include "engine/sql/operator/KDXAOJoin.h"
#include "tests/sql/operator/OperatorTreeFixture.h"
#include "tests/support/ExpectKDXError.h"

namespace orrivane {
namespace {

// One table-driven join case; each Expected entry is an "a|b" row, with "-" marking the side that
// had no partner row.
struct TJoinCase {
  const char* Name;
  TKDXJoinType Kind;
  bool RightFirst;  // T2 as the left child
  const char* On;   // residual ON condition, or empty
  std::vector<std::string> Expected;
};

// Each case joins T1 and T2 on k and compares the projected rows with Expected, so the same rows
// are checked for every join kind and child order.
TEST_F(OperatorTree, JoinKindsOverNullAndDuplicateKeys) {
  // From the expected rows: a2 and a3 share a key with b1, b2 and b3 and nothing else pairs, so
  // every kind yields these six, and the outer kinds add padded rows.
  const std::vector<std::string> pairs = {"a2|b1", "a2|b2", "a2|b3", "a3|b1", "a3|b2", "a3|b3"};
  // Appends the padded rows an outer kind adds to the six paired rows.
  auto with = [&](std::vector<std::string> More) {
    std::vector<std::string> all = pairs;
    all.insert(all.end(), More.begin(), More.end());
    return all;
  };
  const std::vector<TJoinCase> cases = {
      {"inner: 2 x 3 duplicates give 6, NULLs never pair", jtInner, false, "", pairs},
      {"inner with the larger input on the right", jtInner, true, "", pairs},
      {"left", jtLeft, false, "", with({"a1|-", "a4|-"})},
      {"right", jtRight, false, "", with({"-|b4", "-|b5"})},
      {"right with T2 on the left is a left join of T2", jtLeft, true, "", with({"-|b4", "-|b5"})},
      {"full: the NULL-NULL pair gives two padded rows", jtFull, false, "", with({"a1|-", "a4|-", "-|b4", "-|b5"})},
      {"full, inputs swapped", jtFull, true, "", with({"a1|-", "a4|-", "-|b4", "-|b5"})},
      {"left with a residual ON", jtLeft, false, "b = 'b2'", {"a1|-", "a2|b2", "a3|b2", "a4|-"}},
      {"left whose ON rejects every pair", jtLeft, false, "b = 'zz'", {"a1|-", "a2|-", "a3|-", "a4|-"}},
      {"full whose ON rejects every pair", jtFull, false, "b = 'zz'",
       {"a1|-", "a2|-", "a3|-", "a4|-", "-|b1", "-|b2", "-|b3", "-|b4", "-|b5"}},
      {"full with a residual ON", jtFull, false, "b = 'b2'",
       {"a1|-", "a2|b2", "a3|b2", "a4|-", "-|b1", "-|b3", "-|b4", "-|b5"}},
  };
  for (const TJoinCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto left = c.RightFirst ? T2() : T1();
    auto right = c.RightFirst ? T1() : T2();
    // The key lists name the child each key belongs to, so the table names swap along with the
    // children.
    const std::string l = c.RightFirst ? "T2" : "T1", r = c.RightFirst ? "T1" : "T2";
    TKDXAOJoin join(std::move(left), std::move(right),
                    {.Kind = c.Kind,
                     .LeftKeys = Keys({{l, "k"}}),
                     .RightKeys = Keys({{r, "k"}}),
                     .On = *c.On ? Condition(c.On) : nullptr});
    auto items = Select({"a", "b"});
    join.SetSelectList(items, false);
    // Both sides are sorted because only the set of rows is checked, not the order the join
    // produces them in.
    EXPECT_EQ(Sorted(Rows(join)), Sorted(c.Expected));
  }
}

// Merges over two-column keys with runs of equal keys on both sides, gaps,
// NULL parts, and keys on one side only, checked against pairing every row
// with every row: the merge must go back for a run exactly when the next
// driving row can still pair with it. Integer keys are compared as numbers,
// text keys as values; both must give the same rows.
TEST_F(OperatorTree, MergeOverRunsMatchesPairingEveryRow) {
  // K and M make up the two-column key; std::nullopt is a NULL key part.
  struct TRow {
    std::optional<int32_t> K, M;
    std::string Label;
  };
  // Equal keys form runs: x3 and x4 share (2,0) with y1 and y5, giving four rows, and x7 to x9
  // share (5,1) with y6 and y8, giving six.
  const std::vector<TRow> lefts = {{1, 0, "x1"}, {std::nullopt, 0, "x2"}, {2, 0, "x3"}, {2, 0, "x4"},
                                   {2, 1, "x5"}, {3, std::nullopt, "x6"}, {5, 1, "x7"}, {5, 1, "x8"},
                                   {5, 1, "x9"}, {6, 0, "x10"}, {8, 0, "x11"}, {9, 0, "x12"}};
  // The right rows are not in key order; y2 (0,0) follows y1 (2,0).
  const std::vector<TRow> rights = {{2, 0, "y1"}, {0, 0, "y2"}, {2, 1, "y3"}, {3, std::nullopt, "y4"},
                                    {2, 0, "y5"}, {5, 1, "y6"}, {std::nullopt, 1, "y7"}, {5, 1, "y8"},
                                    {7, 0, "y9"}, {9, 0, "y10"}, {4, 0, "y11"}};
  bool textKeys = false;
  auto leaf = [&](const std::string& Name, const std::string& Label, const std::vector<TRow>& Rows) {
    // One-digit numbers order alike as numbers and as text.
    auto key = [&](const std::optional<int32_t>& V) {
      // A NULL part becomes a NULL cell for both key types; textKeys is read here, so it must be
      // set before leaf is called.
      return !V ? Null() : textKeys ? Str(std::to_string(*V)) : Num(*V);
    };
    std::vector<std::vector<TCell>> cells;
    for (const TRow& r : Rows) cells.push_back({key(r.K), key(r.M), Str(r.Label)});
    const TKDXAdvancedFieldType keyType = textKeys ? aftString : aftInteger;
    return Leaf(Name, {Column("k", keyType), Column("m", keyType), Column(Label, aftString)}, cells);
  };
  // The reference rule: every key part must be present on both sides and equal, so a NULL part
  // never pairs, not even with a NULL part, as x6 and y4 at (3,NULL) show.
  auto pairs = [](const TRow& L, const TRow& R) { return L.K && L.M && R.K && R.M && *L.K == *R.K && *L.M == *R.M; };
  struct TCase {
    TKDXJoinType Kind;
    bool RightFirst;
    const char* On;
    const char* Rejected;  // the right row the ON condition refuses, or empty
  };
  // Only the inner cases swap the children; each ON case refuses one right row that lies inside a
  // run.
  const std::vector<TCase> cases = {TCase{jtInner, false, "", ""},         TCase{jtInner, true, "", ""},
                                    TCase{jtLeft, false, "", ""},          TCase{jtRight, false, "", ""},
                                    TCase{jtLeft, false, "y <> 'y5'", "y5"}, TCase{jtRight, false, "y <> 'y8'", "y8"},
                                    TCase{jtInner, false, "y <> 'y1'", "y1"}};
  // Each case runs twice: the first pass uses integer keys and the second text keys.
  for (int run = 0; run < 2 * static_cast<int>(cases.size()); ++run) {
    const TCase& c = cases[static_cast<size_t>(run) % cases.size()];
    textKeys = run >= static_cast<int>(cases.size());
    SCOPED_TRACE(std::to_string(c.Kind) + (c.RightFirst ? " right first " : " ") + c.On +
                 (textKeys ? " text keys" : " integer keys"));
    // Builds the expected rows by pairing every left row with every right row, which is the
    // reference the merge has to match.
    std::vector<std::string> expected;
    std::vector<bool> rightPaired(rights.size(), false);
    for (const TRow& l : lefts) {
      bool paired = false;
      for (size_t r = 0; r < rights.size(); ++r) {
        // A refused row is skipped before rightPaired is set, so in the right-join case y8 pairs
        // with nothing and adds "-|y8". In the left-join case x3 and x4 still pair with y1 once y5
        // is refused, so they get no padding.
        if (!pairs(l, rights[r]) || rights[r].Label == c.Rejected) continue;
        expected.push_back(l.Label + "|" + rights[r].Label);
        paired = rightPaired[r] = true;
      }
      // For example, x1 at (1,0) finds no right row with that key, so a left join adds "x1|-".
      if (!paired && c.Kind == jtLeft) expected.push_back(l.Label + "|-");
    }
    // Padded right rows come only for a right join; inner gives only the pairs.
    for (size_t r = 0; r < rights.size(); ++r) {
      if (!rightPaired[r] && c.Kind == jtRight) expected.push_back("-|" + rights[r].Label);
    }
    // Columns are projected by name, so the rows still read x|y when R is the left child.
    auto left = c.RightFirst ? leaf("R", "y", rights) : leaf("L", "x", lefts);
    auto right = c.RightFirst ? leaf("L", "x", lefts) : leaf("R", "y", rights);
    const std::string l = c.RightFirst ? "R" : "L", r = c.RightFirst ? "L" : "R";
    TKDXAOJoin join(std::move(left), std::move(right),
                    {.Kind = c.Kind,
                     .LeftKeys = Keys({{l, "k"}, {l, "m"}}),
                     .RightKeys = Keys({{r, "k"}, {r, "m"}}),
                     .On = *c.On ? Condition(c.On) : nullptr});
    auto items = Select({"x", "y"});
    join.SetSelectList(items, false);
    EXPECT_EQ(Sorted(Rows(join)), Sorted(expected));
  }
}

TEST_F(OperatorTree, CrossNaturalAndEmptyInputs) {
  {
    // An inner join with no keys reports itself as a cross join.
    TKDXAOJoin cross(T1(), T3(), {.Kind = jtInner});
    EXPECT_EQ(cross.Kind(), jtCross);
    auto items = Select({"a", "c"});
    cross.SetSelectList(items, false);
    // Compared unsorted: the cross join pairs each T1 row with T3's rows in T3's order.
    EXPECT_EQ(Rows(cross), (std::vector<std::string>{"a1|c1", "a1|c2", "a2|c1", "a2|c2", "a3|c1", "a3|c2", "a4|c1",
                                                     "a4|c2"}));
  }
  {
    // Natural takes its keys from the columns the children share; only a1 finds a partner, c1.
    TKDXAOJoin natural(T1(), T3(), {.Kind = jtLeft, .Natural = true});
    auto items = Select({"a", "c"});
    natural.SetSelectList(items, false);
    EXPECT_EQ(Sorted(Rows(natural)), (std::vector<std::string>{"a1|c1", "a2|-", "a3|-", "a4|-"}));
  }
  {
    // A cross join with an empty side gives no rows.
    TKDXAOJoin cross(T1(), Empty("E"), {.Kind = jtCross});
    auto items = Select({"a", "e"});
    cross.SetSelectList(items, false);
    EXPECT_TRUE(Rows(cross).empty());
  }
  {
    // A left join over an empty right child still pads every left row.
    TKDXAOJoin left(T3(), Empty("E"),
                    {.Kind = jtLeft, .LeftKeys = Keys({{"T3", "k"}}), .RightKeys = Keys({{"E", "k"}})});
    auto items = Select({"c", "e"});
    left.SetSelectList(items, false);
    EXPECT_EQ(Sorted(Rows(left)), (std::vector<std::string>{"c1|-", "c2|-"}));
  }
}

// Keys equal and ON false: a full join keeps both rows, each padded, and drops neither.
TEST_F(OperatorTree, FullJoinKeepsBothRowsOfAPairItsOnRejects) {
  auto left = Leaf("L", {Column("k", aftInteger), Column("x", aftString)}, {{Num(1), Str("x1")}});
  auto right = Leaf("R", {Column("k", aftInteger), Column("y", aftString)}, {{Num(1), Str("y1")}});
  TKDXAOJoin full(
      std::move(left), std::move(right),
      {.Kind = jtFull, .LeftKeys = Keys({{"L", "k"}}), .RightKeys = Keys({{"R", "k"}}), .On = Condition("y = 'zz'")});
  auto items = Select({"x", "y"});
  full.SetSelectList(items, false);
  EXPECT_EQ(Sorted(Rows(full)), (std::vector<std::string>{"-|y1", "x1|-"}));
}

// The leaf filters run before the join. a2 and b3 leave entirely, with no padded rows, while a3
// keeps only b1 and b2.
TEST_F(OperatorTree, LeafFilterPassesOverRejectedRows) {
  auto t1 = T1();
  t1->AddFilter(Condition("a <> 'a2'"));
  auto t2 = T2();
  t2->AddFilter(Condition("b <> 'b3'"));
  TKDXAOJoin full(std::move(t1), std::move(t2),
                  {.Kind = jtFull, .LeftKeys = Keys({{"T1", "k"}}), .RightKeys = Keys({{"T2", "k"}})});
  auto items = Select({"a", "b"});
  full.SetSelectList(items, false);
  EXPECT_EQ(Sorted(Rows(full)), (std::vector<std::string>{"-|b4", "-|b5", "a1|-", "a3|b1", "a3|b2", "a4|-"}));
}

TEST_F(OperatorTree, TopWindowStartsAfterTheFilter) {
  // The filter and the TOP window are set on the join itself, so the window counts only the rows
  // that pass the filter.
  TKDXAOJoin cross(T1(), T2(), {.Kind = jtCross});
  auto items = Select({"a", "b"});
  cross.SetSelectList(items, false);
  cross.AddFilter(Condition("b <> 'b1'"));
  cross.SetTop(3, 5);
  // The filtered sequence is a1|b4 a1|b2 a1|b5 a1|b3 a2|b4 ...; rows 3 to 7.
  EXPECT_EQ(Rows(cross), (std::vector<std::string>{"a1|b5", "a1|b3", "a2|b4", "a2|b2", "a2|b5"}));
}

// DISTINCT over c folds every row padded with NULL into one "-" row.
TEST_F(OperatorTree, DistinctKeepsOneRowOfNulls) {
  TKDXAOJoin left(T1(), T3(), {.Kind = jtLeft, .LeftKeys = Keys({{"T1", "k"}}), .RightKeys = Keys({{"T3", "k"}})});
  auto items = Select({"c"});
  left.SetSelectList(items, true);
  left.SetTop(1, 1);  // no effect beside DISTINCT
  EXPECT_EQ(Sorted(Rows(left)), (std::vector<std::string>{"-", "c1"}));
}

TEST_F(OperatorTree, ResultColumnsAreNamedUniquelyAndLoseAutoIncrement) {
  // The outer join's columns come in child order: T1's k and a, then T2's k and b, then T3's k and
  // c.
  auto inner = std::make_unique<TKDXAOJoin>(T1(), T2(), TKDXJoinSpec{.Kind = jtCross});
  TKDXAOJoin outer(std::move(inner), T3(), {.Kind = jtCross});
  std::vector<std::string> names;
  for (int32_t i = 0; i < outer.FieldLinkCount(); ++i) names.push_back(outer.FieldLink(i).Name);
  // Each repeated name gets a suffix, so the second k is k_1 and the third is k_12.
  EXPECT_EQ(names, (std::vector<std::string>{"k", "a", "k_1", "b", "k_12", "c"}));

  TKDXAOJoin left(T1(), T3(), {.Kind = jtLeft, .LeftKeys = Keys({{"T1", "k"}}), .RightKeys = Keys({{"T3", "k"}})});
  auto items = Select({"k", "c"});
  left.SetSelectList(items, false);
  // k resolves to T1's key, so the T1 row whose key is NULL shows as "-|-", and only the row with
  // key 1 pairs with c1.
  EXPECT_EQ(Sorted(Rows(left)), (std::vector<std::string>{"-|-", "1|c1", "2|-", "2|-"}));
  // The last materialised result keeps both key columns beside c, though only one k was selected.
  const TKDXAOResultDef& def = Store.Made.back()->Def;
  ASSERT_EQ(def.Columns.size(), 3u);  // the two keys and c
  EXPECT_EQ(def.Columns[0].DataType, aftInteger);
  // The index passed is zero-based, but the message reports it as 3.
  EXPECT_TRUE(RaisesKDXError([&] { left.GetOrderByFieldName(2); }, 20243,
                             "Invalid field number in ORDER BY clause: 3 - Native error: 20243"));
  EXPECT_EQ(left.GetOrderByFieldName(1), "c");
}

// Ordering names the output alias x; the sort itself must run on the column behind it.
TEST_F(OperatorTree, OrderByAnOutputNameSortsTheResultByItsColumn) {
  TKDXAOJoin left(T1(), T3(), {.Kind = jtLeft, .LeftKeys = Keys({{"T1", "k"}}), .RightKeys = Keys({{"T3", "k"}})});
  auto items = Select({"a", "c"});
  items[0].Pseudonym = "x";
  left.SetSelectList(items, false);
  // Per the checks below, the sort becomes descending on a.
  left.SetOrderBy("x", "X", "");
  EXPECT_EQ(Rows(left), (std::vector<std::string>{"a4|-", "a3|-", "a2|-", "a1|c1"}));
  TMemoryRows& result = *Store.Made.back();
  ASSERT_FALSE(result.Sorts.empty());
  // The sort is recorded on the source column a, while the projection keeps the alias x as the
  // output name.
  EXPECT_EQ(result.Sorts.back().Fields, (std::vector<std::string>{"a"}));
  EXPECT_EQ(result.Sorts.back().Directions, (std::vector<std::string>{"DESC"}));
  EXPECT_EQ(result.ProjectionOutputNames, (std::vector<std::string>{"x", "c"}));
}

TEST_F(OperatorTree, ReadingOutsideTheColumnsOrAHiddenColumnRaises) {
  auto leaf = T1();
  leaf->Open(true, nullptr, nullptr);
  leaf->First();
  TKDXVariant value;
  // T1 has two columns, so index 2 is one past the end; each reader raises its own error number.
  EXPECT_TRUE(RaisesKDXError([&] { leaf->GetFieldValue(value, 2, true); }, 10307,
                             "Invalid field number - FieldNo = 2, FieldCount = 2 - Native error: 10307"));
  EXPECT_TRUE(RaisesKDXError([&] { leaf->GetFieldName(-1, true); }, 10306,
                             "Invalid field number - FieldNo = -1, FieldCount = 2 - Native error: 10306"));
  EXPECT_TRUE(RaisesKDXError([&] { leaf->GetFieldType(2); }, 10376,
                             "Invalid field number - FieldNo = 2, FieldCount = 2 - Native error: 10376"));
  // Column a refuses this read with the last argument false; the same read with it true, just
  // below, returns a1.
  EXPECT_TRUE(RaisesKDXError([&] { leaf->GetFieldValue(value, 1, false); }, 10310,
                             "Cannot access hidden field: table name = T1, field name = a, display name = , FieldNo = "
                             "1 - Native error: 10310"));
  leaf->GetFieldValue(value, 1, true);
  EXPECT_EQ(value.GetAsString(), "a1");
}

// Each construction must raise while the join is being built, before any row is read.
TEST_F(OperatorTree, BuildingErrors) {
  EXPECT_TRUE(RaisesKDXError(
      [&] {
        // A key column that neither child has is refused.
        TKDXAOJoin j(T1(), T2(), {.Kind = jtInner, .LeftKeys = Keys({{"T1", "q"}}), .RightKeys = Keys({{"T2", "k"}})});
      },
      10331,
      "Invalid field for join operation. Table name = 'T1', FieldName = 'q', i = 0, FieldExists = 0 - Native error: "
      "10331"));
  EXPECT_TRUE(RaisesKDXError(
      [&] {
        // A key with an empty table name on k, which both children have, is refused as well.
        TKDXAOJoin j(T1(), T2(), {.Kind = jtInner, .LeftKeys = Keys({{"", "k"}}), .RightKeys = Keys({{"T2", "k"}})});
      },
      10331,
      "Invalid field for join operation. Table name = '', FieldName = 'k', i = 0, FieldExists = 2 - Native error: "
      "10331"));
  EXPECT_TRUE(RaisesKDXError(
      [&] {
        // Both key lists naming T1 is refused, even though a is a real column.
        TKDXAOJoin j(T1(), T2(), {.Kind = jtLeft, .LeftKeys = Keys({{"T1", "k"}}), .RightKeys = Keys({{"T1", "a"}})});
      },
      10334,
      "Both join fields are from the same table. Field1 = 'k', Field2 = 'a', No1 = 0, No2 = 1. - Native error: 10334"));
  EXPECT_TRUE(RaisesKDXError(
      [&] {
        // Key lists of unequal length are refused.
        TKDXAOJoin j(T1(), T2(), {.Kind = jtLeft, .LeftKeys = Keys({{"T1", "k"}}), .RightKeys = Keys({})});
      },
      10330, "Error - different list lengths. L1 = 1, L2 = 0 - Native error: 10330"));
  TKDXAOJoin join(T1(), T2(), {.Kind = jtCross});
  auto missing = Select({"zz"});
  // An unknown name in the select list raises when the list is set, not when rows are read.
  EXPECT_TRUE(RaisesKDXError([&] { join.SetSelectList(missing, false); }, 10305,
                             "Cannot find field zz - Native error: 10305"));
  auto leaf = T1();
  auto foreign = Select({"a"});
  // The message reports the table name as T9, upper-cased, against the leaf's own name T1.
  foreign[0].TableName = "t9";
  EXPECT_TRUE(RaisesKDXError([&] { leaf->SetSelectList(foreign, false); }, 30327,
                             "Invalid table name in reference. Table name = T1, table alias = , tname = T9 - Native "
                             "error: 30327"));
}

}  // namespace
}  // namespace orrivane
