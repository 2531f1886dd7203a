// TKDXAOTableExpr: a computed select list, DISTINCT, ORDER BY or TOP over
// the rows of one child, copied into the node's own result table.
//
// Its columns start hidden, mirroring the child's output columns; its
// select list shows them and adds computed ones. An ORDER BY that a leaf
// child was given moves here when the node opens, so that the sorting is
// done on the (smaller, projected) result table rather than on the stored
// table.
#pragma once

#include <memory>

#include "engine/sql/operator/KDXAOPassThrough.h"

namespace orrivane {

class TKDXAOTableExpr : public TKDXAOPassThrough {
 public:
  explicit TKDXAOTableExpr(std::unique_ptr<TKDXAONode> Child) : TKDXAOPassThrough(std::move(Child), false) {}

  // Takes over a leaf child's ORDER BY (a sort column the node does not
  // show is added to its result table, outside the output), then opens as
  // every node does.
  void Open(bool IsRoot, TKDXAO* OuterNode, TKDXCursor* OuterCursor) override;
};

}  // namespace orrivane
