// How names reach the columns of a node: a column's own name before a
// pseudonym the select list gave another column, a node over a child with
// a select list seeing the child only through the names it shows, a derived
// table known by its alias, and a sort column that shares a shown name.
#include <gtest/gtest.h>

#include <tuple>

#include "engine/sql/operator/KDXAOTableExpr.h"
#include "tests/sql/operator/OperatorTreeFixture.h"

namespace orrivane {
namespace {

class NodeNames : public OperatorTree {
 protected:
  // T1 (k, a) showing a AS k, k AS a.
  std::unique_ptr<TKDXAONode> Swapped() {
    auto leaf = T1();
    std::vector<TKDXSelectListItem> items = Select({"a", "k"});
    items[0].Pseudonym = "k";
    items[1].Pseudonym = "a";
    leaf->SetSelectList(items, false);
    return leaf;
  }
  static std::string Found(TKDXAONode& Node, const std::string& Name, const std::string& Qualifier) {
    std::vector<int32_t> found;
    Node.FindField(Name, Qualifier, TKDXFieldLookup{.KeepHidden = true}, found);
    std::string out;
    for (int32_t no : found) out += (out.empty() ? "" : ",") + Node.GetFieldName(no, true);
    return out;
  }
};

TEST_F(NodeNames, AColumnsOwnNameWinsOverAPseudonym) {
  auto leaf = Swapped();
  ASSERT_EQ(leaf->VisibleFields(), (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(leaf->FieldLink(1).DisplayName, "k");
  EXPECT_EQ(leaf->FieldLink(0).DisplayName, "a");
  EXPECT_EQ(Found(*leaf, "k", ""), "k");
  EXPECT_EQ(Found(*leaf, "a", "T1"), "a");
}

TEST_F(NodeNames, ACopyShowsTheChildsColumnsUnderTheNamesItShows) {
  TKDXAOTableExpr node(Swapped());
  std::vector<TKDXSelectListItem> none;
  node.SetSelectList(none, false);
  EXPECT_EQ(Rows(node), (std::vector<std::string>{"a1|1", "a2|2", "a3|2", "a4|-"}));
  EXPECT_EQ(Store.Made.back()->ProjectionOutputNames, (std::vector<std::string>{"k", "a"}));
}

TEST_F(NodeNames, ADerivedTableIsKnownByItsAliasAndItsShownNames) {
  TKDXAOTableExpr derived(Swapped());
  derived.SetAlias("d");
  const std::vector<std::tuple<const char*, const char*, const char*>> cases = {
      {"k", "d", "k"},   // the column showing a, by the name it shows
      {"a", "", "a"},    // unqualified
      {"k", "T1", ""},   // the table inside is not seen from outside
      {"*", "d", "k,a"}, // every column of d
      {"*", "x", ""},
  };
  for (const auto& [name, qualifier, expected] : cases)
    EXPECT_EQ(Found(derived, name, qualifier), expected) << qualifier << "." << name;
  std::vector<int32_t> found;
  derived.FindField("k", "d", TKDXFieldLookup{.KeepHidden = true}, found);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(derived.FieldLink(found[0]).SourceFieldNo, 1);  // the leaf's column a
}

// SELECT k AS a FROM T1 ORDER BY a: the leaf sorts on its column a, which
// the copy must keep beside the column it shows as a.
TEST_F(NodeNames, ASortColumnSharingAShownNameKeepsItsOwnColumn) {
  auto leaf = T1();
  std::vector<TKDXSelectListItem> items = Select({"k"});
  items[0].Pseudonym = "a";
  leaf->SetSelectList(items, false);
  leaf->SetOrderBy("A", "", "");
  TKDXAOTableExpr node(std::move(leaf));
  std::vector<TKDXSelectListItem> none;
  node.SetSelectList(none, false);
  EXPECT_EQ(Rows(node), (std::vector<std::string>{"1", "2", "2", "-"}));
  EXPECT_EQ(Store.Made.back()->ProjectionOutputNames, (std::vector<std::string>{"a"}));
}

}  // namespace
}  // namespace orrivane
