// A column reference bound again to the node it was bound to before (a
// sub-select opened for each enclosing row) takes its last match only while
// that is still the node's answer: not from another node made at the same
// address, and not once the names of the node, of a child it reads through
// or of a query around it have changed.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/query/expr/KDXExprNodes.h"
#include "engine/sql/operator/KDXAOTableExpr.h"
#include "engine/sql/subquery/KDXEnclosingScope.h"
#include "tests/sql/operator/OperatorTreeFixture.h"
#include "tests/support/ExpectKDXError.h"

namespace orrivane {
namespace {

class LookupStamp : public OperatorTree {
 protected:
  // The rows of a table T with one row, its columns in the order given.
  static std::unique_ptr<TMemoryRows> RowsOfT(const std::vector<std::string>& Names) {
    std::vector<TKDXAOColumnDef> columns;
    std::vector<TCell> row;
    for (const std::string& name : Names) {
      columns.push_back(Column(name, aftString));
      row.push_back(Str(name + "1"));
    }
    return std::make_unique<TMemoryRows>("T", std::move(columns), std::vector<std::vector<TCell>>{row});
  }
  // A leaf T over those rows.
  void MakeLeaf(std::optional<TKDXAOTable>& Place, const std::vector<std::string>& Names) {
    Place.emplace(Store, "T", "", RowsOfT(Names));
  }
  std::unique_ptr<TKDXAOTable> NewLeaf(const std::vector<std::string>& Names) {
    return std::make_unique<TKDXAOTable>(Store, "T", "", RowsOfT(Names));
  }
  // The reference's value on the node's first row, bound to it afresh.
  static std::string ValueIn(TKDXExprNodeField& Reference, TKDXAONode& Node) {
    Reference.BindToOperator(&Node, nullptr, nullptr);
    Node.Open(true, nullptr, nullptr);
    Node.First();
    return Reference.GetValue().GetAsString();
  }
  static void ExpectNotFound(TKDXExprNodeField& Reference, TKDXAO& Node) {
    EXPECT_TRUE(RaisesKDXError([&] { Reference.BindToOperator(&Node, nullptr, nullptr); }, 30197,
                               "Field 'T.b' not found - Native error: 30197"));
  }
};

TEST_F(LookupStamp, ANodeMadeAnewAtTheSameAddressIsLookedUpAgain) {
  std::optional<TKDXAOTable> place;
  TKDXExprNodeField reference(nullptr, "T", "b");
  MakeLeaf(place, {"a", "b"});
  const TKDXAOTable* first = &*place;
  EXPECT_EQ(ValueIn(reference, *place), "b1");
  EXPECT_EQ(ValueIn(reference, *place), "b1");
  // Same address, same number of columns: only the node's identity tells
  // that column b now comes first.
  place.reset();
  MakeLeaf(place, {"b", "a"});
  ASSERT_EQ(&*place, first);
  EXPECT_EQ(ValueIn(reference, *place), "b1");
  EXPECT_EQ(reference.FieldNo(), 0);
}

TEST_F(LookupStamp, ANodeGivenAnAliasNoLongerAnswersToItsTableName) {
  std::optional<TKDXAOTable> place;
  TKDXExprNodeField reference(nullptr, "T", "b");
  MakeLeaf(place, {"a", "b"});
  EXPECT_EQ(ValueIn(reference, *place), "b1");
  place->SetAlias("x");
  ExpectNotFound(reference, *place);
}

// The derived table reads T's names through its child: the child's new
// alias must reach the derived table's stamp.
TEST_F(LookupStamp, ANodeWithChildrenIsLookedUpAgainOnceAChildIsRenamed) {
  std::unique_ptr<TKDXAOTable> leaf = NewLeaf({"a", "b"});
  TKDXAOTable& child = *leaf;
  TKDXAOTableExpr derived(std::move(leaf));
  TKDXExprNodeField reference(nullptr, "T", "b");
  // Bound only: opening would let the child go as the node materialises.
  for (int run = 0; run < 2; ++run) {
    reference.BindToOperator(&derived, nullptr, nullptr);
    EXPECT_EQ(reference.FieldNo(), 1);
  }
  child.SetAlias("x");
  ExpectNotFound(reference, derived);
}

// A sub-select's scope answers T.b from the query around it: that query's
// new alias must reach the scope's stamp, though the nearer query is as it
// was.
TEST_F(LookupStamp, AScopeIsLookedUpAgainOnceTheQueryAroundIsRenamed) {
  std::unique_ptr<TKDXAOTable> nearest = std::make_unique<TKDXAOTable>(
      Store, "U", "", std::make_unique<TMemoryRows>("U", std::vector<TKDXAOColumnDef>{Column("c", aftString)},
                                                     std::vector<std::vector<TCell>>{{Str("c1")}}));
  std::unique_ptr<TKDXAOTable> around = NewLeaf({"a", "b"});
  TKDXEnclosingScope scope(*nearest, *around);
  TKDXExprNodeField reference(nullptr, "T", "b");
  around->Open(true, nullptr, nullptr);
  around->First();
  for (int run = 0; run < 2; ++run) {
    reference.BindToOperator(&scope, nullptr, nullptr);
    EXPECT_EQ(reference.GetValue().GetAsString(), "b1");
  }
  around->SetAlias("x");
  ExpectNotFound(reference, scope);
}

}  // namespace
}  // namespace orrivane
