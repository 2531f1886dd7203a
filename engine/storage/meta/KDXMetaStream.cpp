/*
 * Encodes the metadata stream's primitives: bytes and little-endian integers through the checked
 * stream I/O, and short strings in plain, byte-framed and int-framed shapes. Typed values and item
 * counts are checked against the bytes left before use. The framed readers share ReadFrame and the
 * framed writers share WriteFrame, after the text is checked against the frame's length limit.
 */
#include "engine/storage/meta/KDXMetaStream.h"

#include <algorithm>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/stream/KDXStream.h"
#include "platform/rtl/ByteOrder.h"

namespace orrivane {

namespace {

// Refuses, before anything is written, a text whose frame cannot hold it.
void CheckStorableLength(std::string_view Text, int32_t MaxLength, int32_t Code) {
  // Comparing as int64 keeps the size_t length from narrowing: a 300-byte text against 255 raises
  // Code.
  if (static_cast<int64_t>(Text.size()) > MaxLength)
    throw EKDXException::CreateFmt(Code, "Name too long for stream: length = %d, maximum = %d",
                                   {static_cast<int64_t>(Text.size()), MaxLength});
}

// Reads the N bytes of a frame (the short string's length byte, then its
// characters); the length byte must not claim more than the frame holds.
std::string ReadFrame(TStream& Stream, int32_t N, int32_t LengthCode, int32_t BytesCode) {
  // 256 bytes hold the largest frame, the int-framed N of 256.
  uint8_t frame[MaxShortStringLength + 1];
  ReadStreamChecked(frame, N, Stream, BytesCode);
  // A frame of N = 4 holds the length byte and 3 characters, so a length byte of 5 is refused; a
  // smaller one reads and ignores the frame's spare bytes.
  if (frame[0] > N - 1) RaiseInvalidStreamData(LengthCode, "name length", frame[0]);
  return std::string(reinterpret_cast<const char*>(frame + 1), frame[0]);
}

void WriteFrame(TStream& Stream, std::string_view Text, int32_t BytesCode) {
  uint8_t frame[MaxShortStringLength + 1];
  // Callers limit Text to 255 bytes, so the length fits the byte and the copy fits the buffer.
  frame[0] = static_cast<uint8_t>(Text.size());
  std::copy(Text.begin(), Text.end(), frame + 1);
  WriteStreamChecked(frame, static_cast<int32_t>(Text.size()) + 1, Stream, BytesCode);
}

}  // namespace

void RaiseInvalidStreamData(int32_t Code, std::string_view What, int64_t Value) {
  throw EKDXException::CreateFmt(Code, "Invalid stream data: %s = %d", {What, Value});
}

uint8_t ReadMetaByte(TStream& Stream, int32_t Code) {
  uint8_t b;
  ReadStreamChecked(&b, 1, Stream, Code);
  return b;
}

int32_t ReadMetaInt32(TStream& Stream, int32_t Code) {
  uint8_t b[4];
  ReadStreamChecked(b, 4, Stream, Code);
  return GetInt32(b);
}

int64_t ReadMetaInt64(TStream& Stream, int32_t Code) {
  uint8_t b[8];
  ReadStreamChecked(b, 8, Stream, Code);
  return GetInt64(b);
}

void WriteMetaByte(TStream& Stream, uint8_t Value, int32_t Code) { WriteStreamChecked(&Value, 1, Stream, Code); }

void WriteMetaInt32(TStream& Stream, int32_t Value, int32_t Code) {
  uint8_t b[4];
  PutInt32(b, Value);
  WriteStreamChecked(b, 4, Stream, Code);
}

void WriteMetaInt64(TStream& Stream, int64_t Value, int32_t Code) {
  uint8_t b[8];
  PutInt64(b, Value);
  WriteStreamChecked(b, 8, Stream, Code);
}

std::string ReadShortString(TStream& Stream, int32_t LengthCode, int32_t BytesCode) {
  uint8_t length = ReadMetaByte(Stream, LengthCode);
  // At most 255 bytes are allocated; a stream that ends early fails with BytesCode.
  std::string text(length, '\0');
  ReadStreamChecked(text.data(), length, Stream, BytesCode);
  return text;
}

void WriteShortString(TStream& Stream, std::string_view Text, int32_t LengthCode, int32_t BytesCode) {
  // Checking before the length byte means an overlong name writes nothing.
  CheckStorableLength(Text, MaxShortStringLength, LengthCode);
  WriteMetaByte(Stream, static_cast<uint8_t>(Text.size()), LengthCode);
  WriteStreamChecked(Text.data(), static_cast<int32_t>(Text.size()), Stream, BytesCode);
}

std::string ReadByteFramedString(TStream& Stream, int32_t LengthCode, int32_t BytesCode) {
  uint8_t n = ReadMetaByte(Stream, LengthCode);
  // An empty frame holds not even the length byte: the name is empty.
  if (n == 0) return std::string();
  return ReadFrame(Stream, n, LengthCode, BytesCode);
}

void WriteByteFramedString(TStream& Stream, std::string_view Text, int32_t LengthCode, int32_t BytesCode) {
  // The frame length is one more than the text length and must fit a byte.
  CheckStorableLength(Text, MaxShortStringLength - 1, LengthCode);
  // For "ID" this writes N = 3, then the frame 2, 'I', 'D'.
  WriteMetaByte(Stream, static_cast<uint8_t>(Text.size() + 1), LengthCode);
  WriteFrame(Stream, Text, BytesCode);
}

std::string ReadIntFramedString(TStream& Stream, int32_t LengthCode, int32_t BytesCode) {
  int32_t n = ReadMetaInt32(Stream, LengthCode);
  // Unlike the byte-framed shape, N = 0 is refused here, since the frame must hold its length
  // byte.
  if (n < 1 || n > MaxShortStringLength + 1) RaiseInvalidStreamData(LengthCode, "name length", n);
  return ReadFrame(Stream, n, LengthCode, BytesCode);
}

void WriteIntFramedString(TStream& Stream, std::string_view Text, int32_t LengthCode, int32_t BytesCode) {
  CheckStorableLength(Text, MaxShortStringLength, LengthCode);
  WriteMetaInt32(Stream, static_cast<int32_t>(Text.size()) + 1, LengthCode);
  WriteFrame(Stream, Text, BytesCode);
}

void LoadMetaValue(TKDXVariant& Value, TStream& Stream) {
  // Peek at the value's header: type byte, NULL flag, Int32 size.
  int64_t start = Stream.Position();
  uint8_t header[6];
  // The size is checked only when all six header bytes were read and the NULL flag is clear;
  // otherwise the check is skipped.
  if (Stream.Read(header, 6) == 6 && header[1] == 0) {
    int32_t size = GetInt32(header + 2);
    if (size > Stream.GetSize() - Stream.Position()) RaiseInvalidStreamData(10185, "value size", size);
  }
  // Rewinding lets the value read its header again as part of its own stream form.
  Stream.SetPosition(start);
  Value.LoadFromStream(Stream);
}

int32_t ReadMetaCount(TStream& Stream, int32_t Code) {
  int32_t count = ReadMetaInt32(Stream, Code);
  int64_t left = Stream.GetSize() - Stream.Position();
  // A count of 10 with 6 bytes left is refused, as is any negative count.
  if (count < 0 || count > left) RaiseInvalidStreamData(Code, "item count", count);
  return count;
}

}  // namespace orrivane
