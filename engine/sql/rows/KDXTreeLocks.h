// The table locks a SELECT takes while its operator tree is opened, outside
// a transaction: a read lock on the table of every leaf, all or nothing.
//
// The loop is the only place where a SELECT waits: up to MaxAttempts
// attempts AttemptDelayMs apart. One attempt asks every leaf's cursor for the
// read lock (LeafLockMode, LeafLockTries tries LeafLockDelayMs apart, edit
// upgrade allowed); when one refuses, the locks this attempt took are
// released before it sleeps, so that two queries never hold parts of each
// other's tables while they wait. Sleeps go through the engine's clock
// (TEnv::Time), so that a test's ManualClock makes a 90-second wait
// instant. The cursors grant the lock at once for memory and temporary
// tables and for databases that are not in multi-user mode.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace orrivane {

class TKDXAONode;
class TKDXTableRows;

constexpr int32_t MaxAttempts = 900;
constexpr uint32_t AttemptDelayMs = 100;
constexpr uint8_t LeafLockMode = 1;  // read
constexpr int32_t LeafLockTries = 2;
constexpr int32_t LeafLockDelayMs = 20;

// Opens every leaf's table that is not open; false when one cannot be.
bool OpenTables(TKDXAONode& Root);
// One attempt: every leaf's table locked, true; or none (those taken are
// released) and false. A lock that cannot be released raises 20226
// "Cannot unlock table".
bool LockTables(TKDXAONode& Root);
// Releases the read lock of every leaf; false when one cannot be released.
bool UnlockTables(TKDXAONode& Root);

// OpenTables, then up to MaxAttempts attempts of LockTables; false when
// the tables cannot be opened or every attempt failed.
bool LockAllTables(TKDXAONode& Root);
// 20227 "Cannot unlock table" when a lock cannot be released.
void UnlockAllTables(TKDXAONode& Root);

// Runs Open with every leaf table locked: 20225 "Table is locked" when the
// locks cannot be had; the locks are released afterwards, also when Open
// raises (then Open's error passes on). Every leaf locked is released,
// those a materialised node of a tree kept for reopening lets go included.
void OpenWithTablesLocked(TKDXAONode& Root, const std::function<void()>& Open);

// The stored tables of Root's leaves, left to right. Those of a tree kept
// for reopening (TKDXAONode::KeptForReopen) stay the same from one opening
// to the next, so that its owner may gather them once.
std::vector<TKDXTableRows*> TreeLeaves(TKDXAONode& Root);
// OpenWithTablesLocked over Leaves gathered by TreeLeaves from a tree kept
// for reopening: none of them is freed while Open runs.
void OpenWithLeavesLocked(const std::vector<TKDXTableRows*>& Leaves, const std::function<void()>& Open);

}  // namespace orrivane
