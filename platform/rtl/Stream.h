// TStream: the byte-stream base that every stream of the system derives from.
//
// A stream is a sequence of bytes with a current position. Read and Write
// move bytes at the position and report how many moved (a short count is how
// a stream says it could not do more; nothing raises for it); Seek moves the
// position and returns where it ended up. The size is measured by seeking
// unless a stream knows it better.
#pragma once

#include <cstdint>

namespace orrivane {

// Where a Seek offset counts from. Other values are possible (they come from
// callers as plain numbers); each stream says what it does with them.
enum TSeekOrigin : int32_t { soBeginning = 0, soCurrent = 1, soEnd = 2 };

class TStream {
 public:
  TStream() = default;
  TStream(const TStream&) = delete;
  TStream& operator=(const TStream&) = delete;
  virtual ~TStream() = default;

  // The size in bytes: by default three seeks (current, end, back).
  virtual int64_t GetSize();
  // Changes the size; what happens to the position is the stream's rule.
  virtual void SetSize(int64_t NewSize) = 0;
  // Copies up to Count bytes to Buffer from the position; returns how many.
  virtual int32_t Read(void* Buffer, int32_t Count) = 0;
  // Copies Count bytes from Buffer to the position; returns how many.
  virtual int32_t Write(const void* Buffer, int32_t Count) = 0;
  // Moves the position; returns the new position.
  virtual int64_t Seek(int64_t Offset, TSeekOrigin Origin) = 0;

  int64_t Position() { return Seek(0, soCurrent); }
  void SetPosition(int64_t Value) { Seek(Value, soBeginning); }
};

}  // namespace orrivane
