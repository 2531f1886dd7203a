/*
 * Adds to the value stream a read-only guard on writes and resizes, and the recycling of streams
 * between a cursor's BLOB fields. Reuse either empties a spare built over a matching temporary
 * stream or makes a new unarmed one. The caller fills Raw, rewinds it, and calls Arm, which
 * rebuilds the compressed stream and takes on the field's cursor, mode and number.
 */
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

TKDXLocalBLOBStream::TKDXLocalBLOBStream(std::unique_ptr<TKDXTemporaryStream> Raw, TKDXTemporaryStream* Temporary)
    : TKDXBlobValueStream(std::move(Raw), {}, true),
      FMode(ModeRead),
      FFieldNo(-1),
      FCursor(nullptr),
      FTemporary(Temporary) {}

std::unique_ptr<TKDXLocalBLOBStream> TKDXLocalBLOBStream::Reuse(std::unique_ptr<TKDXLocalBLOBStream> Spare,
                                                                FileSystem& Files, bool MemoryOnly) {
  // A spare made by the public constructor has no FTemporary, and neither does one over another
  // file system or memory setting, so it is dropped and a new stream made instead.
  if (Spare && Spare->FTemporary && &Spare->FTemporary->Files() == &Files &&
      Spare->FTemporary->MemoryOnly() == MemoryOnly) {
    Spare->FTemporary->Empty();
    Spare->FOwner = nullptr;
    return Spare;
  }
  auto raw = std::make_unique<TKDXTemporaryStream>(Files, MemoryOnly);
  TKDXTemporaryStream* temporary = raw.get();
  // The constructor is private: only here is a stream made unarmed.
  return std::unique_ptr<TKDXLocalBLOBStream>(new TKDXLocalBLOBStream(std::move(raw), temporary));
}

void TKDXLocalBLOBStream::Arm(const TKDXBLOBStreamDescriptor& Descriptor, bool IsNew, TKDXCursor* Cursor,
                              uint8_t Mode, int32_t FieldNo) {
  Rearm(Descriptor, IsNew);
  FMode = Mode;
  FFieldNo = FieldNo;
  FCursor = Cursor;
  FOwner = nullptr;
}

}  // namespace orrivane
