// Unique names from a prefix and a GUID.
#include "engine/foundation/base/KDXUniqueName.h"

#include "platform/os/Guid.h"

namespace orrivane {

std::string MakeUniqueName(std::string_view Prefix) { return std::string(Prefix) + NewGuidText(); }

}  // namespace orrivane
