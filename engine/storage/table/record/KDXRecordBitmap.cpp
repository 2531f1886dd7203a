#include "engine/storage/table/record/KDXRecordBitmap.h"

#include <cstdint>

#include <roaring/roaring64map.hh>

#include "engine/foundation/base/KDXExcept.h"

namespace orrivane {

struct TKDXRecordBitmap::TBits {
  Roaring64Map Set;
};

namespace {

// Finds set bits next to a number by seeking in the 32-bit bitmaps the set
// is made of: the cost of a step does not grow with the number of bits or
// containers before it, as a rank and select would.
class TBitSeek : public Roaring64MapSetBitForwardIterator {
 public:
  explicit TBitSeek(const Roaring64Map& Set) : Roaring64MapSetBitForwardIterator(Set, true) {}

  // The lowest set bit at or above X.
  bool AtOrAbove(uint64_t X, uint64_t& Found) {
    const uint32_t high = static_cast<uint32_t>(X >> 32);
    for (auto entry = p.lower_bound(high); entry != p.end(); ++entry) {
      roaring_init_iterator(&entry->second.roaring, &i);
      if (entry->first == high && !roaring_move_uint32_iterator_equalorlarger(&i, static_cast<uint32_t>(X))) continue;
      if (!i.has_value) continue;  // an emptied part
      Found = (static_cast<uint64_t>(entry->first) << 32) | i.current_value;
      return true;
    }
    return false;
  }
  // The highest set bit at or below X.
  bool AtOrBelow(uint64_t X, uint64_t& Found) {
    const uint32_t high = static_cast<uint32_t>(X >> 32);
    for (auto entry = p.upper_bound(high); entry != p.begin();) {
      --entry;
      const roaring_bitmap_t* part = &entry->second.roaring;
      if (entry->first == high) {
        roaring_init_iterator(part, &i);
        if (!roaring_move_uint32_iterator_equalorlarger(&i, static_cast<uint32_t>(X))) {
          roaring_init_iterator_last(part, &i);
        } else if (i.current_value != static_cast<uint32_t>(X)) {
          roaring_previous_uint32_iterator(&i);
        }
      } else {
        roaring_init_iterator_last(part, &i);
      }
      if (!i.has_value) continue;
      Found = (static_cast<uint64_t>(entry->first) << 32) | i.current_value;
      return true;
    }
    return false;
  }
};

}  // namespace

TKDXRecordBitmap::TKDXRecordBitmap(TKDXTableData* TableData) : FTableData(TableData), FBits(std::make_unique<TBits>()) {
  if (!TableData) RaiseNilPointer(10425);
}

TKDXRecordBitmap::~TKDXRecordBitmap() = default;

void TKDXRecordBitmap::Invalidate() {
  FBuilt = 0;
  FSize = 0;
  FBits->Set = Roaring64Map();
}

void TKDXRecordBitmap::Prepare(int32_t Counter, bool Ordered) {
  Invalidate();
  FChangeCounter = Counter;
  FIndexOrdered = Ordered ? 1 : 0;
}

void TKDXRecordBitmap::SetSize(int64_t Size) {
  if (Size < 0) Size = 0;
  TBitSeek seek(FBits->Set);
  uint64_t beyond = 0;
  while (seek.AtOrAbove(static_cast<uint64_t>(Size), beyond)) FBits->Set.remove(beyond);
  FSize = Size;
}

void TKDXRecordBitmap::UniteWith(const TKDXRecordBitmap& Other) {
  FBits->Set |= Other.FBits->Set;
  if (Other.FSize > FSize) FSize = Other.FSize;
}

bool TKDXRecordBitmap::IsSet(int64_t Number) const {
  return Number >= 0 && Number < FSize && FBits->Set.contains(static_cast<uint64_t>(Number));
}

void TKDXRecordBitmap::SetBit(int64_t Number, bool Value) {
  if (Number < 0) return;
  if (Number >= FSize) FSize = Number + 1;
  if (Value)
    FBits->Set.add(static_cast<uint64_t>(Number));
  else
    FBits->Set.remove(static_cast<uint64_t>(Number));
}

int64_t TKDXRecordBitmap::Count() const { return static_cast<int64_t>(FBits->Set.cardinality()); }

int64_t TKDXRecordBitmap::Rank(int64_t Number) const {
  if (Number < 0 || Number >= FSize) return -1;
  return static_cast<int64_t>(FBits->Set.rank(static_cast<uint64_t>(Number)));
}

bool TKDXRecordBitmap::Select(int64_t N, int64_t& Number) const {
  if (N < 1 || N > Count()) return false;
  uint64_t element = 0;
  if (!FBits->Set.select(static_cast<uint64_t>(N - 1), &element)) return false;
  Number = static_cast<int64_t>(element);
  return true;
}

bool TKDXRecordBitmap::FindNext(bool First, bool Forward, int64_t Current, int64_t& Number) const {
  // Not Roaring64Map::isEmpty: that copies every part of the set.
  TBitSeek seek(FBits->Set);
  uint64_t found = 0;
  if (First) {
    if (!(Forward ? seek.AtOrAbove(0, found) : seek.AtOrBelow(UINT64_MAX, found))) return false;
  } else if (Forward) {
    if (!seek.AtOrAbove(Current < 0 ? 0 : static_cast<uint64_t>(Current) + 1, found)) return false;
  } else {
    if (Current <= 0 || !seek.AtOrBelow(static_cast<uint64_t>(Current) - 1, found)) return false;
  }
  Number = static_cast<int64_t>(found);
  return true;
}

}  // namespace orrivane
