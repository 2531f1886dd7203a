#include "platform/rtl/TextServices.h"

#include <gtest/gtest.h>

namespace orrivane {
namespace {

TEST(TextServices, CollationIsLanguageNeutralAndStrengthDependent) {
  EXPECT_LT(CompareTextW(u"a", u"b", false), 0);
  EXPECT_LT(CompareTextW(u"a", u"A", false), 0);  // tertiary: lower before upper
  EXPECT_EQ(CompareTextW(u"a", u"A", true), 0);
  EXPECT_NE(CompareTextW(u"e", u"é", true), 0);  // accents stay significant
  // Root order, not Czech: "ch" sorts between "cg" and "ci".
  EXPECT_LT(CompareTextW(u"ch", u"ci", false), 0);
  EXPECT_LT(CompareTextA("čaj", "dům", false), 0);
  EXPECT_EQ(CompareTextA("ŽLUŤOUČKÝ", "žluťoučký", true), 0);
  EXPECT_EQ(CompareTextA("", "", false), 0);
}

TEST(TextServices, CaseMappingKeepsLength) {
  EXPECT_EQ(UpperW(u"příliš žluťoučký"), u"PŘÍLIŠ ŽLUŤOUČKÝ");
  EXPECT_EQ(LowerW(u"ŽLUŤ"), u"žluť");
  EXPECT_EQ(UpperW(u"straße"), u"STRAßE");  // no expansion to "SS"
  EXPECT_EQ(UpperA("čaj"), "ČAJ");
  EXPECT_EQ(UpperW(u""), u"");
}

TEST(TextServices, Utf8AndUtf16RoundTrip) {
  const std::string s = "Vyhledávání \xF0\x9F\x98\x80";
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(s)), s);
  EXPECT_EQ(Utf8ToUtf16("\xFF"), u"\uFFFD");
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace orrivane
