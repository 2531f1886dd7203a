// TKDXHeaderLock: holds the database header lock (byte B + 360) for one
// scope. Allocation, freeing and commit each take it, waiting up to 90
// seconds for another process to let it go; the lock nests inside one page
// manager, so a commit that frees pages takes it again without waiting.
#pragma once

#include <cstdint>

#include "engine/storage/file/KDXDatabaseHeader.h"
#include "engine/storage/file/KDXRetryCall.h"

namespace orrivane {

class TKDXHeaderLock {
 public:
  // Takes the lock, trying Tries times 20 ms apart; raises ErrorCode
  // "Database is locked" when it cannot be had.
  TKDXHeaderLock(TKDXDatabaseHeader& Header, int32_t ErrorCode, int32_t Tries = FileAreaLockTries);
  ~TKDXHeaderLock() { FHeader.UnlockHeader(); }
  TKDXHeaderLock(const TKDXHeaderLock&) = delete;
  TKDXHeaderLock& operator=(const TKDXHeaderLock&) = delete;

 private:
  TKDXDatabaseHeader& FHeader;
};

}  // namespace orrivane
