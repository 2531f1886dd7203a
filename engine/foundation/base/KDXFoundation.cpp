// Foundation start-up and shutdown, in the engine's fixed order. Shutdown runs
// the same steps backwards. Steps whose units own no process-wide state (the
// constant tables of the security, constant and data-type units) have nothing
// to do here: their tables are compiled-in constants.
#include "engine/foundation/base/KDXFoundation.h"

#include "engine/foundation/base/KDXMemory.h"
#include "platform/rtl/TextServices.h"

namespace orrivane {
namespace {

// The wide-character entries (compare, upper case, lower case) are ICU's,
// linked at build time. Making one compare of each strength opens both
// process collators now, so that missing collation data fails at start-up
// and no engine thread races to create them.
void OpenCollators() {
  CompareTextW(u"", u"", false);
  CompareTextW(u"", u"", true);
}

}  // namespace

void InitializeFoundation() {
  // 1. Text formats: registration of the text-format classes and encodings.
  // 2. Ciphers: registration of the default page cipher.
  StartMemoryManager();  // 4. the process-wide KDXMemoryManager
  OpenCollators();       // 5. wide-character entries
  // 7. Date formats: the widest window of the format tokenizer.
}

void FinalizeFoundation() {
  // 7. Date formats.
  StopMemoryManager();  // 4. nothing may allocate from the engine after this
  // 2. Ciphers.
  // 1. Text formats.
}

}  // namespace orrivane
