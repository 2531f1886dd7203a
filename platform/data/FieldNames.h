// Field and index names as the dataset library handles them: two names are
// the same name when they are equal ignoring case (the text services' case
// mapping), and a list of names is one text with the names separated by ';'.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orrivane {

// True when A and B are equal after both are upper-cased.
bool SameName(std::string_view A, std::string_view B);

// The names of a ';'-separated list, each trimmed of blanks; empty names
// (";;", a trailing ';') are left out, so "a; b;" gives {"a", "b"}.
std::vector<std::string> SplitNames(std::string_view List);

// The items of a ';'-separated list, each trimmed of blanks, with empty
// items kept where they stand between separators ("10;;30" gives three);
// an empty list and the end after a trailing ';' give no item.
std::vector<std::string> SplitNameItems(std::string_view List);

}  // namespace orrivane
