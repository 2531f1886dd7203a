/*
 * Passes reads, seeks and size queries of a local BLOB stream to the compressed stream it owns.
 * SetSize and Write refuse to act in read mode, with coded errors, and otherwise mark the stream
 * modified.
 */
#include "engine/storage/cursor/KDXLocalBLOBStream.h"

#include "engine/foundation/base/KDXExcept.h"

namespace orrivane {

TKDXLocalBLOBStream::TKDXLocalBLOBStream(std::unique_ptr<TStream> RawStream,
                                         std::unique_ptr<TKDXCompressedBLOBStream> Stream, TKDXCursor* Cursor,
                                         uint8_t Mode, int32_t FieldNo)
    : Mode(Mode), FieldNo(FieldNo), Cursor(Cursor), FRawStream(std::move(RawStream)), FStream(std::move(Stream)) {}

TKDXLocalBLOBStream::~TKDXLocalBLOBStream() = default;

void TKDXLocalBLOBStream::SetSize(int64_t NewSize) {
  if (!Writable()) throw EKDXException(10116, "Cannot write to read only stream");
  FStream->SetSize(NewSize);
  // The stream is marked modified even when NewSize equals the current size.
  SetModified(true);
}

int32_t TKDXLocalBLOBStream::Write(const void* Buffer, int32_t Count) {
  if (!Writable()) throw EKDXException(10115, "Cannot write to read only stream");
  int32_t written = FStream->Write(Buffer, Count);
  // A write that stores no bytes, for example Count 0, leaves the modified flag as it was.
  if (written > 0) SetModified(true);
  return written;
}

}  // namespace orrivane
