// Parsing SELECT texts: the clauses a block keeps, the names of its columns,
// its FROM references, the shape of compound queries, and the exact error
// (code, text, line and column) for each refused text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/query/lexer/KDXSQLParams.h"
#include "engine/sql/processor/KDXSQLProcessor.h"
#include "engine/sql/command/KDXSQLUnion.h"
#include "tests/support/Raised.h"

namespace orrivane {
namespace {

// A parsed statement with the lexer it reads from.
struct TParsedSelect {
  // Declared before Statement, so it is destroyed after the statement.
  std::unique_ptr<TKDXLexer> Lexer;
  std::unique_ptr<TKDXSQLUnion> Statement;
  // These operators let a TParsedSelect be used like a pointer to its statement.
  TKDXSQLUnion* operator->() const { return Statement.get(); }
  const TKDXSQLUnion& operator*() const { return *Statement; }
};

// NextCommand moves the lexer to the first command. Create then builds and parses a union
// statement with no query (nullptr), and Params may be left null for texts without parameters.
TParsedSelect ParseText(const std::string& Text, const TKDXSQLParams* Params = nullptr) {
  TParsedSelect parsed;
  parsed.Lexer = std::make_unique<TKDXLexer>(Text, Params);
  parsed.Lexer->NextCommand();
  parsed.Statement = TKDXSQLCommand::Create<TKDXSQLUnion>(*parsed.Lexer, nullptr);
  return parsed;
}

// Dereferences the root's select without a check, so it only suits texts with no set operator.
const TKDXSQLSelect& OnlySelect(const TKDXSQLUnion& Statement) { return *Statement.Root().Select(); }

// name[/pseudonym][:R for a repeated column][:E for an expression][:* all fields]
std::string Columns(const TKDXSQLSelect& Select) {
  std::string out;
  for (const auto& item : Select.Items()) {
    if (!out.empty()) out += ",";
    // An expression item has no field name, so `a + 1 "sum"` renders as "/sum:E".
    out += (item.TableName.empty() ? "" : item.TableName + ".") + item.FieldName;
    if (!item.Pseudonym.empty()) out += "/" + item.Pseudonym;
    // A repeated column is marked :R only; it is not also marked :E even if it is an expression.
    if (item.RepeatedColumn) out += ":R";
    else if (item.IsExpression) out += ":E";
    // Marks both "*" and "t.*" items.
    if (item.AllFields) out += ":*";
  }
  return out;
}

// Renders one FROM entry recursively. A table becomes "[MEMORY ][db.]table[ alias][ PW=password]"
// and a subselect becomes "(sub alias)". A join becomes "[left [NATURAL ]KIND right]" with both
// sides rendered the same way, so nesting shows as nested brackets.
std::string Reference(const TKDXTableReference& R) {
  // Indexed by JoinKind(), so the order must match the join-kind values.
  static const char* kinds[] = {"CROSS", "INNER", "LEFT", "RIGHT", "FULL"};
  switch (R.Kind()) {
    case TKDXTableReference::rkTable:
      return (R.Name().InMemory ? "MEMORY " : "") + (R.Name().Database.empty() ? "" : R.Name().Database + ".") +
             R.Name().Table + (R.Name().Alias.empty() ? "" : " " + R.Name().Alias) +
             (R.Name().Password.empty() ? "" : " PW=" + std::string(R.Name().Password.View()));
    case TKDXTableReference::rkSubSelect:
      return "(sub" + (R.Name().Alias.empty() ? "" : " " + R.Name().Alias) + ")";
    case TKDXTableReference::rkJoin: {
      std::string s = "[" + Reference(*R.Left()) + (R.Natural() ? " NATURAL " : " ") + kinds[R.JoinKind()] + " " +
                      Reference(*R.Right());
      // Only the presence of an ON condition is shown, not its text.
      if (R.On()) s += " ON";
      if (!R.Using().empty()) {
        s += " USING";
        for (const auto& n : R.Using()) s += " " + n;
      }
      return s + "]";
    }
  }
  // Reached only for a kind outside the three handled above.
  return "?";
}

std::string From(const TKDXSQLSelect& Select) {
  std::string out;
  for (const auto& r : Select.From()) out += (out.empty() ? "" : ", ") + Reference(*r);
  return out;
}

// Renders a set-operator tree with full parentheses. A leaf is named by the table of its first
// FROM entry, and each operator node is "(left OP[ ALL][ CORRESPONDING names] right)".
std::string Shape(const TKDXQueryExprNode& Node) {
  // Indexed by Kind(); entry 0 belongs to qkSelect, which returns before the lookup.
  static const char* ops[] = {"", "UNION", "EXCEPT", "INTERSECT"};
  if (Node.Kind() == TKDXQueryExprNode::qkSelect) return Node.Select()->From().front()->Name().Table;
  std::string op = ops[Node.Kind()];
  if (Node.All()) op += " ALL";
  if (Node.Corresponding()) op += " CORRESPONDING";
  for (const auto& n : Node.CorrespondingBy()) op += " " + n;
  return "(" + Shape(*Node.Left()) + " " + op + " " + Shape(*Node.Right()) + ")";
}

// Only DESC is marked. A positional entry such as "2" appears as a field name.
std::string Order(const std::vector<TKDXOrderByItem>& Specs) {
  std::string out;
  for (const auto& s : Specs)
    out += (out.empty() ? "" : ",") + (s.TableName.empty() ? "" : s.TableName + ".") + s.FieldName +
           (s.Descending ? " DESC" : "");
  return out;
}

// "TOP 5, 3" gives a row count of 5 and a first row of 3. A pseudonym may follow with or without
// AS, and a quoted one may name an expression. "INTO MEMORY IMMEDIATE db.res" records the
// database, the table and both flags.
TEST(SQLSelect, ClausesAreKeptAsWritten) {
  auto s = ParseText(
      "SELECT DISTINCT TOP 5, 3 a, t.b AS x, c y, a + 1 \"sum\" INTO MEMORY IMMEDIATE db.res "
      "FROM t WHERE a > 1 GROUP BY a, t.b HAVING COUNT(*) > 1 ORDER BY t.a DESC, 2");
  const TKDXSQLSelect& select = OnlySelect(*s);
  EXPECT_TRUE(select.Distinct());
  EXPECT_EQ(select.TopRowCount(), 5);
  EXPECT_EQ(select.TopFirstRow(), 3);
  EXPECT_EQ(Columns(select), "a,t.b/x,c/y,/sum:E");
  EXPECT_EQ(s->Into().DatabaseName, "db");
  EXPECT_EQ(s->Into().TableName, "res");
  EXPECT_TRUE(s->Into().InMemory);
  EXPECT_TRUE(s->Into().Immediate);
  EXPECT_TRUE(select.Where() && select.Having());
  ASSERT_EQ(select.GroupBy().size(), 2u);
  EXPECT_EQ(select.GroupBy()[1].TableName + "." + select.GroupBy()[1].FieldName, "t.b");
  EXPECT_EQ(Order(select.OrderBy()), "t.a DESC,2");

  // SelectAll holds only for a bare "*" as the whole list. Without TOP, TopRowCount is -1.
  auto star = ParseText("SELECT * FROM t");
  EXPECT_TRUE(OnlySelect(*star).SelectAll());
  EXPECT_EQ(OnlySelect(*star).TopRowCount(), -1);
  // Once "*" is mixed with other items, each star becomes its own item marked AllFields and
  // SelectAll is false.
  auto qualified = ParseText("SELECT t.*, *, b FROM t");
  EXPECT_FALSE(OnlySelect(*qualified).SelectAll());
  EXPECT_EQ(Columns(OnlySelect(*qualified)), "t.*:*,*:*,b");

  // TOP also takes a parameter; its string value "7" is read as the integer 7.
  TKDXSQLParams params;
  TKDXSQLParam& n = params.Add();
  n.SetName("n");
  n.SetAsString("7");
  EXPECT_EQ(OnlySelect(*ParseText("SELECT TOP :n a FROM t", &params)).TopRowCount(), 7);
}

// A column repeated by table and name, ignoring case, is marked :R. Without its own pseudonym it
// gets name_N, N being the smallest from 1 whose name is not yet used, also ignoring case. So
// after "A_1" the third a gets "a_2", and "b AS a_1" pushes the repeat to "a_2". "t.a" is no
// repeat of "a", and "a AS z" is marked :R but keeps z.
TEST(SQLSelect, RepeatedColumnsGetTheFirstFreeSuffix) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"SELECT a, a FROM t", "a,a/a_1:R"},
      {"SELECT a, A, a FROM t", "a,A/A_1:R,a/a_2:R"},
      {"SELECT a_1, a, a FROM t", "a_1,a,a/a_2:R"},
      {"SELECT a, b AS a_1, a FROM t", "a,b/a_1,a/a_2:R"},
      {"SELECT a, a AS z, t.a, t.a FROM t", "a,a/z:R,t.a,t.a/a_1:R"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(Columns(OnlySelect(*ParseText(text))), expected) << text;
}

// Comma-separated entries stay separate. Each JOIN takes everything to its left as its left side,
// so chains nest left-deep. A bare JOIN is INNER and LEFT OUTER is LEFT. A parenthesised join
// becomes a join entry, even on a join's right side, and a parenthesised query becomes a subselect
// keeping its alias.
TEST(SQLSelect, FromReferencesNestJoinsLeftDeep) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"SELECT * FROM t a, MEMORY u, \"/data/help.kdx\".items i PASSWORD 'pw'",
       "t a, MEMORY u, /data/help.kdx.items i PW=pw"},
      {"SELECT * FROM a JOIN b ON a.k = b.k LEFT OUTER JOIN c USING (k, j) CROSS JOIN d",
       "[[[a INNER b ON] LEFT c USING k j] CROSS d]"},
      {"SELECT * FROM a NATURAL FULL JOIN b RIGHT JOIN c ON a.k = c.k", "[[a NATURAL FULL b] RIGHT c ON]"},
      {"SELECT * FROM (a INNER JOIN b ON a.k = b.k) x, (SELECT k FROM c UNION SELECT k FROM d) AS y",
       "[a INNER b ON], (sub y)"},
      {"SELECT * FROM a JOIN (b JOIN c ON b.k = c.k) ON a.k = b.k", "[a INNER [b INNER c ON] ON]"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(From(OnlySelect(*ParseText(text))), expected) << text;
}

// INTERSECT binds tighter than UNION, while UNION and MINUS group left to right, with MINUS
// recorded as EXCEPT. CORRESPONDING BY keeps its names, and parentheses override the grouping.
TEST(SQLSelect, CompoundQueriesBindIntersectTighterAndTakeTheLastOrderBy) {
  const std::vector<std::pair<const char*, const char*>> cases = {
      {"SELECT a FROM A UNION SELECT a FROM B INTERSECT SELECT a FROM C", "(A UNION (B INTERSECT C))"},
      {"SELECT a FROM A UNION ALL SELECT a FROM B MINUS SELECT a FROM C", "((A UNION ALL B) EXCEPT C)"},
      {"SELECT a FROM A EXCEPT CORRESPONDING BY (a, b) SELECT a FROM B", "(A EXCEPT CORRESPONDING a b B)"},
      {"(SELECT a FROM A UNION SELECT a FROM B) INTERSECT ALL SELECT a FROM C", "((A UNION B) INTERSECT ALL C)"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(Shape(ParseText(text)->Root()), expected) << text;

  // In a compound query the trailing ORDER BY belongs to the whole statement, and the last
  // SELECT's own list stays empty.
  auto sorted = ParseText("SELECT a FROM A UNION SELECT a FROM B ORDER BY 1 DESC");
  EXPECT_EQ(Order(sorted->OrderBy()), "1 DESC");
  EXPECT_TRUE(sorted->Root().Right()->Select()->OrderBy().empty());
  // A single SELECT keeps its ORDER BY on itself, so the statement's list is empty.
  auto single = ParseText("SELECT a FROM A ORDER BY a");
  EXPECT_EQ(Order(single->OrderBy()), "");
  EXPECT_EQ(Order(OnlySelect(*single).OrderBy()), "a");
}

struct TSelectErrorCase {
  const char* Text;
  Raised Error;
};

// Each text through a processor without a query: a text that parses
// reaches execution, which needs a query (20094); the others fail where
// shown.
TEST(SQLSelect, RefusedTextsNameTheTokenAndItsPosition) {
  // Adds the " - Native error: N" suffix that every expected message ends with.
  const auto E = [](int32_t Code, const std::string& Text) {
    return Raised{Code, Text + " - Native error: " + std::to_string(Code)};
  };
  // Codes often differ by position: a bad first sort item gives 30187 and a later one 30189. An
  // end after ORDER BY reports an empty token at the last token read, e.g. "BY" at column 23. An
  // INTO in either branch of a UNION gives 20272. ":p" is refused as a table name even though "p"
  // exists.
  const std::vector<TSelectErrorCase> cases = {
      {"SELECT a FROM t", E(20094, "Query is not assigned")},
      {"SELECT a FROM t (x)", E(20260, "Unexpected token '(' found at line 1, column 17")},
      {"SELECT a FROM t ORDER BY 1 x", E(20260, "Unexpected token 'x' found at line 1, column 28")},
      {"SELECT", E(30161, "Unexpected end of SQL command found at line 1, column 1")},
      {"SELECT TOP x a FROM t", E(30158, "Integer expected, but 'x' found at line 1, column 12")},
      {"SELECT TOP 5, FROM t", E(30159, "Integer expected, but 'FROM' found at line 1, column 15")},
      {"SELECT FROM t", E(30164, "Field list expected, but 'FROM' found at line 1, column 8")},
      {"SELECT a, FROM t", E(30163, "Field name expected, but 'FROM' found at line 1, column 11")},
      {"SELECT a, = FROM t", E(30160, "Expression expected, but '=' found at line 1, column 11")},
      {"SELECT a AS 1 FROM t", E(30162, "Field pseudonym expected, but '1' found at line 1, column 13")},
      {"SELECT a INTO 5 FROM t", E(30165, "Table name expected, but '5' found at line 1, column 15")},
      {"SELECT a INTO d., FROM t", E(30166, "Table name expected, but ',' found at line 1, column 17")},
      {"SELECT a INTO :p FROM t", E(30514, "Table name expected, but parameter 'p' found at line 1, column 15")},
      {"SELECT a\n  WHERE a = 1", E(30184, "Token 'FROM' expected, but 'WHERE' found at line 2, column 3")},
      {"SELECT a FROM ,", E(30180, "Table name expected, but ',' found at line 1, column 15")},
      {"SELECT a FROM MEMORY 1", E(30181, "Table name expected, but '1' found at line 1, column 22")},
      {"SELECT a FROM d.(x)", E(30182, "Table name expected, but '(' found at line 1, column 17")},
      {"SELECT a FROM t, ,", E(30183, "Table name expected, but ',' found at line 1, column 18")},
      {"SELECT a FROM :p", E(30514, "Table name expected, but parameter 'p' found at line 1, column 15")},
      {"SELECT a FROM t PASSWORD 12", E(30178, "Quoted password expected (for PASSWORD \"passwordData\"), but '12' found at line 1, column 26")},
      {"SELECT a FROM ()", E(30179, "Table name expected, but ')' found at line 1, column 16")},
      {"SELECT a FROM t LEFT u", E(30175, "Token 'JOIN' expected, but 'u' found at line 1, column 22")},
      {"SELECT a FROM t JOIN ,", E(30176, "Table name expected, but ',' found at line 1, column 22")},
      {"SELECT a FROM t JOIN u USING k", E(30167, "Token '(' expected, but 'k' found at line 1, column 30")},
      {"SELECT a FROM t GROUP a", E(30185, "Token 'BY' expected, but 'a' found at line 1, column 23")},
      {"SELECT a FROM t ORDER a", E(30188, "Token 'BY' expected, but 'a' found at line 1, column 23")},
      {"SELECT a FROM t ORDER BY", E(30191, "Sort specification expected, but '' found at line 1, column 23")},
      {"SELECT a FROM t ORDER BY a,", E(30190, "Sort specification expected, but '' found at line 1, column 27")},
      {"SELECT a FROM t ORDER BY ,", E(30187, "Field name expected, but ',' found at line 1, column 26")},
      {"SELECT a FROM t ORDER BY a, ,", E(30189, "Field name expected, but ',' found at line 1, column 29")},
      {"SELECT a FROM t ORDER BY t.,", E(30186, "Field name expected, but ',' found at line 1, column 28")},
      {"SELECT a FROM t UNION a", E(30194, "Token 'SELECT' expected, but 'a' found at line 1, column 23")},
      {"SELECT a FROM t UNION CORRESPONDING BY a SELECT a FROM u",
       E(30193, "Token '(' expected, but 'a' found at line 1, column 40")},
      {"SELECT a INTO x FROM t UNION ALL SELECT a FROM u",
       E(20272, "UNION subselect cannot contain INTO caluse. Use SELECT * INTO table FROM (select ... union select ...) instead")},
      {"SELECT a FROM t UNION ALL SELECT a INTO x FROM u",
       E(20272, "UNION subselect cannot contain INTO caluse. Use SELECT * INTO table FROM (select ... union select ...) instead")},
      // The select list looks one token ahead of "*" and of a name; where
      // the text ends there, the look finds nothing and the text fails at
      // its end.
      {"SELECT *", E(30161, "Unexpected end of SQL command found at line 1, column 8")},
      {"SELECT t", E(30161, "Unexpected end of SQL command found at line 1, column 8")},
      {"SELECT t.", E(30160, "Expression expected, but 't' found at line 1, column 8")},
      {"SELECT a, *", E(30161, "Unexpected end of SQL command found at line 1, column 11")},
      {"SELECT * FROM t", E(20094, "Query is not assigned")},
      {"SELECT t.* FROM t", E(20094, "Query is not assigned")},
  };
  for (const auto& c : cases) {
    TKDXSQLProcessor processor(nullptr);
    // "p" is registered, though without a value, so ":p" passes the lexer's lookup (30358). The
    // table-name check then gets to report 30514.
    processor.Params().Add().SetName("p");
    processor.SetSQLText(c.Text);
    // A text that parses fully reaches execution and fails there with 20094 for want of a query;
    // every other text fails during parsing. The text is printed on a mismatch.
    EXPECT_EQ(RaisedBy([&] { processor.ExecuteStatements(); }), c.Error) << c.Text;
  }
}

}  // namespace
}  // namespace orrivane
