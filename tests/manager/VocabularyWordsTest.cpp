// Words of an item's content for the vocabulary, and their occurrences.
#include <gtest/gtest.h>

#include "manager/VocabularyWords.h"

namespace orrivane::manager {
namespace {

// The cases expect words lower-cased, deduplicated and sorted, split only at spaces, with commas,
// periods, semicolons, exclamation and question marks removed rather than breaking words:
// "a;b,c!d.e?f g" yields "abcdef" and "g", and tabs or line breaks stay inside a word.
TEST(VocabularyWords, SplitContentWords) {
  struct Case {
    std::u16string Content;
    std::vector<std::u16string> Expected;
  } cases[] = {
      {u"Hello, world. Hello again! ", {u"again", u"hello", u"world"}},
      {u"ends without space", {u"ends", u"space", u"without"}},
      {u"What? ", {u"what"}},
      {u"e.g is short", {u"eg", u"is", u"short"}},
      {u"a;b,c!d.e?f g", {u"abcdef", u"g"}},
      {u"tab\there line\r\nbreak", {u"line\r\nbreak", u"tab\there"}},
      {u"(x) \"q\" 42", {u"\"q\"", u"(x)", u"42"}},
      {u"   ", {}},
      {u"", {}},
      {u"Žluťoučký KŮŇ kůň", {u"kůň", u"žluťoučký"}},
      {u"b A a B", {u"a", u"b"}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitContentWords(c.Content), c.Expected);
}

TEST(VocabularyWords, OccurrenceTextLowersAndBlanksFourMarks) {
  // Commas, periods, exclamation marks and semicolons each become one space while the question
  // mark stays, so "World. Yes" turns into "world  yes".
  EXPECT_EQ(OccurrenceText(u"Hello, World. Yes! No; Why?"), u"hello  world  yes  no  why?");
}

// Matches are case-sensitive and may overlap: "aa" is found at offsets 0 and 1 of "aaa", "cat"
// inside "concatenate" counts, and an empty word counts 0.
TEST(VocabularyWords, CountOccurrences) {
  struct Case {
    std::u16string Text;
    std::u16string Word;
    size_t Expected;
  } cases[] = {
      {u"hello  world  hello again  ", u"hello", 2},
      {u"aaa", u"aa", 2},
      {u"concatenate", u"cat", 1},
      {u"what? ", u"what", 1},
      {u"Hello hello", u"hello", 1},
      {u"abc", u"", 0},
      {u"", u"a", 0},
      {u"kůň kůň", u"kůň", 2},
  };
  for (const Case& c : cases) EXPECT_EQ(CountOccurrences(c.Text, c.Word), c.Expected);
}

}  // namespace
}  // namespace orrivane::manager
