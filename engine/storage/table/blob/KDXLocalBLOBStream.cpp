#include "engine/storage/table/blob/KDXLocalBLOBStream.h"

#include "engine/foundation/base/KDXExcept.h"

namespace orrivane {

void TKDXLocalBLOBStream::SetSize(int64_t NewSize) {
  if (!Writable()) throw EKDXException(10116, "Cannot write to read only stream");
  TKDXBlobValueStream::SetSize(NewSize);
}

int32_t TKDXLocalBLOBStream::Write(const void* Buffer, int32_t Count) {
  if (!Writable()) throw EKDXException(10115, "Cannot write to read only stream");
  return TKDXBlobValueStream::Write(Buffer, Count);
}

}  // namespace orrivane
