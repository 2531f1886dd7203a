// How much physical memory the process can still use: MemAvailable from
// /proc/meminfo, capped by the control group's limit when one is set.
#pragma once

#include <cstdint>

namespace orrivane {

// Bytes; 0 when nothing can be read.
int64_t AvailablePhysicalMemory();

}  // namespace orrivane
