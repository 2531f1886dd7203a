// TKDXPageRun: consecutive pages of a database file read with one call, kept
// as stored (enciphered data still enciphered) until a reader asks for them.
//
// A reader that goes through the file in page order would otherwise make one
// system call per page. The disk page store reads the pages that follow the
// one asked for along with it and serves them from here. A run holds whole
// pages only, and belongs to one state of the file: it is read at a stamp
// (the file's change count) and serves nothing once the stamp has moved.
// Its buffer is taken when a read first needs it and grows with the runs
// read, so that a store whose reader never walks far (or a small file) does
// not hold, or take and give back at each open, room for the longest run.
#pragma once

#include <cstdint>

#include "engine/foundation/base/KDXMemory.h"

namespace orrivane {

class TKDXPageRun {
 public:
  // An empty run of at most Capacity pages of PageSize bytes, without a
  // buffer yet.
  void Reset(int32_t PageSize, int32_t Capacity);
  // Where a read of Count pages goes (1 <= Count <= Capacity). A buffer
  // shorter than that is replaced by one of Count pages, and what the run
  // held is dropped with it.
  uint8_t* Buffer(int32_t Count);
  int32_t Capacity() const { return FCapacity; }
  // The pages the buffer has room for now.
  int32_t Room() const { return FRoom; }
  // The buffer now holds Count whole pages from First on, read at Stamp.
  void Keep(int32_t First, int32_t Count, uint64_t Stamp);
  // The stored bytes of the page, when the run holds it and was read at
  // Stamp; null otherwise.
  const uint8_t* Find(int32_t PageNo, uint64_t Stamp) const;
  void Clear() { FCount = 0; }

 private:
  TKDXMemBlock FBuffer;
  int32_t FPageSize = 0;
  int32_t FCapacity = 0;
  int32_t FRoom = 0;   // pages FBuffer holds room for
  int32_t FFirst = 0;
  int32_t FCount = 0;  // pages held
  uint64_t FStamp = 0;
};

}  // namespace orrivane
