// Scan planning: index conditions from expressions, their intersection and
// the choice of the start and stop conditions.
#include <algorithm>
#include <cstring>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/storage/page/KDXPageManager.h"
#include "engine/storage/table/cursor/KDXCursor.h"
#include "engine/storage/table/record/KDXRecordBuffer.h"
#include "engine/storage/table/scan/KDXScan.h"
#include "engine/storage/table/data/KDXTableData.h"
#include "engine/storage/table/data/KDXTableHooks.h"

namespace orrivane {

namespace {

bool IsIndexCondition(const TKDXScanSearchCondition& C) { return C.IndexID() >= 0; }
bool IsKeyCondition(const TKDXScanSearchCondition& C) { return IsIndexCondition(C) && C.ConditionCode() != sccNone; }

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
// MergeOutcome for conditions A and B on Index, their keys compared.
TKDXMergeOutcome OutcomeOf(TKDXIndex& Index, const TKDXScanSearchCondition& A, const TKDXScanSearchCondition& B) {
  const int32_t nmin = std::min(A.KeyFieldCount(), B.KeyFieldCount());
  const int32_t rc = Sign(Index.CompareKeys(A.KeyBuffer(), B.KeyBuffer(), nmin));
  return MergeOutcome(A.ConditionCode(), B.ConditionCode(), rc, A.KeyFieldCount(), B.KeyFieldCount());
}

bool MergeConditions(TKDXIndex& Index, TKDXScanSearchCondition& A, const TKDXScanSearchCondition& B, bool& Absorbed) {
  const TKDXMergeOutcome outcome = OutcomeOf(Index, A, B);
  Absorbed = outcome != mgBoth;
  switch (outcome) {
    case mgContradiction: return false;
    case mgTakeB: A.Assign(B); break;
    case mgLonger:
    case mgLongerEqual:
      if (B.KeyFieldCount() > A.KeyFieldCount()) A.Assign(B);
      if (outcome == mgLongerEqual) A.SetConditionCode(sccEqual);
      break;
    case mgShorter:
      if (B.KeyFieldCount() < A.KeyFieldCount()) A.Assign(B);
      break;
    default: break;
  }
  return true;
}

bool SameCondition(TKDXIndex& Index, const TKDXScanSearchCondition& A, const TKDXScanSearchCondition& B) {
  return A.IndexID() == B.IndexID() && A.ConditionCode() != sccNone && A.ConditionCode() == B.ConditionCode() &&
         A.KeyFieldCount() == B.KeyFieldCount() && Index.CompareKeys(A.KeyBuffer(), B.KeyBuffer(), A.KeyFieldCount()) == 0;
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
  const int32_t direction = Index.GetRangeDirection(First);
  if (direction < 0)
    firstLower = true;
  else if (direction > 0)
    firstLower = false;
  else
    firstLower = !BoundsBelow(Second.ConditionCode()) || Second.ConditionCode() == sccEqual;
  const TKDXScanSearchCondition& lower = firstLower ? First : Second;
  const TKDXScanSearchCondition& upper = firstLower ? Second : First;
  Valid = BoundsBelow(lower.ConditionCode()) && BoundsAbove(upper.ConditionCode());
  // An equality read as one bound loses its other side; that side is
  // answered by the other condition only when both keys agree over the
  // shorter one (key = (1) with key < (1, 5)), not with key > (0, 2).
  if (Valid && (First.ConditionCode() == sccEqual || Second.ConditionCode() == sccEqual))
    Valid = Index.CompareKeys(First.KeyBuffer(), Second.KeyBuffer(),
                              std::min(First.KeyFieldCount(), Second.KeyFieldCount())) == 0;
  return firstLower;
}

// The pair of conditions First and Second bounding one range as start and
// stop of a scan in the direction given.
TKDXScanChoice BoundsInOrder(int32_t First, int32_t Second, bool FirstLower, bool Forward) {
  const int32_t lowerNo = FirstLower ? First : Second;
  const int32_t upperNo = FirstLower ? Second : First;
  return Forward ? TKDXScanChoice{lowerNo, upperNo} : TKDXScanChoice{upperNo, lowerNo};
}

class TChooser {
 public:
  TChooser(TKDXTableData& Table, TKDXCursor& Cursor, TKDXScanSearchConditionArray& Conditions,
           const TKDXScanFilters& Filters)
      : FTable(Table), FCursor(Cursor), FConditions(Conditions), FFilters(Filters),
        FPageDataSize(Table.PageManager() ? Table.PageManager()->DataSize() : 0),
        FStoredRecordSize(Table.FieldManager()->FieldDefs().GetStoredRecordSize()),
        FRecordCount(static_cast<double>(Table.RecordManager()->RecordCount())) {}

  bool QuickChoice(TKDXScanChoice& Choice, bool Forward) {
    int32_t indexConditions = 0, first = -1, last = -1;
    for (int32_t i = 0; i < FConditions.Count(); ++i) {
      const TKDXScanSearchCondition& c = FConditions[i];
      if (!IsKeyCondition(c)) continue;
      ++indexConditions;
      if (first == -1) first = i;
      last = i;
      if (c.ConditionCode() != sccEqual || c.KeyFieldCount() != 1) continue;
      const TKDXIndexDef* def = FindDef(c.IndexID());
      if (!def || def->GetColumnCount() == 0) continue;
      const TKDXFieldDef* first = FTable.FieldManager()->FieldDefs().FindFieldByName(def->GetColumn(0).FieldName);
      if (def->Unique() || def->Primary() || (first && IsAutoincAdvancedType(first->AdvancedType()))) {
        Choice.Start = i;
        return true;
      }
    }
    if (indexConditions == 1 && FConditions[last].IndexID() == FCursor.IndexID()) {
      Choice.Start = last;
      return true;
    }
    // Two bounds of one range on the cursor's own index (a key range): no
    // scan in that index's order reads fewer entries, so no estimate is
    // needed to choose it.
    if (indexConditions == 2 && last == first + 1 && FConditions[first].IndexID() == FCursor.IndexID() &&
        FConditions[last].IndexID() == FCursor.IndexID()) {
      bool valid = false;
      const bool firstLower = FirstIsLower(Index(first), FConditions[first], FConditions[last], valid);
      if (valid) {
        Choice = BoundsInOrder(first, last, firstLower, Forward);
        return true;
      }
    }
    return false;
  }

  void CostChoice(TKDXScanChoice& Choice, bool Forward, TKDXChosenSeeks* Seeks) {
    double best = FRecordCount;
    bool chosen = false, firstLower = true;
    TKDXRangeSought chosenSought;
    int32_t chosenLower = -1, chosenUpper = -1;
    int32_t i = 0;
    while (i < FConditions.Count()) {
      if (!IsKeyCondition(FConditions[i])) {
        ++i;
        continue;
      }
      int32_t j = i;
      bool lower = true, valid = false;
      if (i + 1 < FConditions.Count() && IsKeyCondition(FConditions[i + 1]) &&
          FConditions[i + 1].IndexID() == FConditions[i].IndexID()) {
        lower = FirstIsLower(Index(i), FConditions[i], FConditions[i + 1], valid);
        if (valid) j = i + 1;
      }
      TKDXRangeSought sought;
      const double cost = EstimateCost(i, j, Seeks ? &sought : nullptr);
      if (cost < best) {
        best = cost;
        chosen = true;
        firstLower = lower;
        Choice.Start = i;
        Choice.Stop = j == i ? -1 : j;
        chosenSought = std::move(sought);
        chosenLower = chosenSought.LowerIsFirst ? i : j;
        chosenUpper = chosenSought.LowerIsFirst ? j : i;
      }
      i = j + 1;
    }
    if (chosen && FPageDataSize != 0 && FullScanCost() < best) {
      Choice = TKDXScanChoice();
      return;
    }
    if (Choice.Stop != -1) Choice = BoundsInOrder(Choice.Start, Choice.Stop, firstLower, Forward);
    if (chosen && Seeks) TakeSeeks(Choice, Forward, chosenSought, chosenLower, chosenUpper, *Seeks);
  }

 private:
  const TKDXIndexDef* FindDef(int32_t IndexID) const {
    return static_cast<const TKDXIndexDef*>(FTable.IndexManager()->IndexDefs().FindByID(IndexID));
  }
  TKDXIndex& Index(int32_t ConditionNo) {
    const int32_t id = FConditions[ConditionNo].IndexID();
    if (!FindDef(id)) throw EKDXException(20058, "Pointer is nil");
    return FTable.IndexManager()->GetIndex(id);
  }
  double PerPage(double Count, double Size) const { return Count * Size / std::max<int32_t>(FPageDataSize, 1); }

  // A scan forward seeks its start forward and its end backward; a scan
  // backward the other way round. The estimate's seek of a bound serves
  // where it is that seek.
  static void TakeSeeks(const TKDXScanChoice& Choice, bool Forward, TKDXRangeSought& Sought, int32_t LowerNo,
                        int32_t UpperNo, TKDXChosenSeeks& Seeks) {
    const int32_t endNo = Choice.Stop == -1 ? Choice.Start : Choice.Stop;
    std::optional<TKDXKeyPath>& startSeek = Forward ? Sought.Low : Sought.High;
    std::optional<TKDXKeyPath>& endSeek = Forward ? Sought.High : Sought.Low;
    if (Choice.Start == (Forward ? LowerNo : UpperNo)) Seeks.Start = std::move(startSeek);
    if (endNo == (Forward ? UpperNo : LowerNo)) Seeks.End = std::move(endSeek);
  }

  double EstimateCost(int32_t I, int32_t J, TKDXRangeSought* Sought) {
    TKDXIndex& index = Index(I);
    const double count = static_cast<double>(index.EstimateRangeCount(
        FCursor.SessionID(), FConditions[I], FTable.RecordManager()->RecordCount(), FConditions[J], Sought));
    const double entry = index.GetEntrySize();
    double cost = PerPage(count, entry);
    const bool needsRecords =
        NeedsRecordCheck(FConditions, I, J == I ? -1 : J, FFilters, static_cast<bool>(FCursor.OnFilterRecord()));
    const bool otherOrder = FCursor.IndexID() != -1 && FCursor.IndexID() != FConditions[I].IndexID();
    if (needsRecords || otherOrder) cost += PerPage(count, FStoredRecordSize);
    if (otherOrder) cost += PerPage(count, entry);
    return cost;
  }

  double FullScanCost() const {
    const double remaining = FRecordCount - static_cast<double>(FTable.RecordManager()->GetApproxRecNo(
                                                FCursor.SessionID(), FCursor.CurrentRecordID()));
    return FCursor.IndexID() == -1 ? PerPage(remaining, FStoredRecordSize) : remaining;
  }

  TKDXTableData& FTable;
  TKDXCursor& FCursor;
  TKDXScanSearchConditionArray& FConditions;
  const TKDXScanFilters& FFilters;
  int32_t FPageDataSize;
  int32_t FStoredRecordSize;
  double FRecordCount;
};

}  // namespace

// ---- the compiled filters of a scan ----

namespace {

bool CompiledForIndexes(const TKDXCompiledFilter& Filter, const TKDXIndexDefs& IndexDefs) {
  if (static_cast<int32_t>(Filter.IndexIDs.size()) != IndexDefs.GetCount()) return false;
  for (int32_t i = 0; i < IndexDefs.GetCount(); ++i)
    if (Filter.IndexIDs[static_cast<size_t>(i)] != IndexDefs.GetIndexDef(i)->ObjectID()) return false;
  return true;
}

// The first extension of Filters for column Position of index IndexID.
const TKDXKeyExtension* FindExtension(const TKDXScanFilters& Filters, int32_t IndexID, int32_t Position,
                                      int32_t& FilterNo) {
  for (FilterNo = 0; FilterNo < static_cast<int32_t>(Filters.size()); ++FilterNo) {
    if (!Filters[FilterNo]) continue;
    for (const TKDXKeyExtension& extension : Filters[FilterNo]->Extensions)
      if (extension.IndexID == IndexID && extension.ColumnPosition == Position) return &extension;
  }
  return nullptr;
}

}  // namespace

const TKDXCompiledFilter* CompiledCondition(TKDXScanChoiceCache& Cache, TKDXCompiledSlot& Slot,
                                            TKDXExpression* Expression, TKDXCursor& Cursor,
                                            const TKDXIndexDefs& IndexDefs) {
  if (!Expression) {
    // Asked at every step of a cursor without this condition: an empty slot
    // is left as it is.
    if (Slot.From || Slot.Filter) Slot = TKDXCompiledSlot();
    return nullptr;
  }
  // Values read from outside the table (an enclosing query's row) that are
  // the same as at the last compilation give the same filter, and keep the
  // serial, so that the plan made with it is taken again too; new values
  // that use the indexes as the old ones did are bound into the filter, and
  // keep its shape.
  const bool reusable = Slot.Filter && Slot.From == Expression && CompiledForIndexes(*Slot.Filter, IndexDefs);
  using TRebind = TKDXOuterValues::TRebind;
  TRebind outer = TRebind::Same;
  if (reusable && Slot.Filter->ValuesVary)
    outer = Slot.Filter->OuterValues ? Slot.Filter->OuterValues->Rebind(*Slot.Filter, IndexDefs) : TRebind::Changed;
  if (!reusable || outer == TRebind::Changed) {
    Slot.Filter = ExpressionHooks().CompileFilter(*Expression, Cursor, IndexDefs);
    Slot.From = Expression;
    Slot.Serial = Cache.NextSerial();
    Slot.Compilation = Slot.Serial;
    if (!reusable) Slot.Shape = Cache.NextSerial();
  } else if (outer == TRebind::Rebound) {
    Slot.Serial = Cache.NextSerial();
  }
  return Slot.Filter.get();
}

void AddFilterConditions(TKDXScanSearchConditionArray& Conditions, const TKDXScanFilters& Filters,
                         const TKDXIndexDefs& IndexDefs, TKDXCursor& Cursor) {
  bool any = false;
  for (int32_t no = 0; no < static_cast<int32_t>(Filters.size()); ++no) {
    if (!Filters[no]) continue;
    any = true;
    const TKDXScanSearchConditionArray& own = Filters[no]->Conditions;
    for (int32_t i = 0; i < own.Count(); ++i) {
      Conditions.Add(own[i]);
      Conditions[Conditions.Count() - 1].SetFilterNo(no);
    }
  }
  if (!any) return;
  for (int32_t i = 0; i < Conditions.Count(); ++i) {
    const auto* def = static_cast<const TKDXIndexDef*>(IndexDefs.FindByID(Conditions[i].IndexID()));
    if (def) ExtendCondition(Conditions[i], *def, Filters, Cursor);
  }
}

namespace {

// What of a condition its plan's choice depends on.
bool SameShape(const TKDXScanSearchCondition& A, const TKDXScanSearchCondition& B) {
  return A.IndexID() == B.IndexID() && A.ConditionCode() == B.ConditionCode() &&
         A.KeyFieldCount() == B.KeyFieldCount() && A.IsIndexCandidate() == B.IsIndexCandidate() &&
         A.CaseInsensitive() == B.CaseInsensitive();
}

// Whether Held answers the conjuncts Source does once they are marked
// with filter place FilterNo.
bool SameAnswers(const std::vector<TKDXAnsweredConjunct>& Held, const std::vector<TKDXAnsweredConjunct>& Source,
                 int32_t FilterNo) {
  if (Held.size() != Source.size()) return false;
  for (size_t i = 0; i < Held.size(); ++i)
    if (!(Held[i] == TKDXAnsweredConjunct{FilterNo, Source[i].Conjunct})) return false;
  return true;
}
bool SameAnswers(const TKDXScanSearchCondition& Held, const TKDXScanSearchCondition& Source, int32_t FilterNo) {
  return Held.KeepsNullsOut() == Source.KeepsNullsOut() && SameAnswers(Held.Answers(), Source.Answers(), FilterNo) &&
         SameAnswers(Held.AnswersOnceNullsOut(), Source.AnswersOnceNullsOut(), FilterNo);
}

// Held made again from Source, filter FilterNo's condition, as
// AddFilterConditions makes it: false where it no longer has the shape it
// had; AnswersKept false where it answers other conjuncts now.
bool RefreshCondition(TKDXScanSearchCondition& Held, const TKDXScanSearchCondition& Source, int32_t FilterNo,
                      const TKDXScanFilters& Filters, const TKDXIndexDefs& IndexDefs, TKDXCursor& Cursor,
                      bool& AnswersKept) {
  // Of the shape Source has, Held was lengthened by no key extension
  // before, nor is it now: only the key's bytes are new, in a key of the
  // same size, copied into the block Held owns.
  if (SameShape(Held, Source) && SameAnswers(Held, Source, FilterNo)) {
    if (Held.KeyBuffer() && Source.KeyBuffer() && !Held.KeyBufferNotOwned() && Held.KeySize() == Source.KeySize()) {
      std::memcpy(Held.KeyBuffer(), Source.KeyBuffer(), static_cast<size_t>(Source.KeySize()));
    } else {
      Held.Assign(Source);
      Held.SetFilterNo(FilterNo);
    }
    return true;
  }
  TKDXScanSearchCondition fresh(false);
  fresh.Assign(Source);
  fresh.SetFilterNo(FilterNo);
  const auto* def = static_cast<const TKDXIndexDef*>(IndexDefs.FindByID(fresh.IndexID()));
  if (def) ExtendCondition(fresh, *def, Filters, Cursor);
  if (!SameShape(Held, fresh)) return false;
  AnswersKept = AnswersKept && SameAnswers(Held, fresh, FilterNo);
  Held.Assign(fresh);
  return true;
}

// Brings Plan's conditions to the keys Filters' conditions hold now; false,
// with Plan spoiled, where one no longer has the shape the plan's choice
// was kept for.
bool RefreshPlanValues(TKDXScanPlan& Plan, const TKDXScanFilters& Filters, const TKDXIndexDefs& IndexDefs,
                       TKDXCursor& Cursor) {
  int32_t at = 0;
  bool answersKept = true;
  for (int32_t no = 0; no < static_cast<int32_t>(Filters.size()); ++no) {
    if (!Filters[no]) continue;
    const TKDXScanSearchConditionArray& own = Filters[no]->Conditions;
    for (int32_t i = 0; i < own.Count(); ++i) {
      if (at == Plan.Conditions.Count() ||
          !RefreshCondition(Plan.Conditions[at++], own[i], no, Filters, IndexDefs, Cursor, answersKept))
        return false;
    }
  }
  if (at != Plan.Conditions.Count()) return false;
  if (!answersKept) SettleRecordCheck(Plan, Filters, static_cast<bool>(Cursor.OnFilterRecord()));
  return true;
}

// What merging makes of conditions that were kept apart when their plan
// was made, their keys new since.
enum class THeldMerge : uint8_t {
  Apart,          // none merges: the conditions stay as they are
  Contradiction,  // two contradict each other (a reversed range) and none merges
  Merged,         // some merge into fewer, or two are the same condition
};

// MergeIndexConditions meets the pairs of one index in order, and stops at
// the first contradiction: as long as no pair merges, that is the outcome
// whatever the pair.
THeldMerge MergeOfHeld(TKDXBaseIndexManager& IndexManager, const TKDXScanSearchConditionArray& Conditions) {
  bool contradiction = false, same = false;
  for (int32_t a = 0; a < Conditions.Count(); ++a) {
    const TKDXScanSearchCondition& A = Conditions[a];
    if (!IsKeyCondition(A)) continue;
    for (int32_t b = a + 1; b < Conditions.Count(); ++b) {
      const TKDXScanSearchCondition& B = Conditions[b];
      if (!IsKeyCondition(B) || B.IndexID() != A.IndexID()) continue;
      TKDXIndex& index = IndexManager.GetIndex(A.IndexID());
      same = same || SameCondition(index, A, B);
      if (!Combinable(A, B)) continue;
      const TKDXMergeOutcome outcome = OutcomeOf(index, A, B);
      if (outcome == mgContradiction)
        contradiction = true;
      else if (outcome != mgBoth)
        return THeldMerge::Merged;
    }
  }
  if (contradiction) return THeldMerge::Contradiction;
  return same ? THeldMerge::Merged : THeldMerge::Apart;
}

}  // namespace

bool ChoiceHolds(TKDXBaseIndexManager& IndexManager, const TKDXScanSearchConditionArray& Conditions,
                 TKDXScanChoice Choice, bool Forward) {
  if (Choice.Stop == -1) return true;
  const int32_t first = std::min(Choice.Start, Choice.Stop), second = std::max(Choice.Start, Choice.Stop);
  if (first < 0 || second >= Conditions.Count() || Conditions[first].IndexID() != Conditions[second].IndexID())
    return false;
  bool valid = false;
  const bool firstLower =
      FirstIsLower(IndexManager.GetIndex(Conditions[first].IndexID()), Conditions[first], Conditions[second], valid);
  const TKDXScanChoice held = BoundsInOrder(first, second, firstLower, Forward);
  return valid && held.Start == Choice.Start && held.Stop == Choice.Stop;
}

TKDXScanPlan* ReboundPlan(TKDXTableData& Table, TKDXScanChoiceCache& Cache, const TKDXScanChoiceContext& Context,
                          const TKDXScanFilters& Filters, TKDXCursor& Cursor) {
  TKDXScanPlan* plan = Cache.FindRebound(Context);
  if (!plan) return nullptr;
  // New keys may make two conditions of one index merge (two lower bounds
  // keep the tighter one) or a chosen pair no longer bound one range from
  // both sides: then the plan is made afresh. A reversed range finds no
  // record; the plan is kept for the rows after it. A plan made for a
  // contradiction chose nothing (Start -1): keys that no longer contradict
  // are planned afresh.
  TKDXBaseIndexManager& indexes = *Table.IndexManager();
  THeldMerge merge = THeldMerge::Merged;
  if (RefreshPlanValues(*plan, Filters, indexes.IndexDefs(), Cursor))
    merge = MergeOfHeld(indexes, plan->Conditions);
  plan->Contradiction = merge == THeldMerge::Contradiction;
  if (merge == THeldMerge::Merged ||
      (merge == THeldMerge::Apart &&
       (plan->Choice.Start < 0 || !ChoiceHolds(indexes, plan->Conditions, plan->Choice, Context.Forward)))) {
    Cache.Forget();
    return nullptr;
  }
  Cache.Restamp(Context);
  return plan;
}

void ExtendCondition(TKDXScanSearchCondition& Condition, const TKDXIndexDef& IndexDef, const TKDXScanFilters& Filters,
                     TKDXCursor& Cursor) {
  // A key found without case spans several keys that keep case, each with
  // its own run of later columns: those columns are not in order across it.
  if (IndexDef.GetColumnCount() < 2 || Condition.CaseInsensitive()) return;
  while (Condition.ConditionCode() == sccEqual && Condition.KeyFieldCount() < IndexDef.GetColumnCount()) {
    int32_t filterNo = 0;
    const TKDXKeyExtension* extension = FindExtension(Filters, Condition.IndexID(), Condition.KeyFieldCount(), filterNo);
    if (!extension) return;
    Cursor.SetFieldValue(*extension->Value, extension->FieldNo, true, Condition.KeyBuffer());
    Condition.AddKeyColumn(filterNo, extension->Conjunct);
  }
}

namespace {

void MarkAnswered(std::vector<TKDXConjunctSet>& Skipped, const std::vector<TKDXAnsweredConjunct>& Answers) {
  for (const TKDXAnsweredConjunct& answer : Answers) {
    if (static_cast<int32_t>(Skipped.size()) <= answer.FilterNo) Skipped.resize(static_cast<size_t>(answer.FilterNo) + 1);
    TKDXConjunctSet& set = Skipped[static_cast<size_t>(answer.FilterNo)];
    if (static_cast<int32_t>(set.size()) <= answer.Conjunct) set.resize(static_cast<size_t>(answer.Conjunct) + 1);
    set[static_cast<size_t>(answer.Conjunct)] = true;
  }
}

// Whether condition Other, the far end of Near's range over the same first
// key column, keeps the keys whose first column is NULL out of the range.
bool KeepsNullsOutOf(const TKDXScanSearchCondition& Near, const TKDXScanSearchCondition& Other) {
  return Other.KeepsNullsOut() && Near.IndexID() == Other.IndexID() && Near.KeyFieldCount() == 1 && Other.KeyFieldCount() == 1;
}

}  // namespace

std::vector<TKDXConjunctSet> AnsweredConjuncts(TKDXScanSearchConditionArray& Conditions, int32_t First,
                                               int32_t Second) {
  std::vector<TKDXConjunctSet> skipped;
  auto valid = [&](int32_t Index) { return Index >= 0 && Index < Conditions.Count(); };
  for (int32_t index : {First, Second})
    if (valid(index)) MarkAnswered(skipped, Conditions[index].Answers());
  // A range bounded on both ends holds no NULL key when either end keeps
  // them out: the other end's comparison is then answered too.
  if (valid(First) && valid(Second) && First != Second) {
    if (KeepsNullsOutOf(Conditions[First], Conditions[Second]))
      MarkAnswered(skipped, Conditions[First].AnswersOnceNullsOut());
    if (KeepsNullsOutOf(Conditions[Second], Conditions[First]))
      MarkAnswered(skipped, Conditions[Second].AnswersOnceNullsOut());
  }
  return skipped;
}

// ---- merging ----

namespace {

// At most one index condition, and none but it before the others.
bool HasOneIndexConditionFirst(const TKDXScanSearchConditionArray& Conditions) {
  for (int32_t i = 1; i < Conditions.Count(); ++i)
    if (IsIndexCondition(Conditions[i])) return false;
  return true;
}

}  // namespace

TKDXMergeOutcome MergeOutcome(uint8_t CodeA, uint8_t CodeB, int32_t Rc, int32_t NA, int32_t NB) {
  if (CodeA < sccEqual || CodeA > sccAtOrAbove || CodeB < sccEqual || CodeB > sccAtOrAbove) return mgBoth;
  return Resolve(MergeTable[CodeA - 1][CodeB - 1][Sign(Rc) + 1], NA, NB);
}

bool Combinable(const TKDXScanSearchCondition& A, const TKDXScanSearchCondition& B) {
  auto strict = [](uint8_t Code) { return Code == sccBelow || Code == sccAbove; };
  if (A.ConditionCode() == sccEqual && strict(B.ConditionCode())) return A.KeyFieldCount() >= B.KeyFieldCount();
  if (B.ConditionCode() == sccEqual && strict(A.ConditionCode())) return B.KeyFieldCount() >= A.KeyFieldCount();
  return true;
}

void MergeIndexConditions(TKDXBaseIndexManager& IndexManager, TKDXScanSearchConditionArray& Conditions,
                          bool& Contradiction) {
  Contradiction = false;
  // The common shape, one index condition ahead of any others (a search
  // for a value of one indexed field), is merged already: the work below
  // would rebuild the array as it is.
  if (HasOneIndexConditionFirst(Conditions)) return;
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < Conditions.Count(); ++i)
    if (IsIndexCondition(Conditions[i]) && std::find(ids.begin(), ids.end(), Conditions[i].IndexID()) == ids.end())
      ids.push_back(Conditions[i].IndexID());
  TKDXScanSearchConditionArray merged;
  for (int32_t id : ids) {
    TKDXIndex& index = IndexManager.GetIndex(id);
    for (int32_t b = 0; b < Conditions.Count(); ++b) {
      const TKDXScanSearchCondition& B = Conditions[b];
      if (!IsIndexCondition(B) || B.IndexID() != id) continue;
      bool absorbed = false;
      for (int32_t a = 0; B.ConditionCode() != sccNone && a < merged.Count(); ++a) {
        TKDXScanSearchCondition& A = merged[a];
        if (A.IndexID() != id || A.ConditionCode() == sccNone || !Combinable(A, B)) continue;
        bool taken = false;
        if (!MergeConditions(index, A, B, taken)) {
          Contradiction = true;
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
      equal = j != i && SameCondition(IndexManager.GetIndex(merged[i].IndexID()), merged[i], merged[j]);
    if (equal)
      merged.Delete(i);
    else
      ++i;
  }
  for (int32_t i = 0; i < Conditions.Count(); ++i)
    if (!IsIndexCondition(Conditions[i])) merged.Add(Conditions[i]);
  Conditions = std::move(merged);
}

// ---- choosing ----

TKDXScanChoice ChooseConditions(TKDXTableData& Table, TKDXCursor& Cursor, TKDXScanSearchConditionArray& Conditions,
                                const TKDXScanFilters& Filters, bool Forward, TKDXChosenSeeks* Seeks) {
  TKDXScanChoice choice;
  if (Conditions.Count() == 0) return choice;
  TChooser chooser(Table, Cursor, Conditions, Filters);
  if (!chooser.QuickChoice(choice, Forward)) chooser.CostChoice(choice, Forward, Seeks);
  return choice;
}

namespace {

// NeedsRecordCheck given Skipped, the conjuncts conditions Start and Stop
// answer, once they are needed: made by Skipped() at most once.
template <typename TSkipped>
bool NeedsRecordCheckWith(TKDXScanSearchConditionArray& Conditions, int32_t Start, int32_t Stop,
                          const TKDXScanFilters& Filters, bool HasFilterCallback, TSkipped Skipped) {
  if (HasFilterCallback) return true;
  for (int32_t i = 0; i < Conditions.Count(); ++i)
    if (i != Start && i != Stop && !Conditions[i].IsIndexCandidate()) return true;
  const std::vector<TKDXConjunctSet>& skipped = Skipped();
  for (size_t no = 0; no < Filters.size(); ++no)
    if (Filters[no] && !Filters[no]->AllSkipped(no < skipped.size() ? skipped[no] : TKDXConjunctSet())) return true;
  return false;
}

}  // namespace

bool NeedsRecordCheck(TKDXScanSearchConditionArray& Conditions, int32_t Start, int32_t Stop,
                      const TKDXScanFilters& Filters, bool HasFilterCallback) {
  std::vector<TKDXConjunctSet> skipped;
  return NeedsRecordCheckWith(Conditions, Start, Stop, Filters, HasFilterCallback, [&]() -> const auto& {
    skipped = AnsweredConjuncts(Conditions, Start, Stop);
    return skipped;
  });
}

void SettleRecordCheck(TKDXScanPlan& Plan, const TKDXScanFilters& Filters, bool HasFilterCallback) {
  Plan.Skipped = AnsweredConjuncts(Plan.Conditions, Plan.Choice.Start, Plan.Choice.Stop);
  Plan.NeedsRecordCheck = NeedsRecordCheckWith(Plan.Conditions, Plan.Choice.Start, Plan.Choice.Stop, Filters,
                                               HasFilterCallback, [&]() -> const auto& { return Plan.Skipped; });
}

// ---- scratch helpers ----

int32_t ScanScratchSize(const TKDXCursor& Cursor) {
  return std::max(Cursor.RecordBufferSize(), Cursor.RecordDataSize() + RecordBufferTrailerSize);
}

TKDXMemBlock ScanScratchBuffer(const TKDXCursor& Cursor) { return TKDXMemBlock(ScanScratchSize(Cursor), true); }

}  // namespace orrivane
