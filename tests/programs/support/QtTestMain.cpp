// Test main of the programs' tests: a QApplication around the tests, with
// fresh runtime and cache folders so that no state of an earlier run (the
// web engine's caches, the platform's sockets) reaches this one, and the
// web engine's sandbox switched off when the tests run as root (CI does;
// Chromium refuses to start its sandbox as root). Listing the tests (test
// discovery at build time) makes no application.
#include <gtest/gtest.h>

#include <QApplication>

#include <unistd.h>

#include <cstdlib>

#include "engine/foundation/base/KDXFoundation.h"
#include "programs/common/ProgramStart.h"
#include "tests/support/TempDir.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
  orrivane::testing::TempDir runtime;  // private (0700), as the runtime folder must be
  orrivane::testing::TempDir cache;
  setenv("XDG_RUNTIME_DIR", runtime.Path().c_str(), 1);
  setenv("XDG_CACHE_HOME", cache.Path().c_str(), 1);
  if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
  orrivane::programs::PrepareProgramApplication();
  QApplication application(argc, argv);
  orrivane::InitializeFoundation();
  const int rc = RUN_ALL_TESTS();
  orrivane::FinalizeFoundation();
  return rc;
}
