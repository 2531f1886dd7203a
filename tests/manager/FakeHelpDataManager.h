// The manager's help data over a plain item table in memory, recording
// what the forms ask of it.
#pragma once

#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "manager/HelpDataManager.h"

namespace orrivane::testing {

class TFakeHelpDataManager : public manager::THelpDataManager {
 public:
  void CreateHelpDatabase(const QString& FileName) override {
    Calls.push_back("Create " + FileName);
    FailIfAsked();
  }
  void OpenHelpDatabase(const QString& FileName) override {
    Calls.push_back("Open " + FileName);
    FailIfAsked();
    if (NextOpen) {
      Items = NextOpen();
      NextOpen = nullptr;
    }
  }
  bool IsReadOnly() const override { return ReadOnly; }
  std::vector<manager::THelpItem> FillItemList() override {
    std::vector<manager::THelpItem> items;
    for (const auto& [id, item] : Items) items.push_back(item);
    return items;
  }
  std::optional<manager::THelpItem> LoadHelpItem(int32_t HelpID) override {
    auto at = Items.find(HelpID);
    return at == Items.end() ? std::nullopt : std::optional<manager::THelpItem>(at->second);
  }
  bool ChangeHelpItem(const manager::THelpItem& Item) override {
    auto at = Items.find(Item.HelpID);
    if (at == Items.end()) return false;
    at->second = Item;
    ++Writes;
    return true;
  }
  manager::THelpItem AddHelpItem(const manager::THelpItem& Item) override {
    manager::THelpItem posted = Item;
    posted.HelpID = ++LastID;
    Items[posted.HelpID] = posted;
    ++Writes;
    return posted;
  }
  bool DeleteHelpItem(int32_t HelpID) override {
    ++Writes;
    return Items.erase(HelpID) != 0;
  }
  void RebuildVocabulary(manager::IReindexProgress& Progress) override {
    ++Rebuilds;
    Progress.SetMax(static_cast<int>(Items.size()));
    for (size_t i = 0; i < Items.size(); ++i) {
      if (DuringStep) DuringStep();
      Progress.Step();
    }
  }

  // Adds an item with the next id.
  int32_t Add(int32_t Index, const QString& Title, const QString& Path, const QString& Content) {
    const int32_t id = ++LastID;
    Items[id] = {id, Index, Title, Path, Content};
    return id;
  }

  // The next Create or Open raises Failure, as for a file that is no
  // database (the database open before is closed then).
  void FailIfAsked() {
    if (Failure.empty()) return;
    Items.clear();
    throw std::runtime_error(std::exchange(Failure, std::string()));
  }

  std::map<int32_t, manager::THelpItem> Items;
  std::function<std::map<int32_t, manager::THelpItem>()> NextOpen;  // the next Open's items
  std::function<void()> DuringStep;  // runs before each step of a rebuild
  std::vector<QString> Calls;
  std::string Failure;  // when set, the next Create or Open raises it
  bool ReadOnly = false;
  int Writes = 0;
  int Rebuilds = 0;
  int32_t LastID = 0;
};

}  // namespace orrivane::testing
