// The LIKE matcher: wildcards, escapes, case folding through the collator,
// whole characters of UTF-8 text, the long-standing quirks, and bounded time
// on patterns that a naive recursion would take exponential time on.
#include "engine/foundation/value/KDXLike.h"

#include <gtest/gtest.h>

#include <unicode/ucol.h>
#include <unicode/ucoleitr.h>
#include <unicode/uset.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <vector>
#include <random>
#include <string>

#include "platform/rtl/TextServices.h"

namespace orrivane {
namespace {

struct LikeCase {
  const char* Text;
  const char* Pattern;
  bool IgnoreCase;
  char32_t Escape;  // 0: no escape character
  bool Match;
};

bool Like8(const LikeCase& c) { return MatchLikePattern(c.Text, c.Pattern, c.Escape != 0, c.Escape, c.IgnoreCase); }
bool LikeWide(const LikeCase& c) {
  return MatchLikePatternWide(Utf8ToUtf16(c.Text), Utf8ToUtf16(c.Pattern), c.Escape != 0,
                              static_cast<char16_t>(c.Escape), c.IgnoreCase);
}

// Every case holds for 8-bit and wide text alike.
const LikeCase Cases[] = {
    // Wildcards.
    {"abc", "a%", false, 0, true},
    {"abc", "%", false, 0, true},
    {"", "%", false, 0, true},
    {"abc", "%c", false, 0, true},
    {"abc", "%b%", false, 0, true},
    {"abc", "a%b", false, 0, false},
    {"abc", "a_c", false, 0, true},
    {"abc", "abc_", false, 0, false},
    {"abc", "___", false, 0, true},
    {"abc", "__", false, 0, false},
    {"", "", false, 0, true},
    {"abc", "", false, 0, false},
    {"", "_", false, 0, false},
    {"abc", "%%", false, 0, true},
    {"aXbXc", "%X%X%", false, 0, true},
    // Quirks: "%%" never matches empty text, not even at the end of the text.
    {"", "%%", false, 0, false},
    {"a", "a%%", false, 0, false},
    {"a", "a%", false, 0, true},
    {"ab", "a%%", false, 0, true},
    // Escapes.
    {"a%c", "a!%c", false, U'!', true},
    {"abc", "a!%c", false, U'!', false},
    {"a_c", "a!_c", false, U'!', true},
    {"abc", "a!_c", false, U'!', false},
    {"a!c", "a!!c", false, U'!', true},
    {"a!", "a!", false, U'!', false},  // an escape at the end never matches
    {"a!c", "a!c", false, 0, true},    // without UseEscape it is a plain character
    {"a%", "a!%", false, U'!', true},  // an escaped "%" is no lone "%" rest
    {"abc", "a!%", false, U'!', false},
    {"abc", "a%", false, U'%', true},  // wildcards are seen before the escape
    {"ař%", "ař§%", false, U'§', true},
    // Case and accents through the collator.
    {"ABC", "a_c", true, 0, true},
    {"ABC", "a_c", false, 0, false},
    {"Čeřovka", "č%", true, 0, true},
    {"Čeřovka", "č%", false, 0, false},
    {"ŘEŘICHA", "řeřicha", true, 0, true},
    {"řeřicha", "ŘEŘICHA", false, 0, false},
    {"čáp", "cap", true, 0, false},  // accents differ even when case is ignored
    {"Žluťoučký kůň", "%ťou%Ů_", true, 0, true},
    // "_" takes one whole character, however many bytes it has.
    {"kůň", "k_ň", false, 0, true},
    {"kůň", "k__ň", false, 0, false},
    {"kůň", "___", false, 0, true},
    {"a😀b", "a_b", false, 0, true},
};

TEST(KDXLike, MatchesTheCaseTable) {
  for (const LikeCase& c : Cases) {
    SCOPED_TRACE(std::string("'") + c.Text + "' LIKE '" + c.Pattern + "'" + (c.IgnoreCase ? " nocase" : ""));
    EXPECT_EQ(Like8(c), c.Match);
    EXPECT_EQ(LikeWide(c), c.Match);
  }
}

TEST(KDXLike, IllFormedBytesAreCharactersThatEqualOnlyThemselves) {
  EXPECT_TRUE(MatchLikePattern("a\xff", "a_", false, 0, false));
  EXPECT_TRUE(MatchLikePattern("\xff", "\xff", false, 0, true));
  EXPECT_FALSE(MatchLikePattern("\xfe", "\xff", false, 0, true));
  EXPECT_FALSE(MatchLikePatternWide(u"\xd800", u"\xdc00", false, 0, true));
}

// Only "%" itself is a wildcard: not a fullwidth percent sign (equal to "%"
// at the collator's case-insensitive strength), nor a "%" followed by a
// character the collation ignores.
TEST(KDXLike, OnlyThePercentSignIsAWildcard) {
  EXPECT_FALSE(MatchLikePatternWide(u"100abc", u"100\uFF05", false, 0, true));
  EXPECT_TRUE(MatchLikePatternWide(u"100\uFF05", u"100%", false, 0, true));
  EXPECT_FALSE(MatchLikePatternWide(u"abc", u"a%\u200B", false, 0, true));
  EXPECT_FALSE(MatchLikePattern("100abc", "100\uFF05", false, 0, true));
}

// Printable ASCII characters are compared without the collator; this checks
// that the collator would give the same answer for every pair.
TEST(KDXLike, AsciiAnswersAgreeWithTheCollator) {
  for (bool ignoreCase : {false, true}) {
    for (char a = 0x20; a < 0x7F; ++a) {
      for (char b = 0x20; b < 0x7F; ++b) {
        if (b == '%' || b == '_') continue;
        std::string ta(1, a), pb(1, b);
        bool collated = CompareTextA(ta, pb, ignoreCase) == 0;
        ASSERT_EQ(MatchLikePattern(ta, pb, false, 0, ignoreCase), collated) << a << " " << b << " " << ignoreCase;
      }
    }
  }
}

// The matching rule written as the plain recursion it is defined by, over
// ASCII, as a reference for the table-driven matcher.
bool ReferenceLike(const std::string& T, size_t i, const std::string& P, size_t j, bool UseEscape, char Esc,
                   bool IgnoreCase) {
  if (P.substr(j) == "%") return true;
  if (i == T.size()) return j == P.size();
  if (j < P.size() && P[j] == '%') {
    for (size_t k = i; k < T.size(); ++k)
      if (ReferenceLike(T, k, P, j + 1, UseEscape, Esc, IgnoreCase)) return true;
    return false;
  }
  if (j < P.size() && P[j] == '_') return ReferenceLike(T, i + 1, P, j + 1, UseEscape, Esc, IgnoreCase);
  if (UseEscape && j < P.size() && P[j] == Esc) ++j;
  if (j >= P.size()) return false;
  auto fold = [&](char c) { return IgnoreCase ? static_cast<char>(std::tolower(c)) : c; };
  if (fold(T[i]) != fold(P[j])) return false;
  return ReferenceLike(T, i + 1, P, j + 1, UseEscape, Esc, IgnoreCase);
}

TEST(KDXLike, AgreesWithThePlainRecursionOnRandomPatterns) {
  std::mt19937 rng(20240131);
  const std::string textChars = "abA!%_", patternChars = "abA%_!";
  auto randomString = [&](const std::string& alphabet, size_t maxLen) {
    std::string s(rng() % (maxLen + 1), ' ');
    for (char& c : s) c = alphabet[rng() % alphabet.size()];
    return s;
  };
  for (int round = 0; round < 20000; ++round) {
    std::string t = randomString(textChars, 7), p = randomString(patternChars, 6);
    bool useEscape = rng() % 2, ignoreCase = rng() % 2;
    bool expected = ReferenceLike(t, 0, p, 0, useEscape, '!', ignoreCase);
    ASSERT_EQ(MatchLikePattern(t, p, useEscape, U'!', ignoreCase), expected)
        << "'" << t << "' LIKE '" << p << "' escape " << useEscape << " nocase " << ignoreCase;
    ASSERT_EQ(MatchLikePatternWide(Utf8ToUtf16(t), Utf8ToUtf16(p), useEscape, u'!', ignoreCase), expected);
  }
}

// '%a%a...%a' + 'b' against a long run of 'a': a naive recursion would try
// about n^30 splits; this must simply finish.
TEST(KDXLike, PathologicalPatternsFinish) {
  std::string pattern;
  for (int k = 0; k < 30; ++k) pattern += "%a";
  pattern += "b";
  std::string text(4000, 'a');
  EXPECT_FALSE(MatchLikePattern(text, pattern, false, 0, false));
  EXPECT_FALSE(MatchLikePatternWide(Utf8ToUtf16(text), Utf8ToUtf16(pattern), false, 0, true));
  text += "b";
  EXPECT_TRUE(MatchLikePattern(text, pattern, false, 0, true));
  EXPECT_TRUE(MatchLikePatternWide(Utf8ToUtf16(text), Utf8ToUtf16(pattern), false, 0, false));

  std::string czech;
  for (int k = 0; k < 500; ++k) czech += "řČ";
  EXPECT_TRUE(MatchLikePattern(czech, "%ř%č%ř%č%ř%č%ř%č%ř%č%ř%č%ř%č%ř%č", false, 0, true));
  EXPECT_FALSE(MatchLikePattern(czech, "%ř%č%ř%č%ř%č%ř%č%ř%č%ř%č%ř%č%ř%čx", false, 0, true));
}

// A text of characters that collate only as themselves is the only text
// the collator (root collation, tertiary strength: TextServices.h) takes as
// equal to it. Its characters each give one collation element, distinct
// from one another; no other code point, and no contraction, gives only
// such elements; none of them starts a contraction. Then a text collating
// equal to one of n such characters in at most n bytes has n of those
// elements, each from one of those one-byte characters (the rest, at most
// ignorable, would need bytes of their own): it is the same text.
TEST(Like, CharactersThatCollateOnlyAsThemselvesHaveNoTwin) {
  UErrorCode status = U_ZERO_ERROR;
  UCollator* collator = ucol_open("", &status);
  ASSERT_TRUE(U_SUCCESS(status));
  ucol_setStrength(collator, UCOL_TERTIARY);
  auto elements = [&](const std::u16string& Text) {
    UErrorCode s = U_ZERO_ERROR;
    UCollationElements* it = ucol_openElements(collator, Text.data(), static_cast<int32_t>(Text.size()), &s);
    std::vector<int32_t> out;
    for (int32_t e = ucol_next(it, &s); e != UCOL_NULLORDER && U_SUCCESS(s); e = ucol_next(it, &s))
      if (e != 0) out.push_back(e);
    ucol_closeElements(it);
    return out;
  };
  std::map<int32_t, char> own;  // element -> the character giving it
  for (char c = 0x20; c < 0x7F; ++c) {
    if (!CollatesOnlyAsItself(c)) continue;
    const std::vector<int32_t> e = elements(std::u16string(1, static_cast<char16_t>(c)));
    ASSERT_EQ(e.size(), 1u) << c;
    ASSERT_TRUE(own.emplace(e[0], c).second) << c;
  }
  EXPECT_EQ(own.size(), 95u - 10u - 5u);  // printable ASCII less digits, % _ ; ` K
  auto onlyOwn = [&](const std::vector<int32_t>& E) {
    return !E.empty() && std::all_of(E.begin(), E.end(), [&](int32_t X) { return own.count(X) != 0; });
  };
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    if (U_IS_SURROGATE(c) || (c >= 0x20 && c < 0x7F && CollatesOnlyAsItself(static_cast<char>(c)))) continue;
    std::u16string text;
    if (c > 0xFFFF) {
      text.push_back(static_cast<char16_t>(U16_LEAD(c)));
      text.push_back(static_cast<char16_t>(U16_TRAIL(c)));
    } else {
      text.push_back(static_cast<char16_t>(c));
    }
    if (onlyOwn(elements(text))) ADD_FAILURE() << "U+" << std::hex << c << " collates as such characters";
  }
  USet* contractions = uset_openEmpty();
  ucol_getContractionsAndExpansions(collator, contractions, nullptr, false, &status);
  ASSERT_TRUE(U_SUCCESS(status));
  for (int32_t i = 0; i < uset_getItemCount(contractions); ++i) {
    UChar32 start = 0, end = 0;
    UChar text[64];
    const int32_t length = uset_getItem(contractions, i, &start, &end, text, 64, &status);
    if (length <= 0) continue;  // a range of code points, not a string
    const std::u16string contraction(text, text + length);
    EXPECT_FALSE(contraction[0] < 0x80 && CollatesOnlyAsItself(static_cast<char>(contraction[0])));
    EXPECT_FALSE(onlyOwn(elements(contraction)));
  }
  uset_close(contractions);
  ucol_close(collator);
}

// The characters left out are left out because the collator takes another
// character as equal to them: a test on the prefix's bytes would pass over
// texts that match.
TEST(Like, SomeCharactersCollateAsOthers) {
  const struct {
    const char* Text;
    const char* Prefix;
  } cases[] = {
      {"\u212A", "K"},  // KELVIN SIGN
      {"\u0663", "3"},  // ARABIC-INDIC DIGIT THREE
      {"\u037E", ";"},  // GREEK QUESTION MARK
      {"\u1FEF", "`"},  // GREEK VARIA
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Prefix);
    EXPECT_EQ(CompareTextA(c.Text, c.Prefix, false), 0);
    EXPECT_FALSE(CollatesOnlyAsItself(c.Prefix[0]));
  }
}

}  // namespace
}  // namespace orrivane
