// Table lock modes and the rules between them.
//
// A session announces what it does with a table by a lock mode; two sessions
// may hold modes on one table together only where the compatibility matrix
// allows it. The matrix is data, not code, so that the rules read as one
// table:
//
//   held \ requested   Open Read Edit TEdit Write Record Excl
//   Open                 1    1    1    1     1     1     0
//   Read                 1    1    1    1     0     1     0
//   Edit                 1    1    1    0     1     1     0
//   TransactionEdit      1    1    0    0     0     1     0
//   Write                1    0    1    0     0     1     0
//   Record               1    1    1    1     1     1     0
//   Exclusive            0    0    0    0     0     0     0
//
// One exception: a transaction edit asked with edit upgrade ignores plain
// edit locks of others (an editor outside a transaction does not stop one
// inside it). A session that holds a mode covering the one it asks for needs
// no second lock in the file.
#pragma once

#include <cstdint>

namespace orrivane {

enum TKDXTableLockMode : uint8_t {
  tlmOpen = 0,             // a cursor has the table open
  tlmRead = 1,             // a read, locate, seek or count runs
  tlmEdit = 2,             // a record is edited outside a transaction
  tlmTransactionEdit = 3,  // a record is edited inside a transaction
  tlmWrite = 4,            // changes are written (post, delete, commit)
  tlmRecord = 5,           // the session holds a record lock
  tlmExclusive = 6,        // the table is open exclusively
};

constexpr int TableLockModeCount = 7;

// How long each lock is waited for: so many tries, so many milliseconds
// apart on the database environment's clock.
// A read (the read frame, a BLOB read) and a post: many short waits.
constexpr int32_t ReadLockTries = 2250;
constexpr int32_t ReadLockDelay = 40;
// An edit, a delete, a commit, and the read lock of a range.
constexpr int32_t EditLockTries = 900;
constexpr int32_t EditLockDelay = 100;
// A record lock, taken after its table lock.
constexpr int32_t RecordLockTries = 15;
constexpr int32_t RecordLockDelay = 100;
// Opening a table, and the exclusive lock of an index build.
constexpr int32_t OpenLockTries = 50;
constexpr int32_t OpenLockDelay = 100;

// One lock's wait: Tries tries, Delay ms apart.
struct TKDXLockWait {
  int32_t Tries = 1;
  int32_t Delay = 0;
};
constexpr TKDXLockWait EditLockWait{.Tries = EditLockTries, .Delay = EditLockDelay};

// Whether Requested may be granted while another session holds Held.
bool TableLockCompatible(TKDXTableLockMode Held, TKDXTableLockMode Requested);

// TableLockCompatible widened by the edit-upgrade exception: a transaction
// edit asked with AllowEditUpgrade may be granted beside a held edit lock.
bool TableLockAllowed(TKDXTableLockMode Held, TKDXTableLockMode Requested, bool AllowEditUpgrade);

// Whether A covers B: every mode that may be granted beside A may also be
// granted beside B. Every mode covers itself; Exclusive covers every mode.
bool TableLockCovers(TKDXTableLockMode A, TKDXTableLockMode B);

}  // namespace orrivane
