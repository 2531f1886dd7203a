// TKDXHeldConversion: TKDXVariant::Compare for a comparison evaluated again
// and again with one side that stays the same (a condition's constant)
// while the other changes (a column of each record).
//
// Where the two sides have different types, the comparison converts the
// side whose type is not the common one into a fresh block on every call:
// a date column against the number 700100 converts the number to a date
// once per record. Here the held side's
// conversion is kept with the type and bytes it was made from, and made
// again only when they change; each call then compares the other side as
// it is with the kept value. The answer is TKDXVariant::Compare's own,
// errors included: a held value that does not convert is converted again
// (and raises) on every call. Only fixed-size forms are kept (numbers,
// dates, times, timestamps, logicals; not EXTENDED), on both sides: texts'
// conversions follow the locale. Sides of the common type already, NULLs,
// other forms and partial keys go to TKDXVariant::Compare untouched.
#pragma once

#include <array>
#include <cstdint>

#include "engine/foundation/value/KDXVariant.h"

namespace orrivane {

class TKDXHeldConversion {
 public:
  // Left.Compare(Right, Options); the held side is Right when HeldIsRight,
  // else Left.
  TKDXCompareResult Compare(const TKDXVariant& Left, const TKDXVariant& Right, TKDXCompareOptions Options,
                            bool HeldIsRight);

 private:
  // Settles for a held value of type Held met by a value of type Other
  // whether the held one's conversion is kept (FKeeps), dropping what was.
  void Settle(TKDXBaseFieldType Held, TKDXBaseFieldType Other, bool HeldIsRight, TKDXBaseFieldType Common);

  // The types the decision FKeeps was made for; bftNone: none made.
  TKDXBaseFieldType FHeldType = bftNone;
  TKDXBaseFieldType FOtherType = bftNone;
  bool FHeldIsRight = false;
  bool FKeeps = false;
  int32_t FSize = 0;  // bytes of a held value
  // The held value's bytes FKept was converted from (FSize of them); FKept
  // NULL: nothing converted yet.
  std::array<uint8_t, 8> FSource{};
  TKDXVariant FKept;
};

}  // namespace orrivane
