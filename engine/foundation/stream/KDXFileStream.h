// TKDXFileStream: a stream over a file of the environment's file system.
//
// Either a named file, created or opened through FileSystem (no byte locks:
// the database-file layer does that), or a nameless temporary file that only
// this stream can reach and that vanishes when the stream is freed. A
// temporary file holds its bytes enciphered under a key of its own
// (KDXScratchCipher.h), whatever they are: reads and writes through the
// stream see them in the clear, the file never does. The stream keeps its
// own position and uses positioned reads and writes. Reads and writes report
// failure only as a short count.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/foundation/crypto/KDXScratchCipher.h"
#include "engine/foundation/stream/KDXStream.h"
#include "platform/os/File.h"

namespace orrivane {

class TKDXFileStream : public TKDXStream {
 public:
  // Open mode that creates (or empties) the file instead of opening it.
  static constexpr uint16_t CreateMode = 0xFFFF;

  // Mode CreateMode creates FileName, read/write, emptying an existing file
  // (10104 "Cannot create file. FileName = %s" on failure). Any other Mode
  // opens an existing file; its low two bits choose the access: 0 reads
  // only, 1 and 2 read and write (10105 "Cannot open file. FileName = %s,
  // Mode = %d" on failure). Files is not owned and outlives the stream.
  TKDXFileStream(FileSystem& Files, const std::string& FileName, uint16_t Mode);
  // A stream on a new nameless file of Files, enciphered under a new random
  // key (10104, with the temporary folder as FileName, when none can be
  // made).
  static std::unique_ptr<TKDXFileStream> CreateTemporary(FileSystem& Files);

  int64_t GetSize() override;
  // Truncates or extends the file; the position becomes the smaller of the
  // old position and NewSize. Raises EOSError when the file refuses.
  void SetSize(int64_t NewSize) override;
  int32_t Read(void* Buffer, int32_t Count) override;
  int32_t Write(const void* Buffer, int32_t Count) override;
  // The new position, or -1 when the move is refused (a target before the
  // start, an unknown origin, a size that cannot be had): nothing moved.
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override;

  const std::string& FileName() const { return FFileName; }
  uint16_t Mode() const { return FMode; }
  bool Temporary() const { return FTemporary; }

 private:
  TKDXFileStream(std::unique_ptr<File> Handle, uint16_t Mode, bool Temporary);
  // A temporary file's size: the stream's own count, as its file holds
  // whole cipher blocks. The file's error number when it cannot be had.
  int SizeOf(int64_t& Size);
  // Reads up to Count bytes at the position of a temporary file into To,
  // deciphered; the bytes read (short at the end, or where the file fails).
  int64_t ReadCoded(uint8_t* To, int64_t Count);
  // Reads the whole blocks from From to To into Into and deciphers them.
  int ReadPlain(uint8_t* Into, int64_t From, int64_t To);
  // Enciphers Count bytes from From and writes them at the position (a gap
  // after the written end first gets enciphered zeros); the file's error
  // number when it refuses, else 0.
  int WriteCoded(const uint8_t* From, int64_t Count);
  // Prepares FCoded for the blocks from From to To of a write whose new
  // bytes run from First to Last: zeros, and the deciphered bytes of the
  // two end blocks where the write covers them only in part.
  int ReadEdges(int64_t From, int64_t To, int64_t First, int64_t Last);

  std::unique_ptr<File> FHandle;
  std::string FFileName;  // empty for a temporary file, which has no name
  uint16_t FMode;
  bool FTemporary;
  int64_t FPosition = 0;
  std::unique_ptr<TKDXScratchCipher> FCipher;  // a temporary file's; none for a named file
  std::vector<uint8_t> FCoded;                 // enciphered bytes on their way to the file
  int64_t FWrittenEnd = 0;  // a temporary file's: the end of the bytes this stream wrote (all enciphered)
  int64_t FSize = 0;        // a temporary file's size as the stream reads it
};

}  // namespace orrivane
