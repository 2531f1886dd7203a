// Block-wise copies between streams and the checked stream I/O.
#include "engine/foundation/stream/KDXStream.h"

#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/base/KDXMemory.h"
#include "platform/rtl/CheckedMath.h"

namespace orrivane {

// Calls the handler only when one is set; with none, progress reports are dropped.
void TKDXStream::DoProgress(double Percent) {
  if (FOnProgress) FOnProgress(*this, Percent);
}

// soBeginning takes Offset as it is, while soCurrent and soEnd add through CheckedAdd. A negative
// target still returns true, so callers must reject it themselves. Example: Position 10, Offset
// -4, soCurrent gives 6.
bool TKDXStream::SeekTarget(int64_t Offset, TSeekOrigin Origin, int64_t Position, int64_t Size, int64_t& Target) {
  switch (Origin) {
    case soBeginning:
      Target = Offset;
      return true;
    case soCurrent:
      Target = CheckedAdd(Position, Offset);
      return true;
    case soEnd:
      Target = CheckedAdd(Size, Offset);
      return true;
    default:
      return false;
  }
}

void TKDXStream::SaveToStream(TStream& Dest) {
  // Checked before any position moves, so this failure leaves both streams untouched.
  if (FBlockSize <= 0) throw EKDXException(10418, "Stream block size = 0 is not allowed");
  int64_t ownPosition = Position();
  int64_t destPosition = Dest.Position();
  // The copy always starts at 0, whatever this stream's position was.
  SetPosition(0);
  DoProgress(0);
  int64_t total = GetSize();
  TKDXMemBlock buffer(FBlockSize);
  int64_t copied = 0;
  while (copied < total) {
    // Example: BlockSize 102400 and total 250000 give pieces of 102400, 102400 and 45200. The cast
    // only happens when the rest is smaller than FBlockSize.
    int32_t n = FBlockSize < total - copied ? FBlockSize : static_cast<int32_t>(total - copied);
    ReadStreamChecked(buffer.Get(), n, *this, 10146);
    WriteStreamChecked(buffer.Get(), n, Dest, 10147);
    copied += n;
    // total is above 0 inside the loop, so there is no division by zero. An empty stream skips
    // straight to the final 100.
    DoProgress(static_cast<double>(copied) / static_cast<double>(total) * 100);
  }
  // Only reached on success; a raised error skips both restores.
  SetPosition(ownPosition);
  Dest.SetPosition(destPosition);
  DoProgress(100);
}

void TKDXStream::LoadFromStream(TStream& Source) { LoadFromStreamRange(Source, 0, Source.GetSize()); }

void TKDXStream::LoadFromStreamRange(TStream& Source, int64_t Offset, int64_t Count) {
  if (FBlockSize <= 0) throw EKDXException(10419, "Stream block size = 0 is not allowed");
  int64_t ownPosition = Position();
  int64_t sourcePosition = Source.Position();
  Source.SetPosition(Offset);
  // Emptied first, so old bytes beyond the new content cannot survive.
  SetSize(0);
  SetPosition(0);
  DoProgress(0);
  TKDXMemBlock buffer(FBlockSize);
  int64_t end = Offset + Count;
  // Advances by reading back Source's position, so each piece relies on the checked read moving
  // Source by n.
  for (int64_t at = Source.Position(); at < end; at = Source.Position()) {
    int32_t n = FBlockSize < end - at ? FBlockSize : static_cast<int32_t>(end - at);
    ReadStreamChecked(buffer.Get(), n, Source, 10148);
    WriteStreamChecked(buffer.Get(), n, *this, 10149);
    // The share is measured against Source's whole size, not Count, so with Offset above 0 it
    // starts above 0.
    DoProgress(static_cast<double>(Source.Position()) / static_cast<double>(Source.GetSize()) * 100);
  }
  SetPosition(ownPosition);
  Source.SetPosition(sourcePosition);
  DoProgress(100);
}

}  // namespace orrivane
