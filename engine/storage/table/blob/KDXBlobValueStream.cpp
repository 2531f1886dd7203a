/*
 * Implements the value stream over its compressed BLOB stream, plus two helpers that give a table
 * data a value's stored form. Reads and seeks pass straight to the compressed stream, while writes
 * and resizes also mark the value modified. StoredBlobOf hands back a value stream's own raw
 * stream and descriptor as they are. Any other stream has its content compressed into a new
 * temporary stream that the result holds.
 */
#include "engine/storage/table/blob/KDXBlobValueStream.h"

#include "engine/foundation/stream/KDXTemporaryStream.h"

namespace orrivane {

TKDXBlobValueStream::TKDXBlobValueStream(std::unique_ptr<TKDXStream> Raw, const TKDXBLOBStreamDescriptor& Descriptor,
                                         bool IsNew)
    : FRaw(std::move(Raw)) {
  Rearm(Descriptor, IsNew);
}

void TKDXBlobValueStream::Rearm(const TKDXBLOBStreamDescriptor& Descriptor, bool IsNew) {
  FBlob.reset();
  FBlob.emplace(*FRaw, Descriptor, IsNew);
  SetBlockSize(FBlob->BlockSize());
  SetModified(false);
  SetOnProgress(nullptr);
}

void TKDXBlobValueStream::SetSize(int64_t NewSize) {
  FBlob->SetSize(NewSize);
  SetModified(true);
}

int32_t TKDXBlobValueStream::Write(const void* Buffer, int32_t Count) {
  // Modified is set before the write, so a write that throws part-way still leaves the value
  // marked to be stored again.
  SetModified(true);
  return FBlob->Write(Buffer, Count);
}

TKDXBLOBStreamDescriptor NewBlobDescriptor(const TKDXFieldDef& Field) {
  return {Field.BlobBlockSize(), 0, 0, 0, Field.BlobCompressionAlgorithm(), Field.BlobCompressionMode()};
}

TKDXStoredBlob StoredBlobOf(TKDXStream& Blob, const TKDXBLOBStreamDescriptor& Template, FileSystem& Files,
                            bool MemoryOnly) {
  TKDXStoredBlob stored;
  auto* value = dynamic_cast<TKDXBlobValueStream*>(&Blob);
  if (!value) {
    stored.Holder = std::make_unique<TKDXBlobValueStream>(std::make_unique<TKDXTemporaryStream>(Files, MemoryOnly),
                                                          Template, true);
    stored.Holder->LoadFromStream(Blob);
    value = stored.Holder.get();
  }
  stored.Raw = &value->Raw();
  stored.Raw->Seek(0, soBeginning);
  stored.Descriptor = value->Descriptor();
  return stored;
}

}  // namespace orrivane
