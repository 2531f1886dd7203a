// bzip2 wrappers: compress with BZ_FINISH into a bounded block, decompress
// into a block that grows up to the expected size.
#include "engine/foundation/compression/KDXBZip2.h"

#include <bzlib.h>

#include <climits>

#include "engine/foundation/compression/KDXCompressionBuffer.h"
#include "platform/rtl/Format.h"

namespace orrivane {

namespace {

// Calls the matching End function on scope exit, but only once Started is set after a successful
// Init, so a failed Init is never followed by End.
template <int (*End)(bz_stream*)>
struct TBZStreamGuard {
  bz_stream Stream{};
  bool Started = false;
  ~TBZStreamGuard() {
    if (Started) End(&Stream);
  }
};

// bzip2 keeps its 64-bit output count in two 32-bit halves; hi 1 and lo 5 give 4294967301. Each
// loop uses it as the offset where output resumes.
uint64_t TotalOut(const bz_stream& S) { return (uint64_t{S.total_out_hi32} << 32) | S.total_out_lo32; }

[[noreturn]] void RaiseCompress(int Code) { throw EBZCompressionError(Format("error %d", {Code})); }
[[noreturn]] void RaiseDecompress(int Code) { throw EBZDecompressionError(Format("error %d", {Code})); }

int CompressEnd(bz_stream* S) { return BZ2_bzCompressEnd(S); }
int DecompressEnd(bz_stream* S) { return BZ2_bzDecompressEnd(S); }

}  // namespace

void BZip2CompressBuffer(const void* InBuf, int32_t InSize, THeapBlock& OutBuf, int32_t& OutSize,
                         int32_t BlockSize100k) {
  OutBuf.Reset();
  OutSize = 0;
  try {
    // CompressEstimate gives the worst-case bound: InSize 1000 gives 1000 + 100 + 12 = 1112,
    // rounded up to 1280.
    OutBuf.Resize(CompressEstimate(InSize));
    TBZStreamGuard<CompressEnd> bz;
    int rc = BZ2_bzCompressInit(&bz.Stream, BlockSize100k, 0, 0);
    if (rc != BZ_OK) RaiseCompress(rc);
    bz.Started = true;
    bz.Stream.next_in = static_cast<char*>(const_cast<void*>(InBuf));
    bz.Stream.avail_in = static_cast<unsigned>(InSize);
    for (;;) {
      uint64_t done = TotalOut(bz.Stream);
      // Recomputed every round because Resize may move the block.
      bz.Stream.next_out = reinterpret_cast<char*>(OutBuf.Data() + done);
      bz.Stream.avail_out = static_cast<unsigned>(OutBuf.Size() - done);
      rc = BZ2_bzCompress(&bz.Stream, BZ_FINISH);
      if (rc == BZ_STREAM_END) break;
      if (rc < 0) RaiseCompress(rc);
      // Grows only when the output is full; otherwise the library is called again with the same
      // free space.
      if (bz.Stream.avail_out == 0) OutBuf.Resize(OutBuf.Size() + CompressGrowStep);
    }
    uint64_t total = TotalOut(bz.Stream);
    // A result that cannot be returned in OutSize is reported as error 0.
    if (total > INT32_MAX) RaiseCompress(0);
    OutSize = static_cast<int32_t>(total);
    OutBuf.Resize(total);
  } catch (...) {
    OutBuf.Reset();
    OutSize = 0;
    throw;
  }
}

void BZip2DecompressBuffer(const void* InBuf, int32_t InSize, int32_t OutEstimate, THeapBlock& OutBuf,
                           int32_t& OutSize) {
  OutBuf.Reset();
  OutSize = 0;
  try {
    // Non-positive sizes are refused before anything is allocated.
    if (InSize <= 0 || OutEstimate <= 0) RaiseDecompress(0);
    const size_t limit = DecompressLimit(OutEstimate);
    // With InSize 3000 and Expected 50000 this is min(50001, 3072) = 3072 bytes.
    OutBuf.Resize(FirstDecompressSize(InSize, OutEstimate));
    TBZStreamGuard<DecompressEnd> bz;
    int rc = BZ2_bzDecompressInit(&bz.Stream, 0, 0);
    if (rc != BZ_OK) RaiseDecompress(rc);
    bz.Started = true;
    bz.Stream.next_in = static_cast<char*>(const_cast<void*>(InBuf));
    bz.Stream.avail_in = static_cast<unsigned>(InSize);
    for (;;) {
      unsigned inBefore = bz.Stream.avail_in;
      uint64_t outBefore = TotalOut(bz.Stream);
      bz.Stream.next_out = reinterpret_cast<char*>(OutBuf.Data() + outBefore);
      bz.Stream.avail_out = static_cast<unsigned>(OutBuf.Size() - outBefore);
      rc = BZ2_bzDecompress(&bz.Stream);
      if (rc == BZ_STREAM_END) break;
      if (rc < 0) RaiseDecompress(rc);
      if (bz.Stream.avail_out == 0) {
        // Growth stops at limit, so a stream still wanting room there is overlong.
        if (!GrowDecompressOutput(OutBuf, DecompressDelta(InSize), limit)) RaiseDecompress(0);
      } else if (bz.Stream.avail_in == inBefore && TotalOut(bz.Stream) == outBefore) {
        // The input ended before its stream did: the library would keep
        // answering BZ_OK without moving.
        RaiseDecompress(0);
      }
    }
    uint64_t total = TotalOut(bz.Stream);
    // Reaching limit means the stream produced a byte past OutEstimate. Because total is below
    // Expected + 1, the cast below always fits int32.
    if (total == 0 || total >= limit) RaiseDecompress(0);
    OutBuf.Resize(total);
    OutSize = static_cast<int32_t>(total);
  } catch (...) {
    OutBuf.Reset();
    OutSize = 0;
    throw;
  }
}

}  // namespace orrivane
