// The expression grammar: which tree a text becomes, and which coded error
// (with the token's line and column) a broken text raises.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/query/lexer/KDXSQLParams.h"
#include "tests/support/ExpectKDXError.h"
#include "tests/query/expr/ExprTestSupport.h"

namespace orrivane {
namespace {

// Checks which tree TKDXExpression builds from condition and value text, compared through Dump's
// text form, and which code and message each malformed text raises. ParseCondition and ParseValue
// run the two entry rules over a fresh lexer; ParseCondition can also take the partial-compare
// switch and parameters. ParseFilter is used where a whole filter text must be consumed. Later
// tests cover backing up after quantifier words, IN-list items, line and column positions, and the
// nesting limits. These limits stop deep parentheses, nested calls and long chains that group to
// the left.
std::string ParseCondition(const std::string& Text, bool PartialCompare = false, const TKDXSQLParams* Params = nullptr) {
  TKDXLexer lexer(Text, Params);
  lexer.NextCommand();
  TKDXExpression e;
  e.SetPartialCompare(PartialCompare);
  // The switch is set before parsing because it changes the comparison nodes the parser builds, as
  // the partial-compare test shows.
  e.ParseSearchCondition(nullptr, lexer);
  // Only the tree is returned, so text left over after a complete condition raises nothing here,
  // unlike in ParseFilter.
  return Dump(e.Root());
}

// Parses one value expression instead of a condition, with no parameters, and returns its dumped
// tree.
std::string ParseValue(const std::string& Text) {
  TKDXLexer lexer(Text, nullptr);
  lexer.NextCommand();
  TKDXExpression e;
  e.ParseValueExpression(nullptr, lexer);
  return Dump(e.Root());
}

TEST(ExprParser, ConditionsBecomeTheseTrees) {
  // Subtraction becomes addition of negated terms in one flat node, so "a - b - c" gives +(a,
  // -(b), -(c)). * and / nest to the left. AND gathers all its operands into one node, while OR
  // nests in pairs. IS TRUE, IS FALSE and IS UNKNOWN fold into the operand itself, a NOT, or a
  // null test. IN items may be separated by spaces as well as commas.
  const std::pair<const char*, const char*> cases[] = {
      {"a - b - c = 1", "(+(a, -(b), -(c)) = INTEGER 1){100}"},
      {"a * b / c = 1", "(/(*(a, b), c) = INTEGER 1){100}"},
      {"a = 1 OR b = 2 OR c = 3", "OR(OR((a = INTEGER 1){100}, (b = INTEGER 2){100}), (c = INTEGER 3){100})"},
      {"a = 1 AND b = 2 AND c = 3", "AND((a = INTEGER 1){100}, (b = INTEGER 2){100}, (c = INTEGER 3){100})"},
      {"NOT a = 1 AND b = 2", "AND(NOT((a = INTEGER 1){100}), (b = INTEGER 2){100})"},
      {"x IS NOT FALSE", "x"},
      {"x IS TRUE", "x"},
      {"x IS FALSE", "NOT(x)"},
      {"x IS NOT TRUE", "NOT(x)"},
      {"x IS UNKNOWN", "IS NULL(x)"},
      {"x IS NOT UNKNOWN", "IS NOT NULL(x)"},
      {"word LIKE 'abc%'", "(word = STRING 'abc'){001}"},
      {"word NOT LIKE 'abc%'", "(word <> STRING 'abc'){001}"},
      {"word LIKE \"abc%\"", "(word = STRING 'abc'){001}"},
      {"word LIKE 'a_c%'", "LIKE(word, STRING 'a_c%')"},
      {"word LIKE '%abc'", "LIKE(word, STRING '%abc')"},
      {"word LIKE '%'", "LIKE(word, STRING '%')"},
      {"word LIKE 'ab%%'", "LIKE(word, STRING 'ab%%')"},
      {"word LIKE 'abc%' ESCAPE '!'", "LIKE ESCAPE !(word, STRING 'abc%')"},
      {"wordID = '17'", "(wordID = STRING '17'){000}"},
      {"wordID = 17", "(wordID = INTEGER 17){100}"},
      {"Name = NULL", "(Name = NULL INTEGER){000}"},
      {"Name = 'Smi*'", "(Name = STRING 'Smi*'){000}"},
      {"x IN (1 2 3)", "#10(x, INTEGER 1, INTEGER 2, INTEGER 3)"},
      {"x NOT IN (1, 'a')", "#11(x, INTEGER 1, STRING 'a')"},
      {"x BETWEEN 1 AND 5 AND y = 2", "AND(#13(x, INTEGER 1, INTEGER 5), (y = INTEGER 2){100})"},
      {"x NOT BETWEEN 1 AND 5", "#14(x, INTEGER 1, INTEGER 5)"},
      {"x IS NULL", "IS NULL(x)"},
      {"x IS NOT NULL OR (a = 1 AND (b = 2))", "OR(IS NOT NULL(x), AND((a = INTEGER 1){100}, (b = INTEGER 2){100}))"},
      {"UPPER(name) = 'ABC'", "(UPPER(name) = STRING 'ABC'){000}"},
      {"t.a <> t2.b", "(t.a <> t2.b){100}"},
      {"[my field] >= 2.5", "(my field >= FLOAT 2.5){100}"},
      {"TRUE", "LOGICAL TRUE"},
      {"flag", "flag"},
      {"a || 'x' = 'yx'", "(||(a, STRING 'x') = STRING 'yx'){000}"},
      {"1 = 1 AND (2 = 2 OR 3 = 3)", "AND((INTEGER 1 = INTEGER 1){100}, OR((INTEGER 2 = INTEGER 2){100}, (INTEGER 3 = INTEGER 3){100}))"},
  };
  // A LIKE pattern whose only wildcard is one trailing % becomes an equality on the prefix (or <>
  // for NOT LIKE), marked {001}. The patterns with _, a leading %, a lone %, a doubled %, or an
  // ESCAPE clause keep a LIKE node.
  for (auto [text, tree] : cases) EXPECT_EQ(ParseCondition(text), tree) << text;
}

// A comparison reads its left side once: a quantifier word after the
// operator is tried as ALL/ANY/SOME with a sub-select, and where no
// sub-select follows, the text after the operator is read again from where
// it began (so "a = ALL (1)" stops before ALL, as a word cannot be a value).
TEST(ExprParser, AComparisonWithoutASubselectAfterItsQuantifierReadsFromTheOperator) {
  // Each case stops after its left operand, which is all that ParseCondition returns here. A word
  // that only begins like a quantifier, such as ALLX, is read as a column, and its comparison
  // completes.
  const std::pair<const char*, const char*> cases[] = {
      {"a = ALL (1)", "a"},
      {"a = ANY (1, 2)", "a"},
      {"a > SOME", "a"},
      {"a = ALL + 1", "a"},
      {"a = ANY LIKE 'x'", "a"},
      {"a = SOME (b)", "a"},
      {"(a) = ALL (1)", "a"},
      {"a < ALL ((1))", "a"},
      {"a + b * 2 >= ANY (3)", "+(a, *(b, INTEGER 2))"},
      {"- a = ALL", "-(a)"},
      {"a = ALLX", "(a = ALLX){100}"},
      {"a + b * 2 >= c - 1", "(+(a, *(b, INTEGER 2)) >= +(c, -(INTEGER 1))){100}"},
      {"a = 1 AND b <> 'x'", "AND((a = INTEGER 1){100}, (b <> STRING 'x'){000})"},
      {"a LIKE 'x%'", "(a = STRING 'x'){001}"},
      {"a BETWEEN 1 AND 2", "#13(a, INTEGER 1, INTEGER 2)"},
      {"a IN (1)", "#10(a, INTEGER 1)"},
      {"a IS NULL", "IS NULL(a)"},
  };
  for (auto [text, tree] : cases) EXPECT_EQ(ParseCondition(text), tree) << text;
  // A quantifier word cannot begin a condition, so it is refused at column 1 with the code for a
  // missing condition.
  EXPECT_TRUE(RaisesKDXError([] { ParseCondition("ALL = a"); }, 30066,
                             "Boolean expression expected, but 'ALL' found at line 1, column 1 - Native error: 30066"));
}

TEST(ExprParser, PartialCompareTakesTheStarOffOnlyWhenSet) {
  // With partial compare on, a trailing * is removed and the comparison is marked {001}, the same
  // shape a trailing-% LIKE takes. Without a star, or with the switch off, the text stays as
  // written and the mark is {000}.
  EXPECT_EQ(ParseCondition("Name = 'Smi*'", true), "(Name = STRING 'Smi'){001}");
  EXPECT_EQ(ParseCondition("Name = 'Smith'", true), "(Name = STRING 'Smith'){000}");
  EXPECT_EQ(ParseCondition("Name = 'Smi*'", false), "(Name = STRING 'Smi*'){000}");
}

TEST(ExprParser, TypedNullParametersBecomeNullTests) {
  TKDXSQLParams params;
  TKDXSQLParam& text = params.Add();
  text.SetName("t");
  text.Clear(bftString);
  TKDXSQLParam& number = params.Add();
  number.SetName("n");
  number.Clear(bftInteger);
  // A parameter cleared as a string turns the comparison into a null test on the column: = gives
  // IS NULL and <> gives IS NOT NULL. A parameter cleared as an integer stays a comparison with
  // NULL INTEGER.
  EXPECT_EQ(ParseCondition("Name = :t", false, &params), "IS NULL(Name)");
  EXPECT_EQ(ParseCondition("Name <> :t", false, &params), "IS NOT NULL(Name)");
  EXPECT_EQ(ParseCondition("Name = :n", false, &params), "(Name = NULL INTEGER){000}");
}

TEST(ExprParser, ValuesBecomeTheseTrees) {
  // Literals of magnitude 2147483647 or more become LARGEINT. A minus folds into a literal it
  // directly precedes, so "-2147483646" is INTEGER, "-2147483647" is LARGEINT, and "x * -5" holds
  // INTEGER -5. "-(5)" and "x - 5" keep a negation node instead. '+' between two string literals
  // becomes ||.
  const std::pair<const char*, const char*> cases[] = {
      {"ROUND(x, 2, HALFUP)", "#61(x, INTEGER 2, INTEGER 287)"},
      {"CAST(NULL AS INTEGER)", "CAST:INTEGER(NULL INTEGER)"},
      {"CAST(x, VARCHAR(20))", "CAST:STRING(x, INTEGER 20)"},
      {"COALESCE(a, 'x')", "COALESCE(a, STRING 'x')"},
      {"CASE a WHEN 1 THEN 'one' ELSE 'other' END", "CASE(a, INTEGER 1, STRING 'one', STRING 'other')"},
      {"CASE WHEN a > 1 THEN 2 END", "CASE((a > INTEGER 1){100}, INTEGER 2)"},
      {"SUBSTRING('abcdef' FROM 2 FOR 3)", "#33(STRING 'abcdef', INTEGER 2, INTEGER 3)"},
      {"POSITION('x' IN 'abc')", "#32(STRING 'x', STRING 'abc')"},
      {"COUNT(*)", "COUNT(*)()"},
      {"COUNT(DISTINCT x)", "COUNT DISTINCT(x)"},
      {"SUM DISTINCT (x)", "SUM DISTINCT(x)"},
      {"EXTRACT(MONTH FROM d)", "#45(d)"},
      {"TOSTRING(d, 'YYYY')", "#44 'YYYY'(d)"},
      {"TODATE('2024', 'YYYY') + 1", "+(#43 'YYYY'(STRING '2024'), +(INTEGER 1))"},
      {"NOW - 1", "+(#40(), -(INTEGER 1))"},
      {"'a' + 'b'", "||(STRING 'a', STRING 'b')"},
      {"-x * 2", "*(-(x), INTEGER 2)"},
      {"2147483647", "LARGEINT 2147483647"},
      {"-2147483646", "INTEGER -2147483646"},
      {"-2147483647", "LARGEINT -2147483647"},
      {"-2.5", "FLOAT -2.5"},
      {"-(5)", "-(INTEGER 5)"},
      {"x - 5", "+(x, -(INTEGER 5))"},
      {"x * -5", "*(x, INTEGER -5)"},
      {"1e3", "FLOAT 1000"},
      {"MIMETOBIN('QUJD')", "#48(STRING 'QUJD')"},
      {"ABS(-5) + SQR(3)", "+(#50(INTEGER -5), #64(INTEGER 3))"},
      {"POWER(2, 10)", "#59(INTEGER 2, INTEGER 10)"},
      {"ROWNUM", "#49()"},
      {"DATE '2024-02-29'", "DATE 45351"},
      {"((1))", "INTEGER 1"},
      {"`select`", "select"},
  };
  // Many functions print as an operator number, such as #61 for ROUND or #45 for EXTRACT. Brackets
  // and backquotes only delimit a name, so `select` is a plain column.
  for (auto [text, tree] : cases) EXPECT_EQ(ParseValue(text), tree) << text;
}

// An IN list reads a lone literal before ',' or ')' on a short path; every
// item, lone or not, first or last, must become the tree the same text
// becomes as a value anywhere else.
TEST(ExprParser, InListItemsBecomeTheTreesTheirValuesBecome) {
  // The items mix lone literals, which take the short path, with signed, spaced, parenthesized and
  // compound values that the short path must not mistake for a lone literal. They include limits
  // such as -2147483647, where the INTEGER/LARGEINT choice changes.
  const char* items[] = {"5",     "-5",          "+5",          "- 5",         "-2147483646", "-2147483647",
                         "2147483647", "3000000000", "-9223372036854775807", "2.5", "-2.5", "+2.5",
                         "1e3",   "-1e3",        "'a'",         "''",          "'a' || 'b'",  "'a' + 'b'",
                         "5 + 1", "-5 * 2",      "5 - 1",       "-5 - 1",      "(7)",         "-(7)",
                         "NULL",  "DATE '2024-02-29'", "-0", "x",          "-x",          "'it''s'"};
  for (const char* item : items) {
    const std::string value = ParseValue(item);
    // Each item is checked first in a list, last in a list, and alone. Every position must give
    // exactly the tree that ParseValue gives for the same text.
    EXPECT_EQ(ParseCondition(std::string("a IN (") + item + ", 0)"), "#10(a, " + value + ", INTEGER 0)") << item;
    EXPECT_EQ(ParseCondition(std::string("a NOT IN (0, ") + item + ")"), "#11(a, INTEGER 0, " + value + ")") << item;
    EXPECT_EQ(ParseCondition(std::string("a IN (") + item + ")"), "#10(a, " + value + ")") << item;
  }
  // A literal beyond the range of a double is no value, in a list too.
  EXPECT_TRUE(RaisesKDXError([] { ParseCondition("a IN (1, 1e999)"); }, 30064,
                             "Unexpected token '1e999' found at line 1, column 10 - Native error: 30064"));
}

TEST(ExprParser, BrokenTextsRaiseTheirCodeAtTheTokenInHand) {
  // Each case wraps a parse in a closure so RaisesKDXError can run it and compare the code and the
  // full message.
  auto condition = [](const char* Text) { return [=] { ParseCondition(Text); }; };
  auto value = [](const char* Text) { return [=] { ParseValue(Text); }; };
  // An error at the end of the text shows an empty token at the column of the last token read. For
  // example, "a = 1 OR" reports column 7, where OR begins, and "CASE WHEN a = 1 THEN 1" reports
  // column 22. The two CAST type errors and the missing parameter carry no position.
  const std::tuple<std::function<void()>, int32_t, std::string> cases[] = {
      {condition("a = 1 OR"), 30070, "Boolean expression expected, but '' found at line 1, column 7"},
      {condition("a = 1 AND ,"), 30069, "Boolean expression expected, but ',' found at line 1, column 11"},
      {condition(","), 30066, "Boolean expression expected, but ',' found at line 1, column 1"},
      {condition("x IS 5"), 30067, "Token 'TRUE, FALSE or UNKNOWN' expected, but '5' found at line 1, column 6"},
      {condition("a LIKE 'x' ESCAPE 'ab'"), 20294,
       "Invalid escape character length (should be a single character) at line 1, column 19"},
      {condition("a IN (SELECT b FROM t)"), 30507, "Sub-queries are not supported here at line 1, column 7"},
      {condition("EXISTS (SELECT * FROM t)"), 30507, "Sub-queries are not supported here at line 1, column 9"},
      {condition("a > ALL (SELECT b FROM t)"), 30507, "Sub-queries are not supported here at line 1, column 10"},
      {value("(SELECT MAX(a) FROM t)"), 30507, "Sub-queries are not supported here at line 1, column 2"},
      {value("LASTAUTOINC(t, id)"), 30508, "LASTAUTOINC is not supported here at line 1, column 1"},
      {value("EXTRACT(WEEK FROM d)"), 20278,
       "Token 'YEAR or MONTH or DAY or HOUR or MINUTE or SECOND' expected, but 'WEEK' found at line 1, column 9"},
      {value("EXTRACT(SELECT FROM d)"), 20279,
       "Token 'YEAR or MONTH or DAY or HOUR or MINUTE or SECOND' expected, but 'SELECT' found at line 1, column 9"},
      {value("CAST(x AS BLOB)"), 30077, "Cannot convert an expression to specified type: 'BLOB'"},
      {value("CAST(x AS NOSUCH)"), 30077, "Cannot convert an expression to specified type: 'Unknown'"},
      {value("CAST(x AS INTEGER, 1)"), 30076, "Token ')' expected, but ',' found at line 1, column 18"},
      {value("COALESCE()"), 20276, "COALESCE arguments are missing at line 1, column 10"},
      {value("COALESCE(1, ,)"), 20275, "Token ')' expected, but ',' found at line 1, column 13"},
      {value("CASE a 1"), 30468, "Token 'WHEN' expected, but '1' found at line 1, column 8"},
      {value("CASE WHEN THEN"), 30474,
       "Search Condition for CASE function expected, but 'THEN' found at line 1, column 11"},
      {value("CASE WHEN a = 1 THEN 1 ELSE ,"), 30477,
       "'Else Result Expression' for CASE function expected, but ',' found at line 1, column 29"},
      {value("CASE WHEN a = 1 THEN 1"), 30478, "Token 'END' expected, but '' found at line 1, column 22"},
      {value("ABS 1"), 20261, "Token '(' expected, but '1' found at line 1, column 5"},
      {value("ABS('x')"), 20262, "Argument expected for function 'ABS' at line 1, column 5"},
      {value("POWER(2 3)"), 20267, "comma (\",\") expected but not found at line 1, column 9"},
      {value("ROUND(1, 2, 3)"), 30505, "Argument expected for function 'ROUND' at line 1, column 13"},
      {value("UPPER(,)"), 30092, "String argument expected for function 'UPPER', but ',' found at line 1, column 7"},
      {value("SUBSTRING('a' 1)"), 30100, "Token ',' or 'from' expected, but '1' found at line 1, column 15"},
      {value("SUBSTRING('a', 1 2)"), 30103, "Token ')' or ',' or 'FOR' expected, but '2' found at line 1, column 18"},
      {value("TOSTRING(d, x)"), 30096, "Const DateFormat string expected, but 'x' found at line 1, column 13"},
      {value("TODATE('1', 'YYYY' x)"), 30106, "Token ')' expected, but 'x' found at line 1, column 20"},
      {value("POS('a' 'b')"), 30080, "Token ',' or 'IN' expected, but 'b' found at line 1, column 9"},
      {value("LENGTH()"), 30085, "Argument expected for function 'LENGTH' at line 1, column 8"},
      {value("SUM(,)"), 30102, "Argument expected for function 'SUM' at line 1, column 5"},
      {value("COUNT(* x)"), 30073, "Token ')' expected, but 'x' found at line 1, column 9"},
      {value("DATE 5"), 20283, "Date string expected \"YYYY-MM-DD\", but found \"5\" at line 1, column 6"},
      {value("DATE '2024-13-01x'"), 20284, "Token 'YYYY-MM-DD' expected, but '2024-13-01x' found at line 1, column 6"},
      {value("TIME 'x'"), 20286, "Token 'HH:MM:SS' expected, but 'x' found at line 1, column 6"},
      {value("MIMETOBIN(x)"), 30480, "String argument expected for function 'MimeToBin()', but 'x' found at line 1, column 11"},
  };
  // Every expected message gains " - Native error: " and its code, which is how RaisesKDXError
  // sees the full text.
  for (const auto& [call, code, message] : cases)
    EXPECT_TRUE(RaisesKDXError(call, code, message + (" - Native error: " + std::to_string(code)))) << message;
}

// A broken condition is reported at the same token whichever alternatives
// the parser passes over on its way there: operands that cannot start a
// sub-select, quantifier words with and without one, parentheses around
// operands and conditions, and text left over after a whole condition.
TEST(ExprParser, BrokenFiltersRaiseTheirCodeAtTheSameToken) {
  // ParseFilter takes the text itself and must consume all of it. Leftover text such as the c in
  // "a = b c" is therefore refused, where ParseCondition would stop early.
  auto filter = [](const char* Text) {
    return [=] {
      TKDXExpression e;
      e.ParseFilter(nullptr, Text, false, false);
    };
  };
  // When a comparison cannot complete, the error lands on its operator, such as '=' at column 3
  // for "a = ALL", because parsing backs up to where the operator was read. BETWEEN and LIKE with
  // a broken tail are reported at their keyword the same way.
  const std::tuple<const char*, int32_t, std::string> cases[] = {
      {"= 1", 30066, "Boolean expression expected, but '=' found at line 1, column 1"},
      {"a = = 1", 30064, "Unexpected token '=' found at line 1, column 3"},
      {"a = ALL", 30064, "Unexpected token '=' found at line 1, column 3"},
      {"a = ANY (1)", 30064, "Unexpected token '=' found at line 1, column 3"},
      {"a > SOME b", 30064, "Unexpected token '>' found at line 1, column 3"},
      {"a = (SELECT b FROM t)", 30507, "Sub-queries are not supported here at line 1, column 6"},
      {"(SELECT b FROM t) = a", 30507, "Sub-queries are not supported here at line 1, column 2"},
      {"((SELECT b FROM t)) = a", 30507, "Sub-queries are not supported here at line 1, column 3"},
      {"a = 1 AND (b = 2 OR)", 30070, "Boolean expression expected, but ')' found at line 1, column 20"},
      {"(a = 1) = 2", 30064, "Unexpected token '=' found at line 1, column 9"},
      {"a BETWEEN 1 AND", 30064, "Unexpected token 'BETWEEN' found at line 1, column 3"},
      {"a BETWEEN (1) AND ,", 30064, "Unexpected token 'BETWEEN' found at line 1, column 3"},
      {"a LIKE", 30064, "Unexpected token 'LIKE' found at line 1, column 3"},
      {"a NOT IN (1,", 30059, "Missing symbol ')' at line 1, column 10"},
      {"a IS", 30067, "Token 'TRUE, FALSE or UNKNOWN' expected, but '' found at line 1, column 3"},
      {"a = -", 30064, "Unexpected token '=' found at line 1, column 3"},
      {"'x' =", 30064, "Unexpected token '=' found at line 1, column 5"},
      {"a.b. = 1", 30064, "Unexpected token '.' found at line 1, column 4"},
      {"EXISTS a", 30066, "Boolean expression expected, but 'EXISTS' found at line 1, column 1"},
      {"a = b c", 30064, "Unexpected token 'c' found at line 1, column 7"},
      {"NOT", 30066, "Boolean expression expected, but '' found at line 1, column 1"},
      {"a = (b", 30059, "Missing symbol ')' at line 1, column 5"},
      {"a = :p", 30358, "Value for parameter 'p' not found"},
      {"a = (1) (2)", 30064, "Unexpected token '(' found at line 1, column 9"},
  };
  for (const auto& [text, code, message] : cases)
    EXPECT_TRUE(RaisesKDXError(filter(text), code, message + (" - Native error: " + std::to_string(code)))) << text;
  // A '+' that no value follows is passed over as an empty concatenation's
  // operator, not refused.
  EXPECT_EQ(ParseCondition("a = 1 +"), "(a = ||(INTEGER 1)){100}");
  // The same applies on a comparison's left side: "1 +" becomes a one-operand || before the '='.
  EXPECT_EQ(ParseCondition("1 + = 2"), "(||(INTEGER 1) = INTEGER 2){100}");
}

TEST(ExprParser, PositionsCountLinesAndColumnsFromOne) {
  EXPECT_TRUE(RaisesKDXError([] { ParseCondition("a = 1\n  AND\n    ,"); }, 30069,
                             "Boolean expression expected, but ',' found at line 3, column 5 - Native error: 30069"));
}

TEST(ExprParser, DeepNestingIsRefusedAndBroadTextsParseOnce) {
  // Two hundred '(' exceed the limit. The error names column 97, the 97th parenthesis, so the
  // first 96 are accepted.
  std::string deep(200, '(');
  deep += "1" + std::string(200, ')');
  EXPECT_TRUE(RaisesKDXError([&] { ParseValue(deep); }, 30509, "Expression nested too deeply at line 1, column 97 - Native error: 30509"));
  // Nesting within the limit parses; without re-use of parsed alternatives
  // this text would take billions of steps.
  std::string nested;
  // Forty nested UPPER calls stay below the depth where the calls test below is refused, and they
  // evaluate to the upper-cased literal.
  for (int i = 0; i < 40; ++i) nested += "UPPER(";
  nested += "'a'" + std::string(40, ')');
  EXPECT_EQ(EvalText(nested), "STRING 'A'");
  // 2001 OR terms build a chain nested to the left, which is checked only by its opening. That is
  // well below the 4096 terms where the next test stops.
  std::string wide = "x = 1";
  for (int i = 0; i < 2000; ++i) wide += " OR x = " + std::to_string(i);
  EXPECT_EQ(ParseCondition(wide).substr(0, 6), "OR(OR(");
}

// Repeats Piece Count times with Separator between them.
std::string Chain(const std::string& Piece, const std::string& Separator, int Count) {
  // A Count of 1 or less gives Piece alone, because the loop never runs.
  std::string text = Piece;
  for (int i = 1; i < Count; ++i) text += Separator + Piece;
  return text;
}

// Function calls nest like parentheses, and each link of a chain that groups
// to the left deepens the tree: both stop with the nesting error instead of
// exhausting the stack or the time of the parser.
TEST(ExprParser, CallsAndLongChainsCountTowardTheNestingLimits) {
  // Builds Depth calls around the literal 1, so nested("ABS", 2) is "ABS(ABS(1))".
  auto nested = [](const std::string& Call, int Depth) {
    std::string text;
    for (int i = 0; i < Depth; ++i) text += Call + "(";
    return text + "1" + std::string(Depth, ')');
  };
  const std::string message = "Expression nested too deeply at line 1, column ";
  struct TCase {
    std::function<void()> Parse;
    std::string Column;
  };
  // Columns follow from the length of each piece. The k-th "UPPER(" starts at 6(k-1)+1, so 565 is
  // the 95th call. "ABS(" takes four characters, so 381 = 4·95+1 is the 96th call. In a condition,
  // 559 is the 94th UPPER, one call earlier than as a value. Each OR term with its separator is
  // nine characters, so term 4096 starts at 9·4095+1 = 36856. In "1*1*…" the k-th '*' is at column
  // 2k, giving 8192 for the 4096th.
  const TCase cases[] = {
      // UPPER( is six characters: the 95th call is one level too many after
      // those of the value rules around the first one.
      {[&] { ParseValue(nested("UPPER", 200)); }, "565"},
      {[&] { ParseValue(nested("ABS", 200)); }, "381"},
      {[&] { ParseCondition(nested("UPPER", 200) + " = 1"); }, "559"},
      // The tree's limit: the 4096th term of the OR chain (terms of five
      // characters), whose own rules add a level, and the 4096th '*'.
      {[&] { ParseCondition(Chain("x = 1", " OR ", 4200)); }, "36856"},
      {[&] { ParseValue(Chain("1", "*", 4200)); }, "8192"},
  };
  for (const TCase& c : cases)
    EXPECT_TRUE(RaisesKDXError(c.Parse, 30509, message + c.Column + " - Native error: 30509")) << c.Column;
  // Within the limits the same shapes parse.
  EXPECT_EQ(EvalText(nested("UPPER", 40).replace(240, 1, "'a'")), "STRING 'A'");
  // 3999 false terms plus one true term make 4000, below the 4096 limit, so the OR parses and is
  // true. In the same way, 3999 multiplications of 1 evaluate to 1.
  EXPECT_EQ(EvalCondition(Chain("1 = 2", " OR ", 3999) + " OR 1 = 1"), "LOGICAL TRUE");
  EXPECT_EQ(EvalText(Chain("1", "*", 4000)), "INTEGER 1");
}

}  // namespace
}  // namespace orrivane
