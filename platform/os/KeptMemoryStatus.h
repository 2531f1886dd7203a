// KeptMemoryStatus: another memory status's reading, kept for KeptForMs
// milliseconds of a clock and read again after that, so that asking often
// costs one reading an interval. Within the interval the memory available
// barely moves; a temporary table that grows asks again as it grows
// (engine/storage/temporary/KDXTemporaryRecordManager.h), so a figure that
// is a little old decides no more than the next block of its records.
#pragma once

#include <cstdint>
#include <mutex>

#include "platform/os/Clock.h"
#include "platform/os/MemoryStatus.h"

namespace orrivane {

class KeptMemoryStatus : public MemoryStatus {
 public:
  static constexpr uint32_t KeptForMs = 1000;

  // Source and Time are borrowed and must outlive this status.
  KeptMemoryStatus(MemoryStatus& Source, Clock& Time) : FSource(Source), FTime(Time) {}
  int64_t AvailablePhysicalMemory() override;

 private:
  MemoryStatus& FSource;
  Clock& FTime;
  std::mutex FLock;
  bool FHasReading = false;
  uint32_t FReadAt = 0;  // Time's tick count of the reading
  int64_t FReading = 0;
};

}  // namespace orrivane
