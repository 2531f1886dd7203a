// Speed of the PPM coder in both directions on text, for a few of the
// engine's modes; the compressed size is reported as a ratio counter.
#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

#include "engine/foundation/compression/KDXPPMd.h"

namespace {

// About 1 MB of English-like text: sentences built from a vocabulary, so that
// the model sees both repeats and fresh word sequences.
const std::vector<uint8_t>& Text() {
  static const std::vector<uint8_t> text = [] {
    static const char* const kWords[] = {
        "the",    "help",  "viewer", "opens", "a",       "topic",  "when",   "reader", "picks",   "it",
        "in",     "index", "and",    "keeps", "history", "of",     "pages",  "seen",   "database", "record",
        "search", "box",   "looks",  "for",   "words",   "every",  "author", "writes", "manager", "tree"};
    std::mt19937 random(1);
    std::string s;
    while (s.size() < (1u << 20)) {
      int words = 5 + static_cast<int>(random() % 12);
      for (int i = 0; i < words; i++) {
        s += kWords[random() % std::size(kWords)];
        s += i + 1 < words ? " " : ".\n";
      }
    }
    return std::vector<uint8_t>(s.begin(), s.end());
  }();
  return text;
}

struct TMode {
  int32_t Order, MemoryMB;
};
constexpr TMode kModes[] = {{2, 2}, {3, 3}, {4, 7}, {5, 16}, {7, 22}, {8, 25}, {10, 40}, {13, 100}, {16, 100}};

std::vector<uint8_t> Packed(const TMode& M, int32_t& Size) {
  const auto& text = Text();
  std::vector<uint8_t> out(text.size() + text.size() / 20 + 50);
  Size = orrivane::PPMCompressBuffer(text.data(), static_cast<int32_t>(text.size()), out.data(),
                                     static_cast<int32_t>(out.size()), M.Order, M.MemoryMB);
  return out;
}

void BM_PPMCompress(benchmark::State& State) {
  const TMode m = kModes[State.range(0) - 1];
  const auto& text = Text();
  std::vector<uint8_t> out(text.size() + text.size() / 20 + 50);
  int32_t size = 0;
  for (auto _ : State) {
    size = orrivane::PPMCompressBuffer(text.data(), static_cast<int32_t>(text.size()), out.data(),
                                       static_cast<int32_t>(out.size()), m.Order, m.MemoryMB);
    benchmark::DoNotOptimize(size);
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * text.size()));
  State.counters["ratio"] = static_cast<double>(size) / static_cast<double>(text.size());
}

void BM_PPMDecompress(benchmark::State& State) {
  const TMode m = kModes[State.range(0) - 1];
  const auto& text = Text();
  int32_t packedSize = 0;
  std::vector<uint8_t> packed = Packed(m, packedSize);
  std::vector<uint8_t> out(text.size());
  for (auto _ : State) {
    int32_t size = orrivane::PPMDecompressBuffer(packed.data(), packedSize, out.data(), static_cast<int32_t>(out.size()));
    if (size != static_cast<int32_t>(text.size())) State.SkipWithError("round trip failed");
    benchmark::DoNotOptimize(out.data());
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * text.size()));
}

}  // namespace

BENCHMARK(BM_PPMCompress)->Arg(1)->Arg(3)->Arg(5)->Arg(7)->Arg(9)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PPMDecompress)->Arg(1)->Arg(3)->Arg(5)->Arg(7)->Arg(9)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
