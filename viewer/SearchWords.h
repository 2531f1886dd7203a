// The words of a search text: maximal runs of characters other than space,
// TAB, LF and CR. Leading, trailing and repeated separators make no empty
// word; every other character, punctuation included, belongs to a word.
#pragma once

#include <QString>

namespace orrivane::viewer {

// The number of words in Text.
int CountSearchWords(const QString& Text);
// The K-th word of Text, K counted from 0; empty when Text has fewer words.
QString GetSearchWord(const QString& Text, int K);

}  // namespace orrivane::viewer
