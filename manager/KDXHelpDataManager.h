// The manager's work on the help database through the engine's dataset
// components (the main form's database component and three table
// components). Until those components are part of the engine every
// routine refuses with a clear error, which the forms show like any other.
#pragma once

#include "manager/HelpDataManager.h"

namespace orrivane::manager {

class TKDXHelpDataManager : public THelpDataManager {
 public:
  void CreateHelpDatabase(const QString& FileName) override;
  void OpenHelpDatabase(const QString& FileName) override;
  bool IsReadOnly() const override { return false; }
  std::vector<THelpItem> FillItemList() override;
  std::optional<THelpItem> LoadHelpItem(int32_t HelpID) override;
  bool ChangeHelpItem(const THelpItem& Item) override;
  THelpItem AddHelpItem(const THelpItem& Item) override;
  bool DeleteHelpItem(int32_t HelpID) override;
  void RebuildVocabulary(IReindexProgress& Progress) override;
};

}  // namespace orrivane::manager
