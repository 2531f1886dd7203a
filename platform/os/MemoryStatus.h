// How much physical memory the process can still use. The engine asks
// through its environment (platform/os/Env.h), so that tests can pretend any
// amount; the operating system's answer is MemAvailable from /proc/meminfo,
// capped by the control group's limit when one is set.
#pragma once

#include <cstdint>

namespace orrivane {

class MemoryStatus {
 public:
  virtual ~MemoryStatus() = default;
  // Bytes; 0 when nothing can be read.
  virtual int64_t AvailablePhysicalMemory() = 0;
};

// The operating system's answer.
MemoryStatus& SystemMemoryStatus();

// A memory status for tests that reports a fixed amount.
class FixedMemoryStatus : public MemoryStatus {
 public:
  explicit FixedMemoryStatus(int64_t Bytes) : FBytes(Bytes) {}
  int64_t AvailablePhysicalMemory() override { return FBytes; }

 private:
  int64_t FBytes;
};

}  // namespace orrivane
