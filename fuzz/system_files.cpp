// Fuzz target: the system files of a database file damaged: the
// internal files' headers and pages, the system directory, the table list,
// the sessions file, the table locks and metadata; then the database is
// connected, its tables listed, opened and read.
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
  static orrivane::fuzzing::DamagedDatabase file({orrivane::ptFileSystemDirectory, orrivane::ptActiveSessionList, orrivane::ptTableList, orrivane::ptTableLocks, orrivane::ptTableMetaData}, orrivane::fuzzing::TPagePart::Whole);
  file.Run(Data, Size, false);
  return 0;
}
