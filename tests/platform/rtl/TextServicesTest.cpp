#include "platform/rtl/TextServices.h"

#include "platform/rtl/TextOrderWeights.h"

#include <gtest/gtest.h>
#include <unicode/ucol.h>
#include <unicode/ucoleitr.h>
#include <unicode/uset.h>

#include <algorithm>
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

// Texts whose first difference is an accented Latin letter, a letter that
// is no accented form of another (ø, ł, đ), one that expands (ß, æ, ŉ), a
// letter that begins a contraction (l before a middle dot), composed and
// decomposed forms, case variants, embedded digits, long common
// beginnings, and units that end a contraction after a unit of another
// script: every pair orders as the collator orders it, both ways, with
// and without case, wide, at an odd address and as UTF-8.
TEST(TextServices, AccentedAndLatinLettersOrderAsTheCollatorOrdersThem) {
  const std::u16string longCommon(150, u'\u0161');
  const std::vector<std::u16string> texts = {
      u"",           u"a",           u"A",           u"\u00e1",      u"\u00c1",       u"a\u0301",      u"b",
      u"\u010d",     u"c",           u"ch",          u"\u010daj",    u"c\u030caj",    u"d\u016fm",     u"D\u016fm",
      u"d\u00f9m",   u"dum",         u"d\u016fm2",  u"d\u016fm10",  u"\u0159\u00edd",   u"rid",          u"\u0148",
      u"\u00f8",     u"o",           u"\u00f6",     u"p",           u"\u0142",       u"l",            u"m",
      u"\u0111",     u"d",           u"e",           u"\u00df",     u"ss",           u"st",           u"\u00e6",
      u"ae",         u"af",          u"\u0149",     u"n",           u"l\u00b7l",     u"l-l",          u"L\u00b7",
      u"l\u00b7",    u"la",          u"\u017elu\u0165ou\u010dk\u00fd", u"\u017dLU\u0164OU\u010cK\u00dd",
      u"\u017elutoucky", u"\u01c5",  u"D\u017e",     u"d\u017e",     u"\u0250",       u"\u0418\u0306",  u"\u0419",
      u"a b",        u"a-b",         u"ab",          u"a\u00a0b",    u"n\u00e1\u0161123", u"n\u00e1\u0161124",
      u"N\u00c1\u0160124", longCommon + u"\u00e1", longCommon + u"a", longCommon + u"b", longCommon,
      u"n0000000000000012345", u"n0000000000000012346", u"n0000000000000012435", u"n000000000000001234",
      u"\ufdd14",   u"\ufdd15",      u"\ufdd1L",     u"x4",          u"xL",           u"\u0418\u0306a", u"\u0418a",
  };
  for (const std::u16string& a : texts)
    for (const std::u16string& b : texts)
      for (bool ignoreCase : {false, true}) {
        SCOPED_TRACE(std::string(Utf16ToUtf8(a)) + " | " + Utf16ToUtf8(b) + (ignoreCase ? " ignoring case" : ""));
        const int expected = ReferenceOrder(a, b, ignoreCase);
        ASSERT_EQ(CompareTextW(a, b, ignoreCase), expected);
        ASSERT_EQ(OrderAtOddAddress(a, b, ignoreCase), expected);
        ASSERT_EQ(CompareTextA(Utf16ToUtf8(a), Utf16ToUtf8(b), ignoreCase), expected);
      }
}

// Random texts over every unit the fast order has weights for, beside
// combining marks and letters of other scripts, order as the collator
// orders them.
TEST(TextServices, TextsOfEveryLatinUnitOrderAsTheCollatorOrdersThem) {
  std::u16string alphabet;
  for (char16_t c = 0x20; c < 0x250; ++c) alphabet += c;
  alphabet += u"\u0301\u0306\u030c\u0323\u0387\u0418\u0438\u03b1\u30a2\u30fc";
  std::mt19937 random(11);
  auto text = [&] {
    std::u16string t(random() % 5, u' ');
    // Mostly small letters and accented Latin ones, so that first-level ties occur.
    for (char16_t& c : t) {
      const auto pick = random() % 3;
      c = pick == 0 ? alphabet[random() % alphabet.size()]
                    : static_cast<char16_t>(pick == 1 ? u'a' + random() % 26 : 0xC0 + random() % 0xC0);
    }
    return t;
  };
  for (int i = 0; i < 40000; ++i) {
    const std::u16string a = text();
    const std::u16string b = random() % 2 ? a.substr(0, random() % (a.size() + 1)) + text() : text();
    const bool ignoreCase = random() % 2;
    ASSERT_EQ(OrderAtOddAddress(a, b, ignoreCase), ReferenceOrder(a, b, ignoreCase))
        << Utf16ToUtf8(a) << " | " << Utf16ToUtf8(b) << " ignoring case " << ignoreCase;
  }
}

// The weight table made the plain way: every unit's collation elements read
// by an iterator of its own, every contraction and context taken from the
// collator's full list of contractions and expansions.
TUnitWeights ReferenceUnitWeights() {
  UErrorCode err = U_ZERO_ERROR;
  std::unique_ptr<UCollator, decltype(&ucol_close)> c(ucol_open("", &err), &ucol_close);
  ucol_setStrength(c.get(), UCOL_TERTIARY);
  ucol_setAttribute(c.get(), UCOL_NORMALIZATION_MODE, UCOL_ON, &err);
  std::unique_ptr<USet, decltype(&uset_close)> contractions(uset_openEmpty(), &uset_close),
      expansions(uset_openEmpty(), &uset_close);
  ucol_getContractionsAndExpansions(c.get(), contractions.get(), expansions.get(), true, &err);
  EXPECT_TRUE(U_SUCCESS(err)) << u_errorName(err);
  TUnitWeights weights{};
  for (auto& w : weights) w.Starts = w.Continues = false;
  weights[0] = TUnitWeight();
  UChar string[64];
  for (int32_t i = 0; i < uset_getItemCount(contractions.get()); ++i) {
    UChar32 start = 0, end = 0;
    const int32_t length = uset_getItem(contractions.get(), i, &start, &end, string, 64, &err);
    for (UChar32 u = start; length == 0 && u <= end && u < static_cast<UChar32>(WeighedUnits); ++u)
      weights[u].Starts = weights[u].Continues = true;
    for (int32_t k = 0; k < length; ++k) {
      if (string[k] >= WeighedUnits) continue;
      weights[string[k]].Starts |= k + 1 < length;
      weights[string[k]].Continues |= k > 0;
    }
  }
  for (UChar u = 1; u < WeighedUnits; ++u) {
    std::unique_ptr<UCollationElements, decltype(&ucol_closeElements)> elements(
        ucol_openElements(c.get(), &u, 1, &err), &ucol_closeElements);
    std::vector<int32_t> primaries;
    for (int32_t e = ucol_next(elements.get(), &err); e != UCOL_NULLORDER; e = ucol_next(elements.get(), &err))
      primaries.push_back(ucol_primaryOrder(e));
    const bool alone = !primaries.empty() && std::all_of(primaries.begin() + 1, primaries.end(), [](int32_t p) {
      return p == 0;
    });
    weights[u].Primary = alone ? static_cast<uint16_t>(primaries[0]) : 0;
  }
  EXPECT_TRUE(U_SUCCESS(err)) << u_errorName(err);
  return weights;
}

// The table the fast order reads holds, for every unit it covers, the
// weight and the contraction marks the plain way finds.
TEST(TextServices, WeightTableAgreesWithThePlainWayForEveryUnit) {
  const TUnitWeights& table = UnitWeights();
  const TUnitWeights reference = ReferenceUnitWeights();
  size_t weighed = 0, starters = 0;
  for (unsigned u = 0; u < WeighedUnits; ++u) {
    EXPECT_EQ(table[u].Primary, reference[u].Primary) << std::hex << "U+" << u;
    EXPECT_EQ(table[u].Starts, reference[u].Starts) << std::hex << "U+" << u;
    EXPECT_EQ(table[u].Continues, reference[u].Continues) << std::hex << "U+" << u;
    weighed += table[u].Primary != 0;
    starters += table[u].Starts;
  }
  // Most Latin units have a weight of their own; a few begin a contraction.
  EXPECT_GT(weighed, WeighedUnits / 2);
  EXPECT_GT(starters, 0u);
  EXPECT_LT(starters, 20u);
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

// A bounded text's order found in one walk is the order of the texts the
// bound leaves (BoundedTextA, BoundedUnitsW) as the collator path gives it.
// Each text is held in a buffer of the width plus one unit, padded with
// terminators, as a key part holds it.
TEST(TextServices, BoundedTextsOrderAsTheTextsTheBoundLeaves) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", ""},           {"", "a"},          {"abc", "abc"},       {"abc", "abd"},       {"abc", "abcd"},
      {"bbc", "abc"},     {"abc", "abC"},     {"Abc", "abc"},       {"name0042", "name0041"},
      {"a-b", "ab"},      {"a b", "a-b"},     {"café", "cafe"},     {"café", "cafë"},     {"čaj", "caj"},
      {"abcdefgh", "abcdefgi"},               {"abcdefgh", "abcdefgh"},                   {"ŽLUŤ", "žluť"},
      {"xé", "xe"},       {"x\xA9", "x"},     {"ab\xC3", "ab"},     {"abcdefé", "abcdefe"},
  };
  for (const auto& [a, b] : cases)
    for (int32_t width : {-1, 0, 1, 2, 3, 6, 7, 8, 12})
      for (bool ignoreCase : {false, true}) {
        SCOPED_TRACE("'" + a + "' | '" + b + "' width " + std::to_string(width) + (ignoreCase ? " ignoring case" : ""));
        const size_t size = std::max({a.size(), b.size(), static_cast<size_t>(std::max(width, 0))}) + 1;
        std::string bufA = a, bufB = b;
        bufA.resize(size, '\0');
        bufB.resize(size, '\0');
        EXPECT_EQ(CompareBoundedTextA(bufA.data(), bufB.data(), width, ignoreCase),
                  CompareTextA(BoundedTextA(bufA.data(), width), BoundedTextA(bufB.data(), width), ignoreCase));
        const std::u16string wa = Utf8ToUtf16(a), wb = Utf8ToUtf16(b);
        std::vector<unsigned char> wideA(2 * std::max(size, wa.size() + 1) + 1), wideB(wideA.size());
        // At an odd address, as a key part may lie.
        std::memcpy(wideA.data() + 1, wa.data(), 2 * wa.size());
        std::memcpy(wideB.data() + 1, wb.data(), 2 * wb.size());
        const void* pa = wideA.data() + 1;
        const void* pb = wideB.data() + 1;
        EXPECT_EQ(CompareBoundedTextW(pa, pb, width, ignoreCase),
                  CompareTextWAt(pa, BoundedUnitsW(pa, width), pb, BoundedUnitsW(pb, width), ignoreCase));
      }
}

// The same over many short texts of units chosen where the walk's shortcuts
// end: case variants, units of a contraction, units without a weight of
// their own, UTF-8 lead and continuation bytes, surrogate halves.
TEST(TextServices, BoundedTextsOfAwkwardUnitsOrderAsTheTextsTheBoundLeaves) {
  const TUnitWeights& table = UnitWeights();
  std::vector<char16_t> units = {u'a', u'A', u'b', u'-', u' ', u'\'', u'é', u'\u0301', 0xD834, 0xDD1E, 0xDC00};
  for (unsigned u = 1; u < WeighedUnits; ++u)
    if ((table[u].Starts || table[u].Continues) && units.size() < 16) units.push_back(static_cast<char16_t>(u));
  const std::vector<unsigned char> bytes = {'a', 'A', 'b', '-', 'l', 'L', 0xC3, 0xA9, 0x80, 0xE2};
  std::mt19937 random(9);
  for (int round = 0; round < 20000; ++round) {
    const int32_t width = static_cast<int32_t>(random() % 7) - 1;
    const bool ignoreCase = random() % 2;
    // A shared front and different tails, each up to the buffer's width.
    const size_t size = 8, shared = random() % 6;
    std::vector<unsigned char> a(size, 0), b(size, 0);
    std::vector<char16_t> wa(size, 0), wb(size, 0);
    for (size_t i = 0; i < shared; ++i) {
      a[i] = b[i] = bytes[random() % bytes.size()];
      wa[i] = wb[i] = units[random() % units.size()];
    }
    for (auto* text : {&a, &b})
      for (size_t i = shared, n = shared + random() % 3; i < n && i + 1 < size; ++i) (*text)[i] = bytes[random() % bytes.size()];
    for (auto* text : {&wa, &wb})
      for (size_t i = shared, n = shared + random() % 3; i < n && i + 1 < size; ++i) (*text)[i] = units[random() % units.size()];
    SCOPED_TRACE("round " + std::to_string(round));
    EXPECT_EQ(CompareBoundedTextA(a.data(), b.data(), width, ignoreCase),
              CompareTextA(BoundedTextA(a.data(), width), BoundedTextA(b.data(), width), ignoreCase));
    EXPECT_EQ(CompareBoundedTextW(wa.data(), wb.data(), width, ignoreCase),
              CompareTextWAt(wa.data(), BoundedUnitsW(wa.data(), width), wb.data(), BoundedUnitsW(wb.data(), width),
                             ignoreCase));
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

namespace orrivane {
namespace {

// CompareBoundedTextA and CompareBoundedTextW of two texts in key-part
// buffers of Width units (padded with terminators, the wide ones at an odd
// address), each against the collator's order of the texts the bound
// leaves.
void ExpectBoundedOrderOfCollator(const std::string& A, const std::string& B, int32_t Width, bool IgnoreCase) {
  const size_t bytes = std::max({A.size(), B.size(), static_cast<size_t>(std::max(Width, 0))}) + 1;
  std::string bufA = A, bufB = B;
  bufA.resize(bytes, '\0');
  bufB.resize(bytes, '\0');
  EXPECT_EQ(CompareBoundedTextA(bufA.data(), bufB.data(), Width, IgnoreCase),
            ReferenceOrder(Utf8ToUtf16(BoundedTextA(bufA.data(), Width)), Utf8ToUtf16(BoundedTextA(bufB.data(), Width)),
                           IgnoreCase));
  const std::u16string wa = Utf8ToUtf16(A), wb = Utf8ToUtf16(B);
  std::vector<unsigned char> wideA(2 * std::max(bytes, std::max(wa.size(), wb.size()) + 1) + 1, 0), wideB(wideA.size(), 0);
  std::memcpy(wideA.data() + 1, wa.data(), 2 * wa.size());
  std::memcpy(wideB.data() + 1, wb.data(), 2 * wb.size());
  const unsigned char* pa = wideA.data() + 1;
  const unsigned char* pb = wideB.data() + 1;
  std::u16string leftA(BoundedUnitsW(pa, Width), u'\0'), leftB(BoundedUnitsW(pb, Width), u'\0');
  std::memcpy(leftA.data(), pa, 2 * leftA.size());
  std::memcpy(leftB.data(), pb, 2 * leftB.size());
  EXPECT_EQ(CompareBoundedTextW(pa, pb, Width, IgnoreCase), ReferenceOrder(leftA, leftB, IgnoreCase));
}

// Pairs whose first difference the collation orders otherwise than their
// bytes (capitals, symbols, punctuation and digits against letters), case
// pairs, prefixes and the empty text, trailing spaces, ignorable controls,
// accents composed and decomposed, a contraction, and ASCII beside other
// letters: as key parts of their own width and of a wider one, both ways,
// under both case rules, they order as the collator orders them.
TEST(TextServices, BoundedTextsWhoseBytesOrderOtherwiseOrderAsTheCollator) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"Z", "a"},       {"Zebra", "apple"}, {"~", "a"},         {"[", "0"},         {"_", "-"},
      {"a_b", "a-b"},   {"a~", "a0"},       {"10", "9"},        {"B", "a"},         {"b", "A"},
      {"ab", "AB"},     {"aB", "Ab"},       {"abc", "ab"},      {"", "a"},          {"", " "},
      {"ab ", "ab"},    {"ab  ", "ab "},    {"a b", "ab"},      {"ab\x01", "ab"},   {"a\x01" "b", "ab"},
      {"\xC3\xA9", "f"}, {"e\xCC\x81", "\xC3\xA9"}, {"e\xCC\x81", "ea"}, {"x\xC3\xA9", "xZ"},
      {"L\xC2\xB7", "La"}, {"l\xC2\xB7", "lz"}, {"\xC3\x9F", "ss"}, {"stra\xC3\x9F" "e", "strasse"},
      {"S\xC3\xA1" "bc", "Sabd"}, {"Sabc", "SABC"}, {"name10", "name9"}, {"x y", "x-y"}, {"@", "!"},
  };
  for (const auto& [a, b] : cases)
    for (int32_t width : {static_cast<int32_t>(std::max(a.size(), b.size())), 12})
      for (bool ignoreCase : {false, true}) {
        SCOPED_TRACE("'" + a + "' | '" + b + "' width " + std::to_string(width) + (ignoreCase ? " ignoring case" : ""));
        ExpectBoundedOrderOfCollator(a, b, width, ignoreCase);
        ExpectBoundedOrderOfCollator(b, a, width, ignoreCase);
      }
}

// Many texts over every printable ASCII character, a control, accented and
// decomposed letters and a contraction's second unit, with shared fronts and
// bounds that cut some of them: the bounded order is the collator's.
TEST(TextServices, RandomBoundedTextsOrderAsTheCollator) {
  std::vector<std::string> units;
  for (char c = 0x20; c < 0x7F; ++c) units.emplace_back(1, c);
  for (const char* other : {"\x01", "\xC3\xA9", "\xC3\x89", "\xCC\x81", "\xC2\xB7", "\xC3\x9F", "\xC5\x82"})
    units.emplace_back(other);
  std::mt19937 random(23);
  auto text = [&](size_t Count) {
    std::string t;
    for (size_t i = 0; i < Count; ++i) {
      // Mostly letters, so that first-level ties and case differences occur.
      const auto pick = random() % 4;
      t += pick == 0 ? units[random() % units.size()] : std::string(1, static_cast<char>((pick == 1 ? 'A' : 'a') + random() % 4));
    }
    return t;
  };
  for (int round = 0; round < 30000; ++round) {
    const std::string front = text(random() % 4);
    const std::string a = front + text(random() % 4), b = front + text(random() % 4);
    const auto width = static_cast<int32_t>(random() % 12) - 1;
    const bool ignoreCase = random() % 2;
    SCOPED_TRACE("round " + std::to_string(round) + ": '" + a + "' | '" + b + "' width " + std::to_string(width) +
                 (ignoreCase ? " ignoring case" : ""));
    ExpectBoundedOrderOfCollator(a, b, width, ignoreCase);
    if (HasFailure()) return;
  }
}

}  // namespace
}  // namespace orrivane

namespace orrivane {
namespace {

// Texts that compare equal hash alike, whether the table or the collator's
// elements hash them: a text of plain units against the same text with an
// ignorable control or soft hyphen (which only the collator weighs),
// composed against decomposed accents, and, under the rule that ignores
// case, case variants. Random texts over plain, accented and ignorable
// units: every pair that compares equal under either rule shares a hash.
TEST(TextServices, TextsThatCompareEqualShareTheirCollationHash) {
  const std::vector<std::pair<std::u16string, std::u16string>> equal = {
      {u"", u"\u0001"},           {u"abc", u"abc\u0001"},        {u"abc", u"a\u00adbc"},
      {u"Sabc", u"S\u0001abc"},   {u"caf\u00e9", u"cafe\u0301"}, {u"\u00c5", u"A\u030a"},
      {u"x-y z", u"x-y z\u0001"}, {u"zz9~", u"\u0001zz9~"},
  };
  for (const auto& [a, b] : equal) {
    SCOPED_TRACE(Utf16ToUtf8(a) + " | " + Utf16ToUtf8(b));
    ASSERT_EQ(ReferenceOrder(a, b, false), 0);
    EXPECT_EQ(CollationHashW(a), CollationHashW(b));
    EXPECT_EQ(CollationHashA(Utf16ToUtf8(a)), CollationHashW(b));
    EXPECT_EQ(CollationHashA(Utf16ToUtf8(a)), CollationHashA(Utf16ToUtf8(b)));
  }
  EXPECT_NE(CollationHashA("abc"), CollationHashA("abd"));
  EXPECT_NE(CollationHashA("ab"), CollationHashA("abc"));
  EXPECT_EQ(CollationHashA("abc"), CollationHashA("ABC"));  // the first level ties
  const std::u16string alphabet = u"aAbBzZ09 -_~\u0001\u00ad\u00e9\u00c9\u0301\u00df\u0142\u00b7lL";
  std::mt19937 random(31);
  auto text = [&] {
    std::u16string t(random() % 4, u' ');
    for (char16_t& c : t) c = alphabet[random() % alphabet.size()];
    return t;
  };
  size_t ties = 0;
  for (int i = 0; i < 30000; ++i) {
    const std::u16string a = text(), b = random() % 2 ? a + u"\u0001" : text();
    for (bool ignoreCase : {false, true}) {
      if (CompareTextW(a, b, ignoreCase) != 0) continue;
      ++ties;
      ASSERT_EQ(CollationHashW(a), CollationHashW(b)) << Utf16ToUtf8(a) << " | " << Utf16ToUtf8(b);
      ASSERT_EQ(CollationHashA(Utf16ToUtf8(a)), CollationHashW(b)) << Utf16ToUtf8(a) << " | " << Utf16ToUtf8(b);
    }
  }
  EXPECT_GT(ties, 10000u);
}

}  // namespace
}  // namespace orrivane
