// The set of names a list refuses to repeat.
#include "platform/rtl/NameSet.h"

#include "platform/rtl/TextServices.h"

namespace orrivane {

bool TNameSet::Insert(std::string_view Name) {
  if (FFewCount < static_cast<size_t>(kNamesSearchedByText)) {
    for (size_t i = 0; i < FFewCount; ++i)
      if (SameTextA(FFew[i].Name, Name)) return false;
    FFew[FFewCount++] = TEntry{Name, TNameKey()};
    return true;
  }
  // The list is past the few compared by text: from here on names are
  // compared by key first, the first ones' keys made now.
  if (FFewCount == static_cast<size_t>(kNamesSearchedByText))
    for (size_t i = 0; i < FFewCount; ++i) FFew[i].Key = TNameKey(FFew[i].Name);
  const TEntry entry{Name, TNameKey(Name)};
  if (FFewCount < kFewNames) {
    for (size_t i = 0; i < FFewCount; ++i)
      if (SameName(FFew[i].Name, FFew[i].Key, Name, entry.Key)) return false;
    FFew[FFewCount++] = entry;
    if (FFewCount < kFewNames) return true;
    // The list is no longer short: from here on the names go through the
    // table.
    FNames.assign(FFew.begin(), FFew.end());
    for (uint32_t i = 0; i < FNames.size(); ++i)
      if (!FNames[i].Key.Ascii()) FNonAscii.push_back(i);
    Grow();
    return true;
  }
  if (ContainsPastLinear(entry)) return false;
  const auto index = static_cast<uint32_t>(FNames.size());
  FNames.push_back(entry);
  if (!entry.Key.Ascii()) {
    FNonAscii.push_back(index);
  } else if ((FNames.size() - FNonAscii.size()) * 2 > FSlots.size()) {
    // At most half full, so that a probe soon meets a free slot.
    Grow();
  } else {
    Place(index);
  }
  return true;
}

bool TNameSet::ContainsPastLinear(const TEntry& Entry) const {
  if (!Entry.Key.Ascii()) {
    for (const TEntry& other : FNames)
      if (SameTextA(other.Name, Entry.Name)) return true;
    return false;
  }
  for (const uint32_t index : FNonAscii)
    if (SameTextA(FNames[index].Name, Entry.Name)) return true;
  const size_t mask = FSlots.size() - 1;
  for (size_t slot = Entry.Key.Hash() & mask; FSlots[slot] != 0; slot = (slot + 1) & mask) {
    const TEntry& other = FNames[FSlots[slot] - 1];
    if (SameName(other.Name, other.Key, Entry.Name, Entry.Key)) return true;
  }
  return false;
}

void TNameSet::Place(uint32_t Index) {
  const size_t mask = FSlots.size() - 1;
  size_t slot = FNames[Index].Key.Hash() & mask;
  while (FSlots[slot] != 0) slot = (slot + 1) & mask;
  FSlots[slot] = Index + 1;
}

void TNameSet::Grow() {
  size_t size = FSlots.empty() ? 4 * kFewNames : FSlots.size() * 2;
  while (size < FNames.size() * 2) size *= 2;
  FSlots.assign(size, 0);
  size_t next = 0;
  for (uint32_t i = 0; i < FNames.size(); ++i) {
    // FNonAscii is in the order of the names: step over them as they come.
    if (next < FNonAscii.size() && FNonAscii[next] == i) {
      ++next;
      continue;
    }
    Place(i);
  }
}

}  // namespace orrivane
