// The engine's whole-buffer wrappers around bzip2 (the bzip2 stream format,
// verbosity 0, default work factor, normal-memory decompression). The output
// blocks come from the platform heap.
#pragma once

#include <cstdint>

#include "platform/rtl/Exception.h"
#include "platform/rtl/HeapBlock.h"

namespace orrivane {

class EBZip2Error : public Exception {
 public:
  using Exception::Exception;
};

class EBZCompressionError : public EBZip2Error {
 public:
  using EBZip2Error::EBZip2Error;
};

class EBZDecompressionError : public EBZip2Error {
 public:
  using EBZip2Error::EBZip2Error;
};

// Compresses InSize bytes with blocks of BlockSize100k x 100 000 bytes (1-9)
// into OutBuf, exactly OutSize bytes long. Raises EBZCompressionError
// "error %d" with the library's code; OutBuf is then empty.
void BZip2CompressBuffer(const void* InBuf, int32_t InSize, THeapBlock& OutBuf, int32_t& OutSize,
                         int32_t BlockSize100k);

// Decompresses one bzip2 stream into OutBuf (exactly OutSize bytes long).
// OutEstimate is the size the caller expects and the most it accepts.
// Raises EBZDecompressionError "error %d" for a library error, and "error 0"
// for a stream that yields nothing, stops making progress (input that ends
// before its stream does) or would pass OutEstimate; OutBuf is then empty.
void BZip2DecompressBuffer(const void* InBuf, int32_t InSize, int32_t OutEstimate, THeapBlock& OutBuf,
                           int32_t& OutSize);

}  // namespace orrivane
