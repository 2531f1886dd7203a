// GROUP BY and DISTINCT hash their keys with a memory of texts' hashes by
// their bytes, and take keys of the same bytes as equal without comparing
// them: texts that compare equal with other bytes (a composed and a
// decomposed letter) still make one group, hashed or sorted, with and
// without an index.
#include <gtest/gtest.h>
#include <unicode/ucol.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/components/session/KDXDatabase.h"
#include "engine/components/session/KDXEngine.h"
#include "tests/components/dataset/NewDatabase.h"
#include "tests/sql/query/QueryTables.h"
#include "platform/rtl/TextServices.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {

const char kComposed[] = "caf\xC3\xA9";     // "café", é as one character
const char kDecomposed[] = "cafe\xCC\x81";  // e and a combining acute accent

class CollationGroups : public ::testing::Test {
 protected:
  void SetUp() override {
    Database = testing::NewDatabase("H", Dir.File("h.kdx"));
    // The composed text first, so that the decomposed one meets a group
    // whose text was remembered with other bytes.
    MakeKeyTextTable("H", "T", "K", "S",
                     {{"1", kComposed}, {"2", "b"}, {"3", kComposed}, {"4", kDecomposed}, {"5", std::nullopt},
                      {"6", "b"}, {"7", kDecomposed}, {"8", "B"}});
  }
  std::vector<std::string> Run(const std::string& Text) { return RunQueryRows("H", Text); }

  TKDXEngineScope Engine;
  testing::TempDir Dir;
  std::unique_ptr<TKDXDatabase> Database;
};

TEST_F(CollationGroups, TextsEqualUnderTheCollationMakeOneGroup) {
  struct TCase {
    const char* Statement;
    std::vector<std::string> Expected;
  };
  // A group shows its last row: the decomposed text.
  const std::string decomposed = kDecomposed;
  const std::vector<TCase> cases = {
      {"SELECT S, COUNT(*), MIN(K) FROM T GROUP BY S", {"-|1|5", "b|2|2", "B|1|8", decomposed + "|4|1"}},
      {"SELECT COUNT(*) FROM (SELECT DISTINCT S FROM T)", {"4"}},
      // Over a join the rows are sorted and each compared with its group's
      // first: the decomposed texts follow a composed one.
      {"SELECT COUNT(*), MIN(T.K) FROM T JOIN T U ON T.K = U.K GROUP BY T.S", {"1|5", "2|2", "1|8", "4|1"}},
  };
  for (const char* index : {"", "CREATE INDEX T_S ON T (S)"}) {
    if (*index) Run(index);
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.Statement) + (*index ? ", indexed" : ""));
      EXPECT_EQ(Run(c.Statement), c.Expected);
    }
  }
}

// The collation the engine's text order is defined by, opened here on its
// own: root order, full normalization, case kept (third level) or, with
// IgnoreCase, not (second level).
int CollatorOrder(const std::string& A, const std::string& B, bool IgnoreCase = false) {
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<UCollator, decltype(&ucol_close)> c(ucol_open("", &err), &ucol_close);
  ucol_setStrength(c.get(), IgnoreCase ? UCOL_SECONDARY : UCOL_TERTIARY);
  ucol_setAttribute(c.get(), UCOL_NORMALIZATION_MODE, UCOL_ON, &err);
  EXPECT_TRUE(U_SUCCESS(err));
  const std::u16string a = Utf8ToUtf16(A), b = Utf8ToUtf16(B);
  const UCollationResult r =
      ucol_strcoll(c.get(), a.data(), static_cast<int32_t>(a.size()), b.data(), static_cast<int32_t>(b.size()));
  return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

// Texts whose bytes order otherwise than the collation (capitals, symbols,
// punctuation and digits against letters), case variants, prefixes, spaces,
// accents and a contraction, in a table without an index and in tables
// indexed ascending, descending and without case: ORDER BY, equality (also
// with a decomposed accent), ranges and IN lists give the rows the collation
// gives (IN without case, as the dialect matches its items).
TEST_F(CollationGroups, TextKeysOrderAndSeekAsTheCollationWithAndWithoutAnIndex) {
  const std::vector<std::string> texts = {
      "Z",     "a",    "A",     "b",     "B",     "~",     "_",      "-x",     "x",     "10",
      "9",     "ab",   "aB",    "Ab",    "AB",    "abc",   "ab c",   "a b",    "a-b",   "\xC3\xA9",
      "f",     "L\xC2\xB7", "La", "\xC3\x9F", "ss", "Sabc", "S\xC3\xA1" "bc", "Zebra", "apple", "[",
      "0",     "@",    "SABC",  "zz",    "Zz",
  };
  // The rows in an order of their own, so that an index is built out of order.
  std::vector<std::string> shuffled = texts;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(5));
  std::vector<TQueryRow> rows;
  for (size_t i = 0; i < shuffled.size(); ++i) rows.push_back({std::to_string(i + 1), shuffled[i]});
  rows.push_back({std::to_string(texts.size() + 1), std::nullopt});
  const std::vector<std::pair<std::string, std::string>> tables = {
      {"P", ""}, {"PA", "CREATE INDEX PA_S ON PA (S)"}, {"PD", "CREATE INDEX PD_S ON PD (S DESC)"},
      {"PN", "CREATE INDEX PN_S ON PN (S NOCASE)"}};
  // The keys of the rows whose text Holds, in key order.
  auto keysWhere = [&](const std::function<bool(const std::string&)>& Holds) {
    std::vector<std::string> keys;
    for (const TQueryRow& row : rows)
      if (row[1] && Holds(*row[1])) keys.push_back(*row[0]);
    std::sort(keys.begin(), keys.end(), [](const std::string& X, const std::string& Y) { return std::stoi(X) < std::stoi(Y); });
    return keys;
  };
  std::vector<std::string> ascending = texts;
  std::sort(ascending.begin(), ascending.end(),
            [](const std::string& X, const std::string& Y) { return CollatorOrder(X, Y) < 0; });
  const std::vector<std::string> descending(ascending.rbegin(), ascending.rend());
  const std::string decomposed = "e\xCC\x81";
  struct TCase {
    std::string Where;  // after "SELECT K FROM <table> WHERE "
    std::vector<std::string> Expected;
  };
  const std::vector<TCase> cases = {
      {"S = 'AB'", keysWhere([](const std::string& S) { return S == "AB"; })},
      {"S = '" + decomposed + "'", keysWhere([&](const std::string& S) { return CollatorOrder(S, decomposed) == 0; })},
      {"S >= 'B' AND S < 'x'",
       keysWhere([](const std::string& S) { return CollatorOrder(S, "B") >= 0 && CollatorOrder(S, "x") < 0; })},
      {"S > 'a' AND S <= 'Zebra'",
       keysWhere([](const std::string& S) { return CollatorOrder(S, "a") > 0 && CollatorOrder(S, "Zebra") <= 0; })},
      {"S < '0'", keysWhere([](const std::string& S) { return CollatorOrder(S, "0") < 0; })},
      // IN matches its items without case.
      {"S IN ('Z', 'ab', '~', '" + decomposed + "', 'SABC', 'none', 'L\xC2\xB7')",
       keysWhere([&](const std::string& S) {
         for (const std::string item : {"Z", "ab", "~", decomposed.c_str(), "SABC", "none", "L\xC2\xB7"})
           if (CollatorOrder(S, item, true) == 0) return true;
         return false;
       })},
  };
  for (const auto& [table, index] : tables) {
    MakeKeyTextTable("H", table, "K", "S", rows);
    if (!index.empty()) Run(index);
    SCOPED_TRACE(index.empty() ? table + " without an index" : index);
    EXPECT_EQ(Run("SELECT S FROM " + table + " WHERE S IS NOT NULL ORDER BY S"), ascending);
    EXPECT_EQ(Run("SELECT S FROM " + table + " WHERE S IS NOT NULL ORDER BY S DESC"), descending);
    for (const TCase& c : cases) {
      SCOPED_TRACE(c.Where);
      EXPECT_EQ(Run("SELECT K FROM " + table + " WHERE " + c.Where + " ORDER BY K"), c.Expected);
    }
  }
}

}  // namespace
}  // namespace orrivane
