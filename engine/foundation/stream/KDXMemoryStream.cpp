// Memory stream: growth, reads, writes and seeks over one engine block.
#include "engine/foundation/stream/KDXMemoryStream.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/CheckedMath.h"

namespace orrivane {

namespace {

// A doubled capacity that the memory manager could never hand out is not
// asked for: growth then takes just the size requested.
constexpr int64_t MaxDoubledCapacity = INT32_MAX / 2 - 64;

}  // namespace

TKDXMemoryStream::TKDXMemoryStream(int64_t InitialCapacity) {
  if (InitialCapacity > 0) {
    FBuffer = TKDXMemBlock(InitialCapacity);
    FCapacity = InitialCapacity;
  }
}

TKDXMemoryStream::TKDXMemoryStream(TKDXMemBlock&& Block) : FBuffer(std::move(Block)) {
  FCapacity = FBuffer.Size();
  FSize = FCapacity;
}

void TKDXMemoryStream::SetSize(int64_t NewSize) { Resize(NewSize, NewSize); }

void TKDXMemoryStream::Empty(int64_t KeepCapacity) {
  if (FCapacity > KeepCapacity) {
    Resize(0, 0);
    return;
  }
  FSize = 0;
  FPosition = 0;
}

void TKDXMemoryStream::Resize(int64_t NewSize, int64_t ZeroEnd) {
  if (NewSize <= 0) {
    FBuffer = TKDXMemBlock();
    FSize = FCapacity = 0;
  } else {
    if (FCapacity == 0) {
      FBuffer = TKDXMemBlock(NewSize);
      FCapacity = NewSize;
    } else if (NewSize > FCapacity) {
      int64_t capacity = NewSize <= MaxDoubledCapacity ? 2 * NewSize : NewSize;
      FBuffer.Resize(capacity, false);
      FCapacity = capacity;
    }
    int64_t zeroEnd = std::min(ZeroEnd, NewSize);
    if (zeroEnd > FSize) std::memset(FBuffer.Get() + FSize, 0, static_cast<size_t>(zeroEnd - FSize));
    FSize = NewSize;
  }
  if (FPosition > FSize) FPosition = FSize;
}

int32_t TKDXMemoryStream::Read(void* Buffer, int32_t Count) {
  if (FPosition < 0 || FPosition >= FSize || Count < 1) return 0;
  int32_t n = static_cast<int32_t>(std::min<int64_t>(Count, FSize - FPosition));
  std::memcpy(Buffer, FBuffer.Get() + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int32_t TKDXMemoryStream::Write(const void* Buffer, int32_t Count) {
  if (FPosition < 0 || Count < 1) return 0;
  // Only the gap between the old end and the position needs clearing: the
  // written bytes cover the rest.
  int64_t end = CheckedAdd<int64_t>(FPosition, Count);
  if (end > FSize) Resize(end, FPosition);
  std::memcpy(FBuffer.Get() + FPosition, Buffer, static_cast<size_t>(Count));
  FPosition += Count;
  return Count;
}

int64_t TKDXMemoryStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  int64_t target;
  if (SeekTarget(Offset, Origin, FPosition, FSize, target) && target >= 0) FPosition = target;
  return FPosition;
}

}  // namespace orrivane
