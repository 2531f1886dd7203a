// A column reference bound again to the node it was bound to before (a
// sub-select opened for each enclosing row) takes its last match only while
// that is still the node's answer: not from another node made at the same
// address, and not once the node's names have changed.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/query/expr/KDXExprNodes.h"
#include "tests/sql/operator/OperatorTreeFixture.h"
#include "tests/support/ExpectKDXError.h"

namespace orrivane {
namespace {

class LookupStamp : public OperatorTree {
 protected:
  // A leaf T with one row, its columns in the order given.
  void MakeLeaf(std::optional<TKDXAOTable>& Place, const std::vector<std::string>& Names) {
    std::vector<TKDXAOColumnDef> columns;
    std::vector<TCell> row;
    for (const std::string& name : Names) {
      columns.push_back(Column(name, aftString));
      row.push_back(Str(name + "1"));
    }
    Place.emplace(Store, "T", "", std::make_unique<TMemoryRows>("T", std::move(columns), std::vector<std::vector<TCell>>{row}));
  }
  // The reference's value on the node's first row, bound to it afresh.
  static std::string ValueIn(TKDXExprNodeField& Reference, TKDXAOTable& Node) {
    Reference.BindToOperator(&Node, nullptr, nullptr);
    Node.Open(true, nullptr, nullptr);
    Node.First();
    return Reference.GetValue().GetAsString();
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
  EXPECT_TRUE(RaisesKDXError([&] { reference.BindToOperator(&*place, nullptr, nullptr); }, 30197,
                             "Field 'T.b' not found - Native error: 30197"));
}

}  // namespace
}  // namespace orrivane
