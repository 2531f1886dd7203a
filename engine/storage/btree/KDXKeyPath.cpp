/*
 * Keeps the position of one entry as a fixed-size stack of levels, each holding a page number, an
 * entry number and that page's entry count, from the root down. It converts the position to a
 * fraction of the tree for estimates, and to and from a mixed-radix number. ComparePaths orders
 * two positions in one tree.
 */
#include "engine/storage/btree/KDXKeyPath.h"

#include "engine/foundation/base/KDXExcept.h"
#include "platform/rtl/CheckedMath.h"

namespace orrivane {

void TKDXKeyPath::Push(int32_t PageNo, int32_t EntryNo, int32_t EntryCount) {
  // The stack holds MaxLevels levels; pushing beyond them raises 20069.
  if (FCurrentLevel >= MaxLevels) throw EKDXException(20069, "Index error: invalid position");
  FLevels[FCurrentLevel] = {PageNo, EntryNo, EntryCount};
  ++FCurrentLevel;
  ++FLevelCount;
}

void TKDXKeyPath::Pop() {
  // Popping an empty path changes nothing.
  if (FLevelCount > 0) --FLevelCount;
  if (FCurrentLevel > 0) --FCurrentLevel;
}

bool TKDXKeyPath::ContainsPage(int32_t PageNo) const {
  for (int32_t i = 0; i < FLevelCount; ++i)
    if (FLevels[i].PageNo == PageNo) return true;
  return false;
}

bool TKDXKeyPath::SameLevels(const TKDXKeyPath& Other) const {
  if (FLevelCount != Other.FLevelCount) return false;
  for (int32_t i = 0; i < FLevelCount; ++i) {
    const TKDXKeyPathLevel &a = FLevels[i], &b = Other.FLevels[i];
    if (a.PageNo != b.PageNo || a.EntryNo != b.EntryNo || a.EntryCount != b.EntryCount) return false;
  }
  return true;
}

double TKDXKeyPath::ToFraction() const {
  double value = 0, weight = 1;
  // Works up from the leaf, weighting each EntryNo by the product of the counts below it. Example:
  // root entry 1 of 4 and leaf entry 2 of 10 give 12/40 = 0.3. A count of 0 counts as 1, so the
  // weight never becomes 0.
  for (int32_t i = FLevelCount - 1; i >= 0; --i) {
    value += FLevels[i].EntryNo * weight;
    weight *= FLevels[i].EntryCount > 0 ? FLevels[i].EntryCount : 1;
  }
  return value / weight;
}

int64_t TKDXKeyPath::ToNumber(int32_t MaxEntries) const {
  int64_t number = 0, weight = 1;
  for (int32_t i = FLevelCount - 1; i >= 0; --i) {
    // Each digit is EntryNo + 1, so 0 stands for an empty path. Example: MaxEntries 9, root entry
    // 1 and leaf entry 2 give 2*10 + 3 = 23. Overflow is caught by the checked math.
    number = CheckedAdd(number, CheckedMul(static_cast<int64_t>(FLevels[i].EntryNo) + 1, weight));
    if (i > 0) weight = CheckedMul(weight, static_cast<int64_t>(MaxEntries) + 1);
  }
  return number;
}

void TKDXKeyPath::FromNumber(int64_t Number, int32_t MaxEntries) {
  Clear();
  int64_t base = static_cast<int64_t>(MaxEntries) + 1;
  int32_t digits[MaxLevels];
  int32_t count = 0;
  // Decoding 23 with base 10 yields digits 3 and 2, pushed as root entry 1, then leaf entry 2,
  // with page -1 and count 0. At most MaxLevels digits are read.
  while (Number > 0 && count < MaxLevels) {
    digits[count++] = static_cast<int32_t>(Number % base);
    Number /= base;
  }
  for (int32_t i = count - 1; i >= 0; --i) Push(-1, digits[i] - 1, 0);
}

int32_t ComparePaths(const TKDXKeyPath& P1, const TKDXKeyPath& P2) {
  if (P1.LevelCount() != P2.LevelCount()) throw EKDXException(20051, "Invalid index key path");
  // Paths share their pages down to the first level whose entries differ;
  // below it they lie in different subtrees.
  for (int32_t i = 0; i < P1.LevelCount(); ++i) {
    // A different page at a level above the first differing entry means the paths are not from the
    // same tree; this raises 20052.
    if (P1.Levels()[i].PageNo != P2.Levels()[i].PageNo) throw EKDXException(20052, "Invalid index key path");
    if (P1.Levels()[i].EntryNo != P2.Levels()[i].EntryNo)
      return P1.Levels()[i].EntryNo < P2.Levels()[i].EntryNo ? -1 : 1;
  }
  return 0;
}

}  // namespace orrivane
