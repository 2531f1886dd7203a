// Table scans through a cursor's conditions, over the test table data (a
// map of records with B-tree indexes on an in-memory page store).
//
// RangeScan100 walks the 100 records of a filter `n >= K AND n < K + 100` on
// the cursor's index over n (each step plans and reads an index range);
// FilteredWalk walks every record that `word LIKE "abc%"` accepts on a cursor
// without index (a full scan, a quarter of the records match);
// FilteredCount counts the same records by building the cursor's record
// bitmap in one scan.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchMain.h"
#include "engine/query/expr/KDXExpression.h"
#include "engine/storage/table/data/KDXTableHooks.h"
#include "tests/storage/TableTestSupport.h"

using namespace orrivane;

namespace {

constexpr int32_t RowCount = 100'000;

struct TScanTable : testing::TableFixture {
  TScanTable() : TableFixture({{"n", aftInteger}, {"word", aftString, 20}}, 4096, 8192) {
    TKDXIndexDef index;
    index.SetName("BY_N");
    index.SetColumnsFromLists({"n"}, {""}, {""});
    Table->AddIndex(index, &Cursor);
    const char* prefixes[] = {"abc", "abd", "xyz", "ab"};
    std::vector<uint8_t> record(Cursor.RecordBufferSize(), 0);
    for (int32_t i = 0; i < RowCount; ++i) {
      std::fill(record.begin(), record.end(), 0);
      const int32_t n = (i * 7919) % RowCount;  // index order differs from storage order
      SetFieldData(0, Fields, &n, record.data());
      char word[21] = {};
      std::snprintf(word, sizeof word, "%s%d", prefixes[i % 4], i);
      SetFieldData(1, Fields, word, record.data());
      const TKDXCursorBufferSwap lend(Cursor, record.data());
      if (!Table->InsertRecord(Cursor)) std::abort();
    }
  }
  void Filter(const std::string& Text) {
    auto filter = std::make_unique<TKDXExpression>();
    filter->ParseFilter(&Cursor, Text, false, false);
    Cursor.SetFilterExpression(TKDXExpressionOwner(filter.release()));
    Cursor.ResetRecordBitmap();
  }
  int64_t Walk() {
    int64_t seen = 0;
    Cursor.MoveToBof();
    while (Table->GetRecord(Cursor, grmNext) == nrFound) ++seen;
    return seen;
  }
};

// Each benchmark builds its table (outside the timing) and frees it before
// the engine's foundation is finalized.
std::unique_ptr<TScanTable> MakeTable() {
  RegisterExpressionServices();
  return std::make_unique<TScanTable>();
}

// Runs Step over a fresh table whose cursor has index IndexNo (-1: none)
// and Filter; Step answers how many records the cursor showed.
template <typename TStep>
void MeasureScan(benchmark::State& State, int32_t IndexNo, const char* Filter, int64_t Expected, double Rows,
                 TStep Step) {
  auto table = MakeTable();
  TScanTable& t = *table;
  t.Cursor.SetIndexID(IndexNo < 0 ? -1 : t.Table->IndexManager()->IndexDefs().GetIndexDef(IndexNo)->ObjectID());
  t.Filter(Filter);
  int64_t seen = 0;
  for (auto _ : State) seen = Step(t);
  if (seen != Expected) State.SkipWithError("wrong count");
  State.counters["rows/s"] = benchmark::Counter(Rows, benchmark::Counter::kIsIterationInvariantRate);
}

void RangeScan100(benchmark::State& State) {
  MeasureScan(State, 0, "n >= 50000 AND n < 50100", 100, 100, [](TScanTable& T) { return T.Walk(); });
}
BENCHMARK(RangeScan100)->Unit(benchmark::kMicrosecond);

void FilteredWalk(benchmark::State& State) {
  MeasureScan(State, -1, "word LIKE \"abc%\"", RowCount / 4, RowCount, [](TScanTable& T) { return T.Walk(); });
}
BENCHMARK(FilteredWalk)->Unit(benchmark::kMillisecond);

void FilteredCount(benchmark::State& State) {
  MeasureScan(State, -1, "word LIKE \"abc%\"", RowCount / 4, RowCount, [](TScanTable& T) {
    T.Cursor.ResetRecordBitmap();
    return T.Table->GetCursorRecordCount(T.Cursor);
  });
}
BENCHMARK(FilteredCount)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunBenchmarks(argc, argv); }
