// Name lists and comparison tables: what Locate field lists, GROUP BY checks
// and the index planner read.
#include "engine/query/expr/KDXExprLists.h"

#include <gtest/gtest.h>

#include "engine/query/expr/KDXExprOperator.h"

namespace orrivane {
namespace {

// Tests the KDXExprLists helpers: SplitList breaks separated text into trimmed, upper-cased items,
// MirrorComparison and NegateComparison map comparison codes through fixed tables, and
// OperatorName gives display names for codes.
TEST(SplitList, TrimsUpperCasesAndKeepsInnerEmptyItems) {
  // Text is cut at each ';', so a trailing ';' adds no item but a leading or doubled one keeps an
  // empty item. For example, "a; b ;;c;" gives four items, ";" gives one empty item, and "" gives
  // none.
  const std::pair<const char*, TKDXStringList> cases[] = {
      {"a; b ;;c;", {"A", "B", "", "C"}},
      {";x", {"", "X"}},
      {"", {}},
      {";", {""}},
      {"\t name\r\n", {"NAME"}},
      {"stra\xC3\x9F" "e;\xC3\xA9t\xC3\xA9", {"STRA\xC3\x9F" "E", "\xC3\x89T\xC3\x89"}},  // whole characters
  };
  for (const auto& [text, expected] : cases) {
    // The list starts with a stale item, so each case also shows that SplitList replaces what the
    // list held. The empty text leaves the list empty.
    TKDXStringList list = {"stale"};
    SplitList(list, text);
    EXPECT_EQ(list, expected) << text;
  }
}

TEST(ComparisonTables, MirrorAndNegateEveryComparison) {
  // operator, mirrored, negated
  const uint8_t rows[][3] = {{1, 1, 2}, {2, 2, 1}, {3, 4, 6}, {4, 3, 5}, {5, 6, 4}, {6, 5, 3}, {0, 0, 0}, {7, 0, 0}, {255, 0, 0}};
  // Codes 1 to 6 are the comparisons that OperatorName names below. Mirroring swaps the sides, so
  // > (3) becomes < (4). Negating inverts the test, so > becomes <= (6). Codes 0, 7 and 255 map to
  // 0 in both tables.
  for (const auto& r : rows) {
    EXPECT_EQ(MirrorComparison(r[0]), r[1]) << int(r[0]);
    EXPECT_EQ(NegateComparison(r[0]), r[2]) << int(r[0]);
  }
}

TEST(OperatorName, NamesTheDisplayedOperatorsAndNothingElse) {
  const std::pair<int, const char*> cases[] = {
      {1, "="},      {2, "<>"},    {3, ">"},     {4, "<"},      {5, ">="},      {6, "<="},           {7, "NOT"},
      {8, "AND"},    {9, "OR"},    {15, "LIKE"}, {16, "NOT LIKE"}, {17, "IS NULL"}, {18, "IS NOT NULL"}, {21, "+"},
      {22, "-"},     {23, "*"},    {24, "/"},    {25, "||"},    {26, "UPPER"},  {27, "LOWER"},       {28, "TRIM"},
      {29, "LTRIM"}, {30, "RTRIM"}, {34, "SUM"}, {35, "AVG"},   {36, "MIN"},    {37, "MAX"},         {38, "COUNT"},
      {39, "COUNT(*)"}, {0, "unknown"}, {10, "unknown"}, {31, "unknown"}, {33, "unknown"}, {50, "unknown"}, {200, "unknown"},
  };
  // Codes without a display name, including gaps such as 10, 31 and 33, each read as "unknown".
  for (auto [code, name] : cases) EXPECT_EQ(OperatorName(static_cast<uint8_t>(code)), name) << code;
}

}  // namespace
}  // namespace orrivane
