// Memory table records: inserting 1,000,000 records of 64 bytes into the
// memory record manager and scanning them in slot order, against appending
// the same records to a std::vector and reading them back (the in-memory
// limit). Records only: no table data, index or cursor cost is included.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <vector>

#include "bench/BenchMain.h"
#include "engine/storage/memory/KDXMemoryRecordManager.h"

namespace orrivane {
namespace {

// Builds one million 64-byte records in the memory record manager and in a vector of fixed arrays,
// and times insertion and a full read-back separately. The insert benchmarks create their
// container inside the timed loop, so its growth and teardown are measured. The scan benchmarks
// fill theirs first and time only the reads, summing each record's first byte so the reads cannot
// be dropped.
constexpr int32_t RecordCount = 1000000;
constexpr int32_t RecordSize = 64;
using Record = std::array<uint8_t, RecordSize>;

// Copies the index's four bytes, in host byte order, into a zeroed record; the other 60 bytes stay
// zero.
Record MakeRecord(int32_t I) {
  Record r{};
  std::memcpy(r.data(), &I, sizeof I);
  return r;
}

void BM_ManagerInsert(benchmark::State& State) {
  for (auto _ : State) {
    TKDXMemoryRecordManager manager(RecordSize, 1000);
    TKDXRecordID id;
    for (int32_t i = 0; i < RecordCount; ++i) {
      Record r = MakeRecord(i);
      // Aborting keeps a failed insert from passing as a short, fast run.
      if (!manager.InsertRecord(1, r.data(), id)) std::abort();
    }
    benchmark::DoNotOptimize(manager.RecordCount());
  }
  // Reports records per second; one iteration counts 1,000,000 items.
  State.SetItemsProcessed(State.iterations() * RecordCount);
}

void BM_VectorInsert(benchmark::State& State) {
  for (auto _ : State) {
    std::vector<Record> records;
    // There is no reserve, so each reallocation is part of the measured time.
    for (int32_t i = 0; i < RecordCount; ++i) records.push_back(MakeRecord(i));
    benchmark::DoNotOptimize(records.data());
  }
  State.SetItemsProcessed(State.iterations() * RecordCount);
}

void BM_ManagerScan(benchmark::State& State) {
  TKDXMemoryRecordManager manager(RecordSize, 1000);
  TKDXRecordID id;
  for (int32_t i = 0; i < RecordCount; ++i) {
    Record r = MakeRecord(i);
    if (!manager.InsertRecord(1, r.data(), id)) std::abort();
  }
  Record buffer{};
  for (auto _ : State) {
    int64_t sum = 0;
    TKDXNavigationInfo nav;
    // The same navigation info is passed back in on every call; the loop stops once Result is
    // anything but nrFound.
    nav.Mode = grmNext;
    nav.Bof = 1;
    nav.RecordBuffer = buffer.data();
    for (manager.GetRecord(1, nav); nav.Result == nrFound; manager.GetRecord(1, nav)) sum += buffer[0];
    benchmark::DoNotOptimize(sum);
  }
  State.SetItemsProcessed(State.iterations() * RecordCount);
}

void BM_VectorScan(benchmark::State& State) {
  std::vector<Record> records;
  for (int32_t i = 0; i < RecordCount; ++i) records.push_back(MakeRecord(i));
  Record buffer{};
  for (auto _ : State) {
    int64_t sum = 0;
    for (const Record& r : records) {
      // Copies into one buffer, as the manager scan does, so both sides pay one copy per record.
      std::memcpy(buffer.data(), r.data(), RecordSize);
      benchmark::DoNotOptimize(buffer.data());
      sum += buffer[0];
    }
    benchmark::DoNotOptimize(sum);
  }
  State.SetItemsProcessed(State.iterations() * RecordCount);
}

}  // namespace
}  // namespace orrivane

int main(int argc, char** argv) {
  using namespace orrivane;
  // Iterations(1) runs each benchmark once and adds "/iterations:1" to its name, which the ratio
  // lines below must match.
  benchmark::RegisterBenchmark("ManagerInsert", BM_ManagerInsert)->Unit(benchmark::kMillisecond)->Iterations(1);
  benchmark::RegisterBenchmark("VectorInsert", BM_VectorInsert)->Unit(benchmark::kMillisecond)->Iterations(1);
  benchmark::RegisterBenchmark("ManagerScan", BM_ManagerScan)->Unit(benchmark::kMillisecond)->Iterations(1);
  benchmark::RegisterBenchmark("VectorScan", BM_VectorScan)->Unit(benchmark::kMillisecond)->Iterations(1);
  return RunBenchmarks(argc, argv, [](const RatioReporter& reporter) {
    reporter.PrintRatio("ManagerInsert/iterations:1", "VectorInsert/iterations:1");
    reporter.PrintRatio("ManagerScan/iterations:1", "VectorScan/iterations:1");
  });
}
