// The measured size of a stream that does not know its own.
#include "platform/rtl/Stream.h"

namespace orrivane {

int64_t TStream::GetSize() {
  int64_t pos = Seek(0, soCurrent);
  int64_t size = Seek(0, soEnd);
  Seek(pos, soBeginning);
  return size;
}

}  // namespace orrivane
