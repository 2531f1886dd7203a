// What the engine's compression wrappers cost over calling zlib and bzip2
// directly, on one 1 MiB BLOB block of text-like data, and the CRC-32 over
// zlib's crc32. Each wrapper benchmark has its direct twin right after it.
#include <benchmark/benchmark.h>
#include <bzlib.h>
#include <zlib.h>

#include <random>
#include <string>
#include <vector>

#include "engine/foundation/compression/KDXCompression.h"
#include "engine/foundation/base/KDXFoundation.h"
#include "bench/BenchMain.h"

using namespace orrivane;

namespace {

// One value serves both libraries in different roles: zlib takes it as compress2's level, and
// bzip2 takes it as blockSize100k, blocks of 600,000 bytes.
constexpr int Mode = 6;

const std::vector<uint8_t>& Block() {
  // Built once, on the first call; seed 1 makes every run compress the same bytes.
  static const std::vector<uint8_t> block = [] {
    std::mt19937 rng(1);
    const char* words[] = {"help ", "topic ", "index ", "search ", "page ", "viewer ", "manager ", "table "};
    std::string s;
    while (s.size() < (1u << 20)) {
      s += words[rng() % 8];
      // About one word in 13 is followed by a fresh random number and a newline, which keeps the
      // text from being a pure repeat of eight words.
      if (rng() % 13 == 0) s += std::to_string(rng()) + "\n";
    }
    // The loop can overshoot by a word and a number, so the text is cut to exactly 1 << 20 =
    // 1,048,576 bytes.
    s.resize(1u << 20);
    return std::vector<uint8_t>(s.begin(), s.end());
  }();
  return block;
}

// Compresses the block once with the engine's wrapper and copies out the first size bytes, so both
// decompress twins of an algorithm read the same packed input.
std::vector<uint8_t> Packed(uint8_t Alg) {
  THeapBlock out;
  int32_t size = 0;
  CompressBuffer(Alg, Mode, Block().data(), static_cast<int32_t>(Block().size()), out, size);
  return {out.Data(), out.Data() + size};
}

void BM_Zlib_Compress_Engine(benchmark::State& State) {
  const auto& in = Block();
  for (auto _ : State) {
    // The output block is made inside the loop so each pass pays its allocation, as the library
    // twin pays for its vector.
    THeapBlock out;
    int32_t size = 0;
    benchmark::DoNotOptimize(CompressBuffer(caZlib, Mode, in.data(), static_cast<int32_t>(in.size()), out, size));
  }
  // Throughput counts uncompressed bytes in every benchmark here, decompression included, so both
  // directions compare on the same 1 MiB.
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(in.size()));
}

void BM_Zlib_Compress_Library(benchmark::State& State) {
  const auto& in = Block();
  for (auto _ : State) {
    // compressBound gives zlib's worst-case output size, so compress2 never runs out of room; len
    // is set again each pass because compress2 overwrites it with the packed length.
    uLongf len = compressBound(static_cast<uLong>(in.size()));
    std::vector<uint8_t> out(len);
    benchmark::DoNotOptimize(compress2(out.data(), &len, in.data(), static_cast<uLong>(in.size()), Mode));
  }
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(in.size()));
}

void BM_Zlib_Decompress_Engine(benchmark::State& State) {
  auto packed = Packed(caZlib);
  for (auto _ : State) {
    THeapBlock out;
    int32_t size = static_cast<int32_t>(Block().size());
    benchmark::DoNotOptimize(DecompressBuffer(caZlib, packed.data(), static_cast<int32_t>(packed.size()), out, size));
  }
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(Block().size()));
}

void BM_Zlib_Decompress_Library(benchmark::State& State) {
  auto packed = Packed(caZlib);
  for (auto _ : State) {
    std::vector<uint8_t> out(Block().size());
    // uncompress reads len as the room in out and writes back the length it produced, so it is
    // reset every pass.
    uLongf len = static_cast<uLongf>(out.size());
    benchmark::DoNotOptimize(uncompress(out.data(), &len, packed.data(), static_cast<uLong>(packed.size())));
  }
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(Block().size()));
}

void BM_BZip2_Compress_Engine(benchmark::State& State) {
  const auto& in = Block();
  for (auto _ : State) {
    THeapBlock out;
    int32_t size = 0;
    benchmark::DoNotOptimize(CompressBuffer(caBZip, Mode, in.data(), static_cast<int32_t>(in.size()), out, size));
  }
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(in.size()));
}

void BM_BZip2_Compress_Library(benchmark::State& State) {
  const auto& in = Block();
  for (auto _ : State) {
    // Room for input plus 1% plus 600 bytes, bzip2's stated worst case: for 1,048,576 bytes that
    // is 1,048,576 + 10,485 + 600 = 1,059,661.
    unsigned len = static_cast<unsigned>(in.size() + in.size() / 100 + 600);
    std::vector<char> out(len);
    // The library's source parameter is a non-const char pointer, hence the cast; the last two
    // arguments are verbosity 0 and workFactor 0, the library default.
    benchmark::DoNotOptimize(BZ2_bzBuffToBuffCompress(out.data(), &len,
                                                      const_cast<char*>(reinterpret_cast<const char*>(in.data())),
                                                      static_cast<unsigned>(in.size()), Mode, 0, 0));
  }
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(in.size()));
}

void BM_BZip2_Decompress_Engine(benchmark::State& State) {
  auto packed = Packed(caBZip);
  for (auto _ : State) {
    THeapBlock out;
    int32_t size = static_cast<int32_t>(Block().size());
    benchmark::DoNotOptimize(DecompressBuffer(caBZip, packed.data(), static_cast<int32_t>(packed.size()), out, size));
  }
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(Block().size()));
}

void BM_BZip2_Decompress_Library(benchmark::State& State) {
  auto packed = Packed(caBZip);
  for (auto _ : State) {
    std::vector<char> out(Block().size());
    unsigned len = static_cast<unsigned>(out.size());
    // The final zeros are small 0, the faster decoder that uses more memory, and verbosity 0.
    benchmark::DoNotOptimize(BZ2_bzBuffToBuffDecompress(out.data(), &len, reinterpret_cast<char*>(packed.data()),
                                                        static_cast<unsigned>(packed.size()), 0, 0));
  }
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(Block().size()));
}

void BM_CRC32_Engine(benchmark::State& State) {
  const auto& in = Block();
  for (auto _ : State) benchmark::DoNotOptimize(CalcBufferCRC32(0, in.data(), static_cast<int32_t>(in.size())));
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(in.size()));
}

void BM_CRC32_Library(benchmark::State& State) {
  const auto& in = Block();
  // zlib's crc32 started from 0, the same seed the engine's call gets above.
  for (auto _ : State) benchmark::DoNotOptimize(crc32(0, in.data(), static_cast<uInt>(in.size())));
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(in.size()));
}

}  // namespace

BENCHMARK(BM_Zlib_Compress_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Zlib_Compress_Library)->Unit(benchmark::kMillisecond);
// Decompression and CRC are far faster than compression, so these report in microseconds to keep
// their figures readable.
BENCHMARK(BM_Zlib_Decompress_Engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Zlib_Decompress_Library)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BZip2_Compress_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BZip2_Compress_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BZip2_Decompress_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BZip2_Decompress_Library)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CRC32_Engine)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CRC32_Library)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) { return orrivane::RunBenchmarks(argc, argv); }
