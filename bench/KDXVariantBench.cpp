// Typed value costs on the expression hot path: same-type sets that reuse
// the buffer, promoted sums, conversions and comparisons of value buffers.
#include <benchmark/benchmark.h>

#include "engine/foundation/base/KDXFoundation.h"
#include "engine/foundation/value/KDXVariant.h"
#include "bench/BenchMain.h"

namespace orrivane {
namespace {

// Incrementing i gives every pass a new value, so the set cannot be hoisted out of the loop;
// passing Data() to DoNotOptimize keeps the stored value observable.
void SetSameType(benchmark::State& State) {
  TKDXVariant v(bftInteger);
  int32_t i = 0;
  for (auto _ : State) {
    v.SetAsInteger(++i);
    benchmark::DoNotOptimize(v.Data());
  }
}
BENCHMARK(SetSameType);

void AddPromoted(benchmark::State& State) {
  TKDXVariant one;
  one.SetAsDouble(0.5);
  for (auto _ : State) {
    // The variant is built inside the loop so every pass starts from an integer and times
    // construction plus the integer-and-double sum from the same state.
    TKDXVariant v;
    v.SetAsInteger(7);
    v.Add(one);
    benchmark::DoNotOptimize(v.Data());
  }
}
BENCHMARK(AddPromoted);

void ConvertTextToDouble(benchmark::State& State) {
  const char* text = "12345.678";
  for (auto _ : State) {
    int32_t size;
    // The returned block is read through Get so the conversion's result stays live.
    TKDXMemBlock b = ConvertValueBuffer(text, -1, bftString, size, bftFloat);
    benchmark::DoNotOptimize(b.Get());
  }
}
BENCHMARK(ConvertTextToDouble);

void CompareIntegers(benchmark::State& State) {
  int32_t a = 5, b = 6;
  for (auto _ : State)
    benchmark::DoNotOptimize(
        CompareValueBuffers({.Buffer = &a, .Type = bftInteger}, {.Buffer = &b, .Type = bftInteger}));
}
BENCHMARK(CompareIntegers);

void CompareIntegerWithText(benchmark::State& State) {
  int32_t a = 10;
  for (auto _ : State)
    benchmark::DoNotOptimize(
        CompareValueBuffers({.Buffer = &a, .Type = bftInteger}, {.Buffer = "9", .Type = bftString}));
}
BENCHMARK(CompareIntegerWithText);

}  // namespace
}  // namespace orrivane

int main(int argc, char** argv) { return orrivane::RunBenchmarks(argc, argv); }
