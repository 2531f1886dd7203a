// Test helper: the code and full message of the engine error that a piece of
// code raises, so that error tables can check both at once.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/foundation/KDXExcept.h"

namespace orrivane {

struct TRaised {
  int32_t Code = 0;      // 0 when nothing was raised
  std::string Message;
};

inline TRaised RaisedBy(const std::function<void()>& Run) {
  try {
    Run();
  } catch (const EKDXException& e) {
    return {e.NativeError(), e.Message()};
  }
  return {};
}

}  // namespace orrivane
