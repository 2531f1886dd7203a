// The manager's work on the help database through the dataset components: the file
// opened single-user (read-only when another program holds it) and its
// three tables, each read in its physical order. Items are found by their
// "helpID" through a value comparison.
#pragma once

#include <memory>

#include "manager/HelpDataManager.h"
#include "programs/common/HelpDatabase.h"

namespace orrivane::manager {

class TKDXHelpDataManager : public THelpDataManager {
 public:
  void CreateHelpDatabase(const QString& FileName) override;
  void OpenHelpDatabase(const QString& FileName) override;
  bool IsReadOnly() const override { return FDatabase && FDatabase->ReadOnly(); }
  std::vector<THelpItem> FillItemList() override;
  std::optional<THelpItem> LoadHelpItem(int32_t HelpID) override;
  bool ChangeHelpItem(const THelpItem& Item) override;
  THelpItem AddHelpItem(const THelpItem& Item) override;
  bool DeleteHelpItem(int32_t HelpID) override;
  void RebuildVocabulary(IReindexProgress& Progress) override;

 private:
  // The open database; raises "The help database is not open" without one.
  programs::THelpDatabase& Database() const;

  std::unique_ptr<programs::THelpDatabase> FDatabase;
};

}  // namespace orrivane::manager
