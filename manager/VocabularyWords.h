// The words of an item's content as the vocabulary records them, and how
// often each occurs. Only a space separates words; the five characters
// ". ! ; ," and "?" are dropped from words, so the parts around them join
// ("e.g" becomes "eg"), and every other character (digits, brackets,
// quotes, TAB, CR, LF) belongs to a word. Occurrences are counted in the
// content lower-cased with "! . ; ," (not "?") turned into spaces.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orrivane::manager {

// The distinct words of Content, lower-cased by the platform's simple case
// mapping, in the collation order of the engine (a sorted list that
// ignores entries equal to one it holds).
std::vector<std::u16string> SplitContentWords(std::u16string_view Content);

// The text in which a word's occurrences are counted: Content lower-cased,
// with every "!", ".", ";" and "," replaced by a space.
std::u16string OccurrenceText(std::u16string_view Content);

// The number of positions at which Word occurs in Text, case-sensitively;
// occurrences may overlap and need not be whole words. An empty word
// occurs nowhere.
size_t CountOccurrences(std::u16string_view Text, std::u16string_view Word);

}  // namespace orrivane::manager
