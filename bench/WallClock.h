// Wall-clock seconds of one piece of work, and the line that sets ours
// beside the reference's, for the benchmark programs that print their own
// comparisons instead of running under Google Benchmark.
#pragma once

#include <chrono>
#include <cstdio>

namespace orrivane {

template <typename TWork>
double Timed(TWork Work) {
  const auto start = std::chrono::steady_clock::now();
  Work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

inline void PrintComparison(const char* What, double Ours, double Reference) {
  std::printf("%-34s ours %9.3f s   sqlite %9.3f s   ours/sqlite %6.2f\n", What, Ours, Reference, Ours / Reference);
}

}  // namespace orrivane
