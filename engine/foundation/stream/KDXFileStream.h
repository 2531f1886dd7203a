// TKDXFileStream: a stream over an operating-system file.
//
// Either a named file, created or opened through plain POSIX calls (no
// locking: the database-file layer does that), or a nameless temporary file
// that only this stream can reach and that vanishes when the stream is freed.
// Reads and writes report failure only as a short count.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/foundation/stream/KDXStream.h"
#include "platform/os/FileDescriptor.h"

namespace orrivane {

class TKDXFileStream : public TKDXStream {
 public:
  // Open mode that creates (or empties) the file instead of opening it.
  static constexpr uint16_t CreateMode = 0xFFFF;

  // Mode CreateMode creates FileName, read/write, emptying an existing file
  // (10104 "Cannot create file. FileName = %s" on failure). Any other Mode
  // opens an existing file; its low two bits choose the access (0 read,
  // 1 write, 2 read/write) (10105 "Cannot open file. FileName = %s, Mode =
  // %d" on failure).
  TKDXFileStream(const std::string& FileName, uint16_t Mode);
  // A stream on a new nameless file in the temporary folder (10104, with
  // the folder as FileName, when none can be made).
  static std::unique_ptr<TKDXFileStream> CreateTemporary();

  // Truncates or extends the file; the position becomes the smaller of the
  // old position and NewSize. Raises EOSError when the file refuses.
  void SetSize(int64_t NewSize) override;
  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  // The new position, or -1 when the system refused the move (nothing moved).
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;

  const std::string& FileName() const { return FFileName; }
  uint16_t Mode() const { return FMode; }
  bool Temporary() const { return FTemporary; }

 private:
  TKDXFileStream(TFileDescriptor Handle, uint16_t Mode, bool Temporary);

  TFileDescriptor FHandle;
  std::string FFileName;  // empty for a temporary file, which has no name
  uint16_t FMode;
  bool FTemporary;
};

}  // namespace orrivane
