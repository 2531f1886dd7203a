// Fuzz target: the record pages of a database file's tables damaged
// (slot counts, offsets, record bytes), then every row read in storage and
// index order and a few rows appended, changed and deleted.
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
  static orrivane::fuzzing::DamagedDatabase file({orrivane::ptTableRecord, orrivane::ptTableMostUpdated}, orrivane::fuzzing::TPagePart::Whole);
  file.Run(Data, Size, true);
  return 0;
}
