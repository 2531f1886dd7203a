// The engine's PPM coder: PPMd variant G (prediction by partial matching with
// information inheritance) over a carry-less range coder, memory to memory.
// Its streams are those of the author's variant G coder, byte for byte, with
// the header word below in front (tests/data/ppmd-g holds reference streams).
//
// Stored layout of a coded buffer:
//   offset 0, 4 bytes  header word, little-endian:
//                        bits 0-3   model order - 1
//                        bits 4-11  sub-allocator memory in MB - 1
//                        bits 12-15 variant number, 6 for variant G
//                        bits 16-31 0
//   offset 4           the range coder's bytes; the coded data ends with the
//                      end-of-data symbol (an escape out of every context,
//                      order 0 included), then the coder's four flush bytes,
//                      so the stream carries no length.
//
// Each call builds its own model and sub-allocator and releases them before it
// returns; nothing is shared between calls, so calls may run on any thread.
#pragma once

#include <cstdint>

namespace orrivane {

// Codes InSize bytes of InBuf into OutBuf: a 4-byte little-endian header word
// ((Order-1) | (MemoryMB-1) << 4 | 0x6000), then the range coder's bytes.
// Returns the bytes written (header included); 0 on failure, including output
// that does not fit OutCapacity (never writes past it). Order is 2..16 (the
// variant G model cannot run at order 1), MemoryMB 1..256.
int32_t PPMCompressBuffer(const void* InBuf, int32_t InSize, void* OutBuf, int32_t OutCapacity, int32_t Order,
                          int32_t MemoryMB);

// Decodes until the end-of-data symbol; returns the bytes decoded, 0 on a
// header of another variant or of order 1, an allocation failure, damage the
// decoder can see, or more data than OutCapacity (never writes past it). Bytes past the
// end of the input read as 0xFF. Damaged coded bytes may decode to wrong
// bytes; callers check the size and checksum they keep beside the data.
int32_t PPMDecompressBuffer(const void* InBuf, int32_t InSize, void* OutBuf, int32_t OutCapacity);

}  // namespace orrivane
