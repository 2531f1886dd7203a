// Rendering, sorting and hashing query results.
#include <gtest/gtest.h>

#include <limits>

#include "tests/sqllogictest/SqlLogicResult.h"

namespace orrivane::sqllogic {
namespace {

// Checks Md5Hex against known text-digest pairs, from empty text up to an 80-byte input; a failure
// prints its input.
TEST(SqlLogicResult, Md5OfThePublishedVectors) {
  const std::pair<std::string, std::string> vectors[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [text, digest] : vectors) EXPECT_EQ(Md5Hex(text), digest) << text;
}

// Each case pairs a value and a column letter with the text it must render as, covering each
// variant in each column type.
TEST(SqlLogicResult, RenderValueByColumnType) {
  struct Case {
    TSqlValue Value;
    char Type;
    std::string Expected;
  } cases[] = {
      {std::monostate{}, 'I', "NULL"},
      {std::monostate{}, 'T', "NULL"},
      {std::monostate{}, 'R', "NULL"},
      {int64_t{-42}, 'I', "-42"},
      {std::numeric_limits<int64_t>::max(), 'I', "9223372036854775807"},
      {int64_t{7}, 'R', "7.000"},
      // A real beyond the 64-bit range shows the bound on its side.
      {1e38, 'I', "9223372036854775807"},
      {-1e38, 'I', "-9223372036854775808"},
      {int64_t{7}, 'T', "7"},
      {2.0 / 3.0, 'R', "0.667"},
      {-2.5, 'R', "-2.500"},
      {-2.9, 'I', "-2"},
      {1.25, 'T', "1.250"},
      {std::string("abc"), 'T', "abc"},
      {std::string(""), 'T', "(empty)"},
      {std::string("a\tb\nc\x7f" "d\xc3\xa9"), 'T', "a@b@c@d@@"},
      {std::string("12abc"), 'I', "12"},
      {std::string("abc"), 'I', "0"},
      {std::string("1.5x"), 'R', "1.500"},
  };
  // The expected text doubles as the failure message, naming the case.
  for (const Case& c : cases) EXPECT_EQ(RenderValue(c.Value, c.Type), c.Expected) << c.Expected;
}

TEST(SqlLogicResult, SortModesCompareRenderedText) {
  const std::vector<TSqlRow> rows = {
      {int64_t{9}, std::string("b")},
      {int64_t{10}, std::string("a")},
      {int64_t{9}, std::string("a")},
      {std::monostate{}, std::string("")},
  };
  struct Case {
    TSortMode Sort;
    std::vector<std::string> Expected;
  } cases[] = {
      {TSortMode::NoSort, {"9", "b", "10", "a", "9", "a", "NULL", "(empty)"}},
      // Rows whole, "10" before "9", then by the second column.
      {TSortMode::RowSort, {"10", "a", "9", "a", "9", "b", "NULL", "(empty)"}},
      {TSortMode::ValueSort, {"(empty)", "10", "9", "9", "NULL", "a", "a", "b"}},
  };
  // In row sort "10" precedes "9" because '1' is below '9', and "NULL" follows the digits. In
  // value sort "(empty)" comes first, since '(' sorts below the digits and capitals sort below
  // lower case.
  for (const Case& c : cases) EXPECT_EQ(RenderResult(rows, "IT", c.Sort), c.Expected);
}

TEST(SqlLogicResult, HashLineAndMatching) {
  // The digest of "1\none\n10\nNULL\n2\n(empty)\n", as md5sum gives it.
  const std::vector<std::string> values = {"1", "one", "10", "NULL", "2", "(empty)"};
  const std::string line = "6 values hashing to 5784bd72469b1b159043970bb8ec06cd";
  EXPECT_EQ(HashLine(values), line);
  // An empty list still yields a hash line, with the count 0.
  EXPECT_EQ(HashLine({}), "0 values hashing to d41d8cd98f00b204e9800998ecf8427e");

  EXPECT_TRUE(ResultMatches(values, {line}));
  EXPECT_TRUE(ResultMatches(values, values));
  // Two empty lists match by plain equality.
  EXPECT_TRUE(ResultMatches({}, {}));
  // The same digest with a wrong count fails, since the whole hash line is compared.
  EXPECT_FALSE(ResultMatches(values, {"7 values hashing to 5784bd72469b1b159043970bb8ec06cd"}));
  // Changing the case of one value changes the digest.
  EXPECT_FALSE(ResultMatches({"1", "one", "10", "NULL", "2", "(EMPTY)"}, {line}));
  // Lists of different lengths, with no hash line among them, do not match.
  EXPECT_FALSE(ResultMatches({"1"}, {"1", "2"}));
  // A lone line that is not of the hash form is compared only as a value.
  EXPECT_FALSE(ResultMatches({}, {"0"}));
  // A value that merely looks like a hash line is compared as a value.
  EXPECT_TRUE(ResultMatches({"1 values hashing to 00000000000000000000000000000000"},
                            {"1 values hashing to 00000000000000000000000000000000"}));

  // The digest is read from a hash line or computed from listed values, and the two agree here.
  EXPECT_EQ(ExpectedHash({line}), "5784bd72469b1b159043970bb8ec06cd");
  EXPECT_EQ(ExpectedHash(values), "5784bd72469b1b159043970bb8ec06cd");
}

}  // namespace
}  // namespace orrivane::sqllogic
