// Unique names from a prefix and a GUID.
#include "engine/foundation/KDXUniqueName.h"

#include "platform/Guid.h"

namespace orrivane {

std::string MakeUniqueName(std::string_view Prefix) { return std::string(Prefix) + NewGuidText(); }

}  // namespace orrivane
