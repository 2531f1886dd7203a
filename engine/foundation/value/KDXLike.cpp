// The LIKE matcher.
//
// The rule the engine has always applied is a recursion over (text position
// i, pattern position j):
//   1. the rest of the pattern is a lone "%"  -> match
//   2. the text is exhausted                  -> match iff the pattern is too
//   3. "%"  -> some k in [i, n-1] matches (k, j+1): the empty rest of the
//              text is never tried, which is why '' LIKE '%%' fails
//   4. "_"  -> (i+1, j+1)
//   5. else -> an escape character steps to the next pattern character, which
//              must equal the text character; then (i+1, j'+1). A pattern
//              already at its end compares as the terminator and fails.
// Run as plain recursion, step 3 makes patterns like '%a%a%a...b' exponential.
// Here the same recursion is evaluated as a table, one pattern column at a
// time from the end, so each (i, j) is computed once: O(n * m) steps, with
// step 3 read from a running OR over the next column.
#include "engine/foundation/value/KDXLike.h"

#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "platform/rtl/TextServices.h"

namespace orrivane {
namespace {

constexpr char32_t NoCodePoint = 0xFFFFFFFF;  // an ill-formed byte or unit

// One character: its code units in the text and its code point.
template <typename CharT>
struct TChar {
  std::basic_string_view<CharT> Units;
  char32_t CodePoint;
};

std::vector<TChar<char>> SplitChars(std::string_view S) {
  std::vector<TChar<char>> out;
  out.reserve(S.size());
  const auto* p = reinterpret_cast<const uint8_t*>(S.data());
  int32_t i = 0, n = static_cast<int32_t>(S.size());
  while (i < n) {
    int32_t start = i;
    UChar32 c;
    U8_NEXT(p, i, n, c);
    out.push_back({S.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)),
                   c < 0 ? NoCodePoint : static_cast<char32_t>(c)});
  }
  return out;
}

std::vector<TChar<char16_t>> SplitChars(std::u16string_view S) {
  std::vector<TChar<char16_t>> out;
  out.reserve(S.size());
  int32_t i = 0, n = static_cast<int32_t>(S.size());
  while (i < n) {
    int32_t start = i;
    UChar32 c;
    U16_NEXT(S.data(), i, n, c);
    out.push_back({S.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)),
                   U_IS_SURROGATE(c) ? NoCodePoint : static_cast<char32_t>(c)});
  }
  return out;
}

int Collate(std::string_view A, std::string_view B, bool IgnoreCase) { return CompareTextA(A, B, IgnoreCase); }
int Collate(std::u16string_view A, std::u16string_view B, bool IgnoreCase) { return CompareTextW(A, B, IgnoreCase); }

bool IsPrintableAscii(char32_t C) { return C >= 0x20 && C <= 0x7E; }
char32_t AsciiLower(char32_t C) { return (C >= 'A' && C <= 'Z') ? C + ('a' - 'A') : C; }

// Character equality as the collator sees two one-character strings, with
// answers for the common cases that need no collator: identical characters
// are equal, distinct printable ASCII characters differ except in case, and
// an ill-formed byte equals only itself. Collator answers are cached per
// (pattern position, text character), because a scan meets the same pairs
// over and over.
template <typename CharT>
class TCharMatcher {
 public:
  explicit TCharMatcher(bool IgnoreCase) : FIgnoreCase(IgnoreCase) {}

  bool Equal(const TChar<CharT>& T, size_t PatternPos, const TChar<CharT>& P) {
    if (T.Units == P.Units) return true;
    if (T.CodePoint == NoCodePoint || P.CodePoint == NoCodePoint) return false;
    if (IsPrintableAscii(T.CodePoint) && IsPrintableAscii(P.CodePoint))
      return FIgnoreCase && AsciiLower(T.CodePoint) == AsciiLower(P.CodePoint);
    uint64_t key = (uint64_t{PatternPos} << 32) | T.CodePoint;
    auto [it, fresh] = FCache.try_emplace(key, false);
    if (fresh) it->second = Collate(T.Units, P.Units, FIgnoreCase) == 0;
    return it->second;
  }

 private:
  bool FIgnoreCase;
  std::unordered_map<uint64_t, bool> FCache;
};

template <typename CharT>
bool MatchLike(std::basic_string_view<CharT> Text, std::basic_string_view<CharT> Pattern, bool UseEscape,
               char32_t EscapeChar, bool IgnoreCase) {
  const std::vector<TChar<CharT>> t = SplitChars(Text);
  const std::vector<TChar<CharT>> p = SplitChars(Pattern);
  const size_t n = t.size(), m = p.size();
  if (m == 0) return n == 0;
  TCharMatcher<CharT> chars(IgnoreCase);

  // next1 = column j+1, next2 = column j+2; column m is "text exhausted too".
  std::vector<uint8_t> cur(n + 1), next1(n + 1, 0), next2(n + 1, 0);
  next1[n] = 1;
  for (size_t jj = m; jj-- > 0;) {
    const TChar<CharT>& pc = p[jj];
    // Step 1 tests the code point itself in both forms, not a collated
    // compare: at the collator's case-insensitive strength a fullwidth
    // "\uFF05", or a "%" followed by characters the collation ignores, would
    // also count, a trailing wildcard in wide patterns only.
    if (jj + 1 == m && pc.CodePoint == U'%') {
      std::fill(cur.begin(), cur.end(), 1);
    } else {
      cur[n] = 0;  // text exhausted, pattern not
      if (pc.CodePoint == U'%') {
        uint8_t anyLater = 0;  // OR of next1[k] for k in [i, n-1]
        for (size_t i = n; i-- > 0;) {
          anyLater |= next1[i];
          cur[i] = anyLater;
        }
      } else if (pc.CodePoint == U'_') {
        for (size_t i = 0; i < n; ++i) cur[i] = next1[i + 1];
      } else {
        bool escaped = UseEscape && pc.CodePoint == EscapeChar;
        size_t lit = escaped ? jj + 1 : jj;  // the pattern character compared
        const std::vector<uint8_t>& after = escaped ? next2 : next1;
        for (size_t i = 0; i < n; ++i)
          cur[i] = lit < m && after[i + 1] && chars.Equal(t[i], lit, p[lit]);
      }
    }
    next2.swap(next1);
    next1.swap(cur);
  }
  return next1[0] != 0;
}

}  // namespace

bool MatchLikePattern(std::string_view Text, std::string_view Pattern, bool UseEscape, char32_t EscapeChar,
                      bool IgnoreCase) {
  return MatchLike<char>(Text, Pattern, UseEscape, EscapeChar, IgnoreCase);
}

bool MatchLikePatternWide(std::u16string_view Text, std::u16string_view Pattern, bool UseEscape,
                          char16_t EscapeChar, bool IgnoreCase) {
  return MatchLike<char16_t>(Text, Pattern, UseEscape, EscapeChar, IgnoreCase);
}

bool CollatesOnlyAsItself(char C) {
  if (!IsPrintableAscii(static_cast<unsigned char>(C))) return false;
  if (C >= '0' && C <= '9') return false;
  switch (C) {
    case '%': case '_': case ';': case '`': case 'K': return false;
    default: return true;
  }
}

}  // namespace orrivane
