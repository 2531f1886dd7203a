// The checked stream I/O through which every stored structure of the engine
// is written and read: a short read, a short write or a seek that did not
// arrive becomes an EKDXException carrying the caller's own error code, so
// that every call site reports itself. Works on any TStream, the engine's
// own streams and the platform's alike.
#pragma once

#include <cstdint>

#include "platform/rtl/Stream.h"

namespace orrivane {

// Writes Count bytes; fewer raise ErrorCode with "Cannot write to stream.
// Position = %d, Stream size = %d, Block size = %d, Bytes Write = %d"
// (position before the write, size after it, Count, bytes written).
void WriteStreamChecked(const void* Buffer, int32_t Count, TStream& Stream, int32_t ErrorCode);
// Reads Count bytes; fewer raise ErrorCode with "Cannot read from stream.
// Position = %d, Stream size = %d, Block size = %d, Bytes Read = %d".
void ReadStreamChecked(void* Buffer, int32_t Count, TStream& Stream, int32_t ErrorCode);
// Moves to Position; arriving elsewhere raises ErrorCode with "Cannot set
// stream position to %d. Position = %d, Size = %d" (the target, the position
// before the seek, the size).
void SeekStreamChecked(TStream& Stream, int32_t ErrorCode, int64_t Position);

}  // namespace orrivane
