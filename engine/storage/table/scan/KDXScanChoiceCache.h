// What a cursor keeps from one scan step for the next:
//   - its filter and scan conditions compiled for the table's scans
//     (TKDXCompiledSlot), made at the first scan after they are set and
//     again only when the expression, the table's indexes or (for values
//     read from outside the table) the scan changes;
//   - the plan of its last scan (TKDXScanPlan: the conditions merged, the
//     start and stop chosen, the conjuncts the range answers), so that the
//     next step of the same cursor in the same context takes it again
//     instead of gathering, merging and choosing conditions anew;
//   - the choice among the conditions of a scan condition whose values come
//     from outside the table (an enclosing query's row): a seek among
//     equalities, or the ends of a range on the one index they fall on,
//     kept while the conditions keep their shape, so that a scan for the
//     next outer row reads the same index without estimating again;
//   - the place in the index a range scan under that plan reached, so that
//     the next step goes on from it with one step of the index instead of
//     searching for the range's ends and the current record again.
//
// A held plan is taken again only in an equal context (TKDXScanChoiceContext:
// direction, cursor index, filter callback, table change counter, the
// serials of the compiled conditions, the range's bounds, key bytes
// included): a change to the table re-plans, since the estimate that
// picked the choice may differ.
//
// A cursor's Locate keeps its plan in a cache of its own (the cursor's
// steps keep theirs apart from it, with the place their range reached), in
// a context without the change counter: a Locate for the next value (a
// word looked up before each insert) takes the plan again once its keys
// are brought to the value, whatever rows came or went: the index a plan
// reads decides how many records are read, never which one is found, so a
// choice made before the rows changed stays sound. The plan ends with the
// compiled Locate condition (other fields or options, indexes added or
// dropped, fields altered), the filter, the cursor's index or its range.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/base/KDXMemory.h"
#include "engine/foundation/value/KDXScanSearchCondition.h"
#include "engine/storage/table/scan/KDXCompiledFilter.h"
#include "engine/storage/table/index/KDXIndex.h"
#include "engine/storage/table/record/KDXRecordID.h"

namespace orrivane {

class TKDXExpression;

// The conditions a scan starts and stops at (-1 for none).
struct TKDXScanChoice {
  int32_t Start = -1;
  int32_t Stop = -1;
};

// One of a cursor's conditions in compiled form. Serial changes with every
// compilation and every binding of new values read from outside, so that a
// plan made with earlier ones is not taken again as it is. Compilation is
// the Serial of the last compilation: a plan made since can be brought to
// values bound later (RefreshPlanValues). Shape changes only when the slot
// is compiled for another expression or other indexes, not when only the
// values read from outside changed.
struct TKDXCompiledSlot {
  const TKDXExpression* From = nullptr;  // the expression compiled; not owned
  std::unique_ptr<TKDXCompiledFilter> Filter;
  uint32_t Serial = 0;
  uint32_t Compilation = 0;
  uint32_t Shape = 0;
};

// What besides the conditions a plan was made for. Range keys are compared
// by their RangeKeySize bytes; nullptr for a side without a bound.
struct TKDXScanChoiceContext {
  bool Forward = true;
  int32_t CursorIndexID = -1;
  bool HasFilterCallback = false;
  int32_t ChangeCounter = 0;
  uint32_t FilterSerial = 0;  // 0: no filter
  uint32_t ScanSerial = 0;    // 0: no scan condition
  const uint8_t* RangeStart = nullptr;
  const uint8_t* RangeEnd = nullptr;
  int32_t RangeKeySize = 0;
  int32_t RangeStartFieldCount = 0;
  int32_t RangeEndFieldCount = 0;
  bool RangeStartExclusive = false;
  bool RangeEndExclusive = false;
  uint32_t ScanCompilation = 0;  // the scan condition slot's Compilation (0: none)
  uint32_t LocateSerial = 0;       // the Locate condition slot's Serial (0: not a Locate's plan)
  uint32_t LocateCompilation = 0;  // the Locate condition slot's Compilation (0: not a Locate's plan)
};

// A scan's plan: its conditions after merging, less the index candidates
// not chosen; the choice among them; for each filter (by its place among
// the scan's filters) the conjuncts the chosen range answers; and whether
// records must still be read and tested.
struct TKDXScanPlan {
  TKDXScanSearchConditionArray Conditions;
  TKDXScanChoice Choice;
  std::vector<TKDXConjunctSet> Skipped;
  bool Contradiction = false;  // no record can satisfy the conditions
  bool NeedsRecordCheck = false;
  // The conditions are the filters' own, one to one, lengthened by their
  // key extensions (nothing merged or left out), and the choice is the one
  // kept for their shape (or, for a Contradiction, none was made): new
  // values bound into the scan condition change their keys only, so the
  // plan can be brought to them in place.
  bool Refreshable = false;
  // The plan was made for a key range of one key alone (start and end the
  // same bytes, both inclusive) and no other condition: its one condition
  // is that key as an equality on the cursor's index, chosen whatever the
  // key holds, so that a range over another single key needs only the
  // key's bytes copied in (a join's seek per driving row).
  bool RangeRekeyable = false;
};

class TKDXScanChoiceCache {
 public:
  // The held plan when it was made in Context (nullptr otherwise).
  TKDXScanPlan* Find(const TKDXScanChoiceContext& Context);
  // Holds Plan as made in Context, in place of any other (and forgets the
  // place a range scan reached under the one before).
  TKDXScanPlan& Store(const TKDXScanChoiceContext& Context, TKDXScanPlan Plan);
  // The held plan, when it is Refreshable and was made in a context that
  // differs from Context only in the serials of the scan condition and the
  // Locate condition, for the same compilations of them (one at least): their
  // values were bound again since. The place a range scan reached under it
  // is forgotten. Hold it for Context with Restamp once its keys are
  // brought to the new values, or Forget it.
  TKDXScanPlan* FindRebound(const TKDXScanChoiceContext& Context);
  void Restamp(const TKDXScanChoiceContext& Context) {
    FContext.ScanSerial = Context.ScanSerial;
    FContext.LocateSerial = Context.LocateSerial;
  }
  // The held plan, when it is RangeRekeyable and Context differs from the
  // one it was held for only in the range's key, again one key alone: its
  // condition and held bounds are brought to that key, and the place a
  // range scan reached under it is forgotten.
  TKDXScanPlan* FindRekeyed(const TKDXScanChoiceContext& Context);
  // Forgets the held plan.
  void Forget();

  // The choice kept for Conditions (merged, before the unchosen ones go)
  // in Context, whose ScanSerial is the scan slot's Shape: nullptr unless
  // one was kept in an equal context for conditions of the same indexes,
  // codes and key lengths in the same places.
  const TKDXScanChoice* ShapeChoice(const TKDXScanChoiceContext& Context,
                                    const TKDXScanSearchConditionArray& Conditions) const;
  // Keeps Choice for conditions of Conditions' shape in Context when every
  // index condition among them is an equality and Choice seeks one of them
  // (a seek reads the records of equal keys in their stored order, so that
  // other values change which records are read, not their order), or when
  // every index condition falls on the index Choice reads (both ends of a
  // range, an equality beside a range: other values move the range along
  // that index, read in its order). The pair a range is read between is
  // checked against its keys where it is taken again (ChoiceHolds). Whether
  // it was kept.
  bool KeepShapeChoice(const TKDXScanChoiceContext& Context, const TKDXScanSearchConditionArray& Conditions,
                       TKDXScanChoice Choice);

  // The place a range scan under the held plan reached, when it was
  // reached at record At (nullptr otherwise); the place is handed over.
  // Valid only right after Find found the held plan.
  std::unique_ptr<TKDXIndexSearchInfo> TakeRangePlace(const TKDXRecordID& At);
  // Keeps the place a range scan under the held plan reached at record At.
  void KeepRangePlace(std::unique_ptr<TKDXIndexSearchInfo> Place, const TKDXRecordID& At);
  // A place for a range scan of Index to start from, as Index's
  // CreateSearchInfo makes it: the one a place forgotten before leaves, made
  // afresh, so that a scan per enclosing row allocates none.
  std::unique_ptr<TKDXIndexSearchInfo> FreshRangePlace(TKDXIndex& Index);

  // A record buffer a scan under the held plan may use as its scratch
  // (Size bytes, zeroed when first made); kept with the plan.
  uint8_t* Scratch(int32_t Size);

  // A new serial for a compilation (never 0).
  uint32_t NextSerial() { return ++FSerials == 0 ? ++FSerials : FSerials; }

  // The slots a scan compiles the cursor's conditions into (see
  // CompiledCondition): the filter, the scan condition, and the condition
  // of the cursor's Locate, kept from one Locate of the same fields and
  // options to the next.
  TKDXCompiledSlot& Filter() { return FFilter; }
  TKDXCompiledSlot& Scan() { return FScan; }
  TKDXCompiledSlot& Locate() { return FLocate; }
  // The cursor's filter or scan condition changed: compiled again at the
  // next scan.
  void ForgetFilter() { FFilter = TKDXCompiledSlot(); }
  void ForgetScan() { FScan = TKDXCompiledSlot(); }
  // A Locate's scan compiles into the slot only Condition.
  void KeepLocate(const TKDXExpression* Condition) {
    FLocate = TKDXCompiledSlot();
    FLocate.From = Condition;
  }

 private:
  TKDXCompiledSlot FFilter;
  TKDXCompiledSlot FScan;
  TKDXCompiledSlot FLocate;
  bool FHeld = false;
  TKDXScanChoiceContext FContext;
  std::vector<uint8_t> FRangeStart, FRangeEnd;  // the bounds' key bytes
  TKDXScanPlan FPlan;
  std::unique_ptr<TKDXIndexSearchInfo> FRangePlace;  // nullptr: none kept
  TKDXRecordID FRangeRecord;                         // the record at FRangePlace
  std::unique_ptr<TKDXIndexSearchInfo> FSparePlace;  // a place forgotten, for FreshRangePlace
  TKDXMemBlock FScratch;
  int32_t FScratchSize = 0;
  uint32_t FSerials = 0;

  struct TShapeItem {
    int32_t IndexID;
    uint8_t Code;
    int32_t KeyFieldCount;
    bool IsIndexCandidate;
    bool operator==(const TShapeItem&) const = default;
  };
  static std::vector<TShapeItem> ShapeOf(const TKDXScanSearchConditionArray& Conditions);
  // Forgets the place a range scan reached; FreshRangePlace reuses it.
  void ForgetRangePlace();
  bool FShapeHeld = false;
  TKDXScanChoiceContext FShapeContext;
  std::vector<uint8_t> FShapeRangeStart, FShapeRangeEnd;
  std::vector<TShapeItem> FShape;
  TKDXScanChoice FShapeChoice;
};

}  // namespace orrivane
