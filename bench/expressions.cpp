// Filter evaluation and parsing speed.
//
// FilterScan evaluates `word LIKE "abc%" AND n > 5` (the help viewer's
// prefix search plus one comparison) over 1M record buffers by re-binding
// the expression to each buffer, as a table scan does; DirectScan is the same
// predicate written in C++ over the same buffers: the limit. ParseFilters
// parses 10,000 filter texts.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "bench/BenchMain.h"
#include "engine/query/expr/KDXExpression.h"
#include "tests/query/expr/ExprTestCursor.h"

using namespace orrivane;

namespace {

// One million record buffers; each scan walks all of them per benchmark iteration, and the rows/s
// counters use this count as the per-iteration work.
constexpr int32_t RowCount = 1'000'000;

struct TTable {
  TExprTestCursor Cursor{{{"word", aftString, 20}, {"n", aftInteger}}};
  std::vector<uint8_t> Rows;
  int32_t WordOffset = 0, NOffset = 0;

  TTable() {
    const int32_t size = Cursor.RecordBufferSize();
    // The product is formed in size_t, so a large record size times a million rows cannot overflow
    // int32.
    Rows.resize(static_cast<size_t>(size) * RowCount);
    WordOffset = Cursor.TableFieldDefs().GetFieldDef(0)->BufferOffset();
    NOffset = Cursor.TableFieldDefs().GetFieldDef(1)->BufferOffset();
    // Prefixes cycle by I % 4 and n is I % 10, so only rows with I % 4 == 0 and n above 5 match;
    // of rows 0 to 19 that is row 8 ("abc8", n 8) and row 16 ("abc16", n 6), 10% of all rows.
    const char* prefixes[] = {"abc", "abd", "xyz", "ab"};
    for (int32_t i = 0; i < RowCount; ++i) {
      uint8_t* row = &Rows[static_cast<size_t>(i) * size];
      TKDXVariant word(bftString), n(bftInteger);
      word.SetAsString(std::string(prefixes[i % 4]) + std::to_string(i));
      n.SetAsInteger(i % 10);
      Cursor.Clear(row);
      Cursor.Set("word", word, row);
      Cursor.Set("n", n, row);
    }
  }
  uint8_t* Row(int32_t I) { return &Rows[static_cast<size_t>(I) * Cursor.RecordBufferSize()]; }
};

// A function-local static, built on first use and shared by all three benchmarks, so the
// million-row build happens before any timed loop starts.
TTable& Table() {
  static TTable table;
  return table;
}

void FilterScan(benchmark::State& State) {
  TTable& t = Table();
  TKDXExpression e;
  // Parsed once, outside the timed loop: only rebinding and evaluation are measured.
  e.ParseFilter(&t.Cursor, "word LIKE \"abc%\" AND n > 5", false, false);
  int64_t matches = 0;
  for (auto _ : State)
    for (int32_t i = 0; i < RowCount; ++i) {
      // Moving the expression onto the next buffer is part of the per-row cost being measured, as
      // in a table scan.
      e.Root()->BindToRecordBuffer(t.Row(i), false);
      matches += e.GetBoolean();
    }
  benchmark::DoNotOptimize(matches);
  // kIsIterationInvariantRate multiplies the count by the iterations and divides by elapsed time,
  // giving rows per second.
  State.counters["rows/s"] = benchmark::Counter(double(RowCount), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(FilterScan)->Unit(benchmark::kMillisecond);

void DirectScan(benchmark::State& State) {
  TTable& t = Table();
  int64_t matches = 0;
  for (auto _ : State)
    for (int32_t i = 0; i < RowCount; ++i) {
      const uint8_t* row = t.Row(i);
      int32_t n;
      std::memcpy(&n, row + t.NOffset, sizeof n);
      // The null flags are checked too, so this is the same predicate the expression evaluates;
      // strncmp over three bytes is the "abc%" prefix test.
      const bool wordNull = IsFieldNull(row, 0), nNull = IsFieldNull(row, 1);
      matches += !wordNull && std::strncmp(reinterpret_cast<const char*>(row + t.WordOffset), "abc", 3) == 0 &&
                 !nNull && n > 5;
    }
  benchmark::DoNotOptimize(matches);
  State.counters["rows/s"] = benchmark::Counter(double(RowCount), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(DirectScan)->Unit(benchmark::kMillisecond);

void ParseFilters(benchmark::State& State) {
  TTable& t = Table();
  std::vector<std::string> texts;
  for (int i = 0; i < 10'000; ++i)
    texts.push_back(i % 2 ? "word LIKE \"abc" + std::to_string(i) + "%\" AND n > " + std::to_string(i % 7)
                          : "(n BETWEEN 1 AND " + std::to_string(i) + " OR UPPER(word) = 'X" + std::to_string(i) +
                                "') AND NOT n IN (1, 2, 3)");
  for (auto _ : State)
    for (const std::string& text : texts) {
      // A fresh expression per text, so its construction and destruction are timed along with the
      // parse.
      TKDXExpression e;
      e.ParseFilter(&t.Cursor, text, false, false);
      benchmark::DoNotOptimize(e.Root());
    }
  State.counters["texts/s"] = benchmark::Counter(double(texts.size()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(ParseFilters)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // After the run, the reporter prints the ratio between the FilterScan and DirectScan results.
  return RunBenchmarks(argc, argv, [](const RatioReporter& reporter) { reporter.PrintRatio("FilterScan", "DirectScan"); });
}
