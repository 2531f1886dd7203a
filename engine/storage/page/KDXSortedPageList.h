// TKDXSortedPageList: the pages of one cache list (the shared clean cache or
// one session's dirty pages), kept by ascending page number, each with a
// least-recently-used stamp. The list owns its pages: a page lives in exactly
// one list, and moving it between lists moves the ownership.
#pragma once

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

  // Inserts by page number with a fresh stamp; the page's List becomes this.
  TKDXPage* Add(std::unique_ptr<TKDXPage> Page);
  // Removes and destroys the page: 20165 on an empty list, 20166 when absent.
  void Delete(int32_t PageNo);
  // Removes the page and hands it over (nullptr when absent).
  std::unique_ptr<TKDXPage> Extract(int32_t PageNo);
  TKDXPage* Find(int32_t PageNo) const;
  int32_t IndexOf(int32_t PageNo) const;
  // A fresh stamp for the page: 20167 when absent.
  void Touch(const TKDXPage& Page);
  // Pages in increasing stamp order (least recently used first).
  std::vector<TKDXPage*> ByAge() const;
  void Clear() { FEntries.clear(); }
  int32_t Count() const { return static_cast<int32_t>(FEntries.size()); }
  TKDXPage* Items(int32_t Index) const { return FEntries[static_cast<size_t>(Index)].Page.get(); }

 private:
  struct Entry {
    int32_t PageNo;
    std::unique_ptr<TKDXPage> Page;
    int64_t Stamp;
  };
  std::vector<Entry> FEntries;  // ascending PageNo
  int64_t FClock = 0;           // last stamp given
};

}  // namespace orrivane
