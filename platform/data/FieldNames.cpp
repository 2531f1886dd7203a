// Name comparison and name lists of the dataset library.
#include "platform/data/FieldNames.h"

#include "platform/rtl/TextServices.h"

namespace orrivane {

bool SameName(std::string_view A, std::string_view B) { return UpperA(A) == UpperA(B); }

std::vector<std::string> SplitNames(std::string_view List) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= List.size()) {
    size_t end = List.find(';', start);
    if (end == std::string_view::npos) end = List.size();
    std::string_view name = List.substr(start, end - start);
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    if (!name.empty()) names.emplace_back(name);
    start = end + 1;
  }
  return names;
}

}  // namespace orrivane
