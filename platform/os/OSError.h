// EOSError: a failed operating-system call, raised where a stream or file
// operation has no coded error of its own to report it with.
#pragma once

#include <string>

#include "platform/rtl/Exception.h"

namespace orrivane {

// The system's text for an errno value (thread-safe).
std::string SystemErrorMessage(int Error);

class EOSError : public Exception {
 public:
  // Message: "System Error.  Code: <Code>.\r\n" + the system's text for Code.
  explicit EOSError(int Code);

  int ErrorCode() const noexcept { return FErrorCode; }

 private:
  int FErrorCode;
};

}  // namespace orrivane
