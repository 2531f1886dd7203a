// Closing an owned descriptor.
#include "platform/os/FileDescriptor.h"

#include <unistd.h>

namespace orrivane {

void TFileDescriptor::Reset() {
  // close() releases the descriptor even when it reports an error (EINTR
  // included), so it is never retried: the number may already be reused.
  if (FFd >= 0) ::close(FFd);
  FFd = -1;
}

}  // namespace orrivane
