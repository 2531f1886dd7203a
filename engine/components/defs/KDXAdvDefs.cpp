// The component-level field and index definition lists.
#include "engine/components/defs/KDXAdvDefs.h"

#include "engine/foundation/base/KDXExcept.h"
#include "platform/data/FieldNames.h"
#include "platform/rtl/TextServices.h"

namespace orrivane {

// FieldNo is copied too, so the copy keeps the source's ObjectID.
void TKDXAdvFieldDef::Assign(const TKDXAdvFieldDef& Source) {
  FName = Source.FName;
  FFieldNo = Source.FFieldNo;
  FAdvancedType = Source.FAdvancedType;
  FRequired = Source.FRequired;
  FSize = Source.FSize;
  FDefaultValue.Assign(Source.FDefaultValue, true);
  FMinValue.Assign(Source.FMinValue, true);
  FMaxValue.Assign(Source.FMaxValue, true);
  // The base part is copied through its own assignment, since this class's copy assignment is
  // deleted.
  TKDXFieldSettings::operator=(Source);
}

const TKDXAdvFieldDef& TKDXAdvFieldDefs::GetItem(int32_t Index) const {
  if (Index < 0 || Index >= Count()) RaiseInvalidItemNumber(Index, Count());
  return *FItems[static_cast<size_t>(Index)];
}

// Each item lives on the heap, so references handed out stay valid when the vector grows.
TKDXAdvFieldDef& TKDXAdvFieldDefs::Add() { return *FItems.emplace_back(std::make_unique<TKDXAdvFieldDef>()); }

// A linear scan; with duplicate names the first one wins.
const TKDXAdvFieldDef* TKDXAdvFieldDefs::Find(std::string_view Name) const {
  for (const auto& item : FItems)
    if (SameName(item->Name(), Name)) return item.get();
  return nullptr;
}

// Only the first match is removed, and erasing destroys it, so references to it no longer hold.
void TKDXAdvFieldDefs::Delete(std::string_view Name) {
  for (auto it = FItems.begin(); it != FItems.end(); ++it) {
    if (SameName((*it)->Name(), Name)) {
      FItems.erase(it);
      return;
    }
  }
  throw EKDXException::CreateFmt(30349, "Field '%s' not found", {Name});
}

void TKDXAdvFieldDefs::Assign(const TKDXAdvFieldDefs& Source) {
  // Without this check Clear would destroy the very items about to be copied.
  if (&Source == this) return;
  Clear();
  for (const auto& item : Source.FItems) Add().Assign(*item);
}

TKDXAdvIndexDef& TKDXAdvIndexDefs::GetItem(int32_t Index) const {
  if (Index < 0 || Index >= Count()) RaiseInvalidItemNumber(Index, Count());
  return *FItems[static_cast<size_t>(Index)];
}

TKDXAdvIndexDef& TKDXAdvIndexDefs::Add() { return *FItems.emplace_back(std::make_unique<TKDXAdvIndexDef>()); }

void TKDXAdvIndexDefs::Assign(const TKDXAdvIndexDefs& Source, bool SkipTemporary) {
  if (&Source == this) return;
  Clear();
  for (const auto& item : Source.FItems) {
    // The name test is upper-cased, so "idx_Temporary1" is skipped too.
    if (SkipTemporary && (item->Temporary || UpperA(item->Name).find("TEMPORARY") != std::string::npos)) continue;
    Add().Assign(*item);
  }
}

}  // namespace orrivane
