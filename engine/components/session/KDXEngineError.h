// EKDXEngineError: the failure of a dataset's record operation (insert,
// edit, post, cancel, delete), raised from the engine cursor's result code
// (-1 to -13; KDXCursorResult.h). Its message is "Kadexo Engine Error # ",
// the code in decimal, a space and the code's text; code -8 (a post that
// failed on an engine error) carries the text it is given, an unknown code
// an empty text.
#pragma once

#include <cstdint>
#include <string>

#include "platform/data/DatabaseError.h"

namespace orrivane {

class EKDXEngineError : public EDatabaseError {
 public:
  EKDXEngineError(int32_t ErrorCode, const std::string& Text);

  int32_t ErrorCode() const { return FErrorCode; }
  const std::string& ErrorText() const { return FErrorText; }

 private:
  int32_t FErrorCode;
  std::string FErrorText;
};

// Raises EKDXEngineError(Code, Text).
[[noreturn]] void RaiseEngineError(int32_t Code, const std::string& Text);
// Raises EKDXEngineError(Code, Text) unless Code is 0 (success).
void CheckEngineResult(int32_t Code, const std::string& Text);

}  // namespace orrivane
