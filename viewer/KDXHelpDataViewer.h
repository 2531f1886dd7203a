// The viewer's reading of the help database through the dataset components: the file
// opened single-user (read-only when the manager holds it) and its three
// tables walked in their physical order. The typed word is compared as a
// value: nothing the reader types becomes expression text.
#pragma once

#include <memory>

#include "programs/common/HelpDatabase.h"
#include "viewer/HelpDataViewer.h"

namespace orrivane::viewer {

class TKDXHelpDataViewer : public THelpDataViewer {
 public:
  void OpenHelpDatabase(const QString& FileName) override;
  std::optional<QString> LookupPathByIndex(const QString& IndexText) override;
  std::vector<int32_t> FindVocabularyWords(const QString& Word, int Limit) override;
  std::vector<int32_t> FindWordItems(int32_t WordID) override;
  std::optional<QString> LookupTitle(int32_t HelpID) override;
  std::optional<QString> LookupPath(int32_t HelpID) override;

 private:
  // The open database; raises "The help database is not open" without one.
  programs::THelpDatabase& Database() const;
  // The located "ContentTable" row's field FieldNo, or none.
  std::optional<QString> LookupContent(const char* KeyField, int32_t Key, int32_t FieldNo);

  std::unique_ptr<programs::THelpDatabase> FDatabase;
};

}  // namespace orrivane::viewer
