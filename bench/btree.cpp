// The B-tree record index on the page cache: inserting 1,000,000 random
// 8-byte keys (LARGEINT) and 1,000,000 point seeks of keys that exist,
// against std::map in memory (the in-memory limit). Keys per second are the
// items per second of each benchmark.
#include <benchmark/benchmark.h>

#include <map>
#include <random>
#include <vector>

#include "bench/BenchMain.h"
#include "engine/foundation/value/KDXScanSearchCondition.h"
#include "engine/storage/table/index/KDXBTreeRecordIndex.h"
#include "tests/storage/TableTestSupport.h"

namespace orrivane {
namespace {

constexpr int32_t KeyCount = 1'000'000;
constexpr uint16_t PageSize = 4096;

std::vector<int64_t> RandomKeys() {
  std::mt19937_64 rng(42);
  std::vector<int64_t> keys(KeyCount);
  for (int64_t& k : keys) k = static_cast<int64_t>(rng());
  return keys;
}

// One table with an index on its LARGEINT field; records are not stored,
// only index entries (the keys are never truncated, so no record is read).
struct IndexedTable : testing::TableFixture {
  // Room in the cache for every page of the tree: the seeks run on cached
  // pages.
  IndexedTable() : TableFixture({{"K", aftLargeInt}}, PageSize, 1 << 16) {
    TKDXIndexDef def;
    def.SetName("BY_K");
    def.SetColumnsFromLists({"K"}, {""}, {""});
    Table->AddIndex(def, nullptr);
    IndexID = Table->IndexManager()->IndexDefs().GetIndexDef(0)->ObjectID();
  }
  TKDXIndex& Index() { return Table->IndexManager()->GetIndex(IndexID); }
  void Insert(const std::vector<int64_t>& Keys) {
    TKDXIndex& index = Index();
    for (int32_t i = 0; i < KeyCount; ++i) {
      SetFieldData(0, Fields, &Keys[i], Cursor.CurrentRecordBuffer());
      Cursor.MoveToRecord({i + 1, 0});
      index.InsertEntry(Cursor);
    }
  }

  int32_t IndexID = -1;
};

void BM_BTreeInsert(benchmark::State& State) {
  std::vector<int64_t> keys = RandomKeys();
  for (auto _ : State) {
    State.PauseTiming();
    auto table = std::make_unique<IndexedTable>();
    State.ResumeTiming();
    table->Insert(keys);
    State.PauseTiming();
    table.reset();
    State.ResumeTiming();
  }
  State.SetItemsProcessed(State.iterations() * KeyCount);
}

void BM_BTreeSeek(benchmark::State& State) {
  std::vector<int64_t> keys = RandomKeys();
  IndexedTable table;
  table.Insert(keys);
  table.Store.CommitSession(SystemSessionID);
  TKDXIndex& index = table.Index();
  std::vector<uint8_t> key(table.Cursor.RecordBufferSize(), 0);
  TKDXScanSearchCondition equal(true);
  equal.SetConditionCode(sccEqual);
  equal.SetKey(key.data(), static_cast<int32_t>(key.size()), false);
  equal.SetKeyFieldCount(1);
  std::shuffle(keys.begin(), keys.end(), std::mt19937_64(7));
  for (auto _ : State) {
    for (int64_t k : keys) {
      SetFieldData(0, table.Fields, &k, key.data());
      auto info = index.CreateSearchInfo();
      TKDXRecordID found;
      if (!index.SeekRange(SystemSessionID, {.StartCondition = &equal}, nullptr, found, info.get()))
        State.SkipWithError("key not found");
      benchmark::DoNotOptimize(found);
    }
  }
  State.SetItemsProcessed(State.iterations() * KeyCount);
}

void BM_MapInsert(benchmark::State& State) {
  std::vector<int64_t> keys = RandomKeys();
  for (auto _ : State) {
    std::multimap<int64_t, TKDXRecordID> map;
    for (int32_t i = 0; i < KeyCount; ++i) map.emplace(keys[i], TKDXRecordID{i + 1, 0});
    benchmark::DoNotOptimize(map.size());
    State.PauseTiming();
    map.clear();
    State.ResumeTiming();
  }
  State.SetItemsProcessed(State.iterations() * KeyCount);
}

void BM_MapSeek(benchmark::State& State) {
  std::vector<int64_t> keys = RandomKeys();
  std::multimap<int64_t, TKDXRecordID> map;
  for (int32_t i = 0; i < KeyCount; ++i) map.emplace(keys[i], TKDXRecordID{i + 1, 0});
  std::shuffle(keys.begin(), keys.end(), std::mt19937_64(7));
  for (auto _ : State) {
    for (int64_t k : keys) benchmark::DoNotOptimize(map.find(k)->second);
  }
  State.SetItemsProcessed(State.iterations() * KeyCount);
}

BENCHMARK(BM_BTreeInsert)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_BTreeSeek)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_MapInsert)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();
BENCHMARK(BM_MapSeek)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace orrivane

int main(int argc, char** argv) {
  return orrivane::RunBenchmarks(argc, argv, [](const orrivane::RatioReporter& reporter) {
    reporter.PrintRatio("BM_BTreeInsert/iterations:1/real_time", "BM_MapInsert/iterations:1/real_time");
    reporter.PrintRatio("BM_BTreeSeek/iterations:1/real_time", "BM_MapSeek/iterations:1/real_time");
  });
}
