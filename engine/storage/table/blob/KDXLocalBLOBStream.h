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
// form; the cursor keeps each open one in its BLOBStreams list and, when
// the field is closed, keeps the stream as its spare for the next field it
// opens (Reuse), so that a BLOB set on every row of an append allocates no
// stream stack per row.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/foundation/stream/KDXTemporaryStream.h"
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

  // A stream for another value, over an empty temporary raw stream of Files
  // (in memory only when MemoryOnly): Spare, emptied, when it came from here
  // with the same Files and MemoryOnly, else a new one. Fill Raw(), rewind
  // it, then Arm.
  static std::unique_ptr<TKDXLocalBLOBStream> Reuse(std::unique_ptr<TKDXLocalBLOBStream> Spare, FileSystem& Files,
                                                    bool MemoryOnly);
  // Ready for the value now in Raw(), as the constructor would leave it.
  void Arm(const TKDXBLOBStreamDescriptor& Descriptor, bool IsNew, TKDXCursor* Cursor, uint8_t Mode,
           int32_t FieldNo);
  // Whether Reuse can take it: its raw stream is a temporary one still in
  // memory (a spilled file is not kept open for a later value).
  bool Reusable() const { return FTemporary && FTemporary->InMemory(); }
  // The raw bytes (Raw().GetSize() of them) while they lie in memory, for
  // a reader that copies them out whole; nullptr otherwise.
  const uint8_t* RawData() const { return FTemporary ? FTemporary->MemoryData() : nullptr; }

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
  // Unarmed over Raw, which is Temporary.
  TKDXLocalBLOBStream(std::unique_ptr<TKDXTemporaryStream> Raw, TKDXTemporaryStream* Temporary);

  uint8_t FMode;
  TKDXBLOBStreamOwner* FOwner = nullptr;
  int32_t FFieldNo;
  TKDXCursor* FCursor;
  TKDXTemporaryStream* FTemporary = nullptr;  // the raw stream, when Reuse made it
};

}  // namespace orrivane
