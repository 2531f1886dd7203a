/*
 * Owns pages in a vector sorted by page number and searched by binary search, with an age order
 * from FOldest to FNewest linked through the pages themselves. Extract leaves an empty entry in
 * place instead of shifting the vector. FEmpty counts those entries, and FHead marks the first
 * entry past the empty ones in front, so index access adds FHead instead of squeezing. Add reuses
 * a nearby empty entry when it can. FRecent caches lookups by page number modulo RecentCount.
 */
#include "engine/storage/page/KDXSortedPageList.h"

#include <algorithm>

#include "engine/foundation/base/KDXExcept.h"

namespace orrivane {

std::vector<TKDXSortedPageList::Entry>::iterator TKDXSortedPageList::LowerBound(int32_t PageNo) const {
  return std::lower_bound(FEntries.begin(), FEntries.end(), PageNo,
                          [](const Entry& e, int32_t n) { return e.PageNo < n; });
}

void TKDXSortedPageList::Squeeze() const {
  if (FEmpty == 0) return;
  std::erase_if(FEntries, [](const Entry& e) { return !e.Page; });
  FEmpty = 0;
  FHead = 0;
}

void TKDXSortedPageList::SqueezeBehindHead() const {
  // When FEmpty equals FHead, the empty entries are exactly those before FHead, so indices counted
  // from FHead stay right without a squeeze.
  if (FEmpty != FHead) Squeeze();
}

int32_t TKDXSortedPageList::IndexOf(int32_t PageNo) const {
  SqueezeBehindHead();
  auto it = LowerBound(PageNo);
  return it != FEntries.end() && it->PageNo == PageNo && it->Page ? static_cast<int32_t>(it - FEntries.begin()) - FHead
                                                                  : -1;
}

TKDXPage* TKDXSortedPageList::Find(int32_t PageNo) const {
  // The cache is checked before the binary search. Extract clears the cached pointer to the page
  // it takes out, so no pointer to that page is left behind.
  TKDXPage*& recent = FRecent[static_cast<uint32_t>(PageNo) % RecentCount];
  if (recent && recent->PageNo() == PageNo) return recent;
  auto it = LowerBound(PageNo);
  if (it == FEntries.end() || it->PageNo != PageNo || !it->Page) return nullptr;
  recent = it->Page.get();
  return recent;
}

TKDXPage* TKDXSortedPageList::Items(int32_t Index) const {
  SqueezeBehindHead();
  return FEntries[static_cast<size_t>(FHead + Index)].Page.get();
}

void TKDXSortedPageList::LinkNewest(TKDXPage& Page) {
  Page.FOlder = FNewest;
  Page.FNewer = nullptr;
  (FNewest ? FNewest->FNewer : FOldest) = &Page;
  FNewest = &Page;
}

void TKDXSortedPageList::LinkOldest(TKDXPage& Page) {
  Page.FNewer = FOldest;
  Page.FOlder = nullptr;
  (FOldest ? FOldest->FOlder : FNewest) = &Page;
  FOldest = &Page;
}

void TKDXSortedPageList::Unlink(TKDXPage& Page) {
  (Page.FOlder ? Page.FOlder->FNewer : FOldest) = Page.FNewer;
  (Page.FNewer ? Page.FNewer->FOlder : FNewest) = Page.FOlder;
  Page.FOlder = Page.FNewer = nullptr;
}

TKDXPage* TKDXSortedPageList::Add(std::unique_ptr<TKDXPage> Page) {
  const int32_t no = Page->PageNo();
  auto it = LowerBound(no);
  Page->FList = this;
  TKDXPage* raw = Page.get();
  // An empty slot near the place takes the new number, the entries between
  // moving one slot towards it, so that the order holds without shifting
  // the whole tail (a walk evicts the page it read two steps before).
  constexpr ptrdiff_t Near = 8;
  const ptrdiff_t at = it - FEntries.begin(), count = static_cast<ptrdiff_t>(FEntries.size());
  ptrdiff_t slot = -1;
  // Looks outward from at, right side first: with at 5 and entry 3 empty, d=0 checks 5 then 4, and
  // d=1 checks 6 then 3, so slot is 3.
  for (ptrdiff_t d = 0; d < Near && slot < 0; ++d) {
    if (at + d < count && !FEntries[at + d].Page) slot = at + d;
    else if (at - 1 - d >= 0 && !FEntries[at - 1 - d].Page) slot = at - 1 - d;
  }
  // The slots below the lowest one this moves keep what they held.
  FHead = std::min(FHead, static_cast<int32_t>(slot >= 0 ? std::min(slot, at) : at));
  // The empty slot is at or after at: the entries from at up to the slot move up one, and the new
  // page takes at.
  if (slot >= at) {
    std::move_backward(FEntries.begin() + at, FEntries.begin() + slot, FEntries.begin() + slot + 1);
    FEntries[at] = Entry{no, std::move(Page)};
    --FEmpty;
  } else if (slot >= 0) {
    // The empty slot is below: the entries between it and at move down one, and the new page takes
    // at-1, which still follows every smaller number.
    std::move(FEntries.begin() + slot + 1, FEntries.begin() + at, FEntries.begin() + slot);
    FEntries[at - 1] = Entry{no, std::move(Page)};
    --FEmpty;
  } else {
    FEntries.insert(it, Entry{no, std::move(Page)});
  }
  LinkNewest(*raw);
  return raw;
}

std::unique_ptr<TKDXPage> TKDXSortedPageList::Extract(int32_t PageNo) {
  auto it = LowerBound(PageNo);
  if (it == FEntries.end() || it->PageNo != PageNo || !it->Page) return nullptr;
  std::unique_ptr<TKDXPage> page = std::move(it->Page);
  if (TKDXPage*& recent = FRecent[static_cast<uint32_t>(PageNo) % RecentCount]; recent == page.get()) recent = nullptr;
  ++FEmpty;
  // Taking the entry at FHead moves FHead past the run of empty entries after it, so they all stay
  // in front.
  if (it - FEntries.begin() == FHead)
    while (FHead < static_cast<int32_t>(FEntries.size()) && !FEntries[static_cast<size_t>(FHead)].Page) ++FHead;
  Unlink(*page);
  page->FList = nullptr;
  // Once the empty entries outnumber Count(), they are erased in one pass.
  if (FEmpty > Count()) Squeeze();
  return page;
}

void TKDXSortedPageList::Delete(int32_t PageNo) {
  // Error 20165 on an empty list, 20166 when the number is not held.
  if (Count() == 0) throw EKDXException(20165, "TSortedPageList.Delete - no elements in array!");
  if (!Extract(PageNo))
    throw EKDXException::CreateFmt(20166, "TSortedPageList.Delete - element not found, key = %d, itemCount = %d",
                                   {PageNo, Count()});
}

void TKDXSortedPageList::Touch(TKDXPage& Page) {
  // FList is set by Add and cleared by Extract, so a page of another list, or of none, is refused
  // with 20167.
  if (Page.FList != this) throw EKDXException(20167, "Page not found");
  Unlink(Page);
  LinkNewest(Page);
}

void TKDXSortedPageList::MakeOldest(TKDXPage& Page) {
  if (Page.FList != this) throw EKDXException(20167, "Page not found");
  Unlink(Page);
  LinkOldest(Page);
}

void TKDXSortedPageList::Clear() {
  FEntries.clear();
  FEmpty = 0;
  FHead = 0;
  FRecent.fill(nullptr);
  FOldest = FNewest = nullptr;
}

}  // namespace orrivane
