// The set of names a list refuses to repeat.
#include "platform/rtl/NameSet.h"

#include "platform/rtl/TextServices.h"

namespace orrivane {
namespace {

bool IsAscii(std::string_view Name) {
  for (const char c : Name)
    if (static_cast<uint8_t>(c) >= 0x80) return false;
  return true;
}

// FNV-1a of the ASCII upper-case form: names SameTextA takes for the same
// hash alike.
uint32_t UpperHash(std::string_view Name) {
  uint32_t hash = 2166136261u;
  for (const char c : Name) {
    const auto byte = static_cast<uint8_t>(c);
    hash = (hash ^ (byte >= 'a' && byte <= 'z' ? byte - 32u : byte)) * 16777619u;
  }
  return hash;
}

}  // namespace

bool TNameSet::Insert(std::string_view Name) {
  const bool ascii = IsAscii(Name);
  if (FNames.size() < kFewNames) {
    for (const std::string_view name : FNames)
      if (SameTextA(name, Name)) return false;
  } else if (ContainsPastLinear(Name, ascii)) {
    return false;
  }
  const auto index = static_cast<uint32_t>(FNames.size());
  FNames.push_back(Name);
  if (!ascii) FNonAscii.push_back(index);
  if (FNames.size() == kFewNames) {
    Grow();
  } else if (FNames.size() > kFewNames && ascii) {
    // At most half full, so that a probe soon meets a free slot.
    if ((FNames.size() - FNonAscii.size()) * 2 > FSlots.size()) {
      Grow();
    } else {
      Place(index);
    }
  }
  return true;
}

bool TNameSet::ContainsPastLinear(std::string_view Name, bool Ascii) const {
  if (!Ascii) {
    for (const std::string_view name : FNames)
      if (SameTextA(name, Name)) return true;
    return false;
  }
  for (const uint32_t index : FNonAscii)
    if (SameTextA(FNames[index], Name)) return true;
  const size_t mask = FSlots.size() - 1;
  for (size_t slot = UpperHash(Name) & mask; FSlots[slot] != 0; slot = (slot + 1) & mask)
    if (SameTextA(FNames[FSlots[slot] - 1], Name)) return true;
  return false;
}

void TNameSet::Place(uint32_t Index) {
  const size_t mask = FSlots.size() - 1;
  size_t slot = UpperHash(FNames[Index]) & mask;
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
