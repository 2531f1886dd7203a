// Evaluation: three-valued conditions, arithmetic, math and string
// functions, CAST, CASE, date functions and aggregates.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "engine/query/expr/KDXExprSubquery.h"
#include "platform/os/Clock.h"
#include "platform/rtl/DateTime.h"
#include "tests/support/ExpectKDXError.h"
#include "tests/query/expr/ExprTestSupport.h"

namespace orrivane {
namespace {

TEST(ExprEval, ConditionsAreThreeValued) {
  // NULL gives way where the other operand decides: FALSE AND NULL is false and TRUE OR NULL is
  // true. Comparisons with NULL give FALSE, not NULL, and NULL LIKE '%' is TRUE. IN and BETWEEN
  // match text regardless of case here, unlike '=' in the last case.
  const std::pair<const char*, const char*> cases[] = {
      {"TRUE AND NULL", "NULL LOGICAL"},        {"FALSE AND NULL", "LOGICAL FALSE"},
      {"NULL AND FALSE", "LOGICAL FALSE"},      {"TRUE OR NULL", "LOGICAL TRUE"},
      {"NULL OR FALSE", "NULL LOGICAL"},        {"NOT NULL", "NULL LOGICAL"},
      {"NOT (1 = 2)", "LOGICAL TRUE"},          {"2 IN (1, NULL)", "LOGICAL FALSE"},
      {"NULL IN (1, 2)", "NULL LOGICAL"},       {"'a' IN ('A')", "LOGICAL TRUE"},
      {"2 NOT IN (1, 3)", "LOGICAL TRUE"},      {"NULL NOT IN (1)", "NULL LOGICAL"},
      {"5 BETWEEN 1 AND NULL", "NULL LOGICAL"}, {"'B' BETWEEN 'a' AND 'c'", "LOGICAL TRUE"},
      {"5 NOT BETWEEN 1 AND 4", "LOGICAL TRUE"}, {"NULL LIKE '%'", "LOGICAL TRUE"},
      {"'abc' LIKE NULL", "NULL LOGICAL"},      {"'abc' LIKE 'a_c'", "LOGICAL TRUE"},
      {"'a%c' LIKE 'a!%c' ESCAPE '!'", "LOGICAL TRUE"}, {"'abc' NOT LIKE 'x%'", "LOGICAL TRUE"},
      {"NULL = NULL", "LOGICAL FALSE"},         {"NULL <> 1", "LOGICAL FALSE"},
      {"NULL IS NULL", "LOGICAL TRUE"},         {"1 IS NOT NULL", "LOGICAL TRUE"},
      {"1 < 2 AND 2 <= 2 AND 3 > 2 AND 3 >= 3 AND 1 <> 2", "LOGICAL TRUE"},
      {"'abc' = 'ABC'", "LOGICAL FALSE"},
  };
  for (auto [text, value] : cases) EXPECT_EQ(EvalCondition(text), value) << text;
}

TEST(ExprEval, LocateRuleComparesNullsAsTheLowestValue) {
  // KeepNullCodes 0: NULL equals NULL and sorts first; 1: every NULL compare is false.
  struct Case {
    // The operator, which operands are NULL, and the expected result under KeepNullCodes 0 and
    // under 1.
    TKDXExprOperator Op;
    bool LeftNull, RightNull;
    bool Keep0, Keep1;
  } cases[] = {
      {eoEqual, true, true, true, false},   {eoLess, true, false, true, false},
      {eoNotEqual, true, false, true, false}, {eoGreater, false, true, true, false},
      {eoEqual, false, false, true, true},  {eoNotEqual, false, false, false, false},
  };
  for (const Case& c : cases)
    for (uint8_t keep : {0, 1}) {
      // Builds an integer-typed constant that stays NULL unless Null is false, in which case it
      // holds 1.
      auto operand = [](bool Null) {
        auto n = std::make_unique<TKDXExprNodeConst>();
        n->Value().Clear(bftInteger);
        if (!Null) n->Value().SetAsInteger(1);
        return n;
      };
      // With KeepNullCodes false, NULL is the lowest value, so NULL < 1, 1 > NULL and NULL <> 1
      // are all true. With it true, every comparison involving NULL is false. Two non-NULL 1s
      // compare equal under both settings.
      TKDXExprNodeComparison node(c.Op, operand(c.LeftNull), operand(c.RightNull), {.KeepNullCodes = keep != 0});
      EXPECT_EQ(Show(node.GetValue()), (keep ? c.Keep1 : c.Keep0) ? "LOGICAL TRUE" : "LOGICAL FALSE")
          << int(c.Op) << c.LeftNull << c.RightNull << int(keep);
    }
}

TEST(ExprEval, ArithmeticAndMathFunctions) {
  // Integer operands divide as integers, so 7 / 2 is 3. ROUND without a mode rounds halves to even
  // (2.5 to 2, 3.5 to 4, 2.25 to 2.2), while HALFUP takes 2.25 to 2.3. A negative digit count
  // rounds left of the point, 1234 becoming 1200. The literal 2147483647 already reads as
  // LARGEINT.
  const std::pair<const char*, const char*> cases[] = {
      {"7 / 2", "INTEGER 3"},           {"7.0 / 2", "FLOAT 3.5"},          {"1 - 2 - 3", "INTEGER -4"},
      {"2 * 3 + 1", "INTEGER 7"},       {"POWER(2, 10)", "FLOAT 1024"},     {"POWER(2, -1)", "FLOAT 0.5"},
      {"ROUND(2.5)", "INTEGER 2"},      {"ROUND(3.5)", "INTEGER 4"},        {"ROUND(2.25, 1)", "FLOAT 2.2"},
      {"ROUND(2.25, 1, HALFUP)", "FLOAT 2.3"}, {"ROUND(1234, -2)", "FLOAT 1200"}, {"ABS(-5)", "INTEGER 5"},
      {"ABS(-2.5)", "FLOAT 2.5"},       {"SQR(3)", "INTEGER 9"},            {"SIGN(-0.1)", "INTEGER -1"},
      {"SIGN(0)", "INTEGER 0"},         {"CEIL(1.2)", "INTEGER 2"},         {"FLOOR(-1.2)", "INTEGER -2"},
      {"RAND(0)", "INTEGER 0"},         {"SQRT(16)", "FLOAT 4"},            {"EXP(0)", "FLOAT 1"},
      {"LOG(1)", "FLOAT 0"},            {"COS(0)", "FLOAT 1"},              {"ABS(NULL)", "NULL INTEGER"},
      {"SQRT(NULL)", "NULL FLOAT"},     {"1 + NULL", "NULL INTEGER"},       {"2147483647", "LARGEINT 2147483647"},
  };
  for (auto [text, value] : cases) EXPECT_EQ(EvalText(text), value) << text;
}

// RAND(n) draws from the system's random source: an integer in 0..n-1.
TEST(ExprEval, RandomNumbersStayBelowTheirBound) {
  for (int i = 0; i < 200; ++i) {
    const std::string shown = EvalText("RAND(10)");
    // A shown value reads 'TYPE value'. rfind at position 0 checks the INTEGER prefix, and the
    // number starts after its 8 characters.
    ASSERT_EQ(shown.rfind("INTEGER ", 0), 0u) << shown;
    const int value = std::stoi(shown.substr(8));
    EXPECT_GE(value, 0);
    EXPECT_LT(value, 10);
  }
}

// NOW and its relatives read the calendar, and RAND its random numbers,
// from the clock the expression is given, never from the system's.
TEST(ExprEval, DateFunctionsAndRandReadTheirClock) {
  ManualClock clock;
  clock.SetCalendarTime(1709214330250);  // 2024-02-29 13:45:30.250 local
  clock.SetRandom(7);
  // The clock's calendar time split into its date and time-of-day parts; NOW and SYSDATE give
  // their sum.
  const TDateTime day = EncodeDate(2024, 2, 29);
  const TDateTime time = EncodeTime(13, 45, 30, 250);
  const std::pair<const char*, double> cases[] = {
      {"NOW", day + time}, {"SYSDATE", day + time}, {"CURRENT_DATE", day}, {"CURRENT_TIME", time},
  };
  for (auto [text, expected] : cases) {
    const std::string shown = EvalText(text, clock);
    // The number follows the first space of the shown value, whatever the type name is.
    const std::string number = shown.substr(shown.find(' ') + 1);
    EXPECT_DOUBLE_EQ(std::stod(number), expected) << text << ": " << shown;
  }
  // RAND(10) returns the clock's random value 7.
  EXPECT_EQ(EvalText("RAND(10)", clock), "INTEGER 7");
}

TEST(ExprEval, MathFaultsAreCodedErrors) {
  // Domain errors share one code, results too big for the integer result another, and a NULL
  // rounding mode a third. Integer and float division by zero share a code but differ in message.
  const std::tuple<const char*, int32_t, const char*> cases[] = {
      {"ACOS(2)", 30511, "Invalid floating point operation in function 'ACOS'"},
      {"LOG(0)", 30511, "Invalid floating point operation in function 'LOG'"},
      {"SQRT(-1)", 30511, "Invalid floating point operation in function 'SQRT'"},
      {"EXP(1000)", 30511, "Invalid floating point operation in function 'EXP'"},
      {"POWER(0, -1)", 30511, "Invalid floating point operation in function 'POWER'"},
      {"CEIL(1e20)", 30512, "Value out of range for function 'CEIL'"},
      {"FLOOR(-1e20)", 30512, "Value out of range for function 'FLOOR'"},
      {"ROUND(1e20)", 30512, "Value out of range for function 'ROUND'"},
      {"ROUND(1, 2, NULL)", 30513, "Unknown rounding mode for function 'ROUND'"},
      {"7 / 0", 30128, "Division error: Division by zero"},
      {"7.0 / 0", 30128, "Division error: Floating point division by zero"},
  };
  for (auto [text, code, message] : cases)
    EXPECT_TRUE(RaisesKDXError([&] { EvalText(text); }, code,
                               std::string(message) + " - Native error: " + std::to_string(code)))
        << text;
}

TEST(ExprEval, StringFunctions) {
  // NULL drops out of a concatenation and has length 0, but a string function applied to NULL
  // stays NULL. SUBSTRING from 0 still starts at the first character, and a start past the end
  // gives NULL. CASE matches 'A' with 'a' and NULL with NULL, and with no match and no ELSE it
  // gives a NULL of unknown type. TODATE of 10:30 is 10.5 of 24 hours, 0.4375.
  const std::pair<const char*, const char*> cases[] = {
      {"'ab' || NULL || 'c'", "STRING 'abc'"},   {"'ab' || NULL", "STRING 'ab'"},
      {"'n' || 5", "STRING 'n5'"},              {"UPPER(NULL)", "NULL STRING"},
      {"LENGTH(NULL)", "INTEGER 0"},            {"LENGTH('')", "INTEGER 0"},
      {"LENGTH('h\xC3\xA9llo')", "INTEGER 5"},  {"POS('c', 'abcabc')", "INTEGER 3"},
      {"POSITION('x' IN 'abc')", "INTEGER 0"},  {"POS('l', 'h\xC3\xA9llo')", "INTEGER 3"},
      {"SUBSTRING('abcdef' FROM 2 FOR 3)", "STRING 'bcd'"}, {"SUBSTRING('abcdef', 4)", "STRING 'def'"},
      {"SUBSTRING('abc', 0, 2)", "STRING 'ab'"}, {"SUBSTRING('h\xC3\xA9llo', 2, 2)", "STRING '\xC3\xA9l'"},
      {"SUBSTRING('abc', 9)", "NULL STRING"},   {"TRIM('\t  a b \t')", "STRING 'a b'"},
      {"LTRIM('  a ')", "STRING 'a '"},         {"RTRIM('  a ')", "STRING '  a'"},
      {"LOWER('\xC3\x89T\xC3\x89')", "STRING '\xC3\xA9t\xC3\xA9'"}, {"UPPER('abc')", "STRING 'ABC'"},
      {"CAST('abcdef' AS VARCHAR(3))", "STRING 'abc'"}, {"CAST('12' AS INTEGER) + 1", "INTEGER 13"},
      {"CAST(NULL AS INTEGER)", "NULL INTEGER"}, {"MIMETOBIN('QUJD')", "STRING 'ABC'"},
      {"CASE 'A' WHEN 'a' THEN 1 END", "INTEGER 1"}, {"CASE NULL WHEN NULL THEN 1 END", "INTEGER 1"},
      {"CASE 2 WHEN 1 THEN 'x' ELSE 'y' END", "STRING 'y'"}, {"CASE WHEN 1 = 2 THEN 1 END", "NULL Unknown"},
      {"COALESCE(NULL, NULL)", "NULL Unknown"},    {"COALESCE(NULL, 2, 3)", "INTEGER 2"},
      {"EXTRACT(MONTH FROM DATE '2024-02-29')", "WORD 2"}, {"EXTRACT(MINUTE FROM TIME '10:42:00')", "WORD 42"},
      {"TOSTRING(DATE '2024-02-29', 'YYYY.MM.DD')", "STRING '2024.02.29'"},
      {"TOSTRING(NULL, 'YYYY')", "NULL STRING"},
      {"TODATE('10:30', 'HH24:NN')", "TIME 0.4375"}, {"TODATE('2024-01-02', 'YYYY-MM-DD')", "DATE 45293"},
  };
  for (auto [text, value] : cases) EXPECT_EQ(EvalText(text), value) << text;
}

TEST(ExprEval, DataTypesAndSizes) {
  // The text is parsed without a cursor, and the expression's declared type and size are reported,
  // not an evaluated value.
  auto typeAndSize = [](const char* Text) {
    TKDXLexer lexer(Text, nullptr);
    lexer.NextCommand();
    TKDXExpression e;
    e.ParseValueExpression(nullptr, lexer);
    return std::string(AdvancedFieldTypeName(e.GetDataType())) + " " + std::to_string(e.GetDataSize());
  };
  // Concatenation adds sizes: 'ab' || 'cde' is 2 + 3 = 5, and 'ab' || 12 is 2 + 11, where 11 is
  // the size CAST(12 AS VARCHAR) gives. COALESCE takes the larger operand size, 4, and the format
  // 'YYYY' gives 4. LENGTH and both ROUNDs report size 0.
  const std::pair<const char*, const char*> cases[] = {
      {"CAST(12 AS VARCHAR)", "STRING 11"}, {"CAST('x' AS VARCHAR(30))", "STRING 30"},
      {"'ab' || 'cde'", "STRING 5"},       {"'ab' || 12", "STRING 13"},
      {"LENGTH('abc')", "INTEGER 0"},       {"ROUND(1)", "INTEGER 0"},
      {"ROUND(1, 1)", "FLOAT 0"},           {"SUBSTRING('abc', 1)", "STRING 3"},
      {"COALESCE('ab', 'abcd')", "STRING 4"}, {"TOSTRING(NOW, 'YYYY')", "STRING 4"},
  };
  for (auto [text, value] : cases) EXPECT_EQ(typeAndSize(text), value) << text;
}

// One aggregate driven through a group of values as the group-by operator drives it.
std::string Aggregate(TKDXExprOperator Op, bool Distinct, const std::vector<std::string>& Values, int Reads = 1) {
  // The raw pointer stays valid after the constant moves into the node, so each value written
  // through it is what the next Accumulate reads.
  auto arg = std::make_unique<TKDXExprNodeConst>();
  TKDXExprNodeConst* argument = arg.get();
  TKDXExprNodeAggregated node(Op, Distinct);
  // For COUNT(*) the constant is not attached. It stays owned by arg until return, so writing
  // through argument still works.
  if (Op != eoCountAll) node.AddOperand(std::move(arg));
  // Starts a fresh group before any value is accumulated.
  node.ResetAggregate();
  for (const std::string& v : Values) {
    // Values are coded as text: 'NULL' is a NULL integer, a leading quote marks a string stored
    // without the quote, a dot marks a currency, and anything else is an integer.
    argument->Value().Clear();
    if (v == "NULL") argument->Value().Clear(bftInteger);
    else if (v[0] == '\'') { argument->Value().Clear(bftString); argument->Value().SetAsString(v.substr(1)); }
    else if (v.find('.') != std::string::npos) { argument->Value().Clear(bftCurrency); argument->Value().SetAsCurrency(std::stod(v)); }
    else { argument->Value().Clear(bftInteger); argument->Value().SetAsInteger(std::stoi(v)); }
    node.Accumulate();
  }
  std::string shown;
  // With Reads above 1, the result is read repeatedly to show that reading does not change it.
  for (int i = 0; i < Reads; ++i) shown += (i ? " / " : "") + Show(node.GetValue());
  return shown;
}

TEST(ExprEval, AggregatesOverAGroup) {
  // SUM of integers gives LARGEINT, so 2147483647 + 1 does not wrap. SUM of currencies stays
  // currency.
  EXPECT_EQ(Aggregate(eoAggSum, false, {"1", "2", "NULL"}), "LARGEINT 3");
  EXPECT_EQ(Aggregate(eoAggSum, false, {"2147483647", "1"}), "LARGEINT 2147483648");
  EXPECT_EQ(Aggregate(eoAggSum, false, {"1.5", "2.25"}), "CURRENCY 3.75");
  // NULLs are skipped: AVG of 1 and 2 is 3 / 2 = 1.5, COUNT counts 2 of the 3 rows, and COUNT(*)
  // counts all 3.
  EXPECT_EQ(Aggregate(eoAggAvg, false, {"1", "2", "NULL"}), "FLOAT 1.5");
  EXPECT_EQ(Aggregate(eoAggAvg, false, {"1", "2"}, 3), "FLOAT 1.5 / FLOAT 1.5 / FLOAT 1.5");
  EXPECT_EQ(Aggregate(eoAggCount, false, {"1", "NULL", "1"}), "INTEGER 2");
  EXPECT_EQ(Aggregate(eoCountAll, false, {"1", "NULL", "1"}), "INTEGER 3");
  // 'A' comes out as the smallest of the three strings and 'c' as the largest.
  EXPECT_EQ(Aggregate(eoAggMin, false, {"'b", "'A", "'c"}), "STRING 'A'");
  EXPECT_EQ(Aggregate(eoAggMax, false, {"'b", "'A", "'c"}), "STRING 'c'");
  // A group of only NULLs gives a NULL result for these four, while COUNT gives 0.
  for (TKDXExprOperator op : {eoAggSum, eoAggMin, eoAggMax, eoAggAvg})
    EXPECT_EQ(Aggregate(op, false, {"NULL", "NULL"}).substr(0, 4), "NULL") << int(op);
  EXPECT_EQ(Aggregate(eoAggCount, false, {"NULL"}), "INTEGER 0");
  // DISTINCT counts each value once per group.
  EXPECT_EQ(Aggregate(eoAggCount, true, {"1", "2", "1", "NULL", "2"}), "INTEGER 2");
  // The distinct sum is 1 + 2 = 3, and the distinct average is (1 + 3) / 2 = 2.
  EXPECT_EQ(Aggregate(eoAggSum, true, {"1", "2", "1"}), "LARGEINT 3");
  EXPECT_EQ(Aggregate(eoAggAvg, true, {"1", "3", "3", "3"}), "FLOAT 2");
  // A string argument makes SUM and AVG raise, each with its own code.
  EXPECT_TRUE(RaisesKDXError([] { Aggregate(eoAggSum, false, {"'x"}); }, 30132,
                             "Not numeric argument in numeric operator 'SUM' - Native error: 30132"));
  EXPECT_TRUE(RaisesKDXError([] { Aggregate(eoAggAvg, false, {"'x"}); }, 30133,
                             "Not numeric argument in numeric operator 'AVG' - Native error: 30133"));
}

TEST(ExprEval, RowNumCountsItsEvaluations) {
  TKDXExprNodeSystem node(eoRowNum);
  // Each evaluation of the same node returns the next number, starting at 1.
  EXPECT_EQ(Show(node.GetValue()), "INTEGER 1");
  EXPECT_EQ(Show(node.GetValue()), "INTEGER 2");
  EXPECT_EQ(Show(node.GetValue()), "INTEGER 3");
}

TEST(ExprEval, QuantifiedComparisonsOverEmptyResults) {
  EXPECT_TRUE(AnswerQuantified(qtAll, true, false));   // x > ALL (empty)
  EXPECT_FALSE(AnswerQuantified(qtAny, true, false));  // x > ANY (empty)
  EXPECT_FALSE(AnswerQuantified(qtAll, false, true));  // a row breaks it
  EXPECT_TRUE(AnswerQuantified(qtAny, false, true));
}

// The tests of a sub-select over its first column, in three values (0
// false, 1 true, 2 NULL). A column is written as integers, 'N' for NULL.
TEST(ExprEval, SubSelectTestsAreThreeValued) {
  // Builds the sub-select's first column from digit characters; 'N' leaves that value as a NULL
  // integer.
  auto column = [](const std::string& Values) {
    std::deque<TKDXVariant> out;
    for (char c : Values) {
      TKDXVariant& v = out.emplace_back(bftInteger);
      if (c != 'N') v.SetAsInteger(c - '0');
    }
    return out;
  };
  // Resets the probe to integer type first, so an 'N' probe is a NULL integer.
  auto setProbe = [](TKDXVariant& Probe, char C) {
    Probe.Clear(bftInteger);
    if (C != 'N') Probe.SetAsInteger(C - '0');
  };
  TKDXVariant probe;
  struct TInCase {
    const char* Column;
    char Probe;
    int Answer;
  };
  // A value not found in a column that holds a NULL gives NULL (2), as does a NULL probe against
  // any non-empty column. An empty column gives false even for a NULL probe.
  const std::vector<TInCase> inCases = {
      {"12", '2', 1}, {"12", '3', 0}, {"1N", '1', 1}, {"1N", '3', 2},
      {"12", 'N', 2}, {"", 'N', 0},   {"", '1', 0},   {"N", 'N', 2},
  };
  for (const TInCase& c : inCases) {
    SCOPED_TRACE(std::string(c.Column) + " IN " + c.Probe);
    setProbe(probe, c.Probe);
    EXPECT_EQ(SubqueryIn(column(c.Column), probe), c.Answer);
  }
  struct TQuantifiedCase {
    const char* Column;
    TKDXExprOperator Operator;
    TKDXQuantifier Quantifier;
    char Probe;
    int Answer;
  };
  // ALL over an empty column is true and ANY is false, even for a NULL probe. A NULL in the column
  // turns an otherwise passing ALL, or an otherwise failing ANY, into NULL. 3 > ALL (1, N) is
  // NULL, but 0 > ALL (1, N) is false because 0 > 1 already fails.
  const std::vector<TQuantifiedCase> quantifiedCases = {
      {"12", eoGreater, qtAll, '3', 1}, {"12", eoGreater, qtAll, '2', 0}, {"12", eoEqual, qtAny, '2', 1},
      {"", eoGreater, qtAll, '3', 1},   {"", eoGreater, qtAny, '3', 0},   {"", eoGreater, qtAll, 'N', 1},
      {"1N", eoGreater, qtAll, '3', 2}, {"1N", eoGreater, qtAll, '0', 0}, {"1N", eoLess, qtAny, '0', 1},
      {"1N", eoLess, qtAll, '0', 2},    {"1N", eoGreater, qtAny, '3', 1}, {"12", eoNotEqual, qtAny, 'N', 2},
      {"1N", eoGreater, qtAny, '0', 2},
  };
  for (const TQuantifiedCase& c : quantifiedCases) {
    // SCOPED_TRACE labels each failure with the column, the operator and quantifier numbers, and
    // the probe.
    SCOPED_TRACE(std::string(c.Column) + " op " + std::to_string(c.Operator) + " q " +
                 std::to_string(c.Quantifier) + " " + c.Probe);
    setProbe(probe, c.Probe);
    EXPECT_EQ(SubqueryQuantified(column(c.Column), c.Operator, c.Quantifier, probe), c.Answer);
  }
}

}  // namespace
}  // namespace orrivane
