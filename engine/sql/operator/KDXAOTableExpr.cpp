#include "engine/sql/operator/KDXAOTableExpr.h"

#include <string>

#include "platform/rtl/TextServices.h"

namespace orrivane {

void TKDXAOTableExpr::Open(bool IsRoot, TKDXAO* OuterNode, TKDXCursor* OuterCursor) {
  if (TakeLeafOrderBy()) {
    // The leaf's ORDER BY names its stored columns; here they are known by
    // the names of the columns mirroring them.
    for (std::string& field : FOrderBy->Fields) {
      int32_t childNo = -1;
      for (int32_t i = 0; i < FLeft->FieldLinkCount() && childNo < 0; ++i) {
        if (UpperA(FLeft->FieldLink(i).Name) == UpperA(field)) childNo = i;
      }
      if (childNo < 0) continue;
      int32_t no = -1;
      for (int32_t i = 0; i < FieldLinkCount() && no < 0; ++i) {
        if (FFieldLinks[i].SourceNode == FLeft.get() && FFieldLinks[i].SourceFieldNo == childNo) no = i;
      }
      if (no < 0) {
        no = FieldLinkCount();
        AddFieldLinkFromLeft(childNo, false);
        // The column sorted on may carry a name this node shows for another
        // column (SELECT k AS a ... ORDER BY a sorts on the column a).
        RenameIfTakenBefore(no);
      }
      // Sorted on, so a column of the result table, though maybe not an
      // output column.
      if (FFieldLinks[no].Hidden) FFieldLinks.Change()[no].Hidden = false;
      field = FFieldLinks[no].Name;
    }
  }
  TKDXAONode::Open(IsRoot, OuterNode, OuterCursor);
}

}  // namespace orrivane
