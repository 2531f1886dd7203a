// The table locks of INSERT ... SELECT, UPDATE and DELETE.
#include "engine/sql/statements/KDXStatementLocks.h"

#include "engine/foundation/base/KDXExcept.h"
#include "engine/storage/table/cursor/KDXBaseSession.h"
#include "engine/storage/table/cursor/KDXCursor.h"

namespace orrivane {

namespace {
constexpr uint8_t LockModeEdit = 3;
constexpr uint8_t LockModeWrite = 4;
}  // namespace

bool SessionInTransaction(const TKDXCursor& Cursor) {
  return Cursor.Session() != nullptr && Cursor.Session()->InTransaction();
}

TKDXStatementLocks::TKDXStatementLocks(TKDXCursor& Cursor) : FCursor(Cursor) {
  if (!FCursor.LockTable(LockModeWrite, LockTries, LockDelayMs, true)) throw EKDXException(20224, "Table is locked");
  TakeEditLock();
}

TKDXStatementLocks::TKDXStatementLocks(TKDXCursor& Cursor, const std::function<void()>& Wait) : FCursor(Cursor) {
  for (int32_t tries = 1; !FCursor.LockTable(LockModeWrite, 1, 0, true); ++tries) {
    if (tries == LockTries) throw EKDXException(20223, "Table is locked");
    Wait();
  }
  TakeEditLock();
}

void TKDXStatementLocks::TakeEditLock() {
  try {
    FEditLock = FCursor.LockTable(LockModeEdit, 1, 0, false);
  } catch (...) {
    FCursor.UnlockTable(LockModeWrite, false);
    throw;
  }
}

TKDXStatementLocks::~TKDXStatementLocks() {
  // A lock that cannot be given back here goes with the session at the
  // latest; the destructor must not raise over the statement's own error.
  try {
    if (FEditLock) FCursor.UnlockTable(LockModeEdit, false);
    FCursor.UnlockTable(LockModeWrite, false);
  } catch (const Exception&) {
  }
}

}  // namespace orrivane
