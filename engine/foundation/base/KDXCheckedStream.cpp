// Checked stream I/O: see KDXCheckedStream.h.
#include "engine/foundation/base/KDXCheckedStream.h"

#include "engine/foundation/base/KDXExcept.h"

namespace orrivane {

void WriteStreamChecked(const void* Buffer, int32_t Count, TStream& Stream, int32_t ErrorCode) {
  // The position is taken before the write so the message shows where the block started; the size
  // is read after the short write.
  int64_t position = Stream.Position();
  int32_t written = Stream.Write(Buffer, Count);
  if (written != Count)
    throw EKDXException::CreateFmt(
        ErrorCode, "Cannot write to stream. Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d",
        {position, Stream.GetSize(), int64_t{Count}, int64_t{written}});
}

void ReadStreamChecked(void* Buffer, int32_t Count, TStream& Stream, int32_t ErrorCode) {
  int64_t position = Stream.Position();
  // Same reporting as the write: position before the read, size now, Count and what came back.
  int32_t read = Stream.Read(Buffer, Count);
  if (read != Count)
    throw EKDXException::CreateFmt(
        ErrorCode, "Cannot read from stream. Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d",
        {position, Stream.GetSize(), int64_t{Count}, int64_t{read}});
}

void SeekStreamChecked(TStream& Stream, int32_t ErrorCode, int64_t Position) {
  int64_t old = Stream.Position();
  Stream.SetPosition(Position);
  // Success is judged by reading the position back rather than trusting SetPosition, so a stream
  // that ends up anywhere other than Position raises ErrorCode.
  if (Stream.Position() != Position)
    throw EKDXException::CreateFmt(ErrorCode, "Cannot set stream position to %d. Position = %d, Size = %d",
                                   {Position, old, Stream.GetSize()});
}

}  // namespace orrivane
