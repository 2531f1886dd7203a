// New GUIDs in their text form, for names of temporary objects that must not
// collide across sessions and processes.
#pragma once

#include <string>

namespace orrivane {

// A random (version 4) GUID from the kernel's random source, as
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with upper-case hex digits.
// Raises EOSError when the random source fails.
std::string NewGuidText();

}  // namespace orrivane
