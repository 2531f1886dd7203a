// Primitive reads and writes of the table metadata stream.
//
// Every field of a stored definition goes through the checked stream I/O
// with a code of its own, so that a damaged metadata file names the exact
// field that could not be read. Integers are little-endian at any offset.
// Short strings (a name of 0-255 UTF-8 bytes) appear in three shapes:
//   plain:        UInt8 L, then L bytes
//   byte-framed:  UInt8 N = L + 1, then N bytes: the length byte L and L bytes
//   int-framed:   Int32 N = L + 1, then the same N bytes
// The framed shapes carry the short string's own length byte inside the
// frame; a frame whose length byte claims more bytes than the frame holds is
// damage and is refused, as is an int-framed N outside 1-256.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/foundation/value/KDXVariant.h"
#include "platform/rtl/Stream.h"

namespace orrivane {

inline constexpr int32_t MaxShortStringLength = 255;

uint8_t ReadMetaByte(TStream& Stream, int32_t Code);
int32_t ReadMetaInt32(TStream& Stream, int32_t Code);
int64_t ReadMetaInt64(TStream& Stream, int32_t Code);
void WriteMetaByte(TStream& Stream, uint8_t Value, int32_t Code);
void WriteMetaInt32(TStream& Stream, int32_t Value, int32_t Code);
void WriteMetaInt64(TStream& Stream, int64_t Value, int32_t Code);

// Plain short string. A text longer than 255 bytes is refused with
// LengthCode before anything is written.
std::string ReadShortString(TStream& Stream, int32_t LengthCode, int32_t BytesCode);
void WriteShortString(TStream& Stream, std::string_view Text, int32_t LengthCode, int32_t BytesCode);

// Byte-framed short string. N = 0 reads as an empty text. Only texts of at
// most 254 bytes fit the frame; a longer one is refused with LengthCode.
std::string ReadByteFramedString(TStream& Stream, int32_t LengthCode, int32_t BytesCode);
void WriteByteFramedString(TStream& Stream, std::string_view Text, int32_t LengthCode, int32_t BytesCode);

// Int-framed short string; texts of up to 255 bytes.
std::string ReadIntFramedString(TStream& Stream, int32_t LengthCode, int32_t BytesCode);
void WriteIntFramedString(TStream& Stream, std::string_view Text, int32_t LengthCode, int32_t BytesCode);

// Reads an Int32 item count and refuses (with Code) a negative one or one
// larger than the bytes left in the stream (every item takes at least one).
// The bound is loose on purpose: a stream cut inside an item still fails
// with that item's own code. Items are read one at a time, never allocated
// ahead by count, so a count that passes cannot make memory grow beyond the
// stream's own size.
int32_t ReadMetaCount(TStream& Stream, int32_t Code);

// Reads a typed value (field default, CHECK bound) in its stream form. A
// stored size larger than the bytes left is refused with the size's code
// 10185 before any buffer is taken, so a damaged size cannot make the value
// allocate up to 2 GB.
void LoadMetaValue(TKDXVariant& Value, TStream& Stream);

// Raises Code with "Invalid stream data: <What> = <Value>"; the one message
// for stored values that cannot be right.
[[noreturn]] void RaiseInvalidStreamData(int32_t Code, std::string_view What, int64_t Value);

}  // namespace orrivane
