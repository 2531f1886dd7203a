// The filtered scan of a table: gathering the conditions of a search,
// planning it (KDXScanPlan.cpp) and running one of four strategies.
#include "engine/storage/table/scan/KDXScan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/storage/table/scan/KDXCompiledFilter.h"
#include "engine/storage/table/cursor/KDXCursor.h"
#include "engine/storage/table/record/KDXRecordBuffer.h"
#include "engine/storage/table/data/KDXTableData.h"
#include "engine/storage/table/data/KDXTableHooks.h"
#include "platform/rtl/ScopeExit.h"

namespace orrivane {

namespace {

[[noreturn]] void RaiseNoPosition(int32_t Code, int32_t IndexID, const TKDXRecordID& RecordID) {
  throw EKDXException::CreateFmt(Code, "Cannot find record position in index %d, RecordID = %d %d",
                                 {IndexID, RecordID.PageNo, static_cast<int32_t>(RecordID.SlotNo)});
}

// A navigation step of a cursor with an index field count skips to the
// next distinct key.
bool HasStepCondition(const TKDXCursor& Cursor) {
  return Cursor.HasIndexFieldCount() && Cursor.HasIndex() && !Cursor.Bof() && !Cursor.Eof();
}

// The conditions of one search, in the order the planner reads them.
void CollectScanConditions(TKDXCursor& Cursor, TKDXScanSearchConditionArray& Conditions, const TKDXScanRequest& Request,
                           TKDXMemBlock& FreshKey) {
  const TKDXScanSearchCondition* SearchCondition = Request.SearchCondition;
  if (SearchCondition) {
    if (SearchCondition->IndexID() == -1)
      throw EKDXException(20258,
                          "No active index is set for Key search. Set Table.IndexName to the index on search fields.");
    Conditions.Add(*SearchCondition);
  }
  // A range lies on the cursor's index; without one it restricts nothing.
  if (Cursor.HasRange() && Cursor.HasIndex()) {
    auto addBound = [&](uint8_t* Key, int32_t FieldCount, TKDXScanConditionCode Code) {
      TKDXScanSearchCondition bound(true);
      bound.SetConditionCode(Code);
      bound.SetKey(Key, Cursor.RecordDataSize() + RecordIDSize, false);
      bound.SetKeyFieldCount(FieldCount);
      bound.SetIndexID(Cursor.IndexID());
      Conditions.Add(bound);
    };
    if (Cursor.KeyRange().StartKey)
      addBound(Cursor.KeyRange().StartKey, Cursor.KeyRange().StartKeyFieldCount,
               Cursor.KeyRange().StartExclusive ? sccAbove : sccAtOrAbove);
    if (Cursor.KeyRange().EndKey)
      addBound(Cursor.KeyRange().EndKey, Cursor.KeyRange().EndKeyFieldCount,
               Cursor.KeyRange().EndExclusive ? sccBelow : sccAtOrBelow);
  }
  if (HasStepCondition(Cursor)) {
    TKDXScanSearchCondition step(true);
    step.SetConditionCode(Request.Forward ? sccAbove : sccBelow);
    uint8_t* key = Request.StepKey;
    if (!key) {
      FreshKey = ScanScratchBuffer(Cursor);
      key = FreshKey.Get();
    }
    step.SetKey(key, Cursor.RecordBufferSize(), false);
    step.SetKeyFieldCount(Cursor.IndexFieldCount());
    step.SetIndexID(Cursor.IndexID());
    Conditions.Add(step);
  }
}

// One run of a chosen strategy. The cursor's current record buffer points
// at the scratch buffer while the scan runs, so that the filters'
// predicates read the record in hand.
// The plan a run follows, made for Filters. Kept: the plan is the cursor's
// held one, made for these very conditions, so that a range scan may go on
// from where the last left.
struct TPlanInHand {
  TKDXScanPlan& Plan;
  const TKDXScanFilters& Filters;
  bool Kept;
  const TKDXChosenSeeks* Seeks = nullptr;  // made while choosing this plan, under this lock
};

// What the cursor keeps for its next steps, which only the table data
// reaches: the index position of its last step and its held plans.
struct TCursorScanState {
  TKDXIndexPositionCache& Position;
  TKDXScanChoiceCache& Choices;
};

class TScanRun {
 public:
  // Of Request, the bitmap, its filling and the direction count here.
  // Scratch: a record buffer of the cursor's scratch size for the run.
  TScanRun(TKDXTableData& Table, TKDXCursor& Cursor, const TCursorScanState& State, const TPlanInHand& Planned,
           const TKDXScanRequest& Request, uint8_t* Scratch)
      : FTable(Table), FCursor(Cursor), FState(State), FConditions(Planned.Plan.Conditions), FFilters(Planned.Filters),
        FSkipped(Planned.Plan.Skipped), FStart(Planned.Plan.Choice.Start), FStop(Planned.Plan.Choice.Stop),
        FChoiceKept(Planned.Kept), FSeeks(Planned.Seeks), FFillBitmap(Request.FillBitmap), FBitmap(Request.Bitmap),
        FForward(Request.Forward), FFromStart(Request.FromStart), FAnyRecord(Request.AnyRecord && Request.FromStart && !Request.FillBitmap), FFoundRecord(Request.FoundRecord), FSession(Cursor.SessionID()), FScratch(Scratch), FSwap(Cursor, Scratch),
        FNeedsCheck(Planned.Plan.NeedsRecordCheck) {}

  // A run that fills the bitmap adds to the bits it holds, instead of
  // clearing them first (the seeks of an IN list fill one bitmap). The bit
  // numbers it marks go to Pending, which the caller adds to the bitmap
  // once its last run is over.
  TScanRun& KeepingBits(std::vector<int64_t>& Pending) {
    FClearsBitmap = false;
    FPending = &Pending;
    return *this;
  }

  // Runs made for ranges in key order keep Near from one to the next
  // (TKDXRangeSeek::Near).
  TScanRun& SeekingNear(TKDXKeyPath& Near) {
    FNear = &Near;
    return *this;
  }

  bool Run(TKDXRecordID& RecordID) {
    const bool found = RunChosen(RecordID);
    if (FPending == &FOwnPending) AddPendingBits();
    return found;
  }

 private:
  bool RunChosen(TKDXRecordID& RecordID) {
    if (FStart == -1) return FullScan(RecordID);
    if (FStart >= FConditions.Count())
      throw EKDXException::CreateFmt(10382, "Invalid condition number = %d, count = %d",
                                     {FStart, FConditions.Count()});
    if (!FCursor.HasIndex()) return RangeScanInStorageOrder(RecordID);
    if (FConditions[FStart].IndexID() == FCursor.IndexID()) return RangeScanInIndexOrder(RecordID);
    return RangeScanInCursorIndexOrder(RecordID);
  }

  // Reads record RecordID into the scratch buffer; false when it is gone.
  bool ReadCurrent(TKDXRecordID& RecordID) {
    TKDXNavigationInfo read;
    read.RecordID = RecordID;
    read.RecordBuffer = FScratch;
    FTable.ReadRecord(FSession, read, nullptr, FTable.RecordManager()->ChangeCounter());
    if (read.Result != nrFound) return false;
    RecordID = read.RecordID;
    return true;
  }

  bool KeyMatches(const TKDXScanSearchCondition& Condition) {
    const int32_t c = FTable.IndexManager()->GetIndex(Condition.IndexID())
                          .CompareKeys(FScratch, Condition.KeyBuffer(), Condition.KeyFieldCount());
    switch (Condition.ConditionCode()) {
      case sccEqual: return c == 0;
      case sccBelow: return c < 0;
      case sccAbove: return c > 0;
      case sccAtOrBelow: return c <= 0;
      case sccAtOrAbove: return c >= 0;
      default: return false;
    }
  }

  // The record in the scratch buffer (RecordID) against every condition
  // the range does not answer, the filters' conjuncts it does not answer,
  // then the cursor's OnFilterRecord.
  bool RecordPassesConditions(const TKDXRecordID& RecordID) {
    for (int32_t i : Tested())
      if (!KeyMatches(FConditions[i])) return false;
    if (FDecidingFilter < FFilters.size() && !FDecidingTest.Passes(FScratch)) return false;
    for (size_t no = 0; no < FFilters.size(); ++no) {
      const TKDXCompiledFilter* filter = FFilters[no];
      if (!filter || filter->ConjunctCount == 0) continue;
      const TKDXConjunctSet& skipped =
          no == FDecidingFilter ? FDecidedSkips : no < FSkipped.size() ? FSkipped[no] : FNoneSkipped;
      if (filter->AllSkipped(skipped)) continue;
      if (!filter->Predicate->Passes(FCursor, skipped)) return false;
    }
    if (!FCursor.OnFilterRecord()) return true;
    // The callback gets a record buffer of its own, as the dataset holds it:
    // one for the run, filled afresh for each record (a scan may offer the
    // callback every record of the table).
    if (!FFilterBuffer.Buffer) FFilterBuffer.Buffer = FCursor.AllocRecordBuffer();
    uint8_t* buffer = FFilterBuffer.Buffer;
    const TScopeExit release([&] { FTable.ReleaseRecordBuffer(buffer); });
    std::memset(buffer, 0, static_cast<size_t>(FCursor.RecordBufferSize()));
    std::memcpy(buffer, FScratch, FCursor.RecordDataSize());
    WriteRecordID(buffer + FCursor.RecordDataSize(), RecordID);
    TKDXCursorBufferSwap swap(FCursor, buffer);
    return FCursor.OnFilterRecord()(FCursor);
  }

  // The conditions each record is tested against: all but the chosen
  // range. The list is made once, at the first record.
  const std::vector<int32_t>& Tested() {
    if (!FTestedKnown) {
      for (int32_t i = 0; i < FConditions.Count(); ++i)
        if (i != FStart && i != FStop) FTested.push_back(i);
      FTestedKnown = true;
    }
    return FTested;
  }

  // A stored test that one of the filters (FilterNo) gives for a field the
  // table stores in as many bytes as the test holds (for a prefix: more,
  // where the byte after it is read), with the field's null bit.
  bool FindStoredTest(TKDXStoredFieldTest& Test, size_t& FilterNo) {
    const TKDXFieldDefs& fields = FTable.FieldManager()->FieldDefs();
    for (FilterNo = 0; FilterNo < FFilters.size(); ++FilterNo) {
      if (!FFilters[FilterNo]) continue;
      for (const TKDXStoredFieldTest& candidate : FFilters[FilterNo]->StoredTests) {
        if (candidate.FieldNo < 0 || candidate.FieldNo >= fields.GetCount()) continue;
        const TKDXFieldDef& field = *fields.GetFieldDef(candidate.FieldNo);
        const int32_t reach = candidate.Size + (candidate.EndsCharacter ? 1 : 0);
        if (candidate.Prefix ? field.StoredSize() < reach : field.StoredSize() != candidate.Size) continue;
        Test = candidate;
        Test.StoredOffset = field.StoredOffset();
        Test.NullByte = candidate.FieldNo / 8;
        Test.NullMask = static_cast<uint8_t>(1u << (candidate.FieldNo % 8));
        return true;
      }
    }
    return false;
  }

  // A stored test that decides its conjunct decides it for the records this
  // run reads too: tested on the record in hand (the same bytes at the
  // field's buffer offset), it stands in for the conjunct's evaluation.
  void UseDecidingTest(const TKDXStoredFieldTest& Test, size_t FilterNo) {
    if (Test.Conjunct < 0) return;
    FDecidingTest = Test;
    FDecidingTest.StoredOffset = FTable.FieldManager()->FieldDefs().GetFieldDef(Test.FieldNo)->BufferOffset();
    FDecidingFilter = FilterNo;
    FDecidedSkips = FilterNo < FSkipped.size() ? FSkipped[FilterNo] : TKDXConjunctSet();
    if (static_cast<int32_t>(FDecidedSkips.size()) <= Test.Conjunct)
      FDecidedSkips.resize(static_cast<size_t>(Test.Conjunct) + 1);
    FDecidedSkips[static_cast<size_t>(Test.Conjunct)] = true;
  }

  bool Accept(const TKDXRecordID& RecordID) {
    if (FNeedsCheck) {
      TKDXRecordID read = RecordID;
      if (!ReadCurrent(read)) return false;
      return RecordPassesConditions(read);
    }
    return true;
  }

  // The accepted record's bit: by key path in an index-ordered bitmap
  // (Path in the cursor's index), by storage number otherwise. Only runs
  // that read every record they may set bits: a step that stops at the
  // first record found leaves a set nobody reads (it is not marked built,
  // and the next scan that builds one prepares it afresh). The numbers
  // wait in Pending and reach the bitmap together (AddPendingBits), before
  // it is marked built; a few thousand at a time, so that a run over a
  // large table holds no more than a small list aside.
  void SetBit(const TKDXRecordID& RecordID, const TKDXKeyPath* Path) {
    if (!FBitmap) return;
    if (!FBitmap->IndexOrdered()) {
      FPending->push_back(FTable.RecordIDToNumber(RecordID));
    } else if (Path && FCursor.HasIndex()) {
      FPending->push_back(Path->ToNumber(FTable.IndexManager()->GetIndex(FCursor.IndexID()).GetMaxEntriesPerPage()));
    }
    if (FPending->size() >= PendingLimit) AddPendingBits();
  }
  static constexpr size_t PendingLimit = 4096;

  void AddPendingBits() {
    if (!FBitmap || FPending->empty()) return;
    FBitmap->SetBits(*FPending);
    FPending->clear();
  }

  bool FullScan(TKDXRecordID& RecordID) {
    TKDXNavigationInfo step;
    step.Mode = FForward ? grmNext : grmPrior;
    step.IndexID = FCursor.IndexID();
    step.RecordID = FCursor.CurrentRecordID();
    step.RecordBuffer = FScratch;
    step.Bof = FForward && FFromStart;
    step.Eof = FFromStart && !FForward;
    // The steps of this run read on from the page of the last record found;
    // it is given back when the run returns.
    TKDXPageHandle held;
    step.HeldPage = &held;
    // In storage order the record manager may pass over the records that
    // cannot satisfy a condition without expanding them.
    TKDXStoredFieldTest test;
    size_t filterNo = 0;
    if (step.IndexID == -1 && FindStoredTest(test, filterNo)) {
      step.StoredTest = &test;
      UseDecidingTest(test, filterNo);
    }
    // The cursor's own position cache: a step from the record the last
    // step found goes on from its index position instead of a new search.
    TKDXIndexPositionCache& cache = FState.Position;
    for (;;) {
      FTable.ReadRecord(FSession, step, &cache, FTable.RecordManager()->ChangeCounter());
      if (step.Result != nrFound) return false;
      if (!RecordPassesConditions(step.RecordID)) continue;
      if (FFillBitmap) {
        SetBit(step.RecordID, FCursor.HasIndex() ? &cache.KeyPath() : nullptr);
        continue;
      }
      RecordID = step.RecordID;
      KeepFoundRecord();
      return true;
    }
  }

  // The record the run found lies whole in the scratch buffer: the caller
  // that asks for it takes it from there instead of reading it again.
  void KeepFoundRecord() {
    if (!FFoundRecord || !FFoundRecord->Into) return;
    std::memcpy(FFoundRecord->Into, FScratch, static_cast<size_t>(FCursor.RecordDataSize()));
    FFoundRecord->Copied = true;
  }

  // A step from the record the cursor's last step under the same choice
  // found goes on from the index place that step reached: one step of the
  // index. Otherwise the range's ends and the current record are sought.
  bool RangeScanInIndexOrder(TKDXRecordID& RecordID) {
    TKDXRecordID at = FCursor.CurrentRecordID();
    TKDXIndex& index = FTable.IndexManager()->GetIndex(FConditions[FStart].IndexID());
    std::unique_ptr<TKDXIndexSearchInfo> info;
    if (!FFromStart && FChoiceKept) info = FState.Choices.TakeRangePlace(at);
    if (!info) {
      if (!FFromStart && !ReadCurrent(at)) return false;
      info = FState.Choices.FreshRangePlace(index);
    }
    TKDXPageHandle held;
    TKDXRangeSeek seek = RangeSeek(FFromStart, held);
    for (;; seek.Restart = false) {
      if (!index.SeekRange(FSession, seek, FScratch, at, info.get())) return false;
      if (!Accept(at)) continue;
      if (FFillBitmap) {
        SetBit(at, &info->Path);
        continue;
      }
      RecordID = at;
      FState.Choices.KeepRangePlace(std::move(info), at);
      return true;
    }
  }

  const TKDXScanSearchCondition* StopCondition() { return FStop == -1 ? nullptr : &FConditions[FStop]; }

  // The seek of the chosen range from Restart, with the seeks the choice
  // already made standing in for its own. The walk's steps read on from
  // the index page of the last entry found, kept in Held: the caller's
  // local, given back when the run returns.
  TKDXRangeSeek RangeSeek(bool Restart, TKDXPageHandle& Held) {
    TKDXRangeSeek seek{.Restart = Restart,
                       .Forward = FForward,
                       .StartCondition = &FConditions[FStart],
                       .EndCondition = StopCondition(),
                       .HeldPage = &Held,
                       .Near = FNear};
    if (FSeeks && FSeeks->Start) seek.SoughtStart = &*FSeeks->Start;
    if (FSeeks && FSeeks->End) seek.SoughtEnd = &*FSeeks->End;
    return seek;
  }

  bool RangeScanInStorageOrder(TKDXRecordID& RecordID) {
    const TKDXScanSearchCondition& start = FConditions[FStart];
    TKDXIndex& index = FTable.IndexManager()->GetIndex(start.IndexID());
    const bool unique = start.ConditionCode() == sccEqual && !start.CaseInsensitive() &&
                        index.IndexDef().GetColumnCount() == 1;
    const TKDXRecordID current = FCursor.CurrentRecordID();
    TKDXRecordID at = current;
    // The step after a key's record under the same plan goes on from the
    // index place that record was found at: the key's records lie in the
    // index in their stored order, so the next one is the next entry.
    std::unique_ptr<TKDXIndexSearchInfo> info;
    if (unique && !FFromStart && FChoiceKept) info = FState.Choices.TakeRangePlace(current);
    // The search goes on from the current record's key only when that key
    // lies in the range: from anywhere else it would pass records by.
    bool restart = FFromStart || start.ConditionCode() != sccEqual || index.IndexDef().GetColumnCount() > 1;
    if (!info && !restart && (!ReadCurrent(at) || !KeyMatches(start))) {
      restart = true;
      at = current;
    }
    // A walk over the whole range marks every record of it that passes, so
    // that the steps after it walk the set instead of the range again. A
    // step from a record (the first after a change to the table) does so
    // only where the range decides alone: it must not test the records it
    // has passed, lest a test raise what it did not raise before.
    const bool marksAll = FBitmap && !unique && !FAnyRecord && (FFromStart || (restart && !FNeedsCheck));
    // A run that stops at a key's first record (an EXISTS probes each outer
    // row's key so) marks nothing: the set would not be built, and every
    // scan that builds one prepares it afresh.
    const bool marks = marksAll || FFillBitmap;
    if (FBitmap && FClearsBitmap && marks && (FFromStart || marksAll)) FTable.PrepareRecordBitmap(*FBitmap, -1);
    TStorageOrder order(*FTable.RecordManager());
    if (!info) info = FState.Choices.FreshRangePlace(index);
    // A key's records lie in the index in their stored order, so in either
    // direction the first one the walk meets past the current record is
    // the next in storage order: the walk stops at it. A caller that asks
    // for any record takes the first that passes.
    const bool stopsAtFirst = unique || FAnyRecord;
    bool haveBest = false;
    TKDXRecordID best;
    TKDXPageHandle held;
    TKDXRangeSeek seek = RangeSeek(restart, held);
    // Such a run mostly stops at the range's first entry: rather than seek
    // the range's end first, it reads each record it meets and stops at the
    // first beyond the end. A bound that ignores case seeks as the index's
    // compare of whole keys does not, so that one is sought.
    const TKDXScanSearchCondition* stop = StopCondition();
    const bool endByRecord = FAnyRecord && stop && !stop->CaseInsensitive() && !seek.SoughtEnd;
    seek.EndTestedByCaller = endByRecord;
    for (; index.SeekRange(FSession, seek, FScratch, at, info.get()); seek.Restart = false) {
      const bool past = FFromStart || order.After(at, current, FForward);
      if (!past && !marksAll) continue;
      if (endByRecord) {
        TKDXRecordID read = at;
        if (!ReadCurrent(read)) continue;
        if (!KeyMatches(*stop)) break;
        if (FNeedsCheck && !RecordPassesConditions(read)) continue;
        best = read;
        haveBest = true;
        KeepFoundRecord();
        break;
      }
      if (!Accept(at)) continue;
      if (marks) SetBit(at, nullptr);
      if (FFillBitmap || !past) continue;
      if (!haveBest || order.After(best, at, FForward)) {
        best = at;
        haveBest = true;
      }
      if (stopsAtFirst) break;
    }
    if (marksAll && !FFillBitmap) {
      AddPendingBits();
      FBitmap->MarkBuilt();
    }
    if (!haveBest) return false;
    RecordID = best;
    if (unique && !FFillBitmap) FState.Choices.KeepRangePlace(std::move(info), best);
    return true;
  }

  bool RangeScanInCursorIndexOrder(TKDXRecordID& RecordID) {
    TKDXIndex& cursorIndex = FTable.IndexManager()->GetIndex(FCursor.IndexID());
    TKDXKeyPath currentPath;
    if (!FFromStart) {
      TKDXRecordID at = FCursor.CurrentRecordID();
      if (!ReadCurrent(at)) RaiseNoPosition(10387, FCursor.IndexID(), FCursor.CurrentRecordID());
      if (at != FCursor.CurrentRecordID()) RaiseNoPosition(10415, FCursor.IndexID(), FCursor.CurrentRecordID());
      if (!cursorIndex.FindRecordPath(FSession, at, FScratch, currentPath))
        RaiseNoPosition(10386, FCursor.IndexID(), FCursor.CurrentRecordID());
    }
    if (FBitmap && FFromStart) FTable.PrepareRecordBitmap(*FBitmap, FCursor.IndexID());
    const TKDXScanSearchCondition& start = FConditions[FStart];
    TKDXIndex& index = FTable.IndexManager()->GetIndex(start.IndexID());
    std::unique_ptr<TKDXIndexSearchInfo> info = index.CreateSearchInfo();
    bool haveBest = false;
    TKDXRecordID best;
    TKDXKeyPath bestPath, path;
    // A scan from the start that sets no bits needs a record's place in the
    // cursor's index only to choose among several records: the first one
    // found waits without it (a key lookup finds one record), and gets it
    // when a second one comes.
    const bool placeEachRecord = !FFromStart || FBitmap;
    bool bestPlaced = false;
    auto place = [&](const TKDXRecordID& Record, TKDXKeyPath& Path) {
      if (!cursorIndex.FindRecordPath(FSession, Record, FScratch, Path))
        RaiseNoPosition(10432, FCursor.IndexID(), Record);
    };
    TKDXRecordID at = FCursor.CurrentRecordID();
    TKDXPageHandle held;
    TKDXRangeSeek seek = RangeSeek(true, held);
    for (; index.SeekRange(FSession, seek, FScratch, at, info.get()); seek.Restart = false) {
      TKDXRecordID read = at;
      if (!ReadCurrent(read) || !RecordPassesConditions(read)) continue;
      if (!placeEachRecord && !haveBest) {
        best = read;
        haveBest = true;
        continue;
      }
      place(read, path);
      if (haveBest && !bestPlaced) {
        TKDXRecordID waiting = best;
        if (!ReadCurrent(waiting)) RaiseNoPosition(10432, FCursor.IndexID(), best);
        place(waiting, bestPath);
      }
      bestPlaced = true;
      SetBit(read, &path);
      if (FFillBitmap) continue;
      if (!FFromStart && !PathAfter(path, currentPath)) continue;
      if (!haveBest || PathAfter(bestPath, path)) {
        best = read;
        bestPath = path;
        haveBest = true;
      }
    }
    if (FBitmap && FFromStart && !FFillBitmap) {
      AddPendingBits();
      FBitmap->MarkBuilt();
    }
    if (haveBest) RecordID = best;
    return haveBest;
  }

  // Whether path A comes after path B in the scan's direction.
  bool PathAfter(const TKDXKeyPath& A, const TKDXKeyPath& B) const {
    const int32_t c = ComparePaths(A, B);
    return FForward ? c > 0 : c < 0;
  }

  // Record identifiers in the record manager's storage order.
  class TStorageOrder {
   public:
    explicit TStorageOrder(const TKDXBaseRecordManager& Manager) : FManager(Manager) {}
    // Whether A comes after B in the direction.
    bool After(const TKDXRecordID& A, const TKDXRecordID& B, bool Forward) const {
      const int c = FManager.CompareRecordIDs(A, B);
      return Forward ? c > 0 : c < 0;
    }

   private:
    const TKDXBaseRecordManager& FManager;
  };

  TKDXTableData& FTable;
  TKDXCursor& FCursor;
  TCursorScanState FState;
  TKDXScanSearchConditionArray& FConditions;
  const TKDXScanFilters& FFilters;
  const std::vector<TKDXConjunctSet>& FSkipped;
  const TKDXConjunctSet FNoneSkipped;
  TKDXStoredFieldTest FDecidingTest;  // see UseDecidingTest
  size_t FDecidingFilter = SIZE_MAX;  // none
  TKDXConjunctSet FDecidedSkips;
  int32_t FStart;
  int32_t FStop;
  bool FChoiceKept;
  const TKDXChosenSeeks* FSeeks;  // nullptr: none
  bool FFillBitmap;
  TKDXRecordBitmap* FBitmap;
  bool FForward;
  bool FFromStart;
  bool FAnyRecord;  // see TKDXScanRequest::AnyRecord
  TKDXScanRequest::TFoundRecord* FFoundRecord;  // nullptr: the caller reads the record itself
  bool FClearsBitmap = true;
  std::vector<int64_t> FOwnPending;
  std::vector<int64_t>* FPending = &FOwnPending;  // see SetBit
  TKDXKeyPath* FNear = nullptr;                   // see SeekingNear
  int32_t FSession;
  uint8_t* FScratch;
  TKDXCursorBufferSwap FSwap;
  struct TFilterBuffer {
    TKDXCursor& Cursor;
    uint8_t* Buffer = nullptr;
    ~TFilterBuffer() { Cursor.FreeRecordBuffer(Buffer); }
  } FFilterBuffer{FCursor};  // see RecordPassesConditions
  bool FNeedsCheck;
  std::vector<int32_t> FTested;  // see Tested
  bool FTestedKnown = false;
};

// Whether Plan, made by PlanScan for Request, is the plan of a key range
// of one key alone with no other condition (TKDXScanPlan::RangeRekeyable):
// the two bounds merged into one equality holding the start key's bytes,
// which the cursor's own index answers by itself.
bool RangeRekeyable(const TKDXScanPlan& Plan, TKDXCursor& Cursor, const TKDXScanRequest& Request,
                    const TKDXScanFilters& Filters) {
  if (Plan.Contradiction || Request.Expression || Request.SearchCondition || HasStepCondition(Cursor) ||
      !Cursor.HasRange() || !Cursor.HasIndex() || Plan.Conditions.Count() != 1 || Plan.Choice.Start != 0 ||
      Plan.Choice.Stop != -1)
    return false;
  for (const TKDXCompiledFilter* filter : Filters)
    if (filter) return false;
  const TKDXKeyRange& range = Cursor.KeyRange();
  const TKDXScanSearchCondition& only = Plan.Conditions[0];
  const int32_t size = Cursor.RecordDataSize() + RecordIDSize;
  return range.StartKey && range.EndKey && range.StartKeyFieldCount == range.EndKeyFieldCount &&
         !range.StartExclusive && !range.EndExclusive &&
         std::memcmp(range.StartKey, range.EndKey, static_cast<size_t>(size)) == 0 &&
         only.ConditionCode() == sccEqual && only.IndexID() == Cursor.IndexID() && only.KeyBuffer() &&
         !only.KeyBufferNotOwned() && only.KeySize() == size &&
         std::memcmp(only.KeyBuffer(), range.StartKey, static_cast<size_t>(size)) == 0;
}

// Gathers, merges and chooses the conditions of one search.
// Shape, when given, is the context a choice is kept in for the next scan
// whose conditions differ only in their values. Seeks receives the seeks
// the choice made, for the run that follows under the same lock.
TKDXScanPlan PlanScan(TKDXTableData& Table, TKDXCursor& Cursor, TKDXScanChoiceCache& Cache,
                      const TKDXScanFilters& Filters, const TKDXScanRequest& Request,
                      const TKDXScanChoiceContext* Shape, TKDXChosenSeeks& Seeks) {
  TKDXScanPlan plan;
  TKDXMemBlock freshKey;
  CollectScanConditions(Cursor, plan.Conditions, Request, freshKey);
  const bool ownConditions = plan.Conditions.Count() > 0;
  AddFilterConditions(plan.Conditions, Filters, Table.IndexManager()->IndexDefs(), Cursor);
  const int32_t gathered = plan.Conditions.Count();
  MergeIndexConditions(*Table.IndexManager(), plan.Conditions, plan.Contradiction);
  if (plan.Contradiction) {
    // The conditions are left as gathered and nothing is chosen: the next
    // outer row's keys refresh them, and plan afresh unless they contradict
    // each other again (a run of reversed ranges).
    plan.Refreshable = Shape && !ownConditions;
    return plan;
  }
  bool shapeKept = false;
  const TKDXScanChoice* kept = Shape ? Cache.ShapeChoice(*Shape, plan.Conditions) : nullptr;
  if (kept && ChoiceHolds(*Table.IndexManager(), plan.Conditions, *kept, Request.Forward)) {
    plan.Choice = *kept;
    shapeKept = true;
  } else {
    plan.Choice = ChooseConditions(Table, Cursor, plan.Conditions, Filters, Request.Forward, &Seeks);
    shapeKept = Shape && Cache.KeepShapeChoice(*Shape, plan.Conditions, plan.Choice);
  }
  plan.Conditions.RemoveUnchosen(plan.Choice.Start, plan.Choice.Stop);
  // The filters' own conditions, none merged and none left out.
  plan.Refreshable = shapeKept && !ownConditions && plan.Conditions.Count() == gathered;
  SettleRecordCheck(plan, Filters, static_cast<bool>(Cursor.OnFilterRecord()));
  plan.RangeRekeyable = RangeRekeyable(plan, Cursor, Request, Filters);
  return plan;
}

// An IN list of one of a scan's filters, by its place among them.
struct TFilterInList {
  const TKDXInListSeeks* List = nullptr;
  int32_t FilterNo = 0;
};

// The entries an IN list's seeks find, estimated from at most a few seeks
// spread over the list: a long list costs a few index descents to judge,
// not one per item.
int64_t EstimateSeeks(TKDXIndex& Index, int32_t SessionID, int64_t RecordCount, const TKDXInListSeeks& List) {
  constexpr int32_t kSampled = 8;
  const int32_t count = List.Seeks.Count();
  const int32_t sampled = std::min(count, kSampled);
  if (sampled == 0) return 0;
  int64_t found = 0;
  for (int32_t i = 0; i < sampled; ++i) {
    const TKDXScanSearchCondition& seek = List.Seeks[static_cast<int32_t>(static_cast<int64_t>(i) * count / sampled)];
    found += Index.EstimateRangeCount(SessionID, seek, RecordCount, seek);
  }
  return found * count / sampled;
}

// The IN list of the filters whose seeks are fewest, when seeking all of
// them reads fewer entries than a quarter of the table's records, so that
// fetching those records one by one costs less than reading every record.
TFilterInList CheapestInList(TKDXTableData& Table, TKDXCursor& Cursor, const TKDXScanFilters& Filters) {
  TFilterInList best;
  const int64_t records = Table.RecordManager()->RecordCount();
  int64_t bestCount = records / 4;
  for (int32_t no = 0; no < static_cast<int32_t>(Filters.size()); ++no) {
    if (!Filters[no]) continue;
    for (const TKDXInListSeeks& list : Filters[no]->InLists) {
      const int64_t count =
          EstimateSeeks(Table.IndexManager()->GetIndex(list.IndexID), Cursor.SessionID(), records, list);
      if (count < bestCount) {
        best = {&list, no};
        bestCount = count;
      }
    }
  }
  return best;
}

// The list's seeks in the index's key order, each key once: two items with
// one key find the same records, and the seek kept answers the IN when
// either did (an item that equals the key exactly makes every record of
// that key pass).
std::vector<const TKDXScanSearchCondition*> DistinctSeeks(TKDXIndex& Index, const TKDXInListSeeks& List) {
  std::vector<const TKDXScanSearchCondition*> seeks;
  for (int32_t i = 0; i < List.Seeks.Count(); ++i) seeks.push_back(&List.Seeks[i]);
  auto order = [&](const TKDXScanSearchCondition* A, const TKDXScanSearchCondition* B) {
    return Index.CompareKeys(A->KeyBuffer(), B->KeyBuffer(), std::min(A->KeyFieldCount(), B->KeyFieldCount()));
  };
  // A list written in key order without repeats, as most are, is already
  // what the sort and the merge below would make of it.
  const auto unordered = std::adjacent_find(seeks.begin(), seeks.end(), [&](auto* A, auto* B) { return order(A, B) >= 0; });
  if (unordered == seeks.end()) return seeks;
  std::stable_sort(seeks.begin(), seeks.end(), [&](auto* A, auto* B) { return order(A, B) < 0; });
  std::vector<const TKDXScanSearchCondition*> distinct;
  for (const TKDXScanSearchCondition* seek : seeks) {
    if (distinct.empty() || order(distinct.back(), seek) != 0) {
      distinct.push_back(seek);
    } else if (distinct.back()->Answers().empty()) {
      distinct.back() = seek;
    }
  }
  return distinct;
}

// Marks in Bitmap, in storage order, the records In's seeks find that pass
// Filters. One plan serves every seek: Base, the plan of the scan without
// them (no index range chosen), with the seek as its start condition, its
// key and answers changed from seek to seek. Nothing is estimated again
// and the seek is not merged with the other conditions: those stay
// conditions each record found is tested on.
void FillBitmapBySeeks(TKDXTableData& Table, TKDXCursor& Cursor, const TCursorScanState& State,
                       const TFilterInList& In, const TKDXScanPlan& Base, const TKDXScanFilters& Filters,
                       TKDXRecordBitmap& Bitmap) {
  TKDXIndex& index = Table.IndexManager()->GetIndex(In.List->IndexID);
  const auto* def = static_cast<const TKDXIndexDef*>(Table.IndexManager()->IndexDefs().FindByID(In.List->IndexID));
  TKDXScanPlan plan;
  for (int32_t i = 0; i < Base.Conditions.Count(); ++i) plan.Conditions.Add(Base.Conditions[i]);
  const int32_t seekNo = plan.Conditions.Count();
  plan.Choice = {seekNo, -1};
  Table.PrepareRecordBitmap(Bitmap, -1);
  Bitmap.SetSize(Table.GetMaxRecordNumber(Cursor.SessionID()));
  TKDXMemBlock scratch = ScanScratchBuffer(Cursor);
  const bool callback = static_cast<bool>(Cursor.OnFilterRecord());
  std::vector<int64_t> pending;  // the marks of every seek, added at once
  TKDXKeyPath near;              // the last seek's path: the seeks come in key order
  // What the records a seek finds are tested on depends, beside the
  // conditions every seek shares, on the seek's answers alone: it is
  // settled again only for a seek that answers other conjuncts than the
  // last one settled for.
  std::optional<std::vector<TKDXAnsweredConjunct>> settledFor;
  for (const TKDXScanSearchCondition* seek : DistinctSeeks(index, *In.List)) {
    if (plan.Conditions.Count() > seekNo)
      plan.Conditions[seekNo].Assign(*seek);
    else
      plan.Conditions.Add(*seek);
    TKDXScanSearchCondition& start = plan.Conditions[seekNo];
    start.SetFilterNo(In.FilterNo);
    if (def) ExtendCondition(start, *def, Filters, Cursor);
    if (settledFor != start.Answers()) {
      SettleRecordCheck(plan, Filters, callback);
      settledFor = start.Answers();
    }
    TKDXRecordID unused;
    TScanRun(Table, Cursor, State, {plan, Filters, false}, {.Bitmap = &Bitmap, .FillBitmap = true}, scratch.Get())
        .KeepingBits(pending)
        .SeekingNear(near)
        .Run(unused);
  }
  Bitmap.SetBits(pending);
  Bitmap.MarkBuilt();
}

}  // namespace

bool TKDXTableData::WalkBitmap(TKDXCursor& Cursor, TKDXRecordBitmap& Bitmap, TKDXRecordID& RecordID, bool Forward,
                               bool FromStart) {
  const int32_t session = Cursor.SessionID();
  int64_t number = 0;
  if (!Bitmap.IndexOrdered()) {
    const int64_t current = FromStart ? 0 : RecordIDToNumber(Cursor.CurrentRecordID());
    if (!Bitmap.FindNext(FromStart, Forward, current, number)) return false;
    NumberToRecordID(RecordID, number);
    return true;
  }
  TKDXIndex& index = IndexManager()->GetIndex(Cursor.IndexID());
  const int32_t maxEntries = index.GetMaxEntriesPerPage();
  auto readRecord = [&](const TKDXRecordID& ID, uint8_t* Into) {
    TKDXNavigationInfo read;
    read.RecordID = ID;
    read.RecordBuffer = Into;
    ReadRecord(session, read, nullptr, RecordManager()->ChangeCounter());
    return read.Result == nrFound;
  };
  int64_t current = 0;
  TKDXMemBlock own = ScanScratchBuffer(Cursor), other = ScanScratchBuffer(Cursor);
  if (!FromStart) {
    if (!readRecord(Cursor.CurrentRecordID(), own.Get())) return false;
    TKDXKeyPath path;
    if (!index.FindRecordPath(session, Cursor.CurrentRecordID(), own.Get(), path))
      throw EKDXException(20253, "Cannot retrieve record for index");
    current = path.ToNumber(maxEntries);
  }
  std::unique_ptr<TKDXKeyPath> path = index.CreateKeyPath();
  for (bool first = FromStart;; first = false) {
    if (!Bitmap.FindNext(first, Forward, current, number)) return false;
    path->FromNumber(number, maxEntries);
    index.GetRecordIDAtPath(session, *path, RecordID);
    // The bitmap keeps one record per distinct key: a step from another
    // record of the current key must not land on that key again.
    if (first || !Cursor.HasIndexFieldCount() || !readRecord(RecordID, other.Get()) ||
        index.CompareKeys(own.Get(), other.Get(), Cursor.IndexFieldCount()) != 0)
      break;
    current = number;
  }
  index.FreeKeyPath(path);
  return true;
}

bool TKDXTableData::ScanForRecord(TKDXCursor& Cursor, const TKDXScanRequest& Request, TKDXRecordID& RecordID) {
  // Every caller holds the table lock for the whole of its step: a scan
  // runs once per record of a range walk, and taking the lock again here
  // would only add a lock and an unlock to each step.
  if (RecordManager()->RecordCount() == 0) return false;
  if (Request.Bitmap && (Request.FillBitmap || Request.Bitmap->IsStale(RecordManager()->ChangeCounter())))
    PrepareRecordBitmap(*Request.Bitmap, Cursor.IndexID());
  if (Request.Bitmap && Request.Bitmap->Built())
    return WalkBitmap(Cursor, *Request.Bitmap, RecordID, Request.Forward, Request.FromStart);

  TKDXScanFilters filters{};
  std::unique_ptr<TKDXCompiledFilter> searched;
  const TKDXIndexDefs& indexDefs = IndexManager()->IndexDefs();
  TKDXScanChoiceCache& cache = Cursor.ScanChoices();
  // The cursor's Locate condition, compiled once for the Locate's fields
  // and options, keeps its plan apart from the cursor's steps.
  const bool locating = Request.Expression && Request.Expression == cache.Locate().From;
  if (locating) {
    filters[0] = CompiledCondition(cache, cache.Locate(), Request.Expression, Cursor, indexDefs);
  } else if (Request.Expression) {
    searched = ExpressionHooks().CompileFilter(*Request.Expression, Cursor, indexDefs);
    filters[0] = searched.get();
  }
  TKDXScanChoiceCache& plans = locating ? Cursor.LocatePlans() : cache;
  const TCursorScanState state{Cursor.PositionCache(), plans};
  filters[1] = CompiledCondition(cache, cache.Filter(), Cursor.FilterExpression().get(), Cursor, indexDefs);
  filters[2] = CompiledCondition(cache, cache.Scan(), Cursor.ScanExpression(), Cursor, indexDefs);

  // Consecutive steps of a cursor mostly bring the same conditions: the
  // plan made for the last step holds until its context changes. So does
  // the plan of the cursor's Locate from one Locate to the next (see
  // KDXScanChoiceCache.h). A search for a key or another condition, and a
  // distinct-key step, bring conditions of their own each time and are
  // planned afresh.
  const bool keepable = (!Request.Expression || locating) && !Request.SearchCondition && !HasStepCondition(Cursor);
  const bool range = Cursor.HasRange() && Cursor.HasIndex();
  const TKDXScanChoiceContext context{Request.Forward,
                                      Cursor.IndexID(),
                                      static_cast<bool>(Cursor.OnFilterRecord()),
                                      locating ? 0 : RecordManager()->ChangeCounter(),
                                      filters[1] ? cache.Filter().Serial : 0,
                                      filters[2] ? cache.Scan().Serial : 0,
                                      range ? Cursor.KeyRange().StartKey : nullptr,
                                      range ? Cursor.KeyRange().EndKey : nullptr,
                                      Cursor.RecordDataSize() + RecordIDSize,
                                      Cursor.KeyRange().StartKeyFieldCount,
                                      Cursor.KeyRange().EndKeyFieldCount,
                                      Cursor.KeyRange().StartExclusive,
                                      Cursor.KeyRange().EndExclusive,
                                      filters[2] ? cache.Scan().Compilation : 0,
                                      locating ? cache.Locate().Serial : 0,
                                      locating ? cache.Locate().Compilation : 0};
  TKDXScanPlan* plan = keepable ? plans.Find(context) : nullptr;
  const bool kept = plan != nullptr;
  // A scan or Locate condition with new values from outside (an enclosing
  // query's next row, the next value sought) keeps the plan of its shape
  // with its keys made anew.
  const bool valuesVary = (filters[2] && filters[2]->ValuesVary) || (locating && filters[0]->ValuesVary);
  if (!plan && keepable && valuesVary) plan = ReboundPlan(*this, plans, context, filters, Cursor);
  // A range over another key alone (a join's next seek) keeps the plan of
  // the one before with the new key's bytes.
  if (!plan && keepable && range) plan = plans.FindRekeyed(context);
  TKDXScanPlan fresh;
  TKDXChosenSeeks seeks;  // of a fresh plan: the run below makes no seek twice
  if (!plan) {
    // Only a condition whose values come from outside the table keeps its
    // choice from one set of values to the next.
    std::optional<TKDXScanChoiceContext> shape;
    if (keepable && valuesVary) {
      shape = context;
      shape->ScanSerial = filters[2] ? cache.Scan().Shape : 0;
      shape->LocateSerial = locating ? cache.Locate().Shape : 0;
    }
    fresh = PlanScan(*this, Cursor, plans, filters, Request, shape ? &*shape : nullptr, seeks);
    plan = keepable ? &plans.Store(context, std::move(fresh)) : &fresh;
  }
  if (plan->Contradiction) {
    if (Request.Bitmap && Request.FillBitmap)
      Request.Bitmap->MarkBuilt();  // no record can pass: the empty set is complete
    return false;
  }
  // A whole scan of a cursor in storage order whose filters hold an IN
  // list over an indexed column marks the records by seeking each item.
  if (Request.Bitmap && Request.FromStart && !Cursor.HasIndex() && !Request.Expression && !Request.SearchCondition &&
      plan->Choice.Start == -1)
    if (const TFilterInList in = CheapestInList(*this, Cursor, filters); in.List) {
      FillBitmapBySeeks(*this, Cursor, state, in, *plan, filters, *Request.Bitmap);
      return !Request.FillBitmap && WalkBitmap(Cursor, *Request.Bitmap, RecordID, Request.Forward, Request.FromStart);
    }
  TKDXMemBlock ownScratch;
  uint8_t* scratch = nullptr;
  if (keepable) {
    scratch = plans.Scratch(ScanScratchSize(Cursor));
  } else {
    ownScratch = ScanScratchBuffer(Cursor);
    scratch = ownScratch.Get();
  }
  const bool found = TScanRun(*this, Cursor, state, {*plan, filters, kept, &seeks}, Request, scratch).Run(RecordID);
  if (Request.Bitmap && Request.FillBitmap) Request.Bitmap->MarkBuilt();
  if (Request.Bitmap && Request.FromStart && Request.Bitmap->Built() && Cursor.HasIndexFieldCount() && Cursor.HasIndex())
    IndexManager()->GetIndex(Cursor.IndexID()).FillRecordBitmap(Cursor.SessionID(), Request.Bitmap, Cursor.IndexFieldCount());
  return found;
}

}  // namespace orrivane
