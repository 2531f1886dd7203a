// The cost of the dataset components over the engine cursor they drive, on
// one disk table of 20,000 rows (see CursorBenchTable), each workload once through a TKDXTable and once
// through the same table's cursor directly:
//   W2  point lookup of a NAME (Locate)
//   W3  a range of 100 rows through the NAME index
//   W4  a full scan with a LIKE-prefix filter on NOTE
// The ratios printed at the end are the component layer's overhead.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "bench/BenchMain.h"
#include "bench/CursorBenchTable.h"
#include "engine/storage/table/record/KDXRecordBuffer.h"

namespace orrivane {
namespace {

constexpr int32_t Rows = 20000;

// Freed before the foundation finishes (see main).
std::unique_ptr<CursorBenchTable>& Holder() {
  static std::unique_ptr<CursorBenchTable> data;
  return data;
}

CursorBenchTable& Shared() {
  if (!Holder()) Holder() = std::make_unique<CursorBenchTable>(Rows);
  return *Holder();
}

void BM_W2_Components(benchmark::State& State) {
  TKDXTable& table = *Shared().Table;
  int32_t i = 0;
  for (auto _ : State) {
    bool found = table.Locate("NAME", Variant(BenchNameOf(i = (i + 7919) % Rows)), 0);
    benchmark::DoNotOptimize(found);
  }
}

void BM_W2_Cursor(benchmark::State& State) {
  TKDXCursor& cursor = *Shared().Table->Cursor();
  std::unique_ptr<uint8_t[]> record(new uint8_t[static_cast<size_t>(cursor.RecordBufferSize())]());
  const TKDXCursorBufferSwap lend(cursor, record.get());
  int32_t i = 0;
  for (auto _ : State) {
    bool found = cursor.Locate("NAME", Variant(BenchNameOf(i = (i + 7919) % Rows)), false, false);
    benchmark::DoNotOptimize(found);
  }
}

void BM_W3_Components(benchmark::State& State) {
  TKDXTable& table = *Shared().Table;
  for (auto _ : State) {
    table.SetRangeStart();
    table.FieldByName("NAME").SetAsString(BenchNameOf(5000));
    table.Post();
    table.SetRangeEnd();
    table.FieldByName("NAME").SetAsString(BenchNameOf(5099));
    table.Post();
    table.ApplyRange();
    int32_t n = 0;
    for (table.First(); !table.Eof(); table.Next()) ++n;
    if (n != 100) { std::fprintf(stderr, "range gave %d\n", n); std::abort(); }
    table.CancelRange();
  }
}

void BM_W3_Cursor(benchmark::State& State) {
  TKDXCursor& cursor = *Shared().Table->Cursor();
  std::unique_ptr<uint8_t[]> start(new uint8_t[static_cast<size_t>(cursor.RecordBufferSize())]());
  std::unique_ptr<uint8_t[]> end(new uint8_t[static_cast<size_t>(cursor.RecordBufferSize())]());
  std::unique_ptr<uint8_t[]> record(new uint8_t[static_cast<size_t>(cursor.RecordBufferSize())]());
  for (auto _ : State) {
    cursor.ClearRecordBuffer(start.get());
    cursor.ClearRecordBuffer(end.get());
    cursor.SetFieldData(1, BenchNameOf(5000).c_str(), start.get());
    cursor.SetFieldData(1, BenchNameOf(5099).c_str(), end.get());
    cursor.SetRange(start.get(), end.get(), 1, 1, false, false);
    int32_t n = 0;
    {
      const TKDXCursorBufferSwap lend(cursor, record.get());
      cursor.First();
      while (cursor.GetRecord(grmNext) == nrFound) ++n;
    }
    if (n != 100) { std::fprintf(stderr, "range gave %d\n", n); std::abort(); }
    cursor.CancelRange();
  }
}

void BM_W4_Components(benchmark::State& State) {
  TKDXTable& table = *Shared().Table;
  table.SetFilterText("NOTE LIKE 'match%'");
  for (auto _ : State) {
    table.SetFiltered(true);
    int32_t n = 0;
    for (table.First(); !table.Eof(); table.Next()) ++n;
    if (n != Rows / 10) std::abort();
    table.SetFiltered(false);
  }
}

void BM_W4_Cursor(benchmark::State& State) {
  TKDXCursor& cursor = *Shared().Table->Cursor();
  std::unique_ptr<uint8_t[]> record(new uint8_t[static_cast<size_t>(cursor.RecordBufferSize())]());
  for (auto _ : State) {
    cursor.SetFilter("NOTE LIKE 'match%'", false, true);
    int32_t n = 0;
    {
      const TKDXCursorBufferSwap lend(cursor, record.get());
      cursor.First();
      while (cursor.GetRecord(grmNext) == nrFound) ++n;
    }
    if (n != Rows / 10) std::abort();
    cursor.CancelFilter();
  }
}

BENCHMARK(BM_W2_Components);
BENCHMARK(BM_W2_Cursor);
BENCHMARK(BM_W3_Components);
BENCHMARK(BM_W3_Cursor);
BENCHMARK(BM_W4_Components)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_W4_Cursor)->Unit(benchmark::kMillisecond);

// The ratios, then the table and the engine go while the foundation lives.
void PrintAndFree(const RatioReporter& R) {
  R.PrintRatio("BM_W2_Components", "BM_W2_Cursor");
  R.PrintRatio("BM_W3_Components", "BM_W3_Cursor");
  R.PrintRatio("BM_W4_Components", "BM_W4_Cursor");
  Holder().reset();
}

}  // namespace
}  // namespace orrivane

int main(int argc, char** argv) { return orrivane::RunBenchmarks(argc, argv, orrivane::PrintAndFree); }
