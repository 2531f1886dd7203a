// The engine's whole-buffer wrappers around zlib (deflate streams with the
// zlib header and Adler-32 trailer). The output blocks come from the platform
// heap.
#pragma once

#include <cstdint>

#include "platform/rtl/Exception.h"
#include "platform/rtl/HeapBlock.h"

namespace orrivane {

class EZlibError : public Exception {
 public:
  using Exception::Exception;
};

class ECompressionError : public EZlibError {
 public:
  using EZlibError::EZlibError;
};

// Deflates InSize bytes at Level (0-9) into OutBuf, which ends up exactly
// OutSize bytes long. Raises ECompressionError "error" when zlib fails; OutBuf
// is then empty.
void ZlibCompressBuffer(const void* InBuf, int32_t InSize, THeapBlock& OutBuf, int32_t& OutSize, int32_t Level);

// Inflates one zlib stream into OutBuf (exactly OutSize bytes long).
// OutEstimate is the size the caller expects and the most it accepts: a
// stream that would produce more is refused. Raises nothing: a damaged,
// truncated, dictionary-needing or overlong stream, or OutEstimate <= 0,
// leaves OutBuf empty and OutSize 0.
void ZlibDecompressBuffer(const void* InBuf, int32_t InSize, int32_t OutEstimate, THeapBlock& OutBuf,
                          int32_t& OutSize);

}  // namespace orrivane
