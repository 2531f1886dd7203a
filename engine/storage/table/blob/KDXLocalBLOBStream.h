// TKDXLocalBLOBStream: one open BLOB field of a local cursor, as the stream
// the dataset reads and writes.
//
// Mode 0 writes (the stream starts empty), 1 reads, 2 reads and writes (both
// start with the field's value). What a writing stream holds becomes the
// field's value in the cursor's current record buffer when the cursor closes
// the field (CloseBLOB), and is stored with the record by Post; an empty
// value stores NULL. Reading streams refuse every change with a coded error.
//
// The table datas make these streams (OpenBlob) over the value's stored
// form; the cursor keeps each open one in its BLOBStreams list and frees it
// when the field is closed.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/storage/table/blob/KDXBlobValueStream.h"

namespace orrivane {

class TKDXCursor;

// The dataset's stream that wraps a local BLOB stream. Free ends it: the
// owner lets go of the local stream and closes its field through the cursor
// (CloseBLOB), which frees the local stream.
class TKDXBLOBStreamOwner {
 public:
  virtual ~TKDXBLOBStreamOwner() = default;
  virtual void Free() = 0;
};

class TKDXLocalBLOBStream : public TKDXBlobValueStream {
 public:
  static constexpr uint8_t ModeWrite = 0;
  static constexpr uint8_t ModeRead = 1;
  static constexpr uint8_t ModeReadWrite = 2;

  // Over Raw as TKDXBlobValueStream; FieldNo is the table field number.
  TKDXLocalBLOBStream(std::unique_ptr<TKDXStream> Raw, const TKDXBLOBStreamDescriptor& Descriptor, bool IsNew,
                      TKDXCursor* Cursor, uint8_t Mode, int32_t FieldNo)
      : TKDXBlobValueStream(std::move(Raw), Descriptor, IsNew), FMode(Mode), FFieldNo(FieldNo), FCursor(Cursor) {}

  // 10116 "Cannot write to read only stream" in read mode.
  void SetSize(int64_t NewSize) override;
  // 10115 "Cannot write to read only stream" in read mode.
  int32_t Write(const void* Buffer, int32_t Count) override;

  bool Writable() const { return FMode != ModeRead; }

  int32_t FieldNo() const { return FFieldNo; }
  // The cursor that opened it.
  TKDXCursor* Cursor() const { return FCursor; }
  // Not owned; nullptr until the owner registers, and again once it goes.
  TKDXBLOBStreamOwner* Owner() const { return FOwner; }
  void SetOwner(TKDXBLOBStreamOwner* Value) { FOwner = Value; }

 private:
  const uint8_t FMode;
  TKDXBLOBStreamOwner* FOwner = nullptr;
  const int32_t FFieldNo;
  TKDXCursor* const FCursor;
};

}  // namespace orrivane
