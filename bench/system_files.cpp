// System files: connecting and disconnecting a session with some of 500
// slots already taken (one byte lock tried per taken slot), a table-list
// change that reloads and rewrites a list of N tables, and reading a 64 KiB
// transacted internal file, plain and zlib-compressed, from the page cache.
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchMain.h"
#include "bench/ScratchFile.h"
#include "engine/foundation/compression/KDXCompression.h"
#include "engine/storage/sysfile/KDXActiveSessionsFile.h"
#include "engine/storage/sysfile/KDXInternalTransactedFile.h"
#include "engine/storage/sysfile/KDXTableListFile.h"

namespace orrivane {
namespace {

// A new database, opened again multi-user (the creator holds it exclusively).
std::unique_ptr<TKDXDiskPageManager> OpenNew(const char* Name, const std::function<void(TKDXDiskPageManager&)>& Make) {
  const std::string name = ScratchFile(Name);
  {
    TKDXDiskPageManager creator(TEnv::System());
    creator.CreateDatabaseFile(name, {}, 8, 4096);
    Make(creator);
    creator.CommitSession(SystemSessionID);
  }
  auto pm = std::make_unique<TKDXDiskPageManager>(TEnv::System());
  TKDXDatabaseOpenMode mode{.MultiUser = true};
  pm->OpenDatabaseFile(name, {}, mode);
  return pm;
}

// Arg: slots taken before each connect.
void BM_ConnectDisconnect(benchmark::State& State) {
  int32_t start = -1;
  auto pm = OpenNew("sessions.db", [&](TKDXDiskPageManager& m) { start = TKDXActiveSessionsFile(m).CreateSessionsFile(500); });
  TKDXActiveSessionsFile sessions(*pm);
  sessions.OpenSessionsFile(start);
  for (int64_t i = 0; i < State.range(0); ++i) sessions.ConnectSession();
  for (auto _ : State) sessions.DisconnectSession(sessions.ConnectSession());
  State.SetItemsProcessed(State.iterations());
}

// Arg: tables in the list. One iteration adds a table and deletes it again.
void BM_TableListChange(benchmark::State& State) {
  int32_t start = -1;
  auto pm = OpenNew("tables.db", [&](TKDXDiskPageManager& m) { start = TKDXTableListFile(m).CreateTableListFile(); });
  TKDXTableListFile list(*pm);
  list.OpenTableListFile(start);
  for (int64_t i = 0; i < State.range(0); ++i) list.AddTable(static_cast<int32_t>(i), "T" + std::to_string(i), 1, 2, 3);
  pm->CommitSession(SystemSessionID);
  for (auto _ : State) {
    list.AddTable(-1, "Extra", 1, 2, 3);
    list.DeleteTable("Extra");
  }
  pm->RollbackSession(SystemSessionID);
  State.SetItemsProcessed(State.iterations() * 2);
}

// Arg: compression algorithm.
void BM_TransactedRead64K(benchmark::State& State) {
  constexpr int32_t Size = 65536;
  std::vector<uint8_t> content(Size);
  for (int32_t i = 0; i < Size; ++i) content[i] = static_cast<uint8_t>((i * 7) ^ (i >> 5));
  const uint8_t algorithm = static_cast<uint8_t>(State.range(0));
  int32_t start = -1;
  auto pm = OpenNew("transacted.db", [&](TKDXDiskPageManager& m) {
    TKDXInternalDBTransactedAccessFile file(m, ptTableMetaData);
    file.CreateInternalFile(SystemSessionID);
    file.WriteFile(SystemSessionID, content.data(), 6, algorithm, Size);
    start = file.StartPageNo();
  });
  TKDXInternalDBTransactedAccessFile file(*pm, ptTableMetaData);
  file.OpenInternalFile(start);
  std::vector<uint8_t> back(Size);
  for (auto _ : State) {
    file.ReadFile(1, back.data(), false, Size);
    benchmark::DoNotOptimize(back.data());
  }
  State.SetBytesProcessed(State.iterations() * Size);
}

}  // namespace
}  // namespace orrivane

int main(int argc, char** argv) {
  using namespace orrivane;
  benchmark::RegisterBenchmark("ConnectDisconnect", BM_ConnectDisconnect)->Arg(0)->Arg(250)->Arg(499);
  benchmark::RegisterBenchmark("TableListChange", BM_TableListChange)->Arg(10)->Arg(200);
  benchmark::RegisterBenchmark("TransactedRead64K", BM_TransactedRead64K)->Arg(caNone)->Arg(caZlib);
  int rc = RunBenchmarks(argc, argv, [](const RatioReporter& reporter) {
    reporter.PrintRatio("ConnectDisconnect/499", "ConnectDisconnect/0");
    reporter.PrintRatio("TransactedRead64K/1", "TransactedRead64K/0");
  });
  return rc;
}
