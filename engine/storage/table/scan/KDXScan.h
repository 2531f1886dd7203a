// The planning side of a table scan: turning the conditions that restrict
// a search into at most one start and one stop condition on one index.
//
// A scan (TKDXTableData::ScanForRecord) gathers its conditions into a
// TKDXScanSearchConditionArray: the index conditions its compiled filters
// give (KDXCompiledFilter.h), lengthened by their key extensions
// (AddFilterConditions), beside the ones storage makes itself (a key
// search, a range, a distinct-key step). It intersects the conditions that
// fall on one index (MergeIndexConditions) and chooses a start and a stop
// condition (ChooseConditions); the conjuncts of the filters that the
// chosen ones answer (AnsweredConjuncts) are not tested again per record.
//
// Expressions belong to the query layer: storage only holds them, and has
// them compiled through the expression hooks (KDXTableHooks.h).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "engine/foundation/base/KDXMemory.h"
#include "engine/foundation/value/KDXScanSearchCondition.h"
#include "engine/storage/meta/KDXIndexDefs.h"
#include "engine/storage/table/scan/KDXCompiledFilter.h"
#include "engine/storage/table/scan/KDXScanChoiceCache.h"

namespace orrivane {

class TKDXBaseIndexManager;
class TKDXCursor;
class TKDXExpression;
class TKDXTableData;

// ---- the compiled filters of a scan ----

// The compiled filters of one scan by place: the condition searched for
// (a Locate), the cursor's filter, the cursor's scan condition; nullptr
// where there is none.
using TKDXScanFilters = std::array<const TKDXCompiledFilter*, 3>;

// Expression (nullptr: none, and Slot is emptied) compiled for Cursor's
// scans over a table with IndexDefs, as Slot of Cache holds it: compiled
// again when Slot holds none, holds another expression's, was compiled for
// other index definitions, or was made with values read from outside the
// table that have changed since (or that it cannot tell unchanged).
const TKDXCompiledFilter* CompiledCondition(TKDXScanChoiceCache& Cache, TKDXCompiledSlot& Slot,
                                            TKDXExpression* Expression, TKDXCursor& Cursor,
                                            const TKDXIndexDefs& IndexDefs);
// Appends the index conditions of every filter, their answers marked with
// the filter's place; then lengthens every equality condition on an index
// of two or more columns by the filters' key extensions while one applies.
void AddFilterConditions(TKDXScanSearchConditionArray& Conditions, const TKDXScanFilters& Filters,
                         const TKDXIndexDefs& IndexDefs, TKDXCursor& Cursor);
// The plan Cache holds, brought to the values bound again into the scan
// condition since it was made (TKDXScanChoiceCache::FindRebound) and held
// for Context; nullptr when there is none or it cannot be (then plan
// afresh). The same plan as planning afresh would make: the choice is the
// one kept for the conditions' shape, and the conjuncts answered are
// settled again where a new value answers others. Every condition's key is
// brought to its new value (both ends of a range, an equality beside a
// range); a plan whose conditions the new keys would merge, or whose
// chosen pair they no longer order as it was, is not taken.
TKDXScanPlan* ReboundPlan(TKDXTableData& Table, TKDXScanChoiceCache& Cache, const TKDXScanChoiceContext& Context,
                          const TKDXScanFilters& Filters, TKDXCursor& Cursor);
// Whether Choice, kept for conditions of Conditions' shape, holds for the
// keys they have now: a pair chosen as a range's two ends still bounds it
// from both sides, in the order of a scan in the direction given.
bool ChoiceHolds(TKDXBaseIndexManager& IndexManager, const TKDXScanSearchConditionArray& Conditions,
                 TKDXScanChoice Choice, bool Forward);
// Lengthens Condition, an equality on index IndexDef, by the first key
// extension of Filters for its next key column, as long as there is one.
void ExtendCondition(TKDXScanSearchCondition& Condition, const TKDXIndexDef& IndexDef, const TKDXScanFilters& Filters,
                     TKDXCursor& Cursor);
// Per filter place, the conjuncts that conditions First and Second (-1
// for none) answer: their own answers, and a range end's answers once NULL
// keys are out where the other end keeps them out.
std::vector<TKDXConjunctSet> AnsweredConjuncts(TKDXScanSearchConditionArray& Conditions, int32_t First,
                                               int32_t Second);

// ---- merging ----

// What merging condition B into condition A on the same index gives.
enum TKDXMergeOutcome : uint8_t {
  mgContradiction,  // no record satisfies both
  mgKeepA,          // A stays, B is absorbed
  mgTakeB,          // A takes B's content, B is absorbed
  mgLonger,         // A takes the content of the one with more key fields (A when equal)
  mgLongerEqual,    // as mgLonger, and the code becomes equal
  mgShorter,        // A takes the content of the one with fewer key fields (A when equal)
  mgBoth,           // no merge: both stay
};

// The outcome for codes CodeA and CodeB (1-5), Rc the sign of A's key
// compared with B's over the smaller key field count, NA and NB the key
// field counts. Two strict bounds of one kind with equal leading keys keep
// the one with fewer key fields: key < (1) is tighter than key < (1, 5).
TKDXMergeOutcome MergeOutcome(uint8_t CodeA, uint8_t CodeB, int32_t Rc, int32_t NA, int32_t NB);
// Whether A and B may be merged: an equality and a strict bound only when
// the equality covers at least as many key fields.
bool Combinable(const TKDXScanSearchCondition& A, const TKDXScanSearchCondition& B);
// Intersects the index conditions of each index; equal conditions leave
// one. With a contradiction the array is left as it was.
void MergeIndexConditions(TKDXBaseIndexManager& IndexManager, TKDXScanSearchConditionArray& Conditions,
                          bool& Contradiction);

// ---- choosing ----

// The seeks for a chosen range's start and end (in the scan's direction)
// that the estimate choosing it already made; valid only for the scan that
// follows the choice under the same table lock.
struct TKDXChosenSeeks {
  std::optional<TKDXKeyPath> Start;
  std::optional<TKDXKeyPath> End;
};

// Picks the start and stop conditions by the fixed rules, else by an
// estimate of pages to read, for a scan of Cursor's table in the direction
// given; Seeks, when given, receives the seeks the estimate made for the
// range chosen. 20058 "Pointer is nil" when a condition's index is missing.
TKDXScanChoice ChooseConditions(TKDXTableData& Table, TKDXCursor& Cursor, TKDXScanSearchConditionArray& Conditions,
                                const TKDXScanFilters& Filters, bool Forward, TKDXChosenSeeks* Seeks = nullptr);
// Records must still be read and tested: another condition is left that
// the range does not answer, a filter has a conjunct the range does not
// answer, or the cursor has an OnFilterRecord callback.
bool NeedsRecordCheck(TKDXScanSearchConditionArray& Conditions, int32_t Start, int32_t Stop,
                      const TKDXScanFilters& Filters, bool HasFilterCallback);
// Sets Plan's Skipped (AnsweredConjuncts of its choice) and its
// NeedsRecordCheck from them.
void SettleRecordCheck(TKDXScanPlan& Plan, const TKDXScanFilters& Filters, bool HasFilterCallback);

// ---- scratch helpers of scans and navigation ----

// The size of a scan's scratch record buffer for the cursor.
int32_t ScanScratchSize(const TKDXCursor& Cursor);
// A record buffer of that size, zeroed, freed with its owner.
TKDXMemBlock ScanScratchBuffer(const TKDXCursor& Cursor);

}  // namespace orrivane
