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

bool Unlock(TKDXTableRows& Leaf) { return Leaf.Table().Cursor() == nullptr || Leaf.UnlockTable(LeafLockMode); }

bool UnlockTables(const std::vector<TKDXTableRows*>& Leaves) {
  bool all = true;
  for (TKDXTableRows* leaf : Leaves) all = Unlock(*leaf) && all;
  return all;
}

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

// Runs Open when Locked (20225 otherwise), then Release (20227 when it
// fails). When Open raises, its error is the one to report: the release
// is best effort then.
template <typename R>
void OpenLocked(bool Locked, const std::function<void()>& Open, R&& Release) {
  if (!Locked) throw EKDXException(20225, "Table is locked");
  try {
    Open();
  } catch (...) {
    Release();
    throw;
  }
  if (!Release()) throw EKDXException(20227, "Cannot unlock table");
}

}  // namespace

std::vector<TKDXTableRows*> TreeLeaves(TKDXAONode& Root) {
  std::vector<TKDXTableRows*> leaves;
  CollectLeaves(&Root, leaves);
  return leaves;
}

bool OpenTables(TKDXAONode& Root) { return OpenTables(TreeLeaves(Root)); }

bool LockTables(TKDXAONode& Root) { return LockTables(TreeLeaves(Root)); }

bool UnlockTables(TKDXAONode& Root) { return UnlockTables(TreeLeaves(Root)); }

bool LockAllTables(TKDXAONode& Root) { return LockAllTables(TreeLeaves(Root)); }

void UnlockAllTables(TKDXAONode& Root) {
  if (!UnlockTables(Root)) throw EKDXException(20227, "Cannot unlock table");
}

void OpenWithTablesLocked(TKDXAONode& Root, const std::function<void()>& Open) {
  // A kept tree's materialised nodes keep their children for the next
  // opening, locks and all: the leaves gathered after Open would miss them.
  if (Root.KeptForReopen()) {
    OpenWithLeavesLocked(TreeLeaves(Root), Open);
    return;
  }
  // Otherwise a materialised node frees its children, and a leaf freed
  // gives its lock back: only the leaves still in the tree are released.
  OpenLocked(LockAllTables(Root), Open, [&] { return UnlockTables(Root); });
}

void OpenWithLeavesLocked(const std::vector<TKDXTableRows*>& Leaves, const std::function<void()>& Open) {
  OpenLocked(LockAllTables(Leaves), Open, [&] { return UnlockTables(Leaves); });
}

}  // namespace orrivane
