// TFileMapping: a read-only shared mapping of an open file, so that a read of
// bytes the kernel already caches is a copy from memory instead of a system
// call that looks the pages up and copies them again.
//
// The first touch of mapped pages costs a page fault, more than a pread of
// them, so the mapping remembers which pages were read before (ReadBefore):
// its owner can leave reads that will not come back (a single pass over a
// table) to pread.
//
// The mapping reserves address space beyond what it must cover, so that a
// growing file stays covered without a new mapping each time. Only bytes
// inside the file's current size may be touched: a page wholly past the end
// of the file faults the process (SIGBUS) instead of reading as zeros, so the
// owner copies only what it has just seen lie inside the file.
#pragma once

#include <cstdint>
#include <vector>

namespace orrivane {

class TFileMapping {
 public:
  TFileMapping() = default;
  ~TFileMapping() { Reset(); }
  TFileMapping(const TFileMapping&) = delete;
  TFileMapping& operator=(const TFileMapping&) = delete;

  // Whether every part of the bytes from Position to End was read before;
  // the parts that were not count as read from now on.
  bool ReadBefore(int64_t Position, int64_t End);
  // Makes the first Size bytes of the file behind Fd reachable through At,
  // mapping or growing the mapping when they are not yet; false when the
  // system refuses (the mapping then stays as it was). A file that cannot be
  // mapped at all (some file systems refuse) is not asked again.
  bool Cover(int Fd, int64_t Size);
  // The mapped byte at Position, which a successful Cover reached.
  const uint8_t* At(int64_t Position) const { return FBase + Position; }
  // Unmaps (nothing happens when nothing is mapped).
  void Reset();

 private:
  uint8_t* FBase = nullptr;
  int64_t FReserved = 0;  // bytes of address space mapped from the file's start
  bool FRefused = false;  // the first mapping failed
  std::vector<bool> FReadParts;  // per part of PartSize bytes: read before
};

}  // namespace orrivane
