// The incremental search over the vocabulary, as the viewer has always done
// it. For each word of the search text, in order: the items of the first 11
// vocabulary words that begin with it are the word's results; from the
// second word on, only items found among the candidates are kept, and the
// candidates are the union of the results of ALL earlier words (never
// narrowed), so a third word's items are kept when they belong to the first
// word's results even if the second word ruled them out. A word that begins
// no vocabulary word ends the search with no results.
//
// Results are kept as decimal texts in text order ("10" before "9"); the
// first 20 of them in that order are listed, and the list shows them sorted
// by title.
#pragma once

#include <QString>

#include <optional>
#include <set>
#include <vector>

namespace orrivane::viewer {

class THelpDataViewer;

// Vocabulary words taken per search word.
constexpr int kVocabularyRowsPerWord = 11;
// Results listed at most.
constexpr int kMaxListedResults = 20;

// "helpID"s as decimal texts, in text order, without duplicates.
using TSearchIDList = std::set<QString>;

// The results of Text's words; none when a word matches no vocabulary row
// (the later words are then not searched). Text without words gives an
// empty list.
std::optional<TSearchIDList> CollectSearchResults(const QString& Text, THelpDataViewer& Data);

// One listed result.
struct TSearchRow {
  QString Title;   // the item's "title"
  QString HelpID;  // its "helpID" as decimal text
};

// The rows to list: the results in text order, without items that no
// longer exist, cut after kMaxListedResults rows.
std::vector<TSearchRow> ListSearchResults(const TSearchIDList& Results, THelpDataViewer& Data);

}  // namespace orrivane::viewer
