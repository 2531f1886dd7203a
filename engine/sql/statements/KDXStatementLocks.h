// The table locks and the batch of a data-changing statement (INSERT ...
// SELECT, UPDATE, DELETE) outside a session transaction.
//
// TKDXStatementLocks takes mode 4 (write) on the table for the statement
// and, beside it, mode 3 when that is free at once (one try, no upgrade);
// it gives back what it took when it goes, however the statement ends.
// Mode 4 is waited for in one of two ways:
//   - by the lock manager: one request of LockTries tries, a random half to
//     all of LockDelayMs apart (INSERT ... SELECT; refusal raises 20224);
//   - by the statement: up to LockTries single tries, calling Wait between
//     two (UPDATE and DELETE, which leave their table data's lock while
//     they sleep; refusal raises 20223).
// Either refusal says "Table is locked".
#pragma once

#include <cstdint>
#include <functional>

namespace orrivane {

class TKDXCursor;

// The cursor's session is in a transaction: no table locks, no batch.
bool SessionInTransaction(const TKDXCursor& Cursor);

class TKDXStatementLocks {
 public:
  static constexpr int32_t LockTries = 1125;
  static constexpr uint32_t LockDelayMs = 80;

  // Waits in the lock manager; 20224 on refusal.
  explicit TKDXStatementLocks(TKDXCursor& Cursor);
  // Waits through Wait between single tries; 20223 on refusal.
  TKDXStatementLocks(TKDXCursor& Cursor, const std::function<void()>& Wait);
  ~TKDXStatementLocks();
  TKDXStatementLocks(const TKDXStatementLocks&) = delete;
  TKDXStatementLocks& operator=(const TKDXStatementLocks&) = delete;

 private:
  void TakeEditLock();

  TKDXCursor& FCursor;
  bool FEditLock = false;
};

}  // namespace orrivane
