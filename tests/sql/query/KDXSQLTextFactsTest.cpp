// What a data provider learns from a query's text without running it: the
// parameter names, the one table a SELECT reads, and the order its ORDER BY
// asks for; and the query component answering with them.
#include "engine/sql/query/KDXSQLTextFacts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/sql/query/KDXQuery.h"

namespace orrivane {
namespace {

TEST(SQLTextFacts, ParameterNamesInOrderOfFirstUse) {
  struct TCase {
    std::string Text;
    std::vector<std::string> Names;
  };
  const std::vector<TCase> cases = {
      {"SELECT * FROM T WHERE a = :a AND b = :b OR a = :a", {"a", "b"}},
      {"SELECT * FROM T WHERE a = ? AND b = ?", {"Param1", "Param2"}},
      {"SELECT * FROM T WHERE a = \":\" -- :c\n", {}},
      // Names quoted after their ':', or a whole parameter in backquotes.
      {"SELECT * FROM T WHERE a = `:x` OR b = :\"y z\" OR c = :[w] OR d = :'v'", {"x", "y z", "w", "v"}},
      // No ':' nor '?' anywhere: none, whether the text can be cut or not.
      {"SELECT a FROM T WHERE b = 'x'", {}},
      {"SELECT 'open FROM T", {}},
      {"", {}},
  };
  for (const TCase& c : cases) EXPECT_EQ(SQLParameterNames(c.Text), c.Names) << c.Text;
}

TEST(SQLTextFacts, TableNameOnlyOfASelectReadingOneTableOfTheDatabase) {
  struct TCase {
    std::string Text;
    std::string Table;
  };
  const std::vector<TCase> cases = {
      {"SELECT * FROM Items", "Items"},
      {"select a, b from Items where a > 1 group by a, b having b < 3 order by b", "Items"},
      {"SELECT * FROM \"Help Items\"", "Help Items"},
      {"SELECT h.a FROM [Help Items] h WHERE h.a = :a", "Help Items"},
      {"SELECT * FROM `Items` AS i ORDER BY i.a", "Items"},
      {"SELECT * FROM Items PASSWORD \"secret\" WHERE a = ?", "Items"},
      {"SELECT * FROM \"Index\"", "Index"},
      {"SELECT EXTRACT(YEAR FROM d), TRIM(BOTH ' ' FROM s) FROM Items", "Items"},
      {"SELECT * FROM Items -- FROM Other, Third\n", "Items"},
      {"DELETE FROM Other; SELECT * FROM Items;", "Items"},
      // More than one table, or none.
      {"SELECT * FROM A JOIN B ON A.k = B.k", ""},
      {"SELECT * FROM A LEFT OUTER JOIN B USING (k)", ""},
      {"SELECT * FROM A NATURAL JOIN B", ""},
      {"SELECT * FROM A CROSS JOIN B", ""},
      {"SELECT * FROM A a1 INNER JOIN B b1 ON a1.k = b1.k", ""},
      {"SELECT * FROM A, B", ""},
      {"SELECT * FROM A a1, B", ""},
      {"SELECT * FROM (SELECT * FROM A) d", ""},
      {"SELECT * FROM (A)", ""},
      {"SELECT * FROM A WHERE k IN (SELECT k FROM B)", ""},
      {"SELECT (SELECT MAX(k) FROM B) FROM A", ""},
      {"SELECT k FROM A UNION SELECT k FROM B", ""},
      {"SELECT k FROM A EXCEPT SELECT k FROM A", ""},
      {"SELECT 1", ""},
      // A table elsewhere than the session's database.
      {"SELECT * FROM \"other.kdx\".Items", ""},
      {"SELECT * FROM MEMORY Items", ""},
      // No SELECT, or not as the last statement.
      {"UPDATE Items SET a = 1", ""},
      {"DELETE FROM Items", ""},
      {"INSERT INTO Items SELECT * FROM Other", ""},
      {"SELECT * FROM Items; DELETE FROM Items", ""},
      {"", ""},
      // Text the lexer cannot cut.
      {"SELECT * FROM 'Items", ""},
      {"SELECT * FROM Items WHERE (a = 1", ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(SQLTableName(c.Text), c.Table) << c.Text;
}

TEST(SQLTextFacts, DefaultOrderFromTheColumnsOfOrderBy) {
  struct TCase {
    std::string Text;
    std::optional<std::string> Fields;  // none: no order
    std::string DescFields;
  };
  const std::vector<TCase> cases = {
      {"SELECT * FROM Items ORDER BY a, b DESC", "a;b", "b"},
      {"SELECT * FROM Items ORDER BY a DESC, b ASC, c DESC", "a;b;c", "a;c"},
      {"SELECT * FROM Items ORDER BY a ASC", "a", ""},
      {"SELECT * FROM Items ORDER BY \"Item Name\" DESC, [Kind]", "Item Name;Kind", "Item Name"},
      {"SELECT * FROM A JOIN B ON A.k = B.k ORDER BY B.k DESC, A.a", "k;a", "k"},
      {"SELECT k FROM A UNION SELECT k FROM B ORDER BY k", "k", ""},
      {"SELECT * FROM Items WHERE a = :a ORDER BY a", "a", ""},
      {"SELECT * FROM A ORDER BY x; SELECT * FROM Items ORDER BY a", "a", ""},
      {"SELECT * FROM (SELECT * FROM Items ORDER BY a) d ORDER BY b DESC", "b", "b"},
      // Positions and parameters name no column.
      {"SELECT a, b FROM Items ORDER BY 1", std::nullopt, ""},
      {"SELECT a, b FROM Items ORDER BY a, 2 DESC", std::nullopt, ""},
      {"SELECT a, b FROM Items ORDER BY :p", std::nullopt, ""},
      // No ORDER BY of the last statement itself.
      {"SELECT * FROM Items", std::nullopt, ""},
      {"SELECT * FROM (SELECT * FROM Items ORDER BY a) d", std::nullopt, ""},
      {"SELECT * FROM Items ORDER BY a; SELECT * FROM Other", std::nullopt, ""},
      {"SELECT * FROM Items -- ORDER BY a\n", std::nullopt, ""},
      {"SELECT * FROM Items ORDER BY", std::nullopt, ""},
      {"SELECT * FROM Items ORDER BY 'a", std::nullopt, ""},
  };
  for (const TCase& c : cases) {
    const std::optional<TIndexDef> order = SQLOrderByIndex(c.Text);
    ASSERT_EQ(order.has_value(), c.Fields.has_value()) << c.Text;
    if (!order) continue;
    EXPECT_EQ(order->Name, "") << c.Text;
    EXPECT_EQ(order->Fields, *c.Fields) << c.Text;
    EXPECT_EQ(order->DescFields, c.DescFields) << c.Text;
    EXPECT_EQ(order->CaseInsFields, "") << c.Text;
    EXPECT_EQ(order->Options, 0) << c.Text;
  }
}

// A data provider holding the query as a dataset reaches the query's
// answers, which follow its SQL.
TEST(SQLTextFacts, TheQueryAnswersFromItsText) {
  TKDXQuery query;
  query.SetSQL("SELECT * FROM [Help Items] h WHERE h.Kind = :k ORDER BY Title DESC, Kind");
  TKDXDataSet& dataset = query;
  EXPECT_EQ(query.PSGetTableName(), "Help Items");
  std::optional<TIndexDef> order = dataset.PSGetDefaultOrder();
  ASSERT_TRUE(order.has_value());
  EXPECT_EQ(order->Fields, "Title;Kind");
  EXPECT_EQ(order->DescFields, "Title");

  query.SetSQL("SELECT * FROM Items i JOIN Kinds k ON i.Kind = k.Kind ORDER BY 1");
  EXPECT_EQ(query.PSGetTableName(), "");
  EXPECT_FALSE(dataset.PSGetDefaultOrder().has_value());
}

}  // namespace
}  // namespace orrivane
