#include "engine/sql/rows/KDXTreeLocks.h"

#include <vector>

#include "engine/components/dataset/KDXTable.h"
#include "engine/foundation/base/KDXExcept.h"
#include "engine/sql/operator/KDXAONode.h"
#include "engine/sql/rows/KDXTableRows.h"
#include "engine/storage/cursor/KDXDatabaseDataRegistry.h"
#include "platform/rtl/Exception.h"

namespace orrivane {

namespace {

// The stored tables of the tree's leaves, left to right.
void CollectLeaves(TKDXAONode* Node, std::vector<TKDXTableRows*>& Leaves) {
  if (Node == nullptr) return;
  if (Node->IsTableNode()) {
    if (TKDXTableRows* rows = Node->Rows() ? Node->Rows()->StoredTable() : nullptr) Leaves.push_back(rows);
    return;
  }
  CollectLeaves(Node->Left(), Leaves);
  CollectLeaves(Node->Right(), Leaves);
}

std::vector<TKDXTableRows*> LeavesOf(TKDXAONode& Root) {
  std::vector<TKDXTableRows*> leaves;
  CollectLeaves(&Root, leaves);
  return leaves;
}

bool Unlock(TKDXTableRows& Leaf) { return Leaf.Table().Cursor() == nullptr || Leaf.UnlockTable(LeafLockMode); }

// The work of OpenTables, LockTables and LockAllTables over leaves gathered
// once: the tree does not change between the attempts of one opening.
bool OpenTables(const std::vector<TKDXTableRows*>& Leaves) {
  try {
    for (TKDXTableRows* leaf : Leaves) {
      if (!leaf->Table().Active()) leaf->Table().Open();
    }
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool LockTables(const std::vector<TKDXTableRows*>& Leaves) {
  size_t locked = 0;
  while (locked < Leaves.size() && Leaves[locked]->LockTable(LeafLockMode, LeafLockTries, LeafLockDelayMs, true))
    ++locked;
  if (locked == Leaves.size()) return true;
  while (locked > 0) {
    if (!Unlock(*Leaves[--locked])) throw EKDXException(20226, "Cannot unlock table");
  }
  return false;
}

bool LockAllTables(const std::vector<TKDXTableRows*>& Leaves) {
  if (!OpenTables(Leaves)) return false;
  Clock& clock = DatabaseDataRegistry().Env().Time();
  for (int32_t attempt = 1;; ++attempt) {
    if (LockTables(Leaves)) return true;
    if (attempt == MaxAttempts) return false;
    clock.Sleep(AttemptDelayMs);
  }
}

}  // namespace

bool OpenTables(TKDXAONode& Root) { return OpenTables(LeavesOf(Root)); }

bool LockTables(TKDXAONode& Root) { return LockTables(LeavesOf(Root)); }

bool UnlockTables(TKDXAONode& Root) {
  bool all = true;
  for (TKDXTableRows* leaf : LeavesOf(Root)) all = Unlock(*leaf) && all;
  return all;
}

bool LockAllTables(TKDXAONode& Root) { return LockAllTables(LeavesOf(Root)); }

void UnlockAllTables(TKDXAONode& Root) {
  if (!UnlockTables(Root)) throw EKDXException(20227, "Cannot unlock table");
}

void OpenWithTablesLocked(TKDXAONode& Root, const std::function<void()>& Open) {
  if (!LockAllTables(Root)) throw EKDXException(20225, "Table is locked");
  try {
    Open();
  } catch (...) {
    // Open's error is the one to report; the release is best effort here.
    UnlockTables(Root);
    throw;
  }
  UnlockAllTables(Root);
}

}  // namespace orrivane
