// TKDXTemporaryStream: a stream that stays in memory up to MemoryLimit bytes
// and then moves, once and for good, into a nameless temporary file.
//
// Exactly one inner stream exists at a time: a TKDXMemoryStream at first, a
// temporary TKDXFileStream after the spill. The spill happens in Write, when
// the memory stream's size plus the bytes to write would pass MemoryLimit;
// the content and the position move over unchanged. The file comes from the
// file system the stream was given, so a spill obeys the same environment as
// the database it serves. A MemoryOnly stream never spills.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/foundation/stream/KDXFileStream.h"
#include "engine/foundation/stream/KDXMemoryStream.h"
#include "engine/foundation/stream/KDXStream.h"

namespace orrivane {

class TKDXTemporaryStream : public TKDXStream {
 public:
  static constexpr int64_t MemoryLimit = 1048576;

  // Files makes the temporary file of a spill (not owned; it outlives the
  // stream).
  explicit TKDXTemporaryStream(FileSystem& Files, bool MemoryOnly = false);

  int64_t GetSize() override { return Current().GetSize(); }
  void SetSize(int64_t NewSize) override { Current().SetSize(NewSize); }
  int32_t Read(void* Buffer, int32_t Count) override { return Current().Read(Buffer, Count); }
  // Spills to the file first when the write would pass MemoryLimit.
  int32_t Write(const void* Buffer, int32_t Count) override;
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override { return Current().Seek(Offset, Origin); }

  bool InMemory() const { return FMemoryStream != nullptr; }
  bool MemoryOnly() const { return FMemoryOnly; }
  FileSystem& Files() const { return FFiles; }
  // The content while in memory (GetSize() bytes, valid until the next
  // change); nullptr after the spill.
  const uint8_t* MemoryData() const { return FMemoryStream ? FMemoryStream->Data() : nullptr; }
  // Back to an empty stream in memory, for another content: a memory block
  // of up to KeptCapacity bytes stays, a spilled file goes.
  void Empty();

  static constexpr int64_t KeptCapacity = 65536;

 private:
  TKDXStream& Current() {
    if (FMemoryStream) return *FMemoryStream;
    return *FFileStream;
  }

  FileSystem& FFiles;
  std::unique_ptr<TKDXMemoryStream> FMemoryStream;  // the content while in memory
  std::unique_ptr<TKDXFileStream> FFileStream;      // the content after the spill
  bool FMemoryOnly;
};

}  // namespace orrivane
