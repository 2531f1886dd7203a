// Start-up and shutdown of the engine's foundation: explicit calls, made once
// per process before any database is opened (programs call them from main,
// tests from their test main). Nothing of this runs in static constructors.
#pragma once

namespace orrivane {

// Prepares the process-wide state of the foundation in its fixed order.
void InitializeFoundation();
// Releases it in the reverse order; nothing may use the engine afterwards.
void FinalizeFoundation();

}  // namespace orrivane
