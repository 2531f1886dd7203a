// Test helper: runs a call that must raise an engine error and checks its
// code and its whole message.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "engine/foundation/KDXExcept.h"

namespace orrivane {

inline ::testing::AssertionResult RaisesKDXError(const std::function<void()>& Call, int32_t Code,
                                                 const std::string& Message) {
  try {
    Call();
  } catch (const EKDXException& e) {
    if (e.NativeError() == Code && e.Message() == Message) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "raised " << e.NativeError() << " \"" << e.Message() << "\"";
  }
  return ::testing::AssertionFailure() << "raised nothing";
}

}  // namespace orrivane
