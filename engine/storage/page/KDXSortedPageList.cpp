#include "engine/storage/page/KDXSortedPageList.h"

#include <algorithm>

#include "engine/foundation/base/KDXExcept.h"

namespace orrivane {

int32_t TKDXSortedPageList::IndexOf(int32_t PageNo) const {
  auto it = std::lower_bound(FEntries.begin(), FEntries.end(), PageNo,
                             [](const Entry& e, int32_t n) { return e.PageNo < n; });
  return it != FEntries.end() && it->PageNo == PageNo ? static_cast<int32_t>(it - FEntries.begin()) : -1;
}

TKDXPage* TKDXSortedPageList::Find(int32_t PageNo) const {
  int32_t i = IndexOf(PageNo);
  return i < 0 ? nullptr : FEntries[static_cast<size_t>(i)].Page.get();
}

void TKDXSortedPageList::LinkNewest(TKDXPage& Page) {
  Page.FOlder = FNewest;
  Page.FNewer = nullptr;
  (FNewest ? FNewest->FNewer : FOldest) = &Page;
  FNewest = &Page;
}

void TKDXSortedPageList::Unlink(TKDXPage& Page) {
  (Page.FOlder ? Page.FOlder->FNewer : FOldest) = Page.FNewer;
  (Page.FNewer ? Page.FNewer->FOlder : FNewest) = Page.FOlder;
  Page.FOlder = Page.FNewer = nullptr;
}

TKDXPage* TKDXSortedPageList::Add(std::unique_ptr<TKDXPage> Page) {
  int32_t no = Page->PageNo;
  auto it = std::lower_bound(FEntries.begin(), FEntries.end(), no,
                             [](const Entry& e, int32_t n) { return e.PageNo < n; });
  Page->FList = this;
  TKDXPage* raw = Page.get();
  FEntries.insert(it, Entry{no, std::move(Page)});
  LinkNewest(*raw);
  return raw;
}

std::unique_ptr<TKDXPage> TKDXSortedPageList::Extract(int32_t PageNo) {
  int32_t i = IndexOf(PageNo);
  if (i < 0) return nullptr;
  std::unique_ptr<TKDXPage> page = std::move(FEntries[static_cast<size_t>(i)].Page);
  FEntries.erase(FEntries.begin() + i);
  Unlink(*page);
  page->FList = nullptr;
  return page;
}

void TKDXSortedPageList::Delete(int32_t PageNo) {
  if (FEntries.empty()) throw EKDXException(20165, "TSortedPageList.Delete - no elements in array!");
  if (!Extract(PageNo))
    throw EKDXException::CreateFmt(20166, "TSortedPageList.Delete - element not found, key = %d, itemCount = %d",
                                   {PageNo, Count()});
}

void TKDXSortedPageList::Touch(TKDXPage& Page) {
  if (Page.FList != this) throw EKDXException(20167, "Page not found");
  Unlink(Page);
  LinkNewest(Page);
}

void TKDXSortedPageList::Clear() {
  FEntries.clear();
  FOldest = FNewest = nullptr;
}

}  // namespace orrivane
