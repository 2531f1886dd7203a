// A scan plan held against the context it was made in.
#include "engine/storage/table/scan/KDXScanChoiceCache.h"

#include <cstring>

namespace orrivane {

namespace {

// Implements the cursor's plan cache: one plan is held with the context it was made in and copies
// of its range key bytes, and each lookup decides how far a new context may differ. Find needs
// every setting and key byte equal, FindRebound lets only the scan and Locate serials differ for
// the same compilations, and FindRekeyed copies a new single key into the plan's one condition. A
// choice kept for a shape of conditions is held apart from the plan, with its own context and key
// copies. The index place a range scan reached, a spare place to reuse, and a scratch buffer are
// recycled across steps.
bool SameSettings(const TKDXScanChoiceContext& A, const TKDXScanChoiceContext& B) {
  return A.Forward == B.Forward && A.CursorIndexID == B.CursorIndexID && A.HasFilterCallback == B.HasFilterCallback &&
         A.ChangeCounter == B.ChangeCounter && A.FilterSerial == B.FilterSerial && A.ScanSerial == B.ScanSerial &&
         A.LocateSerial == B.LocateSerial &&
         (A.RangeStart != nullptr) == (B.RangeStart != nullptr) && (A.RangeEnd != nullptr) == (B.RangeEnd != nullptr) &&
         A.RangeKeySize == B.RangeKeySize && A.RangeStartFieldCount == B.RangeStartFieldCount &&
         A.RangeEndFieldCount == B.RangeEndFieldCount && A.RangeStartExclusive == B.RangeStartExclusive &&
         A.RangeEndExclusive == B.RangeEndExclusive;
}

// A null Key matches, since the settings have already required both sides to be null together;
// otherwise Held.size() bytes are compared, which is RangeKeySize because the settings matched it
// too.
bool SameKey(const uint8_t* Key, const std::vector<uint8_t>& Held) {
  return !Key || std::memcmp(Key, Held.data(), Held.size()) == 0;
}

// A missing bound is held as an empty vector, so the later comparison of that side reads no bytes.
std::vector<uint8_t> CopyKey(const uint8_t* Key, int32_t Size) {
  return Key ? std::vector<uint8_t>(Key, Key + Size) : std::vector<uint8_t>();
}

}  // namespace

// Only index, code, key length and candidacy go into the shape, never key bytes, so new outside
// values leave the shape unchanged.
std::vector<TKDXScanChoiceCache::TShapeItem> TKDXScanChoiceCache::ShapeOf(
    const TKDXScanSearchConditionArray& Conditions) {
  std::vector<TShapeItem> shape;
  for (int32_t i = 0; i < Conditions.Count(); ++i) {
    const TKDXScanSearchCondition& c = Conditions[i];
    shape.push_back({c.IndexID(), c.ConditionCode(), c.KeyFieldCount(), c.IsIndexCandidate()});
  }
  return shape;
}

// The count is checked first so that FShape[i] below stays within range.
const TKDXScanChoice* TKDXScanChoiceCache::ShapeChoice(const TKDXScanChoiceContext& Context,
                                                       const TKDXScanSearchConditionArray& Conditions) const {
  if (!FShapeHeld || !SameSettings(Context, FShapeContext) || !SameKey(Context.RangeStart, FShapeRangeStart) ||
      !SameKey(Context.RangeEnd, FShapeRangeEnd) || Conditions.Count() != static_cast<int32_t>(FShape.size()))
    return nullptr;
  for (int32_t i = 0; i < Conditions.Count(); ++i) {
    const TKDXScanSearchCondition& c = Conditions[i];
    if (!(TShapeItem{c.IndexID(), c.ConditionCode(), c.KeyFieldCount(), c.IsIndexCandidate()} == FShape[static_cast<size_t>(i)]))
      return nullptr;
  }
  return &FShapeChoice;
}

bool TKDXScanChoiceCache::KeepShapeChoice(const TKDXScanChoiceContext& Context,
                                          const TKDXScanSearchConditionArray& Conditions, TKDXScanChoice Choice) {
  // Cleared first so that a refused choice leaves no earlier one kept.
  FShapeHeld = false;
  // Start must name a condition; Stop may be -1 for a seek.
  if (Choice.Start < 0 || Choice.Start >= Conditions.Count() || Choice.Stop >= Conditions.Count()) return false;
  const int32_t chosen = Conditions[Choice.Start].IndexID();
  if (Choice.Stop >= 0 && Conditions[Choice.Stop].IndexID() != chosen) return false;
  // seek can only hold when there is no stop: two equalities on different indexes with Stop -1 are
  // still kept, though oneIndex turns false.
  bool seek = Choice.Stop == -1, oneIndex = true;
  for (int32_t i = 0; i < Conditions.Count(); ++i) {
    // A negative IndexID is not an index condition and affects neither test.
    if (Conditions[i].IndexID() < 0) continue;
    seek = seek && Conditions[i].ConditionCode() == sccEqual;
    oneIndex = oneIndex && Conditions[i].IndexID() == chosen;
  }
  if (!seek && !oneIndex) return false;
  FShapeContext = Context;
  FShapeRangeStart = CopyKey(Context.RangeStart, Context.RangeKeySize);
  FShapeRangeEnd = CopyKey(Context.RangeEnd, Context.RangeKeySize);
  FShape = ShapeOf(Conditions);
  FShapeChoice = Choice;
  FShapeHeld = true;
  return true;
}

TKDXScanPlan* TKDXScanChoiceCache::Find(const TKDXScanChoiceContext& Context) {
  if (!FHeld || !SameSettings(Context, FContext) || !SameKey(Context.RangeStart, FRangeStart) ||
      !SameKey(Context.RangeEnd, FRangeEnd))
    return nullptr;
  return &FPlan;
}

TKDXScanPlan* TKDXScanChoiceCache::FindRebound(const TKDXScanChoiceContext& Context) {
  // At least one compilation must be nonzero, and both must match the held ones.
  if (!FHeld || !FPlan.Refreshable || (Context.ScanCompilation == 0 && Context.LocateCompilation == 0) ||
      Context.ScanCompilation != FContext.ScanCompilation || Context.LocateCompilation != FContext.LocateCompilation)
    return nullptr;
  // The held context takes the new serials so that the comparison below lets nothing but those
  // serials differ.
  TKDXScanChoiceContext held = FContext;
  held.ScanSerial = Context.ScanSerial;
  held.LocateSerial = Context.LocateSerial;
  if (!SameSettings(Context, held) || !SameKey(Context.RangeStart, FRangeStart) || !SameKey(Context.RangeEnd, FRangeEnd))
    return nullptr;
  ForgetRangePlace();
  return &FPlan;
}

TKDXScanPlan* TKDXScanChoiceCache::FindRekeyed(const TKDXScanChoiceContext& Context) {
  if (!FHeld || !FPlan.RangeRekeyable || !SameSettings(Context, FContext) || !Context.RangeStart ||
      !Context.RangeEnd)
    return nullptr;
  const auto size = static_cast<size_t>(Context.RangeKeySize);
  // Only a range over one key is rekeyed; start and end bytes must be equal.
  if (std::memcmp(Context.RangeStart, Context.RangeEnd, size) != 0) return nullptr;
  // The held bounds have RangeKeySize bytes, because the settings matched that size and both
  // bounds were present when stored.
  std::memcpy(FPlan.Conditions[0].KeyBuffer(), Context.RangeStart, size);
  std::memcpy(FRangeStart.data(), Context.RangeStart, size);
  std::memcpy(FRangeEnd.data(), Context.RangeEnd, size);
  ForgetRangePlace();
  return &FPlan;
}

TKDXScanPlan& TKDXScanChoiceCache::Store(const TKDXScanChoiceContext& Context, TKDXScanPlan Plan) {
  FContext = Context;
  FRangeStart = CopyKey(Context.RangeStart, Context.RangeKeySize);
  FRangeEnd = CopyKey(Context.RangeEnd, Context.RangeKeySize);
  FPlan = std::move(Plan);
  FHeld = true;
  // The place reached belonged to the plan replaced.
  ForgetRangePlace();
  return FPlan;
}

void TKDXScanChoiceCache::Forget() {
  FHeld = false;
  FPlan = TKDXScanPlan();
  ForgetRangePlace();
}

std::unique_ptr<TKDXIndexSearchInfo> TKDXScanChoiceCache::TakeRangePlace(const TKDXRecordID& At) {
  // The place is handed over only at the record it was kept for; afterwards none is kept.
  if (!FRangePlace || FRangeRecord != At) return nullptr;
  return std::move(FRangePlace);
}

void TKDXScanChoiceCache::KeepRangePlace(std::unique_ptr<TKDXIndexSearchInfo> Place, const TKDXRecordID& At) {
  FRangePlace = std::move(Place);
  FRangeRecord = At;
}

void TKDXScanChoiceCache::ForgetRangePlace() {
  // Any earlier spare is dropped; at most one is kept.
  if (FRangePlace) FSparePlace = std::move(FRangePlace);
}

std::unique_ptr<TKDXIndexSearchInfo> TKDXScanChoiceCache::FreshRangePlace(TKDXIndex& Index) {
  // With no spare, a new place comes from the index.
  if (!FSparePlace) return Index.CreateSearchInfo();
  // Each member as a new place has it; the path copied whole from a new one
  // (a block copy, where making one sets each level). A member added to the
  // place must be set here too: the check of the members set stops the
  // build until it is.
  struct TMembersSet {
    uint8_t Direction;
    bool Started;
    std::unique_ptr<TKDXKeyPath> EndPath;
    bool EndPending;
    TKDXKeyPath Path;
  };
  static_assert(sizeof(TMembersSet) == sizeof(TKDXIndexSearchInfo), "a member of the place is not set afresh");
  static const TKDXKeyPath kNewPath;
  TKDXIndexSearchInfo& place = *FSparePlace;
  place.Direction = 0;
  place.Started = false;
  place.EndPath.reset();
  place.EndPending = false;
  place.Path = kNewPath;
  return std::move(FSparePlace);
}

uint8_t* TKDXScanChoiceCache::Scratch(int32_t Size) {
  // The buffer only grows: after 64 bytes, a request for 32 returns the same block with its old
  // contents, not zeroed again.
  if (FScratchSize < Size) {
    FScratch = TKDXMemBlock(Size, true);
    FScratchSize = Size;
  }
  return FScratch.Get();
}

}  // namespace orrivane
