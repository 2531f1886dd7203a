// TKDXMemoryStream: a growable stream over one block of the engine memory
// manager.
//
// The capacity doubles past the requested size when the stream grows, so a
// run of appends reallocates only logarithmically often; shrinking keeps the
// block. Bytes that growth adds read as zero, whatever the block held before
// (stale heap bytes or content cut off by an earlier shrink), because such
// bytes can end up stored as BLOB data. The position may be set past the end
// (a later Write grows the stream up to it) but not before the beginning.
#pragma once

#include <cstdint>

#include "engine/foundation/base/KDXMemory.h"
#include "engine/foundation/stream/KDXStream.h"

namespace orrivane {

class TKDXMemoryStream : public TKDXStream {
 public:
  // An empty stream with room for InitialCapacity bytes (none for 0).
  explicit TKDXMemoryStream(int64_t InitialCapacity = 0);
  // A stream that adopts Block: its size and capacity are the block's size.
  explicit TKDXMemoryStream(TKDXMemBlock&& Block);

  int64_t GetSize() override { return FSize; }
  // NewSize <= 0 frees the buffer; a position beyond NewSize is pulled back.
  void SetSize(int64_t NewSize) override;
  // 0 at or past the end, for Count < 1, and at a negative position.
  int32_t Read(void* Buffer, int32_t Count) override;
  // Grows the stream when the bytes reach past its end; 0 for Count < 1.
  int32_t Write(const void* Buffer, int32_t Count) override;
  // Origins 0, 1, 2; any other origin, or a target before 0, leaves the
  // position where it is. Returns the position.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;

  int64_t Capacity() const { return FCapacity; }
  // Size and position 0; a block of up to KeepCapacity bytes stays for the
  // next content (growth still reads as zero), a larger one is freed.
  void Empty(int64_t KeepCapacity);
  // The content: Size() bytes, valid until the next change.
  const uint8_t* Data() const { return FBuffer.Get(); }

 private:
  // Sets the size; the bytes from the old size up to ZeroEnd (capped at
  // NewSize) are cleared.
  void Resize(int64_t NewSize, int64_t ZeroEnd);

  TKDXMemBlock FBuffer;   // owns the bytes; empty while Capacity is 0
  int64_t FSize = 0;
  int64_t FCapacity = 0;  // bytes in FBuffer
  int64_t FPosition = 0;
};

}  // namespace orrivane
