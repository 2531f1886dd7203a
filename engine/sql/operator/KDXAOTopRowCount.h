// TKDXAOSQLTopRowCount: the TOP count[, first] of a SELECT, on top of its
// tree.
//
// Its columns are the tree's output columns; the window (rows first to
// first + count - 1 of the tree's rows) is cut when the node materialises.
#pragma once

#include <memory>

#include "engine/sql/operator/KDXAOPassThrough.h"

namespace orrivane {

class TKDXAOSQLTopRowCount : public TKDXAOPassThrough {
 public:
  explicit TKDXAOSQLTopRowCount(std::unique_ptr<TKDXAONode> Child) : TKDXAOPassThrough(std::move(Child), true) {}
};

}  // namespace orrivane
