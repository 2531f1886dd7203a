/*
 * Starts the process memory manager on initialization and stops it on finalization.
 */
#include "engine/foundation/KDXFoundation.h"

#include "engine/foundation/KDXMemory.h"

namespace orrivane {

void InitializeFoundation() { StartMemoryManager(); }

void FinalizeFoundation() { StopMemoryManager(); }

}  // namespace orrivane
