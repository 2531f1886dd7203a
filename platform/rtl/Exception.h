// The platform's exception class: the base of every error the engine and the
// programs raise. It carries one message text; derived classes add codes.
#pragma once

#include <exception>
#include <string>

namespace orrivane {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : FMessage(std::move(message)) {}

  // The message text, exactly as it was built.
  const std::string& Message() const noexcept { return FMessage; }
  const char* what() const noexcept override { return FMessage.c_str(); }

 protected:
  std::string FMessage;
};

// Raised by checked integer arithmetic when a result does not fit its type.
class EIntOverflow : public Exception {
 public:
  EIntOverflow() : Exception("Integer overflow") {}
};

// Raised by the formatter when arguments do not fit the format text.
class EFormatError : public Exception {
 public:
  using Exception::Exception;
};

// Raised when text or numbers cannot be read or encoded as the value asked
// for: a date that does not exist, digits that do not form a number.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace orrivane
