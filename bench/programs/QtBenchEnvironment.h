// The environment the programs' benchmarks run the real forms in: fresh
// runtime and cache folders (no web engine cache of an earlier run makes a
// start warm), the web engine's sandbox off when running as root (Chromium
// refuses it then), and the offscreen platform unless the caller chose one
// (QT_QPA_PLATFORM set, e.g. by running under xvfb-run with "xcb").
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "tests/support/TempDir.h"

namespace orrivane::bench {

class TQtBenchEnvironment {
 public:
  TQtBenchEnvironment() {
    setenv("XDG_RUNTIME_DIR", FRuntime.Path().c_str(), 1);
    setenv("XDG_CACHE_HOME", FCache.Path().c_str(), 1);
    if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
  }

  // The platform the forms are shown on, for the printed figures.
  static std::string Platform() { return std::getenv("QT_QPA_PLATFORM"); }

 private:
  testing::TempDir FRuntime;  // private (0700), as the runtime folder must be
  testing::TempDir FCache;
};

}  // namespace orrivane::bench
