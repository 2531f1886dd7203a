#include "engine/sql/operator/KDXAOGroupBy.h"

#include <algorithm>
#include <cstring>
#include <numeric>
#include <unordered_map>
#include <utility>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/value/KDXExactInteger.h"
#include "engine/query/expr/KDXExprLists.h"
#include "engine/query/expr/KDXExprNodes.h"
#include "engine/query/expr/KDXExprSubquery.h"
#include "engine/query/expr/KDXExpression.h"
#include "engine/sql/operator/KDXAOJoin.h"
#include "engine/foundation/value/KDXCompareHasher.h"
#include "engine/foundation/value/KDXValueHash.h"
#include "platform/rtl/CheckedMath.h"
#include "platform/rtl/TextServices.h"

namespace orrivane {

TKDXAOGroupBy::TKDXAOGroupBy(std::unique_ptr<TKDXAONode> Child, const std::vector<TKDXSelectListItem>& Items,
                             const TKDXFields* GroupFields)
    : TKDXAONode(std::move(Child), nullptr), FSingleGroup(GroupFields == nullptr || GroupFields->empty()) {
  for (int32_t i = 0; i < FLeft->FieldLinkCount(); ++i) AddFieldLinkFromLeft(i, true);
  for (TKDXFieldLink& link : FFieldLinks.Change()) link.Hidden = true;
  std::string childOrder;
  for (size_t i = 0; !FSingleGroup && i < GroupFields->size(); ++i) {
    const TKDXFieldName& field = (*GroupFields)[i];
    std::vector<int32_t> found;
    int32_t count = FindField(field.FieldName, field.TableName, TKDXFieldLookup{.Unhide = true}, found);
    if (count <= 0) {
      // GROUP BY may name a column by its pseudonym in the select list.
      for (const TKDXSelectListItem& item : Items) {
        if (UpperA(item.Pseudonym) != UpperA(field.FieldName) || item.AllFields) continue;
        if (item.IsExpression && (!item.Expression || item.Expression->IsAggregated())) continue;
        count = FindField(item.FieldName, item.TableName, TKDXFieldLookup{.Unhide = true}, found);
        break;
      }
    }
    if (count <= 0) {
      throw EKDXException::CreateFmt(
          20245, "Invalid field for 'GROUP BY.' Table name = '%s', FieldName = '%s', i = %d, FieldExists = %d",
          {field.TableName, field.FieldName, static_cast<int32_t>(i), count});
    }
    // A qualifier that names both a table and an aliased copy of it matches
    // a column of each; the select list shows the first, so the group is
    // made on the first too, or each group would show another column's value.
    const int32_t column = found.front();
    FGroupColumns.push_back(column);
    const TKDXBaseFieldType type = AdvancedToBaseFieldType(FFieldLinks[column].DataType);
    FWholeKeyTypes.push_back(IsWholeBaseType(type) ? type : bftNone);
    FGroupFields += (i ? ";" : "") + FFieldLinks[column].Name;
    childOrder += (i ? ";" : "") + FLeft->FieldLink(FFieldLinks[column].SourceFieldNo).Name;
  }
  FChildOrder = childOrder;
  if (!FSingleGroup) FLeft->SetOrderBy(childOrder, "", "");
  FGroupKey = std::vector<TKDXVariant>(FGroupColumns.size());
  FRowKey = std::vector<TKDXVariant>(FGroupColumns.size());
  FMaterialised = false;
}

TKDXAOGroupBy::~TKDXAOGroupBy() = default;

namespace {

// The most groups the hashed way keeps: each group copies the aggregated
// expressions, which costs as much as sorting many rows.
constexpr size_t kMostHashedGroups = 4096;

// A node whose value depends on the sequence of all rows evaluated, not on
// its group's rows alone.
bool SeesRowSequence(const TKDXExprNode* Node) {
  if (Node == nullptr) return false;
  if (Node->Operator() == eoRowNum || Node->Operator() == eoRand) return true;
  if (AsSubquery(Node) != nullptr) return true;
  for (int32_t i = 0; i < Node->OperandCount(); ++i) {
    if (SeesRowSequence(Node->Operand(i))) return true;
  }
  return false;
}

// Node reads no column of the rows but those of FieldList (an aggregate's
// operand included); a sub-select or a BLOB value may read the row itself.
bool ReadsOnlyFields(TKDXExprNode* Node, const std::string& FieldList) {
  if (Node == nullptr) return true;
  if (AsField(Node) != nullptr) return Node->UsesOnlyFields(FieldList);
  if (AsSubquery(Node) != nullptr || dynamic_cast<TKDXExprNodeBlob*>(Node) != nullptr)
    return false;
  for (int32_t i = 0; i < Node->OperandCount(); ++i) {
    if (!ReadsOnlyFields(Node->Operand(i), FieldList)) return false;
  }
  return true;
}

std::unique_ptr<TKDXExpression> CloneExpression(const TKDXExpression& Expression) {
  return std::make_unique<TKDXExpression>(Expression.Root() ? Expression.Root()->Clone() : nullptr);
}

}  // namespace

void TKDXAOGroupBy::Open(bool IsRoot, TKDXAO* OuterNode, TKDXCursor* OuterCursor) {
  FHashing = CanHash();
  // From the keys of an index, no record is read, and a row stands for a
  // run of equal keys: cheaper than hashing every record, at any size.
  const bool fromKeys = FHashing && ReadsOnlyGroupColumns() && FLeft->Rows()->GroupFromIndexKeys(ChildOrder());
  if (fromKeys) FHashing = false;
  // Hashed, the child is read in stored order; from keys, in the order
  // just set.
  if (FHashing || fromKeys) FLeft->SetOrderBy("", "", "");
  // COUNT(*) alone over one group reads no column of the child's rows;
  // other aggregates over one group read a join's rows once, as they come
  // (going back to the first row afterwards costs a join one step, where a
  // grouping child would make its groups again).
  if (FSingleGroup && IsCountAllOnly() && !FFilter) {
    FLeft->CountRowsOnly();
  } else if (FSingleGroup && !AggregatesSeeRowSequence() && LeftIsJoin()) {
    FLeft->ReadRowsOnce();
  }
  TKDXAONode::Open(IsRoot, OuterNode, OuterCursor);
  // The columns aggregates read as numbers are found again: an opening may
  // read the child's rows from other tables. A tree opened again for each
  // enclosing row reads them from the same ones while no column in it
  // changed (AggregatedExpressions).
  if (!KeptForReopen()) FAggregatedVersion.reset();
}

bool TKDXAOGroupBy::CanHash() const {
  // A join stores its rows in the order it makes them, which a sort on the
  // group columns keeps within each group: hashing its result table reads
  // each group's rows in the same sequence, without the sort index.
  const bool storedRows = FLeft->IsTableNode() || LeftIsJoin();
  if (FSingleGroup || !storedRows) return false;
  for (int32_t column : FGroupColumns) {
    if (IsBlobBaseType(AdvancedToBaseFieldType(FFieldLinks[column].DataType))) return false;
  }
  return !AggregatesSeeRowSequence();
}

bool TKDXAOGroupBy::LeftIsJoin() const { return dynamic_cast<const TKDXAOJoin*>(FLeft.get()) != nullptr; }

bool TKDXAOGroupBy::ReadsOnlyGroupColumns() const {
  if (FVisibleFields.empty() || !FLeft->GivesStoredRows()) return false;
  for (int32_t no : FVisibleFields) {
    const TKDXFieldLink& link = FFieldLinks[no];
    if (!link.IsExpression && std::find(FGroupColumns.begin(), FGroupColumns.end(), no) == FGroupColumns.end())
      return false;
  }
  for (const TKDXFieldLink& link : FFieldLinks) {
    if (link.IsExpression && !ReadsOnlyFields(link.Expression->Root(), FGroupFields)) return false;
  }
  return !FFilter || ReadsOnlyFields(FFilter->Root(), FGroupFields);
}

TKDXAOOrder TKDXAOGroupBy::ChildOrder() const {
  TKDXAOOrder order;
  SplitList(order.Fields, FChildOrder);
  order.Directions.assign(order.Fields.size(), "ASC");
  order.Cases.assign(order.Fields.size(), "CASE");
  return order;
}

bool TKDXAOGroupBy::AggregatesSeeRowSequence() const {
  if (FFilter && SeesRowSequence(FFilter->Root())) return true;
  for (const TKDXFieldLink& link : FFieldLinks) {
    if (link.IsExpression && link.IsAggregated && SeesRowSequence(link.Expression->Root())) return true;
  }
  return false;
}

// The copies keep the columns their originals were bound to before the
// child was opened: a join's qualifiers no longer resolve once it has let
// its children go.
TKDXAOGroupBy::THashedGroup TKDXAOGroupBy::NewHashedGroup() {
  THashedGroup group;
  for (const TKDXFieldLink& link : FFieldLinks) {
    if (!link.IsExpression || !link.IsAggregated) continue;
    std::shared_ptr<TKDXExpression> copy = CloneExpression(*link.Expression);
    copy->ResetAggregate();
    group.Aggregates.push_back(std::move(copy));
  }
  if (FFilter) {
    group.Having = CloneExpression(*FFilter);
    group.Having->ResetAggregate();
  }
  return group;
}

bool TKDXAOGroupBy::HashGroups() {
  FHashedGroups.clear();
  TKDXAORows& rows = *FLeft->Rows();
  // The groups whose keys share a hash; the comparison tells them apart.
  std::unordered_map<uint64_t, std::vector<size_t>> groupsOf;
  TKDXCompareHasher hasher;
  for (FLeft->First(); !FLeft->Eof(); FLeft->Next()) {
    ReadKey(FRowKey);
    uint64_t hash = 0;
    for (const TKDXVariant& value : FRowKey) hash = MixValueHash(hash, hasher.Hash(value));
    std::vector<size_t>& candidates = groupsOf[hash];
    size_t no = FHashedGroups.size();
    for (size_t candidate : candidates) {
      if (KeysEqual(FRowKey, FHashedGroups[candidate].Key)) {
        no = candidate;
        break;
      }
    }
    if (no == FHashedGroups.size()) {
      if (FHashedGroups.size() == kMostHashedGroups) {
        FHashedGroups.clear();
        return false;
      }
      FHashedGroups.push_back(NewHashedGroup());
      std::vector<TKDXVariant>& key = FHashedGroups.back().Key;
      key = std::vector<TKDXVariant>(FRowKey.size());
      for (size_t i = 0; i < key.size(); ++i) key[i].Assign(FRowKey[i], true);
      candidates.push_back(no);
    }
    THashedGroup& group = FHashedGroups[no];
    for (auto& aggregate : group.Aggregates) aggregate->Accumulate();
    if (group.Having) group.Having->Accumulate();
    rows.GetBookmark(group.LastRow);
  }
  // The groups in the order of their keys (NULL lowest), as the sorted way
  // makes them.
  std::vector<size_t> order(FHashedGroups.size());
  std::iota(order.begin(), order.end(), size_t{0});
  std::sort(order.begin(), order.end(), [&](size_t A, size_t B) {
    return CompareKeys(FHashedGroups[A].Key, FHashedGroups[B].Key) == crLess;
  });
  std::vector<THashedGroup> sorted;
  sorted.reserve(order.size());
  for (size_t no : order) sorted.push_back(std::move(FHashedGroups[no]));
  FHashedGroups = std::move(sorted);
  return true;
}

void TKDXAOGroupBy::EnterGroup(size_t Index) {
  LeaveGroup();
  FGroupNo = Index;
  THashedGroup& group = FHashedGroups[Index];
  SwapExpressions(group);
  FInGroup = true;
  FLeft->Rows()->GotoBookmark(group.LastRow);
}

void TKDXAOGroupBy::SwapExpressions(THashedGroup& Group) {
  size_t next = 0;
  for (TKDXFieldLink& link : FFieldLinks.Change()) {
    if (link.IsExpression && link.IsAggregated) link.Expression.swap(Group.Aggregates[next++]);
  }
  if (Group.Having) FFilter.swap(Group.Having);
}

void TKDXAOGroupBy::LeaveGroup() {
  if (!FInGroup) return;
  FInGroup = false;
  SwapExpressions(FHashedGroups[FGroupNo]);
}

void TKDXAOGroupBy::SetSelectList(std::vector<TKDXSelectListItem>& Items, bool Distinct) {
  // DISTINCT applies to the group rows: SELECT DISTINCT COUNT(*) ... GROUP BY
  // g gives each count once.
  TKDXAONode::SetSelectList(Items, Distinct);
  for (int32_t no : FVisibleFields) {
    const TKDXFieldLink& link = FFieldLinks[no];
    if (!link.IsExpression || link.Expression->UsesOnlyFields(FGroupFields)) continue;
    throw EKDXException::CreateFmt(20269,
                                   "Expression (Name=\"%s\", DisplayName=\"%s\") cannot be used with GROUP BY. "
                                   "Possibly expression is not aggregate, but it uses fields not included into group "
                                   "fields",
                                   {link.Name, link.DisplayName});
  }
  for (const TKDXSelectListItem& item : Items) {
    if (item.IsExpression) continue;
    const std::string name = item.AllFields ? "*" : item.FieldName;
    std::vector<int32_t> found;
    if (FindField(name, item.TableName, TKDXFieldLookup{.KeepHidden = true}, found) == 0) {
      throw EKDXException::CreateFmt(10341, "Cannot find field %s in table %s", {name, item.TableName});
    }
    auto grouped = [&](int32_t No) {
      return std::find(FGroupColumns.begin(), FGroupColumns.end(), No) != FGroupColumns.end();
    };
    if (std::any_of(found.begin(), found.end(), grouped)) continue;
    const int32_t no = found.front();
    throw EKDXException::CreateFmt(10342,
                                   "Field is not included in GROUP BY list. Table name = '%s', Field name = '%s', "
                                   "FieldNo = %d, Found field name = '%s'",
                                   {item.TableName, name, no, FFieldLinks[no].Name});
  }
}

bool TKDXAOGroupBy::IsCountAllOnly() const {
  bool anyAggregate = false;
  for (const TKDXFieldLink& link : FFieldLinks) {
    if (!link.IsExpression || !link.IsAggregated) continue;
    if (!link.Expression->IsCountAll()) return false;
    anyAggregate = true;
  }
  return anyAggregate;
}

// Opened once per enclosing row, the node counts a leaf's rows by stepping
// on from the seek First made: the cursor's own count marks the matching
// records in a bitmap sized by the whole table, again for each row.
int64_t TKDXAOGroupBy::ChildRowCount() {
  if (!KeptForReopen() || !FLeft->StepsCountedRows()) return FLeft->RecordCount();
  int64_t count = 0;
  for (; !FLeft->Eof(); FLeft->Next()) ++count;
  if (count > 0 && ReadsChildRow()) FLeft->First();
  return count;
}

bool TKDXAOGroupBy::ReadsChildRow() const {
  return FFilter || std::any_of(FFieldLinks.begin(), FFieldLinks.end(), [](const TKDXFieldLink& Link) {
           return !Link.Hidden && !(Link.IsExpression && Link.Expression->IsAggregateCall());
         });
}

void TKDXAOGroupBy::ResetGroup() {
  if (FFilter) FFilter->ResetAggregate();
  for (const TKDXFieldLink& link : FFieldLinks) {
    if (link.IsExpression && link.IsAggregated) link.Expression->ResetAggregate();
  }
}

const std::vector<TKDXAOGroupBy::TAccumulated>& TKDXAOGroupBy::AggregatedExpressions() {
  // Once a reading, with the child's rows begun: a column changed anywhere
  // in the tree since the gathering may lead to other tables.
  if (!FTreeChecked) {
    if (TreeLinksVersion() != FAggregatedTreeVersion) FAggregatedVersion.reset();
    FTreeChecked = true;
  }
  if (FAggregatedVersion != FFieldLinks.Version()) {
    FAggregated.clear();
    for (const TKDXFieldLink& link : FFieldLinks)
      if (link.IsExpression && link.IsAggregated) FAggregated.push_back(Accumulated(*link.Expression));
    FAggregatedVersion = FFieldLinks.Version();
    FAggregatedTreeVersion = TreeLinksVersion();
  }
  return FAggregated;
}

TKDXAOGroupBy::TAccumulated TKDXAOGroupBy::Accumulated(TKDXExpression& Expression) const {
  TAccumulated accumulated{.Expression = &Expression};
  auto* aggregate = dynamic_cast<TKDXExprNodeAggregated*>(Expression.Root());
  if (aggregate == nullptr || aggregate->OperandCount() != 1) return accumulated;
  const TKDXExprNodeField* field = AsField(aggregate->Operand(0));
  // Read through this node as GetFieldValue reads it, not from a record
  // buffer or an enclosing row.
  if (field == nullptr || field->AO() != this || field->RecordBuffer() != nullptr || field->FieldNo() < 0 ||
      field->FieldNo() >= FieldLinkCount())
    return accumulated;
  const TKDXFieldLink& link = FFieldLinks[static_cast<size_t>(field->FieldNo())];
  if (link.IsExpression || link.SourceNode != FLeft.get()) return accumulated;
  TDirectColumn column = FLeft->SourceColumn(link.SourceFieldNo);
  if (column.Table == nullptr) return accumulated;
  const TKDXBaseFieldType type = AdvancedToBaseFieldType(column.Table->FieldDef(column.FieldNo).DataType);
  accumulated.Aggregate = aggregate;
  accumulated.Column = std::move(column);
  if (IsIntegerBaseType(type) && !aggregate->Distinct()) {
    accumulated.Type = type;
  } else {
    accumulated.Value = std::make_unique<TKDXVariant>();
  }
  return accumulated;
}

void TKDXAOGroupBy::AccumulateRow() {
  if (FFilter) FFilter->Accumulate();
  for (const TAccumulated& accumulated : AggregatedExpressions()) {
    if (accumulated.Aggregate == nullptr) {
      accumulated.Expression->Accumulate();
      continue;
    }
    // NULL as GetFieldValue gives it: a padded side, or a table not on a row.
    const TDirectColumn& column = accumulated.Column;
    const bool off = column.Padded() || (column.Table->Eof() && column.Table->Bof());
    if (!accumulated.Value) {
      int64_t value = 0;
      const bool null = off || !column.Table->ReadIntegerValue(column.FieldNo, value);
      accumulated.Aggregate->AccumulateInteger(null, value, accumulated.Type);
      continue;
    }
    TKDXVariant& value = *accumulated.Value;
    if (off) {
      value.Clear();
    } else {
      column.Table->ReadFieldValue(column.FieldNo, value);
    }
    accumulated.Aggregate->AccumulateOperand(value);
  }
}

void TKDXAOGroupBy::ReadKey(std::vector<TKDXVariant>& Key) {
  for (size_t i = 0; i < FGroupColumns.size(); ++i) GetFieldValue(Key[i], FGroupColumns[i], true);
}

TKDXCompareResult TKDXAOGroupBy::CompareValues(size_t Column, const TKDXVariant& A, const TKDXVariant& B) {
  try {
    // Without NULL codes, so that NULL equals NULL and comes first.
    return A.Compare(B);
  } catch (const Exception& e) {
    const std::string& name = FFieldLinks[FGroupColumns[Column]].Name;
    throw EKDXException::CreateFmt(10340, "Cannot compare values for fields: %s, %s. Error: %s",
                                   {name, name, e.Message()});
  }
}

TKDXCompareResult TKDXAOGroupBy::CompareKeys(const std::vector<TKDXVariant>& A, const std::vector<TKDXVariant>& B) {
  for (size_t i = 0; i < A.size(); ++i) {
    const TKDXCompareResult result = CompareValues(i, A[i], B[i]);
    if (result != crEqual) return result;
  }
  return crEqual;
}

namespace {

// Two values of one type and the same bytes compare equal, as two NULLs
// do: most rows of a group repeat their group's key exactly, and are known
// to belong to it without the typed or collated comparison. A BLOB is left
// to the comparison, which may refuse it.
bool SameBytes(const TKDXVariant& A, const TKDXVariant& B) {
  if (A.IsNull() || B.IsNull()) return A.IsNull() && B.IsNull();
  return A.DataType() == B.DataType() && !A.IsBlob() && A.Size() == B.Size() &&
         (A.Size() == 0 || std::memcmp(A.Data(), B.Data(), static_cast<size_t>(A.Size())) == 0);
}

// Two values of whole type Whole (IsWholeBaseType; bftNone for another
// type) whose bytes differ are different values: no comparison needs to
// say so. Nearly every row of a grouping on a nearly unique key asks this.
bool DifferInWholeBytes(TKDXBaseFieldType Whole, const TKDXVariant& A, const TKDXVariant& B) {
  return Whole != bftNone && A.DataType() == Whole && B.DataType() == Whole && !A.IsNull() && !B.IsNull();
}

}  // namespace

bool TKDXAOGroupBy::KeysEqual(const std::vector<TKDXVariant>& A, const std::vector<TKDXVariant>& B) {
  for (size_t i = 0; i < A.size(); ++i) {
    if (SameBytes(A[i], B[i])) continue;
    if (DifferInWholeBytes(FWholeKeyTypes[i], A[i], B[i]) || CompareValues(i, A[i], B[i]) != crEqual) return false;
  }
  return true;
}

bool TKDXAOGroupBy::KeyEquals(const std::vector<TKDXVariant>& Key) {
  ReadKey(FRowKey);
  return KeysEqual(FRowKey, Key);
}

bool TKDXAOGroupBy::RowsAreGroups() {
  if (!FLeft->Rows()->RowsAreKeyRuns()) return false;
  return std::all_of(FGroupColumns.begin(), FGroupColumns.end(), [&](int32_t Column) {
    return IsWholeBaseType(AdvancedToBaseFieldType(FFieldLinks[Column].DataType));
  });
}

void TKDXAOGroupBy::CollectGroup() {
  TKDXAORows& rows = *FLeft->Rows();
  ResetGroup();
  if (!FRowsAreGroups) ReadKey(FGroupKey);
  // The child runs one row ahead to find the group's end, then goes back to
  // the group's last row, which the output row is read from.
  for (;;) {
    for (int64_t n = rows.RowRepeats(); n > 0; --n) AccumulateRow();
    // The next row's key differs, and so its value: no need to read ahead.
    if (FRowsAreGroups) return;
    rows.GetBookmark(FLastRow);
    FLeft->Next();
    if (!FLeft->Eof() && KeyEquals(FGroupKey)) continue;
    rows.GotoBookmark(FLastRow);
    return;
  }
}

void TKDXAOGroupBy::InternalFirst() {
  FAtEnd = false;
  FTreeChecked = false;
  LeaveGroup();
  if (FHashing) {
    if (HashGroups()) {
      FAtEnd = FHashedGroups.empty();
      if (!FAtEnd) EnterGroup(0);
      return;
    }
    // Too many groups: sorted, as the child would have been.
    FHashing = false;
    FLeft->Rows()->SortForReading(ChildOrder(), -1);
  }
  FLeft->First();
  if (!FSingleGroup) {
    FRowsAreGroups = RowsAreGroups();
    // No rows, no groups.
    FAtEnd = FLeft->Eof();
    if (!FAtEnd) CollectGroup();
    return;
  }
  // HAVING has aggregates of its own, and a leaf's count passes over its
  // filter: then the rows are read.
  if (IsCountAllOnly() && !FFilter && (!FLeft->HasFilter() || FLeft->Counted())) {
    const int32_t count = CheckedCast<int32_t>(ChildRowCount());
    for (const TKDXFieldLink& link : FFieldLinks) {
      if (link.IsExpression && link.IsAggregated) link.Expression->SetCount(count);
    }
    return;
  }
  ResetGroup();
  for (; !FLeft->Eof(); FLeft->Next()) AccumulateRow();
  // Going back costs a second pass over the rows the filter rejects (each
  // sub-select in it run again) and a seek: only for a column that reads it.
  if (ReadsChildRow()) FLeft->First();
}

void TKDXAOGroupBy::InternalNext() {
  if (FAtEnd) return;
  if (FHashing) {
    if (FGroupNo + 1 < FHashedGroups.size()) {
      EnterGroup(FGroupNo + 1);
    } else {
      LeaveGroup();
      FAtEnd = true;
    }
    return;
  }
  if (FSingleGroup) {
    FAtEnd = true;
    return;
  }
  FLeft->Next();
  FAtEnd = FLeft->Eof();
  if (!FAtEnd) CollectGroup();
}

}  // namespace orrivane
