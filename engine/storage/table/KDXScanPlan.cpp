// Scan planning: index conditions from expressions, their intersection and
// the choice of the start and stop conditions.
#include <algorithm>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/storage/page/KDXPageManager.h"
#include "engine/storage/table/KDXCursor.h"
#include "engine/storage/table/KDXRecordBuffer.h"
#include "engine/storage/table/KDXScan.h"
#include "engine/storage/table/KDXTableData.h"
#include "engine/storage/table/KDXTableHooks.h"

namespace orrivane {

namespace {

// Index conditions carry an index and no expression of their own; a key condition is one of them
// with a code other than sccNone.
bool IsIndexCondition(const TKDXScanSearchCondition& C) { return !C.Expression && C.IndexID >= 0; }
bool IsKeyCondition(const TKDXScanSearchCondition& C) { return IsIndexCondition(C) && C.ConditionCode != sccNone; }

// Gives -1, 0 or 1, which picks the letter within a table cell.
int32_t Sign(int32_t Value) { return (Value > 0) - (Value < 0); }

// Outcomes by A's code (rows), B's code (columns) and the sign of A's key
// compared with B's (below, equal, above). Letters: N contradiction, A keep
// A, B take B, L longer, S shorter, E longer and equal, H both; lower-case
// letters depend on the key field counts (see Resolve).
constexpr const char* MergeTable[5][5] = {
    {"NLN", "ANN", "NNA", "AaN", "NaA"},
    {"NNB", "ASB", "NNH", "AAB", "NnH"},
    {"BNN", "HNN", "BSA", "HnN", "BAA"},
    {"NbB", "AHB", "NmH", "ALB", "NeH"},
    {"BbN", "HmN", "BBA", "HeN", "BLA"},
};

// Upper-case letters map directly; each lower-case one applies only for some key field counts,
// else both conditions stay. For 'a' with NA 2 and NB 1, A has the most fields and is kept; with
// NA 1 and NB 2 both stay.
TKDXMergeOutcome Resolve(char Cell, int32_t NA, int32_t NB) {
  const int32_t nmin = std::min(NA, NB), nmax = std::max(NA, NB);
  switch (Cell) {
    case 'N': return mgContradiction;
    case 'A': return mgKeepA;
    case 'B': return mgTakeB;
    case 'L': return mgLonger;
    case 'S': return mgShorter;
    case 'E': return mgLongerEqual;
    case 'a': return NA == nmax ? mgKeepA : mgBoth;
    case 'b': return NB == nmax ? mgTakeB : mgBoth;
    case 'n': return NA == nmin ? mgContradiction : mgBoth;
    case 'm': return NB == nmin ? mgContradiction : mgBoth;
    case 'e': return NA == NB ? mgLongerEqual : mgBoth;
    default: return mgBoth;
  }
}

// Applies MergeOutcome to A; false on a contradiction. Absorbed tells
// whether B is now answered by A.
bool MergeConditions(TKDXIndex& Index, TKDXScanSearchCondition& A, const TKDXScanSearchCondition& B, bool& Absorbed) {
  // Keys are compared over the shorter count: A key (1) and B key (1, 5) give rc 0.
  const int32_t nmin = std::min(A.KeyFieldCount, B.KeyFieldCount);
  const int32_t rc = Sign(Index.CompareKeys(A.KeyBuffer, B.KeyBuffer, nmin));
  const TKDXMergeOutcome outcome = MergeOutcome(A.ConditionCode, B.ConditionCode, rc, A.KeyFieldCount,
                                                B.KeyFieldCount);
  // Every outcome except mgBoth absorbs B, a contradiction included, though the caller stops
  // there.
  Absorbed = outcome != mgBoth;
  switch (outcome) {
    case mgContradiction: return false;
    case mgTakeB: A.Assign(B); break;
    case mgLonger:
    case mgLongerEqual:
      if (B.KeyFieldCount > A.KeyFieldCount) A.Assign(B);
      // With equal counts A keeps its own content; mgLongerEqual also turns the kept condition
      // into an equality.
      if (outcome == mgLongerEqual) A.ConditionCode = sccEqual;
      break;
    case mgShorter:
      if (B.KeyFieldCount < A.KeyFieldCount) A.Assign(B);
      break;
    default: break;
  }
  return true;
}

// Equal means same index, the same code other than sccNone, the same key field count, and keys
// equal over that count.
bool SameCondition(TKDXIndex& Index, const TKDXScanSearchCondition& A, const TKDXScanSearchCondition& B) {
  return A.IndexID == B.IndexID && A.ConditionCode != sccNone && A.ConditionCode == B.ConditionCode &&
         A.KeyFieldCount == B.KeyFieldCount && Index.CompareKeys(A.KeyBuffer, B.KeyBuffer, A.KeyFieldCount) == 0;
}

// Codes that bound a range from below / from above in index order (an
// equality bounds both ways).
bool BoundsBelow(uint8_t Code) { return Code == sccEqual || Code == sccAbove || Code == sccAtOrAbove; }
bool BoundsAbove(uint8_t Code) { return Code == sccEqual || Code == sccBelow || Code == sccAtOrBelow; }

// For two conditions on one index: whether the first is the lower bound;
// false in Valid when the two cannot bound one range from both sides (then
// the range could only be read by one of them).
bool FirstIsLower(TKDXIndex& Index, const TKDXScanSearchCondition& First, const TKDXScanSearchCondition& Second,
                  bool& Valid) {
  bool firstLower;
  // A negative range direction of First makes it the lower bound, a positive one the upper; at
  // zero Second's code decides, First being lower when Second cannot bound from below or is an
  // equality.
  const int32_t direction = Index.GetRangeDirection(First);
  if (direction < 0)
    firstLower = true;
  else if (direction > 0)
    firstLower = false;
  else
    firstLower = !BoundsBelow(Second.ConditionCode) || Second.ConditionCode == sccEqual;
  const TKDXScanSearchCondition& lower = firstLower ? First : Second;
  const TKDXScanSearchCondition& upper = firstLower ? Second : First;
  // Both must bound the way they are read: two sccBelow conditions never form a pair, since the
  // one taken as lower bounds nothing below.
  Valid = BoundsBelow(lower.ConditionCode) && BoundsAbove(upper.ConditionCode);
  // An equality read as one bound loses its other side; that side is
  // answered by the other condition only when both keys agree over the
  // shorter one (key = (1) with key < (1, 5)), not with key > (0, 2).
  if (Valid && (First.ConditionCode == sccEqual || Second.ConditionCode == sccEqual))
    Valid = Index.CompareKeys(First.KeyBuffer, Second.KeyBuffer,
                              std::min(First.KeyFieldCount, Second.KeyFieldCount)) == 0;
  return firstLower;
}

// Plans one ChooseConditions call; sizes and the record count are read once at construction, and
// QuickChoice runs before CostChoice.
class TChooser {
 public:
  // Without a page manager the page data size is 0: PerPage then divides by 1 and CostChoice never
  // compares with a full scan.
  TChooser(TKDXTableData& Table, TKDXCursor& Cursor, TKDXScanSearchConditionArray& Conditions)
      : FTable(Table), FCursor(Cursor), FConditions(Conditions),
        FPageDataSize(Table.PageManager ? Table.PageManager->DataSize() : 0),
        FStoredRecordSize(Table.FieldManager->FieldDefs.GetStoredRecordSize()),
        FRecordCount(static_cast<double>(Table.RecordManager->RecordCount)) {}

  // Takes at once the first single-field equality on a unique, primary or autoincrement-led index,
  // as a start with no stop; failing that, the only key condition when it lies on the cursor's
  // index. On false Choice is left as it was.
  bool QuickChoice(TKDXScanChoice& Choice) {
    int32_t indexConditions = 0, last = -1;
    for (int32_t i = 0; i < FConditions.Count(); ++i) {
      const TKDXScanSearchCondition& c = FConditions[i];
      if (!IsKeyCondition(c)) continue;
      ++indexConditions;
      last = i;
      if (c.ConditionCode != sccEqual || c.KeyFieldCount != 1) continue;
      const TKDXIndexDef* def = FindDef(c.IndexID);
      if (!def || def->GetColumnCount() == 0) continue;
      const TKDXFieldDef* first = FTable.FieldManager->FieldDefs.FindFieldByName(def->GetColumn(0).FieldName);
      // A first column not found among the field definitions leaves only Unique and Primary to
      // decide.
      if (def->Unique || def->Primary || (first && IsAutoincAdvancedType(first->AdvancedType()))) {
        Choice.Start = i;
        return true;
      }
    }
    // last is the last key condition seen, which with one key condition is that one.
    if (indexConditions == 1 && FConditions[last].IndexID == FCursor.IndexID) {
      Choice.Start = last;
      return true;
    }
    return false;
  }

  // best starts at the record count, so a condition wins only with a lower cost; an adjacent key
  // condition on the same index is tried as its pair.
  void CostChoice(TKDXScanChoice& Choice, bool Forward) {
    double best = FRecordCount;
    bool chosen = false, firstLower = true;
    int32_t i = 0;
    while (i < FConditions.Count()) {
      if (!IsKeyCondition(FConditions[i])) {
        ++i;
        continue;
      }
      int32_t j = i;
      bool lower = true, valid = false;
      if (i + 1 < FConditions.Count() && IsKeyCondition(FConditions[i + 1]) &&
          FConditions[i + 1].IndexID == FConditions[i].IndexID) {
        lower = FirstIsLower(Index(i), FConditions[i], FConditions[i + 1], valid);
        // Only a valid pair uses both; otherwise the next condition is tried on its own in the
        // next round.
        if (valid) j = i + 1;
      }
      const double cost = EstimateCost(i, j);
      if (cost < best) {
        best = cost;
        chosen = true;
        firstLower = lower;
        Choice.Start = i;
        Choice.Stop = j == i ? -1 : j;
      }
      i = j + 1;
    }
    // A full scan cheaper than the best condition clears the choice, so the scan reads without
    // start or stop.
    if (chosen && FPageDataSize != 0 && FullScanCost() < best) {
      Choice = TKDXScanChoice();
      return;
    }
    // The pair is ordered by direction: forward starts at the lower bound and stops at the upper,
    // backward the reverse. With lower 3 and upper 4, backward gives Start 4 and Stop 3.
    if (Choice.Stop != -1) {
      const int32_t lowerNo = firstLower ? Choice.Start : Choice.Stop;
      const int32_t upperNo = firstLower ? Choice.Stop : Choice.Start;
      Choice.Start = Forward ? lowerNo : upperNo;
      Choice.Stop = Forward ? upperNo : lowerNo;
    }
  }

 private:
  const TKDXIndexDef* FindDef(int32_t IndexID) const {
    return static_cast<const TKDXIndexDef*>(FTable.IndexManager->IndexDefs.FindByID(IndexID));
  }
  // 20058 is thrown when the condition's index has no definition, before the index manager is
  // asked for it.
  TKDXIndex& Index(int32_t ConditionNo) {
    const int32_t id = FConditions[ConditionNo].IndexID;
    if (!FindDef(id)) throw EKDXException(20058, "Pointer is nil");
    return FTable.IndexManager->GetIndex(id);
  }
  // Pages that Count items of Size bytes fill: 1000 entries of 20 bytes on 4000-byte pages give 5.
  double PerPage(double Count, double Size) const { return Count * Size / std::max<int32_t>(FPageDataSize, 1); }

  // Index pages for the estimated range, plus record pages when records must still be tested or
  // the cursor follows another index, plus one more index pass for that other order. With 1000
  // records, entries of 20, records of 200 and 4000-byte pages: 5, then 55, then 60.
  double EstimateCost(int32_t I, int32_t J) {
    TKDXIndex& index = Index(I);
    const double count = static_cast<double>(index.EstimateRangeCount(
        FCursor.SessionID(), FConditions[I], FTable.RecordManager->RecordCount, FConditions[J]));
    const double entry = index.GetEntrySize();
    double cost = PerPage(count, entry);
    bool needsRecords;
    {
      // The pair's nodes are set aside only for this check, so that comparisons the range answers
      // do not count as a further test; they return at the end of the block.
      TKDXDetachedNodes detached(FConditions, I, J);
      needsRecords = NeedsRecordCheck(FConditions, I, J, static_cast<bool>(FCursor.OnFilterRecord));
    }
    const bool otherOrder = FCursor.IndexID != -1 && FCursor.IndexID != FConditions[I].IndexID;
    if (needsRecords || otherOrder) cost += PerPage(count, FStoredRecordSize);
    if (otherOrder) cost += PerPage(count, entry);
    return cost;
  }

  double FullScanCost() const {
    const double remaining =
        FRecordCount -
        static_cast<double>(FTable.RecordManager->GetApproxRecNo(FCursor.SessionID(), FCursor.CurrentRecordID));
    // When the approximate number is 0, as with the base record manager, remaining is every
    // record. Without a cursor index it is counted in record pages, with one as a record count.
    return FCursor.IndexID == -1 ? PerPage(remaining, FStoredRecordSize) : remaining;
  }

  TKDXTableData& FTable;
  TKDXCursor& FCursor;
  TKDXScanSearchConditionArray& FConditions;
  int32_t FPageDataSize;
  int32_t FStoredRecordSize;
  double FRecordCount;
};

}  // namespace

// ---- the expression side of the condition array ----

void CollectIndexConditions(TKDXScanSearchConditionArray& Conditions, const TKDXIndexDefs& IndexDefs,
                            int32_t SessionID) {
  // Collected first since the hooks grow Conditions while they run; this list stays as it was
  // before them.
  std::vector<TKDXExpression*> expressions;
  for (int32_t i = 0; i < Conditions.Count(); ++i)
    if (Conditions[i].Expression) expressions.push_back(Conditions[i].Expression);
  if (expressions.empty()) return;
  for (TKDXExpression* expression : expressions)
    ExpressionHooks().CollectIndexConditions(*expression, IndexDefs, Conditions, SessionID);
  // Every condition without an expression is offered for extension, older ones included; an
  // unknown index is skipped.
  for (int32_t i = 0; i < Conditions.Count(); ++i) {
    if (Conditions[i].Expression) continue;
    const auto* def = static_cast<const TKDXIndexDef*>(IndexDefs.FindByID(Conditions[i].IndexID));
    if (def) ExtendCondition(Conditions, i, *def, expressions);
  }
}

void ExtendCondition(TKDXScanSearchConditionArray& Conditions, int32_t Index, const TKDXIndexDef& IndexDef,
                     const std::vector<TKDXExpression*>& Expressions) {
  // A one-column index has no further key column to add.
  if (IndexDef.GetColumnCount() < 2) return;
  TKDXScanSearchCondition& condition = Conditions[Index];
  // After each success the pass restarts at the first expression; it ends once a full pass adds
  // nothing.
  for (bool extended = true; extended;) {
    extended = false;
    for (TKDXExpression* expression : Expressions)
      if (ExpressionHooks().ExtendIndexCondition(*expression, condition, IndexDef)) {
        extended = true;
        break;
      }
  }
}

TKDXDetachedNodes::TKDXDetachedNodes() = default;

// Reattach clears the list, so an earlier call to it leaves nothing for the destructor.
TKDXDetachedNodes::~TKDXDetachedNodes() { Reattach(); }

TKDXDetachedNodes::TKDXDetachedNodes(TKDXScanSearchConditionArray& Conditions, int32_t First, int32_t Second) {
  std::vector<TKDXExpression*> done;
  try {
    for (int32_t i = 0; i < Conditions.Count(); ++i) {
      TKDXExpression* expression = Conditions[i].Expression;
      // Each expression is asked once, even when several conditions share it.
      if (!expression || std::find(done.begin(), done.end(), expression) != done.end()) continue;
      done.push_back(expression);
      FSetAside.push_back(ExpressionHooks().SetAsideUsedConditions(*expression, Conditions, First, Second));
    }
  } catch (...) {
    Reattach();
    throw;
  }
}

void TKDXDetachedNodes::Reattach() {
  // In the order taken, so that each expression gets its parts back as it had them.
  for (auto& setAside : FSetAside) setAside.reset();
  FSetAside.clear();
}

// ---- merging ----

TKDXMergeOutcome MergeOutcome(uint8_t CodeA, uint8_t CodeB, int32_t Rc, int32_t NA, int32_t NB) {
  // Codes outside sccEqual..sccAtOrAbove never merge. Code minus 1 picks row and column and
  // Sign(Rc) + 1 the letter: two equalities with equal keys give 'L', with different keys a
  // contradiction.
  if (CodeA < sccEqual || CodeA > sccAtOrAbove || CodeB < sccEqual || CodeB > sccAtOrAbove) return mgBoth;
  return Resolve(MergeTable[CodeA - 1][CodeB - 1][Sign(Rc) + 1], NA, NB);
}

bool Combinable(const TKDXScanSearchCondition& A, const TKDXScanSearchCondition& B) {
  auto strict = [](uint8_t Code) { return Code == sccBelow || Code == sccAbove; };
  // key = (1, 5) with key < (1) may merge; key = (1) with key < (1, 5) may not, and both stay.
  if (A.ConditionCode == sccEqual && strict(B.ConditionCode)) return A.KeyFieldCount >= B.KeyFieldCount;
  if (B.ConditionCode == sccEqual && strict(A.ConditionCode)) return B.KeyFieldCount >= A.KeyFieldCount;
  return true;
}

void MergeIndexConditions(TKDXBaseIndexManager& IndexManager, TKDXScanSearchConditionArray& Conditions,
                          bool& Contradiction) {
  Contradiction = false;
  // Indexes in order of first appearance, so the merged array groups conditions by index in that
  // order.
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < Conditions.Count(); ++i)
    if (IsIndexCondition(Conditions[i]) && std::find(ids.begin(), ids.end(), Conditions[i].IndexID) == ids.end())
      ids.push_back(Conditions[i].IndexID);
  TKDXScanSearchConditionArray merged;
  for (int32_t id : ids) {
    TKDXIndex& index = IndexManager.GetIndex(id);
    for (int32_t b = 0; b < Conditions.Count(); ++b) {
      const TKDXScanSearchCondition& B = Conditions[b];
      if (!IsIndexCondition(B) || B.IndexID != id) continue;
      bool absorbed = false;
      // B may merge into several earlier conditions of its index and is added only when none
      // absorbs it; a B with code sccNone is never merged, only added.
      for (int32_t a = 0; B.ConditionCode != sccNone && a < merged.Count(); ++a) {
        TKDXScanSearchCondition& A = merged[a];
        if (A.IndexID != id || A.ConditionCode == sccNone || !Combinable(A, B)) continue;
        bool taken = false;
        if (!MergeConditions(index, A, B, taken)) {
          Contradiction = true;
          // Returning before the final move leaves Conditions untouched.
          return;
        }
        absorbed = absorbed || taken;
      }
      if (!absorbed) merged.Add(B);
    }
  }
  // Of equal conditions the last one stays.
  for (int32_t i = 0; i < merged.Count() && merged.Count() > 1;) {
    bool equal = false;
    for (int32_t j = 0; j < merged.Count() && !equal; ++j)
      equal = j != i && SameCondition(IndexManager.GetIndex(merged[i].IndexID), merged[i], merged[j]);
    // After a deletion i stays, since the next condition has moved into its place.
    if (equal)
      merged.Delete(i);
    else
      ++i;
  }
  // Conditions with expressions follow the index conditions in their original order.
  for (int32_t i = 0; i < Conditions.Count(); ++i)
    if (!IsIndexCondition(Conditions[i])) merged.Add(Conditions[i]);
  Conditions = std::move(merged);
}

// ---- choosing ----

TKDXScanChoice ChooseConditions(TKDXTableData& Table, TKDXCursor& Cursor, TKDXScanSearchConditionArray& Conditions,
                                bool Forward) {
  TKDXScanChoice choice;
  if (Conditions.Count() == 0) return choice;
  TChooser chooser(Table, Cursor, Conditions);
  if (!chooser.QuickChoice(choice)) chooser.CostChoice(choice, Forward);
  return choice;
}

bool NeedsRecordCheck(TKDXScanSearchConditionArray& Conditions, int32_t Start, int32_t Stop, bool HasFilterCallback) {
  if (HasFilterCallback) return true;
  for (int32_t i = 0; i < Conditions.Count(); ++i) {
    if (i == Start || i == Stop) continue;
    const TKDXScanSearchCondition& c = Conditions[i];
    // Only conditions other than start and stop count; index candidates and expressions the hook
    // reports empty need no test.
    if (c.IsIndexCandidate) continue;
    if (c.Expression && ExpressionHooks().IsEmptyCondition(*c.Expression)) continue;
    return true;
  }
  return false;
}

// ---- scratch helpers ----

TKDXMemBlock ScanScratchBuffer(const TKDXCursor& Cursor) {
  // At least the data size plus the record buffer trailer, even when RecordBufferSize is smaller.
  return TKDXMemBlock(std::max(Cursor.RecordBufferSize, Cursor.RecordDataSize + RecordBufferTrailerSize), true);
}

// The cursor's own buffer pointer is kept for the destructor, which puts it back; Buffer must stay
// alive while the swap does.
TKDXCursorBufferSwap::TKDXCursorBufferSwap(TKDXCursor& Cursor, uint8_t* Buffer)
    : FCursor(Cursor), FOwn(Cursor.CurrentRecordBuffer) {
  Cursor.CurrentRecordBuffer = Buffer;
}

TKDXCursorBufferSwap::~TKDXCursorBufferSwap() { FCursor.CurrentRecordBuffer = FOwn; }

}  // namespace orrivane
