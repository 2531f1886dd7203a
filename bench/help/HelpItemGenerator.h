// Generated help items for the help database benchmarks: the same items,
// word for word, on every machine and in every run (a fixed seed and a
// generator whose arithmetic is ours, not the standard library's
// implementation-defined distributions), so that each database side
// measures the identical data.
//
// Words are Czech-like: syllables with diacritics (č, ř, ů, ě, á...), lower
// case in the vocabulary. An item's content is sentences of such words with
// capitals, commas and full stops, as an author writes them; common words
// occur far more often than rare ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace orrivane::bench {

// The seed of every generated set.
inline constexpr uint64_t kHelpItemsSeed = 20070814;

// A small deterministic random source (SplitMix64).
class THelpRandom {
 public:
  explicit THelpRandom(uint64_t Seed) : FState(Seed) {}
  uint64_t Next();
  // A number in [0, Bound), Bound > 0.
  size_t Below(size_t Bound) { return static_cast<size_t>(Next() % Bound); }

 private:
  uint64_t FState;
};

// One "ContentTable" row to be.
struct TGeneratedItem {
  int32_t Index;          // "int"
  std::u16string Path;    // "path", with a backslash as authors store it
  std::u16string Title;   // "title"
  std::u16string Content; // "content"
};

// Count distinct lower-case words.
std::vector<std::u16string> GenerateVocabulary(size_t Count, uint64_t Seed = kHelpItemsSeed);

// Count items of about WordsPerItem content words each (between 4/5 and
// 6/5 of it), drawn from Vocabulary with a skew towards its first words.
std::vector<TGeneratedItem> GenerateHelpItems(size_t Count, const std::vector<std::u16string>& Vocabulary,
                                              size_t WordsPerItem = 30, uint64_t Seed = kHelpItemsSeed);

}  // namespace orrivane::bench
