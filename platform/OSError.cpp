/*
 * Builds the system error exception from an errno code and its text.
 */
#include "platform/OSError.h"

#include <cstring>
#include <string>

namespace orrivane {

EOSError::EOSError(int Code)
    : Exception("System Error.  Code: " + std::to_string(Code) + ".\r\n" + std::strerror(Code)), FErrorCode(Code) {}

}  // namespace orrivane
