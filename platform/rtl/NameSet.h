// TNameSet: the names of a list being built, to refuse one that is already
// there in the list's own sense of "the same name" (SameTextA: equal after
// upper-casing). The first few names are compared by text alone (see
// kNamesSearchedByText); up to kFewNames each new name is compared with
// every name by key (NameKey.h) and only where the keys allow by text; past
// those, a flat open-addressing table of the ASCII names keeps the check
// linear over the whole list.
//
// Only names that are all ASCII go into the table, hashed in the upper-case
// form SameTextA compares. A name with a byte above 0x7F is compared with
// every name, and every ASCII name with each such name: upper-casing can map
// a non-ASCII letter onto an ASCII one (U+017F to 'S'), so no hash of one
// form could find both.
//
// The set holds views: the caller keeps the names alive and unmoved while
// the set is in use.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/rtl/NameKey.h"

namespace orrivane {

class TNameSet {
 public:
  // Up to this many names a new one is compared with each (by key first);
  // past them the ASCII names go into a hash table.
  static constexpr size_t kFewNames = 16;

  // Adds Name; false (and nothing added) when a name SameTextA takes for
  // it is in the set already.
  bool Insert(std::string_view Name);

 private:
  struct TEntry {
    std::string_view Name;
    TNameKey Key;
  };
  bool ContainsPastLinear(const TEntry& Entry) const;
  void Place(uint32_t Index);
  void Grow();

  // The first few names stay here, so that a short list allocates nothing.
  std::array<TEntry, kFewNames> FFew{};
  size_t FFewCount = 0;
  // Past a few: every name in the order added (the few first), the indexes
  // of those past 0x7F, and the table (index + 1 of an ASCII name; 0 free).
  std::vector<TEntry> FNames;
  std::vector<uint32_t> FNonAscii;
  std::vector<uint32_t> FSlots;
};

}  // namespace orrivane
