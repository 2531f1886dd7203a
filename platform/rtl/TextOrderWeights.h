// The table the fast text order (CompareTextW, CompareTextA) reads before it
// asks the collator: what the collation gives each Latin unit on its own.
#pragma once

#include <array>
#include <cstdint>

namespace orrivane {

// What the fast order knows of one character below WeighedUnits, asked of
// the collator itself once per process.
struct TUnitWeight {
  // Its one first-level weight (the high half of ICU's primary order) when
  // it stands alone; 0 where it has none: ignorable, an expansion to
  // several, or a weight too long for the half.
  uint16_t Primary = 0;
  // It may be a member of a contraction or context other than the last
  // (Starts) or other than the first (Continues): only then can its
  // weights join those of the unit after it (before it). Units the table
  // does not cover count as both.
  bool Starts = true;
  bool Continues = true;
};

// The units the table covers: the Latin blocks, which hold no combining
// mark, so that every character with a first-level weight of its own there
// is a starter (no canonical reordering crosses it).
constexpr unsigned WeighedUnits = 0x250;
using TUnitWeights = std::array<TUnitWeight, WeighedUnits>;

// The table of the case-sensitive collation, made at the first call (safe
// from any thread) and kept for the process.
const TUnitWeights& UnitWeights();

}  // namespace orrivane
