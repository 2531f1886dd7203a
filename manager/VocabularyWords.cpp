// Words of an item's content and their occurrences.
#include "manager/VocabularyWords.h"

#include <algorithm>

#include "platform/rtl/TextServices.h"

namespace orrivane::manager {

namespace {

bool IsDroppedPunctuation(char16_t C) { return C == u'.' || C == u'?' || C == u'!' || C == u';' || C == u','; }

// Inserts Word into the collation-sorted Words unless an equal one is there.
void AddWord(std::vector<std::u16string>& Words, std::u16string Word) {
  // One comparison both orders the list and detects an equal word, so the list stays sorted and
  // free of duplicates under it.
  auto less = [](const std::u16string& A, const std::u16string& B) { return CompareTextW(A, B, false) < 0; };
  auto at = std::lower_bound(Words.begin(), Words.end(), Word, less);
  // An equal word already present is dropped: "the" twice gives one entry.
  if (at != Words.end() && CompareTextW(*at, Word, false) == 0) return;
  Words.insert(at, std::move(Word));
}

}  // namespace

std::vector<std::u16string> SplitContentWords(std::u16string_view Content) {
  std::vector<std::u16string> words;
  std::u16string pending;
  for (char16_t c : Content) {
    if (c == u' ') {
      // Runs of spaces leave pending empty, and empty words are skipped: "Hi,  you!" gives "hi"
      // and "you".
      if (!pending.empty()) AddWord(words, LowerW(pending));
      pending.clear();
    } else if (!IsDroppedPunctuation(c)) {
      pending += c;
    }
  }
  // The last word has no space after it, so it is added here.
  if (!pending.empty()) AddWord(words, LowerW(pending));
  return words;
}

std::u16string OccurrenceText(std::u16string_view Content) {
  std::u16string text = LowerW(Content);
  for (char16_t& c : text)
    if (c == u'!' || c == u'.' || c == u';' || c == u',') c = u' ';
  return text;
}

size_t CountOccurrences(std::u16string_view Text, std::u16string_view Word) {
  if (Word.empty()) return 0;
  size_t count = 0;
  // Searching again from at + 1 counts overlapping matches: "aa" occurs twice in "aaa".
  for (size_t at = Text.find(Word); at != std::u16string_view::npos; at = Text.find(Word, at + 1)) ++count;
  return count;
}

}  // namespace orrivane::manager
