/*
 * Builds EKDXException messages that end in the native error code, formats templated messages with
 * a fallback for bad arguments, and raises the shared item-number and nil-pointer errors.
 */
#include "engine/foundation/base/KDXExcept.h"

namespace orrivane {

EKDXException::EKDXException(int32_t ErrorCode, const std::string& Msg)
    : Exception(Msg + Format(" - Native error: %.5d", {ErrorCode})), FNativeError(ErrorCode) {}

EKDXException::EKDXException(Preformatted, int32_t ErrorCode, std::string Message)
    : Exception(std::move(Message)), FNativeError(ErrorCode) {}

EKDXException EKDXException::CreateFmt(int32_t ErrorCode, std::string_view Fmt,
                                       std::initializer_list<FormatArg> Args) {
  std::string text;
  try {
    text = Format(Fmt, Args);
  } catch (const EFormatError&) {
    // A format failure does not hide the original error: the raw template is kept, with a note.
    text = std::string(Fmt) + " Arguments are invalid!";
  }
  // "%5d" right-aligns with blanks (42 appears as "   42"), unlike the constructor. The
  // Preformatted tag takes the finished text, so the suffix is added only once.
  return EKDXException(Preformatted{}, ErrorCode, text + Format(" - Native error: %5d", {ErrorCode}));
}

void RaiseInvalidItemNumber(int32_t ItemNo, int32_t ItemCount) {
  throw EKDXException::CreateFmt(10413, "Invalid item number - ItemNo = %d, ItemCount = %d", {ItemNo, ItemCount});
}

void RaiseNilPointer(int32_t Code) { throw EKDXException(Code, "Nil pointer occured"); }

}  // namespace orrivane
