// Wide compares through the process collator (the order of every wide index
// and comparison) against plain code-unit order, for short and ~100-character
// texts that differ only near their end.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/BenchMain.h"
#include "engine/foundation/base/KDXFoundation.h"
#include "platform/rtl/TextServices.h"

namespace orrivane {
namespace {

struct Pair {
  std::u16string A, B;
};

Pair Texts(bool Long) {
  std::u16string stem = u"Příliš žluťoučký kůň";
  if (Long)
    while (stem.size() < 96) stem += u" úpěl ďábelské ódy";
  return {stem + u"a", stem + u"b"};
}

void BM_CompareTextW(benchmark::State& State) {
  const Pair p = Texts(State.range(0) != 0);
  const bool ignoreCase = State.range(1) != 0;
  for (auto _ : State) benchmark::DoNotOptimize(CompareTextW(p.A, p.B, ignoreCase));
}

void BM_CodeUnitLess(benchmark::State& State) {
  const Pair p = Texts(State.range(0) != 0);
  for (auto _ : State) {
    benchmark::DoNotOptimize(p.A);
    benchmark::DoNotOptimize(p.A < p.B);
  }
}

}  // namespace
}  // namespace orrivane

int main(int argc, char** argv) {
  using namespace orrivane;
  benchmark::RegisterBenchmark("CompareTextW", BM_CompareTextW)->ArgNames({"long", "nocase"})->ArgsProduct({{0, 1}, {0, 1}});
  benchmark::RegisterBenchmark("CodeUnitLess", BM_CodeUnitLess)->ArgNames({"long"})->Arg(0)->Arg(1);
  return RunBenchmarks(argc, argv, [](const RatioReporter& reporter) {
    for (int isLong : {0, 1})
      for (int noCase : {0, 1})
        reporter.PrintRatio("CompareTextW/long:" + std::to_string(isLong) + "/nocase:" + std::to_string(noCase),
                            "CodeUnitLess/long:" + std::to_string(isLong));
  });
}
