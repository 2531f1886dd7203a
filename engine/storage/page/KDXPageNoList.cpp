/*
 * Keeps page numbers in add order. Add appends a (number, generation) slot to FSlots and counts
 * the number in a linear-probing table, whose bucket carries the generation the number was first
 * added in. Remove empties that bucket, so the number's slots stop matching in Holds without being
 * searched for. Front skips such slots from FHead on, and CompactIfSparse erases them once they
 * pile up.
 */
#include "engine/storage/page/KDXPageNoList.h"

#include <algorithm>
#include <utility>

namespace orrivane {

namespace {
constexpr size_t FirstTableSize = 16;
}  // namespace

size_t TKDXPageNoList::HomeOf(int32_t PageNo) const {
  // Multiplicative hashing: page numbers come in runs, which the multiplier
  // spreads over the table.
  const uint32_t h = static_cast<uint32_t>(PageNo) * 0x9E3779B1u;
  // The table size is a power of two, so the mask keeps the low bits: with 16 buckets, page 1
  // lands in bucket 1.
  return static_cast<size_t>(h) & (FTable.size() - 1);
}

const TKDXPageNoList::Held* TKDXPageNoList::Find(int32_t PageNo) const {
  if (FTable.empty()) return nullptr;
  const size_t mask = FTable.size() - 1;
  for (size_t i = HomeOf(PageNo);; i = (i + 1) & mask) {
    const Held& h = FTable[i];
    // The table stays at most half full, so a free bucket ends the search for an absent number.
    if (h.Count == 0) return nullptr;
    if (h.PageNo == PageNo) return &h;
  }
}

bool TKDXPageNoList::Holds(const Slot& S) const {
  const Held* h = Find(S.PageNo);
  return h && h->Generation == S.Generation;
}

void TKDXPageNoList::Grow() {
  const size_t size = std::max(FirstTableSize, FTable.size() * 2);
  std::vector<Held> old = std::exchange(FTable, std::vector<Held>(size));
  const size_t mask = FTable.size() - 1;
  for (const Held& h : old) {
    if (h.Count == 0) continue;
    size_t i = HomeOf(h.PageNo);
    while (FTable[i].Count != 0) i = (i + 1) & mask;
    FTable[i] = h;
  }
}

void TKDXPageNoList::Add(int32_t PageNo) {
  // Grows before a number could fill more than half the buckets: with 16 buckets and 8 numbers
  // held, the next Add doubles the table to 32.
  if (2 * (FHeldCount + 1) > FTable.size()) Grow();
  const size_t mask = FTable.size() - 1;
  size_t i = HomeOf(PageNo);
  while (FTable[i].Count != 0 && FTable[i].PageNo != PageNo) i = (i + 1) & mask;
  Held& h = FTable[i];
  if (h.Count == 0) {
    h = Held{PageNo, FNextGeneration++, 0};
    ++FHeldCount;
  }
  ++h.Count;
  ++FLive;
  FSlots.push_back(Slot{PageNo, h.Generation});
}

void TKDXPageNoList::EraseAt(size_t At) {
  const size_t mask = FTable.size() - 1;
  size_t hole = At;
  for (size_t i = (hole + 1) & mask; FTable[i].Count != 0; i = (i + 1) & mask) {
    // A number may fill the hole when its home does not lie after the hole
    // on its way to where it sits (cyclically): then it is still found.
    const size_t home = HomeOf(FTable[i].PageNo);
    if (((i - home) & mask) >= ((i - hole) & mask)) {
      FTable[hole] = FTable[i];
      hole = i;
    }
  }
  FTable[hole].Count = 0;
  --FHeldCount;
}

void TKDXPageNoList::Remove(int32_t PageNo) {
  const Held* h = Find(PageNo);
  if (!h) return;
  FLive -= h->Count;
  EraseAt(static_cast<size_t>(h - FTable.data()));
  CompactIfSparse();
}

int32_t TKDXPageNoList::Front() const {
  while (!Holds(FSlots[FHead])) ++FHead;
  return FSlots[FHead].PageNo;
}

void TKDXPageNoList::Clear() {
  FSlots.clear();
  FHead = 0;
  FTable.clear();
  FHeldCount = 0;
  FLive = 0;
}

void TKDXPageNoList::CompactIfSparse() {
  if (FLive == 0) {
    Clear();
    return;
  }
  // Dropped slots stay until those past FHead exceed twice the live count plus 16: with 3 live
  // occurrences, up to 22 slots are kept.
  if (FSlots.size() - FHead <= 2 * static_cast<size_t>(FLive) + 16) return;
  std::erase_if(FSlots, [this](const Slot& S) { return !Holds(S); });
  FHead = 0;
}

}  // namespace orrivane
