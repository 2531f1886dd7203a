// The reserved-word table: codes are fixed by order, and the lookup finds
// every word in any ASCII case and nothing else.
#include "engine/query/lexer/KDXReservedWords.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace orrivane {
namespace {

// FNV-1a over the words joined by ',': any change of spelling or order of the
// table changes every code after it, which parsers and stored texts rely on.
uint64_t Fingerprint() {
  uint64_t h = 14695981039346656037ull;
  auto add = [&](char c) { h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull; };
  for (auto w : SQLReservedWords) {
    for (char c : w) add(c);
    add(',');
  }
  return h;
}

TEST(SQLReservedWords, OrderIsFixed) {
  ASSERT_EQ(SQLReservedWords.size(), 292u);
  EXPECT_EQ(Fingerprint(), 0x38d1e3c292694b6cull);
  const std::pair<int, const char*> anchors[] = {
      {0, "ABSOLUTE"}, {74, "END-EXEC"}, {90, "FROM"},      {123, "LIKE"},     {128, "MEMORY"}, {130, "MINUS"},
      {179, "SELECT"}, {202, "TOP"},     {229, "ZONE"},     {230, "PASSWORD"}, {264, "ROWNUM"}, {291, "RNDUP"},
  };
  for (auto [code, word] : anchors) EXPECT_EQ(SQLReservedWords[code], word) << code;
}

TEST(SQLReservedWords, EveryWordFindsItsOwnCodeInAnyCase) {
  std::set<std::string> seen;
  for (int16_t code = 0; code < SQLReservedWordCount; ++code) {
    const std::string word(SQLReservedWords[code]);
    EXPECT_TRUE(seen.insert(word).second) << word << " twice";
    std::string lower = word, mixed = word;
    for (size_t i = 0; i < word.size(); ++i) {
      lower[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(word[i])));
      if (i % 2) mixed[i] = lower[i];
    }
    EXPECT_EQ(FindReservedWord(word), code) << word;
    EXPECT_EQ(FindReservedWord(lower), code) << lower;
    EXPECT_EQ(FindReservedWord(mixed), code) << mixed;
  }
}

TEST(SQLReservedWords, NonWordsAreNotFound) {
  const char* misses[] = {"",         "SELEC",   "SELECTS", "ABSOLUT",  "ZONES", "A",  "_", "END EXEC",
                          "\xC3\xA9", "S\xC3\x89LECT", "SELECT ", " SELECT", "BLOBCOMPRESSIONALGORITHMS"};
  for (const char* m : misses) EXPECT_EQ(FindReservedWord(m), -1) << m;
  EXPECT_EQ(FindReservedWord(std::string_view("SELECT\0", 7)), -1);
}

}  // namespace
}  // namespace orrivane
