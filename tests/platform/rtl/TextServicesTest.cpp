#include "platform/rtl/TextServices.h"

#include <gtest/gtest.h>
#include <unicode/ucol.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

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

// The collator the order is defined by, opened here on its own: root
// collation with full normalization, at the third level or (IgnoreCase) the
// second.
int ReferenceOrder(std::u16string_view A, std::u16string_view B, bool IgnoreCase) {
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<UCollator, decltype(&ucol_close)> c(ucol_open("", &err), &ucol_close);
  ucol_setStrength(c.get(), IgnoreCase ? UCOL_SECONDARY : UCOL_TERTIARY);
  ucol_setAttribute(c.get(), UCOL_NORMALIZATION_MODE, UCOL_ON, &err);
  EXPECT_TRUE(U_SUCCESS(err));
  UCollationResult r = ucol_strcoll(c.get(), A.data(), static_cast<int32_t>(A.size()), B.data(),
                                    static_cast<int32_t>(B.size()));
  return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

// CompareTextWAt of A and B, each copied to an odd address as index keys
// hold them.
int OrderAtOddAddress(std::u16string_view A, std::u16string_view B, bool IgnoreCase) {
  std::vector<unsigned char> a(1 + 2 * A.size()), b(1 + 2 * B.size());
  if (!A.empty()) std::memcpy(a.data() + 1, A.data(), 2 * A.size());
  if (!B.empty()) std::memcpy(b.data() + 1, B.data(), 2 * B.size());
  return CompareTextWAt(a.data() + 1, A.size(), b.data() + 1, B.size(), IgnoreCase);
}

// Texts of digits and letters are ordered without the collator where the
// order is plain; the answer must be the collator's for them and for texts
// where letters meet punctuation, spaces, accents and combining marks.
TEST(TextServices, PlainTextsOrderAsTheCollatorOrdersThem) {
  const std::vector<std::pair<std::u16string, std::u16string>> cases = {
      {u"", u""},        {u"", u"a"},        {u"0", u"9"},       {u"9", u"a"},        {u"Z", u"a"},
      {u"z", u"A"},      {u"ab", u"aB"},     {u"aB", u"Ab"},     {u"ab", u"abc"},     {u"aB", u"abc"},
      {u"ABC", u"abd"},  {u"abc", u"ab-"},   {u"ab", u"ab "},    {u"a-b", u"ab"},     {u"a b", u"a-b"},
      {u"ae", u"a\u0301"}, {u"a\u0301", u"b"}, {u"a", u"a\u0301"}, {u"e", u"\u00e9"}, {u"f", u"\u00e9"},
      {u"ss", u"\u00df"}, {u"a\x01", u"a"}, {u"n123-5", u"n123-4"}, {u"Word2", u"word10"}, {u"x_y", u"xy"},
  };
  for (const auto& [a, b] : cases)
    for (bool ignoreCase : {false, true}) {
      SCOPED_TRACE(std::string(Utf16ToUtf8(a)) + " | " + Utf16ToUtf8(b) + (ignoreCase ? " ignoring case" : ""));
      EXPECT_EQ(CompareTextW(a, b, ignoreCase), ReferenceOrder(a, b, ignoreCase));
      EXPECT_EQ(CompareTextW(b, a, ignoreCase), ReferenceOrder(b, a, ignoreCase));
      EXPECT_EQ(OrderAtOddAddress(a, b, ignoreCase), ReferenceOrder(a, b, ignoreCase));
      EXPECT_EQ(OrderAtOddAddress(b, a, ignoreCase), ReferenceOrder(b, a, ignoreCase));
      EXPECT_EQ(CompareTextA(Utf16ToUtf8(a), Utf16ToUtf8(b), ignoreCase), ReferenceOrder(a, b, ignoreCase));
    }
  // Many texts from a small alphabet, so that long common beginnings occur.
  const std::u16string alphabet = u"0189aAbBzZsS- _.\u00e9\u0301\u030c\u016f\u0161\u00e1\u00df\u00f8\u0142";
  std::mt19937 random(7);
  auto text = [&] {
    std::u16string t(random() % 6, u' ');
    for (char16_t& c : t) c = alphabet[random() % alphabet.size()];
    return t;
  };
  for (int i = 0; i < 20000; ++i) {
    const std::u16string a = text();
    const std::u16string b = random() % 2 ? a.substr(0, random() % (a.size() + 1)) + text() : text();
    const bool ignoreCase = random() % 2;
    ASSERT_EQ(CompareTextW(a, b, ignoreCase), ReferenceOrder(a, b, ignoreCase))
        << Utf16ToUtf8(a) << " | " << Utf16ToUtf8(b) << " ignoring case " << ignoreCase;
    ASSERT_EQ(CompareTextA(Utf16ToUtf8(a), Utf16ToUtf8(b), ignoreCase), ReferenceOrder(a, b, ignoreCase))
        << Utf16ToUtf8(a) << " | " << Utf16ToUtf8(b) << " ignoring case " << ignoreCase;
    ASSERT_EQ(OrderAtOddAddress(a, b, ignoreCase), ReferenceOrder(a, b, ignoreCase))
        << Utf16ToUtf8(a) << " | " << Utf16ToUtf8(b) << " ignoring case " << ignoreCase;
  }
}

// Texts read in place at an odd address, beyond the length kept without an
// allocation and with surrogate pairs, order as the collator orders them.
TEST(TextServices, WideTextsAtAnyAddressOrderAsTheCollatorOrdersThem) {
  const std::u16string longA(200, u'k'), longB = std::u16string(199, u'k') + u"é";
  const std::vector<std::pair<std::u16string, std::u16string>> cases = {
      {u"", u""},           {u"", u"𝄞"}, {u"a𝄞", u"a𝄟"}, {u"n0001", u"N0001"},
      {u"n0001", u"n0002"}, {longA, longB},       {longA, longA + u"a"},            {longB + u"A", longB + u"a"},
  };
  for (const auto& [a, b] : cases)
    for (bool ignoreCase : {false, true}) {
      SCOPED_TRACE(std::string(Utf16ToUtf8(a)) + " | " + Utf16ToUtf8(b) + (ignoreCase ? " ignoring case" : ""));
      EXPECT_EQ(OrderAtOddAddress(a, b, ignoreCase), ReferenceOrder(a, b, ignoreCase));
      EXPECT_EQ(OrderAtOddAddress(b, a, ignoreCase), ReferenceOrder(b, a, ignoreCase));
    }
}

TEST(TextServices, CaseMappingKeepsLength) {
  EXPECT_EQ(UpperW(u"příliš žluťoučký"), u"PŘÍLIŠ ŽLUŤOUČKÝ");
  EXPECT_EQ(LowerW(u"ŽLUŤ"), u"žluť");
  EXPECT_EQ(UpperW(u"straße"), u"STRAßE");  // no expansion to "SS"
  EXPECT_EQ(UpperA("čaj"), "ČAJ");
  EXPECT_EQ(UpperW(u""), u"");
}

// The byte-wise text and the wide text map every character alike: ASCII
// before, between and after other characters, and a byte that is no UTF-8.
TEST(TextServices, ByteTextCaseMappingAgreesWithTheWideOne) {
  std::string ascii;
  for (int c = 1; c < 0x80; ++c) ascii += static_cast<char>(c);
  const std::string cases[] = {ascii, ascii + "\xC4\x8D" + ascii, "\xC5\xBE" + ascii, "Stra\xC3\x9F" "e iI",
                               "DZ \xC7\x85 dz", "ab\xFF" "cd", ""};
  for (const std::string& text : cases) {
    if (text.find('\xFF') == std::string::npos) {
      EXPECT_EQ(UpperA(text), Utf16ToUtf8(UpperW(Utf8ToUtf16(text)))) << text;
      EXPECT_EQ(LowerA(text), Utf16ToUtf8(LowerW(Utf8ToUtf16(text)))) << text;
    } else {
      EXPECT_EQ(UpperA(text), "AB\xFF" "CD");
      EXPECT_EQ(LowerA(text), "ab\xFF" "cd");
    }
  }
}

// Equal ignoring case means equal upper-cased, also where a character
// beyond ASCII upper-cases to an ASCII one (dotless i, long s).
TEST(TextServices, SameTextIsEqualityOfTheUpperCasedTexts) {
  const std::string texts[] = {"",        "a",         "A",          "ab",           "aB",       "abc",
                               "I",       "i",         "\xC4\xB1", "\xC5\xBF",     "s",        "T_\xC4\x8D",
                               "t_\xC4\x8C", "t_\xC4\x8D" "x", "\xFF",     "a\xFF",        "A\xFF",    "ss"};
  for (const std::string& a : texts) {
    for (const std::string& b : texts)
      EXPECT_EQ(SameTextA(a, b), UpperA(a) == UpperA(b)) << "'" << a << "' '" << b << "'";
  }
  EXPECT_TRUE(SameTextA("Tab\xC4\xB1x", "TABIX"));
  EXPECT_FALSE(SameTextA("TEMP", "TEMPO"));
}

TEST(TextServices, Utf8AndUtf16RoundTrip) {
  const std::string s = "Vyhledávání \xF0\x9F\x98\x80";
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(s)), s);
  EXPECT_EQ(Utf8ToUtf16("\xFF"), u"\uFFFD");
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

}  // namespace
}  // namespace orrivane
