// The engine allocator (guard words, counting under a lock) against the plain
// C allocator, for one allocation and release of a few block sizes.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "bench/BenchMain.h"
#include "engine/foundation/base/KDXFoundation.h"
#include "engine/foundation/base/KDXMemory.h"

namespace orrivane {
namespace {

const int64_t Sizes[] = {16, 256, 4096, 65536, 2 << 20};

void BM_KDXGetMemFree(benchmark::State& State) {
  for (auto _ : State) {
    void* p = KDXMemoryManager->GetMem(State.range(0));
    benchmark::DoNotOptimize(p);
    KDXMemoryManager->FreeAndNillMem(p);
  }
}

void BM_MallocFree(benchmark::State& State) {
  for (auto _ : State) {
    void* p = std::malloc(static_cast<size_t>(State.range(0)));
    benchmark::DoNotOptimize(p);
    std::free(p);
  }
}

}  // namespace
}  // namespace orrivane

int main(int argc, char** argv) {
  using namespace orrivane;
  for (int64_t size : Sizes) {
    benchmark::RegisterBenchmark("KDXGetMemFree", BM_KDXGetMemFree)->Arg(size);
    benchmark::RegisterBenchmark("MallocFree", BM_MallocFree)->Arg(size);
  }
  return RunBenchmarks(argc, argv, [](const RatioReporter& reporter) {
    for (int64_t size : Sizes) {
      std::string arg = "/" + std::to_string(size);
      reporter.PrintRatio("KDXGetMemFree" + arg, "MallocFree" + arg);
    }
  });
}
