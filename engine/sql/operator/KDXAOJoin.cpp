#include "engine/sql/operator/KDXAOJoin.h"

#include <algorithm>
#include <bit>
#include <numeric>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/query/expr/KDXExpression.h"
#include "platform/rtl/TextServices.h"

namespace orrivane {

namespace {

constexpr std::string_view kInvalidJoinField =
    "Invalid field for join operation. Table name = '%s', FieldName = '%s', i = %d, FieldExists = %d";
constexpr std::string_view kDifferentLengths = "Error - different list lengths. L1 = %d, L2 = %d";

bool IsOneOf(TKDXCompareResult R, TKDXCompareResult A, TKDXCompareResult B, TKDXCompareResult C) {
  return R == A || R == B || R == C;
}

// Whether a driving key of type Type and size Size goes into Column's index
// key as it is, so that a seek finds every row the comparison pairs it
// with: the same base type, and a text no longer than the column. Floating
// types are left to the merge: the comparison holds -0.0 equal to 0.0,
// which their keys tell apart.
bool KeyTakesValue(TKDXAdvancedFieldType Type, int32_t Size, const TKDXAOColumnDef& Column) {
  const TKDXBaseFieldType type = AdvancedToBaseFieldType(Type);
  if (type != AdvancedToBaseFieldType(Column.DataType)) return false;
  switch (type) {
    case bftChar:
    case bftWideChar:
    case bftString:
    case bftWideString: return Size <= Column.Size;
    case bftLogical: return true;
    default: return IsWholeBaseType(type);
  }
}

}  // namespace

TKDXAOJoin::TKDXAOJoin(std::unique_ptr<TKDXAONode> Left, std::unique_ptr<TKDXAONode> Right, TKDXJoinSpec Spec)
    : TKDXAONode(std::move(Left), std::move(Right)), FKind(Spec.Kind), FOnCondition(std::move(Spec.On)) {
  const bool Natural = Spec.Natural;
  const TKDXFields& LeftKeyFields = Spec.LeftKeys;
  const TKDXFields& RightKeyFields = Spec.RightKeys;
  TKDXAONode* left = FLeft.get();
  TKDXAONode* right = FRight.get();
  auto sharesAName = [&] {
    for (int32_t r = 0; r < right->FieldLinkCount(); ++r) {
      for (int32_t l = 0; l < left->FieldLinkCount(); ++l) {
        if (UpperA(right->FieldLink(r).Name) == UpperA(left->FieldLink(l).Name)) return true;
      }
    }
    return false;
  };
  if (FKind == jtInner && !FOnCondition && LeftKeyFields.empty() && RightKeyFields.empty() &&
      (!Natural || !sharesAName())) {
    FKind = jtCross;
  }
  FIsCross = FKind == jtCross;
  FIsOuter = FKind == jtLeft || FKind == jtRight || FKind == jtFull;
  FIsInner = FKind == jtInner;
  if (!FIsCross && !Natural && LeftKeyFields.size() != RightKeyFields.size()) {
    throw EKDXException::CreateFmt(10330, kDifferentLengths,
                                   {static_cast<int32_t>(LeftKeyFields.size()),
                                    static_cast<int32_t>(RightKeyFields.size())});
  }
  for (TKDXAONode* child : {left, right}) {
    for (int32_t i = 0; i < child->FieldLinkCount(); ++i) {
      const TKDXFieldLink& column = child->FieldLink(i);
      TKDXFieldLink link = TKDXFieldLink::FromColumn(column.Column());
      link.SourceNode = child;
      link.SourceFieldNo = i;
      link.Hidden = column.Hidden;
      AddFieldLink(std::move(link));
    }
  }
  const int32_t leftCount = left->FieldLinkCount();
  if (Natural && !FIsCross) {
    for (int32_t r = 0; r < right->FieldLinkCount(); ++r) {
      for (int32_t l = 0; l < leftCount; ++l) {
        if (UpperA(right->FieldLink(r).Name) != UpperA(left->FieldLink(l).Name)) continue;
        FLeftKeys.push_back(l);
        FRightKeys.push_back(leftCount + r);
        FFieldLinks.Change()[l].Hidden = false;
        FFieldLinks.Change()[leftCount + r].Hidden = false;
        const std::string leftName = left->FieldLink(l).Name;
        const std::string rightName = right->FieldLink(r).Name;
        left->FindField(leftName, "", TKDXFieldLookup{.Unhide = true}, nullptr);
        right->FindField(rightName, "", TKDXFieldLookup{.Unhide = true}, nullptr);
      }
    }
  }
  if (!FIsCross && !Natural) {
    auto resolve = [&](const TKDXFields& Fields, std::vector<int32_t>& Keys, int32_t Code) {
      for (size_t i = 0; i < Fields.size(); ++i) {
        int32_t count = FindField(Fields[i].FieldName, Fields[i].TableName, TKDXFieldLookup{.Unhide = true}, Keys);
        if (count != 1) {
          throw EKDXException::CreateFmt(
              Code, kInvalidJoinField, {Fields[i].TableName, Fields[i].FieldName, static_cast<int32_t>(i), count});
        }
      }
    };
    resolve(LeftKeyFields, FLeftKeys, 10331);
    resolve(RightKeyFields, FRightKeys, 10332);
  }
  if (!FIsCross) {
    if (FLeftKeys.size() != FRightKeys.size()) {
      throw EKDXException::CreateFmt(10332, kDifferentLengths,
                                     {static_cast<int32_t>(FLeftKeys.size()), static_cast<int32_t>(FRightKeys.size())});
    }
    std::string leftOrder, rightOrder;
    for (size_t i = 0; i < FLeftKeys.size(); ++i) {
      const TKDXFieldLink& a = FFieldLinks[FLeftKeys[i]];
      const TKDXFieldLink& b = FFieldLinks[FRightKeys[i]];
      if (a.SourceNode == b.SourceNode) {
        throw EKDXException::CreateFmt(
            10334, "Both join fields are from the same table. Field1 = '%s', Field2 = '%s', No1 = %d, No2 = %d.",
            {a.Name, b.Name, FLeftKeys[i], FRightKeys[i]});
      }
      if (a.SourceNode == right) std::swap(FLeftKeys[i], FRightKeys[i]);
      leftOrder += (i ? ";" : "") + left->FieldLink(FFieldLinks[FLeftKeys[i]].SourceFieldNo).Name;
      rightOrder += (i ? ";" : "") + right->FieldLink(FFieldLinks[FRightKeys[i]].SourceFieldNo).Name;
    }
    // Each child is read sorted on its keys, so that equal keys meet.
    left->SetOrderBy(leftOrder, "", "");
    right->SetOrderBy(rightOrder, "", "");
  }
  FKeyed = !FLeftKeys.empty();
  MakeUniqueFieldNames();
  FMaterialised = false;
}

TKDXAOJoin::~TKDXAOJoin() = default;

void TKDXAOJoin::OrderColumnsByInputs(const std::vector<const TKDXAONode*>& Inputs) {
  std::unordered_map<const TKDXAONode*, size_t> inputNo;
  for (size_t i = 0; i < Inputs.size(); ++i) inputNo.emplace(Inputs[i], i);
  // Each column's place: its input and its column there, found down the
  // columns it mirrors.
  using TPlace = std::pair<size_t, int32_t>;
  std::vector<TPlace> places;
  places.reserve(FFieldLinks.size());
  for (int32_t i = 0; i < FieldLinkCount(); ++i) {
    const TKDXAONode* node = this;
    int32_t no = i;
    auto input = inputNo.end();
    while (node != nullptr && (input = inputNo.find(node)) == inputNo.end()) {
      const TKDXFieldLink& link = node->FieldLink(no);
      node = link.SourceNode == node ? nullptr : link.SourceNode;
      no = link.SourceFieldNo;
    }
    places.emplace_back(node ? input->second : Inputs.size(), node ? no : i);
  }
  std::vector<int32_t> order(FFieldLinks.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](int32_t A, int32_t B) { return places[A] < places[B]; });
  std::vector<int32_t> moved(order.size());
  std::vector<TKDXFieldLink> links;
  links.reserve(order.size());
  for (size_t i = 0; i < order.size(); ++i) {
    moved[order[i]] = static_cast<int32_t>(i);
    links.push_back(std::move(FFieldLinks.Change()[order[i]]));
  }
  FFieldLinks.Change() = std::move(links);
  for (int32_t& key : FLeftKeys) key = moved[key];
  for (int32_t& key : FRightKeys) key = moved[key];
  MakeUniqueFieldNames();
}

void TKDXAOJoin::Open(bool IsRoot, TKDXAO* OuterNode, TKDXCursor* OuterCursor) {
  if (FOnCondition) FOnCondition->BindToOperator(this, OuterNode, OuterCursor);
  // Inside an enclosing query the inner rows may depend on its current row,
  // so they are read afresh each time.
  FInnerFromMemory = FIsCross && OuterNode == nullptr && OuterCursor == nullptr;
  TKDXAONode::Open(IsRoot, OuterNode, OuterCursor);
}

TKDXAO* TKDXAOJoin::PreservedInput() const {
  if (FKind == jtLeft) return FLeft.get();
  if (FKind == jtRight) return FRight.get();
  return nullptr;
}

void TKDXAOJoin::SwapChildrenIfSmallerRight() {
  if (FKind != jtInner && FKind != jtFull) return;
  if (FRight->RecordCount() >= FLeft->RecordCount()) return;
  std::swap(FLeft, FRight);
  std::swap(FLeftKeys, FRightKeys);
}

// A child past its last row has no key: NULL, which pairs with nothing.
void TKDXAOJoin::ReadKey(TKDXAONode* Child, int32_t FieldNo, TKDXVariant& Value) {
  if (Child->Eof()) {
    Value.Clear();
    return;
  }
  GetFieldValue(Value, FieldNo, true);
}

void TKDXAOJoin::FindIntegerKeys() {
  FIntegerKeys.assign(FLeftKeys.size(), TIntegerKey{});
  // The stored table and column a key of the join is read from, when the
  // child reads it straight from one and it holds integers.
  auto integerSource = [&](int32_t Key, TKDXAORows*& Table, int32_t& Field) {
    const TKDXFieldLink& link = FFieldLinks[static_cast<size_t>(Key)];
    if (link.IsExpression || link.SourceNode == nullptr) return false;
    const TKDXFieldLink& source = link.SourceNode->FieldLink(link.SourceFieldNo);
    if (source.IsExpression || source.SourceTable == nullptr) return false;
    const TKDXAdvancedFieldType type = source.SourceTable->FieldDef(source.SourceFieldNo).DataType;
    if (type < aftShortInt || type > aftAutoIncCardinal) return false;
    Table = source.SourceTable;
    Field = source.SourceFieldNo;
    return true;
  };
  FIntegerKeysOnly = !FLeftKeys.empty();
  for (size_t i = 0; i < FLeftKeys.size(); ++i) {
    TIntegerKey key;
    if (integerSource(FLeftKeys[i], key.Left, key.LeftField) &&
        integerSource(FRightKeys[i], key.Right, key.RightField)) {
      FIntegerKeys[i] = key;
    } else {
      FIntegerKeysOnly = false;
    }
  }
}

void TKDXAOJoin::CompareKeys() {
  FLeftPadded = FRightPadded = false;
  for (size_t i = 0; i < FLeftKeys.size(); ++i) {
    if (const TIntegerKey& key = FIntegerKeys[i]; key.Left != nullptr) {
      // As the values would compare, NULL codes kept; a child past its end
      // has a NULL key.
      int64_t a = 0, b = 0;
      const bool leftNull = FLeft->Eof() || !key.Left->ReadIntegerValue(key.LeftField, a);
      const bool rightNull = FRight->Eof() || !key.Right->ReadIntegerValue(key.RightField, b);
      if (leftNull || rightNull) {
        FLastComparison = leftNull && rightNull ? crBothNull : leftNull ? crLeftNull : crRightNull;
      } else {
        FLastComparison = a < b ? crLess : a > b ? crGreater : crEqual;
      }
      if (FLastComparison != crEqual) return;
      continue;
    }
    ReadKey(FLeft.get(), FLeftKeys[i], FLeftKeyValue);
    ReadKey(FRight.get(), FRightKeys[i], FRightKeyValue);
    try {
      FLastComparison = FLeftKeyValue.Compare(FRightKeyValue, {.KeepNullCodes = true});
    } catch (const EKDXException& e) {
      throw EKDXException::CreateFmt(10328, "Cannot compare values for fields: %s, %s. Error: %s",
                                     {FFieldLinks[FLeftKeys[i]].Name, FFieldLinks[FRightKeys[i]].Name, e.Message()});
    }
    if (FLastComparison != crEqual) return;
  }
}

void TKDXAOJoin::ReadDrivingKey(bool LeftDrives, std::vector<TKDXVariant>& Key) {
  const std::vector<int32_t>& keys = LeftDrives ? FLeftKeys : FRightKeys;
  if (Key.size() != keys.size()) Key = std::vector<TKDXVariant>(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) GetFieldValue(Key[i], keys[i], true);
}

void TKDXAOJoin::ReadDrivingIntegers(bool LeftDrives, std::vector<TIntegerPart>& Key) const {
  Key.resize(FIntegerKeys.size());
  for (size_t i = 0; i < FIntegerKeys.size(); ++i) {
    const TIntegerKey& key = FIntegerKeys[i];
    TKDXAORows& table = LeftDrives ? *key.Left : *key.Right;
    Key[i].Null = !table.ReadIntegerValue(LeftDrives ? key.LeftField : key.RightField, Key[i].Value);
  }
}

void TKDXAOJoin::RememberDrivingKey(bool LeftDrives) {
  if (FIntegerKeysOnly) {
    ReadDrivingIntegers(LeftDrives, FDrivingIntegers);
  } else {
    ReadDrivingKey(LeftDrives, FDrivingKey);
  }
}

bool TKDXAOJoin::DrivingKeyPassedRun(bool LeftDrives) {
  if (FIntegerKeysOnly) {
    // As the values compare below: a NULL anywhere decides nothing.
    ReadDrivingIntegers(LeftDrives, FNextIntegers);
    for (size_t i = 0; i < FNextIntegers.size(); ++i) {
      const TIntegerPart& next = FNextIntegers[i];
      const TIntegerPart& previous = FDrivingIntegers[i];
      if (next.Null || previous.Null) return false;
      if (next.Value != previous.Value) return next.Value > previous.Value;
    }
    return false;
  }
  ReadDrivingKey(LeftDrives, FNextKey);
  try {
    for (size_t i = 0; i < FNextKey.size(); ++i) {
      // With NULL codes kept: a NULL anywhere decides nothing.
      const TKDXCompareResult r = FNextKey[i].Compare(FDrivingKey[i], {.KeepNullCodes = true});
      if (r != crEqual) return r == crGreater;
    }
  } catch (const EKDXException&) {
    // Values this comparison cannot order are left to the merge, which
    // reports them.
  }
  return false;
}

bool TKDXAOJoin::ResidualOnHolds() {
  if (!FOnCondition) return true;
  const bool leftPadded = FLeftPadded, rightPadded = FRightPadded;
  FLeftPadded = FRightPadded = false;
  bool holds = false;
  try {
    holds = FOnCondition->GetBoolean();
  } catch (...) {
    FLeftPadded = leftPadded;
    FRightPadded = rightPadded;
    throw;
  }
  FLeftPadded = leftPadded;
  FRightPadded = rightPadded;
  return holds;
}

// A seek descends the index, about log2 of its rows in steps; the merge
// walks every scanned row once. Seeking pays when the driving rows' seeks
// cost less than that walk.
bool TKDXAOJoin::ChooseSeeks() {
  if (!FKeyed || (FKind != jtInner && FKind != jtLeft && FKind != jtRight)) return false;
  const bool leftDrives = FKind != jtRight;
  TKDXAONode& driving = leftDrives ? *FLeft : *FRight;
  TKDXAONode& scanned = leftDrives ? *FRight : *FLeft;
  if (!scanned.GivesStoredRows() || scanned.Rows() == nullptr) return false;
  const std::vector<int32_t>& drivingKeys = leftDrives ? FLeftKeys : FRightKeys;
  const std::vector<int32_t>& scannedKeys = leftDrives ? FRightKeys : FLeftKeys;
  std::vector<int32_t> columns;
  for (size_t i = 0; i < scannedKeys.size(); ++i) {
    const TKDXFieldLink& link = FFieldLinks[static_cast<size_t>(scannedKeys[i])];
    if (link.IsExpression || link.SourceNode != &scanned) return false;
    const TKDXFieldLink& source = scanned.FieldLink(link.SourceFieldNo);
    if (source.IsExpression || source.SourceTable != scanned.Rows()) return false;
    const TKDXFieldLink& key = FFieldLinks[static_cast<size_t>(drivingKeys[i])];
    if (!KeyTakesValue(key.DataType, key.Size, scanned.Rows()->FieldDef(source.SourceFieldNo))) return false;
    columns.push_back(source.SourceFieldNo);
  }
  const int64_t scannedRows = scanned.RecordCount();
  const int64_t drivingRows = driving.RecordCount();
  const auto steps = static_cast<int64_t>(std::bit_width(static_cast<uint64_t>(std::max<int64_t>(scannedRows, 1))));
  if (drivingRows > scannedRows / steps) return false;
  return scanned.Rows()->BeginSeeks(columns);
}

void TKDXAOJoin::InternalFirst() {
  if (!FSeekChosen) {
    FSeekChosen = true;
    FSeeking = ChooseSeeks();
  }
  if (FSeeking) {
    (FKind == jtRight ? FRight : FLeft)->First();
    FindIntegerKeys();
    FAtEnd = false;
    FSeekStep = ssSeek;
    NextSeek();
    return;
  }
  if (FInnerFromMemory) {
    // A nested loop reads the inner rows once per outer row: from copies in
    // memory, in the order they come, rather than from storage each time.
    FInnerFromMemory = false;
    if (TKDXAORows* inner = FRight->Rows(); inner != nullptr && inner->SortsWithoutIndex())
      inner->SortForReading(TKDXAOOrder(), -1);
  }
  FLeft->First();
  FRight->First();
  FindIntegerKeys();
  switch (FKind) {
    case jtCross: FAtEnd = FLeft->Eof() || FRight->Eof(); break;
    case jtLeft: FAtEnd = FLeft->Eof(); break;
    case jtRight: FAtEnd = FRight->Eof(); break;
    case jtFull: FAtEnd = FLeft->Eof() && FRight->Eof(); break;
    case jtInner: FAtEnd = false; break;
  }
  if (!FAtEnd) {
    FHasRunStart = false;
    FMatches = 0;
    FFirstStep = true;
    FFullState = fsMerge;
    FMoveLeft = FMoveRight = false;
    InternalNext();
  }
  FFirstStep = false;
}

void TKDXAOJoin::InternalNext() {
  FLeftPadded = FRightPadded = false;
  if (FKind == jtCross) {
    if (FFirstStep) return;
    FRight->Next();
    if (FRight->Eof()) {
      FLeft->Next();
      if (!FLeft->Eof()) FRight->First();
    }
    return;
  }
  if (FSeeking) {
    NextSeek();
  } else if (FKind == jtFull) {
    NextFull();
  } else {
    NextMerge();
  }
}

void TKDXAOJoin::NextMerge() {
  const bool leftDrives = FKind != jtRight;
  TKDXAONode* driving = leftDrives ? FLeft.get() : FRight.get();
  TKDXAONode* scanned = leftDrives ? FRight.get() : FLeft.get();
  auto finished = [&] {
    if (scanned->Eof()) return true;
    if (!FKeyed) return false;
    return leftDrives ? IsOneOf(FLastComparison, crLess, crLeftNull, crBothNull)
                      : IsOneOf(FLastComparison, crGreater, crRightNull, crBothNull);
  };
  bool firstPass = FFirstStep;
  while (!FAtEnd) {
    if (!firstPass) {
      if (finished()) {
        if (FKeyed) RememberDrivingKey(leftDrives);
        driving->Next();
        FMatches = 0;
        if (driving->Eof()) {
          FAtEnd = true;
          return;
        }
        // Going back is needed only when the new driving row may pair with
        // rows already passed: every one of them has a key not above the
        // previous driving row's (or NULL).
        if (!FKeyed || !DrivingKeyPassedRun(leftDrives)) {
          if (FHasRunStart) {
            scanned->Rows()->GotoBookmark(FRunStart);
          } else {
            scanned->First();
          }
        }
      } else {
        scanned->Next();
      }
    }
    firstPass = false;
    if (FKeyed) CompareKeys();
    if (!finished()) {
      if ((!FKeyed || FLastComparison == crEqual) && ResidualOnHolds()) {
        if (FKeyed && FMatches == 0) {
          scanned->Rows()->GetBookmark(FRunStart);
          FHasRunStart = true;
        }
        ++FMatches;
        return;
      }
      if (FKeyed && FIsInner && FLastComparison == crGreater) {
        scanned->Rows()->GetBookmark(FRunStart);
        FHasRunStart = true;
      }
    } else if (FMatches == 0) {
      if (FKind == jtLeft) {
        FRightPadded = true;
        return;
      }
      if (FKind == jtRight) {
        FLeftPadded = true;
        return;
      }
      if (FLeft->Eof()) FAtEnd = true;
    }
  }
}

bool TKDXAOJoin::SeekDrivingKey(bool LeftDrives, TKDXAONode& Scanned) {
  ReadDrivingKey(LeftDrives, FNextKey);
  for (const TKDXVariant& part : FNextKey)
    if (part.IsNull()) return false;
  Scanned.Rows()->SeekKey(FNextKey);
  return true;
}

// Each driving row, in its order, pairs with the rows its seek finds, in
// the index's order, as the merge pairs it with its run of equal keys; a
// row the seek finds is still compared, as the merge compares it.
void TKDXAOJoin::NextSeek() {
  const bool leftDrives = FKind != jtRight;
  TKDXAONode& driving = leftDrives ? *FLeft : *FRight;
  TKDXAONode& scanned = leftDrives ? *FRight : *FLeft;
  for (;;) {
    if (FSeekStep == ssStepDriving) {
      driving.Next();
      FSeekStep = ssSeek;
    }
    bool found = true;
    if (FSeekStep == ssSeek) {
      if (driving.Eof()) {
        FAtEnd = true;
        return;
      }
      FMatches = 0;
      found = SeekDrivingKey(leftDrives, scanned);
    } else {
      scanned.Next();
    }
    FSeekStep = ssStepScanned;
    if (found && !scanned.Eof()) {
      CompareKeys();
      if (FLastComparison == crEqual && ResidualOnHolds()) {
        ++FMatches;
        return;
      }
      continue;
    }
    FSeekStep = ssStepDriving;
    if (FMatches == 0 && FKind != jtInner) {
      (leftDrives ? FRightPadded : FLeftPadded) = true;
      return;
    }
  }
}

// FULL pairs each left row with the right rows of its key group, marking
// the right rows that found a partner; a left row without partner is
// produced alone when the group ends for it, and the group's unmarked right
// rows after the last left row of that key. Only one group's marks are kept.
void TKDXAOJoin::NextFull() {
  for (;;) {
    if (FFullState == fsMerge) {
      if (FMoveLeft) FLeft->Next();
      if (FMoveRight) FRight->Next();
      FMoveLeft = FMoveRight = false;
      if (FLeft->Eof() && FRight->Eof()) {
        FAtEnd = true;
        return;
      }
      CompareKeys();
      if (FLeft->Eof() || (!FRight->Eof() && (FLastComparison == crGreater || FLastComparison == crRightNull))) {
        FLeftPadded = true;
        FMoveRight = true;
        return;
      }
      if (FRight->Eof() || FLastComparison != crEqual) {
        FRightPadded = true;
        FMoveLeft = true;
        return;
      }
      FRight->Rows()->GetBookmark(FRunStart);
      FGroupMatched.clear();
      FGroupPos = 0;
      FLeftPaired = false;
      FFullState = fsPairing;
      continue;
    }
    if (FMoveRight) {
      FRight->Next();
      ++FGroupPos;
      FMoveRight = false;
    }
    if (FFullState == fsPairing) {
      bool inGroup = false;
      if (!FRight->Eof()) {
        CompareKeys();
        inGroup = FLastComparison == crEqual;
      }
      if (inGroup) {
        if (static_cast<int32_t>(FGroupMatched.size()) <= FGroupPos) FGroupMatched.push_back(false);
        FMoveRight = true;
        if (ResidualOnHolds()) {
          FGroupMatched[FGroupPos] = true;
          FLeftPaired = true;
          return;
        }
        continue;
      }
      if (!FLeftPaired) {
        FLeftPaired = true;
        FLeftPadded = false;
        FRightPadded = true;
        return;
      }
      // The next left row pairs with the same group when its key is equal.
      FLeft->Next();
      FRight->Rows()->GotoBookmark(FRunStart);
      FGroupPos = 0;
      FLeftPaired = false;
      CompareKeys();
      if (FLeft->Eof() || FLastComparison != crEqual) FFullState = fsRightRest;
      continue;
    }
    // fsRightRest: the group's right rows that found no partner.
    while (FGroupPos < static_cast<int32_t>(FGroupMatched.size()) && FGroupMatched[FGroupPos]) {
      FRight->Next();
      ++FGroupPos;
    }
    if (FGroupPos < static_cast<int32_t>(FGroupMatched.size())) {
      FLeftPadded = true;
      FRightPadded = false;
      FMoveRight = true;
      return;
    }
    FFullState = fsMerge;
  }
}

bool TKDXAOJoin::InternalEof() { return FAtEnd || (FLeft->Eof() && FRight->Eof()); }

int64_t TKDXAOJoin::InternalRecordCount() {
  if (FMaterialised) return FRows->RecordCount();
  return FIsCross ? FLeft->RecordCount() * FRight->RecordCount() : 0;
}

}  // namespace orrivane
