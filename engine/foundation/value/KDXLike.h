// The SQL LIKE test over 8-bit (UTF-8) and wide (UTF-16) text.
//
// '%' matches any run of characters, '_' exactly one; with UseEscape the
// character after EscapeChar is taken literally. Other characters compare
// through the process collator, case-insensitively when IgnoreCase is set.
// Characters are whole UTF-8 sequences or whole code points, never bytes.
//
// Long-standing quirks that stored filters rely on: a pattern whose rest is a
// lone "%" matches everything, even empty text, but "%%" does not match empty
// text ('' LIKE '%%' and 'a' LIKE 'a%%' are false); an escape character at
// the end of the pattern never matches.
//
// Time is bounded by (text length + 1) * (pattern length + 1) steps whatever
// the pattern, so typed-in patterns cannot stall a scan.
#pragma once

#include <string_view>

namespace orrivane {

// EscapeChar is a code point; it is compared exactly (not collated).
bool MatchLikePattern(std::string_view Text, std::string_view Pattern, bool UseEscape, char32_t EscapeChar,
                      bool IgnoreCase);
bool MatchLikePatternWide(std::u16string_view Text, std::u16string_view Pattern, bool UseEscape,
                          char16_t EscapeChar, bool IgnoreCase);

// Whether a text made only of characters C for which this holds is the one
// text the collator, case-sensitive, takes as equal to it; then a prefix
// LIKE ('prefix%', compared in part: the text cut to the prefix's length in
// bytes against the prefix) accepts exactly the texts that begin with the
// prefix's bytes. True for printable ASCII except the wildcards '%' and
// '_', the digits, ';', '`' and 'K': the collator takes other characters as
// equal to those (digits of other scripts, U+037E GREEK QUESTION MARK,
// U+1FEF GREEK VARIA, U+212A KELVIN SIGN).
bool CollatesOnlyAsItself(char C);

}  // namespace orrivane
