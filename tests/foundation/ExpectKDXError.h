// Test helper: a gtest assertion over RaisedBy, checking the code and the
// whole message of the engine error a call raises, with both shown on failure.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/Raised.h"

namespace orrivane {

inline ::testing::AssertionResult RaisesKDXError(const std::function<void()>& Call, int32_t Code,
                                                 const std::string& Message) {
  Raised r = RaisedBy(Call);
  if (r.Code == Code && r.Message == Message) return ::testing::AssertionSuccess();
  if (r.Code == 0) return ::testing::AssertionFailure() << "raised nothing";
  return ::testing::AssertionFailure() << "raised " << r.Code << " \"" << r.Message << "\"";
}

}  // namespace orrivane
