// Throughput of the date-format texts, decimal rounding and the bit map's
// searches, which run once per row in SQL functions and record scans.
#include <benchmark/benchmark.h>

#include "engine/foundation/base/KDXBitsArray.h"
#include "engine/foundation/value/KDXDateFormat.h"
#include "engine/foundation/value/KDXDecimalRound.h"
#include "engine/foundation/base/KDXFoundation.h"
#include "bench/BenchMain.h"

namespace orrivane {
namespace {

void BM_DateFormatParse(benchmark::State& State) {
  TDateFormater f("DD.MM.YYYY HH24:NN:SS");
  for (auto _ : State) benchmark::DoNotOptimize(f.ParseDateTime("05.06.2024 13:07:09"));
}
BENCHMARK(BM_DateFormatParse);

void BM_DateFormatWrite(benchmark::State& State) {
  TDateFormater f("DD MONTH YYYY HH24:NN");
  for (auto _ : State) benchmark::DoNotOptimize(f.FormatDateTime(45448.5));
}
BENCHMARK(BM_DateFormatWrite);

void BM_DecimalRound(benchmark::State& State) {
  double v = 2.675;
  for (auto _ : State) benchmark::DoNotOptimize(DecimalRound(2, rmHalfEven, v));
}
BENCHMARK(BM_DecimalRound);

// The N-th set bit of a map of 1M bits with every third bit set.
void BM_FindNthSetBit(benchmark::State& State) {
  TKDXBitsArray b;
  b.SetSize(1 << 20);
  for (int32_t i = 0; i < (1 << 20); i += 3) b.SetBit(i, true);
  int32_t n = 0;
  for (auto _ : State) {
    benchmark::DoNotOptimize(b.FindNthSetBit(n));
    n = (n + 7919) % b.SetCount();
  }
}
BENCHMARK(BM_FindNthSetBit);

}  // namespace
}  // namespace orrivane

int main(int argc, char** argv) { return orrivane::RunBenchmarks(argc, argv); }
