// Fuzz target: the free-space maps of a database file (PFS and EAM
// pages) damaged, then rows appended, changed and deleted and committed, so
// that pages are allocated and released through the damaged maps.
#include <cstddef>
#include <cstdint>

#include "engine/foundation/base/KDXFoundation.h"
#include "fuzz/DamagedDatabase.h"
#include "fuzz/SanitizerOptions.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  orrivane::InitializeFoundation();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static orrivane::fuzzing::DamagedDatabase file({orrivane::ptPFS, orrivane::ptEAM}, orrivane::fuzzing::TPagePart::Whole);
  file.Run(Data, Size, true);
  return 0;
}
