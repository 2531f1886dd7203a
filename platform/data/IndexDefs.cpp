// The index definition list and the search for an index by its fields.
#include "platform/data/IndexDefs.h"

#include "platform/data/DataSet.h"
#include "platform/data/FieldNames.h"

namespace orrivane {

namespace {

// Whether the key fields Key begin with the names of Wanted.
bool KeyStartsWith(const std::vector<std::string>& Key, const std::vector<std::string>& Wanted) {
  // An empty wanted list never matches, and neither does one longer than the key. Example: key
  // A;B;C starts with a;b (names compared by SameName) but not with A;B;C;D.
  if (Wanted.empty() || Wanted.size() > Key.size()) return false;
  for (size_t i = 0; i < Wanted.size(); ++i)
    if (!SameName(Key[i], Wanted[i])) return false;
  return true;
}

}  // namespace

TIndexDef& TIndexDefs::operator[](int32_t Index) const {
  if (Index < 0 || Index >= Count()) DatabaseErrorFmt("List index out of bounds (%d)", {Index});
  return *FItems[static_cast<size_t>(Index)];
}

TIndexDef& TIndexDefs::Add(const std::string& Name, const std::string& Fields, TIndexOptions Options) {
  // The duplicate check goes through IndexOf, so a name differing only in case is refused too.
  if (IndexOf(Name) >= 0) DatabaseErrorFmt("Duplicate index name '%s'", {Name});
  auto def = std::make_unique<TIndexDef>();
  def->Name = Name;
  def->Fields = Fields;
  def->Options = Options;
  FItems.push_back(std::move(def));
  return *FItems.back();
}

int32_t TIndexDefs::IndexOf(std::string_view Name) const {
  for (int32_t i = 0; i < Count(); ++i)
    if (SameName(FItems[static_cast<size_t>(i)]->Name, Name)) return i;
  return -1;
}

TIndexDef& TIndexDefs::Find(std::string_view Name) const {
  int32_t index = IndexOf(Name);
  if (index < 0) DatabaseErrorFmt("Index '%s' not found", {Name});
  return (*this)[index];
}

// An index whose key equals the wanted fields is returned at once. Otherwise the first with a
// longer matching key is kept. Example: with defs A;B and then A, asking for A returns the second,
// not the first.
TIndexDef* TIndexDefs::GetIndexForFields(std::string_view Fields, bool CaseInsensitive) const {
  std::vector<std::string> wanted = SplitNames(Fields);
  TIndexDef* partial = nullptr;
  for (const auto& def : FItems) {
    // The case-insensitive filter looks only at the ixCaseInsensitive option bit, not at
    // CaseInsFields.
    if (CaseInsensitive && (def->Options & ixCaseInsensitive) == 0) continue;
    std::vector<std::string> key = SplitNames(def->Fields);
    if (!KeyStartsWith(key, wanted)) continue;
    if (key.size() == wanted.size()) return def.get();
    if (!partial) partial = def.get();
  }
  return partial;
}

TIndexDef& TIndexDefs::FindIndexForFields(std::string_view Fields) const {
  TIndexDef* def = GetIndexForFields(Fields, false);
  if (!def) DatabaseErrorFmt("No index for fields '%s'", {Fields});
  return *def;
}

void TIndexDefs::Update() {
  // Once updated, the list is not read again until SetUpdated(false) is called.
  if (FUpdated) return;
  FOwner.UpdateIndexDefs();
  // The flag is set only after UpdateIndexDefs returns, so if reading raises the list stays not
  // updated and the next Update tries again.
  FUpdated = true;
}

}  // namespace orrivane
