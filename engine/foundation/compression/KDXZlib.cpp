// zlib wrappers: deflate with Z_FINISH into a bounded block, inflate into a
// block that grows up to the expected size.
#include "engine/foundation/compression/KDXZlib.h"

#include <zlib.h>

#include <climits>

#include "engine/foundation/compression/KDXCompressionBuffer.h"

namespace orrivane {

namespace {

// Ends a deflate or inflate stream however the call leaves.
template <int (*End)(z_streamp)>
struct TZStreamGuard {
  z_stream Stream{};
  bool Started = false;
  ~TZStreamGuard() {
    if (Started) End(&Stream);
  }
};

}  // namespace

void ZlibCompressBuffer(const void* InBuf, int32_t InSize, THeapBlock& OutBuf, int32_t& OutSize, int32_t Level) {
  OutBuf.Reset();
  OutSize = 0;
  try {
    OutBuf.Resize(CompressEstimate(InSize));
    TZStreamGuard<deflateEnd> z;
    if (deflateInit(&z.Stream, Level) != Z_OK) throw ECompressionError("error");
    z.Started = true;
    z.Stream.next_in = static_cast<Bytef*>(const_cast<void*>(InBuf));
    z.Stream.avail_in = static_cast<uInt>(InSize);
    for (;;) {
      z.Stream.next_out = OutBuf.Data() + z.Stream.total_out;
      z.Stream.avail_out = static_cast<uInt>(OutBuf.Size() - z.Stream.total_out);
      int rc = deflate(&z.Stream, Z_FINISH);
      if (rc == Z_STREAM_END) break;
      if (rc < 0) throw ECompressionError("error");
      if (z.Stream.avail_out == 0) OutBuf.Resize(OutBuf.Size() + CompressGrowStep);
    }
    if (z.Stream.total_out > INT32_MAX) throw ECompressionError("error");
    OutSize = static_cast<int32_t>(z.Stream.total_out);
    OutBuf.Resize(z.Stream.total_out);
  } catch (...) {
    OutBuf.Reset();
    OutSize = 0;
    throw;
  }
}

void ZlibDecompressBuffer(const void* InBuf, int32_t InSize, int32_t OutEstimate, THeapBlock& OutBuf,
                          int32_t& OutSize) {
  OutBuf.Reset();
  OutSize = 0;
  if (InSize <= 0 || OutEstimate <= 0) return;
  const size_t limit = DecompressLimit(OutEstimate);
  try {
    OutBuf.Resize(FirstDecompressSize(InSize, OutEstimate));
    TZStreamGuard<inflateEnd> z;
    z.Stream.next_in = static_cast<Bytef*>(const_cast<void*>(InBuf));
    z.Stream.avail_in = static_cast<uInt>(InSize);
    if (inflateInit(&z.Stream) != Z_OK) throw EZlibError("error");
    z.Started = true;
    for (;;) {
      uInt inBefore = z.Stream.avail_in;
      uLong outBefore = z.Stream.total_out;
      z.Stream.next_out = OutBuf.Data() + z.Stream.total_out;
      z.Stream.avail_out = static_cast<uInt>(OutBuf.Size() - z.Stream.total_out);
      int rc = inflate(&z.Stream, Z_NO_FLUSH);
      if (rc == Z_STREAM_END) break;
      // Z_NEED_DICT (a preset dictionary the engine never uses) and every
      // error end here, as does a call that moved nothing: growing the block
      // would not help any of them.
      if (rc != Z_OK) throw EZlibError("error");
      if (z.Stream.avail_out == 0) {
        if (!GrowDecompressOutput(OutBuf, DecompressDelta(InSize), limit)) throw EZlibError("error");
      } else if (z.Stream.avail_in == inBefore && z.Stream.total_out == outBefore) {
        throw EZlibError("error");
      }
    }
    if (z.Stream.total_out >= limit) throw EZlibError("error");
    OutBuf.Resize(z.Stream.total_out);
    OutSize = static_cast<int32_t>(z.Stream.total_out);
  } catch (...) {
    OutBuf.Reset();
    OutSize = 0;
  }
}

}  // namespace orrivane
