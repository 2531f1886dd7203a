// TKDXPageNoList: page numbers in the order they were added, as a session
// keeps the pages it added and the pages it asked to free. A commit takes
// them one at a time from the front and drops each number as its page is
// written or freed, so adding, taking the front and dropping a number cost
// constant time (amortized) however many numbers the list holds. A number may
// be added more than once; dropping it drops every occurrence.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace orrivane {

class TKDXPageNoList {
 public:
  void Add(int32_t PageNo);
  // Drops every occurrence of PageNo; nothing when it is absent.
  void Remove(int32_t PageNo);
  bool Contains(int32_t PageNo) const { return Find(PageNo) != nullptr; }
  bool Empty() const { return FLive == 0; }
  // Occurrences held.
  int32_t Count() const { return FLive; }
  // The earliest added number still held; the list must not be empty.
  int32_t Front() const;
  void Clear();
  // Calls Visit(PageNo) once for each number held, in no order.
  template <typename TVisit>
  void ForEachNumber(TVisit Visit) const {
    for (const Held& h : FTable)
      if (h.Count > 0) Visit(h.PageNo);
  }

 private:
  // An occurrence holds while its number is held in the same generation:
  // a number dropped and added again starts a new one, so the occurrences
  // before the drop stay dropped without being searched for.
  struct Slot {
    int32_t PageNo;
    uint32_t Generation;
  };
  // A number held, in an open-addressed table (linear probing) rather than
  // a node-based map: a session adds a number for every page it creates or
  // writes ahead, and a node allocated and freed for each was most of the
  // list's cost. Count 0 marks a free bucket.
  struct Held {
    int32_t PageNo;
    uint32_t Generation;
    int32_t Count;
  };
  bool Holds(const Slot& S) const;
  const Held* Find(int32_t PageNo) const;
  size_t HomeOf(int32_t PageNo) const;
  // Doubles the table (or makes its first one) and places the numbers again.
  void Grow();
  // Empties bucket At, moving later numbers of its probe run back so that
  // every number stays reachable from its home bucket without markers.
  void EraseAt(size_t At);
  // Drops the dropped occurrences' slots once they outnumber the held ones.
  void CompactIfSparse();

  std::vector<Slot> FSlots;
  mutable size_t FHead = 0;  // the slots before it are all dropped
  std::vector<Held> FTable;  // size 0 or a power of two, at most half full
  size_t FHeldCount = 0;     // numbers held (buckets in use)
  int32_t FLive = 0;
  uint32_t FNextGeneration = 0;
};

}  // namespace orrivane
