// The message of the EDatabaseError a call raises ("" when none), so that
// error-path tests compare exact texts in one table row.
#pragma once

#include <functional>
#include <string>

#include "platform/data/DatabaseError.h"

namespace orrivane {

inline std::string DatabaseErrorOf(const std::function<void()>& Call) {
  try {
    Call();
  } catch (const EDatabaseError& e) {
    return e.Message();
  }
  return std::string();
}

}  // namespace orrivane
