// The viewer's help database routines over the dataset components.
#include "viewer/KDXHelpDataViewer.h"

#include "programs/common/DataUnavailable.h"

namespace orrivane::viewer {

void TKDXHelpDataViewer::OpenHelpDatabase(const QString&) { programs::RaiseDataUnavailable("OpenHelpDatabase"); }

std::optional<QString> TKDXHelpDataViewer::LookupPathByIndex(const QString&) {
  programs::RaiseDataUnavailable("LookupPathByIndex");
}

std::vector<int32_t> TKDXHelpDataViewer::FindVocabularyWords(const QString&, int) {
  programs::RaiseDataUnavailable("FindVocabularyWords");
}

std::vector<int32_t> TKDXHelpDataViewer::FindWordItems(int32_t) { programs::RaiseDataUnavailable("FindWordItems"); }

std::optional<QString> TKDXHelpDataViewer::LookupTitle(int32_t) { programs::RaiseDataUnavailable("LookupTitle"); }

std::optional<QString> TKDXHelpDataViewer::LookupPath(int32_t) { programs::RaiseDataUnavailable("LookupPath"); }

}  // namespace orrivane::viewer
