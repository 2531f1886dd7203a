// The main of a benchmark program: starts the engine's foundation around the
// run, reports through a RatioReporter, and lets the program print how its
// benchmarks compare.
#pragma once

#include <benchmark/benchmark.h>

#include <functional>

#include "bench/RatioReporter.h"
#include "engine/foundation/base/KDXFoundation.h"

namespace orrivane {

inline int RunBenchmarks(int argc, char** argv, const std::function<void(const RatioReporter&)>& PrintRatios = {}) {
  benchmark::Initialize(&argc, argv);
  InitializeFoundation();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (PrintRatios) PrintRatios(reporter);
  FinalizeFoundation();
  benchmark::Shutdown();
  return 0;
}

}  // namespace orrivane
