// A console reporter that also remembers each benchmark's time per iteration,
// so that a benchmark program can print how two of them compare.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace orrivane {

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& Reports) override {
    for (const Run& r : Reports) FTimes[r.benchmark_name()] = r.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(Reports);
  }

  // Prints "<Name> / <Base>: <ratio>" for two benchmarks that ran.
  void PrintRatio(const std::string& Name, const std::string& Base) const {
    auto a = FTimes.find(Name), b = FTimes.find(Base);
    if (a == FTimes.end() || b == FTimes.end() || b->second == 0) return;
    std::printf("%s / %s: %.2f\n", Name.c_str(), Base.c_str(), a->second / b->second);
  }

 private:
  std::map<std::string, double> FTimes;
};

}  // namespace orrivane
