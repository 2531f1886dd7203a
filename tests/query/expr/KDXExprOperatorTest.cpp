// Expressions against operator nodes: binding columns, moving conditions
// into the nodes that can evaluate them, and taking out join keys.
#include <gtest/gtest.h>

#include <map>

#include "tests/support/ExpectKDXError.h"
#include "tests/query/expr/ExprTestSupport.h"

namespace orrivane {
namespace {

using TColumns = std::vector<std::pair<std::string, std::string>>;

// An operator node over named integer columns "table.column".
class TFakeAO : public TKDXAO {
 public:
  // Drives TKDXExpression against a tree of fake operator nodes: a condition parsed by Condition
  // is bound to a TFakeAO, pushed down a join of two TFakeAO inputs, or stripped of its equi-join
  // keys. TFakeAO resolves a name over its own columns first and then over its left and right
  // inputs. It reads row values from its Values map and records each filter it receives as a
  // dumped tree string. Each test therefore checks where conditions landed by comparing every
  // node's Filters. Preserved marks an outer join's kept input.
  TFakeAO(TColumns Columns, TFakeAO* Left = nullptr, TFakeAO* Right = nullptr,
          bool OuterJoin = false)
      : FColumns(std::move(Columns)), FLeft(Left), FRight(Right), FOuterJoin(OuterJoin) {}

  int32_t FindField(std::string_view Name, std::string_view Qualifier, TKDXFieldLookup,
                    TKDXAOFieldMatch* First) override {
    // Every match is counted, both here and in the inputs, so a caller can see a name that appears
    // more than once. First is filled from the first match only.
    int32_t found = 0;
    for (size_t i = 0; i < FColumns.size(); ++i) {
      // An empty qualifier matches a column of any table, so unqualified "b" finds t1.b.
      if (FColumns[i].second != Name || (!Qualifier.empty() && FColumns[i].first != Qualifier)) continue;
      if (found++ == 0 && First) {
        First->FieldNo = static_cast<int32_t>(i);
        First->FieldName = FColumns[i].second;
        First->DataType = aftInteger;
      }
    }
    // Inputs are searched left then right, and get First only while nothing has matched yet, so
    // the earliest match is the one reported.
    if (FLeft) found += FLeft->FindField(Name, Qualifier, TKDXFieldLookup{}, found ? nullptr : First);
    if (FRight) found += FRight->FindField(Name, Qualifier, TKDXFieldLookup{}, found ? nullptr : First);
    return found;
  }
  // FieldNo is the column index that FindField reported. A number with no entry in Values reads as
  // 0, because std::map::operator[] inserts a zero value.
  void GetFieldValue(int32_t FieldNo, TKDXVariant& Value) override {
    Value.Clear(bftInteger);
    Value.SetAsInteger(Values[FieldNo]);
  }
  // Only the dumped tree of the filter is kept, so tests compare plain strings.
  void AddFilter(std::unique_ptr<TKDXExpression> Filter) override { Filters.push_back(Dump(Filter->Root())); }
  TKDXAO* LeftInput() const override { return FLeft; }
  TKDXAO* RightInput() const override { return FRight; }
  bool IsOuterJoin() const override { return FOuterJoin; }
  TKDXAO* PreservedInput() const override { return Preserved; }
  bool IsGroupBy() const override { return false; }

  std::map<int32_t, int32_t> Values;
  std::vector<std::string> Filters;
  TFakeAO* Preserved = nullptr;  // an outer join's kept input

 private:
  std::vector<std::pair<std::string, std::string>> FColumns;
  TFakeAO* FLeft;
  TFakeAO* FRight;
  bool FOuterJoin;
};

// Parses Text as a search condition with no dataset and no parameters. NextCommand is called on
// the lexer before parsing, as in every parse helper of these tests.
std::unique_ptr<TKDXExpression> Condition(const std::string& Text) {
  TKDXLexer lexer(Text, nullptr);
  lexer.NextCommand();
  auto e = std::make_unique<TKDXExpression>();
  e->ParseSearchCondition(nullptr, lexer);
  return e;
}

TEST(ExprOperators, ColumnsBindToTheNodeAndReadItsRow) {
  TFakeAO node(TColumns{{"t1", "a"}, {"t1", "b"}});
  node.Values = {{0, 3}, {1, 4}};
  auto e = Condition("t1.a + b = 7");
  // Binding resolves t1.a and unqualified b to columns 0 and 1, so the sum reads 3 + 4 and the
  // comparison with 7 holds.
  e->BindToOperator(&node, nullptr, nullptr);
  EXPECT_TRUE(e->GetBoolean());
  // No column belongs to table t2, so binding fails with code 30197, naming the qualified field.
  auto missing = Condition("t2.a = 1");
  EXPECT_TRUE(RaisesKDXError([&] { missing->BindToOperator(&node, nullptr, nullptr); }, 30197,
                             "Field 't2.a' not found - Native error: 30197"));
  // A field node built with no dataset and never bound raises one code when its value is read and
  // another when its type is asked for.
  TKDXExprNodeField unbound(nullptr, "", "x");
  EXPECT_TRUE(RaisesKDXError([&] { unbound.GetValue(); }, 30196, "Dataset and AO not assigned - Native error: 30196"));
  EXPECT_TRUE(RaisesKDXError([&] { unbound.GetDataType(); }, 30284,
                             "Cannot determine expression type - Native error: 30284"));
}

TEST(ExprOperators, ConditionsMoveIntoTheInputsThatCanEvaluateThem) {
  TFakeAO left(TColumns{{"t1", "a"}}), right(TColumns{{"t2", "b"}});
  TFakeAO inner(TColumns{}, &left, &right);
  auto e = Condition("t1.a = 1 AND t2.b = 2 AND t1.a = t2.b");
  // Over an inner join, each operand that reads one input alone moves into that input, and the
  // comparison across inputs stays on the join. With every operand placed, the expression is left
  // with no root.
  e->PushDownConditions(&inner, nullptr, nullptr, true, false);
  EXPECT_EQ(left.Filters, std::vector<std::string>{"(t1.a = INTEGER 1){100}"});
  EXPECT_EQ(right.Filters, std::vector<std::string>{"(t2.b = INTEGER 2){100}"});
  EXPECT_EQ(inner.Filters, std::vector<std::string>{"(t1.a = t2.b){100}"});
  EXPECT_EQ(e->Root(), nullptr);

  TFakeAO outerLeft(TColumns{{"t1", "a"}}), outerRight(TColumns{{"t2", "b"}});
  // This join is marked outer but has no Preserved input. It moves nothing down and takes the
  // whole AND as a single filter.
  TFakeAO outer(TColumns{}, &outerLeft, &outerRight, true);
  auto kept = Condition("t1.a = 1 AND t2.b = 2");
  kept->PushDownConditions(&outer, nullptr, nullptr, true, false);
  EXPECT_TRUE(outerLeft.Filters.empty());
  EXPECT_TRUE(outerRight.Filters.empty());
  EXPECT_EQ(outer.Filters, std::vector<std::string>{"AND((t1.a = INTEGER 1){100}, (t2.b = INTEGER 2){100})"});
}

// Over a LEFT (or RIGHT) join, the operands reading the kept input alone
// move into it, in their order; the others stay on the join in theirs.
// Nothing moves when an operand counts evaluations.
TEST(ExprOperators, ConditionsOnTheKeptInputOfAnOuterJoinMoveIntoIt) {
  struct TCase {
    const char* Condition;
    bool KeepLeft;
    std::vector<std::string> Kept;    // the kept input's filters
    std::vector<std::string> Padded;  // the padded input's filters
    std::vector<std::string> Join;    // the join's filters
    std::string Left;                 // what stays unplaced
  };
  // Worked split, from the fifth case: t1.a = 1 and t1.a > 0 go to the kept left input in that
  // order, while t2.b = 2 and t2.b > t1.a stay on the join. A test on the padded input, such as
  // t2.b IS NULL, stays on the join. So does an OR mixing both inputs, which stays whole. The
  // padded input receives no filter in any case.
  const std::vector<TCase> cases = {
      {"t1.a = 1 AND t2.b = 2", true, {"(t1.a = INTEGER 1){100}"}, {}, {"(t2.b = INTEGER 2){100}"}, "null"},
      {"t1.a = 1 AND t2.b = 2", false, {"(t2.b = INTEGER 2){100}"}, {}, {"(t1.a = INTEGER 1){100}"}, "null"},
      {"t2.b IS NULL", true, {}, {}, {"IS NULL(t2.b)"}, "null"},
      {"t1.a = 1 OR t2.b IS NULL", true, {}, {}, {"OR((t1.a = INTEGER 1){100}, IS NULL(t2.b))"}, "null"},
      {"t2.b = 2 AND t1.a = 1 AND t2.b > t1.a AND t1.a > 0", true,
       {"AND((t1.a = INTEGER 1){100}, (t1.a > INTEGER 0){100})"}, {},
       {"AND((t2.b = INTEGER 2){100}, (t2.b > t1.a){100})"}, "null"},
      {"ROWNUM <= 2 AND t1.a = 1", true, {}, {}, {"AND((#49() <= INTEGER 2){100}, (t1.a = INTEGER 1){100})"},
       "null"},
      {"t1.a = 1 AND SUM(t1.a) > 2", true, {"(t1.a = INTEGER 1){100}"}, {}, {},
       "AND((SUM(t1.a) > INTEGER 2){100})"},
  };
  // Each case builds fresh nodes, so filters from one case never reach the next.
  for (const TCase& c : cases) {
    TFakeAO left(TColumns{{"t1", "a"}}), right(TColumns{{"t2", "b"}});
    TFakeAO join(TColumns{}, &left, &right, true);
    join.Preserved = c.KeepLeft ? &left : &right;
    auto e = Condition(c.Condition);
    e->PushDownConditions(&join, nullptr, nullptr, true, false);
    EXPECT_EQ(join.Preserved->Filters, c.Kept) << c.Condition;
    EXPECT_EQ((c.KeepLeft ? right : left).Filters, c.Padded) << c.Condition;
    EXPECT_EQ(join.Filters, c.Join) << c.Condition;
    // A condition that is placed nowhere remains in the expression. In the SUM case the aggregate
    // comparison stays as a one-operand AND.
    EXPECT_EQ(e->Root() ? Dump(e->Root()) : "null", c.Left) << c.Condition;
  }
}

TEST(ExprOperators, EquiJoinKeysAreTakenOut) {
  TFakeAO left(TColumns{{"t1", "id"}, {"t1", "a"}, {"t1", "b"}}), right(TColumns{{"t2", "id"}});
  auto e = Condition("t2.id = t1.id AND t1.a = t1.b AND t1.a > 0");
  TKDXFields leftFields, rightFields;
  // One equality links a column of each input, so one key pair is taken and the count is 1.
  // leftFields receives t2.id and rightFields t1.id, in the order the comparison writes them,
  // although t2 is the right node's table.
  EXPECT_EQ(e->ExtractJoinKeys(&left, &right, leftFields, rightFields), 1);
  ASSERT_EQ(leftFields.size(), 1u);
  EXPECT_EQ(leftFields[0].TableName + "." + leftFields[0].FieldName, "t2.id");
  EXPECT_EQ(rightFields[0].TableName + "." + rightFields[0].FieldName, "t1.id");
  // The key comparison is removed. The comparison within t1 and the range test remain in the
  // condition, still joined by AND.
  EXPECT_EQ(Dump(e->Root()), "AND((t1.a = t1.b){100}, (t1.a > INTEGER 0){100})");
  // Unqualified id is a column of both inputs, so it raises 10404 instead of becoming a key. The
  // field lists from the call above are passed again.
  auto ambiguous = Condition("id = t2.id");
  EXPECT_TRUE(RaisesKDXError([&] { ambiguous->ExtractJoinKeys(&left, &right, leftFields, rightFields); }, 10404,
                             "Ambiguous field reference to 'id' - Native error: 10404"));
}

}  // namespace
}  // namespace orrivane
