/*
 * Keeps a table index as a B-tree whose entries pair a key built from a record's index fields with
 * that record's ID, and answers the table's navigation, range, record-number and uniqueness
 * requests from it. OpenIndex or CreateIndex must run first: it sets the definition, the key
 * layout FKeyRef and the tree's root, and most methods raise through CheckRoot until then. The
 * tree compares keys through FKeyRef, so a method that narrows the layout (part count, partial
 * lengths, case) puts it back with TLimitsGuard or ResetLimits. Hints kept in members link calls:
 * a unique check leaves the place that the next InsertEntry uses, and a Near seek leaves a stamped
 * path for the next seek.
 */
#include "engine/storage/table/index/KDXBTreeRecordIndex.h"

#include <cmath>
#include <cstring>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/value/KDXScanSearchCondition.h"
#include "engine/storage/table/cursor/KDXCursor.h"
#include "engine/storage/table/record/KDXRecordBuffer.h"
#include "engine/storage/table/data/KDXTableData.h"

namespace orrivane {

namespace {

// 20068: a key path that names no entry.
[[noreturn]] void RaiseInvalidPosition() { throw EKDXException(20068, "Index error: invalid position"); }
// 20077: a range or search call without its key buffer or search info.
[[noreturn]] void RaiseNilSearchPointer() { throw EKDXException(20077, "Pointer is nil"); }

// The codes that NextPath and PriorPath hand to the tree for the errors it raises while stepping;
// both directions share this one set.
constexpr TKDXBTreePathCodes PathCodes{20069, 20070, 20069, 20071};
// A walk along the leaves that goes on longer than this follows a damaged
// chain.
constexpr int64_t MaxLeafSteps = int64_t{1} << 31;

// Puts the key layout back to every part and whole values when it leaves.
class TLimitsGuard {
 public:
  explicit TLimitsGuard(TKDXRecordKeyRef& KeyRef) : FKeyRef(KeyRef) {}
  ~TLimitsGuard() { FKeyRef.ResetLimits(); }
  // Not copyable, so each scope has exactly one guard that restores the layout.
  TLimitsGuard(const TLimitsGuard&) = delete;
  TLimitsGuard& operator=(const TLimitsGuard&) = delete;

 private:
  // A reference: the guard must not outlive the index whose layout it restores, which holds
  // because each guard is a local of a member method.
  TKDXRecordKeyRef& FKeyRef;
};

// The record ID in the byte form that the tree stores beside each key. Callers pass .data() of the
// returned temporary, which lives until the end of the full expression that contains the tree
// call.
std::vector<uint8_t> RefBytes(const TKDXRecordID& ID) {
  std::vector<uint8_t> ref(RecordIDSize);
  WriteRecordID(ref.data(), ID);
  return ref;
}

}  // namespace

// FTree keeps a reference to FKeyRef, so every layout change made here changes how the tree
// compares. FKeyRef is declared before FTree, so it already exists when the tree is built.
TKDXBTreeRecordIndex::TKDXBTreeRecordIndex(TKDXBaseIndexManager* IndexManager, TKDXTableData* TableData,
                                           TKDXPageManager* PageManager)
    : TKDXIndex(IndexManager),
      FTableData(TableData),
      FPageManager(PageManager),
      FTree(std::make_unique<TKDXBTree>(*PageManager, FKeyRef)) {}

// Each caller passes its own error code; a missing definition and a root of -1 raise alike.
void TKDXBTreeRecordIndex::CheckRoot(int32_t Code) const {
  if (!FIndexDef || FTree->RootPageNo() == -1) throw EKDXException(Code, "Invalid page number");
}

// The base call must come first: FKeyRef.Init reads *FIndexDef, which that call sets.
void TKDXBTreeRecordIndex::OpenIndex(const TKDXIndexDef& IndexDef) {
  TKDXIndex::OpenIndex(IndexDef);
  FKeyRef.Init(*FIndexDef, FTableData);
  FTree->SetRootPageNo(FIndexDef->RootPageNo());
}

// Builds an empty root and sets its number on both FIndexDef and the caller's IndexDef. Without a
// cursor, the root is created on the system session and the index is left empty.
void TKDXBTreeRecordIndex::CreateIndex(TKDXCursor* Cursor, TKDXIndexDef& IndexDef) {
  OpenIndex(IndexDef);
  int32_t session = Cursor ? Cursor->SessionID() : SystemSessionID;
  FTree->CreateRoot(session);
  FIndexDef->SetRootPageNo(FTree->RootPageNo());
  IndexDef.SetRootPageNo(FTree->RootPageNo());
  if (!Cursor) return;
  // Every record of the table, read through a cursor of its own on the
  // caller's session: the caller's cursor keeps its position, filter and
  // buffers, and the records are those this session sees.
  std::unique_ptr<TKDXCursor> walker = Cursor->OpenSibling(*FTableData);
  const TKDXScanRecordBuffer buffer(*walker);
  while (walker->GetRecord(grmNext) == nrFound) InsertEntry(*walker);
}

// Clears the definition's root, so the index needs CreateIndex again before use. ClearIndex
// differs only in the flag it passes to Drop and in leaving the definition's root number alone.
void TKDXBTreeRecordIndex::DropIndex(int32_t SessionID) {
  CheckRoot(20119);
  FTree->Drop(SessionID, false);
  FIndexDef->SetRootPageNo(-1);
}

void TKDXBTreeRecordIndex::ClearIndex(int32_t SessionID) {
  CheckRoot(20120);
  FTree->Drop(SessionID, true);
}

// The index is dropped first, and then a copy of its definition (root now -1) is passed on,
// because CreateIndex reopens the index from its argument and writes the new root into it.
void TKDXBTreeRecordIndex::RebuildIndex(TKDXCursor& Cursor) {
  DropIndex(Cursor.SessionID());
  TKDXIndexDef definition;
  definition.Assign(*FIndexDef);
  CreateIndex(&Cursor, definition);
}

void TKDXBTreeRecordIndex::CheckIntegrity(int32_t SessionID) {
  CheckRoot(20119);
  FTree->CheckIntegrity(SessionID);
}

bool TKDXBTreeRecordIndex::NextPath(int32_t SessionID, TKDXKeyPath& Path) {
  return FTree->NextPath(SessionID, Path, PathCodes);
}

bool TKDXBTreeRecordIndex::PriorPath(int32_t SessionID, TKDXKeyPath& Path) {
  return FTree->PriorPath(SessionID, Path, PathCodes);
}

// Passing a null key buffer to ReadEntry reads only the reference. Held lets a walk reuse a leaf
// that is already fetched.
TKDXRecordID TKDXBTreeRecordIndex::RefAtPath(int32_t SessionID, const TKDXKeyPath& Path, TKDXPageHandle* Held) {
  if (Path.LevelCount() == 0) RaiseInvalidPosition();
  uint8_t ref[RecordIDSize];
  FTree->ReadEntry(SessionID, Path, nullptr, ref, Held);
  return ReadRecordID(ref);
}

// Loads the entry's record through the record manager into the caller's buffer and clears both end
// flags. The cache it fills records the index, the change counter, the record and the path, so the
// next step from this record can skip FindRecordPath.
void TKDXBTreeRecordIndex::Deliver(int32_t SessionID, TKDXNavigationInfo& Navigation, const TKDXKeyPath& Path,
                                   TKDXIndexPositionCache* PositionCache, int32_t ChangeCounter) {
  TKDXNavigationInfo read;
  read.Mode = grmCurrent;
  read.RecordID = RefAtPath(SessionID, Path);
  read.RecordBuffer = Navigation.RecordBuffer;
  FTableData->RecordManager()->GetRecord(SessionID, read);
  Navigation.RecordID = read.RecordID;
  Navigation.Result = read.Result;
  Navigation.Bof = Navigation.Eof = 0;
  if (PositionCache) PositionCache->Keep(FIndexDef->ObjectID(), ChangeCounter, read.RecordID, Path);
}

void TKDXBTreeRecordIndex::GetRecord(int32_t SessionID, TKDXNavigationInfo& Navigation,
                                     TKDXIndexPositionCache* PositionCache, int32_t ChangeCounter) {
  // An index only steps; it cannot reread its current record.
  if (Navigation.Mode == grmCurrent) throw EKDXException(20053, "Invalid 'get record' mode for index: grmCurrent");
  CheckRoot(20123);
  bool next = Navigation.Mode == grmNext;
  TKDXKeyPath path;
  bool ok;
  // For example, with Bof set and a prior step: next is false and fromStart is true, so ok is
  // false and the call ends with nrBOF and Bof set again.
  if (Navigation.Bof || Navigation.Eof) {
    // From an end only the step into the index leads anywhere.
    bool fromStart = Navigation.Bof;
    ok = next == fromStart && (next ? FTree->First(SessionID, path) : FTree->Last(SessionID, path));
  } else {
    // The cached path is trusted only for this index, the same record and an unchanged counter.
    // Anything else searches for the record by key and ID.
    if (PositionCache && PositionCache->IndexID() == FIndexDef->ObjectID() &&
        PositionCache->RecordID() == Navigation.RecordID && PositionCache->Stamp() == ChangeCounter &&
        PositionCache->KeyPath().LevelCount() > 0) {
      path = PositionCache->KeyPath();
    } else if (!FindRecordPath(SessionID, Navigation.RecordID, Navigation.RecordBuffer, path)) {
      Navigation.Result = nrNotFound;
      return;
    }
    ok = next ? NextPath(SessionID, path) : PriorPath(SessionID, path);
  }
  // Stepping past an end sets that side's flag and keeps the previous RecordID.
  if (!ok) {
    Navigation.Result = next ? nrEOF : nrBOF;
    (next ? Navigation.Eof : Navigation.Bof) = 1;
    return;
  }
  Deliver(SessionID, Navigation, path, PositionCache, ChangeCounter);
}

// Builds the key from the record buffer under the current layout. A next seek uses bsmAbove and a
// prior seek uses bsmBelow; a failed seek marks the end on its side.
void TKDXBTreeRecordIndex::SeekRecord(int32_t SessionID, TKDXNavigationInfo& Navigation,
                                      TKDXIndexPositionCache* PositionCache, int32_t ChangeCounter) {
  CheckRoot(20293);
  bool next = Navigation.Mode == grmNext;
  TKDXKeyPath path;
  if (!FTree->Seek(SessionID, next, SeekKey(Navigation.RecordBuffer), next ? bsmAbove : bsmBelow, path)) {
    Navigation.Result = next ? nrEOF : nrBOF;
    (next ? Navigation.Eof : Navigation.Bof) = 1;
    return;
  }
  Deliver(SessionID, Navigation, path, PositionCache, ChangeCounter);
}

// Searches by key and reference together, so among entries with equal keys it finds this record's
// own entry.
bool TKDXBTreeRecordIndex::FindRecordPath(int32_t SessionID, const TKDXRecordID& RecordID,
                                          const uint8_t* RecordBuffer, TKDXKeyPath& Path) {
  CheckRoot(20124);
  uint8_t ref[RecordIDSize];
  WriteRecordID(ref, RecordID);
  return FTree->FindEntry(SessionID, SeekKey(RecordBuffer), ref, Path);
}

// The qualified name is needed, because this member hides the free ComparePaths inside the class.
int32_t TKDXBTreeRecordIndex::ComparePaths(const TKDXKeyPath* Path1, const TKDXKeyPath* Path2) {
  if (!Path1) RaiseNilPointer(10384);
  if (!Path2) RaiseNilPointer(10385);
  return orrivane::ComparePaths(*Path1, *Path2);
}

// Gives a 1-based position: the entry's index in its leaf plus one, plus the counts of every
// earlier leaf, reached through prior links. For example, entry 2 behind leaves of 10 and 7
// entries gives 3+17=20. The first PageEntryCount call only fetches the prior link. An unknown
// record gives -1.
int64_t TKDXBTreeRecordIndex::GetRecNo(int32_t SessionID, const TKDXRecordID& RecordID, const uint8_t* RecordBuffer) {
  TKDXKeyPath path;
  if (!FindRecordPath(SessionID, RecordID, RecordBuffer, path)) return -1;
  int64_t number = path.Leaf().EntryNo + 1;
  int32_t prior = -1;
  FTree->PageEntryCount(SessionID, path.Leaf().PageNo, nullptr, &prior);
  for (int64_t steps = 0; prior != -1; ++steps) {
    if (steps > MaxLeafSteps) throw EKDXException(20071, "Index error: invalid page number");
    number += FTree->PageEntryCount(SessionID, prior, nullptr, &prior);
  }
  return number;
}

// A RecNo below 1 is read as 1. Walks the leaves from the first one, adding up counts. For
// example, with leaves of 10 and 7 entries, RecNo 14 skips the first leaf (before=10) and takes
// entry 14-10-1=3 of the second. A one-level path to that leaf then names the entry. Running past
// the last leaf, or past the step limit, raises 20075.
void TKDXBTreeRecordIndex::SetRecNo(int32_t SessionID, TKDXRecordID& RecordID, int64_t RecNo) {
  CheckRoot(20123);
  TKDXKeyPath path;
  if (!FTree->First(SessionID, path)) throw EKDXException(20074, "Cannot retrieve record from empty index");
  if (RecNo < 1) RecNo = 1;
  int64_t before = 0;
  int32_t page = path.Leaf().PageNo;
  for (int64_t steps = 0; page != -1; ++steps) {
    if (steps > MaxLeafSteps) break;
    int32_t next = -1;
    int32_t count = FTree->PageEntryCount(SessionID, page, &next);
    if (RecNo <= before + count) {
      TKDXKeyPath at;
      at.Push(page, static_cast<int32_t>(RecNo - before - 1), count);
      RecordID = RefAtPath(SessionID, at);
      return;
    }
    before += count;
    page = next;
  }
  throw EKDXException(20075, "Cannot set RecNo greater than RecordCount");
}

// Among the entries whose bits are set, clears every bit whose key on the first KeyFieldCount
// fields equals the last kept entry's, so one bit stays for each distinct key. Bit numbers come
// from ToNumber with the page capacity as base. The references let CompareKeys read both records
// where stored key parts are cut. Entries with clear bits never become the kept one.
void TKDXBTreeRecordIndex::FillRecordBitmap(int32_t SessionID, TKDXRecordBitmap* Bitmap, int32_t KeyFieldCount) {
  if (!Bitmap) throw EKDXException(20076, "Pointer is nil");
  CheckRoot(20123);
  TLimitsGuard restore(FKeyRef);
  FKeyRef.SetPartCount(KeyFieldCount);
  int32_t maxEntries = GetMaxEntriesPerPage();
  std::vector<uint8_t> kept(FKeyRef.KeySize()), key(FKeyRef.KeySize());
  uint8_t keptRef[RecordIDSize], ref[RecordIDSize];
  bool haveKept = false;
  TKDXKeyPath path;
  // The walk reads each leaf's entries from one fetch of the leaf.
  TKDXPageHandle held;
  for (bool ok = FTree->First(SessionID, path); ok; ok = NextPath(SessionID, path)) {
    int64_t number = path.ToNumber(maxEntries);
    if (!Bitmap->IsSet(number)) continue;
    FTree->ReadEntry(SessionID, path, key.data(), ref, &held);
    if (haveKept && FKeyRef.CompareKeys(key.data(), kept.data(), true, SessionID, ref, keptRef) == 0) {
      Bitmap->SetBit(number, false);
      continue;
    }
    kept = key;
    std::memcpy(keptRef, ref, RecordIDSize);
    haveKept = true;
  }
}

// Narrows the layout for one condition; the caller must restore it.
void TKDXBTreeRecordIndex::PrepareCondition(const TKDXScanSearchCondition& Condition, bool Partial) {
  FKeyRef.SetPartCount(Condition.KeyFieldCount());
  FKeyRef.SetPartialLengths(Condition.KeyBuffer(), Partial);
  FKeyRef.SetIgnoreCase(Condition.CaseInsensitive());
}

// A nil key buffer raises. The tree gets FSoughtStamp only when Near has the same levels as the
// path found last and that seek allowed a retry.
bool TKDXBTreeRecordIndex::SeekCondition(int32_t SessionID, const TKDXScanSearchCondition& Condition, bool Forward,
                                         bool Partial, TKDXKeyPath& Path, const TKDXKeyPath* Near) {
  if (!Condition.KeyBuffer()) RaiseNilSearchPointer();
  PrepareCondition(Condition, Partial);
  const uint8_t* key = SeekKey(Condition.KeyBuffer());
  const bool kept = Near && FSoughtTry && FSought.LevelCount() > 0 && Near->SameLevels(FSought);
  const bool found =
      FTree->Seek(SessionID, Forward, key, Condition.ConditionCode(), Path, Near, kept ? &FSoughtStamp : nullptr);
  // For example, with Near at entry 10 and the entry found at 30 in a 64-entry leaf, 60-10=50<64
  // allows a retry; found at 40 gives 70, which is not. A miss leaves the previous state in place.
  if (Near && found) {
    const TKDXKeyPathLevel& at = Path.Leaf();
    FSoughtTry = Near->LevelCount() > 0 && at.PageNo == Near->Leaf().PageNo &&
                 2 * at.EntryNo - Near->Leaf().EntryNo < at.EntryCount;
    FSought = Path;
    FSoughtStamp = FTree->Stamp(SessionID);
  }
  return found;
}

// The size follows the current layout, so the buffer is resized on each call. The pointer it
// returns is valid only until the next SeekKey call.
const uint8_t* TKDXBTreeRecordIndex::SeekKey(const uint8_t* RecordBuffer) {
  FSeekKey.resize(static_cast<size_t>(FKeyRef.KeySize()));
  FKeyRef.BuildKey(RecordBuffer, FSeekKey.data());
  return FSeekKey.data();
}

// Searches within Start's leaf first and falls back to a full tree seek with the condition's own
// code.
bool TKDXBTreeRecordIndex::SeekEqualEnd(int32_t SessionID, const TKDXScanSearchCondition& Condition, bool Forward,
                                        const TKDXKeyPath& Start, TKDXKeyPath& Path, TKDXPageHandle* Held) {
  PrepareCondition(Condition, false);
  const uint8_t* key = SeekKey(Condition.KeyBuffer());
  return FTree->SeekEqualInLeaf(SessionID, Forward, key, Start, Path, Held) ||
         FTree->Seek(SessionID, Forward, key, Condition.ConditionCode(), Path);
}

// Uses the full layout. Returns false when the stored keys cannot rebuild field values; a nil
// Visit only asks that question. Each entry's key is decoded into RecordBuffer, and the record ID
// stored right after the key (at KeySize) is passed to Visit.
bool TKDXBTreeRecordIndex::VisitKeyRows(int32_t SessionID, uint8_t* RecordBuffer,
                                        const std::function<void(const TKDXRecordID&)>& Visit) {
  CheckRoot(20121);
  TLimitsGuard restore(FKeyRef);
  FKeyRef.ResetLimits();
  if (!FKeyRef.KeysHoldValues()) return false;
  if (!Visit) return true;
  FTree->ScanLeaves(SessionID, [&](const uint8_t* Entries, int32_t Count, int32_t EntrySize, int32_t KeySize) {
    for (int32_t i = 0; i < Count; ++i) {
      const uint8_t* entry = Entries + static_cast<ptrdiff_t>(i) * EntrySize;
      FKeyRef.KeyToRecord(entry, RecordBuffer);
      Visit(ReadRecordID(entry + KeySize));
    }
    return 0;
  });
  return true;
}

// Info carries the scan between calls. A restart lands on the first entry in range; a continuation
// steps on from the current record. A restart on an Info already started raises 20078.
bool TKDXBTreeRecordIndex::SeekRange(int32_t SessionID, const TKDXRangeSeek& Seek, const uint8_t* RecordBuffer,
                                     TKDXRecordID& RecordID, TKDXIndexSearchInfo* Info) {
  const bool Restart = Seek.Restart, Forward = Seek.Forward;
  const TKDXScanSearchCondition* StartCondition = Seek.StartCondition;
  const TKDXScanSearchCondition* EndCondition = Seek.EndCondition;
  if (!Info) RaiseNilSearchPointer();
  if (Restart && Info->Started) throw EKDXException(20078, "Index error: invalid params");
  CheckRoot(20121);
  TLimitsGuard restore(FKeyRef);
  bool step = !Restart;
  if (Restart || !Info->Started) {
    if (StartCondition) {
      bool found = true;
      if (Seek.SoughtStart)
        Info->Path = *Seek.SoughtStart;
      else
        found = SeekCondition(SessionID, *StartCondition, Forward, false, Info->Path, Seek.Near);
      // Restores the full layout before the record search and end seeks that follow.
      FKeyRef.ResetLimits();
      if (found && Seek.Near) *Seek.Near = Info->Path;
      // No entry meets the start condition: the range is empty, from
      // anywhere.
      if (!found) return false;
      if (!Restart) {
        // A continuation goes on from the current record or from the sought
        // position, whichever comes later in the scan direction.
        TKDXKeyPath own;
        // The current record must still be in the index, or the scan ends.
        if (!FindRecordPath(SessionID, RecordID, RecordBuffer, own)) return false;
        int32_t c = orrivane::ComparePaths(own, Info->Path);
        if (Forward ? c >= 0 : c <= 0) {
          Info->Path = own;
        } else {
          step = false;  // land on the sought position itself
        }
      }
      const TKDXScanSearchCondition& end = EndCondition ? *EndCondition : *StartCondition;
      // Three cases for the end. An equality start with no end condition on a restart defers its
      // end seek to the first step. An end that the caller tests itself needs no end path.
      // Otherwise the end path is taken from the caller or sought in the opposite direction.
      if (!EndCondition && Restart && end.ConditionCode() == sccEqual && !Seek.SoughtStart && !Seek.SoughtEnd) {
        Info->EndPending = true;
      } else if (EndCondition && Seek.EndTestedByCaller && !Seek.SoughtEnd) {
        Info->EndPath.reset();
      } else {
        auto endPath = std::make_unique<TKDXKeyPath>();
        if (Seek.SoughtEnd)
          *endPath = *Seek.SoughtEnd;
        else if (!EndCondition && Restart && end.ConditionCode() == sccEqual)
          found = SeekEqualEnd(SessionID, end, !Forward, Info->Path, *endPath, Seek.HeldPage);
        else
          found = SeekCondition(SessionID, end, !Forward, false, *endPath);
        if (!found) return false;
        Info->EndPath = std::move(endPath);
      }
    } else if (Restart) {
      // With no start condition, a restart begins at the first or last entry, by direction.
      if (!(Forward ? FTree->First(SessionID, Info->Path) : FTree->Last(SessionID, Info->Path))) return false;
    } else if (!FindRecordPath(SessionID, RecordID, RecordBuffer, Info->Path)) {
      return false;
    }
  }
  // Direction 1 (forward) gives false here, so the end is sought in the opposite direction, as at
  // 349.
  if (step && Info->EndPending) {
    // Sought from the entry delivered last, one of the key's, as the start
    // seek would have sought it from the first.
    if (!StartCondition) RaiseNilSearchPointer();
    auto endPath = std::make_unique<TKDXKeyPath>();
    const bool found =
        SeekEqualEnd(SessionID, *StartCondition, Info->Direction == 0, Info->Path, *endPath, Seek.HeldPage);
    FKeyRef.ResetLimits();
    if (!found) return false;
    Info->EndPath = std::move(endPath);
    Info->EndPending = false;
  }
  // Stepping off the tree ends the scan.
  if (step && !(Forward ? NextPath(SessionID, Info->Path) : PriorPath(SessionID, Info->Path))) return false;
  // The end path itself is still in range; only a path beyond it ends the scan.
  if (Info->EndPath) {
    int32_t c = orrivane::ComparePaths(Info->Path, *Info->EndPath);
    if (Forward ? c > 0 : c < 0) return false;
  }
  RecordID = RefAtPath(SessionID, Info->Path, Seek.HeldPage);
  if (!Info->Started) {
    Info->Direction = Forward ? 1 : 0;
    Info->Started = true;
  }
  return true;
}

// Builds full keys for the given part count and compares them. The buffers are zero-filled first,
// so bytes that the keys leave unwritten are equal.
int32_t TKDXBTreeRecordIndex::CompareKeys(const uint8_t* Buffer1, const uint8_t* Buffer2, int32_t KeyFieldCount) {
  TLimitsGuard restore(FKeyRef);
  FKeyRef.SetPartCount(KeyFieldCount);
  // Scans compare keys for every record they test: the two keys are built
  // in buffers the index keeps, not in new ones per call.
  const size_t size = static_cast<size_t>(FKeyRef.FullKeySize());
  FCompareKey1.assign(size, 0);
  FCompareKey2.assign(size, 0);
  FKeyRef.BuildFullKey(Buffer1, FCompareKey1.data());
  FKeyRef.BuildFullKey(Buffer2, FCompareKey2.data());
  return FKeyRef.CompareKeysQuick(FCompareKey1.data(), FCompareKey2.data());
}

// An above-type condition bounds the range from below (-1) and a below-type condition bounds it
// from above (1); EstimateRangeCount takes the -1 condition as the lower bound.
int32_t TKDXBTreeRecordIndex::GetRangeDirection(const TKDXScanSearchCondition& Condition) {
  switch (Condition.ConditionCode()) {
    case sccAbove:
    case sccAtOrAbove:
      return -1;
    case sccBelow:
    case sccAtOrBelow:
      return 1;
    default:
      return 0;
  }
}

// Seeks the lower bound forward and the upper bound backward, then scales the difference of their
// path fractions by TotalCount. For example, 0.25 and 0.75 with 1000 rows gives 500. The result is
// clamped to 0 through max(TotalCount, 0). A missed seek or an upper bound with no key gives 0.
// Sought keeps the paths for a later scan.
int64_t TKDXBTreeRecordIndex::EstimateRangeCount(int32_t SessionID, const TKDXScanSearchCondition& Condition1,
                                                 int64_t TotalCount, const TKDXScanSearchCondition& Condition2,
                                                 TKDXRangeSought* Sought) {
  CheckRoot(20125);
  TLimitsGuard restore(FKeyRef);
  const TKDXScanSearchCondition& lower = GetRangeDirection(Condition1) == -1 ? Condition1 : Condition2;
  const TKDXScanSearchCondition& upper = &lower == &Condition1 ? Condition2 : Condition1;
  TKDXKeyPath low, high;
  if (!SeekCondition(SessionID, lower, true, false, low)) return 0;
  if (Sought) {
    Sought->LowerIsFirst = &lower == &Condition1;
    Sought->Low = low;
  }
  if (!upper.KeyBuffer()) return 0;
  // Both bounds compare the lower bound's key field count.
  FKeyRef.SetPartCount(lower.KeyFieldCount());
  if (!FTree->Seek(SessionID, false, SeekKey(upper.KeyBuffer()), upper.ConditionCode(), high)) return 0;
  // The seek for the upper bound is the one a range scan makes when the key
  // is built alike: the same key field count and case rule.
  if (Sought && upper.KeyFieldCount() == lower.KeyFieldCount() && upper.CaseInsensitive() == lower.CaseInsensitive())
    Sought->High = high;
  double estimate = std::round((high.ToFraction() - low.ToFraction()) * static_cast<double>(TotalCount));
  return std::clamp<int64_t>(static_cast<int64_t>(estimate), 0, std::max<int64_t>(TotalCount, 0));
}

// Indexes that are neither unique nor primary pass without a search and leave FCheckedPlace as it
// is. Otherwise the search starts from the previous check's leaf, and the result is true when no
// equal key exists.
bool TKDXBTreeRecordIndex::CheckUniqueKey(int32_t SessionID, const uint8_t* RecordBuffer) {
  CheckRoot(20126);
  if (!FIndexDef->Unique() && !FIndexDef->Primary()) return true;
  FChangeKey.resize(static_cast<size_t>(FKeyRef.KeySize()));
  FKeyRef.BuildKey(RecordBuffer, FChangeKey.data());
  const bool found = FTree->SeekPlaceNear(SessionID, FLastChecked, FChangeKey.data(), FCheckedPlace);
  FCheckedStamp = FTree->Stamp(SessionID);
  // A key found already has its place among equal entries by reference, not
  // by key alone: no insert may trust it.
  if (found)
    FCheckedKey.clear();
  else
    FCheckedKey = FChangeKey;
  return !found;
}

bool TKDXBTreeRecordIndex::CheckUniqueKeyOnUpdate(int32_t SessionID, const uint8_t* OldRecordBuffer,
                                                  const uint8_t* NewRecordBuffer) {
  // An unchanged key always passes; otherwise the record's own entry would count as a duplicate.
  if (CompareKeys(OldRecordBuffer, NewRecordBuffer, FKeyRef.GetPartCount()) == 0) return true;
  return CheckUniqueKey(SessionID, NewRecordBuffer);
}

// A checked place is used once and then cleared, so a later insert that no check preceded falls
// back to InsertNear with the FLastPlace hint.
void TKDXBTreeRecordIndex::InsertEntry(TKDXCursor& Cursor) {
  CheckRoot(20127);
  FChangeKey.resize(static_cast<size_t>(FKeyRef.KeySize()));
  FKeyRef.BuildKey(Cursor.CurrentRecordBuffer(), FChangeKey.data());
  uint8_t ref[RecordIDSize];
  WriteRecordID(ref, Cursor.CurrentRecordID());
  // The checked place is this key's when the stored keys are equal and hold
  // whole values: a cut key equal to the checked one may stand for another
  // value, whose place among the entries that tie with it differs.
  const bool checkedKey = FCheckedKey == FChangeKey && FKeyRef.KeysHoldValues();
  if (FCheckedPlace.LevelCount() > 0)
    FTree->InsertAt(Cursor.SessionID(), FCheckedPlace, FChangeKey.data(), ref, checkedKey ? &FCheckedStamp : nullptr,
                    &FLastChecked);
  else
    FTree->InsertNear(Cursor.SessionID(), FLastPlace, FChangeKey.data(), ref);
  FCheckedPlace.Clear();
}

// Key and reference together pick this record's entry among equal keys. A missing entry raises
// 20027.
void TKDXBTreeRecordIndex::DeleteEntry(TKDXCursor& Cursor) {
  CheckRoot(20127);
  std::vector<uint8_t> key(FKeyRef.KeySize());
  FKeyRef.BuildKey(Cursor.CurrentRecordBuffer(), key.data());
  if (!FTree->Delete(Cursor.SessionID(), key.data(), RefBytes(Cursor.CurrentRecordID()).data()))
    throw EKDXException(20027, "Index error: cannot delete entry. Entry not found");
}

// Called once before the change (removing the old key's entry) and once after it (inserting the
// new key's entry). Both calls return early when the keys compare equal on the current part count,
// so an unchanged key keeps its entry.
void TKDXBTreeRecordIndex::UpdateEntry(TKDXCursor& Cursor, bool Before) {
  CheckRoot(20127);
  if (CompareKeys(Cursor.OldRecordBuffer(), Cursor.CurrentRecordBuffer(), FKeyRef.GetPartCount()) == 0) return;
  std::vector<uint8_t> key(FKeyRef.KeySize());
  auto ref = RefBytes(Cursor.CurrentRecordID());
  if (Before) {
    FKeyRef.BuildKey(Cursor.OldRecordBuffer(), key.data());
    if (!FTree->Delete(Cursor.SessionID(), key.data(), ref.data()))
      throw EKDXException(20250, "Index error: cannot delete entry. Entry not found");
  } else {
    FKeyRef.BuildKey(Cursor.CurrentRecordBuffer(), key.data());
    FTree->Insert(Cursor.SessionID(), key.data(), ref.data());
  }
}

// For example, 8000 data bytes and 36-byte keys give 8000/40 = 200. FillRecordBitmap uses this
// value as the base of its entry numbers.
int32_t TKDXBTreeRecordIndex::GetMaxEntriesPerPage() { return FPageManager->DataSize() / (FKeyRef.KeySize() + 4); }

// Descends from the root, loading each level's page and checking the level's entry against that
// page's count, and returns at the first leaf. A path that runs out before reaching a leaf raises.
void TKDXBTreeRecordIndex::GetRecordIDAtPath(int32_t SessionID, const TKDXKeyPath& Path, TKDXRecordID& RecordID) {
  CheckRoot(20123);
  if (Path.LevelCount() == 0) RaiseInvalidPosition();
  TKDXBTreePage page(*FPageManager, FKeyRef);
  int32_t pageNo = FTree->RootPageNo();
  for (int32_t level = 0; level < Path.LevelCount(); ++level) {
    page.Load(SessionID, pageNo);
    int32_t entry = Path.Levels()[level].EntryNo;
    if (entry < 0 || entry >= page.EntryCount()) RaiseInvalidPosition();
    if (page.IsLeaf()) {
      RecordID = ReadRecordID(page.RefAddress(entry));
      return;
    }
    pageNo = page.ChildAt(entry);
  }
  RaiseInvalidPosition();
}

}  // namespace orrivane
