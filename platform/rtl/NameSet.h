// TNameSet: the names of a list being built, to refuse one that is already
// there in the list's own sense of "the same name" (SameTextA: equal after
// upper-casing). A list of a few names compares each new name with every
// name; past a few, a flat open-addressing table of the ASCII names keeps
// the check linear over the whole list.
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

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace orrivane {

class TNameSet {
 public:
  // Up to this many names, a caller that can compare them itself does so
  // for less than the set costs to build.
  static constexpr size_t kFewNames = 16;

  // Adds Name; false (and nothing added) when a name SameTextA takes for
  // it is in the set already.
  bool Insert(std::string_view Name);

 private:
  bool ContainsPastLinear(std::string_view Name, bool Ascii) const;
  void Place(uint32_t Index);
  void Grow();

  std::vector<std::string_view> FNames;  // every name, in the order added
  std::vector<uint32_t> FNonAscii;       // indexes of the names past 0x7F
  std::vector<uint32_t> FSlots;          // index + 1 of an ASCII name; 0 free
};

}  // namespace orrivane
