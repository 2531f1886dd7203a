// Generated help items.
#include "bench/help/HelpItemGenerator.h"

#include <set>

#include "platform/rtl/TextServices.h"

namespace orrivane::bench {

namespace {

constexpr const char16_t* kOnsets[] = {u"",   u"b",  u"c",  u"č",  u"d",  u"ď",  u"f",  u"h",  u"ch", u"j",
                                       u"k",  u"l",  u"m",  u"n",  u"ň",  u"p",  u"r",  u"ř",  u"s",  u"š",
                                       u"t",  u"ť",  u"v",  u"z",  u"ž",  u"br", u"pr", u"tr", u"st", u"sl",
                                       u"kr", u"dr", u"zn", u"sv", u"hl", u"vl", u"př", u"tř", u"šk", u"čl"};
constexpr const char16_t* kVowels[] = {u"a", u"á", u"e", u"é", u"ě", u"i", u"í",
                                       u"o", u"ó", u"u", u"ú", u"ů", u"y", u"ý"};
// Four of the fourteen codas are empty, so about 4 in 14 syllables end on their vowel.
constexpr const char16_t* kCodas[] = {u"", u"", u"", u"", u"n", u"k", u"l", u"s", u"t", u"r", u"m", u"st", u"ch", u"ž"};

// N comes from the array type, so every entry is a possible pick and Below(N) never indexes past
// the end.
template <typename T, size_t N>
const T& Pick(THelpRandom& Random, const T (&Choices)[N]) {
  return Choices[Random.Below(N)];
}

std::u16string MakeWord(THelpRandom& Random) {
  // One to four syllables, mostly two or three.
  constexpr size_t kSyllables[] = {1, 2, 2, 2, 3, 3, 3, 4};
  std::u16string word;
  for (size_t i = Pick(Random, kSyllables); i > 0; --i) {
    word += Pick(Random, kOnsets);
    word += Pick(Random, kVowels);
    word += Pick(Random, kCodas);
  }
  return word;
}

// A word index skewed towards the start of the vocabulary: the square of a
// uniform fraction, so that the first words are the common ones.
size_t SkewedIndex(THelpRandom& Random, size_t Count) {
  // The top 53 bits over 2^53 give u in [0, 1), so u × u × Count stays below Count; with Count
  // 1000, u 0.5 gives index 250, and half of all draws land in the first quarter.
  const double u = static_cast<double>(Random.Next() >> 11) / static_cast<double>(uint64_t(1) << 53);
  return static_cast<size_t>(u * u * static_cast<double>(Count));
}

std::u16string Capitalized(const std::u16string& Word) { return UpperW(Word.substr(0, 1)) + Word.substr(1); }

// Words words as sentences of 4 to 11 words, capitalized, some with a
// comma, each ending with a full stop.
std::u16string MakeText(THelpRandom& Random, const std::vector<std::u16string>& Vocabulary, size_t Words) {
  std::u16string text;
  size_t left = 0;
  for (size_t i = 0; i < Words; ++i) {
    const std::u16string& word = Vocabulary[SkewedIndex(Random, Vocabulary.size())];
    // When left reaches zero a new sentence starts; left is set to 4–11 and the decrement below
    // counts this first word, so each sentence has 4 to 11 words.
    if (left == 0) {
      if (!text.empty()) text += u". ";
      text += Capitalized(word);
      left = 4 + Random.Below(8);
    } else {
      // About one word in ten is preceded by a comma instead of a plain space.
      text += Random.Below(10) == 0 ? u", " : u" ";
      text += word;
    }
    --left;
  }
  // Zero words gives empty text, with no full stop.
  if (!text.empty()) text += u'.';
  return text;
}

}  // namespace

uint64_t THelpRandom::Next() {
  // Each call advances the state by a fixed step and mixes it, so equal seeds give equal sequences
  // on every machine.
  uint64_t z = (FState += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

std::vector<std::u16string> GenerateVocabulary(size_t Count, uint64_t Seed) {
  THelpRandom random(Seed);
  std::set<std::u16string> seen;
  std::vector<std::u16string> words;
  words.reserve(Count);
  while (words.size() < Count) {
    std::u16string word = MakeWord(random);
    // Duplicates are dropped and drawing goes on until Count distinct words exist; the order of
    // first appearance sets which words SkewedIndex favours.
    if (seen.insert(word).second) words.push_back(std::move(word));
  }
  return words;
}

std::vector<TGeneratedItem> GenerateHelpItems(size_t Count, const std::vector<std::u16string>& Vocabulary,
                                              size_t WordsPerItem, uint64_t Seed) {
  // Seeds the item draws from a different state than the vocabulary's for the same Seed.
  THelpRandom random(Seed ^ 0x5EED);
  std::vector<TGeneratedItem> items;
  items.reserve(Count);
  // With WordsPerItem 30: spread 13, so content has 30 − 6 + 0..12 = 24 to 36 words.
  const size_t spread = WordsPerItem * 2 / 5 + 1;
  for (size_t i = 0; i < Count; ++i) {
    TGeneratedItem item;
    // Indexes run from 1 to match "helpID" 1, 2, ...
    item.Index = static_cast<int32_t>(i + 1);
    const std::string number = std::to_string(i + 1);
    item.Path = u"files\\item_" + std::u16string(number.begin(), number.end()) + u".htm";
    // A title has 2 to 5 words, fewer than a sentence's minimum of 4, so it is one sentence and
    // removing its last character removes the only full stop.
    const std::u16string title = MakeText(random, Vocabulary, 2 + random.Below(4));
    item.Title = title.substr(0, title.size() - 1);  // a title without its full stop
    item.Content = MakeText(random, Vocabulary, WordsPerItem - WordsPerItem / 5 + random.Below(spread));
    items.push_back(std::move(item));
  }
  return items;
}

}  // namespace orrivane::bench
