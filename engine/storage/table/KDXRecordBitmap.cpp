/*
 * Holds a set of record numbers in a 64-bit Roaring bitmap behind a private struct, with a logical
 * size FSize that IsSet and Rank check. SetBit grows FSize to cover any number it touches, and
 * SetSize shrinks it. Rank, Select and FindNext convert between record numbers and their 1-based
 * positions among the set bits.
 */
#include "engine/storage/table/KDXRecordBitmap.h"

#include <roaring/roaring64map.hh>

#include "engine/foundation/base/KDXExcept.h"

namespace orrivane {

struct TKDXRecordBitmap::TBits {
  Roaring64Map Set;
};

TKDXRecordBitmap::TKDXRecordBitmap(TKDXTableData* TableData) : FTableData(TableData), FBits(std::make_unique<TBits>()) {
  if (!TableData) throw EKDXException(10425, "Nil pointer occured");
}

TKDXRecordBitmap::~TKDXRecordBitmap() = default;

void TKDXRecordBitmap::Invalidate() {
  Built = 0;
  FSize = 0;
  FBits->Set = Roaring64Map();
}

void TKDXRecordBitmap::Prepare(int32_t Counter, bool Ordered) {
  Invalidate();
  ChangeCounter = Counter;
  IndexOrdered = Ordered ? 1 : 0;
}

void TKDXRecordBitmap::SetSize(int64_t Size) {
  if (Size < 0) Size = 0;
  // Drops the largest element while it lies at or past Size, so that no set bit lies at or past
  // FSize.
  while (!FBits->Set.isEmpty() && static_cast<int64_t>(FBits->Set.maximum()) >= Size)
    FBits->Set.remove(FBits->Set.maximum());
  FSize = Size;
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

// Counts the set bits at or below Number: with bits {2, 5, 9}, Rank(5) is 2 and Rank(6) is also 2.
int64_t TKDXRecordBitmap::Rank(int64_t Number) const {
  if (Number < 0 || Number >= FSize) return -1;
  return static_cast<int64_t>(FBits->Set.rank(static_cast<uint64_t>(Number)));
}

// N is 1-based and undoes Rank on set bits: with {2, 5, 9}, N = 2 gives 5.
bool TKDXRecordBitmap::Select(int64_t N, int64_t& Number) const {
  if (N < 1 || N > Count()) return false;
  uint64_t element = 0;
  if (!FBits->Set.select(static_cast<uint64_t>(N - 1), &element)) return false;
  Number = static_cast<int64_t>(element);
  return true;
}

bool TKDXRecordBitmap::FindNext(bool First, bool Forward, int64_t Current, int64_t& Number) const {
  const auto& set = FBits->Set;
  if (set.isEmpty()) return false;
  if (First) {
    Number = static_cast<int64_t>(Forward ? set.minimum() : set.maximum());
    return true;
  }
  if (Forward) {
    if (Current < -1) Current = -1;
    // The rank of Current tells how many set bits lie at or below it.
    uint64_t below = Current < 0 ? 0 : set.rank(static_cast<uint64_t>(Current));
    // Otherwise select(below) is the first set bit above Current: with {2, 5, 9} and Current 5,
    // below is 2 and selects 9.
    if (below >= set.cardinality()) return false;
    uint64_t element = 0;
    set.select(below, &element);
    Number = static_cast<int64_t>(element);
    return true;
  }
  // Backward, the rank of Current - 1 counts the bits below Current and the last of them is the
  // answer: Current 9 gives 2 and selects 5.
  if (Current <= 0) return false;
  uint64_t atOrBelow = set.rank(static_cast<uint64_t>(Current - 1));
  if (atOrBelow == 0) return false;
  uint64_t element = 0;
  set.select(atOrBelow - 1, &element);
  Number = static_cast<int64_t>(element);
  return true;
}

}  // namespace orrivane
