// TKDXBTreeRecordIndex: a table index (persistent or temporary) stored as a
// B-tree whose keys are built from the index columns of records and whose
// leaf references are record identifiers.
//
// The root page number is the definition's RootPageNo and never changes
// while the index exists. Pages come from the page manager the index manager
// assigns (the temporary one for temporary indexes). Records are read only
// through the table's record manager: the record a found entry names, and
// records whose truncated key parts must be compared in full.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/storage/btree/KDXBTree.h"
#include "engine/storage/table/index/KDXIndex.h"
#include "engine/storage/table/index/KDXRecordKeyRef.h"

namespace orrivane {

class TKDXTableData;

class TKDXBTreeRecordIndex : public TKDXIndex {
 public:
  // Pages from PageManager; records of TableData.
  TKDXBTreeRecordIndex(TKDXBaseIndexManager* IndexManager, TKDXTableData* TableData, TKDXPageManager* PageManager);

  void CreateIndex(TKDXCursor* Cursor, TKDXIndexDef& IndexDef) override;
  void DropIndex(int32_t SessionID) override;
  void ClearIndex(int32_t SessionID) override;
  void OpenIndex(const TKDXIndexDef& IndexDef) override;
  void RebuildIndex(TKDXCursor& Cursor) override;
  void GetRecord(int32_t SessionID, TKDXNavigationInfo& Navigation, TKDXIndexPositionCache* PositionCache,
                 int32_t ChangeCounter) override;
  void SeekRecord(int32_t SessionID, TKDXNavigationInfo& Navigation, TKDXIndexPositionCache* PositionCache,
                  int32_t ChangeCounter) override;
  std::unique_ptr<TKDXKeyPath> CreateKeyPath() override { return std::make_unique<TKDXKeyPath>(); }
  void FreeKeyPath(std::unique_ptr<TKDXKeyPath>& Path) override { Path.reset(); }
  bool FindRecordPath(int32_t SessionID, const TKDXRecordID& RecordID, const uint8_t* RecordBuffer,
                      TKDXKeyPath& Path) override;
  int32_t ComparePaths(const TKDXKeyPath* Path1, const TKDXKeyPath* Path2) override;
  int64_t GetRecNo(int32_t SessionID, const TKDXRecordID& RecordID, const uint8_t* RecordBuffer) override;
  void SetRecNo(int32_t SessionID, TKDXRecordID& RecordID, int64_t RecNo) override;
  void FillRecordBitmap(int32_t SessionID, TKDXRecordBitmap* Bitmap, int32_t KeyFieldCount) override;
  std::unique_ptr<TKDXIndexSearchInfo> CreateSearchInfo() override { return std::make_unique<TKDXIndexSearchInfo>(); }
  void FreeSearchInfo(std::unique_ptr<TKDXIndexSearchInfo>& Info) override { Info.reset(); }
  bool VisitKeyRows(int32_t SessionID, uint8_t* RecordBuffer,
                    const std::function<void(const TKDXRecordID&)>& Visit) override;
  bool SeekRange(int32_t SessionID, const TKDXRangeSeek& Seek, const uint8_t* RecordBuffer, TKDXRecordID& RecordID,
                 TKDXIndexSearchInfo* Info) override;
  int32_t CompareKeys(const uint8_t* Buffer1, const uint8_t* Buffer2, int32_t KeyFieldCount) override;
  int32_t GetRangeDirection(const TKDXScanSearchCondition& Condition) override;
  int64_t EstimateRangeCount(int32_t SessionID, const TKDXScanSearchCondition& Condition1, int64_t TotalCount,
                             const TKDXScanSearchCondition& Condition2, TKDXRangeSought* Sought = nullptr) override;
  bool CheckUniqueKey(int32_t SessionID, const uint8_t* RecordBuffer) override;
  bool CheckUniqueKeyOnUpdate(int32_t SessionID, const uint8_t* OldRecordBuffer,
                              const uint8_t* NewRecordBuffer) override;
  void InsertEntry(TKDXCursor& Cursor) override;
  void DeleteEntry(TKDXCursor& Cursor) override;
  void UpdateEntry(TKDXCursor& Cursor, bool Before) override;
  int32_t GetMaxEntriesPerPage() override;
  void GetRecordIDAtPath(int32_t SessionID, const TKDXKeyPath& Path, TKDXRecordID& RecordID) override;
  int32_t GetEntrySize() override { return FKeyRef.KeySize() + FKeyRef.RefSize(); }

  // Every page of the tree in order (for tests and repair): raises the
  // integrity codes of the B-tree.
  void CheckIntegrity(int32_t SessionID);

 private:
  // Raises Code "Invalid page number" when the index has no root.
  void CheckRoot(int32_t Code) const;
  bool NextPath(int32_t SessionID, TKDXKeyPath& Path);
  bool PriorPath(int32_t SessionID, TKDXKeyPath& Path);
  TKDXRecordID RefAtPath(int32_t SessionID, const TKDXKeyPath& Path, TKDXPageHandle* Held = nullptr);
  // Reads the found entry's record and fills the cache (GetRecord's end).
  void Deliver(int32_t SessionID, TKDXNavigationInfo& Navigation, const TKDXKeyPath& Path,
               TKDXIndexPositionCache* PositionCache, int32_t ChangeCounter);
  // The key layout set for one condition: key field count and partial
  // lengths; restored by the caller through ResetLimits.
  void PrepareCondition(const TKDXScanSearchCondition& Condition, bool Partial);
  // The stored key of RecordBuffer under the layout set now, in FSeekKey.
  const uint8_t* SeekKey(const uint8_t* RecordBuffer);
  // Near: see TKDXBTree::Seek. A seek given a Near that is the path the
  // last such seek found passes the tree that seek's stamp (FSought).
  bool SeekCondition(int32_t SessionID, const TKDXScanSearchCondition& Condition, bool Forward, bool Partial,
                     TKDXKeyPath& Path, const TKDXKeyPath* Near = nullptr);
  // SeekCondition (not partial) for the far end of an equality's entries,
  // where Start is the path to their near end that the range's start seek
  // found: most keys' entries end in the leaf they start in, which is then
  // searched instead of the tree (from Held, the walk's held page, where
  // it holds that leaf).
  bool SeekEqualEnd(int32_t SessionID, const TKDXScanSearchCondition& Condition, bool Forward,
                    const TKDXKeyPath& Start, TKDXKeyPath& Path, TKDXPageHandle* Held);

  TKDXTableData* FTableData;      // not owned
  TKDXPageManager* FPageManager;  // not owned
  TKDXRecordKeyRef FKeyRef;
  std::unique_ptr<TKDXBTree> FTree;
  std::vector<uint8_t> FCompareKey1, FCompareKey2;  // CompareKeys' full keys
  // The stored key of an insert or a unique check, kept between calls so
  // that a change to the index allocates nothing.
  std::vector<uint8_t> FChangeKey;
  // The stored key of a seek (a condition's, a record's), kept between
  // calls so that a seek allocates nothing.
  std::vector<uint8_t> FSeekKey;
  // The path the last seek given a Near found, and the tree's stamp right
  // after it: the next seek of that sequence (keys in order, an IN list)
  // starts from its leaf while the stamp holds. Only when that seek found
  // its entry in Near's leaf too, and as many entries on as it went from
  // Near's is still within the leaf: keys further apart than that would
  // pay for a leaf read and then the descent all the same.
  TKDXKeyPath FSought;
  TKDXBTree::TStamp FSoughtStamp;
  bool FSoughtTry = false;
  // Where the last unique check found its key's place: the insert of the
  // record it passed follows and goes there without a second search (the
  // tree checks the place on its pages first). Used once.
  TKDXKeyPath FCheckedPlace;
  // When the check found FCheckedPlace, and for which key: while the stamp
  // is current, an insert of that key (keys holding whole values) trusts the
  // place without loading the nodes above its leaf (a check that failed, or
  // an insert that did not follow its check, leaves a place for another
  // key).
  TKDXBTree::TStamp FCheckedStamp;
  std::vector<uint8_t> FCheckedKey;
  // The leaf path the last unique check reached: the next check of an
  // increasing key starts from it (the tree checks it on its pages first).
  TKDXBTree::TInsertHint FLastChecked;
  // The path of the last insert that went without a checked place (a
  // non-unique index): the next insert of an increasing key tries it first.
  TKDXBTree::TInsertHint FLastPlace;
};

}  // namespace orrivane
