#include "engine/sql/operator/KDXAOTable.h"

#include <algorithm>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/query/expr/KDXExprNodes.h"
#include "engine/query/expr/KDXExprSubquery.h"
#include "engine/query/expr/KDXExpression.h"
#include "engine/storage/table/cursor/KDXCursor.h"
#include "platform/rtl/CheckedMath.h"
#include "platform/rtl/TextServices.h"

namespace orrivane {

TKDXAOTable::TKDXAOTable(TKDXAOStore& Store, std::string TableName, std::string Alias,
                         std::unique_ptr<TKDXAORows> Table)
    : TKDXAONode(Store, nullptr, nullptr, std::move(TableName), std::move(Alias)), FTable(std::move(Table)) {
  FIsTableNode = true;
  FRows = FTable.get();
  for (int32_t i = 0; i < FTable->FieldCount(); ++i) {
    TKDXFieldLink link = TKDXFieldLink::FromColumn(FTable->FieldDef(i));
    link.Precision = 0;  // columns taken from tables carry no precision
    link.SourceTable = FTable.get();
    link.SourceFieldNo = i;
    link.Hidden = true;
    AddFieldLink(std::move(link));
  }
}

bool TKDXAOTable::CanFilterWhileScanning(const TKDXExprNode& Node) {
  if (AsSubquery(&Node) || dynamic_cast<const TKDXExprNodeSystem*>(&Node)) return false;
  for (const auto& operand : Node.Operands())
    if (!CanFilterWhileScanning(*operand)) return false;
  return true;
}

void TKDXAOTable::Open(bool IsRoot, TKDXAO* OuterNode, TKDXCursor* OuterCursor) {
  const bool ordered = FOrderBy && !FOrderBy->Empty();
  if (FFilter) {
    // The storage engine tests the condition while it scans, through an
    // index where one serves; the rows read are then only those that pass.
    // Bound to the table's cursor, every column is bound anew: binding to
    // this node before only finds each name here, or tells which is
    // missing, and an earlier opening (for another enclosing row) did that.
    if (!FFilterNamesFound) FWhileScanning = FFilter->Root() && CanFilterWhileScanning(*FFilter->Root());
    if (!FWhileScanning || !FFilterNamesFound) FFilter->BindToOperator(this, OuterNode, OuterCursor);
    FFilterNamesFound = true;
    if (FWhileScanning) FFilterInRows = FTable->FilterWhileScanning(*FFilter, OuterNode, OuterCursor);
  }
  // A row the leaf tested itself could be rejected, and the step after it
  // would read on from there in stored order, passing rows by.
  const bool oneRowRead = FTopRowCount == 1 && FTopFirstRow <= 1;
  const bool anyRow = FAnyRowOnly && oneRowRead && !HasFilter() && !FDistinct && !ordered;
  if (anyRow != FAnyRowGiven) FTable->ReadAnyRowFirst(anyRow);
  FAnyRowGiven = anyRow;
  if (FOrderBy && !FOrderBy->Empty() && !IsRoot && !FDistinct) {
    // Only the node above reads these rows; a filter the leaf tests itself
    // could reject some of the first ones, so then every row is kept.
    FTable->OrderForReading(*FOrderBy, HasFilter() ? -1 : FReadLimit);
    FResultSorted = true;
    FOrderBy.reset();
  }
  if (FOrderBy && !FOrderBy->Empty()) ApplyOrderBy(!FDistinct);
  if (FDistinct) {
    // Sorted on the ORDER BY columns first, then on the remaining DISTINCT
    // columns, so that duplicates meet.
    TKDXAOOrder order = FOrderBy ? *FOrderBy : TKDXAOOrder();
    for (const std::string& name : FDistinctFields) {
      bool listed = false;
      for (const std::string& field : order.Fields) listed = listed || field == name;
      if (listed) continue;
      order.Fields.push_back(name);
      order.Directions.emplace_back("ASC");
      order.Cases.emplace_back("CASE");
    }
    if (!order.Empty()) FTable->SortBy(order);
    FOrderBy.reset();
  }
  TKDXAONode::Open(IsRoot, OuterNode, OuterCursor);
}

void TKDXAOTable::SetTop(int64_t FirstRow, int64_t RowCount) {
  TKDXAONode::SetTop(FirstRow, RowCount);
  // Sorted, the leaf keeps no TOP of its own, but the node above that gave
  // it reads no more than the window's rows of the sorted order.
  if (FOrderBy && !FOrderBy->Empty() && !FDistinct && RowCount >= 0) {
    FReadLimit = CheckedAdd<int64_t>(std::max<int64_t>(FirstRow, 1), RowCount - 1);
  }
}

void TKDXAOTable::First() {
  FTable->First();
  SkipRejected();
  if (FDistinct && !FTable->Eof()) ReadDistinctValues(FDistinctRow);
}

void TKDXAOTable::Next() {
  FTable->Next();
  SkipRejected();
  if (FDistinct) SkipRepeated();
}

void TKDXAOTable::ReadDistinctValues(std::vector<TKDXVariant>& Values) {
  if (Values.size() != FDistinctFieldNumbers.size()) Values = std::vector<TKDXVariant>(FDistinctFieldNumbers.size());
  for (size_t i = 0; i < FDistinctFieldNumbers.size(); ++i) GetFieldValue(Values[i], FDistinctFieldNumbers[i], true);
}

void TKDXAOTable::SkipRepeated() {
  while (!FTable->Eof()) {
    ReadDistinctValues(FDistinctNext);
    bool same = FDistinctNext.size() == FDistinctRow.size();
    for (size_t i = 0; same && i < FDistinctNext.size(); ++i)
      same = FDistinctNext[i].Compare(FDistinctRow[i]) == crEqual;
    if (!same) {
      FDistinctRow.swap(FDistinctNext);
      return;
    }
    FTable->Next();
    SkipRejected();
  }
}

void TKDXAOTable::FilterThroughCursor(TKDXCursor& Cursor) {
  if (!FFilter || FFilterInRows) return;
  // Bound to the cursor's own fields from now on; rows counted or marked
  // before no longer stand.
  Cursor.SetScanExpression(FFilter.get());
  Cursor.ResetRecordBitmap();
  FFilterInRows = true;
}

void TKDXAOTable::SkipRejected() {
  if (!HasFilter()) return;
  while (!FTable->Eof() && !FFilter->GetBoolean()) FTable->Next();
}

void TKDXAOTable::SetSelectList(std::vector<TKDXSelectListItem>& Items, bool Distinct) {
  if (Items.empty()) {
    TKDXAONode::SetSelectList(Items, Distinct);
    return;
  }
  for (const TKDXSelectListItem& item : Items) {
    const std::string qualifier = UpperA(item.TableName);
    if (qualifier.empty() || qualifier == UpperA(FTableName) || qualifier == UpperA(FTableAlias)) continue;
    throw EKDXException::CreateFmt(30327,
                                   "Invalid table name in reference. Table name = %s, table alias = %s, tname = %s",
                                   {UpperA(FTableName), UpperA(FTableAlias), qualifier});
  }
  for (const TKDXSelectListItem& item : Items) {
    if (item.AllFields) return;
  }
  TKDXAONode::SetSelectList(Items, Distinct);
  // The table shows the items' columns under their pseudonyms: a live result
  // is this table itself, and SELECT ... INTO copies what it shows.
  if (auto* shown = dynamic_cast<TKDXAOResultTable*>(FTable.get())) {
    std::vector<std::string> names;
    std::vector<std::string> outputNames;
    for (int32_t no : FVisibleFields) {
      names.push_back(GetFieldName(no, true));
      outputNames.push_back(FFieldLinks[no].DisplayName);
    }
    shown->SetProjection(names, outputNames);
  }
}

}  // namespace orrivane
