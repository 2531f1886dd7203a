// The viewer's reading of the help database through the engine's dataset
// components (a database component and three table components). Until
// those components are part of the engine every routine refuses with a
// clear error, which the forms show like any other.
#pragma once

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
};

}  // namespace orrivane::viewer
