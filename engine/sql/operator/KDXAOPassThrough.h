// TKDXAOPassThrough: a node over one child whose rows it passes on as they
// come, so that a select list, DISTINCT, ORDER BY or TOP can be applied to
// them in a node of their own.
//
// Its columns mirror the child's output columns (the child's visible
// columns in select-list order, or all of its columns when it has no select
// list). A TOP window given to the node is also given to the child as rows
// 1 to first + count - 1, so that a child which materialises can stop
// early; the node itself then skips to the first row, counting only rows
// that pass its filter.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/sql/operator/KDXAONode.h"

namespace orrivane {

class TKDXAOPassThrough : public TKDXAONode {
 public:
  void SetTop(int64_t FirstRow, int64_t RowCount) override;
  // Passed to the child when this node neither filters, orders, drops
  // repeated rows nor skips rows before a TOP window.
  void ReadAnyRowOnly() override;

 protected:
  // ShowLeafColumns: a leaf child's columns are output columns here even
  // when the leaf has not shown them.
  TKDXAOPassThrough(std::unique_ptr<TKDXAONode> Child, bool ShowLeafColumns);

  bool PassesChildRows() const override { return true; }
  bool ShowsChildRows() const override { return true; }
  bool CanReopen() const override { return true; }
  void InternalFirst() override { FLeft->First(); }
  void InternalNext() override { FLeft->Next(); }
  bool InternalEof() override { return FLeft->Eof(); }
  int64_t InternalRecordCount() override { return FLeft->RecordCount(); }
};

}  // namespace orrivane
