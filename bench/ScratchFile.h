// Scratch files of a benchmark program: they live in one private temporary
// folder, removed with everything in it when the program ends.
#pragma once

#include <string>

#include "tests/support/TempDir.h"

namespace orrivane {

// A path for a scratch file named Name.
inline std::string ScratchFile(const char* Name) {
  static testing::TempDir dir;
  return dir.File(Name);
}

}  // namespace orrivane
