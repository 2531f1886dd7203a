// EDatabaseError: the errors of the dataset library, raised for misuse of a
// dataset, a field or a definition list (a closed dataset, a missing field, a
// value a field cannot take). They carry a message and no code; the engine's
// record-level errors derive from this class and add their own codes.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"

namespace orrivane {

class EDatabaseError : public Exception {
 public:
  using Exception::Exception;
};

// Raises EDatabaseError with Message.
[[noreturn]] inline void DatabaseError(std::string Message) { throw EDatabaseError(std::move(Message)); }

// Raises EDatabaseError with Fmt formatted by Format (platform/rtl/Format.h).
[[noreturn]] inline void DatabaseErrorFmt(std::string_view Fmt, std::initializer_list<FormatArg> Args) {
  throw EDatabaseError(Format(Fmt, Args));
}

// The silent exception: an operation a handler chose to abandon (a dataset
// error event answering daAbort). Callers that show errors pass it over.
class EAbort : public Exception {
 public:
  EAbort() : Exception("Operation aborted") {}
};

}  // namespace orrivane
