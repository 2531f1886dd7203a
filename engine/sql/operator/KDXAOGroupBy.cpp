#include "engine/sql/operator/KDXAOGroupBy.h"

#include <algorithm>
#include <utility>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/query/expr/KDXExpression.h"
#include "platform/rtl/CheckedMath.h"
#include "platform/rtl/TextServices.h"

namespace orrivane {

TKDXAOGroupBy::TKDXAOGroupBy(std::unique_ptr<TKDXAONode> Child, const std::vector<TKDXSelectListItem>& Items,
                             const TKDXFields* GroupFields)
    : TKDXAONode(std::move(Child), nullptr), FSingleGroup(GroupFields == nullptr || GroupFields->empty()) {
  for (int32_t i = 0; i < FLeft->FieldLinkCount(); ++i) AddFieldLinkFromLeft(i, true);
  for (TKDXFieldLink& link : FFieldLinks) link.Hidden = true;
  std::string childOrder;
  for (size_t i = 0; !FSingleGroup && i < GroupFields->size(); ++i) {
    const TKDXFieldName& field = (*GroupFields)[i];
    std::vector<int32_t> found;
    int32_t count = FindField(field.FieldName, field.TableName, false, false, &found, true);
    if (count <= 0) {
      // GROUP BY may name a column by its pseudonym in the select list.
      for (const TKDXSelectListItem& item : Items) {
        if (UpperA(item.Pseudonym) != UpperA(field.FieldName) || item.AllFields) continue;
        if (item.IsExpression && (!item.Expression || item.Expression->IsAggregated())) continue;
        count = FindField(item.FieldName, item.TableName, false, false, &found, true);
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
    FGroupFields += (i ? ";" : "") + FFieldLinks[column].Name;
    childOrder += (i ? ";" : "") + FLeft->FieldLink(FFieldLinks[column].SourceFieldNo).Name;
  }
  if (!FSingleGroup) FLeft->SetOrderBy(childOrder, "", "");
  FGroupKey = std::vector<TKDXVariant>(FGroupColumns.size());
  FRowKey = std::vector<TKDXVariant>(FGroupColumns.size());
  FMaterialised = false;
}

TKDXAOGroupBy::~TKDXAOGroupBy() = default;

void TKDXAOGroupBy::SetSelectList(std::vector<TKDXSelectListItem>& Items, bool Distinct) {
  // DISTINCT applies to the group rows: SELECT DISTINCT COUNT(*) ... GROUP BY
  // g gives each count once.
  TKDXAONode::SetSelectList(Items, Distinct);
  for (int32_t no : FVisibleFields) {
    TKDXFieldLink& link = FFieldLinks[no];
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
    if (FindField(name, item.TableName, false, true, &found, false) == 0) {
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

void TKDXAOGroupBy::ResetGroup() {
  if (FFilter) FFilter->ResetAggregate();
  for (TKDXFieldLink& link : FFieldLinks) {
    if (link.IsExpression && link.IsAggregated) link.Expression->ResetAggregate();
  }
}

void TKDXAOGroupBy::AccumulateRow() {
  if (FFilter) FFilter->Accumulate();
  for (TKDXFieldLink& link : FFieldLinks) {
    if (link.IsExpression && link.IsAggregated) link.Expression->Accumulate();
  }
}

void TKDXAOGroupBy::ReadKey(std::vector<TKDXVariant>& Key) {
  for (size_t i = 0; i < FGroupColumns.size(); ++i) GetFieldValue(Key[i], FGroupColumns[i], true);
}

bool TKDXAOGroupBy::KeyEquals(const std::vector<TKDXVariant>& Key) {
  ReadKey(FRowKey);
  for (size_t i = 0; i < Key.size(); ++i) {
    TKDXCompareResult result;
    try {
      // Without NULL codes, so that NULL equals NULL.
      result = FRowKey[i].Compare(Key[i], false, false, false);
    } catch (const Exception& e) {
      const std::string& name = FFieldLinks[FGroupColumns[i]].Name;
      throw EKDXException::CreateFmt(10340, "Cannot compare values for fields: %s, %s. Error: %s",
                                     {name, name, e.Message()});
    }
    if (result != crEqual) return false;
  }
  return true;
}

void TKDXAOGroupBy::CollectGroup() {
  TKDXAORows& rows = *FLeft->Rows();
  ResetGroup();
  ReadKey(FGroupKey);
  // The child runs one row ahead to find the group's end, then goes back to
  // the group's last row, which the output row is read from.
  for (;;) {
    AccumulateRow();
    std::vector<uint8_t> last = rows.GetBookmark();
    FLeft->Next();
    if (!FLeft->Eof() && KeyEquals(FGroupKey)) continue;
    rows.GotoBookmark(last);
    return;
  }
}

void TKDXAOGroupBy::InternalFirst() {
  FAtEnd = false;
  FLeft->First();
  if (!FSingleGroup) {
    // No rows, no groups.
    FAtEnd = FLeft->Eof();
    if (!FAtEnd) CollectGroup();
    return;
  }
  // HAVING has aggregates of its own, and a leaf's count passes over its
  // filter: then the rows are read.
  if (IsCountAllOnly() && !FFilter && !FLeft->HasFilter()) {
    const int32_t count = CheckedCast<int32_t>(FLeft->RecordCount());
    for (TKDXFieldLink& link : FFieldLinks) {
      if (link.IsExpression && link.IsAggregated) link.Expression->SetCount(count);
    }
    return;
  }
  ResetGroup();
  for (; !FLeft->Eof(); FLeft->Next()) AccumulateRow();
  FLeft->First();
}

void TKDXAOGroupBy::InternalNext() {
  if (FAtEnd) return;
  if (FSingleGroup) {
    FAtEnd = true;
    return;
  }
  FLeft->Next();
  FAtEnd = FLeft->Eof();
  if (!FAtEnd) CollectGroup();
}

}  // namespace orrivane
