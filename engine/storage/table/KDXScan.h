// The planning side of a table scan: turning the conditions that restrict
// a search into at most one start and one stop condition on one index.
//
// A scan (TKDXTableData::ScanForRecord) gathers its conditions into a
// TKDXScanSearchConditionArray, asks the expressions among them for index
// conditions (CollectIndexConditions, ExtendCondition), intersects the
// conditions that fall on one index (MergeIndexConditions), chooses a start
// and a stop condition (ChooseConditions), and takes the comparison nodes of
// the chosen ones out of their expressions for the time of the scan
// (TKDXDetachedNodes), so that what the index range answers is not
// evaluated again per record.
//
// Expressions belong to the query layer: they are reached through the
// expression hooks (KDXTableHooks.h).
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/foundation/base/KDXMemory.h"
#include "engine/foundation/value/KDXScanSearchCondition.h"
#include "engine/storage/meta/KDXIndexDefs.h"
#include "engine/storage/table/KDXScanChoiceCache.h"

namespace orrivane {

class TKDXBaseIndexManager;
class TKDXCursor;
class TKDXSetAsideConditions;
class TKDXTableData;

// ---- the expression side of the condition array ----

// Every condition that holds an expression adds the index conditions its
// expression can give; then, when there is an expression, every index
// condition is extended over further key columns (ExtendCondition).
void CollectIndexConditions(TKDXScanSearchConditionArray& Conditions, const TKDXIndexDefs& IndexDefs,
                            int32_t SessionID);
// Offers condition Index of an index of two or more columns to each
// expression in turn until one adds a key column, as long as one does.
void ExtendCondition(TKDXScanSearchConditionArray& Conditions, int32_t Index, const TKDXIndexDef& IndexDef,
                     const std::vector<TKDXExpression*>& Expressions);

// The comparisons that the chosen conditions answer for, set aside from
// their expressions while this object lives: the destructor gives every one
// back (also when an exception passes).
class TKDXDetachedNodes {
 public:
  TKDXDetachedNodes();
  // Takes out of every expression of Conditions the nodes that conditions
  // First and Second (-1 for none) answer for.
  TKDXDetachedNodes(TKDXScanSearchConditionArray& Conditions, int32_t First, int32_t Second);
  ~TKDXDetachedNodes();
  TKDXDetachedNodes(const TKDXDetachedNodes&) = delete;
  TKDXDetachedNodes& operator=(const TKDXDetachedNodes&) = delete;

  // Gives the nodes back to their expressions.
  void Reattach();

 private:
  std::vector<std::unique_ptr<TKDXSetAsideConditions>> FSetAside;  // in the order taken
};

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

// Picks the start and stop conditions by the fixed rules, else by an
// estimate of pages to read, for a scan of Cursor's table in the direction
// given. 20058 "Pointer is nil" when a condition's index is missing.
TKDXScanChoice ChooseConditions(TKDXTableData& Table, TKDXCursor& Cursor, TKDXScanSearchConditionArray& Conditions,
                                bool Forward);
// Records must still be read and tested: another condition is left that
// the range does not answer, or the cursor has an OnFilterRecord callback.
bool NeedsRecordCheck(TKDXScanSearchConditionArray& Conditions, int32_t Start, int32_t Stop, bool HasFilterCallback);

// ---- scratch helpers of scans and navigation ----

// A record buffer of the cursor's size, zeroed, freed with its owner.
TKDXMemBlock ScanScratchBuffer(const TKDXCursor& Cursor);

// Points the cursor's current record buffer elsewhere for a scope, so that
// the cursor's own record stays untouched while a scan reads records.
class TKDXCursorBufferSwap {
 public:
  TKDXCursorBufferSwap(TKDXCursor& Cursor, uint8_t* Buffer);
  ~TKDXCursorBufferSwap();
  TKDXCursorBufferSwap(const TKDXCursorBufferSwap&) = delete;
  TKDXCursorBufferSwap& operator=(const TKDXCursorBufferSwap&) = delete;

 private:
  TKDXCursor& FCursor;
  uint8_t* FOwn;
};

}  // namespace orrivane
