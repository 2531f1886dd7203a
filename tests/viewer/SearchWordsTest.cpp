// Words of a search text: runs between space, TAB, LF and CR.
#include <gtest/gtest.h>

#include <QStringList>

#include "viewer/SearchWords.h"

namespace orrivane::viewer {
namespace {

// Reads words by index from 0 to CountSearchWords minus one, so each case checks the count and
// every GetSearchWord result together; an empty or separator-only text yields an empty list.
QStringList Words(const QString& Text) {
  QStringList words;
  for (int k = 0; k < CountSearchWords(Text); ++k) words << GetSearchWord(Text, k);
  return words;
}

// Each case pairs a search text with the words expected in order; punctuation and quotes stay
// inside words because only space, TAB, LF and CR split them.
TEST(SearchWords, RunsBetweenTheFourSeparators) {
  struct Case {
    QString Text;
    QStringList Expected;
  } cases[] = {
      {QStringLiteral("alpha"), {QStringLiteral("alpha")}},
      {QStringLiteral("alpha beta"), {QStringLiteral("alpha"), QStringLiteral("beta")}},
      {QStringLiteral("  alpha  beta  "), {QStringLiteral("alpha"), QStringLiteral("beta")}},
      {QStringLiteral("a\tb\nc\rd"), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d")}},
      {QStringLiteral("e.g., (x) \"q\""), {QStringLiteral("e.g.,"), QStringLiteral("(x)"), QStringLiteral("\"q\"")}},
      {QStringLiteral("a\u00A0b"), {QStringLiteral("a\u00A0b")}},  // no-break space is no separator
      {QStringLiteral("příliš žluťoučký"), {QStringLiteral("příliš"), QStringLiteral("žluťoučký")}},
      {QStringLiteral("   "), {}},
      {QString(), {}},
  };
  // The text is converted to std::string for the failure message, so a failing case names its
  // input.
  for (const Case& c : cases) EXPECT_EQ(Words(c.Text), c.Expected) << c.Text.toStdString();
}

// Index 2 of a two-word text is one past the last word and must give an empty string rather than
// fail.
TEST(SearchWords, WordPastTheLastIsEmpty) { EXPECT_EQ(GetSearchWord(QStringLiteral("one two"), 2), QString()); }

}  // namespace
}  // namespace orrivane::viewer
