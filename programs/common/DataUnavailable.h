// The refusal of help database routines that the engine cannot serve yet
// (its dataset components are not built): one error text for both programs.
#pragma once

namespace orrivane::programs {

// Raises an orrivane::Exception "<Routine>: the help database is not
// available in this build (the dataset components are missing)".
[[noreturn]] void RaiseDataUnavailable(const char* Routine);

}  // namespace orrivane::programs
