// Refusal of help database routines the engine cannot serve yet.
#include "programs/common/DataUnavailable.h"

#include <string>

#include "platform/rtl/Exception.h"

namespace orrivane::programs {

void RaiseDataUnavailable(const char* Routine) {
  throw Exception(std::string(Routine) +
                  ": the help database is not available in this build (the dataset components are missing)");
}

}  // namespace orrivane::programs
