/*
 * Keeps a set of 64-bit bit numbers as CRoaring 32-bit bitmaps in a map keyed by each number's
 * high half. Each method splits a number with HighOf and LowOf, works on the part of that high
 * half, and joins answers back with Unite. FSize bounds the numbers: SetBit and SetBits grow it,
 * SetSize shrinks it and clears set bits beyond it, and IsSet and Rank reject numbers outside it.
 * Count, Rank and Select sum part cardinalities in ascending key order. Removals can leave a part
 * empty, so the searches skip empty parts.
 */
#include "engine/storage/table/record/KDXRecordBitmap.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include <roaring/roaring.hh>

#include "engine/foundation/base/KDXExcept.h"

namespace orrivane {

// The set as 32-bit bitmaps keyed by the numbers' high 32 bits: the parts
// are reached directly, so that a bulk add fills a part in one call.
struct TKDXRecordBitmap::TBits {
  std::map<uint32_t, Roaring> Parts;
};

namespace {

uint32_t HighOf(uint64_t X) { return static_cast<uint32_t>(X >> 32); }
uint32_t LowOf(uint64_t X) { return static_cast<uint32_t>(X); }
// Example: Unite(1, 5) is 4294967301, since 1 shifted left by 32 is 4294967296.
uint64_t Unite(uint32_t High, uint32_t Low) { return (static_cast<uint64_t>(High) << 32) | Low; }

using TParts = std::map<uint32_t, Roaring>;

// AtOrAbove and AtOrBelow find set bits next to a number by seeking in the
// parts: the cost of a step does not grow with the number of bits or parts
// before it, as a rank and select would.

// The lowest set bit at or above X.
bool AtOrAbove(const TParts& Parts, uint64_t X, uint64_t& Found) {
  roaring_uint32_iterator_t i;
  // lower_bound starts at X's own part or the next one above it. Only in X's own part does
  // LowOf(X) limit the search; a part above gives its lowest bit.
  for (auto part = Parts.lower_bound(HighOf(X)); part != Parts.end(); ++part) {
    roaring_init_iterator(&part->second.roaring, &i);
    // A failed seek means no bit of this part is at or above LowOf(X), so the answer lies in a
    // later part.
    if (part->first == HighOf(X) && !roaring_move_uint32_iterator_equalorlarger(&i, LowOf(X))) continue;
    if (!i.has_value) continue;  // an emptied part
    Found = Unite(part->first, i.current_value);
    return true;
  }
  return false;
}

// The highest set bit at or below X.
bool AtOrBelow(const TParts& Parts, uint64_t X, uint64_t& Found) {
  roaring_uint32_iterator_t i;
  // upper_bound, then a decrement before use, visits the parts at or below X's high half, highest
  // first.
  for (auto part = Parts.upper_bound(HighOf(X)); part != Parts.begin();) {
    --part;
    const roaring_bitmap_t* bits = &part->second.roaring;
    if (part->first == HighOf(X)) {
      roaring_init_iterator(bits, &i);
      // No bit at or above LowOf(X) means every bit of the part is below it, so the part's last
      // bit answers. A bit above LowOf(X) is stepped back by one. Stepping back from the part's
      // first bit leaves no value, and the check below handles that.
      if (!roaring_move_uint32_iterator_equalorlarger(&i, LowOf(X))) {
        roaring_init_iterator_last(bits, &i);
      } else if (i.current_value != LowOf(X)) {
        roaring_previous_uint32_iterator(&i);
      }
    } else {
      roaring_init_iterator_last(bits, &i);
    }
    // This covers an empty part, or a part whose bits all lie above LowOf(X); the search goes on
    // in the next lower part.
    if (!i.has_value) continue;
    Found = Unite(part->first, i.current_value);
    return true;
  }
  return false;
}

}  // namespace

TKDXRecordBitmap::TKDXRecordBitmap(TKDXTableData* TableData) : FTableData(TableData), FBits(std::make_unique<TBits>()) {
  if (!TableData) RaiseNilPointer(10425);
}

TKDXRecordBitmap::~TKDXRecordBitmap() = default;

void TKDXRecordBitmap::Invalidate() {
  FBuilt = 0;
  FSize = 0;
  FBits->Parts.clear();
}

void TKDXRecordBitmap::Prepare(int32_t Counter, bool Ordered) {
  // The bits are cleared before the new stamp is taken, so bits from before never carry it.
  Invalidate();
  FChangeCounter = Counter;
  FIndexOrdered = Ordered ? 1 : 0;
}

void TKDXRecordBitmap::SetSize(int64_t Size) {
  if (Size < 0) Size = 0;
  TParts& parts = FBits->Parts;
  parts.erase(parts.upper_bound(HighOf(static_cast<uint64_t>(Size))), parts.end());
  // Whole parts above the high half of Size were erased above. This loop removes the rest at or
  // above Size one at a time. Example: Size 2^32 + 10 keeps part 1 but clears its bits from 10 up.
  // Removal can leave a part empty rather than erased.
  uint64_t beyond = 0;
  while (AtOrAbove(parts, static_cast<uint64_t>(Size), beyond)) parts[HighOf(beyond)].remove(LowOf(beyond));
  FSize = Size;
}

void TKDXRecordBitmap::UniteWith(const TKDXRecordBitmap& Other) {
  // operator[] creates a missing part before the union. FSize takes the larger of the two and
  // never shrinks here.
  for (const auto& [high, part] : Other.FBits->Parts) FBits->Parts[high] |= part;
  if (Other.FSize > FSize) FSize = Other.FSize;
}

bool TKDXRecordBitmap::IsSet(int64_t Number) const {
  // Numbers outside 0 .. FSize - 1 are clear by rule and are answered without a lookup.
  if (Number < 0 || Number >= FSize) return false;
  const auto part = FBits->Parts.find(HighOf(static_cast<uint64_t>(Number)));
  return part != FBits->Parts.end() && part->second.contains(LowOf(static_cast<uint64_t>(Number)));
}

void TKDXRecordBitmap::SetBit(int64_t Number, bool Value) {
  if (Number < 0) return;
  // The size grows even when the bit is being cleared.
  if (Number >= FSize) FSize = Number + 1;
  const auto x = static_cast<uint64_t>(Number);
  if (Value) {
    FBits->Parts[HighOf(x)].add(LowOf(x));
  } else if (const auto part = FBits->Parts.find(HighOf(x)); part != FBits->Parts.end()) {
    // Clearing a bit whose part does not exist creates no part.
    part->second.remove(LowOf(x));
  }
}

void TKDXRecordBitmap::SetBits(std::vector<int64_t>& Numbers) {
  // Sorting puts numbers with the same high half into one contiguous run, which the loop below
  // needs. It also makes back() the largest number.
  if (!std::is_sorted(Numbers.begin(), Numbers.end())) std::sort(Numbers.begin(), Numbers.end());
  // Negative numbers sort to the front; lower_bound steps past them.
  auto from = std::lower_bound(Numbers.begin(), Numbers.end(), 0);  // negative numbers are ignored
  if (from == Numbers.end()) return;
  if (Numbers.back() >= FSize) FSize = Numbers.back() + 1;
  // Each part takes its sorted run of low halves in one call.
  std::vector<uint32_t> lows;
  // Each pass takes one run. Example: {5, 2^32+1, 2^32+3} adds {5} to part 0 and {1, 3} to part 1.
  while (from != Numbers.end()) {
    const uint32_t high = HighOf(static_cast<uint64_t>(*from));
    lows.clear();
    for (; from != Numbers.end() && HighOf(static_cast<uint64_t>(*from)) == high; ++from)
      lows.push_back(LowOf(static_cast<uint64_t>(*from)));
    FBits->Parts[high].addMany(lows.size(), lows.data());
  }
}

int64_t TKDXRecordBitmap::Count() const {
  uint64_t count = 0;
  for (const auto& [high, part] : FBits->Parts) count += part.cardinality();
  return static_cast<int64_t>(count);
}

int64_t TKDXRecordBitmap::Rank(int64_t Number) const {
  if (Number < 0 || Number >= FSize) return -1;
  const auto x = static_cast<uint64_t>(Number);
  uint64_t rank = 0;
  // Parts below X's high half count in full. X's own part counts its bits at or below LowOf(X).
  // Example: bits {3, 7} give Rank(7) = 2 and Rank(5) = 1.
  for (auto part = FBits->Parts.begin(); part != FBits->Parts.end() && part->first <= HighOf(x); ++part)
    rank += part->first < HighOf(x) ? part->second.cardinality() : part->second.rank(LowOf(x));
  return static_cast<int64_t>(rank);
}

bool TKDXRecordBitmap::Select(int64_t N, int64_t& Number) const {
  // Count walks every part, so an N above the total fails before any select.
  if (N < 1 || N > Count()) return false;
  // Example: parts holding 3 and 5 bits, N = 5. Then rest is 4, and after the first part rest is
  // 1, so select(1) returns the second part's second bit.
  auto rest = static_cast<uint64_t>(N - 1);  // set bits to pass
  for (const auto& [high, part] : FBits->Parts) {
    const uint64_t count = part.cardinality();
    if (rest >= count) {
      rest -= count;
      continue;
    }
    uint32_t low = 0;
    if (!part.select(static_cast<uint32_t>(rest), &low)) return false;
    Number = static_cast<int64_t>(Unite(high, low));
    return true;
  }
  return false;
}

bool TKDXRecordBitmap::FindNext(bool First, bool Forward, int64_t Current, int64_t& Number) const {
  const TParts& parts = FBits->Parts;
  uint64_t found = 0;
  if (First) {
    // With First, Current is ignored. Forward seeks from 0; backward seeks from UINT64_MAX.
    if (!(Forward ? AtOrAbove(parts, 0, found) : AtOrBelow(parts, UINT64_MAX, found))) return false;
  } else if (Forward) {
    // A negative Current starts the search at 0. Otherwise the search starts at Current + 1, so
    // Current itself is never returned.
    if (!AtOrAbove(parts, Current < 0 ? 0 : static_cast<uint64_t>(Current) + 1, found)) return false;
  } else {
    // No bit lies below 0, so a Current of 0 or less has nothing before it.
    if (Current <= 0 || !AtOrBelow(parts, static_cast<uint64_t>(Current) - 1, found)) return false;
  }
  Number = static_cast<int64_t>(found);
  return true;
}

}  // namespace orrivane
