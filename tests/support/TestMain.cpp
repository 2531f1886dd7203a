// Test main of every test program: starts the engine's foundation around the
// tests, as the programs do around their run.
#include <gtest/gtest.h>

#include "engine/foundation/base/KDXFoundation.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  orrivane::InitializeFoundation();
  int rc = RUN_ALL_TESTS();
  orrivane::FinalizeFoundation();
  return rc;
}
