// Table and record locks against the bare byte lock of the file layer.
//
// A table lock is a test-and-set under the table-locks file's own lock byte
// (take the file lock, test the other slots' bytes of every conflicting
// mode, take the mode byte, let the file lock go) and its release another
// round under the file lock; a record lock also writes the record's id
// beside its byte. The bare figure is one byte locked and unlocked through
// the database file. Modes of opening: 0 multi-user, 1 single-user (the
// manager is used as is; the disk tables skip it there), 2 exclusive (every
// request granted at once).
//   bench_table_locks --benchmark_filter='BM_'
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/RatioReporter.h"
#include "engine/foundation/base/KDXFoundation.h"
#include "engine/storage/lock/KDXDatabaseTableLockManager.h"
#include "tests/support/TempDir.h"

namespace orrivane {
namespace {

constexpr int32_t Slots = 500;

// A database with one table-locks file of 500 slots, opened as asked.
struct LockBench {
  explicit LockBench(int64_t OpenMode) : Name(Dir.File("bench.db")) {
    {
      TKDXDiskPageManager creator(TEnv::System());
      creator.CreateDatabaseFile(Name, {}, 8, 4096);
    }
    TKDXDatabaseOpenMode mode{.MultiUser = OpenMode == 0, .Exclusive = OpenMode == 2};
    PageManager.OpenDatabaseFile(Name, {}, mode);
    Table = Locks.CreateLocksFile(Slots);
    PageManager.CommitSession(SystemSessionID);
  }
  testing::TempDir Dir;
  std::string Name;
  TKDXDiskPageManager PageManager{TEnv::System()};
  TKDXTableLocksFile Locks{PageManager};
  TKDXDatabaseTableLockManager Manager{PageManager, Slots};
  int32_t Table = -1;
};

const char* OpenModeLabel(int64_t OpenMode) {
  return OpenMode == 0 ? "multi-user" : OpenMode == 1 ? "single-user" : "exclusive";
}

void BM_TableLockUnlock(benchmark::State& State) {
  LockBench b(State.range(0));
  for (auto _ : State) {
    if (!b.Manager.LockTable(3, tlmRead, b.Locks, {.Tries = 1}, false, true)) State.SkipWithError("refused");
    if (!b.Manager.UnlockTable(3, tlmRead, b.Locks, false, false)) State.SkipWithError("not released");
  }
  State.SetLabel(OpenModeLabel(State.range(0)));
}

// A repeated request while the session holds the mode: the list alone.
void BM_TableLockCounted(benchmark::State& State) {
  LockBench b(State.range(0));
  b.Manager.LockTable(3, tlmRead, b.Locks, {.Tries = 1}, false, true);
  for (auto _ : State) {
    b.Manager.LockTable(3, tlmRead, b.Locks, {.Tries = 1}, false, true);
    b.Manager.UnlockTable(3, tlmRead, b.Locks, false, false);
  }
  b.Manager.UnlockTable(3, tlmRead, b.Locks, false, false);
  State.SetLabel(OpenModeLabel(State.range(0)));
}

void BM_RecordLockUnlock(benchmark::State& State) {
  LockBench b(State.range(0));
  const TKDXLockedRecordID record{7, 0, 0, 0, 1, 0};
  for (auto _ : State) {
    if (!b.Manager.LockRecord(3, b.Locks, record, 1, 0)) State.SkipWithError("refused");
    if (!b.Manager.UnlockRecord(3, b.Locks, record)) State.SkipWithError("not released");
  }
  State.SetLabel(OpenModeLabel(State.range(0)));
}

void BM_BareByteLock(benchmark::State& State) {
  LockBench b(State.range(0));
  // A byte of a page no table uses, far from the lock bytes of the table.
  const int32_t page = 256;
  for (auto _ : State) {
    if (!b.PageManager.LockPageByte(page, 0)) State.SkipWithError("refused");
    if (!b.PageManager.UnlockPageByte(page, 0)) State.SkipWithError("not released");
  }
  State.SetLabel(OpenModeLabel(State.range(0)));
}

BENCHMARK(BM_TableLockUnlock)->DenseRange(0, 2);
BENCHMARK(BM_TableLockCounted)->DenseRange(0, 1);
BENCHMARK(BM_RecordLockUnlock)->DenseRange(0, 2);
BENCHMARK(BM_BareByteLock)->DenseRange(0, 1);

}  // namespace
}  // namespace orrivane

// Prints each lock's time over the bare byte lock's in the same mode.
int main(int argc, char** argv) {
  using namespace orrivane;
  benchmark::Initialize(&argc, argv);
  InitializeFoundation();
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* mode : {"/0", "/1"})
    for (const char* name : {"BM_TableLockUnlock", "BM_TableLockCounted", "BM_RecordLockUnlock"})
      reporter.PrintRatio(std::string(name) + mode, std::string("BM_BareByteLock") + mode);
  FinalizeFoundation();
  benchmark::Shutdown();
  return 0;
}
