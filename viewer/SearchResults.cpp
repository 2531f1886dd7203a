// The incremental search's results.
#include "viewer/SearchResults.h"

#include "viewer/HelpDataViewer.h"
#include "viewer/SearchWords.h"

namespace orrivane::viewer {

std::optional<TSearchIDList> CollectSearchResults(const QString& Text, THelpDataViewer& Data) {
  TSearchIDList results;
  TSearchIDList candidates;  // the union of every earlier word's results
  const int count = CountSearchWords(Text);
  for (int k = 0; k < count; ++k) {
    const std::vector<int32_t> words = Data.FindVocabularyWords(GetSearchWord(Text, k), kVocabularyRowsPerWord);
    if (words.empty()) return std::nullopt;
    candidates.insert(results.begin(), results.end());
    results.clear();
    for (int32_t wordID : words) {
      for (int32_t helpID : Data.FindWordItems(wordID)) {
        QString id = QString::number(helpID);
        if (candidates.empty() || candidates.count(id) != 0) results.insert(std::move(id));
      }
    }
  }
  return results;
}

std::vector<TSearchRow> ListSearchResults(const TSearchIDList& Results, THelpDataViewer& Data) {
  std::vector<TSearchRow> rows;
  for (const QString& id : Results) {
    if (rows.size() == kMaxListedResults) break;
    // A result whose item was deleted after the last rebuild has no title.
    if (std::optional<QString> title = Data.LookupTitle(id.toInt())) rows.push_back({std::move(*title), id});
  }
  return rows;
}

}  // namespace orrivane::viewer
