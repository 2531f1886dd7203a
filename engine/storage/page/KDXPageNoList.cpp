#include "engine/storage/page/KDXPageNoList.h"

#include <algorithm>

namespace orrivane {

bool TKDXPageNoList::Holds(const Slot& S) const {
  auto it = FNumbers.find(S.PageNo);
  return it != FNumbers.end() && it->second.Generation == S.Generation;
}

void TKDXPageNoList::Add(int32_t PageNo) {
  auto [it, added] = FNumbers.try_emplace(PageNo, Held{FNextGeneration, 0});
  if (added) ++FNextGeneration;
  ++it->second.Count;
  ++FLive;
  FSlots.push_back(Slot{PageNo, it->second.Generation});
}

void TKDXPageNoList::Remove(int32_t PageNo) {
  auto it = FNumbers.find(PageNo);
  if (it == FNumbers.end()) return;
  FLive -= it->second.Count;
  FNumbers.erase(it);
  CompactIfSparse();
}

int32_t TKDXPageNoList::Front() const {
  while (!Holds(FSlots[FHead])) ++FHead;
  return FSlots[FHead].PageNo;
}

void TKDXPageNoList::Clear() {
  FSlots.clear();
  FHead = 0;
  FNumbers.clear();
  FLive = 0;
}

void TKDXPageNoList::CompactIfSparse() {
  if (FLive == 0) {
    Clear();
    return;
  }
  if (FSlots.size() - FHead <= 2 * static_cast<size_t>(FLive) + 16) return;
  std::erase_if(FSlots, [this](const Slot& S) { return !Holds(S); });
  FHead = 0;
}

}  // namespace orrivane
