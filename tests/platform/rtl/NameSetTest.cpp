// The name set refuses exactly the names SameTextA takes for one already
// there, whether it still compares name by name or has built its table.
#include "platform/rtl/NameSet.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/TextServices.h"

namespace orrivane {
namespace {

struct TNamePair {
  const char* First;
  const char* Later;
  bool Same;
};

// Pairs on both sides of SameTextA's line: case only, punctuation next to
// the letters ('[' and '{' differ by the case bit), non-ASCII letters whose
// upper case is another non-ASCII letter or an ASCII one.
const TNamePair kPairs[] = {
    {"Id", "ID", true},
    {"NAME", "NAMES", false},
    {"a_b", "A_B", true},
    {"a[", "A{", false},
    {"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", true},  // été, ÉTÉ
    {"\xC3\xA9", "E", false},                          // é, E
    {"\xC5\xBF", "S", true},                           // long s, S
    {"I", "\xC4\xB1", true},                           // I, dotless i
    {"x\xC5\xBFy", "XSY", true},
};

// The names of a list: Filler distinct names (every seventh not ASCII),
// with First among them and Later after them.
std::vector<std::string> ListOf(const TNamePair& Pair, int Filler) {
  std::vector<std::string> names;
  for (int i = 0; i < Filler; ++i) {
    if (i == Filler / 2) names.emplace_back(Pair.First);
    names.push_back((i % 7 == 3 ? "F\xC3\xA9" : "F") + std::to_string(i));
  }
  if (Filler == 0) names.emplace_back(Pair.First);
  names.emplace_back(Pair.Later);
  return names;
}

TEST(NameSet, RefusesWhatSameTextTakesForTheSameName) {
  for (const TNamePair& pair : kPairs) {
    ASSERT_EQ(SameTextA(pair.First, pair.Later), pair.Same) << pair.First << " " << pair.Later;
    for (const int filler : {0, 2, 3, 4, 5, 15, 16, 17, 40, 200}) {
      for (const bool reversed : {false, true}) {
        const TNamePair order = reversed ? TNamePair{pair.Later, pair.First, pair.Same} : pair;
        const std::vector<std::string> names = ListOf(order, filler);
        TNameSet set;
        for (size_t i = 0; i + 1 < names.size(); ++i) ASSERT_TRUE(set.Insert(names[i])) << names[i];
        EXPECT_EQ(set.Insert(names.back()), !pair.Same)
            << order.First << " then " << order.Later << " among " << filler << " names";
      }
    }
  }
}

TEST(NameSet, RefusesEveryRepeatOfAWideList) {
  std::vector<std::string> names;
  for (int i = 0; i < 300; ++i) names.push_back((i % 5 == 0 ? "c\xC3\xA9ll" : "cell") + std::to_string(i));
  TNameSet set;
  for (const std::string& name : names) ASSERT_TRUE(set.Insert(name));
  for (const std::string& name : names) {
    EXPECT_FALSE(set.Insert(name)) << name;
    EXPECT_FALSE(set.Insert(UpperA(name))) << name;
  }
  EXPECT_TRUE(set.Insert("CELL300"));
  EXPECT_FALSE(set.Insert("cell300"));
}

}  // namespace
}  // namespace orrivane
