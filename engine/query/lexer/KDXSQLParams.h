// TKDXSQLParams: the named, typed values that an SQL text refers to as
// ":name" or "?".
//
// The query component fills the list before a run; the lexer copies each
// referenced value into its token when it is made, so the list may change or
// go away afterwards without reaching the tokens.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/foundation/value/KDXVariant.h"

namespace orrivane {

class TKDXSQLParams {
 public:
  TKDXSQLParams() = default;
  TKDXSQLParams(const TKDXSQLParams&) = delete;
  TKDXSQLParams& operator=(const TKDXSQLParams&) = delete;

  int32_t Count() const { return static_cast<int32_t>(FItems.size()); }
  // The parameter at a 0-based index; null when there is none.
  TKDXSQLParam* GetItem(int32_t Index) const;
  // Appends an untyped, NULL parameter with an empty name; the list owns it.
  TKDXSQLParam& Add();
  // Frees every parameter.
  void Clear() { FItems.clear(); }
  // The first parameter whose name equals Name after both are upper-cased
  // (by character, beyond ASCII too); null when there is none.
  TKDXSQLParam* FindParam(std::string_view Name) const;

 private:
  std::vector<std::unique_ptr<TKDXSQLParam>> FItems;  // in the order added
};

}  // namespace orrivane
