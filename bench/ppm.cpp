// Speed of the PPM coder (PPMd variant G) in both directions, at modes 1, 5
// and 9 of the engine, on the reference vectors' inputs (tests/data/ppmd-g)
// and on about 1 MB of English-like text. Each call builds and drops its own
// model, as the engine's calls do, so small inputs at the large modes mostly
// measure taking the sub-allocator's memory. The compressed size is reported
// as a ratio counter.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "engine/foundation/compression/KDXPPMd.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct TMode {
  int32_t Order, MemoryMB;
};
// The engine's modes 1..9 (KDXCompression.cpp).
constexpr TMode kModes[] = {{2, 2}, {3, 3}, {4, 7}, {5, 16}, {7, 22}, {8, 25}, {10, 40}, {13, 100}, {16, 100}};

// The vectors' inputs of 4 KB and more, in the order their README lists them.
const char* const kInputs[] = {"zeros4k.bin", "words20k.txt", "random20k.bin",
                               "mixed64k.bin", "restart_min.bin", "restart96k.bin"};

std::filesystem::path InputFolder() {
#ifdef ORRIVANE_TEST_DATA
  return std::filesystem::path(ORRIVANE_TEST_DATA) / "ppmd-g" / "inputs";
#else
  // The benchmark programs get no data folder from CMake; the vectors sit
  // beside this source in the tree.
  return std::filesystem::path(__FILE__).parent_path().parent_path() / "tests" / "data" / "ppmd-g" / "inputs";
#endif
}

Bytes ReadInput(const char* Name) {
  std::ifstream file(InputFolder() / Name, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// About 1 MB of English-like text: sentences built from a vocabulary, so that
// the model sees both repeats and fresh word sequences.
Bytes Text() {
  static const char* const kWords[] = {
      "the",    "help",  "viewer", "opens", "a",       "topic",  "when",   "reader", "picks",    "it",
      "in",     "index", "and",    "keeps", "history", "of",     "pages",  "seen",   "database", "record",
      "search", "box",   "looks",  "for",   "words",   "every",  "author", "writes", "manager",  "tree"};
  std::mt19937 random(1);
  std::string s;
  while (s.size() < (1u << 20)) {
    int words = 5 + static_cast<int>(random() % 12);
    for (int i = 0; i < words; i++) {
      s += kWords[random() % std::size(kWords)];
      s += i + 1 < words ? " " : ".\n";
    }
  }
  return Bytes(s.begin(), s.end());
}

// The engine sizes the coder's output this way.
int32_t Capacity(size_t InSize) { return static_cast<int32_t>(InSize + InSize / 20 + 50); }

void Compress(benchmark::State& State, const Bytes& In, TMode M) {
  Bytes out(static_cast<size_t>(Capacity(In.size())));
  int32_t size = 0;
  for (auto _ : State) {
    size = orrivane::PPMCompressBuffer(In.data(), static_cast<int32_t>(In.size()), out.data(),
                                       static_cast<int32_t>(out.size()), M.Order, M.MemoryMB);
    benchmark::DoNotOptimize(size);
  }
  if (size == 0) State.SkipWithError("the coder refused the input");
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * In.size()));
  State.counters["ratio"] = static_cast<double>(size) / static_cast<double>(In.size());
}

void Decompress(benchmark::State& State, const Bytes& In, TMode M) {
  Bytes packed(static_cast<size_t>(Capacity(In.size())));
  int32_t packedSize = orrivane::PPMCompressBuffer(In.data(), static_cast<int32_t>(In.size()), packed.data(),
                                                   static_cast<int32_t>(packed.size()), M.Order, M.MemoryMB);
  Bytes out(In.size());
  for (auto _ : State) {
    int32_t size =
        orrivane::PPMDecompressBuffer(packed.data(), packedSize, out.data(), static_cast<int32_t>(out.size()));
    if (size != static_cast<int32_t>(In.size()) || out != In) {
      State.SkipWithError("round trip failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations() * In.size()));
}

// Registers compress and decompress at modes 1, 5, 9 for one input.
void Register(const std::string& Name, const Bytes& In) {
  for (int mode : {1, 5, 9}) {
    const TMode m = kModes[mode - 1];
    const std::string suffix = Name + "/mode" + std::to_string(mode);
    benchmark::RegisterBenchmark(("PPMCompress/" + suffix).c_str(), Compress, In, m)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("PPMDecompress/" + suffix).c_str(), Decompress, In, m)
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  Register("text1m", Text());
  for (const char* name : kInputs) {
    Bytes in = ReadInput(name);
    if (in.empty()) {
      std::fprintf(stderr, "missing input %s in %s\n", name, InputFolder().c_str());
      return 1;
    }
    Register(name, in);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
