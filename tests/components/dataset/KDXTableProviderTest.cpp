// The table component's answers to a data provider: the default order and
// key fields chosen from the indexes, index definitions by type, and a
// range set from named and positional parameters.
#include <gtest/gtest.h>

#include "platform/data/Params.h"
#include "tests/components/dataset/HelpDatabaseTest.h"

namespace orrivane {
namespace {

// One index to create: IndexDefs().Add receives the name, the field list (fields joined by ';')
// and the option flags unchanged.
struct Index {
  const char* Name;
  const char* Fields;
  TIndexOptions Options;
};

// Each test builds ITEMS through Items, which creates the table without opening it, so each test
// chooses when to open, reopen or delete it.
class TableProviderTest : public testing::HelpDatabaseTest {
 protected:
  // ITEMS: ID integer, CODE string 10, TITLE string 20; Indexes as given.
  std::unique_ptr<TKDXTable> Items(const std::vector<Index>& Indexes) {
    std::unique_ptr<TKDXTable> items = Table("ITEMS");
    items->FieldDefs().Add("ID", ftInteger, 0, true);
    items->FieldDefs().Add("CODE", ftString, 10);
    items->FieldDefs().Add("TITLE", ftString, 20);
    // Indexes are added in the order given. The "primary index" case lists BY_TITLE first, so the
    // choice of PK there depends on its flag and not on its position.
    for (const Index& index : Indexes) items->IndexDefs().Add(index.Name, index.Fields, index.Options);
    items->CreateTable();
    return items;
  }
};

TEST_F(TableProviderTest, OrderAndKeyComeFromTheCurrentThenPrimaryThenUniqueIndex) {
  struct Case {
    const char* What;
    std::vector<Index> Indexes;
    const char* Current;  // IndexName, or "" for none
    const char* Order;    // the default order's name, or "" for none
    const char* Key;
  };
  // The current index wins even over a primary one. With none current, the primary index is used,
  // then a unique one, whose fields become the key. With no fitting index there is no default
  // order and the key is every field joined by ';'.
  const Case cases[] = {
      {"the current index", {{"PK", "ID", static_cast<TIndexOptions>(ixPrimary | ixUnique)}, {"BY_TITLE", "TITLE", 0}}, "BY_TITLE", "BY_TITLE", "ID"},
      {"the primary index", {{"BY_TITLE", "TITLE", 0}, {"PK", "ID", static_cast<TIndexOptions>(ixPrimary | ixUnique)}}, "", "PK", "ID"},
      {"a unique index", {{"BY_TITLE", "TITLE", 0}, {"U_CODE", "CODE", ixUnique}}, "", "U_CODE", "CODE"},
      {"no fitting index", {{"BY_TITLE", "TITLE", 0}}, "", "", "ID;CODE;TITLE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::unique_ptr<TKDXTable> items = Items(c.Indexes);
    // An empty name clears the current index.
    items->SetIndexName(c.Current);
    std::optional<TIndexDef> order = items->PSGetDefaultOrder();
    EXPECT_EQ(order ? order->Name : std::string(), c.Order);
    EXPECT_EQ(items->PSGetKeyFields(), c.Key);
    // The table is dropped so that the next case can create ITEMS again with other indexes.
    items->DeleteTable();
  }
  // A table that does not exist answers an empty key list instead of raising.
  EXPECT_EQ(Table("MISSING")->PSGetKeyFields(), "");
}

TEST_F(TableProviderTest, IndexDefinitionsByTypeAndTheTableNameFromTheCommandText) {
  std::unique_ptr<TKDXTable> items =
      Items({{"PK", "ID", static_cast<TIndexOptions>(ixPrimary | ixUnique)}, {"U_CODE", "CODE", ixUnique}, {"BY_TITLE", "TITLE", 0}});
  auto names = [&](TIndexOptions Types) {
    std::vector<std::string> result;
    for (const TIndexDef& def : items->PSGetIndexDefs(Types)) result.push_back(def.Name);
    return result;
  };
  EXPECT_EQ(names(ixPrimary), std::vector<std::string>{"PK"});
  // ixUnique also selects PK, because PK carries ixUnique as well as ixPrimary. A value of 0
  // selects every index.
  EXPECT_EQ(names(ixUnique), (std::vector<std::string>{"PK", "U_CODE"}));
  EXPECT_EQ(names(0), (std::vector<std::string>{"PK", "U_CODE", "BY_TITLE"}));
  // An empty command text falls back to the component's table name; any other text is taken as the
  // name.
  items->PSSetCommandText("");
  EXPECT_EQ(items->PSGetTableName(), "ITEMS");
  items->PSSetCommandText("OTHER");
  EXPECT_EQ(items->PSGetTableName(), "OTHER");
}

TEST_F(TableProviderTest, ParametersSetTheRangeByNameOrByPositionAndNoneCancelIt) {
  std::unique_ptr<TKDXTable> items = Items({{"PK", "ID", static_cast<TIndexOptions>(ixPrimary | ixUnique)}, {"BY_CODE", "CODE", 0}});
  items->Open();
  // Odd IDs get "odd" and even IDs get "even", so IDs 1, 3 and 5 share one CODE and 2, 4 and 6 the
  // other.
  for (int i = 1; i <= 6; ++i) items->AppendRecord({Variant(i), Variant(i % 2 ? "odd" : "even"), Variant("t")});
  items->Close();
  items->SetIndexName("BY_CODE");
  auto ids = [&] {
    std::vector<int> result;
    for (items->First(); !items->Eof(); items->Next()) result.push_back(items->FieldByName("ID").AsInteger());
    return result;
  };
  TParams byName;
  byName.CreateParam(ftString, "CODE").SetValue(Variant("odd"));
  items->PSSetParams(byName);
  // Setting the parameters opens the closed table.
  EXPECT_TRUE(items->Active());
  EXPECT_EQ(ids(), (std::vector<int>{1, 3, 5}));
  TParams byPosition;
  // An unnamed parameter is matched by position, to the first field of BY_CODE.
  byPosition.CreateParam(ftString, "").SetValue(Variant("even"));
  items->PSSetParams(byPosition);
  EXPECT_EQ(ids(), (std::vector<int>{2, 4, 6}));
  TParams none;
  items->PSSetParams(none);
  // With no parameters the range is gone. The walk still follows BY_CODE, where "even" sorts
  // before "odd".
  EXPECT_EQ(ids(), (std::vector<int>{2, 4, 6, 1, 3, 5}));
}

}  // namespace
}  // namespace orrivane
