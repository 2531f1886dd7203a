// The cost of deep and wide SQL texts, each run through the query component
// over tables of 10 rows, as the depth or width grows:
//
//   OrChain/N       SELECT ... WHERE k = 1 OR k = 9 OR ... (N terms)
//   UpperNest/N     UPPER(UPPER(... s ...)) nested N deep in the select list
//   InNest/N        k IN (SELECT k FROM t WHERE k IN (...)) N sub-selects deep
//   ScalarNest/N    (SELECT (SELECT ...) ...) N sub-selects deep
//   DerivedNest/N   SELECT k FROM (SELECT k FROM (...)) N derived tables deep
//   UnionNest/N     ((SELECT k FROM t UNION SELECT k FROM t) UNION ...) N
//                   parentheses deep
//   ExistsNest/N    EXISTS (SELECT ... WHERE k = outer k AND EXISTS (...)) N
//                   sub-selects deep, each reading the one around it
//   CommaJoin/N     N tables written with commas, a chain of N - 1 equalities
//                   in WHERE linking them in an order other than the written
//                   one, counted
//   CommaJoinAll/N  the same join showing every column ("*")
//
// Time per run should grow about linearly with N (the join with the rows
// that pass, here 10). Texts beyond the nesting limits are not measured:
// they stop with the nesting error at once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "bench/BenchMain.h"
#include "bench/ScratchFile.h"
#include "engine/components/session/KDXDatabase.h"
#include "engine/components/session/KDXEngine.h"
#include "engine/sql/query/KDXQuery.h"

namespace orrivane {
namespace {

constexpr int kMaxJoinTables = 64;

class TDepthDatabase {
 public:
  TDepthDatabase() {
    FDatabase.SetDatabaseName("D");
    FDatabase.SetDatabaseFileName(ScratchFile("depth.kdx"));
    FDatabase.CreateDatabase();
    std::string rows;
    for (int i = 0; i < 10; ++i)
      rows += std::string(i ? ", " : "") + "(" + std::to_string(i) + ", 's" + std::to_string(i) + "')";
    Exec("CREATE TABLE t (k INTEGER, s VARCHAR(20))");
    Exec("INSERT INTO t VALUES " + rows);
    for (int j = 1; j <= kMaxJoinTables; ++j) {
      const std::string name = "j" + std::to_string(j);
      Exec("CREATE TABLE " + name + " (id INTEGER, v VARCHAR(20))");
      Exec("INSERT INTO " + name + " VALUES " + rows);
    }
  }

  void Exec(const std::string& Text) {
    TKDXQuery query;
    query.SetDatabaseName("D");
    query.SetSQL(Text);
    query.ExecSQL();
  }

 private:
  TKDXEngineScope FEngine;
  TKDXDatabase FDatabase;
};

// Freed before the foundation finishes (see main).
std::unique_ptr<TDepthDatabase>& Holder() {
  static std::unique_ptr<TDepthDatabase> database;
  return database;
}

TDepthDatabase& Database() {
  if (!Holder()) Holder() = std::make_unique<TDepthDatabase>();
  return *Holder();
}

void RunText(benchmark::State& State, const std::string& Text) {
  TDepthDatabase& database = Database();
  for (auto _ : State) database.Exec(Text);
  State.SetComplexityN(State.range(0));
}

void OrChain(benchmark::State& State) {
  std::string text = "SELECT s FROM t WHERE k = 1";
  for (int64_t i = 1; i < State.range(0); ++i) text += " OR k = 9";
  RunText(State, text);
}
BENCHMARK(OrChain)->RangeMultiplier(4)->Range(16, 4000)->Unit(benchmark::kMillisecond)->Complexity();

void UpperNest(benchmark::State& State) {
  const auto n = static_cast<size_t>(State.range(0));
  std::string text = "SELECT ";
  for (size_t i = 0; i < n; ++i) text += "UPPER(";
  RunText(State, text + "s" + std::string(n, ')') + " FROM t");
}
BENCHMARK(UpperNest)->RangeMultiplier(2)->Range(8, 64)->Unit(benchmark::kMillisecond)->Complexity();

void InNest(benchmark::State& State) {
  std::string text = "SELECT k FROM t";
  for (int64_t i = 0; i < State.range(0); ++i) text = "SELECT k FROM t WHERE k IN (" + text + ")";
  RunText(State, text);
}
BENCHMARK(InNest)->DenseRange(4, 28, 8)->Unit(benchmark::kMillisecond)->Complexity();

void ScalarNest(benchmark::State& State) {
  std::string text = "SELECT s FROM t WHERE k = 3";
  for (int64_t i = 0; i < State.range(0); ++i) text = "SELECT (" + text + ") AS x FROM t WHERE k = 1";
  RunText(State, text);
}
BENCHMARK(ScalarNest)->DenseRange(4, 28, 8)->Unit(benchmark::kMillisecond)->Complexity();

void DerivedNest(benchmark::State& State) {
  std::string text = "SELECT k FROM t";
  for (int64_t i = 0; i < State.range(0); ++i) text = "SELECT k FROM (" + text + ") WHERE k > 0";
  RunText(State, text);
}
BENCHMARK(DerivedNest)->DenseRange(4, 28, 8)->Unit(benchmark::kMillisecond)->Complexity();

void UnionNest(benchmark::State& State) {
  std::string text = "SELECT k FROM t";
  for (int64_t i = 0; i < State.range(0); ++i) text = "(" + text + " UNION SELECT k FROM t WHERE k > 4)";
  RunText(State, text);
}
BENCHMARK(UnionNest)->DenseRange(4, 28, 8)->Unit(benchmark::kMillisecond)->Complexity();

void ExistsNest(benchmark::State& State) {
  const int64_t n = State.range(0);
  std::string text = "SELECT s FROM t AS a" + std::to_string(n) + " WHERE k = a" + std::to_string(n - 1) + ".k";
  for (int64_t i = n - 1; i > 0; --i)
    text = "SELECT s FROM t AS a" + std::to_string(i) + " WHERE k = a" + std::to_string(i - 1) +
           ".k AND EXISTS (" + text + ")";
  RunText(State, "SELECT s FROM t AS a0 WHERE EXISTS (" + text + ")");
}
BENCHMARK(ExistsNest)->DenseRange(4, 28, 8)->Unit(benchmark::kMillisecond)->Complexity();

// N tables joined by a chain of equalities in a shuffled order.
std::string CommaJoinText(const std::string& SelectList, int Tables) {
  std::vector<int> order(static_cast<size_t>(Tables));
  std::iota(order.begin(), order.end(), 1);
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  std::string text = "SELECT " + SelectList + " FROM j1";
  for (int j = 2; j <= Tables; ++j) text += ", j" + std::to_string(j);
  for (size_t i = 0; i + 1 < order.size(); ++i)
    text += std::string(i ? " AND " : " WHERE ") + "j" + std::to_string(order[i]) + ".id = j" +
            std::to_string(order[i + 1]) + ".id";
  return text;
}

void CommaJoin(benchmark::State& State) { RunText(State, CommaJoinText("COUNT(*)", static_cast<int>(State.range(0)))); }
BENCHMARK(CommaJoin)->RangeMultiplier(2)->Range(4, kMaxJoinTables)->Unit(benchmark::kMillisecond)->Complexity();

void CommaJoinAll(benchmark::State& State) { RunText(State, CommaJoinText("*", static_cast<int>(State.range(0)))); }
BENCHMARK(CommaJoinAll)->Arg(4)->Arg(8)->Arg(15)->Arg(16)->Arg(32)->Arg(kMaxJoinTables)
    ->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace
}  // namespace orrivane

int main(int argc, char** argv) {
  return orrivane::RunBenchmarks(argc, argv, [](const orrivane::RatioReporter&) { orrivane::Holder().reset(); });
}
