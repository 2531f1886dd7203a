/*
 * Builds the node's columns from its child's and passes a TOP window or an any-row request down to
 * the child whenever this node's own work cannot change which child rows are needed.
 */
#include "engine/sql/operator/KDXAOPassThrough.h"

#include <algorithm>
#include <utility>

#include "platform/rtl/CheckedMath.h"

namespace orrivane {

TKDXAOPassThrough::TKDXAOPassThrough(std::unique_ptr<TKDXAONode> Child, bool ShowLeafColumns)
    : TKDXAONode(std::move(Child), nullptr) {
  if (!FLeft->VisibleFields().empty()) {
    for (int32_t no : FLeft->VisibleFields()) AddFieldLinkFromLeft(no, true);
  } else {
    for (int32_t i = 0; i < FLeft->FieldLinkCount(); ++i) AddFieldLinkFromLeft(i, true);
    if (ShowLeafColumns && FLeft->IsTableNode()) {
      // A leaf's columns start hidden, so they are unhidden to be shown here.
      for (TKDXFieldLink& link : FFieldLinks.Change()) link.Hidden = false;
    }
  }
  FMaterialised = false;
}

void TKDXAOPassThrough::SetTop(int64_t FirstRow, int64_t RowCount) {
  TKDXAONode::SetTop(FirstRow, RowCount);
  // A filter here could reject rows of the child's cut: then the child
  // gives all its rows.
  if (FTopRowCount < 0 || FFilter) return;
  // E.g. FirstRow 5, RowCount 10 gives the child rows 1 to 14; FirstRow 0 counts as 1.
  FLeft->SetTop(1, CheckedAdd<int64_t>(std::max<int64_t>(FTopFirstRow, 1), FTopRowCount - 1));
}

void TKDXAOPassThrough::ReadAnyRowOnly() {
  const bool ordered = FOrderBy && !FOrderBy->Empty();
  // A window starting past row 1 needs earlier rows to be skipped, so any single row would not do.
  const bool skips = FTopRowCount >= 0 && FTopFirstRow > 1;
  if (!FFilter && !FDistinct && !ordered && !skips) FLeft->ReadAnyRowOnly();
}

}  // namespace orrivane
