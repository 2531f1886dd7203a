// The viewer's help data over plain tables in memory: the vocabulary and
// its occurrences in physical order, and the items by "helpID".
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "viewer/HelpDataViewer.h"

namespace orrivane::testing {

class TFakeHelpDataViewer : public viewer::THelpDataViewer {
 public:
  struct TItem {
    int32_t Index;
    QString Title;
    QString Path;
  };

  // Adds a vocabulary word with the items it occurs in; ids count from 1.
  int32_t AddWord(const QString& Word, const std::vector<int32_t>& Items) {
    const int32_t id = static_cast<int32_t>(Vocabulary.size()) + 1;
    Vocabulary.emplace_back(id, Word);
    for (int32_t item : Items) Occurrences.emplace_back(item, id);
    return id;
  }

  void OpenHelpDatabase(const QString& FileName) override {
    OpenedFile = FileName;
    if (!OpenError.empty()) throw std::runtime_error(OpenError);
  }
  std::optional<QString> LookupPathByIndex(const QString& IndexText) override {
    bool number = false;
    const int index = IndexText.toInt(&number);
    if (!number) return std::nullopt;
    for (const auto& [id, item] : Items)
      if (item.Index == index) return item.Path;
    return std::nullopt;
  }
  std::vector<int32_t> FindVocabularyWords(const QString& Word, int Limit) override {
    SearchedWords.push_back(Word);
    if (!SearchError.empty()) throw std::runtime_error(SearchError);
    std::vector<int32_t> ids;
    for (const auto& [id, word] : Vocabulary)
      if (word.startsWith(Word) && static_cast<int>(ids.size()) < Limit) ids.push_back(id);
    return ids;
  }
  std::vector<int32_t> FindWordItems(int32_t WordID) override {
    std::vector<int32_t> items;
    for (const auto& [item, word] : Occurrences)
      if (word == WordID) items.push_back(item);
    return items;
  }
  std::optional<QString> LookupTitle(int32_t HelpID) override {
    auto at = Items.find(HelpID);
    return at == Items.end() ? std::nullopt : std::optional<QString>(at->second.Title);
  }
  std::optional<QString> LookupPath(int32_t HelpID) override {
    auto at = Items.find(HelpID);
    return at == Items.end() ? std::nullopt : std::optional<QString>(at->second.Path);
  }

  std::vector<std::pair<int32_t, QString>> Vocabulary;   // (wordID, word), physical order
  std::vector<std::pair<int32_t, int32_t>> Occurrences;  // (helpID, wordID), physical order
  std::map<int32_t, TItem> Items;                        // "ContentTable" by helpID
  QString OpenedFile;
  std::string OpenError;    // when set, opening raises it
  std::string SearchError;  // when set, searching raises it
  std::vector<QString> SearchedWords;
};

}  // namespace orrivane::testing
