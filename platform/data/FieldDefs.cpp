// The field definition list.
#include "platform/data/FieldDefs.h"

#include "platform/data/DataSet.h"
#include "platform/data/FieldNames.h"

namespace orrivane {

TFieldDef& TFieldDefs::operator[](int32_t Index) const {
  // Indexes outside 0..Count-1, including any index of an empty list, raise.
  if (Index < 0 || Index >= Count()) DatabaseErrorFmt("List index out of bounds (%d)", {Index});
  return *FItems[static_cast<size_t>(Index)];
}

TFieldDef& TFieldDefs::Add(const std::string& Name, TFieldType DataType, int32_t Size, bool Required) {
  // FieldNo is the new position counted from 1, so the first definition gets 1.
  auto def = std::make_unique<TFieldDef>(Name, DataType, Size, Required, Count() + 1);
  // A list past the few searched by text keeps keys; the search for a
  // duplicate uses the new one's.
  if (Count() >= kNamesSearchedByText) def->FNameKey = TNameKey(def->FName);
  // The test runs before the push; on a duplicate the unique_ptr frees def and the list is left
  // unchanged.
  if (IndexOf(Name, def->FNameKey) >= 0) DatabaseErrorFmt("Duplicate field name '%s'", {Name});
  FItems.push_back(std::move(def));
  // At the add that grows the list one past kNamesSearchedByText, all earlier entries get keys at
  // once; later adds key themselves in the test above.
  if (Count() == kNamesSearchedByText + 1)
    for (const auto& item : FItems) item->FNameKey = TNameKey(item->FName);
  return *FItems.back();
}

int32_t TFieldDefs::IndexOf(std::string_view Name, TNameKey Key) const {
  return FindName(
      Count(), Name, Key, [this](int32_t i) -> std::string_view { return FItems[static_cast<size_t>(i)]->FName; },
      [this](int32_t i) { return FItems[static_cast<size_t>(i)]->FNameKey; });
}

TFieldDef& TFieldDefs::Find(std::string_view Name) const {
  int32_t index = IndexOf(Name);
  if (index < 0) DatabaseErrorFmt("Field '%s' not found", {Name});
  return (*this)[index];
}

void TFieldDefs::Update() {
  if (FUpdated) return;
  // FUpdated is set only after InitFieldDefs returns, so a read that raises leaves the list not
  // updated and the next Update tries again.
  FOwner.InitFieldDefs();
  FUpdated = true;
}

}  // namespace orrivane
