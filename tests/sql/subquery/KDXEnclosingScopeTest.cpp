// A column found through scopes nested around each other is read from the
// node that has it, at every depth: a sub-select three deep reads the
// outermost query's row, not a column of a query between.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/sql/subquery/KDXEnclosingScope.h"

namespace orrivane {
namespace {

// A node with the columns Names, whose value is Tag * 100 + the column's
// number.
class TNamedColumns : public TKDXAO {
 public:
  TNamedColumns(int32_t Tag, std::vector<std::string> Names) : FTag(Tag), FNames(std::move(Names)) {}

  int32_t FindField(std::string_view Name, std::string_view, TKDXFieldLookup, TKDXAOFieldMatch* First) override {
    for (size_t i = 0; i < FNames.size(); ++i) {
      if (FNames[i] != Name) continue;
      if (First) First->FieldNo = static_cast<int32_t>(i);
      return 1;
    }
    return 0;
  }
  void GetFieldValue(int32_t FieldNo, TKDXVariant& Value) override {
    ASSERT_GE(FieldNo, 0);
    ASSERT_LT(static_cast<size_t>(FieldNo), FNames.size());
    Value.SetAsInteger(FTag * 100 + FieldNo);
  }
  void AddFilter(std::unique_ptr<TKDXExpression>) override {}
  TKDXAO* LeftInput() const override { return nullptr; }
  TKDXAO* RightInput() const override { return nullptr; }
  bool IsOuterJoin() const override { return false; }
  bool IsGroupBy() const override { return false; }

 private:
  int32_t FTag;
  std::vector<std::string> FNames;
};

TEST(EnclosingScope, EachColumnIsReadFromItsOwnNodeThroughNestedScopes) {
  TNamedColumns outermost(1, {"a", "b", "c"});
  TNamedColumns middle(2, {"m0", "m1", "m2"});
  TNamedColumns nearest(3, {"n0"});
  // The scope of a sub-select in the middle query, and of one inside that.
  TKDXEnclosingScope around(middle, outermost);
  TKDXEnclosingScope scope(nearest, around);
  struct TCase {
    const char* Name;
    int32_t Expected;
  };
  for (const TCase& c : std::vector<TCase>{
           {"n0", 300}, {"m0", 200}, {"m2", 202}, {"a", 100}, {"c", 102}, {"b", 101}, {"a", 100}, {"m1", 201}}) {
    SCOPED_TRACE(c.Name);
    TKDXAOFieldMatch match;
    ASSERT_EQ(scope.FindField(c.Name, "", TKDXFieldLookup{}, &match), 1);
    TKDXVariant value;
    scope.GetFieldValue(match.FieldNo, value);
    EXPECT_EQ(value.GetAsInteger(), c.Expected);
  }
  TKDXAOFieldMatch none;
  EXPECT_EQ(scope.FindField("z", "", TKDXFieldLookup{}, &none), 0);
}

}  // namespace
}  // namespace orrivane
