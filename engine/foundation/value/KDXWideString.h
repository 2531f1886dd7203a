// Wide (UTF-16) case mapping of the engine, used by the SQL functions UPPER
// and LOWER on wide values. Mapping is one code point to one code point, so
// the result always has the length of its argument. Wide compares go through
// CompareTextW (platform/TextServices.h), the process collator.
#pragma once

#include <string>
#include <string_view>

namespace orrivane {

// A new string: S with every character upper-cased (lower-cased).
std::u16string UpperCaseWide(std::u16string_view S);
std::u16string LowerCaseWide(std::u16string_view S);

}  // namespace orrivane
