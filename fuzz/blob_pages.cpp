// Fuzz target: the BLOB pages of a database file damaged (block
// chains, lengths, compressed data), then every note read and a few notes
// written over and deleted.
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
  static orrivane::fuzzing::DamagedDatabase file({orrivane::ptTableBlob}, orrivane::fuzzing::TPagePart::Whole);
  file.Run(Data, Size, true);
  return 0;
}
