// The cost of one byte lock and its release through the database file
// object (handle check, held-range table, second chance on failure) against
// a bare pair of open-file-description lock calls on the same file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "bench/ScratchFile.h"
#include "engine/storage/file/KDXDatabaseFile.h"

namespace {

// An empty scratch file that exists for the life of the benchmark program.
const std::string& LockFile() {
  static const std::string name = [] {
    std::string path = orrivane::ScratchFile("lock");
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) std::abort();
    close(fd);
    return path;
  }();
  return name;
}

void BM_DatabaseFileLockUnlock(benchmark::State& State) {
  orrivane::TKDXDatabaseFile file(orrivane::TEnv::System());
  file.OpenFile(LockFile(), orrivane::DatabaseAccessReadWrite, orrivane::DatabaseShareReadWrite);
  for (auto _ : State) {
    if (!file.LockByte(1, 360) || !file.UnlockByte(1, 360)) State.SkipWithError("lock refused");
  }
}
BENCHMARK(BM_DatabaseFileLockUnlock);

void BM_BareOfdLockUnlock(benchmark::State& State) {
  int fd = open(LockFile().c_str(), O_RDWR | O_CLOEXEC);
  struct flock fl = {};
  fl.l_whence = SEEK_SET;
  fl.l_start = 360;
  fl.l_len = 1;
  for (auto _ : State) {
    fl.l_type = F_WRLCK;
    if (fcntl(fd, F_OFD_SETLK, &fl) != 0) State.SkipWithError("lock refused");
    fl.l_type = F_UNLCK;
    fcntl(fd, F_OFD_SETLK, &fl);
  }
  close(fd);
}
BENCHMARK(BM_BareOfdLockUnlock);

}  // namespace

BENCHMARK_MAIN();
