// A name's key may only rule out names SameTextA finds different: the
// keyed compare answers as SameTextA does for every pair.
#include "platform/rtl/NameKey.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/TextServices.h"

namespace orrivane {
namespace {

// Names on both sides of SameTextA's line: case only, the case bit on
// punctuation ('[' and '{'), prefixes, an embedded NUL, the empty name and
// non-ASCII letters whose upper case is ASCII (long s, dotless i) or not.
std::vector<std::string> Pool() {
  return {"",
          "ID",
          "id",
          "Id",
          "IDS",
          "C_NAME",
          "c_name",
          "C_STR",
          "a[",
          "A{",
          "A[",
          std::string("A\0B", 3),
          std::string("a\0b", 3),
          std::string("A\0C", 3),
          "S",
          "s",
          "\xC5\xBF",          // long s
          "XSY",
          "x\xC5\xBFy",        // x, long s, y
          "I",
          "\xC4\xB1",          // dotless i
          "\xC3\xA9t\xC3\xA9",  // été
          "\xC3\x89T\xC3\x89",  // ÉTÉ
          "E",
          std::string(300, 'w'),
          std::string(300, 'W'),
          std::string(299, 'w'),
          // Eight bytes and more, cased letters beside '@', '[', '`' and '{'
          // at every place of a word, non-ASCII past the first word.
          "abcdefgh",
          "ABCDEFGH",
          "abcdefghi",
          "ABCDEFGHI",
          "ABCDEFGHJ",
          "@[`{az@[`{AZ@[`{",
          "@[`{AZ@[`{az@[`{",
          "@{`[AZ@[`{az@[`{",
          "abcdefgh\xC5\xBF",  // ...long s
          "ABCDEFGHS",
          "0123456789abcdef\xC3\xA9",
          "0123456789ABCDEF\xC3\x89",
          "ExprDD7A8B52-2A6B-4C8E-9D1F-0E3B6A7C5F14",
          "EXPRdd7a8b52-2a6b-4c8e-9d1f-0e3b6a7c5f14",
          "ExprDD7A8B52-2A6B-4C8E-9D1F-0E3B6A7C5F15"};
}

TEST(NameKey, TheKeyedCompareAnswersAsSameTextForEveryPair) {
  const std::vector<std::string> names = Pool();
  for (const std::string& a : names) {
    for (const std::string& b : names) {
      EXPECT_EQ(SameName(a, TNameKey(a), b, TNameKey(b)), SameTextA(a, b)) << a << " / " << b;
      // A name without a key (as a field has before it is named) matches
      // by text alone.
      EXPECT_EQ(SameName(a, TNameKey(), b, TNameKey(b)), SameTextA(a, b)) << a << " / " << b;
    }
  }
}

TEST(NameKey, DifferentAsciiNamesAreToldApartWithoutTheirText) {
  struct TCase {
    const char* A;
    const char* B;
    bool MayMatch;
  } cases[] = {
      {"C_NAME", "c_Name", true}, {"C_NAME", "C_STR", false},          {"ID", "IDS", false},
      {"a[", "A{", false},        {"\xC5\xBF", "S", true},              {"S", "T\xC3\xA9", true},
      {"", "", true},             {"", "X", false},                     {"abcdefghi", "ABCDEFGHJ", false},
      {"ABCDEFGHIJKLMNOPQ", "abcdefghijklmnopq", true},
  };
  for (const TCase& c : cases) EXPECT_EQ(TNameKey(c.A).MayMatch(TNameKey(c.B)), c.MayMatch) << c.A << " / " << c.B;
}

}  // namespace
}  // namespace orrivane
