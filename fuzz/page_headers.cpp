// Fuzz target: the headers of every page of a database file damaged
// (type, number, version, cipher id, CRC), then everything read back and
// changed through the page manager's page reads and writes.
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
  static orrivane::fuzzing::DamagedDatabase file({}, orrivane::fuzzing::TPagePart::Header);
  file.Run(Data, Size, true);
  return 0;
}
