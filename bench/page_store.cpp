// The disk page store: getting and releasing cached pages, the cost of a
// cache miss (a page read and the eviction of the least recently used page)
// with 10 and with 1,000 pages cached, and committing 1,000 dirty 4 KiB
// pages, plain and enciphered, against writing the same bytes with plain
// pwrite (the physical limit), each with and without making them durable
// (a commit with flush / fdatasync).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "bench/BenchMain.h"
#include "bench/ScratchFile.h"
#include "engine/foundation/base/KDXFoundation.h"
#include "engine/storage/page/KDXDiskPageManager.h"

namespace orrivane {
namespace {

constexpr int32_t PageCount = 1000;
constexpr uint16_t PageSize = 4096;
constexpr int32_t Session = 1;

// A database of PageCount committed record pages, open and cached.
struct Store {
  explicit Store(bool Encrypted) {
    std::string name = ScratchFile(Encrypted ? "enc.db" : "plain.db");
    TKDXPassword password;
    if (Encrypted) password = {"bench password", 1};
    Manager.CreateDatabaseFile(name, password, 8, PageSize);
    for (int32_t i = 0; i < PageCount; ++i) Pages.push_back(Manager.AddPage(Session, ptTableRecord)->PageNo());
    Manager.CommitSession(Session);
  }
  void DirtyAll() {
    for (int32_t no : Pages) {
      auto page = Manager.GetPage(Session, no, false, ptTableRecord);
      ++page->GetData()[0];
      page->MarkModified();
    }
  }

  TKDXDiskPageManager Manager{TEnv::System(), 2 * PageCount};
  std::vector<int32_t> Pages;
};

void BM_GetReleaseCached(benchmark::State& State) {
  Store store(false);
  size_t i = 0;
  for (auto _ : State) {
    auto page = store.Manager.GetPage(Session, store.Pages[i++ % store.Pages.size()], true, ptTableRecord);
    benchmark::DoNotOptimize(page->GetData());
  }
  State.SetItemsProcessed(State.iterations());
}

// Every get misses: twice the capacity's pages are read round robin, so the
// page asked for is always the one evicted longest ago. Arg: the capacity.
// The cost should not grow with the number of pages cached.
void BM_CacheMiss(benchmark::State& State) {
  const int32_t capacity = static_cast<int32_t>(State.range(0));
  TKDXDiskPageManager manager(TEnv::System(), capacity);
  manager.CreateDatabaseFile(ScratchFile("miss.db"), {}, 8, PageSize);
  std::vector<int32_t> pages;
  for (int32_t i = 0; i < 2 * capacity; ++i) pages.push_back(manager.AddPage(Session, ptTableRecord)->PageNo());
  manager.CommitSession(Session);
  size_t i = 0;
  for (auto _ : State) {
    auto page = manager.GetPage(Session, pages[i++ % pages.size()], false, ptTableRecord);
    benchmark::DoNotOptimize(page->GetData());
  }
  State.SetItemsProcessed(State.iterations());
}

// Arg 0: encrypted; arg 1: the commit flushes (marker, pages, header).
void BM_Commit1000(benchmark::State& State) {
  Store store(State.range(0) != 0);
  for (auto _ : State) {
    State.PauseTiming();
    store.DirtyAll();
    State.ResumeTiming();
    store.Manager.CommitSession(Session, State.range(1) != 0);
  }
  State.SetItemsProcessed(State.iterations() * PageCount);
}

// The same bytes at the same offsets with nothing but pwrite; arg: fdatasync.
void BM_Pwrite1000(benchmark::State& State) {
  std::string name = ScratchFile("raw.bin");
  int fd = open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
  std::vector<uint8_t> page(PageSize, 0x5A);
  for (auto _ : State) {
    for (int32_t i = 0; i < PageCount; ++i)
      if (pwrite(fd, page.data(), page.size(), 380 + (int64_t{i} + 2) * PageSize) != PageSize) std::abort();
    if (State.range(0) && fdatasync(fd) != 0) std::abort();
  }
  close(fd);
  State.SetItemsProcessed(State.iterations() * PageCount);
}

}  // namespace
}  // namespace orrivane

int main(int argc, char** argv) {
  using namespace orrivane;
  benchmark::RegisterBenchmark("GetReleaseCached", BM_GetReleaseCached);
  benchmark::RegisterBenchmark("CacheMiss", BM_CacheMiss)->Arg(10)->Arg(1000);
  benchmark::RegisterBenchmark("Commit1000", BM_Commit1000)->Args({0, 0})->Args({1, 0})->Args({0, 1})->Args({1, 1})
      ->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("Pwrite1000", BM_Pwrite1000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  return RunBenchmarks(argc, argv, [](const RatioReporter& reporter) {
    reporter.PrintRatio("CacheMiss/1000", "CacheMiss/10");
    reporter.PrintRatio("Commit1000/0/0/real_time", "Pwrite1000/0/real_time");
    reporter.PrintRatio("Commit1000/1/0/real_time", "Pwrite1000/0/real_time");
    reporter.PrintRatio("Commit1000/0/1/real_time", "Pwrite1000/1/real_time");
    reporter.PrintRatio("Commit1000/1/1/real_time", "Pwrite1000/1/real_time");
    reporter.PrintRatio("Pwrite1000/1/real_time", "Pwrite1000/0/real_time");
    reporter.PrintRatio("Commit1000/0/1/real_time", "Commit1000/0/0/real_time");
  });
}
