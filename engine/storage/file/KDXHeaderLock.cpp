// TKDXHeaderLock; see the header.
#include "engine/storage/file/KDXHeaderLock.h"

#include "engine/foundation/base/KDXExcept.h"

namespace orrivane {

TKDXHeaderLock::TKDXHeaderLock(TKDXDatabaseHeader& Header, int32_t ErrorCode, int32_t Tries) : FHeader(Header) {
  // A failed take throws here, so the destructor never runs and UnlockHeader is called only for a
  // lock this object took.
  if (!RetryCall(Header.Env().Time(), Tries, FileAreaLockSleepMs, [&Header] { return Header.LockHeader(); }))
    throw EKDXException(ErrorCode, "Database is locked");
}

}  // namespace orrivane
