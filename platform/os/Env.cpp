// The environment's setting of mapped reads: where it comes from, and the
// opens it applies to.
#include "platform/os/Env.h"

#include <cstdlib>
#include <cstring>

namespace orrivane {

bool TEnv::MappedReadsByEnvironment() {
  const char* value = std::getenv("ORRIVANE_MAPPED_READS");
  return !(value && std::strcmp(value, "0") == 0);
}

int TEnv::OpenFile(const std::string& Name, FileAccess Access, FileShare Share, FileCreation Creation,
                   std::unique_ptr<File>& Out) const {
  const int e = FFiles->Open(Name, Access, Share, Creation, Out);
  if (e == 0 && !FMappedReads) Out->DisableMappedReads();
  return e;
}

}  // namespace orrivane
