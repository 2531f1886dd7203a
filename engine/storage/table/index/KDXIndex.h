// TKDXIndex: the abstract table index that the index manager drives and the
// scans read. TKDXBTreeRecordIndex is its implementation.
//
// Keys are built from record buffers (the index columns' values); an entry
// pairs a key with the TKDXRecordID of its record. Positions are key paths.
// Every operation runs under the coarse lock of the table's database.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "engine/storage/btree/KDXKeyPath.h"
#include "engine/storage/meta/KDXIndexDefs.h"
#include "engine/storage/table/index/KDXIndexPositionCache.h"
#include "engine/storage/table/record/KDXNavigationInfo.h"

namespace orrivane {

class TKDXBaseIndexManager;
class TKDXCursor;
class TKDXRecordBitmap;
class TKDXScanSearchCondition;

// Which way a range scan (SeekRange) runs and what bounds it. Without a
// StartCondition it runs from the first (last) entry; without an
// EndCondition the StartCondition bounds both ends. Restart begins the
// range again; otherwise it goes on from the record given.
// SoughtStart and SoughtEnd, where given, are the places the seeks for the
// start and the end would find, already found under the same table lock
// (by the estimate that chose the range): they stand in for those seeks.
struct TKDXRangeSeek {
  bool Restart = true;
  bool Forward = true;
  const TKDXScanSearchCondition* StartCondition = nullptr;
  const TKDXScanSearchCondition* EndCondition = nullptr;
  const TKDXKeyPath* SoughtStart = nullptr;
  const TKDXKeyPath* SoughtEnd = nullptr;
  // Optional, owned by the caller: the index keeps the page of the entry
  // found here and reads the next step's entry from it while the walk stays
  // on that page. Only for steps of one scan call (one read frame under the
  // table's lock): the caller releases it before it returns, so no page
  // stays in use between calls (as TKDXNavigationInfo::HeldPage).
  TKDXPageHandle* HeldPage = nullptr;
  // Optional, owned by the caller, for ranges sought one after another in
  // key order (an IN list's items): the start seek's searches begin where
  // the last start seek found its entry (TKDXBTree::Seek), and Near gets
  // this one's path when it finds one. Answers are the same without it.
  TKDXKeyPath* Near = nullptr;
  // The end is not sought: the caller tests each entry's record against
  // EndCondition itself and stops at the first beyond it (a run that stops
  // at its first record seldom reaches the end).
  bool EndTestedByCaller = false;
};

// The seeks an estimate of a range made (EstimateRangeCount), kept so that
// the range scan that follows under the same lock need not make them again.
// Low is where a forward seek for the lower bound lands; High, where a
// backward seek for the upper bound lands. Each is present only where the
// seek found an entry and is the very seek a range scan makes for it.
struct TKDXRangeSought {
  bool LowerIsFirst = true;  // the lower bound is Condition1 of the estimate
  std::optional<TKDXKeyPath> Low;
  std::optional<TKDXKeyPath> High;
};

// State of one running range scan (SeekRange).
struct TKDXIndexSearchInfo {
  uint8_t Direction = 0;  // 1 forward, 0 backward, once started
  bool Started = false;   // an entry was delivered
  std::unique_ptr<TKDXKeyPath> EndPath;  // last qualifying entry; none = open
  // An equality's end not sought yet: its start seek lands on an entry of
  // the key, so the first entry needs no end; the first step past it seeks
  // the end (a probe for a key's first record takes none).
  bool EndPending = false;
  TKDXKeyPath Path;       // current position
};

class TKDXIndex {
 public:
  explicit TKDXIndex(TKDXBaseIndexManager* IndexManager) : FIndexManager(IndexManager) {}
  virtual ~TKDXIndex();
  TKDXIndex(const TKDXIndex&) = delete;
  TKDXIndex& operator=(const TKDXIndex&) = delete;

  // The index's own copy of its definition (empty before Create/OpenIndex).
  const TKDXIndexDef& IndexDef() const { return *FIndexDef; }
  TKDXBaseIndexManager* IndexManager() const { return FIndexManager; }

  // Keeps a copy of IndexDef, makes the empty index and writes its root
  // page into IndexDef; with a cursor, every record of the table is entered.
  virtual void CreateIndex(TKDXCursor* Cursor, TKDXIndexDef& IndexDef);
  // Frees every page, the root included.
  virtual void DropIndex(int32_t SessionID) = 0;
  // Frees every page but the root, which becomes empty.
  virtual void ClearIndex(int32_t SessionID) = 0;
  // Keeps a copy of IndexDef for an index that exists.
  virtual void OpenIndex(const TKDXIndexDef& IndexDef);
  // DropIndex, then CreateIndex over the cursor's table.
  virtual void RebuildIndex(TKDXCursor& Cursor) = 0;
  // Steps from Navigation's record (grmNext / grmPrior) and reads the
  // record found; the answer is in Navigation.
  virtual void GetRecord(int32_t SessionID, TKDXNavigationInfo& Navigation, TKDXIndexPositionCache* PositionCache,
                         int32_t ChangeCounter) = 0;
  // The same from the key in Navigation.RecordBuffer, for a record that
  // has vanished.
  virtual void SeekRecord(int32_t SessionID, TKDXNavigationInfo& Navigation, TKDXIndexPositionCache* PositionCache,
                          int32_t ChangeCounter) = 0;
  virtual std::unique_ptr<TKDXKeyPath> CreateKeyPath() = 0;
  virtual void FreeKeyPath(std::unique_ptr<TKDXKeyPath>& Path) = 0;
  // Path on exactly (key of RecordBuffer, RecordID); false when absent.
  virtual bool FindRecordPath(int32_t SessionID, const TKDXRecordID& RecordID, const uint8_t* RecordBuffer,
                              TKDXKeyPath& Path) = 0;
  // ComparePaths; nullptr raises 10384 / 10385 "Nil pointer occured".
  virtual int32_t ComparePaths(const TKDXKeyPath* Path1, const TKDXKeyPath* Path2) = 0;
  // 1-based position in index order, -1 when the entry is absent.
  virtual int64_t GetRecNo(int32_t SessionID, const TKDXRecordID& RecordID, const uint8_t* RecordBuffer) = 0;
  // The record at 1-based position RecNo.
  virtual void SetRecNo(int32_t SessionID, TKDXRecordID& RecordID, int64_t RecNo) = 0;
  // Keeps one set bit per distinct key over KeyFieldCount columns.
  virtual void FillRecordBitmap(int32_t SessionID, TKDXRecordBitmap* Bitmap, int32_t KeyFieldCount) = 0;
  virtual std::unique_ptr<TKDXIndexSearchInfo> CreateSearchInfo() = 0;
  virtual void FreeSearchInfo(std::unique_ptr<TKDXIndexSearchInfo>& Info) = 0;
  // Every entry in key order, RecordBuffer holding its key columns (their
  // bytes and null bits as the record holds them; the other columns as the
  // caller left them) when Visit is given its record: no record is read.
  // False, visiting nothing, when some key keeps only part of a value (a
  // cut text), so that the keys cannot stand for the records. Without a
  // Visit, only that answer.
  virtual bool VisitKeyRows(int32_t SessionID, uint8_t* RecordBuffer,
                            const std::function<void(const TKDXRecordID&)>& Visit) = 0;
  // The next entry of a range scan; false at its end. A scan that goes on
  // (Restart false) is given the conditions that began it.
  virtual bool SeekRange(int32_t SessionID, const TKDXRangeSeek& Seek, const uint8_t* RecordBuffer,
                         TKDXRecordID& RecordID, TKDXIndexSearchInfo* Info) = 0;
  // Two record buffers compared by their keys over KeyFieldCount columns.
  virtual int32_t CompareKeys(const uint8_t* Buffer1, const uint8_t* Buffer2, int32_t KeyFieldCount) = 0;
  // -1 lower bound (codes 3, 5), 1 upper bound (2, 4), 0 otherwise.
  virtual int32_t GetRangeDirection(const TKDXScanSearchCondition& Condition) = 0;
  // Entries between the two bounds, 0 .. TotalCount; Sought, when given,
  // receives the seeks made.
  virtual int64_t EstimateRangeCount(int32_t SessionID, const TKDXScanSearchCondition& Condition1, int64_t TotalCount,
                                     const TKDXScanSearchCondition& Condition2, TKDXRangeSought* Sought = nullptr) = 0;
  // Whether the key is free in a unique or primary index.
  virtual bool CheckUniqueKey(int32_t SessionID, const uint8_t* RecordBuffer) = 0;
  virtual bool CheckUniqueKeyOnUpdate(int32_t SessionID, const uint8_t* OldRecordBuffer,
                                      const uint8_t* NewRecordBuffer) = 0;
  // Entry upkeep for the cursor's current record.
  virtual void InsertEntry(TKDXCursor& Cursor) = 0;
  virtual void DeleteEntry(TKDXCursor& Cursor) = 0;
  virtual void UpdateEntry(TKDXCursor& Cursor, bool Before) = 0;
  // The most node entries a page holds.
  virtual int32_t GetMaxEntriesPerPage() = 0;
  // The record at a path's entry numbers (page numbers not used).
  virtual void GetRecordIDAtPath(int32_t SessionID, const TKDXKeyPath& Path, TKDXRecordID& RecordID) = 0;
  // Bytes of one leaf entry (key and record reference), for cost estimates.
  virtual int32_t GetEntrySize() = 0;

 protected:
  std::unique_ptr<TKDXIndexDef> FIndexDef;  // owned copy
  TKDXBaseIndexManager* FIndexManager;      // not owned
};

}  // namespace orrivane
