// Captures the code and message of the EKDXException a call raises, so that
// error-path tests compare both in one table row.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/foundation/base/KDXExcept.h"

namespace orrivane {

struct Raised {
  int32_t Code = 0;  // 0 when nothing was raised
  std::string Message;
  bool operator==(const Raised&) const = default;
};

inline Raised RaisedBy(const std::function<void()>& Call) {
  try {
    Call();
  } catch (const EKDXException& e) {
    return {e.NativeError(), e.Message()};
  }
  return {};
}

inline std::ostream& operator<<(std::ostream& Out, const Raised& R) { return Out << R.Code << " \"" << R.Message << "\""; }

}  // namespace orrivane
