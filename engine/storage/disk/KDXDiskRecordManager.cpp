// Storing, rewriting, deleting and reading a disk table's records, and the
// walk through its record pages in page order.
#include "engine/storage/disk/KDXDiskRecordManager.h"

#include <vector>

#include "engine/foundation/base/KDXExcept.h"
#include "platform/rtl/ByteOrder.h"

namespace orrivane {

namespace {
// Versions above this one mark a freed page (or one whose read failed).
constexpr int32_t MaxLivePageVersion = 2147483645;
}  // namespace

// Keeps a disk table's records in record pages owned by the table's object id, converting each
// record between its buffer form and its stored form through the field manager and a work buffer
// sized to one stored record. The page index (FPageIndex) knows which pages hold this table's
// records, how many each holds and their order, and is updated after every insert, delete or
// emptied table, so record numbers and the walk can be answered from it. Record count and change
// counter are adjusted only after a write succeeds, and are saved and loaded as 8 bytes. Reading
// goes through GetRecord, which picks first, last, next, prior or current from the navigation's
// Bof, Eof and Mode, walks pages in page-index order and can reuse a page handle the caller holds.
// SetRecordSize must run before any record is stored.
TKDXDiskRecordManager::TKDXDiskRecordManager(TKDXPageManager* PageManager, TKDXBaseFieldManager* FieldManager,
                                             int32_t OwnerObjectID)
    : FPageManager(PageManager), FFieldManager(FieldManager), FOwnerObjectID(OwnerObjectID), FPageIndex(PageManager) {}

void TKDXDiskRecordManager::SetRecordSize(int32_t RecordDataSize, int32_t StoredRecordSize) {
  // A result of zero or less means not even one stored record fits in a page's data area, so the
  // table cannot be made.
  int32_t perPage = orrivane::RecordsPerPage(FPageManager->DataSize(), StoredRecordSize);
  if (perPage <= 0)
    throw EKDXException(20174, "Cannot create table. Record is too large to fit in current database page. Please "
                               "increase page size of database file or decrease record size");
  SetRecordDataSize(RecordDataSize);
  FStoredRecordSize = StoredRecordSize;
  FWorkBuffer = TKDXMemBlock(StoredRecordSize, true);
  FRecordsPerPage = perPage;
  FPageIndex.SetRecordsPerPage(perPage);
  SetCounters(0, 0);
}

bool TKDXDiskRecordManager::IsRecordPageValid(const TKDXPage& Page) const {
  // With FAcceptAnyPage every page is taken as this table's, whatever its version, type or owner.
  if (FAcceptAnyPage) return true;
  return Page.PageVersion() <= MaxLivePageVersion && Page.PageType() == ptTableRecord &&
         Page.OwnerObjectID() == FOwnerObjectID;
}

TKDXPageHandle TKDXDiskRecordManager::PageWithRoom(int32_t SessionID) {
  int32_t pageNo = 0;
  // A page the index reports as having room is reused; only otherwise is a new page added, and it
  // is stamped with this table's owner id so reads and repair accept it.
  if (FPageIndex.FindPageWithRoom(SessionID, pageNo)) return FPageManager->GetPage(SessionID, pageNo, true, ptTableRecord);
  TKDXPageHandle page = FPageManager->AddPage(SessionID, ptTableRecord);
  page->SetOwnerObjectID(FOwnerObjectID);
  return page;
}

bool TKDXDiskRecordManager::InsertRecord(int32_t SessionID, const uint8_t* RecordBuffer, TKDXRecordID& RecordID) {
  // A failed insert does not throw: the exception is kept in FInsertFailure for the caller and
  // false is returned; clearing it first keeps an earlier failure from being reported again.
  FInsertFailure = nullptr;
  try {
    int32_t pageNo = 0;
    {
      TKDXPageHandle page = PageWithRoom(SessionID);
      pageNo = page->PageNo();
      FFieldManager->BufferToStored(RecordBuffer, FWorkBuffer.Get());
      View(*page).AddRecord(FWorkBuffer.Get(), RecordID);
    }
    // The page handle is already released here because its block has ended before the index and
    // counters change.
    FPageIndex.AddRecords(SessionID, pageNo, 1);
    // Counted only once every write is done: a failed insert leaves the
    // counters as a rollback of the session's pages finds them.
    CountRecords(1);
    CountChange();
    return true;
  } catch (...) {
    FInsertFailure = std::current_exception();
    return false;
  }
}

void TKDXDiskRecordManager::ExpandAsStored(uint8_t* RecordBuffer) {
  // When the field manager clears the unstored bytes itself, the buffer is done; otherwise a round
  // trip through the stored form leaves it exactly as a later read would return it.
  if (FFieldManager->ClearUnstoredBytes(RecordBuffer)) return;
  FFieldManager->BufferToStored(RecordBuffer, FWorkBuffer.Get());
  FFieldManager->StoredToBuffer(FWorkBuffer.Get(), RecordBuffer);
}

bool TKDXDiskRecordManager::UpdateRecord(int32_t SessionID, const uint8_t* RecordBuffer, const TKDXRecordID& RecordID) {
  TKDXPageHandle page = FPageManager->GetPage(SessionID, RecordID.PageNo, true, ptTableRecord);
  FFieldManager->BufferToStored(RecordBuffer, FWorkBuffer.Get());
  // A refused update leaves the change counter as it was.
  if (!View(*page).UpdateRecord(FWorkBuffer.Get(), RecordID)) return false;
  CountChange();
  return true;
}

bool TKDXDiskRecordManager::DeleteRecord(int32_t SessionID, const TKDXRecordID& RecordID) {
  int64_t left = 0;
  {
    TKDXPageHandle page = FPageManager->GetPage(SessionID, RecordID.PageNo, true, ptTableRecord);
    TKDXSmallRecordPage view = View(*page);
    if (!view.DeleteRecord(RecordID)) return false;
    // The number of records left is read while the page is still held; the handle is then dropped
    // so the page is not held when it is deleted.
    left = view.CountRecords();
  }
  // A page left with no records goes back to the page manager, and the index is told the page's
  // new count.
  if (left == 0) FPageManager->DeletePage(SessionID, RecordID.PageNo);
  FPageIndex.RemoveRecord(SessionID, RecordID.PageNo, static_cast<int32_t>(left));
  CountRecords(-1);
  CountChange();
  return true;
}

void TKDXDiskRecordManager::EmptyTable(int32_t SessionID) {
  std::vector<int32_t> pages;
  int32_t pageNo = 0;
  // Page numbers are collected first and deleted afterwards, so the index is not changed while it
  // is being walked.
  for (bool more = FPageIndex.GetFirstPage(SessionID, pageNo); more;
       more = FPageIndex.GetNextPage(SessionID, pageNo, pageNo))
    pages.push_back(pageNo);
  for (int32_t page : pages) FPageManager->DeletePage(SessionID, page);
  FPageIndex.Clear(SessionID);
  SetCounters(0, 0);
}

// Only an estimate: half the record count for any record, e.g. 1000 records give 500.
int64_t TKDXDiskRecordManager::GetApproxRecNo(int32_t, const TKDXRecordID&) const { return RecordCount() / 2; }

void TKDXDiskRecordManager::CreatePageIndex() { FPageIndex.CreateRoot(SystemSessionID); }

void TKDXDiskRecordManager::DeleteAllRecords(int32_t SessionID) {
  EmptyTable(SessionID);
  // Unlike EmptyTable, the page index itself is dropped as well.
  FPageIndex.Drop(SessionID);
}

void TKDXDiskRecordManager::LoadCounters(const uint8_t* Buffer, int32_t& Offset) {
  // Two 32-bit values, change counter then record count; with Offset 16 bytes 16 to 23 are read
  // and Offset becomes 24.
  SetCounters(GetInt32(Buffer + Offset), GetInt32(Buffer + Offset + 4));
  Offset += 8;
}

void TKDXDiskRecordManager::SaveCounters(uint8_t* Buffer, int32_t& Offset) const {
  SaveCounters(ChangeCounter(), RecordCount(), Buffer, Offset);
}

void TKDXDiskRecordManager::SaveCounters(int32_t ChangeCounter, int64_t RecordCount, uint8_t* Buffer, int32_t& Offset) {
  PutInt32(Buffer + Offset, ChangeCounter);
  // The 64-bit record count is stored in 32 bits.
  PutInt32(Buffer + Offset + 4, static_cast<int32_t>(RecordCount));
  Offset += 8;
}

void TKDXDiskRecordManager::SetPhysicalRecNo(int32_t SessionID, TKDXRecordID& RecordID, int64_t RecNo) {
  int32_t pageNo = 0, offset = 0;
  // RecNo is 1-based and the index counts from 0, so RecNo 1 asks for position 0; the index
  // returns the page and the position within it.
  FPageIndex.FindPageByRecNo(SessionID, pageNo, RecNo - 1, offset);
  TKDXPageHandle page = FPageManager->GetPage(SessionID, pageNo, true, ptTableRecord);
  View(*page).GetNth(offset, RecordID);
}

int64_t TKDXDiskRecordManager::GetPhysicalRecNo(int32_t SessionID, const TKDXRecordID& RecordID) {
  int32_t inPage = 0;
  {
    TKDXPageHandle page = FPageManager->GetPage(SessionID, RecordID.PageNo, true, ptTableRecord);
    // The index is given the count before the record within its page and returns the count before
    // it in the whole table; adding 1 makes the number 1-based.
    inPage = View(*page).CountBefore(RecordID);
  }
  int64_t before = 0;
  FPageIndex.GetRecordsBeforePage(SessionID, RecordID.PageNo, inPage, before);
  return before + 1;
}

void TKDXDiskRecordManager::RebuildPageIndex(int32_t SessionID, const std::function<bool(int32_t)>& IsPageUsed) {
  // The index and record count start from empty, and every page from 1 to the page count is
  // examined.
  FPageIndex.CreateRoot(SessionID);
  SetRecordCount(0);
  for (int32_t pageNo = 1; pageNo < FPageManager->GetPageCount(); ++pageNo) {
    try {
      TKDXPageHandle page = FPageManager->GetPage(SessionID, pageNo, true, ptTableRecord);
      // The owner is required whatever the owner-check setting: a repair
      // must not take in another table's pages.
      if (page->OwnerObjectID() != FOwnerObjectID || !IsRecordPageValid(*page) || !IsPageUsed(pageNo)) continue;
      const int64_t count = View(*page).CountRecords();
      if (count == 0) continue;
      FPageIndex.AddRecords(SessionID, pageNo, static_cast<int32_t>(count));
      CountRecords(count);
    } catch (const std::exception&) {
      // A page that cannot be read or counted is not part of the table.
    }
  }
}

void TKDXDiskRecordManager::CheckPageIndex(int32_t SessionID) { FPageIndex.CheckRecordCount(SessionID, RecordCount()); }

void TKDXDiskRecordManager::GetRecord(int32_t SessionID, TKDXNavigationInfo& Navigation) {
  // An empty table answers EOF whatever the mode or position.
  if (RecordCount() == 0) {
    Navigation.Result = nrEOF;
    return;
  }
  // Before the first record only grmNext moves; grmPrior stays at BOF and any other mode finds
  // nothing.
  if (Navigation.Bof) {
    if (Navigation.Mode == grmNext)
      ReadFirstOrLast(SessionID, Navigation, true);
    else
      Navigation.Result = Navigation.Mode == grmPrior ? nrBOF : nrNotFound;
  } else if (Navigation.Eof) {
    if (Navigation.Mode == grmPrior)
      ReadFirstOrLast(SessionID, Navigation, false);
    else
      Navigation.Result = Navigation.Mode == grmNext ? nrEOF : nrNotFound;
  } else if (Navigation.Mode == grmNext) {
    ReadNext(SessionID, Navigation);
  } else if (Navigation.Mode == grmPrior) {
    ReadPrior(SessionID, Navigation);
  } else {
    ReadCurrent(SessionID, Navigation);
  }
}

void TKDXDiskRecordManager::Found(TKDXSmallRecordPage& Page, const TKDXRecordID& RecordID,
                                  TKDXNavigationInfo& Navigation, int32_t ErrorCode) {
  // A null record buffer means only the record id and position are wanted.
  if (Navigation.RecordBuffer) {
    // Expanded straight from the held page: no copy of the stored record.
    const uint8_t* stored = Page.StoredRecord(RecordID);
    if (!stored) throw EKDXException(ErrorCode, "Record not found");
    FFieldManager->StoredToBuffer(stored, Navigation.RecordBuffer);
  }
  Navigation.RecordID = RecordID;
  Navigation.Bof = 0;
  Navigation.Eof = 0;
  Navigation.Result = nrFound;
}

void TKDXDiskRecordManager::ReadFirstOrLast(int32_t SessionID, TKDXNavigationInfo& Navigation, bool First) {
  Navigation.Result = nrNotFound;
  int32_t pageNo = 0;
  // An empty index leaves the result as nrNotFound.
  if (!(First ? FPageIndex.GetFirstPage(SessionID, pageNo) : FPageIndex.GetLastPage(SessionID, pageNo))) return;
  TKDXPageHandle own;
  // The page is fetched as any type so that IsRecordPageValid, not the page manager, decides
  // whether it still belongs to the table.
  TKDXPage& page = StepPage(SessionID, Navigation, own, pageNo, AnyPageType);
  if (!IsRecordPageValid(page)) return;
  // With a stored-record test the first record is the first passing one, searched from slot 0
  // onward.
  if (First && Navigation.StoredTest) return ReadNextPassing(SessionID, Navigation, page, 0);
  FoundAtEnd(page, Navigation, First, First ? 20145 : 20147);
}

void TKDXDiskRecordManager::FoundAtEnd(TKDXPage& Page, TKDXNavigationInfo& Navigation, bool First, int32_t ErrorCode) {
  TKDXSmallRecordPage view = View(Page);
  TKDXRecordID id;
  if (First)
    view.GetFirst(id);
  else
    view.GetLast(id);
  Found(view, id, Navigation, ErrorCode);
}

TKDXPage& TKDXDiskRecordManager::StepPage(int32_t SessionID, TKDXNavigationInfo& Navigation, TKDXPageHandle& Own,
                                          int32_t PageNo, uint16_t PageType) {
  // A handle held by the navigation is reused when it already holds this page and is replaced
  // otherwise, so a walk keeps its current page between calls; without one, the caller's local
  // handle is used and released on return.
  TKDXPageHandle& page = Navigation.HeldPage ? *Navigation.HeldPage : Own;
  if (!page || page->PageNo() != PageNo) page = FPageManager->GetPageInWalk(SessionID, PageNo, true, PageType);
  return *page;
}

void TKDXDiskRecordManager::ReadNext(int32_t SessionID, TKDXNavigationInfo& Navigation) {
  Navigation.Result = nrEOF;
  TKDXRecordID id = Navigation.RecordID;
  TKDXPageHandle own;
  TKDXPage& page = StepPage(SessionID, Navigation, own, id.PageNo, AnyPageType);
  if (!IsRecordPageValid(page)) return;
  // The filtered search resumes at the slot after the current record.
  if (Navigation.StoredTest) return ReadNextPassing(SessionID, Navigation, page, id.SlotNo + 1);
  TKDXSmallRecordPage view = View(page);
  if (view.GetNext(id)) return Found(view, id, Navigation, 20145);
  // After a page's last record the walk moves to the first record of the next page in index order.
  ReadNeighbourPage(SessionID, Navigation, id.PageNo, true);
}

void TKDXDiskRecordManager::ReadNextPassing(int32_t SessionID, TKDXNavigationInfo& Navigation, TKDXPage& Page,
                                            int32_t FromSlot) {
  TKDXPageHandle own;
  TKDXPage* page = &Page;
  for (;;) {
    TKDXSmallRecordPage view = View(*page);
    TKDXRecordID id;
    if (view.FindPassing(FromSlot, *Navigation.StoredTest, id)) return Found(view, id, Navigation, 20145);
    int32_t nextNo = 0;
    // With no further page the result stays as the caller set it: nrEOF from ReadNext, nrNotFound
    // from ReadFirstOrLast.
    if (!FPageIndex.GetNextPage(SessionID, page->PageNo(), nextNo)) return;
    page = &StepPage(SessionID, Navigation, own, nextNo, ptTableRecord);
    FromSlot = 0;
  }
}

void TKDXDiskRecordManager::ReadNeighbourPage(int32_t SessionID, TKDXNavigationInfo& Navigation, int32_t PageNo,
                                              bool Forward) {
  int32_t otherNo = 0;
  // Forward takes the next page and its first record; backward the prior page and its last record.
  if (!(Forward ? FPageIndex.GetNextPage(SessionID, PageNo, otherNo) : FPageIndex.GetPriorPage(SessionID, PageNo, otherNo)))
    return;
  TKDXPageHandle own;
  TKDXPage& other = StepPage(SessionID, Navigation, own, otherNo, ptTableRecord);
  FoundAtEnd(other, Navigation, Forward, Forward ? 20146 : 20148);
}

void TKDXDiskRecordManager::ReadPrior(int32_t SessionID, TKDXNavigationInfo& Navigation) {
  Navigation.Result = nrNotFound;
  TKDXRecordID id = Navigation.RecordID;
  {
    TKDXPageHandle own;
    TKDXPage& page = StepPage(SessionID, Navigation, own, id.PageNo, AnyPageType);
    if (IsRecordPageValid(page)) {
      // Setting BOF before looking means that running out of prior records and prior pages ends at
      // nrBOF.
      Navigation.Result = nrBOF;
      TKDXSmallRecordPage view = View(page);
      if (view.GetPrior(id)) return Found(view, id, Navigation, 20147);
      return ReadNeighbourPage(SessionID, Navigation, id.PageNo, false);
    }
  }
  // The record's page is no longer this table's: step back from the end.
  ReadFirstOrLast(SessionID, Navigation, false);
}

void TKDXDiskRecordManager::ReadCurrent(int32_t SessionID, TKDXNavigationInfo& Navigation) {
  Navigation.Result = nrNotFound;
  const TKDXRecordID id = Navigation.RecordID;
  // A plain GetPage is used here: the navigation's held page is neither reused nor replaced.
  TKDXPageHandle page = FPageManager->GetPage(SessionID, id.PageNo, true, AnyPageType);
  if (!IsRecordPageValid(*page)) return;
  TKDXSmallRecordPage view = View(*page);
  // Without a record buffer the read is a bare existence test.
  if (!view.HasRecord(id)) return;
  Found(view, id, Navigation, 20146);
}

}  // namespace orrivane
