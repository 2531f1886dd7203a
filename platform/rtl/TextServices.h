// Text services over ICU: the one collation of the process, case mapping that
// keeps lengths, and conversion between UTF-8 (the 8-bit text of the engine)
// and UTF-16 (its wide text).
//
// Collation is ICU's root (language-neutral) order, the same in every process
// on every machine, because orders are written into stored index pages. It is
// never the process locale. Case-sensitive compares use tertiary strength,
// case-insensitive ones secondary strength.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace orrivane {

// Collation order of two wide texts: <0, 0 or >0.
int CompareTextW(std::u16string_view A, std::u16string_view B, bool IgnoreCase);
// CompareTextW of two texts of AUnits and BUnits UTF-16 units held at any
// address (index keys keep them unaligned); read in place, copied only for
// the collator.
int CompareTextWAt(const void* A, size_t AUnits, const void* B, size_t BUnits, bool IgnoreCase);
// Collation order of two UTF-8 texts: <0, 0 or >0. Invalid bytes compare as U+FFFD.
int CompareTextA(std::string_view A, std::string_view B, bool IgnoreCase);
// A text as a fixed-width key part or a value buffer holds it: up to its
// terminator or, for a non-negative Length, to at most Length units (bytes
// of UTF-8, or UTF-16 units) cut back so that no character or surrogate pair
// is split. The unit just past Length is read to see whether one would be;
// nothing further, so a text that fills its width without a terminator is
// not run past. The units of a wide text are read in place, at any address.
std::string_view BoundedTextA(const void* P, int32_t Length);
size_t BoundedUnitsW(const void* P, int32_t Length);
// CompareTextA (CompareTextWAt) of two such texts. Neither is measured
// first: one walk finds the first unit where they differ, and the collator
// is asked only where that unit alone does not decide the order.
int CompareBoundedTextA(const void* A, const void* B, int32_t Length, bool IgnoreCase);
int CompareBoundedTextW(const void* A, const void* B, int32_t Length, bool IgnoreCase);
// A hash of a UTF-8 text (invalid bytes as U+FFFD) or a wide one made of
// its first-level collation weights in order: texts that compare equal
// (CompareTextW, CompareTextA over their UTF-8, under either case rule)
// hash alike, so it hashes a text as its comparison's equality sees it.
// Texts of Latin units that each join no other unit are hashed from the
// weight table, without the collator.
uint64_t CollationHashA(std::string_view Text);
uint64_t CollationHashW(std::u16string_view Text);
// The first Count bytes of a sort key of the collation, zeros past its end,
// for a UTF-8 text (invalid bytes as U+FFFD) or a wide one. Compared with
// memcmp, the prefixes of two texts never order against the texts'
// comparison: a text that compares first never has the greater prefix, and
// texts that compare equal have equal prefixes (a tie leaves the order to
// the comparison).
void CollationKeyPrefixA(std::string_view Text, bool IgnoreCase, uint8_t* Out, size_t Count);
void CollationKeyPrefixW(std::u16string_view Text, bool IgnoreCase, uint8_t* Out, size_t Count);

// A number that orders texts as their comparison does (under either case
// rule) where it decides, made without the collator from the first-level
// weights of a text's first characters: of two texts that have one, the one
// of the smaller number compares first, and texts that compare equal have
// equal numbers; equal numbers leave the order to the comparison. False for
// a text whose first characters are not each weighed on their own (a
// character outside the Latin table, part of a contraction, ignorable):
// such a text has no number. Numbers lie below 2^63. A UTF-8 text, or a
// wide one of Count units held at any address.
bool PlainOrderNumberA(std::string_view Text, uint64_t& Number);
bool PlainOrderNumberW(const void* Units, size_t Count, uint64_t& Number);

// Simple (one code point to one code point) case mapping: a wide result has
// the length of its source; a UTF-8 result has the same number of characters.
std::u16string UpperW(std::u16string_view S);
std::u16string LowerW(std::u16string_view S);
std::string UpperA(std::string_view S);
std::string LowerA(std::string_view S);
// UpperA(A) == UpperA(B), without building either text while both are ASCII
// (names and keywords nearly always are).
bool SameTextA(std::string_view A, std::string_view B);

// Conversions; invalid input becomes U+FFFD, valid input round-trips exactly.
std::u16string Utf8ToUtf16(std::string_view S);
std::string Utf16ToUtf8(std::u16string_view S);

}  // namespace orrivane
