// Words of a search text.
#include "viewer/SearchWords.h"

namespace orrivane::viewer {

namespace {

// Only these four characters separate words, so other whitespace, such as a form feed, stays
// inside a word.
bool IsSeparator(QChar C) {
  const char16_t code = C.unicode();
  return code == u' ' || code == u'\t' || code == u'\n' || code == u'\r';
}

// Calls Visit(start, length) for each word in order until it returns false.
template <typename F>
void ForEachWord(const QString& Text, F&& Visit) {
  const qsizetype size = Text.size();
  qsizetype i = 0;
  while (i < size) {
    while (i < size && IsSeparator(Text[i])) ++i;
    // The text ended in separators, so no empty word is reported.
    if (i == size) return;
    const qsizetype start = i;
    while (i < size && !IsSeparator(Text[i])) ++i;
    // Returning false stops the scan, so later words are never visited.
    if (!Visit(start, i - start)) return;
  }
}

}  // namespace

int CountSearchWords(const QString& Text) {
  int count = 0;
  ForEachWord(Text, [&](qsizetype, qsizetype) {
    ++count;
    return true;
  });
  return count;
}

QString GetSearchWord(const QString& Text, int K) {
  QString word;
  int index = 0;
  ForEachWord(Text, [&](qsizetype Start, qsizetype Length) {
    // For " ab  c" with K = 1, "ab" has index 0 and is skipped, and "c" is returned.
    if (index++ < K) return true;
    word = Text.mid(Start, Length);
    return false;
  });
  return word;
}

}  // namespace orrivane::viewer
