/*
 * Checks that MakeUniqueName appends an upper-case version 4 GUID in braces to the given prefix,
 * and that 1000 calls give 1000 different names.
 */
#include "engine/foundation/base/KDXUniqueName.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace orrivane {
namespace {

TEST(UniqueName, IsThePrefixAndAnUpperCaseRandomGuid) {
  // Version 4 GUID text in braces, upper-case hex.
  const std::regex shape(
      "TEMPORARY_TABLE_\\{[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\}");
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string name = MakeUniqueName("TEMPORARY_TABLE_");
    ASSERT_TRUE(std::regex_match(name, shape)) << name;
    seen.insert(name);
  }
  EXPECT_EQ(seen.size(), 1000u);
  // Without a prefix the name is the 36-character GUID text plus its two braces.
  EXPECT_EQ(MakeUniqueName("").size(), 38u);
}

}  // namespace
}  // namespace orrivane
