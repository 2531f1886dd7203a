// The manager's help database routines over the dataset components.
#include "manager/KDXHelpDataManager.h"

#include "programs/common/DataUnavailable.h"

namespace orrivane::manager {

using programs::RaiseDataUnavailable;

void TKDXHelpDataManager::CreateHelpDatabase(const QString&) { RaiseDataUnavailable("CreateHelpDatabase"); }

void TKDXHelpDataManager::OpenHelpDatabase(const QString&) { RaiseDataUnavailable("OpenHelpDatabase"); }

std::vector<THelpItem> TKDXHelpDataManager::FillItemList() { RaiseDataUnavailable("FillItemList"); }

std::optional<THelpItem> TKDXHelpDataManager::LoadHelpItem(int32_t) { RaiseDataUnavailable("LoadHelpItem"); }

bool TKDXHelpDataManager::ChangeHelpItem(const THelpItem&) { RaiseDataUnavailable("ChangeHelpItem"); }

THelpItem TKDXHelpDataManager::AddHelpItem(const THelpItem&) { RaiseDataUnavailable("AddHelpItem"); }

bool TKDXHelpDataManager::DeleteHelpItem(int32_t) { RaiseDataUnavailable("DeleteHelpItem"); }

void TKDXHelpDataManager::RebuildVocabulary(IReindexProgress&) { RaiseDataUnavailable("RebuildVocabulary"); }

}  // namespace orrivane::manager
