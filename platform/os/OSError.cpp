#include "platform/os/OSError.h"

#include <cstring>
#include <string>

namespace orrivane {

std::string SystemErrorMessage(int Error) {
  char buffer[256];
  // The GNU variant returns the text, which may or may not be in buffer.
  const char* text = strerror_r(Error, buffer, sizeof buffer);
  return text;
}

EOSError::EOSError(int Code)
    : Exception("System Error.  Code: " + std::to_string(Code) + ".\r\n" + SystemErrorMessage(Code)), FErrorCode(Code) {}

}  // namespace orrivane
