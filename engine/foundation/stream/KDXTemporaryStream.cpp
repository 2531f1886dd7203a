// Temporary stream: the spill from memory into a nameless file.
#include "engine/foundation/stream/KDXTemporaryStream.h"

#include <algorithm>

namespace orrivane {

TKDXTemporaryStream::TKDXTemporaryStream(FileSystem& Files, bool MemoryOnly)
    : FFiles(Files), FMemoryStream(std::make_unique<TKDXMemoryStream>()), FMemoryOnly(MemoryOnly) {}

int32_t TKDXTemporaryStream::Write(const void* Buffer, int32_t Count) {
  // The test is the size plus the count; a write that lands past the end
  // (after a seek) counts from where it lands, so that a gap cannot make the
  // memory grow beyond the limit either.
  if (FMemoryStream && !FMemoryOnly &&
      std::max(FMemoryStream->GetSize(), FMemoryStream->Position()) + Count > MemoryLimit) {
    auto file = TKDXFileStream::CreateTemporary(FFiles);
    file->LoadFromStream(*FMemoryStream);
    file->SetPosition(FMemoryStream->Position());
    FFileStream = std::move(file);
    FMemoryStream.reset();
  }
  return Current().Write(Buffer, Count);
}

void TKDXTemporaryStream::Empty() {
  if (FMemoryStream) {
    FMemoryStream->Empty(KeptCapacity);
    return;
  }
  FMemoryStream = std::make_unique<TKDXMemoryStream>();
  FFileStream.reset();
}

}  // namespace orrivane
