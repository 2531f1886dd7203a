// Name comparison and name lists of the dataset library.
#include "platform/data/FieldNames.h"

#include "platform/rtl/TextServices.h"

namespace orrivane {

bool SameName(std::string_view A, std::string_view B) { return SameTextA(A, B); }

std::vector<std::string> SplitNameItems(std::string_view List) {
  std::vector<std::string> items;
  size_t start = 0;
  // A trailing ';' moves start to the end and adds no item; an empty list adds none.
  while (start < List.size()) {
    size_t end = List.find(';', start);
    if (end == std::string_view::npos) end = List.size();
    std::string_view item = List.substr(start, end - start);
    while (!item.empty() && (item.front() == ' ' || item.front() == '\t')) item.remove_prefix(1);
    while (!item.empty() && (item.back() == ' ' || item.back() == '\t')) item.remove_suffix(1);
    items.emplace_back(item);
    // The +1 skips the separator, so "10;;30" gives "10", "" and "30".
    start = end + 1;
  }
  return items;
}

std::vector<std::string> SplitNames(std::string_view List) {
  std::vector<std::string> names = SplitNameItems(List);
  // Blank items, including those left empty by trimming, are removed.
  std::erase_if(names, [](const std::string& Name) { return Name.empty(); });
  return names;
}

}  // namespace orrivane
