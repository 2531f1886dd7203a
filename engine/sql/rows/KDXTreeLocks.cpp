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
    if (auto* rows = dynamic_cast<TKDXTableRows*>(Node->Rows())) Leaves.push_back(rows);
    return;
  }
  CollectLeaves(Node->Left(), Leaves);
  CollectLeaves(Node->Right(), Leaves);
}

std::vector<TKDXTableRows*> Leaves(TKDXAONode& Root) {
  std::vector<TKDXTableRows*> leaves;
  CollectLeaves(&Root, leaves);
  return leaves;
}

bool Unlock(TKDXTableRows& Leaf) { return Leaf.Table().Cursor() == nullptr || Leaf.UnlockTable(LeafLockMode); }

}  // namespace

bool OpenTables(TKDXAONode& Root) {
  try {
    for (TKDXTableRows* leaf : Leaves(Root)) {
      if (!leaf->Table().Active()) leaf->Table().Open();
    }
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool LockTables(TKDXAONode& Root) {
  std::vector<TKDXTableRows*> leaves = Leaves(Root);
  size_t locked = 0;
  while (locked < leaves.size() && leaves[locked]->LockTable(LeafLockMode, LeafLockTries, LeafLockDelayMs, true))
    ++locked;
  if (locked == leaves.size()) return true;
  while (locked > 0) {
    if (!Unlock(*leaves[--locked])) throw EKDXException(20226, "Cannot unlock table");
  }
  return false;
}

bool UnlockTables(TKDXAONode& Root) {
  bool all = true;
  for (TKDXTableRows* leaf : Leaves(Root)) all = Unlock(*leaf) && all;
  return all;
}

bool LockAllTables(TKDXAONode& Root) {
  if (!OpenTables(Root)) return false;
  Clock& clock = DatabaseDataRegistry().Env().Time();
  for (int32_t attempt = 1;; ++attempt) {
    if (LockTables(Root)) return true;
    if (attempt == MaxAttempts) return false;
    clock.Sleep(AttemptDelayMs);
  }
}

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
