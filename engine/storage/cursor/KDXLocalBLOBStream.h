// TKDXLocalBLOBStream: one open BLOB field of a local cursor, as the stream
// the dataset reads and writes.
//
// Mode 0 writes (the stream starts empty), 1 reads, 2 reads and writes (both
// start with the field's value). What a writing stream holds becomes the
// field's value in the cursor's current record buffer when the cursor closes
// the field (CloseBLOB), and is stored with the record by Post. Reading
// streams refuse every change with a coded error.
//
// The table datas make these streams (OpenBlob); the cursor keeps each open
// one in its BLOBStreams list and frees it when the field is closed.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/foundation/stream/KDXCompressedBLOBStream.h"
#include "engine/foundation/stream/KDXStream.h"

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

class TKDXLocalBLOBStream : public TKDXStream {
 public:
  static constexpr uint8_t ModeWrite = 0;
  static constexpr uint8_t ModeRead = 1;
  static constexpr uint8_t ModeReadWrite = 2;

  // Stream reads and writes the BLOB's bytes in RawStream; both become this
  // object's.
  TKDXLocalBLOBStream(std::unique_ptr<TStream> RawStream, std::unique_ptr<TKDXCompressedBLOBStream> Stream,
                      TKDXCursor* Cursor, uint8_t Mode, int32_t FieldNo);
  ~TKDXLocalBLOBStream() override;

  int64_t GetSize() override { return FStream->GetSize(); }
  // 10116 "Cannot write to read only stream" in read mode.
  void SetSize(int64_t NewSize) override;
  int32_t Read(void* Buffer, int32_t Count) override { return FStream->Read(Buffer, Count); }
  // 10115 "Cannot write to read only stream" in read mode.
  int32_t Write(const void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override { return FStream->Seek(Offset, Origin); }

  bool Writable() const { return Mode != ModeRead; }
  TKDXCompressedBLOBStream& Inner() { return *FStream; }

  const uint8_t Mode;
  TKDXBLOBStreamOwner* Owner = nullptr;  // not owned; nullptr until the owner registers
  const int32_t FieldNo;                 // table field number
  TKDXCursor* const Cursor;              // the cursor that opened it

 private:
  // Declared in this order so that the stream goes before the raw stream it
  // reads.
  std::unique_ptr<TStream> FRawStream;
  std::unique_ptr<TKDXCompressedBLOBStream> FStream;
};

}  // namespace orrivane
