#include "engine/sql/operator/KDXAONode.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/base/KDXUniqueName.h"
#include "engine/query/expr/KDXExprLists.h"
#include "engine/query/expr/KDXExpression.h"
#include "engine/sql/operator/KDXTypedRow.h"
#include "platform/data/FieldNames.h"
#include "platform/rtl/CheckedMath.h"
#include "platform/rtl/TextServices.h"

namespace orrivane {

namespace {

constexpr std::string_view kInvalidFieldNumber = "Invalid field number - FieldNo = %d, FieldCount = %d";

std::string JoinNames(const std::vector<std::string>& Names) {
  std::string text;
  for (size_t i = 0; i < Names.size(); ++i) text += (i ? ";" : "") + Names[i];
  return text;
}

bool Holds(const std::vector<int32_t>& List, int32_t Value) {
  return std::find(List.begin(), List.end(), Value) != List.end();
}

// Result tables keep no auto-increment column: a padded NULL or a copied
// value must arrive as it is, not as a generated number.
TKDXAdvancedFieldType PlainResultType(TKDXAdvancedFieldType Type) {
  if (Type < aftAutoInc || Type > aftAutoIncCardinal) return Type;
  return BaseToAdvancedFieldType(AdvancedToBaseFieldType(Type));
}

// The column a result table keeps for a shown link.
TKDXAOColumnDef ResultColumn(const TKDXFieldLink& Link) {
  TKDXAOColumnDef column = Link.Column();
  column.DataType = PlainResultType(Link.DataType);
  return column;
}

}  // namespace

TKDXFieldLink TKDXFieldLink::FromColumn(const TKDXAOColumnDef& Column) {
  TKDXFieldLink link;
  link.Name = Column.Name;
  link.DataType = Column.DataType;
  link.Size = Column.Size;
  link.Precision = Column.Precision;
  link.BlobCompressionAlgorithm = Column.BlobCompressionAlgorithm;
  link.BlobCompressionMode = Column.BlobCompressionMode;
  link.BlobBlockSize = Column.BlobBlockSize;
  return link;
}

TKDXAOColumnDef TKDXFieldLink::Column() const {
  return {Name, DataType, Size, Precision, BlobCompressionAlgorithm, BlobCompressionMode, BlobBlockSize};
}

TKDXAONode::TKDXAONode(TKDXAOStore& Store, std::unique_ptr<TKDXAONode> Left, std::unique_ptr<TKDXAONode> Right,
                       std::string TableName, std::string Alias)
    : FStore(Store),
      FTableName(std::move(TableName)),
      FTableAlias(std::move(Alias)),
      FLeft(std::move(Left)),
      FRight(std::move(Right)) {}

TKDXAONode::TKDXAONode(std::unique_ptr<TKDXAONode> Left, std::unique_ptr<TKDXAONode> Right)
    : FStore(Left->FStore), FLeft(std::move(Left)), FRight(std::move(Right)) {}

TKDXAONode::~TKDXAONode() = default;

void TKDXAONode::First() {
  if (FMaterialised) {
    FRows->First();
  } else {
    if (FFirstTaken) {
      FFirstTaken = false;
      return;
    }
    FStreamedRows = 0;
    FComputedRowHeld = false;
    InternalFirst();
    if (FStreaming) SkipRejectedRows();
    HoldComputedColumns();
  }
}

void TKDXAONode::Next() {
  if (FMaterialised) {
    FRows->Next();
  } else {
    // No step past the window: a step tests the next rows.
    FFirstTaken = false;
    if (FStreaming && FTopRowCount >= 0 && ++FStreamedRows >= FTopRowCount) return;
    FComputedRowHeld = false;
    InternalNext();
    if (FStreaming) SkipRejectedRows();
    HoldComputedColumns();
  }
}

void TKDXAONode::SkipRejectedRows() {
  if (!FFilter) return;
  while (!InternalEof() && !FFilter->GetBoolean()) InternalNext();
}

void TKDXAONode::DefineComputedColumns() {
  // Made of the links alone: an opening again that left them as they were
  // finds its row defined.
  if (FComputedRow && FComputedVersion == FFieldLinks.Version()) return;
  FComputedColumnOf.assign(FFieldLinks.size(), -1);
  std::vector<TKDXAOColumnDef> columns;
  for (size_t no = 0; no < FFieldLinks.size(); ++no) {
    const TKDXFieldLink& link = FFieldLinks[no];
    if (link.Hidden || !link.IsExpression) continue;
    FComputedColumnOf[no] = static_cast<int32_t>(columns.size());
    columns.push_back(ResultColumn(link));
  }
  if (!FComputedRow) FComputedRow = std::make_unique<TKDXTypedRow>();
  FComputedRow->Define(columns);
  FComputedVersion = FFieldLinks.Version();
}

void TKDXAONode::HoldComputedColumns() {
  if (!FStreaming || !FComputedRow || Eof()) return;
  // In link order, as the copy evaluates them.
  for (size_t no = 0; no < FComputedColumnOf.size(); ++no) {
    if (FComputedColumnOf[no] < 0) continue;
    GetFieldValue(FScratch, static_cast<int32_t>(no), true);
    FComputedRow->Store(FComputedColumnOf[no], FScratch);
  }
  FComputedRowHeld = true;
}

bool TKDXAONode::Eof() { return FMaterialised ? FRows->Eof() : PastStreamedWindow() || InternalEof(); }

int64_t TKDXAONode::RecordCount() {
  if (FCounted) return FCountedRows;
  return FMaterialised ? FRows->RecordCount() : InternalRecordCount();
}

// ---- names ----

void TKDXAONode::MakeUniqueFieldNames() {
  for (int32_t i = 0; i < FieldLinkCount(); ++i) {
    std::string name = GetFieldName(i, false);
    FFieldLinks.Change()[i].Name = name.empty() ? MakeUniqueName("Expr") : name;
  }
  // Hidden columns first, then every one, each against the names before it.
  // Those are upper-cased once: a join of many tables has many columns of
  // one name.
  auto renameTaken = [this](bool OnlyHidden) {
    std::unordered_set<std::string> before;
    auto taken = [&](const std::string& Candidate) { return before.count(UpperA(Candidate)) > 0; };
    for (TKDXFieldLink& link : FFieldLinks.Change()) {
      if (!OnlyHidden || link.Hidden) link.Name = FreeName(link.Name, taken);
      before.insert(UpperA(link.Name));
    }
  };
  renameTaken(true);
  renameTaken(false);
}

std::string TKDXAONode::FreeName(const std::string& Name, const std::function<bool(const std::string&)>& Taken) {
  if (!Taken(Name)) return Name;
  std::string candidate = Name + "_1";
  for (int32_t k = 2; Taken(candidate); ++k) candidate += std::to_string(k);
  return candidate;
}

void TKDXAONode::RenameIfTakenBefore(int32_t FieldNo) {
  FFieldLinks.Change()[FieldNo].Name = FreeName(FFieldLinks[FieldNo].Name, [&](const std::string& Name) {
    for (int32_t j = 0; j < FieldNo; ++j) {
      if (SameName(FFieldLinks[j].Name, Name)) return true;
    }
    return false;
  });
}

void TKDXAONode::MakeUniqueDisplayNames() {
  auto shownBefore = [&](size_t Position, const std::string& Name) {
    for (size_t j = 0; j < Position; ++j) {
      if (FVisibleFields[j] == FVisibleFields[Position]) continue;
      if (SameName(FFieldLinks[FVisibleFields[j]].DisplayName, Name)) return true;
    }
    return false;
  };
  for (size_t i = 1; i < FVisibleFields.size(); ++i) {
    const std::string& shown = FFieldLinks[FVisibleFields[i]].DisplayName;
    if (!shownBefore(i, shown)) continue;
    // Named as the parser names a repeated column: name_k for the first k
    // that no column shows.
    std::string candidate;
    for (int32_t k = 1;; ++k) {
      candidate = Format("%s_%d", {shown, k});
      bool taken = false;
      for (int32_t no : FVisibleFields) taken = taken || SameName(FFieldLinks[no].DisplayName, candidate);
      if (!taken) break;
    }
    FFieldLinks.Change()[FVisibleFields[i]].DisplayName = candidate;
  }
}

std::string TKDXAONode::GetFieldName(int32_t FieldNo, bool AsStored) const {
  if (FieldNo < 0 || FieldNo >= FieldLinkCount()) {
    throw EKDXException::CreateFmt(10306, kInvalidFieldNumber, {FieldNo, FieldLinkCount()});
  }
  const TKDXFieldLink& link = FFieldLinks[FieldNo];
  if (link.SourceTable == nullptr) {
    if (!AsStored && link.SourceNode != nullptr && link.SourceNode != this) {
      return link.SourceNode->GetFieldName(link.SourceFieldNo, false);
    }
    return link.Name;
  }
  if (link.SourceTable == FResultTable.get()) return link.Name;
  return link.SourceTable->FieldDef(link.SourceFieldNo).Name;
}

bool TKDXAONode::FindFieldLink(std::string_view Name, int32_t& FieldNo) const {
  for (int32_t i = 0; i < FieldLinkCount(); ++i) {
    if (SameName(FFieldLinks[i].Name, Name) || SameName(FFieldLinks[i].DisplayName, Name)) {
      FieldNo = i;
      return true;
    }
  }
  return false;
}

std::string TKDXAONode::GetOrderByFieldName(int32_t Position) const {
  if (Position < 0 || Position >= static_cast<int32_t>(FVisibleFields.size())) {
    throw EKDXException::CreateFmt(20243, "Invalid field number in ORDER BY clause: %d", {Position + 1});
  }
  return FFieldLinks[FVisibleFields[Position]].DisplayName;
}

int32_t TKDXAONode::GetVisibleFieldNo(int32_t Index) const {
  return FVisibleFields.empty() ? Index : FVisibleFields[Index];
}

TKDXAdvancedFieldType TKDXAONode::GetFieldType(int32_t FieldNo) const {
  if (FieldNo < 0 || FieldNo >= FieldLinkCount()) {
    throw EKDXException::CreateFmt(10376, kInvalidFieldNumber, {FieldNo, FieldLinkCount()});
  }
  return FFieldLinks[FieldNo].DataType;
}

int32_t TKDXAONode::GetFieldSize(int32_t FieldNo) const {
  if (FieldNo < 0 || FieldNo >= FieldLinkCount()) {
    throw EKDXException::CreateFmt(10377, kInvalidFieldNumber, {FieldNo, FieldLinkCount()});
  }
  return FFieldLinks[FieldNo].Size;
}

int32_t TKDXAONode::FindField(std::string_view Name, std::string_view Qualifier, TKDXFieldLookup Lookup,
                              std::vector<int32_t>& Result) {
  const bool OnlyVisible = Lookup.OnlyVisible, KeepHidden = Lookup.KeepHidden, Unhide = Lookup.Unhide;
  // A table read under an alias is named by the alias alone, as in SQL: a
  // sub-select over "t1 AS x" that names t1.b means the enclosing query's t1.
  const bool aliasedLeaf = FIsTableNode && !FTableAlias.empty();
  const bool qualifierNamesThis = aliasedLeaf ? SameName(Qualifier, FTableAlias)
                                              : SameName(Qualifier, FTableName) ||
                                                    (!FTableAlias.empty() && SameName(Qualifier, FTableAlias));
  if (FIsTableNode && !Qualifier.empty() && !qualifierNamesThis) return 0;
  std::vector<int32_t> matches;
  auto match = [&](int32_t i, bool MayUnhide) {
    if (Holds(matches, i)) return;
    matches.push_back(i);
    if (MayUnhide && Unhide && !KeepHidden && FFieldLinks[i].Hidden) FFieldLinks.Change()[i].Hidden = false;
  };
  // The links of this node that draw from the children's columns found, in
  // the node's own order of columns (a join may show its children's columns
  // interleaved, see TKDXAOJoin::OrderColumnsByInputs).
  auto fromChildren = [&](const std::vector<int32_t>& LeftFound, const std::vector<int32_t>& RightFound,
                          bool SkipHidden, bool MayUnhide) {
    if (LeftFound.empty() && RightFound.empty()) return;
    for (int32_t i = 0; i < FieldLinkCount(); ++i) {
      const TKDXFieldLink& link = FFieldLinks[i];
      if (link.SourceNode == nullptr || (SkipHidden && link.Hidden)) continue;
      const bool found = (link.SourceNode == FLeft.get() && Holds(LeftFound, link.SourceFieldNo)) ||
                         (link.SourceNode == FRight.get() && Holds(RightFound, link.SourceFieldNo));
      if (found) match(i, MayUnhide);
    }
  };
  // KeepHidden keeps a match hidden in this node only: a child shows what
  // this node reads from it, since a child that materialises keeps only its
  // shown columns.
  std::vector<int32_t> leftFound;
  std::vector<int32_t> rightFound;
  if (Name != "*") {
    // A single child with a select list is seen through the names it shows,
    // which are this node's own names of its columns; the names of the
    // child's inputs mean nothing here.
    if (FLeft && !(FRight == nullptr && FLeft->FSelectListSet))
      FLeft->FindField(Name, Qualifier, TKDXFieldLookup{.Unhide = Unhide}, leftFound);
    if (FRight) FRight->FindField(Name, Qualifier, TKDXFieldLookup{.Unhide = Unhide}, rightFound);
    fromChildren(leftFound, rightFound, OnlyVisible, true);
    if (Qualifier.empty() || qualifierNamesThis) {
      const int32_t own = FindOwnLink(Name, OnlyVisible);
      if (own >= 0) match(own, true);
    }
  } else if (FIsTableNode) {
    for (int32_t i = 0; i < FieldLinkCount(); ++i) match(i, true);
  } else {
    const bool mayUnhide = !IsGroupBy();
    // "d.*" of a derived table d: every column the node draws from its
    // children, whatever their own tables are called.
    const bool aliasNamesThis = !Qualifier.empty() && !FTableAlias.empty() && SameName(Qualifier, FTableAlias);
    const std::string_view childQualifier = aliasNamesThis ? std::string_view() : Qualifier;
    if (FLeft) FLeft->FindField("*", childQualifier, TKDXFieldLookup{.Unhide = Unhide}, leftFound);
    for (int32_t i = 0; i < FieldLinkCount(); ++i) {
      if (FFieldLinks[i].IsExpression && (SameName(Qualifier, FTableName) || aliasNamesThis)) match(i, mayUnhide);
    }
    if (FRight) FRight->FindField("*", childQualifier, TKDXFieldLookup{.Unhide = Unhide}, rightFound);
    fromChildren(leftFound, rightFound, false, mayUnhide);
  }
  Result.insert(Result.end(), matches.begin(), matches.end());
  return static_cast<int32_t>(matches.size());
}

int32_t TKDXAONode::FindOwnLink(std::string_view Name, bool OnlyVisible) const {
  // A column's own name first: a pseudonym given by the select list never
  // hides the column that is really called so (SELECT a AS k, k AS a shows
  // a under k and k under a).
  for (bool byDisplayName : {false, true}) {
    for (int32_t i = 0; i < FieldLinkCount(); ++i) {
      const TKDXFieldLink& link = FFieldLinks[i];
      if (OnlyVisible && link.Hidden) continue;
      if (SameName(byDisplayName ? link.DisplayName : link.Name, Name)) return i;
    }
  }
  return -1;
}

int32_t TKDXAONode::FindField(std::string_view Name, std::string_view Qualifier, TKDXFieldLookup Lookup,
                              TKDXAOFieldMatch* First) {
  std::vector<int32_t> found;
  int32_t count = FindField(Name, Qualifier, Lookup, found);
  if (First && count > 0) {
    const TKDXFieldLink& link = FFieldLinks[found.front()];
    First->FieldNo = found.front();
    First->FieldName = link.Name;
    First->DataType = link.DataType;
    First->Size = link.Size;
    First->Precision = link.Precision;
  }
  return count;
}

TKDXAOLookupStamp TKDXAONode::LookupStamp() const {
  const uint64_t own = FFieldLinks.Version() + FNamesVersion;
  if (!FLeft && !FRight) return FStamps.Stamp(own, nullptr, nullptr);
  // A node with children asks them in turn; a column it shows there is a
  // change of theirs, which moves their stamp and so this one.
  std::optional<TKDXAOLookupStamp> left, right;
  if (FLeft) left = FLeft->LookupStamp();
  if (FRight) right = FRight->LookupStamp();
  return FStamps.Stamp(own, left ? &*left : nullptr, right ? &*right : nullptr);
}

// ---- reading ----

void TKDXAONode::RaiseHidden(int32_t Code, int32_t FieldNo) const {
  const TKDXFieldLink& link = FFieldLinks[FieldNo];
  throw EKDXException::CreateFmt(
      Code, "Cannot access hidden field: table name = %s, field name = %s, display name = %s, FieldNo = %d",
      {FTableName, link.Name, link.DisplayName, FieldNo});
}

void TKDXAONode::GetFieldValue(TKDXVariant& Value, int32_t FieldNo, bool AllowHidden) {
  // Value is not cleared first: a read that fills it keeps its buffer for
  // the next row's value of the same size, instead of freeing and taking
  // one per row; every path below leaves either the value or NULL.
  // A column a node passes up from a child is followed down in this loop,
  // not by a call per node: a join row's value passes through two or three
  // nodes, and each call cost as much as the checks it made.
  TKDXAONode* node = this;
  for (;;) {
    if (FieldNo < 0 || FieldNo >= node->FieldLinkCount()) {
      throw EKDXException::CreateFmt(10307, kInvalidFieldNumber, {FieldNo, node->FieldLinkCount()});
    }
    const TKDXFieldLink& link = node->FFieldLinks[FieldNo];
    if (link.SourceTable == nullptr && link.SourceNode == nullptr) {
      throw EKDXException::CreateFmt(10309, "Invalid field link: table name = %s, FieldNo = %d",
                                     {node->FTableName, FieldNo});
    }
    if (link.Hidden && !AllowHidden) node->RaiseHidden(10310, FieldNo);
    if (link.IsExpression) {
      if (const int32_t held = node->HeldColumnOf(FieldNo); held >= 0) {
        node->FComputedRow->Load(held, Value);
        return;
      }
      if (TKDXVariant* v = link.Expression->GetValue(true)) {
        Value.Assign(*v, true);
      } else {
        Value.Clear();
      }
      return;
    }
    if (link.SourceTable != nullptr) {
      if (link.SourceTable->Eof() && link.SourceTable->Bof()) {
        Value.Clear();
        return;
      }
      link.SourceTable->ReadFieldValue(link.SourceFieldNo, Value);
      return;
    }
    if ((node->FLeftPadded && link.SourceNode == node->FLeft.get()) ||
        (node->FRightPadded && link.SourceNode == node->FRight.get())) {
      Value.Clear();
      return;
    }
    node = link.SourceNode;
    FieldNo = link.SourceFieldNo;
    AllowHidden = true;
  }
}

void TKDXAONode::GetFieldValue(int32_t FieldNo, TKDXVariant& Value) { GetFieldValue(Value, FieldNo, true); }

// ---- building ----

void TKDXAONode::AddFilter(std::unique_ptr<TKDXExpression> Filter) {
  FFilterNamesFound = false;
  if (!FFilter) {
    FFilter = std::move(Filter);
  } else {
    FFilter->AppendAnd(*Filter);
  }
}

void TKDXAONode::SetIntoTable(bool InMemory, bool Immediate, const std::string& TableName,
                              const std::string& DatabaseName) {
  FIntoInMemory = InMemory;
  FIntoImmediate = Immediate;
  FIntoTableName = TableName;
  FIntoDatabaseName = DatabaseName;
}

void TKDXAONode::SetTop(int64_t FirstRow, int64_t RowCount) {
  if (FDistinct || (FOrderBy && !FOrderBy->Empty())) return;
  FTopRowCount = RowCount;
  FTopFirstRow = FirstRow < 0 ? 1 : FirstRow;
}

void TKDXAONode::SetDistinct(std::string_view Fields) {
  TKDXStringList names;
  SplitList(names, Fields);
  FDistinct = !names.empty();
  FDistinctFields = names;
  FDistinctFieldNumbers.clear();
  for (const std::string& name : names) {
    int32_t no = -1;
    for (int32_t i = 0; i < FieldLinkCount() && no < 0; ++i) {
      if (SameName(FFieldLinks[i].Name, name)) no = i;
    }
    FDistinctFieldNumbers.push_back(no);
  }
  // Without a filter of its own a join can let its inner children drop
  // duplicates early.
  if (!FDistinct || FFilter || FLeft == nullptr || FRight == nullptr) return;
  for (TKDXAONode* child : {FLeft.get(), FRight.get()}) {
    if (child->FIsTableNode) continue;
    std::vector<std::string> childNames;
    for (int32_t no : FVisibleFields) {
      const TKDXFieldLink& link = FFieldLinks[no];
      if (link.SourceNode == child) childNames.push_back(child->FFieldLinks[link.SourceFieldNo].Name);
    }
    child->SetDistinct(JoinNames(childNames));
  }
}

void TKDXAONode::SetOrderBy(std::string_view Fields, std::string_view DescFields,
                            std::string_view CaseInsensitiveFields) {
  TKDXStringList names, descending, noCase;
  SplitList(names, Fields);
  SplitList(descending, DescFields);
  SplitList(noCase, CaseInsensitiveFields);
  FOrderBy = std::make_unique<TKDXAOOrder>();
  for (const std::string& name : names) {
    FOrderBy->Fields.push_back(name);
    FOrderBy->Directions.push_back(std::find(descending.begin(), descending.end(), name) != descending.end() ? "DESC"
                                                                                                           : "ASC");
    FOrderBy->Cases.push_back(std::find(noCase.begin(), noCase.end(), name) != noCase.end() ? "NO_CASE" : "CASE");
  }
  if (FDistinct) SetDistinct(JoinNames(FDistinctFields));
}

void TKDXAONode::SetSelectList(std::vector<TKDXSelectListItem>& Items, bool Distinct) {
  if (Items.empty()) FindField("*", "", TKDXFieldLookup{.Unhide = true}, FVisibleFields);
  for (TKDXSelectListItem& item : Items) {
    if (item.IsExpression && item.Expression && (!item.Expression->IsAggregated() || IsGroupBy())) {
      TKDXFieldLink link;
      link.Expression = std::move(item.Expression);
      link.DisplayName = item.Pseudonym.empty() ? MakeUniqueName("Expr") : item.Pseudonym;
      // The stored name must be the node's own: a pseudonym may repeat a
      // column the node already has (SELECT x * 2 AS x ... GROUP BY x).
      int32_t taken = -1;
      link.Name = FindFieldLink(link.DisplayName, taken) ? MakeUniqueName("Expr") : link.DisplayName;
      link.SourceNode = this;
      link.IsExpression = true;
      link.IsAggregated = link.Expression->IsAggregated();
      link.Expression->BindToOperator(this, FEnclosingNode, FEnclosingCursor);
      link.DataType = link.Expression->GetDataType();
      link.Size = link.Expression->GetDataSize();
      link.Precision = link.Expression->GetPrecision();
      if (!IsGroupBy() && !link.IsAggregated) {
        // Nodes above see the computed value as a plain column.
        item.IsExpression = false;
        item.FieldName = link.Name;
      }
      FHasExpressions = true;
      FVisibleFields.push_back(FieldLinkCount());
      AddFieldLink(std::move(link));
      continue;
    }
    if (item.IsExpression) continue;  // an aggregate is computed by a group-by node
    const std::string name = item.AllFields ? "*" : item.FieldName;
    const size_t before = FVisibleFields.size();
    int32_t count = FindField(name, item.TableName, TKDXFieldLookup{.Unhide = true}, FVisibleFields);
    if (count == 0) throw EKDXException::CreateFmt(10305, "Cannot find field %s", {name});
    if (count > 1 && name != "*") FVisibleFields.resize(before + 1);
    if (name != "*") {
      FFieldLinks.Change()[FVisibleFields.back()].DisplayName = item.Pseudonym.empty() ? item.FieldName : item.Pseudonym;
    }
  }
  for (int32_t no : FVisibleFields) {
    if (FFieldLinks[no].DisplayName.empty()) FFieldLinks.Change()[no].DisplayName = FFieldLinks[no].Name;
  }
  MakeUniqueDisplayNames();
  if (Distinct) {
    std::vector<std::string> names;
    for (int32_t no : FVisibleFields) names.push_back(FFieldLinks[no].Name);
    SetDistinct(JoinNames(names));
  }
  FSelectListSet = true;
  ++FNamesVersion;
}

void TKDXAONode::AddFieldLinkFromLeft(int32_t ColumnNo, bool SkipHidden) {
  const TKDXFieldLink& column = FLeft->FFieldLinks[ColumnNo];
  if (FLeft->FSelectListSet && column.Hidden && SkipHidden) return;
  TKDXFieldLink link = TKDXFieldLink::FromColumn(column.Column());
  link.SourceNode = FLeft.get();
  link.SourceFieldNo = ColumnNo;
  link.Hidden = column.Hidden;
  if (FLeft->FSelectListSet && !column.DisplayName.empty()) link.Name = column.DisplayName;
  AddFieldLink(std::move(link));
}

// ---- opening and materialisation ----

void TKDXAONode::Open(bool IsRoot, TKDXAO* OuterNode, TKDXCursor* OuterCursor) {
  FIsRoot = IsRoot;
  if (!FIsTableNode && FFilter) FFilter->BindToOperator(this, OuterNode, OuterCursor);
  if (FLeft) FLeft->Open(false, OuterNode, OuterCursor);
  if (FRight) FRight->Open(false, OuterNode, OuterCursor);
  SwapChildrenIfSmallerRight();
  if (FTopRowCount > 0 && FOrderBy && FLeft && FLeft->FRows) {
    // The copy reads the child's rows up to the window's end, unless a
    // filter may reject some of them.
    const bool cut = !FFilter && !FDistinct && !FLeft->HasFilter();
    FLeft->FRows->OrderForReading(
        *FOrderBy, cut ? CheckedAdd<int64_t>(std::max<int64_t>(FTopFirstRow, 1), FTopRowCount - 1) : -1);
    FLeft->FResultSorted = true;
  } else if (FTopRowCount < 0 && FOrderBy && !FOrderBy->Empty() && !FDistinct && PassesChildRows() &&
             FLeft->FRows && FLeft->FRows->SortsWithoutIndex()) {
    // The child's rows sorted once as they are read, then stored in that
    // order: no index over the result table.
    if (std::unique_ptr<TKDXAOOrder> order = OrderOverChildColumns()) {
      FLeft->FRows->SortForReading(*order, -1);
      FLeft->FResultSorted = true;
      FCopiedInOrder = true;
    }
  }
  const bool plainRows = !FIsRoot && FTopRowCount < 0 && !FDistinct && FIntoTableName.empty() && (FLeft || FRight);
  if (FCountOnly && plainRows) {
    CountRows();
    return;
  }
  // Read once in the order produced, as the copy would be read.
  bool showsComputed = false;
  if (FReadOnce && ((plainRows && (!FOrderBy || FOrderBy->Empty())) || RootStreams(showsComputed))) {
    FStreaming = true;
    if (showsComputed) {
      DefineComputedColumns();
      // The copy read the rows (an aggregate's scan among them) while the
      // tables were locked for the opening; so is the first row here, and
      // the caller's First keeps it.
      First();
      FFirstTaken = true;
    } else {
      FComputedRow.reset();
    }
    return;
  }
  FChildRowsDistinct = FDistinct && ReadDistinctLeafRowsFromKeys();
  if (FLeft || FRight) Materialize();
  if (FOrderBy) ApplyOrderBy(true);
}

bool TKDXAONode::ReadDistinctLeafRowsFromKeys() {
  // The node copies the leaf's rows as they come, every one it reads.
  if (FFilter || FTopRowCount >= 0 || FRight || !FLeft || !PassesChildRows() || !FLeft->GivesStoredRows() ||
      !FLeft->FRows || (FLeft->FOrderBy && !FLeft->FOrderBy->Empty()))
    return false;
  // Every column copied is a DISTINCT column mirroring a stored column.
  std::vector<int32_t> columns;
  for (int32_t no = 0; no < FieldLinkCount(); ++no) {
    const TKDXFieldLink& link = FFieldLinks[static_cast<size_t>(no)];
    if (link.Hidden) continue;
    if (link.IsExpression || link.SourceNode != FLeft.get() ||
        std::find(FDistinctFieldNumbers.begin(), FDistinctFieldNumbers.end(), no) == FDistinctFieldNumbers.end())
      return false;
    const TKDXFieldLink& column = FLeft->FFieldLinks[static_cast<size_t>(link.SourceFieldNo)];
    if (column.IsExpression || column.SourceTable != FLeft->FRows) return false;
    columns.push_back(column.SourceFieldNo);
  }
  return FLeft->FRows->FirstRowsFromIndexKeys(columns);
}

bool TKDXAONode::RootStreams(bool& ShowsComputed) {
  ShowsComputed = false;
  if (!FIsRoot || !(FLeft || FRight) || FDistinct || !FIntoTableName.empty() || (FOrderBy && !FOrderBy->Empty()))
    return false;
  // A set operation's columns switch between children whose types may not
  // be its own; the copy stores each value in the node's type.
  if ((FTopRowCount >= 0 && FTopFirstRow > 1) || CurrentRowSource() >= 0) return false;
  TKeptColumnsStream& kept = FKeptColumnsStream;
  if (!kept.Kept || kept.LinksVersion != FFieldLinks.Version() || kept.VisibleFields != FVisibleFields) {
    kept.Answer = ColumnsStream();
    kept.LinksVersion = FFieldLinks.Version();
    kept.VisibleFields = FVisibleFields;
    kept.Kept = true;
  }
  ShowsComputed = kept.Answer.ShowsComputed;
  return kept.Answer.Streams;
}

TKDXAONode::TColumnsStream TKDXAONode::ColumnsStream() const {
  // A hidden shown column raises its error as the copy is made. A computed
  // column is held in its declared type and size as the copy would store
  // it, unless it is one the copy keeps outside the record or cannot make.
  TColumnsStream answer;
  for (const TKDXFieldLink& link : FFieldLinks) {
    if (link.Hidden) {
      if (FVisibleFields.empty()) return {};
      continue;
    }
    if (!link.IsExpression) continue;
    if (!TKDXTypedRow::Holds(PlainResultType(link.DataType), link.Size)) return {};
    answer.ShowsComputed = true;
  }
  answer.Streams = std::all_of(FVisibleFields.begin(), FVisibleFields.end(),
                               [&](int32_t No) { return !FFieldLinks[static_cast<size_t>(No)].Hidden; });
  return answer;
}

std::unique_ptr<TKDXAOOrder> TKDXAONode::OrderOverChildColumns() const {
  auto order = std::make_unique<TKDXAOOrder>(*FOrderBy);
  for (std::string& field : order->Fields) {
    // Exactly one column of that name, under no other column's shown name.
    const TKDXFieldLink* column = nullptr;
    for (const TKDXFieldLink& link : FFieldLinks) {
      if (SameName(link.DisplayName, field) && !SameName(link.Name, field)) return nullptr;
      if (!SameName(link.Name, field)) continue;
      if (column != nullptr) return nullptr;
      column = &link;
    }
    if (column == nullptr || column->IsExpression || column->SourceNode != FLeft.get()) return nullptr;
    const TKDXFieldLink& child = FLeft->FFieldLinks[static_cast<size_t>(column->SourceFieldNo)];
    if (child.IsExpression || child.SourceTable != FLeft->FRows) return nullptr;
    field = FLeft->FRows->FieldDef(child.SourceFieldNo).Name;
  }
  return order;
}

bool TKDXAONode::TakeLeafOrderBy() {
  if (FOrderBy || !FLeft || !FLeft->FIsTableNode || !FLeft->FOrderBy || FLeft->FOrderBy->Empty()) return false;
  // An index of the leaf's table that gives the order serves it there.
  if (FLeft->FRows && FLeft->FRows->ReadInIndexOrder(*FLeft->FOrderBy, -1)) return false;
  FOrderBy = std::move(FLeft->FOrderBy);
  return true;
}

void TKDXAONode::ApplyOrderBy(bool FreeLists) {
  if (FRows == nullptr) RaiseNilPointer(10308);
  if (FOrderBy && !FOrderBy->Empty() && !FResultSorted) {
    FRows->SortBy(*FOrderBy);
    FResultSorted = true;
  }
  if (FreeLists) FOrderBy.reset();
}

void TKDXAONode::CountRows() {
  int64_t count = 0;
  for (First(); !Eof(); Next())
    if (!FFilter || FFilter->GetBoolean()) ++count;
  FCountedRows = count;
  FCounted = true;
}

void TKDXAONode::Materialize() {
  if (FMaterialised) return;
  std::vector<std::string> names, outputNames;
  DefineResultTable(names, outputNames);
  CopyRowsToResult();
  RepointFieldLinks(names, outputNames);
}

void TKDXAONode::DefineResultTable(std::vector<std::string>& Names, std::vector<std::string>& OutputNames) {
  TKDXAOResultDef def;
  if (!FVisibleFields.empty()) {
    if (!(FIsRoot && FIntoImmediate)) FIntoTableName.clear();
    for (int32_t no : FVisibleFields) {
      const TKDXFieldLink& link = FFieldLinks[no];
      if (link.Hidden) RaiseHidden(10312, no);
      if (!link.DisplayName.empty()) {
        Names.push_back(link.Name);
        OutputNames.push_back(link.DisplayName);
      }
    }
  }
  for (const TKDXFieldLink& link : FFieldLinks) {
    if (link.Hidden) continue;
    def.Columns.push_back(ResultColumn(link));
    if (FVisibleFields.empty()) {
      Names.push_back(link.Name);
      OutputNames.emplace_back();
    }
  }
  if (def.Columns.empty()) {
    // The nodes above read none of this node's columns (SELECT COUNT(*)
    // FROM a, b), yet its rows still count; a table holds at least one
    // column, so the rows keep an unread one. It is the table's only
    // column and no name reaches it, so a fixed name serves, and the
    // definition stays the same from one opening to the next.
    TKDXAOColumnDef rowOnly;
    rowOnly.Name = "Row";
    rowOnly.DataType = aftInteger;
    def.Columns.push_back(std::move(rowOnly));
  }
  if (FTopRowCount >= 0 && FOrderBy) {
    def.Order = *FOrderBy;
    FResultSorted = true;
  }
  def.IntoTableName = FIntoTableName;
  def.IntoDatabaseName = FIntoTableName.empty() ? std::string() : FIntoDatabaseName;
  def.IntoInMemory = !FIntoTableName.empty() && FIntoInMemory;
  if (FDistinct && !GivesEqualRowsTogether() && !FChildRowsDistinct) def.DistinctFields = FDistinctFields;
  FResultTable = FStore.ReuseResultTable(def);
  if (FResultTable) return;
  FResultTable = FStore.NewResultTable();
  FResultTable->Create(def);
}

bool TKDXAONode::TDirectColumn::Padded() const {
  for (const auto& [node, child] : Hops) {
    if ((node->FLeftPadded && child == node->FLeft.get()) || (node->FRightPadded && child == node->FRight.get())) {
      return true;
    }
  }
  return false;
}

TKDXAONode::TDirectColumn TKDXAONode::SourceColumn(int32_t FieldNo) const {
  TDirectColumn direct;
  const TKDXAONode* node = this;
  int32_t no = FieldNo;
  // Down the columns this one mirrors to the stored table it is read
  // from; a computed column on the way is read as a value.
  while (node != nullptr) {
    const TKDXFieldLink& link = node->FFieldLinks[static_cast<size_t>(no)];
    if (link.IsExpression) break;
    if (link.SourceTable != nullptr) {
      direct.Table = link.SourceTable;
      direct.FieldNo = link.SourceFieldNo;
      break;
    }
    const bool showsChild = node->ShowsChildRows() || (node == this && CurrentRowSource() >= 0);
    if (link.SourceNode == nullptr || link.SourceNode == node || !showsChild) break;
    direct.Hops.emplace_back(node, link.SourceNode);
    node = link.SourceNode;
    no = link.SourceFieldNo;
  }
  if (direct.Table == nullptr) direct.Hops.clear();
  return direct;
}

std::vector<TKDXAONode::TDirectColumn> TKDXAONode::DirectColumns() const {
  std::vector<TDirectColumn> columns;
  for (int32_t i = 0; i < FieldLinkCount(); ++i) {
    if (FFieldLinks[i].Hidden) continue;
    const int32_t column = static_cast<int32_t>(columns.size());
    TDirectColumn direct = SourceColumn(i);
    if (direct.Table != nullptr && !FResultTable->CanCopyField(column, *direct.Table, direct.FieldNo)) {
      direct = TDirectColumn{};
    }
    columns.push_back(std::move(direct));
  }
  return columns;
}

void TKDXAONode::CopyRowsToResult() {
  if (!FDistinct) FDistinctFieldNumbers.clear();
  // Rows the child gives distinct already are compared with none.
  static const std::vector<int32_t> kNoColumns;
  const std::vector<int32_t>& distinctColumns = FChildRowsDistinct ? kNoColumns : FDistinctFieldNumbers;
  std::vector<TKDXVariant> previous(distinctColumns.size());
  std::vector<TKDXVariant> current(distinctColumns.size());
  bool havePrevious = false;
  // The TOP window counts the rows that pass the filter and DISTINCT, so that
  // rejected rows never use up the rows to skip.
  int64_t produced = 0;
  // The direct columns of each child a row may come from, found at its
  // first row (a node whose columns never switch has one set).
  std::vector<std::optional<std::vector<TDirectColumn>>> directBySource;
  for (First(); !Eof(); Next()) {
    if (FTopRowCount >= 0 && FResultTable->RecordCount() >= FTopRowCount) break;
    if (FFilter && !FFilter->GetBoolean()) continue;
    if (!distinctColumns.empty()) {
      bool same = havePrevious;
      for (size_t i = 0; i < distinctColumns.size(); ++i) {
        GetFieldValue(current[i], distinctColumns[i], true);
        if (same && current[i].Compare(previous[i]) != crEqual) same = false;
      }
      for (size_t i = 0; i < current.size(); ++i) previous[i].Assign(current[i], true);
      havePrevious = true;
      if (same) continue;
    }
    ++produced;
    if (FTopFirstRow > 0 && produced < FTopFirstRow) continue;
    const auto source = static_cast<size_t>(CurrentRowSource() + 1);
    if (source >= directBySource.size()) directBySource.resize(source + 1);
    if (!directBySource[source]) directBySource[source] = DirectColumns();
    const std::vector<TDirectColumn>& direct = *directBySource[source];
    FResultTable->BeginRow();
    int32_t column = 0;
    for (int32_t i = 0; i < FieldLinkCount(); ++i) {
      if (FFieldLinks[i].Hidden) continue;
      const TDirectColumn& from = direct[static_cast<size_t>(column)];
      if (from.Table != nullptr && !from.Padded()) {
        FResultTable->CopyFieldValue(column++, *from.Table, from.FieldNo);
        continue;
      }
      GetFieldValue(FScratch, i, true);
      FResultTable->WriteFieldValue(column++, FScratch);
      FScratch.Clear();
    }
    FResultTable->PostRow();
    // Not a step further: stepping tests the next rows against the filter.
    if (FTopRowCount >= 0 && FResultTable->RecordCount() >= FTopRowCount) break;
  }
  if (FTopRowCount >= 0) FTopRowCount = -1;
}

void TKDXAONode::RepointFieldLinks(const std::vector<std::string>& Names, const std::vector<std::string>& OutputNames) {
  if (FOrderBy && !FDistinct) {
    // ORDER BY may name a column by its output name; the table knows it by
    // its column name.
    for (size_t i = 0; i < OutputNames.size(); ++i) {
      if (OutputNames[i].empty()) continue;
      bool isColumnName = std::any_of(Names.begin(), Names.end(),
                                      [&](const std::string& n) { return SameName(n, OutputNames[i]); });
      if (isColumnName) continue;
      for (std::string& field : FOrderBy->Fields) {
        if (SameName(field, OutputNames[i])) field = Names[i];
      }
    }
    if (!FOrderBy->Empty()) {
      if (!FCopiedInOrder) FResultTable->SortBy(*FOrderBy);
      FResultSorted = true;
    }
  }
  FResultTable->SetProjection(Names, OutputNames);
  if (FIsRoot) {
    for (int32_t no : FVisibleFields) {
      if (FFieldLinks[no].Hidden) RaiseHidden(10314, no);
    }
  }
  int32_t column = 0;
  for (TKDXFieldLink& link : FFieldLinks.Change()) {
    if (link.Hidden) continue;
    link.SourceNode = nullptr;
    link.SourceTable = FResultTable.get();
    link.SourceFieldNo = column++;
    link.Expression.reset();
    link.IsExpression = false;
    link.IsAggregated = false;
  }
  FMaterialised = true;
  FRows = FResultTable.get();
  FLeftPadded = FRightPadded = false;
  if (FKept) {
    // The rows read from now on are the result table's; the children wait
    // for the next opening.
    FKept->Left = std::move(FLeft);
    FKept->Right = std::move(FRight);
  }
  FLeft.reset();
  FRight.reset();
}

// ---- opening again ----

bool TKDXAONode::KeepForReopen() {
  if (!CanReopen() || (FLeft && !FLeft->KeepForReopen()) || (FRight && !FRight->KeepForReopen())) {
    FKept.reset();
    if (FLeft) FLeft->FKept.reset();
    if (FRight) FRight->FKept.reset();
    return false;
  }
  FKept = std::make_unique<TOpenState>();
  TOpenState& kept = *FKept;
  kept.FieldLinks = FFieldLinks.All();
  FFieldLinks.MarkKept();
  for (size_t no = 0; no < kept.FieldLinks.size(); ++no)
    if (kept.FieldLinks[no].IsExpression) kept.ExpressionLinks.push_back(no);
  kept.TopRowCount = FTopRowCount;
  kept.TopFirstRow = FTopFirstRow;
  if (FOrderBy) kept.OrderBy = std::make_unique<TKDXAOOrder>(*FOrderBy);
  kept.Materialised = FMaterialised;
  kept.Rows = FRows;
  kept.ResultSorted = FResultSorted;
  kept.FilterInRows = FFilterInRows;
  kept.CopiedInOrder = FCopiedInOrder;
  kept.CountOnly = FCountOnly;
  kept.LeftPadded = FLeftPadded;
  kept.RightPadded = FRightPadded;
  return true;
}

uint64_t TKDXAONode::TreeLinksVersion() const {
  return FFieldLinks.Version() + (FLeft ? FLeft->TreeLinksVersion() : 0) + (FRight ? FRight->TreeLinksVersion() : 0);
}

void TKDXAONode::RestoreForReopen() {
  if (!FKept) return;
  TOpenState& kept = *FKept;
  if (kept.Left) FLeft = std::move(kept.Left);
  if (kept.Right) FRight = std::move(kept.Right);
  // An opening that left the links as they were leaves nothing to copy.
  FFieldLinks.Restore(kept.FieldLinks);
  // Each opening numbers its own rows, as a fresh tree would. The links
  // are now the kept ones, whose computed links were found as they were kept.
  if (FFilter) FFilter->RestartRowCount();
  for (size_t no : kept.ExpressionLinks) FFieldLinks[no].Expression->RestartRowCount();
  FTopRowCount = kept.TopRowCount;
  FTopFirstRow = kept.TopFirstRow;
  FOrderBy = kept.OrderBy ? std::make_unique<TKDXAOOrder>(*kept.OrderBy) : nullptr;
  FMaterialised = kept.Materialised;
  FRows = kept.Rows;
  FResultSorted = kept.ResultSorted;
  FFilterInRows = kept.FilterInRows;
  FCopiedInOrder = kept.CopiedInOrder;
  FCountOnly = kept.CountOnly;
  FCounted = false;
  FCountedRows = 0;
  FStreaming = false;
  FStreamedRows = 0;
  FComputedRowHeld = false;
  FFirstTaken = false;
  FLeftPadded = kept.LeftPadded;
  FRightPadded = kept.RightPadded;
  // The same definition comes again on the next opening.
  if (FResultTable) FStore.KeepResultTable(std::move(FResultTable));
  if (FLeft) FLeft->RestoreForReopen();
  if (FRight) FRight->RestoreForReopen();
}

void TKDXAONode::GiveBackResultTables() {
  if (FResultTable) {
    if (FRows == FResultTable.get()) FRows = nullptr;
    FStore.KeepResultTable(std::move(FResultTable));
  }
  if (FLeft) FLeft->GiveBackResultTables();
  if (FRight) FRight->GiveBackResultTables();
}

}  // namespace orrivane
