/*
 * The set-operation node: the constructor pairs the two children's output columns and makes one
 * field link per pair, then InternalFirst and InternalNext drive a merge over both children.
 * SortChildren runs once, before the first read, and sorts each child on its matched columns
 * unless the operation is UNION ALL. FindRow moves the children until the operation yields a row,
 * and TakeRowFrom repoints every field link at the side that supplies that row, so a field read
 * from this node reads that child's column. CompareRows orders two rows column by column, and
 * FAtEnd marks that no row is left.
 */
#include "engine/sql/operator/KDXAOUnion.h"

#include <algorithm>
#include <utility>

#include "engine/foundation/base/KDXExcept.h"
#include "platform/rtl/TextServices.h"

namespace orrivane {

namespace {

// One message serves both 10337 and 10339, each raised with an item count of 0.
constexpr std::string_view kEmptyFieldList = "Empty field list, item count = %d";

// Answers the first entry of Columns whose output name equals Name when both are upper-cased, or
// -1 when none does; if two columns share a name, the earlier one in Columns wins.
int32_t FindOutputColumn(const TKDXAONode& Child, const std::vector<int32_t>& Columns, const std::string& Name,
                         const std::string& (*OutputName)(const TKDXAONode&, int32_t)) {
  const std::string wanted = UpperA(Name);
  for (int32_t no : Columns) {
    if (UpperA(OutputName(Child, no)) == wanted) return no;
  }
  return -1;
}

}  // namespace

TKDXAOUnion::TKDXAOUnion(std::unique_ptr<TKDXAONode> Left, std::unique_ptr<TKDXAONode> Right,
                         TKDXSetOperation Operation, bool ByName, bool Distinct,
                         const TKDXFields* CorrespondingColumns)
    : TKDXAONode(std::move(Left), std::move(Right)), FOperation(Operation), FAll(!Distinct) {
  const TKDXAONode& left = *FLeft;
  const TKDXAONode& right = *FRight;
  const std::vector<int32_t> leftOutput = OutputColumns(left);
  const std::vector<int32_t> rightOutput = OutputColumns(right);
  // Matched by position, every column needs its partner: dropping the
  // surplus columns of one side would give rows nobody asked for.
  if (CorrespondingColumns == nullptr && !ByName && leftOutput.size() != rightOutput.size()) {
    // For example, a left side showing 3 columns and a right side showing 2 raise 10338 with L1 =
    // 3 and L2 = 2; matching by name or by CORRESPONDING BY only drops the unmatched columns.
    throw EKDXException::CreateFmt(10338, "Error - different list lengths. L1 = %d, L2 = %d",
                                   {static_cast<int32_t>(leftOutput.size()), static_cast<int32_t>(rightOutput.size())});
  }
  std::vector<int32_t> leftColumns, rightColumns;
  if (CorrespondingColumns == nullptr) {
    for (size_t i = 0; i < leftOutput.size(); ++i) {
      int32_t partner = -1;
      if (ByName) {
        partner = FindOutputColumn(right, rightOutput, OutputName(left, leftOutput[i]), &OutputName);
      } else {
        // The length check above makes rightOutput as long as leftOutput, so index i is in range
        // here.
        partner = rightOutput[i];
      }
      // Only a by-name search can give -1; that left column then has no output column.
      if (partner < 0) continue;
      leftColumns.push_back(leftOutput[i]);
      rightColumns.push_back(partner);
    }
  } else {
    if (CorrespondingColumns->empty()) throw EKDXException::CreateFmt(10337, kEmptyFieldList, {0});
    for (const TKDXFieldName& name : *CorrespondingColumns) {
      const int32_t l = FindOutputColumn(left, leftOutput, name.FieldName, &OutputName);
      const int32_t r = FindOutputColumn(right, rightOutput, name.FieldName, &OutputName);
      // A listed name that is missing on either side is skipped without error; if every name is
      // skipped, 10339 is raised below.
      if (l < 0 || r < 0) continue;
      leftColumns.push_back(l);
      rightColumns.push_back(r);
    }
  }
  // Every operation but a distinct UNION compares the rows of both sides, so
  // a column must hold values that compare.
  const bool mustCompare = FOperation != soUnion || FAll;
  for (size_t i = 0; i < leftColumns.size(); ++i) {
    const TKDXFieldLink& l = left.FieldLink(leftColumns[i]);
    const TKDXFieldLink& r = right.FieldLink(rightColumns[i]);
    // A skipped pair adds nothing to any of the three lists, so output column i stays
    // FLeftColumns[i] and FRightColumns[i], which TakeRowFrom and CompareRows rely on.
    if (mustCompare && (!IsConvertibleAdvancedType(l.DataType) || !IsConvertibleAdvancedType(r.DataType))) continue;
    FLeftColumns.push_back(leftColumns[i]);
    FRightColumns.push_back(rightColumns[i]);
    TKDXFieldLink link = TKDXFieldLink::FromColumn(l.Column());
    link.Name = OutputName(left, leftColumns[i]);
    link.DisplayName = link.Name;
    // For example, CHAR(10) on the left and CHAR(20) on the right give size 20, so values from
    // either side fit.
    link.Size = std::max(l.Size, r.Size);
    // The link starts out pointing at the left child; TakeRowFrom repoints it for each row.
    link.SourceNode = FLeft.get();
    link.SourceFieldNo = leftColumns[i];
    // The index is taken before AddFieldLink, so it is the number the new link receives.
    FVisibleFields.push_back(FieldLinkCount());
    AddFieldLink(std::move(link));
  }
  if (FLeftColumns.empty()) throw EKDXException::CreateFmt(10339, kEmptyFieldList, {0});
  if (Distinct) {
    std::string names;
    // For example, columns A and B give "A;B"; every output column takes part in the distinct
    // check.
    for (int32_t i = 0; i < FieldLinkCount(); ++i) names += (i ? ";" : "") + FFieldLinks[i].Name;
    SetDistinct(names);
  }
  FMaterialised = false;
}

TKDXAOUnion::~TKDXAOUnion() = default;

std::vector<int32_t> TKDXAOUnion::OutputColumns(const TKDXAONode& Child) {
  // A child with a select list gives its visible fields; without one, a table node gives every
  // column and any other node gives only its non-hidden columns.
  if (!Child.VisibleFields().empty()) return Child.VisibleFields();
  std::vector<int32_t> columns;
  for (int32_t i = 0; i < Child.FieldLinkCount(); ++i) {
    if (Child.IsTableNode() || !Child.FieldLink(i).Hidden) columns.push_back(i);
  }
  return columns;
}

const std::string& TKDXAOUnion::OutputName(const TKDXAONode& Child, int32_t FieldNo) {
  const TKDXFieldLink& link = Child.FieldLink(FieldNo);
  // Answers a reference into the child's link, so it stays valid only while that link is
  // unchanged.
  return link.DisplayName.empty() ? link.Name : link.DisplayName;
}

// The merge needs both children in the order of all matched columns, ASC
// and case-sensitive, which is the order Compare gives. Only the merge
// reads them, so the order is made in memory rather than as an index.
void TKDXAOUnion::SortChildren() {
  // FSorted is set before the UNION ALL return, so UNION ALL also skips this step on later firsts.
  FSorted = true;
  if (FOperation == soUnion && FAll) return;
  auto sort = [](TKDXAONode& Child, const std::vector<int32_t>& Columns) {
    TKDXAOOrder order;
    for (int32_t no : Columns) {
      // The sort names the child's stored field that the link reads from (SourceFieldNo), not the
      // link's own name.
      order.Fields.push_back(Child.Rows()->FieldDef(Child.FieldLink(no).SourceFieldNo).Name);
      order.Directions.emplace_back("ASC");
      order.Cases.emplace_back("CASE");
    }
    Child.Rows()->SortForReading(order, -1);
  };
  // Both children are sorted on their paired columns in the same order, so equal rows line up in
  // the two merges.
  sort(*FLeft, FLeftColumns);
  sort(*FRight, FRightColumns);
}

void TKDXAOUnion::TakeRowFrom(bool Left) {
  FCurrentLeft = Left;
  // FieldLinkCount equals the number of matched pairs, as the constructor built it, so both column
  // lists are in range.
  for (int32_t i = 0; i < FieldLinkCount(); ++i) {
    TKDXFieldLink& link = FFieldLinks.Change()[i];
    link.SourceNode = Left ? FLeft.get() : FRight.get();
    link.SourceFieldNo = Left ? FLeftColumns[i] : FRightColumns[i];
  }
}

TKDXCompareResult TKDXAOUnion::CompareRows() {
  for (size_t i = 0; i < FLeftColumns.size(); ++i) {
    FLeft->GetFieldValue(FLeftValue, FLeftColumns[i], true);
    FRight->GetFieldValue(FRightValue, FRightColumns[i], true);
    TKDXCompareResult result;
    try {
      // A failing comparison is raised again as 10335, naming the two fields.
      result = FLeftValue.Compare(FRightValue);
    } catch (const Exception& e) {
      throw EKDXException::CreateFmt(10335, "Cannot compare values for fields: %s, %s. Error: %s",
                                     {FLeft->GetFieldLinkName(FLeftColumns[i]),
                                      FRight->GetFieldLinkName(FRightColumns[i]), e.Message()});
    }
    // The first unequal column decides: (1,'b') against (1,'c') gives crLess from the second
    // column.
    if (result != crEqual) return result;
  }
  return crEqual;
}

void TKDXAOUnion::InternalFirst() {
  // Sorting waits until the first read and happens only once.
  if (!FSorted) SortChildren();
  FAtEnd = false;
  FLeft->First();
  FRight->First();
  FindRow();
}

void TKDXAOUnion::InternalNext() {
  if (FAtEnd) return;
  switch (FOperation) {
    case soUnion:
      (FCurrentLeft ? FLeft : FRight)->Next();
      break;
    case soIntersect:
      // Without ALL the right row stays, so that every equal left row meets
      // it; the duplicates go when the node materialises.
      FLeft->Next();
      if (FAll) FRight->Next();
      break;
    case soExcept:
      // The given left row is used up; the right row stays, since it may still be greater than the
      // next left row.
      FLeft->Next();
      break;
  }
  FindRow();
}

void TKDXAOUnion::FindRow() {
  TKDXAONode& left = *FLeft;
  TKDXAONode& right = *FRight;
  switch (FOperation) {
    case soUnion:
      if (left.Eof() && right.Eof()) {
        FAtEnd = true;
      } else if (left.Eof() || right.Eof() || FAll) {
        TakeRowFrom(!left.Eof());
      } else {
        // A right row equal to the left row is dropped.
        TKDXCompareResult order = CompareRows();
        // Every right row equal to the current left row is skipped: with left 5 and right 5,5,7,
        // both right 5s go, then 5 < 7 gives the left row.
        while (order == crEqual && !right.Eof()) {
          right.Next();
          if (!right.Eof()) order = CompareRows();
        }
        // The smaller row comes first; on crGreater the right row is given.
        TakeRowFrom(right.Eof() || order == crLess);
      }
      return;
    case soIntersect:
      // The side with the smaller row moves on until the rows are equal: with left 1,3 and right
      // 2,3, 1<2 moves left, 3>2 moves right, and equal 3s give the left row.
      while (!left.Eof() && !right.Eof()) {
        const TKDXCompareResult order = CompareRows();
        if (order == crEqual) {
          TakeRowFrom(true);
          return;
        }
        (order == crLess ? left : right).Next();
      }
      FAtEnd = true;
      return;
    case soExcept:
      while (!left.Eof()) {
        if (right.Eof()) {
          TakeRowFrom(true);
          return;
        }
        const TKDXCompareResult order = CompareRows();
        // A left row smaller than the current right row can have no partner among the right rows,
        // so it is given.
        if (order == crLess) {
          TakeRowFrom(true);
          return;
        }
        // A right row smaller than the left row cannot match any later left row.
        if (order == crGreater) {
          right.Next();
          continue;
        }
        // Equal: the left row is removed; with ALL it uses up the right row.
        left.Next();
        // Without ALL the right row stays to remove more equal left rows; with ALL, left 4,4
        // against right 4 leaves one 4.
        if (FAll) right.Next();
      }
      FAtEnd = true;
      return;
  }
  // Reached only when FOperation is none of the three handled values.
  throw EKDXException::CreateFmt(10336, "Invalid union type = %d", {static_cast<int32_t>(FOperation)});
}

}  // namespace orrivane
