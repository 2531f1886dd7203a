// The SQL parameter list.
#include "engine/query/lexer/KDXSQLParams.h"

#include "platform/rtl/TextServices.h"

namespace orrivane {

TKDXSQLParam* TKDXSQLParams::GetItem(int32_t Index) const {
  // A negative or too large index gives null; nothing is raised.
  return Index >= 0 && Index < Count() ? FItems[Index].get() : nullptr;
}

TKDXSQLParam& TKDXSQLParams::Add() { return *FItems.emplace_back(std::make_unique<TKDXSQLParam>()); }

TKDXSQLParam* TKDXSQLParams::FindParam(std::string_view Name) const {
  // Upper-cased once here; each parameter's name is upper-cased at its compare, and the first
  // match in add order wins.
  const std::string wanted = UpperA(Name);
  for (const auto& item : FItems)
    if (UpperA(item->Name()) == wanted) return item.get();
  return nullptr;
}

}  // namespace orrivane
