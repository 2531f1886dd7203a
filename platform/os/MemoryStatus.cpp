#include "platform/os/MemoryStatus.h"

#include <fstream>
#include <sstream>
#include <string>

#include "platform/os/KeptMemoryStatus.h"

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

// A fresh reading of the system's files each time it is asked.
class SystemMemoryStatusImpl : public MemoryStatus {
 public:
  int64_t AvailablePhysicalMemory() override;
};

int64_t SystemMemoryStatusImpl::AvailablePhysicalMemory() {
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

// Reading the system's files costs tens of microseconds, which every new
// temporary table (each statement's result) would pay: the reading is kept
// on the system clock.
MemoryStatus& SystemMemoryStatus() {
  static SystemMemoryStatusImpl reader;
  static KeptMemoryStatus status(reader, SystemClock());
  return status;
}

int64_t KeptMemoryStatus::AvailablePhysicalMemory() {
  std::lock_guard<std::mutex> guard(FLock);
  const uint32_t now = FTime.TickCount();
  // Unsigned difference: right across the wrap of the tick count.
  if (!FHasReading || now - FReadAt >= KeptForMs) {
    FReading = FSource.AvailablePhysicalMemory();
    FReadAt = now;
    FHasReading = true;
  }
  return FReading;
}

}  // namespace orrivane
