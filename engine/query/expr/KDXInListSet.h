// TKDXInListSet: the constants of an IN list made ready for membership tests.
//
// "v IN (c1, ..., cn)" compares v with each item as TKDXVariant::Compare
// does (without case; "v IN (SELECT ...)" with it): both sides are brought
// to their common comparison type (GetResultDataType) and compared as that
// type. For one type
// of tested value the set holds the non-NULL items converted to that common
// type, in groups by common type (a list mixing numbers and texts gives two),
// each sorted by the very comparison the walk uses. A membership test is then
// one conversion of the tested value and a binary search per group, with the
// answer the walk over the list gives: equal under the collation for texts
// by the walk's case rule, across number types after the same conversions,
// and NULL items never equal.
//
// Where the set cannot promise the walk's answer it says so and the caller
// walks: an item with no common type or a failing conversion (the walk would
// raise its error on reaching it), a common type without an order, or an
// unordered number (NaN) that would break the sort.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/foundation/base/KDXMemory.h"
#include "engine/foundation/value/KDXTypes.h"
#include "engine/foundation/value/KDXVariant.h"

namespace orrivane {

class TKDXInListSet {
 public:
  // Prepares Items (borrowed only while building; a null entry stands for
  // an item that is no constant) for tested values of TestedType, texts
  // compared with or without case; Usable() tells whether it succeeded.
  TKDXInListSet(const std::vector<const TKDXVariant*>& Items, TKDXBaseFieldType TestedType, bool CaseInsensitive);
  TKDXInListSet(const TKDXInListSet&) = delete;
  TKDXInListSet& operator=(const TKDXInListSet&) = delete;

  bool Usable() const { return FUsable; }
  TKDXBaseFieldType TestedType() const { return FTestedType; }

  // For a non-NULL Tested of TestedType(): 1 when it equals some item, 0
  // when it equals none, -1 when it does not convert to a group's type (the
  // caller walks the list, which raises or answers as before).
  int Contains(const TKDXVariant& Tested) const;

 private:
  // Items sharing one common comparison type, sorted by it.
  struct TGroup {
    TKDXBaseFieldType Type = bftNone;
    std::vector<const uint8_t*> Values;  // into FOwned
  };

  bool AddItem(const TKDXVariant& Item);
  void SortGroups();

  int Compare(const void* A, const void* B, TKDXBaseFieldType Type) const;

  TKDXBaseFieldType FTestedType;
  bool FCaseInsensitive;
  bool FUsable = false;
  std::vector<TGroup> FGroups;
  std::vector<TKDXMemBlock> FOwned;  // the items' values as their group's type
};

}  // namespace orrivane
