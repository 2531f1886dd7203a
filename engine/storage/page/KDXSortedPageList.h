// TKDXSortedPageList: the pages of one cache list (the shared clean cache or
// one session's dirty pages), kept by ascending page number for lookup, and
// in order of use for eviction. The list owns its pages: a page lives in
// exactly one list, and moving it between lists moves the ownership.
//
// The order of use is a doubly linked list threaded through the pages
// themselves (least recently used first): adding, touching, removing and
// finding the least recently used page take constant time, whatever the
// number of pages cached.
//
// Removing a page leaves its entry behind as an empty slot that keeps its
// number, so that a removal costs a binary search, not a shift of the
// entries after it. An added page takes over an empty slot next to its
// place (a cache that evicts the page it will read next, as a scan larger
// than the cache does, refills the very slot); the slots are squeezed out
// when they outnumber the pages, or before Items is read by position unless
// every empty slot lies before the first page (as when the pages leave in
// ascending order, the way a commit writes them): then positions count from
// the first page, and taking the pages one by one from the front costs no
// shift of the others.
//
// Find remembers the pages it found last, one per low bits of the page
// number: the steps of a walk ask for the same few pages (an index leaf, a
// record page) again and again, and get them without a search while they
// stay in the list. An append with a BLOB asks for several (the leaves of
// its indexes and of the page indexes, the record page, the BLOB page):
// with four slots they pushed one another out, and each miss costs a
// binary search. A descent of an index and the record pages it leads to
// come back to a few hundred pages (the nodes, the leaves and record pages
// a join or a list of keys visits in turn): with 256 slots the numbers of
// such a working set, mostly runs of neighbours, rarely share a slot, so a
// cached page is found in one look.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/page/KDXPage.h"

namespace orrivane {

class TKDXSortedPageList {
 public:
  TKDXSortedPageList() = default;
  TKDXSortedPageList(const TKDXSortedPageList&) = delete;
  TKDXSortedPageList& operator=(const TKDXSortedPageList&) = delete;

  // Inserts by page number as the most recently used page; the page's List
  // becomes this.
  TKDXPage* Add(std::unique_ptr<TKDXPage> Page);
  // Removes and destroys the page: 20165 on an empty list, 20166 when absent.
  void Delete(int32_t PageNo);
  // Removes the page and hands it over (nullptr when absent).
  std::unique_ptr<TKDXPage> Extract(int32_t PageNo);
  TKDXPage* Find(int32_t PageNo) const;
  int32_t IndexOf(int32_t PageNo) const;
  // Makes the page the most recently used: 20167 when it is not in the list.
  void Touch(TKDXPage& Page);
  // Makes the page the least recently used, the first to go: 20167 when it
  // is not in the list.
  void MakeOldest(TKDXPage& Page);
  // The least recently used page (nullptr for an empty list), and the page
  // used next after Page (nullptr after the most recent one).
  TKDXPage* Oldest() const { return FOldest; }
  static TKDXPage* Newer(const TKDXPage& Page) { return Page.FNewer; }
  void Clear();
  int32_t Count() const { return static_cast<int32_t>(FEntries.size()) - FEmpty; }
  // The page at Index in ascending page order.
  TKDXPage* Items(int32_t Index) const;

 private:
  struct Entry {
    int32_t PageNo;
    std::unique_ptr<TKDXPage> Page;  // empty for a removed page's slot
  };
  // The first entry whose number is PageNo or above.
  std::vector<Entry>::iterator LowerBound(int32_t PageNo) const;
  // Drops the empty slots.
  void Squeeze() const;
  // Squeeze, unless every empty slot is one of the FHead leading ones.
  void SqueezeBehindHead() const;
  void LinkNewest(TKDXPage& Page);
  void LinkOldest(TKDXPage& Page);
  void Unlink(TKDXPage& Page);

  // Ascending PageNo, with empty slots; squeezed by const readers too.
  mutable std::vector<Entry> FEntries;
  mutable int32_t FEmpty = 0;  // empty slots in FEntries
  // The first FHead entries are empty slots (there may be more elsewhere).
  mutable int32_t FHead = 0;
  // The pages Find found last, at PageNo mod RecentCount; each is forgotten
  // when it leaves the list.
  static constexpr int32_t RecentCount = 256;
  mutable std::array<TKDXPage*, RecentCount> FRecent{};
  TKDXPage* FOldest = nullptr;  // ends of the order of use
  TKDXPage* FNewest = nullptr;
};

}  // namespace orrivane
