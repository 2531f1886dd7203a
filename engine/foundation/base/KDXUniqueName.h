// Unique names for the engine's temporary tables, indexes, databases and
// columns: a fixed prefix ("TEMPORARY_TABLE_", "Expr", ...) and a new GUID.
#pragma once

#include <string>
#include <string_view>

namespace orrivane {

// Prefix + "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" of a new random GUID.
std::string MakeUniqueName(std::string_view Prefix);

}  // namespace orrivane
