// EKDXException: the single exception class of the database engine.
//
// Every failure inside the engine is raised as an EKDXException with a
// five-digit native error code that belongs to the place that raised it; the
// message ends in " - Native error: " and the code. Callers tell failures
// apart by NativeError(), never by the text.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Format.h"

namespace orrivane {

class EKDXException : public Exception {
 public:
  // Message := Msg + " - Native error: " + code zero-padded to five digits.
  EKDXException(int32_t ErrorCode, const std::string& Msg);

  // Message := Fmt formatted with Args (or Fmt + " Arguments are invalid!"
  // when they do not fit) + " - Native error: " + code right-aligned in five
  // characters, padded with blanks.
  static EKDXException CreateFmt(int32_t ErrorCode, std::string_view Fmt, std::initializer_list<FormatArg> Args);

  int32_t NativeError() const noexcept { return FNativeError; }

 private:
  struct Preformatted {};
  EKDXException(Preformatted, int32_t ErrorCode, std::string Message);

  int32_t FNativeError;
};

// 10413 "Invalid item number - ItemNo = %d, ItemCount = %d": positional
// access past the end of an engine list, whichever layer the list lives in.
[[noreturn]] void RaiseInvalidItemNumber(int32_t ItemNo, int32_t ItemCount);

// "Nil pointer occured" under Code: an engine object was asked to work
// without a part it needs (a file, a buffer, a manager) that was never set.
[[noreturn]] void RaiseNilPointer(int32_t Code);

}  // namespace orrivane
