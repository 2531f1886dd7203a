// The one check of an engine error in tests: a gtest assertion over
// RaisedBy that compares the code and the whole message of the EKDXException
// a call raises, showing both on failure:
//   EXPECT_TRUE(RaisesKDXError([&] { ... }, 20090, "Page is used ... - Native error: 20090"));
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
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

namespace testing {

// An engine error's whole message.
inline std::string Coded(const std::string& Text, int32_t Code) {
  return Text + " - Native error: " + std::to_string(Code);
}

}  // namespace testing
}  // namespace orrivane
