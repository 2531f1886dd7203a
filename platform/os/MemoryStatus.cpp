#include "platform/os/MemoryStatus.h"

#include <chrono>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

namespace orrivane {
namespace {

int64_t ReadMemAvailable() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  int64_t value = 0;
  std::string unit;
  while (in >> key >> value) {
    std::getline(in, unit);
    if (key == "MemAvailable:") return value * 1024;
  }
  return 0;
}

// The room left under a cgroup v2 limit; -1 when there is no limit.
int64_t ReadCgroupRoom() {
  std::ifstream maxIn("/sys/fs/cgroup/memory.max");
  std::string max;
  if (!(maxIn >> max) || max == "max") return -1;
  std::ifstream curIn("/sys/fs/cgroup/memory.current");
  int64_t current = 0;
  curIn >> current;
  int64_t limit = std::stoll(max);
  return limit > current ? limit - current : 0;
}

// Reading the system's files costs tens of microseconds, which every new
// temporary table (each statement's result) would pay: a reading is kept
// for a short while, within which the memory available barely moves.
class SystemMemoryStatusImpl : public MemoryStatus {
 public:
  int64_t AvailablePhysicalMemory() override;

 private:
  static constexpr std::chrono::milliseconds kKeptFor{100};
  int64_t ReadNow();

  std::mutex FLock;
  std::chrono::steady_clock::time_point FReadAt;
  int64_t FLastReading = -1;
};

int64_t SystemMemoryStatusImpl::AvailablePhysicalMemory() {
  std::lock_guard<std::mutex> guard(FLock);
  const auto now = std::chrono::steady_clock::now();
  if (FLastReading < 0 || now - FReadAt >= kKeptFor) {
    FLastReading = ReadNow();
    FReadAt = now;
  }
  return FLastReading;
}

int64_t SystemMemoryStatusImpl::ReadNow() {
  int64_t avail = ReadMemAvailable();
  int64_t room = -1;
  try {
    room = ReadCgroupRoom();
  } catch (const std::exception&) {
    room = -1;
  }
  if (room >= 0 && (avail == 0 || room < avail)) return room;
  return avail;
}

}  // namespace

MemoryStatus& SystemMemoryStatus() {
  static SystemMemoryStatusImpl status;
  return status;
}

}  // namespace orrivane
