// TKDXBLOBStream: the stream a dataset hands out for a BLOB field
// (TKDXDataSet::CreateBlobStream): a front over the BLOB stream the cursor
// opens on the record of the dataset's state. It forwards reading, writing,
// seeking and resizing, and on release closes the cursor's BLOB and, when
// the BLOB was changed, marks the field modified and tells the dataset.
// Opening for writing empties the BLOB at once, which counts as a change.
// Without a cursor stream (the record is gone) reads and writes do nothing
// and return 0.
//
// 10106 "Dataset is in read only mode": a writing mode on a read-only
// dataset.
#pragma once

#include "engine/foundation/stream/KDXStream.h"
#include "engine/storage/table/blob/KDXLocalBLOBStream.h"
#include "platform/data/DataSet.h"

namespace orrivane {

class TKDXDataSet;

class TKDXBLOBStream : public TKDXStream, private TKDXBLOBStreamOwner {
 public:
  // Field belongs to a TKDXDataSet; Asking is the dataset that asks for the
  // stream, which is Field's own dataset in the usual case and then spares
  // finding it again for every stream.
  TKDXBLOBStream(TKDXDataSet& Asking, TField& Field, TBlobStreamMode Mode);
  ~TKDXBLOBStream() override;

  int64_t GetSize() override;
  void SetSize(int64_t NewSize) override;
  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;

  // Whether the cursor opened a stream (the record exists).
  bool Attached() const { return FBlob != nullptr; }
  bool Modified() const { return FModified; }

 private:
  // The cursor frees its stream (closing the field): let go of it.
  void Free() override { FBlob = nullptr; }

  TField& FField;
  TKDXDataSet& FDataSet;
  TKDXLocalBLOBStream* FBlob = nullptr;  // the cursor's; not owned
  bool FModified = false;
};

}  // namespace orrivane
