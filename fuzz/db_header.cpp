// Fuzz target for the reading of a database file's header side: the bytes
// are a whole file image, opened as a database the way the engine opens one
// (signature search, main header, crypto block and password check, lock-byte
// block), then asked for its page offsets, an object id and a truncation.
// Coded engine errors are expected; anything else is a finding.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "engine/foundation/base/KDXFoundation.h"
#include "engine/storage/file/KDXDatabaseHeader.h"
#include "platform/rtl/Exception.h"
#include "fuzz/SanitizerOptions.h"

namespace {

// One in-memory file for the whole run, reached by name through /proc.
const std::string& ImageName() {
  static const std::string name = [] {
    int fd = memfd_create("db_header_image", MFD_CLOEXEC);
    if (fd < 0) std::abort();
    return "/proc/self/fd/" + std::to_string(fd);
  }();
  return name;
}

void WriteImage(const uint8_t* Data, size_t Size) {
  orrivane::TKDXDatabaseFile image(orrivane::TEnv::System());
  image.CreateFile(ImageName());
  if (Size > 0) image.WriteBuffer(Data, 1, 0, static_cast<int64_t>(Size));
  image.CloseFile();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  orrivane::InitializeFoundation();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  WriteImage(Data, Size);
  orrivane::TKDXDatabaseHeader header(orrivane::TEnv::System());
  try {
    orrivane::TKDXDatabaseOpenMode mode{.MultiUser = true};
    header.OpenDatabaseFile(ImageName(), {"password", 0}, mode);
    header.GetPageOffset(header.TotalPageCount() > 0 ? header.TotalPageCount() - 1 : 0);
    header.GetNextObjectID();
    header.TruncateFile();
  } catch (const orrivane::Exception&) {
  }
  return 0;
}
