// The component-level field and index definition lists.
#include "engine/components/defs/KDXAdvDefs.h"

#include "engine/foundation/base/KDXExcept.h"
#include "platform/data/FieldNames.h"
#include "platform/rtl/TextServices.h"

namespace orrivane {

void TKDXAdvFieldDef::Assign(const TKDXAdvFieldDef& Source) {
  Name = Source.Name;
  FieldNo = Source.FieldNo;
  AdvancedType = Source.AdvancedType;
  Required = Source.Required;
  Size = Source.Size;
  DefaultValue.Assign(Source.DefaultValue, true);
  MinValue.Assign(Source.MinValue, true);
  MaxValue.Assign(Source.MaxValue, true);
  AutoincIncrement = Source.AutoincIncrement;
  AutoincInitialValue = Source.AutoincInitialValue;
  AutoincMinValue = Source.AutoincMinValue;
  AutoincMaxValue = Source.AutoincMaxValue;
  AutoincCycled = Source.AutoincCycled;
  BlobCompressionAlgorithm = Source.BlobCompressionAlgorithm;
  BlobCompressionMode = Source.BlobCompressionMode;
  BlobBlockSize = Source.BlobBlockSize;
}

TKDXAdvFieldDef& TKDXAdvFieldDefs::GetItem(int32_t Index) const {
  if (Index < 0 || Index >= Count()) RaiseInvalidItemNumber(Index, Count());
  return *FItems[static_cast<size_t>(Index)];
}

TKDXAdvFieldDef& TKDXAdvFieldDefs::Add() { return *FItems.emplace_back(std::make_unique<TKDXAdvFieldDef>()); }

TKDXAdvFieldDef* TKDXAdvFieldDefs::Find(std::string_view Name) const {
  for (const auto& item : FItems)
    if (SameName(item->Name, Name)) return item.get();
  return nullptr;
}

void TKDXAdvFieldDefs::Delete(std::string_view Name) {
  for (auto it = FItems.begin(); it != FItems.end(); ++it) {
    if (SameName((*it)->Name, Name)) {
      FItems.erase(it);
      return;
    }
  }
  throw EKDXException::CreateFmt(30349, "Field '%s' not found", {Name});
}

void TKDXAdvFieldDefs::Assign(const TKDXAdvFieldDefs& Source) {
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
    if (SkipTemporary && (item->Temporary || UpperA(item->Name).find("TEMPORARY") != std::string::npos)) continue;
    Add().Assign(*item);
  }
}

}  // namespace orrivane
