// Wall-clock seconds of one piece of work, for the benchmark programs that
// print their own comparisons instead of running under Google Benchmark.
#pragma once

#include <chrono>

namespace orrivane {

template <typename TWork>
double Timed(TWork Work) {
  const auto start = std::chrono::steady_clock::now();
  Work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace orrivane
