// TKDXDiskRecordManager: the records of one disk table, stored in record
// pages (TKDXSmallRecordPage) of the database file.
//
// Which pages belong to the table, and how many records each holds, is kept
// in the table's record-page index (owned here), a B-tree by page number.
// Every record page the table adds carries the table's object id in its
// header's owner field; the first page a navigation reads is checked for it,
// so that a damaged or reused page reads as the end of the table instead of
// someone else's records.
//
// Counters, as saved in the table's TableMostUpdated (SaveCounters):
//   Int32 ChangeCounter, Int32 RecordCount (low 32 bits; sign-extended back)
//
// A change that fails part-way (InsertRecord false, or any exception from
// UpdateRecord and DeleteRecord) may have changed pages of the session: the
// caller must roll the session's pages back (and reload the counters) or
// fail its transaction, never commit them. The counters here are left as
// they were before a failed insert.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>

#include "engine/foundation/base/KDXMemory.h"
#include "engine/storage/btree/KDXBTreePageIndex.h"
#include "engine/storage/table/record/KDXFieldManager.h"
#include "engine/storage/table/record/KDXRecordManager.h"
#include "engine/storage/disk/KDXSmallRecordPage.h"

namespace orrivane {

class TKDXDiskRecordManager : public TKDXBaseRecordManager {
 public:
  // OwnerObjectID: the table's object id. Neither manager is owned.
  TKDXDiskRecordManager(TKDXPageManager* PageManager, TKDXBaseFieldManager* FieldManager, int32_t OwnerObjectID);

  // When the table is created or opened: both sizes, the work buffer and
  // RecordsPerPage; the counters become 0. No slot in a page raises 20174
  // "Cannot create table. Record is too large to fit in current database
  // page. Please increase page size of database file or decrease record
  // size".
  void SetRecordSize(int32_t RecordDataSize, int32_t StoredRecordSize);
  int32_t RecordsPerPage() const { return FRecordsPerPage; }
  int32_t StoredRecordSize() const { return FStoredRecordSize; }

  // Deletes every record page for the session and empties the index.
  void EmptyTable(int32_t SessionID);
  // Stores the record in a page with room, or a new page. False on any
  // failure, whose exception is kept in InsertFailure; the counters stay.
  bool InsertRecord(int32_t SessionID, const uint8_t* RecordBuffer, TKDXRecordID& RecordID);
  // RecordBuffer made what a read of the record stored from it gives: its
  // stored form (InsertRecord's) expanded again (GetRecord's), done in place
  // where the layout allows (TKDXBaseFieldManager::ClearUnstoredBytes).
  void ExpandAsStored(uint8_t* RecordBuffer);
  // False when the slot holds no record.
  bool UpdateRecord(int32_t SessionID, const uint8_t* RecordBuffer, const TKDXRecordID& RecordID);
  // False when the slot holds no record; a page left empty is freed at
  // commit and leaves the index.
  bool DeleteRecord(int32_t SessionID, const TKDXRecordID& RecordID);
  void GetRecord(int32_t SessionID, TKDXNavigationInfo& Navigation) override;
  // Half the record count, whatever the record.
  int64_t GetApproxRecNo(int32_t SessionID, const TKDXRecordID& RecordID) const override;

  // The record-page index: a new empty root in the system session.
  void CreatePageIndex();
  // EmptyTable, then the index frees all its pages and forgets its root.
  void DeleteAllRecords(int32_t SessionID);
  // The index root as kept in the table's metadata.
  int32_t PageIndexRoot() const { return FPageIndex.RootPageNo(); }
  void SetPageIndexRoot(int32_t PageNo) { FPageIndex.SetRootPageNo(PageNo); }
  // The counters at Buffer + Offset (8 bytes); Offset advances.
  void LoadCounters(const uint8_t* Buffer, int32_t& Offset);
  void SaveCounters(uint8_t* Buffer, int32_t& Offset) const;
  // The same for counters read earlier (RecordCount's low 32 bits are kept).
  static void SaveCounters(int32_t ChangeCounter, int64_t RecordCount, uint8_t* Buffer, int32_t& Offset);
  // The record with 1-based physical number RecNo (20113 beyond the count).
  void SetPhysicalRecNo(int32_t SessionID, TKDXRecordID& RecordID, int64_t RecNo);
  // The 1-based physical number of the record; 20114 "Invalid page number"
  // for a page the index does not hold.
  int64_t GetPhysicalRecNo(int32_t SessionID, const TKDXRecordID& RecordID);
  // Repair of a table whose counters were lost: a new record-page index
  // (the old one's pages are left behind) and RecordCount from every page
  // of the store that IsPageUsed accepts and that is a live record page of
  // this table. Pages that cannot be read or examined are passed over.
  void RebuildPageIndex(int32_t SessionID, const std::function<bool(int32_t)>& IsPageUsed);
  // 20292 when the index's counts do not add up to RecordCount.
  void CheckPageIndex(int32_t SessionID);

  // Whether a record page read first in a navigation is taken as it is:
  // set by the table data when page owner checks are switched off or the
  // file predates owner fields (format below 2.99).
  bool AcceptAnyPage() const { return FAcceptAnyPage; }
  void SetAcceptAnyPage(bool Value) { FAcceptAnyPage = Value; }
  // What made the last failed InsertRecord fail.
  const std::exception_ptr& InsertFailure() const { return FInsertFailure; }

 private:
  // A page read without type check is trusted only when it is a live record
  // page of this table.
  bool IsRecordPageValid(const TKDXPage& Page) const;
  TKDXSmallRecordPage View(TKDXPage& Page) const { return TKDXSmallRecordPage(Page, FRecordsPerPage, FStoredRecordSize); }
  // A page of the session with room for one more record, added when none.
  TKDXPageHandle PageWithRoom(int32_t SessionID);
  // Navigation steps; each leaves its answer in Navigation.
  void ReadFirstOrLast(int32_t SessionID, TKDXNavigationInfo& Navigation, bool First);
  void ReadNext(int32_t SessionID, TKDXNavigationInfo& Navigation);
  void ReadPrior(int32_t SessionID, TKDXNavigationInfo& Navigation);
  void ReadCurrent(int32_t SessionID, TKDXNavigationInfo& Navigation);
  // The first (Forward) or last record of the index's page after / before
  // PageNo; the answer stays when there is no such page.
  void ReadNeighbourPage(int32_t SessionID, TKDXNavigationInfo& Navigation, int32_t PageNo, bool Forward);
  // A forward step under the navigation's stored test: the first record
  // from slot FromSlot of Page on, over the following pages, whose stored
  // bytes pass it; the answer stays when none does.
  void ReadNextPassing(int32_t SessionID, TKDXNavigationInfo& Navigation, TKDXPage& Page, int32_t FromSlot);
  // The page of a step: the navigation's held page when it is PageNo, else
  // PageNo got from the store into the held handle (or into Own when the
  // caller holds none), as a step of a walk: a page the walk reads does not
  // push the cache's other pages out.
  TKDXPage& StepPage(int32_t SessionID, TKDXNavigationInfo& Navigation, TKDXPageHandle& Own, int32_t PageNo,
                     uint16_t PageType);
  // The found record: expanded into the caller's buffer when there is one
  // (a slot that cannot be read raises ErrorCode "Record not found").
  // The first or last record of a record page is the one found.
  void FoundAtEnd(TKDXPage& Page, TKDXNavigationInfo& Navigation, bool First, int32_t ErrorCode);
  void Found(TKDXSmallRecordPage& Page, const TKDXRecordID& RecordID, TKDXNavigationInfo& Navigation, int32_t ErrorCode);

  TKDXPageManager* FPageManager;         // not owned
  TKDXBaseFieldManager* FFieldManager;   // not owned
  int32_t FOwnerObjectID;
  TKDXBTreeRecordPageIndex FPageIndex;
  int32_t FRecordsPerPage = 0;
  int32_t FStoredRecordSize = 0;
  TKDXMemBlock FWorkBuffer;              // one stored record
  bool FAcceptAnyPage = false;
  std::exception_ptr FInsertFailure;
};

}  // namespace orrivane
