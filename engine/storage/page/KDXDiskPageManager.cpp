// TKDXDiskPageManager; the commit protocol and the enciphered page form are
// described in the header.
#include "engine/storage/page/KDXDiskPageManager.h"

#include <algorithm>
#include <cstring>

#include "engine/foundation/compression/KDXCompression.h"
#include "engine/foundation/base/KDXExcept.h"
#include "engine/storage/file/KDXHeaderLock.h"
#include "engine/storage/file/KDXRetryCall.h"
#include "platform/rtl/ByteOrder.h"
#include "platform/rtl/ScopeExit.h"

namespace orrivane {
namespace {

// Offset of PageVersion inside the page header.
constexpr int32_t PageVersionOffset = 4;

// Codes of the file transfers, one per site.
constexpr int32_t WritePageCode = 10469, ReadPageCode = 10472, EncryptPageCode = 10473;
constexpr int32_t ReadBytesCode = 10474, WriteBytesCode = 10475;
constexpr int32_t ReadBytesRangeCode = 10476, WriteBytesRangeCode = 10477;
constexpr int32_t ReadVersionCode = 20197, WriteVersionCode = 20198;

// The most a read-ahead reads in one call, and the pages its first run
// reads: a reader that stops after a few pages (a range of an index) must
// not pay for a long run.
constexpr int32_t ReadAheadBytes = 128 * 1024;
constexpr int32_t ReadAheadFirstPages = 4;
// How far past the last page read the next one may lie for the pages after
// it to be read ahead, when a walk in storage order reads it: a table's pages
// written together lie close, between the pages of its indexes, rather than
// one after the other. Any other read must follow the last one directly: the
// pages of a range of an index and of its records also lie a few pages
// apart, and such a reader stops after a few of them.
constexpr int32_t ReadAheadStep = 8;

}  // namespace

TKDXDiskPageManager::TKDXDiskPageManager(const TEnv& Env, int32_t CacheCapacity)
    : TKDXPageManager(Env, 4096, DiskPageHeaderSize, CacheCapacity), FHeader(Env) {}

TKDXDiskPageManager::~TKDXDiskPageManager() {
  try {
    CloseDatabaseFile();
  } catch (const std::exception&) {
    // The handle is gone either way; a destructor cannot report it.
  }
}

// ---- Opening and closing ----

void TKDXDiskPageManager::CreateDatabaseFile(const std::string& FileName, const TKDXPassword& Password,
                                             uint16_t ExtentSize, uint16_t PageSize) {
  FHeader.CreateDatabaseFile(FileName, Password, ExtentSize, PageSize);
  StartPageStore();
}

void TKDXDiskPageManager::OpenDatabaseFile(const std::string& FileName, const TKDXPassword& Password,
                                           TKDXDatabaseOpenMode& Mode) {
  FHeader.OpenDatabaseFile(FileName, Password, Mode);
  try {
    // A commit cut short by the death of its process is undone before
    // anything is read.
    if (Mode.RepairNeeded) {
      TKDXHeaderLock lock(FHeader, 20230);
      FHeader.ReadMainHeader();
      if (UndoUnderLock()) Mode.RepairNeeded = FHeader.NeedsRepair();
    }
  } catch (...) {
    FHeader.CloseDatabaseFile();
    throw;
  }
  StartPageStore();
  // A read-only opener usually found the file held by a writer (a second
  // single-user program beside the first): its cached pages must follow that
  // writer's commits, so page versions are checked as when sharing openly.
  if (Mode.ReadOnly) SetMultiUser(true);
}

void TKDXDiskPageManager::StartPageStore() {
  SetPageSize(FHeader.PageSize());
  SetMultiUser(FHeader.MultiUser());
  FCipherBuffer = TKDXMemBlock(FHeader.PageSize(), true);
  FReadAhead.Reset(FHeader.PageSize(), std::max(1, ReadAheadBytes / FHeader.PageSize()));
  FFreeSpace = std::make_unique<TKDXDatabaseFreeSpaceManager>(*this, FHeader);
  // A commit another process left cut short is undone before the maps or
  // the file's length change: its record lies past the last page.
  FFreeSpace->SetBeforeChange([this] { UndoUnderLock(); });
}

void TKDXDiskPageManager::CloseDatabaseFile() {
  if (FRecord && FHeader.File().IsOpen()) {
    // A failed commit whose forfeit failed too: tried once more.
    try {
      TKDXHeaderLock lock(FHeader, 20213, 1);
      FHeader.ReadMainHeader();
      ForfeitRecord();
    } catch (const std::exception&) {
      // The mark stays: the next opener undoes the commit.
    }
  }
  FRecord.reset();
  if (FFreeSpace && FHeader.File().IsOpen()) {
    try {
      ReturnRunLeft();
    } catch (const std::exception&) {
      // Left marked used: pages no record points at, as a process that died
      // in its transaction leaves them.
    }
  }
  FRunLeft.clear();
  FFreeSpace.reset();
  FHeader.CloseDatabaseFile();
}

TKDXDatabaseFreeSpaceManager& TKDXDiskPageManager::FreeSpace() {
  if (!FFreeSpace) RaiseClosedFile("FreeSpace");
  return *FFreeSpace;
}

// ---- Page slots ----

int32_t TKDXDiskPageManager::GetPageCount() {
  TKDXHeaderLock lock(FHeader, 20236, 1);
  FHeader.ReadMainHeader();
  return FHeader.TotalPageCount();
}

bool TKDXDiskPageManager::CurrentTableVersion(int32_t SessionID, int32_t& TableID, int32_t& Version) {
  return FTablePagesCache.GetCurrentTableVersion(SessionID, Version, &TableID);
}

bool TKDXDiskPageManager::IsPageVersionValid(int32_t SessionID, TKDXPage& Page) {
  if (!MultiUser()) return true;
  int32_t table = -1, stampedTable = -1;
  int32_t version = 0, stamped = 0;
  return CurrentTableVersion(SessionID, table, version) && Page.GetSessionVersion(SessionID, stampedTable, stamped) &&
         stampedTable == table && stamped == version;
}

void TKDXDiskPageManager::RememberPageVersion(int32_t SessionID, TKDXPage& Page) {
  int32_t table = -1;
  int32_t version = 0;
  if (MultiUser() && CurrentTableVersion(SessionID, table, version)) Page.SetSessionVersion(SessionID, table, version);
}

TKDXPageView TKDXDiskPageManager::View(int32_t SessionID) {
  TKDXPageView view = TKDXPageManager::View(SessionID);
  if (MultiUser()) view.Trusted = CurrentTableVersion(SessionID, view.TableID, view.Version);
  return view;
}

void TKDXDiskPageManager::AllocatePage(TKDXPage& Page) { AllocatePageWith(Page, true); }

void TKDXDiskPageManager::AllocateUnfilledPage(TKDXPage& Page) { AllocatePageWith(Page, false); }

void TKDXDiskPageManager::AllocatePageWith(TKDXPage& Page, bool Zeroed) {
  if (FRunLeft.empty()) {
    // As many as were handed out since the last return: runs double, and
    // a short transaction takes its pages one at a time, leaving none.
    const int32_t run = FHandedOut < SinglePagesFirst ? 1 : std::min(FHandedOut, MaxRunPages);
    FreeSpace().AllocatePages(run, FRunLeft);
    std::reverse(FRunLeft.begin(), FRunLeft.end());
  }
  Page.AllocBuffer(Zeroed);
  Page.SetPageNo(FRunLeft.back());
  FRunLeft.pop_back();
  ++FHandedOut;
}

void TKDXDiskPageManager::ReturnRunLeft() {
  FHandedOut = 0;
  // Forgotten before the maps take them back: a return that fails half way
  // leaves pages marked used that nobody uses, never a page the maps may
  // hand out again while a run still holds it.
  const std::vector<int32_t> left = std::move(FRunLeft);
  FRunLeft.clear();
  FreeSpace().ReturnPages(left);
}

void TKDXDiskPageManager::RefuseHeldPage(int32_t PageNo) {
  // The maps showed a page in use as free. Whatever else they misstate is
  // for a repair to find: the file says so, as a commit cut short does.
  try {
    TKDXHeaderLock lock(FHeader, 20231);
    FHeader.ReadMainHeader();
    UndoUnderLock();
    FHeader.SetState(TKDXDatabaseHeader::StateCommitting);
    FHeader.WriteMainHeader();
  } catch (const EKDXException&) {
    // The refusal below is what the caller must see.
  }
  TKDXPageManager::RefuseHeldPage(PageNo);
}

void TKDXDiskPageManager::FreePage(int32_t PageNo) {
  // Other processes that cached the page see the marker and keep away. It
  // is written only once the maps have accepted the page number (one beyond
  // the file would otherwise grow it), and before the page can be handed
  // out again.
  FFreedBeforeFailure = false;
  FreeSpace().FreePage(PageNo, [&] { WritePageVersion(PageNo, FreedPageVersion); }, &FFreedBeforeFailure);
}

bool TKDXDiskPageManager::StoresEnciphered(const TKDXPage& Page) {
  return FHeader.IsEncrypted() && Page.Encryptable() && !FreeSpace().IsMapPage(Page.PageNo());
}

void TKDXDiskPageManager::ReadPage(TKDXPage& Page) {
  if (!Page.HasBuffer()) Page.AllocBuffer(false);
  uint8_t* bytes = Page.GetHeader();
  bool inFile = true;
  if (const uint8_t* ahead = PageReadAhead(Page.PageNo()))
    std::memcpy(bytes, ahead, PageSize());
  else
    inFile = ReadStoredPage(Page.PageNo(), bytes) > 0;
  FLastReadPageNo = Page.PageNo();
  if (StoresEnciphered(Page)) {
    // Before deciphering, which turns zeros into noise. A written page
    // begins with its signature: the test stops at its first byte.
    const bool neverWritten = inFile && std::all_of(bytes, bytes + PageSize(), [](uint8_t b) { return b == 0; });
    TKDXPageCiphers* ciphers = FHeader.PageCiphers();
    bool deciphered = ciphers && ciphers->DecryptPage(Page.DataCipherId(), Page.GetData(), DataSize());
    if ((!deciphered || CalcBufferCRC32(0, Page.GetData(), DataSize()) != Page.DataCRC()) &&
        !OutsideCommittedPages(Page.PageNo(), bytes, neverWritten))
      throw EKDXException::CreateFmt(30446, "Decrypt page error. Check CRC failed. PageNo: %d", {Page.PageNo()});
  }
  MarkReloaded(Page);
}

bool TKDXDiskPageManager::OutsideCommittedPages(int32_t PageNo, uint8_t* Bytes, bool NeverWritten) {
  // Only a handle that never writes can be left behind by another
  // process's commit; a writer's own header is the store's.
  if (FHeader.File().AccessMode() != DatabaseAccessRead) return false;
  try {
    FHeader.ReadMainHeader();
  } catch (const EKDXException&) {
    return false;  // read while it was being written: the failure stands
  }
  // No committed page lies past the last used one: the pages there were
  // cut off, or grown by a commit that did not use them all (zeros, or
  // what a write not yet committed left). Nor does a page of the file that
  // holds only zeros: grown and never written, though another process's
  // open transaction may have taken it (the maps and the header count a
  // page once it is taken, it is written by the commit). A reader that
  // kept the number of a page a commit freed reads either as the zero page
  // the plain store gives, which no reader takes for one of its pages.
  if (PageNo <= FHeader.LastUsedPageNo() && !NeverWritten) return false;
  std::memset(Bytes, 0, static_cast<size_t>(PageSize()));
  return true;
}

const uint8_t* TKDXDiskPageManager::PageReadAhead(int32_t PageNo) {
  TKDXDatabaseFile& file = FHeader.File();
  const uint8_t* ahead = FReadAhead.Find(PageNo, file.ChangeCount());
  if (!ahead) {
    const int64_t step = int64_t{PageNo} - FLastReadPageNo;
    if (step < 1 || step > (ReadingForWalk() ? ReadAheadStep : 1) || FReadAhead.Capacity() < 2) return nullptr;
    FReadAhead.Clear();
    // A reader that went past the end of the last run reads one twice as
    // long; no run reaches past the pages the header last counted, so that
    // a small file never takes room for the longest run.
    const bool goesOn = PageNo >= FReadAheadEnd && PageNo - FReadAheadEnd < ReadAheadStep;
    const int64_t inFile = std::max<int64_t>(1, int64_t{FHeader.TotalPageCount()} - PageNo);
    FReadAheadPages = static_cast<int32_t>(std::min<int64_t>(
        {std::max(goesOn ? FReadAheadPages * 2 : 0, ReadAheadFirstPages), FReadAhead.Capacity(), inFile}));
    FReadAheadEnd = PageNo + FReadAheadPages;
    int64_t done = 0;
    if (!file.ReadBuffer(FReadAhead.Buffer(FReadAheadPages), FHeader.GetPageOffset(PageNo),
                         int64_t{PageSize()} * FReadAheadPages, &done))
      return nullptr;
    FReadAhead.Keep(PageNo, static_cast<int32_t>(done / PageSize()), file.ChangeCount());
    // Just read: as current as a page read alone.
    return FReadAhead.Find(PageNo, file.ChangeCount());
  }
  // Another process may have written the page since: its version on disk
  // tells, as it does for a cached page.
  if (MultiUser() && ReadStoredVersion(PageNo, ReadPageCode) != GetInt32(ahead + PageVersionOffset)) {
    FReadAhead.Clear();
    return nullptr;
  }
  return ahead;
}

int64_t TKDXDiskPageManager::ReadStoredPage(int32_t PageNo, uint8_t* Bytes) {
  // The read fills the buffer; only what it leaves is zeroed, so a page
  // costs one pass over its bytes. A read that ends at the end of the file
  // leaves the rest zero (a page beyond the end reads as a zero page), and
  // so does a read that fails.
  int64_t done = 0;
  {
    const TScopeExit zeroRest([&] { std::memset(Bytes + done, 0, static_cast<size_t>(PageSize() - done)); });
    FHeader.File().ReadBufferChecked(Bytes, ReadPageCode, FHeader.GetPageOffset(PageNo), PageSize(), &done);
  }
  // The file ends inside the page: it was cut short, and what the page
  // held past the cut is gone. Its zeroed rest must not pass for records.
  // Unless another process's commit cut the page off while it was read:
  // it is then read as wholly beyond the end.
  if (done > 0 && done < PageSize()) {
    if (OutsideCommittedPages(PageNo, Bytes, false)) return 0;
    throw EKDXException::CreateFmt(ReadPageCode, "The file ends inside page %d. Possible data corruption.", {PageNo});
  }
  return done;
}

void TKDXDiskPageManager::WritePage(TKDXPage& Page) {
  TKDXPage* page = &Page;
  WritePages(&page, 1);
}

void TKDXDiskPageManager::WritePages(TKDXPage* const* Pages, int32_t Count) {
  if (Count <= 0) return;
  const int64_t room = int64_t{std::min(Count, MaxPagesPerWrite)} * PageSize();
  if (FHeader.IsEncrypted() && FCipherBuffer.Size() < room) FCipherBuffer.Resize(room, false);
  FileSlice slices[MaxPagesPerWrite];
  int32_t n = 0;
  int64_t start = 0;
  for (int32_t i = 0; i < Count; ++i) {
    // Each run of numbers that follow one another is one write (the
    // callers pass one run; the check keeps any other input correct).
    if (n == MaxPagesPerWrite || (n > 0 && Pages[i]->PageNo() != Pages[i - 1]->PageNo() + 1)) {
      FHeader.File().WriteSlices(slices, n, WritePageCode, start);
      n = 0;
    }
    if (n == 0) start = FHeader.GetPageOffset(Pages[i]->PageNo());
    slices[n] = FileSlice{BytesToStore(*Pages[i], FCipherBuffer.Get() + int64_t{n} * PageSize()), PageSize()};
    ++n;
  }
  FHeader.File().WriteSlices(slices, n, WritePageCode, start);
}

const uint8_t* TKDXDiskPageManager::BytesToStore(TKDXPage& Page, uint8_t* Copy) {
  Page.SetPageVersion(NextPageVersion(Page.PageVersion()));
  if (!StoresEnciphered(Page)) return Page.GetHeader();
  const TKDXCipherId id = FHeader.CipherId();
  Page.SetDataCipherId(id);
  Page.SetDataCRC(CalcBufferCRC32(0, Page.GetData(), DataSize()));
  // Enciphered in a copy: the cached page stays plain whatever happens,
  // and a page that failed to encipher is never written.
  std::memcpy(Copy, Page.GetHeader(), PageSize());
  TKDXPageCiphers* ciphers = FHeader.PageCiphers();
  if (!ciphers || !ciphers->EncryptPage(id, Copy + HeaderSize(), DataSize()))
    throw EKDXException::CreateFmt(EncryptPageCode, "Encrypt page error. PageNo: %d", {Page.PageNo()});
  return Copy;
}

void TKDXDiskPageManager::DeletePage(int32_t SessionID, int32_t PageNo) {
  FreeSpace().CheckNotMapPage(PageNo);
  TKDXPageManager::DeletePage(SessionID, PageNo);
}

TKDXPageHandle TKDXDiskPageManager::GetPage(int32_t SessionID, int32_t PageNo, bool Revalidate, uint16_t PageType) {
  FreeSpace().CheckNotMapPage(PageNo);
  return TKDXPageManager::GetPage(SessionID, PageNo, Revalidate, PageType);
}

void TKDXDiskPageManager::CommitSession(int32_t SessionID, bool Flush) {
  if (!SessionHasChanges(SessionID)) return;
  // Refused before the header is touched: a refused commit leaves the file
  // exactly as it was.
  CheckSessionCanCommit(SessionID);
  TKDXHeaderLock lock(FHeader, 20213);
  FHeader.ReadMainHeader();
  if (FRecord) {
    ForfeitRecord();
  } else {
    UndoUnderLock();
  }
  // Before the old images are taken: the maps the commit may undo to no
  // longer hold the pages no session took.
  ReturnRunLeft();
  // Under the header lock no other commit runs: a State but 2 left without
  // a mark stays for the repair to see.
  FFoundState = FHeader.State();
  BeginCommit(SessionID, Flush);
  try {
    WriteMarkedCommit(SessionID, Flush);
  } catch (...) {
    if (FRecord) ForfeitAfterFailure();
    throw;
  }
  try {
    FreeSpace().CutFreeTail();
  } catch (const EKDXException&) {
    // The commit is done; a free tail left is cut by a later release.
  }
}

void TKDXDiskPageManager::BeginCommit(int32_t SessionID, bool Flush) {
  auto record = std::make_unique<TKDXRollbackRecord>(FHeader);
  KeepOldImages(SessionID, *record);
  try {
    record->WriteRecord(Flush);
  } catch (const EKDXException&) {
    // No room for the record (a full disk, where a commit that only
    // overwrites must still go through): the commit goes without one, and a
    // death in it leaves the file for a repair.
    EndQuietly(*record);
    record.reset();
  }
  if (!record) {
    FHeader.SetState(TKDXDatabaseHeader::StateCommitting);
    FHeader.WriteMainHeader();
    if (Flush) FlushFileBuffers();
  } else {
    try {
      record->Mark(Flush);
    } catch (...) {
      // Without the mark written nothing counts the record: the header in
      // memory goes back, and the record off the file.
      if (!record->Marked()) {
        FHeader.SetState(FFoundState);
        record->ClearMark();
        EndQuietly(*record);
        throw;
      }
      FRecord = std::move(record);
      FRecordSession = SessionID;
      ForfeitAfterFailure();
      throw;
    }
    FRecord = std::move(record);
    FRecordSession = SessionID;
  }
}

void TKDXDiskPageManager::EndQuietly(TKDXRollbackRecord& Record) {
  try {
    Record.End();
  } catch (const std::exception&) {
    // A record no mark counts is only bytes past the last page.
  }
}

void TKDXDiskPageManager::ForfeitAfterFailure() {
  // A failed write: the file keeps State 1 for a repair, as a commit
  // without a record left it. Should the forfeit fail as well, the next
  // commit, the session's rollback or the close tries it again.
  try {
    ForfeitRecord();
  } catch (const std::exception&) {
  }
}

void TKDXDiskPageManager::WriteMarkedCommit(int32_t SessionID, bool Flush) {
  WriteChangedPages(SessionID);
  // Pages are freed (their freed marker written) only once every page that
  // pointed at them is on the disk, unless a record is kept: until the
  // header without its mark is on the disk, a cut anywhere is undone from
  // the record, which holds both the pages and the freed ones' old bytes.
  // The free tail is cut once the record is gone: the record lies past it.
  if (Flush && !FRecord) FlushFileBuffers();
  {
    FreeSpace().SetKeepTail(true);
    const TScopeExit keepNoMore([this] { FreeSpace().SetKeepTail(false); });
    FreeDeletedPages(SessionID);
  }
  if (Flush) FlushFileBuffers();
  // Freeing pages re-read the header under this same lock, so the copy is
  // current.
  FHeader.AdvanceCommitCount(1);
  FHeader.SetState(FFoundState);
  if (FRecord) FRecord->ClearMark();
  FHeader.WriteMainHeader();
  if (Flush) FlushFileBuffers();
  if (FRecord) FRecord->End();
  FRecord.reset();
}

void TKDXDiskPageManager::ForfeitRecord() {
  // What this process keeps in memory already counts the failed commit's
  // writes: undoing them under it would mix the two states. The file keeps
  // State 1 and needs a repair, as without a record.
  FHeader.SetState(TKDXDatabaseHeader::StateCommitting);
  FRecord->ClearMark();
  FHeader.WriteMainHeader();
  FRecord->End();
  FRecord.reset();
}

void TKDXDiskPageManager::RollbackSession(int32_t SessionID) {
  ReturnRunLeft();
  if (FRecord && FRecordSession == SessionID) {
    TKDXHeaderLock lock(FHeader, 20213);
    FHeader.ReadMainHeader();
    ForfeitRecord();
  }
  TKDXPageManager::RollbackSession(SessionID);
}

void TKDXDiskPageManager::KeepOldImages(int32_t SessionID, TKDXRollbackRecord& Record) {
  TKDXDatabaseFreeSpaceManager& maps = FreeSpace();
  ForEachPageOverwritten(SessionID, [&](int32_t PageNo, TPageFate Fate) {
    const int64_t at = FHeader.GetPageOffset(PageNo);
    if (Fate == TPageFate::Rewritten) {
      Record.Keep(at, PageSize());
      return;
    }
    int64_t pfs = 0, eam = 0;
    maps.MapPagesOf(PageNo, pfs, eam);
    if (Fate == TPageFate::Freed) {
      // Freeing writes the page's freed marker and its bits in the maps.
      Record.Keep(at + PageVersionOffset, 4);
      for (int64_t map : {pfs, eam}) Record.Keep(FHeader.GetPageOffset(static_cast<int32_t>(map)), PageSize());
      return;
    }
    // Taken from the maps while the transaction ran: an undo frees it in
    // them again. Nothing committed points at it, and what the dead commit
    // wrote into it carries a version no cached copy has.
    for (int64_t map : {pfs, eam})
      Record.KeepAmended(FHeader.GetPageOffset(static_cast<int32_t>(map)), PageSize(),
                         [&maps, PageNo, map](uint8_t* Bytes) { maps.MarkFreeInMapImage(PageNo, map, Bytes); });
  });
}

bool TKDXDiskPageManager::UndoCommitCutShort(int32_t Tries) {
  if (!RetryCall(FHeader.Env().Time(), Tries, FileAreaLockSleepMs, [this] { return FHeader.LockHeader(); }))
    return false;
  const TScopeExit unlock([this] { FHeader.UnlockHeader(); });
  FHeader.ReadMainHeader();
  return UndoUnderLock();
}

bool TKDXDiskPageManager::UndoUnderLock() {
  if (FRecord || !TKDXRollbackRecord::IsMarked(FHeader)) return false;
  TKDXDatabaseFile& own = FHeader.File();
  bool undone = false;
  if (own.AccessMode() == DatabaseAccessReadWrite) {
    undone = TKDXRollbackRecord::RollBack(FHeader, own);
  } else {
    // A reader beside a writer that died: the file is undone through a
    // handle that may write it, when the file lets itself be written.
    TKDXDatabaseFile writer(FHeader.Env());
    try {
      writer.OpenFile(own.FileName(), DatabaseAccessReadWrite, DatabaseShareReadWrite);
    } catch (const EKDXException&) {
      return false;
    }
    undone = TKDXRollbackRecord::RollBack(FHeader, writer);
  }
  if (undone) DropUnusedCachedPages();
  return undone;
}

bool TKDXDiskPageManager::RevalidatePage(TKDXPage& Page) {
  // A page in use keeps the bytes its holders work on (and may have changed).
  if (!MultiUser() || Page.UseCount() > 0) return true;
  // A version that cannot be read fails as the page's own read would: the
  // cached bytes can be neither trusted nor dropped on a guess.
  int32_t stored = ReadStoredVersion(Page.PageNo(), ReadPageCode);
  if (stored == Page.PageVersion()) return true;
  // Freed by another process: nothing the cached copy holds may be trusted
  // or written back.
  if (stored == FreedPageVersion) return false;
  // Read aside first: a failed read must not leave the cached page half
  // overwritten.
  TKDXPage fresh(this);
  fresh.SetPageNo(Page.PageNo());
  ReadPage(fresh);
  std::memcpy(Page.GetHeader(), fresh.GetHeader(), PageSize());
  MarkReloaded(Page);
  return true;
}

void TKDXDiskPageManager::DropUnusedCachedPages() {
  FReadAhead.Clear();
  TKDXPageManager::DropUnusedCachedPages();
}

// ---- Direct page access ----

int64_t TKDXDiskPageManager::PageBytesOffset(int32_t PageNo, int32_t Count, int32_t Offset,
                                             int32_t ErrorCode) const {
  int64_t end = int64_t{Offset} + Count;
  if (Offset < 0 || Count < 0 || end > PageSize())
    throw EKDXException::CreateFmt(ErrorCode, "Error - invalid page offset = %d, page size = %d",
                                   {end, PageSize()});
  return FHeader.GetPageOffset(PageNo) + Offset;
}

void TKDXDiskPageManager::ReadPageBytes(void* Dest, int32_t PageNo, int32_t Count, int32_t Offset) {
  int64_t at = PageBytesOffset(PageNo, Count, Offset, ReadBytesRangeCode);
  std::memset(Dest, 0, static_cast<size_t>(Count));
  FHeader.File().ReadBufferChecked(Dest, ReadBytesCode, at, Count);
}

void TKDXDiskPageManager::WritePageBytes(const void* Source, int32_t PageNo, int32_t Count, int32_t Offset) {
  int64_t at = PageBytesOffset(PageNo, Count, Offset, WriteBytesRangeCode);
  FHeader.File().WriteBuffer(Source, WriteBytesCode, at, Count);
}

int32_t TKDXDiskPageManager::ReadStoredVersion(int32_t PageNo, int32_t ErrorCode) {
  uint8_t bytes[4] = {};
  FHeader.File().ReadBufferChecked(bytes, ErrorCode, FHeader.GetPageOffset(PageNo) + PageVersionOffset, 4);
  return GetInt32(bytes);
}

int32_t TKDXDiskPageManager::ReadPageVersion(int32_t PageNo) {
  if (!MultiUser()) return FreedPageVersion;
  try {
    return ReadStoredVersion(PageNo, ReadVersionCode);
  } catch (const EKDXException&) {
    return FreedPageVersion;
  }
}

void TKDXDiskPageManager::WritePageVersion(int32_t PageNo, int32_t Version) {
  uint8_t bytes[4];
  PutInt32(bytes, Version);
  FHeader.File().WriteBuffer(bytes, WriteVersionCode, FHeader.GetPageOffset(PageNo) + PageVersionOffset, 4);
}

void TKDXDiskPageManager::FlushFileBuffers() { FHeader.File().FlushFileBuffers(); }

int64_t TKDXDiskPageManager::FileSize() { return FHeader.File().GetSize(); }

bool TKDXDiskPageManager::LockPageByte(int32_t PageNo, int32_t Offset, int32_t Count) {
  return FHeader.File().LockByte(Count, FHeader.GetPageOffset(PageNo) + Offset);
}

bool TKDXDiskPageManager::UnlockPageByte(int32_t PageNo, int32_t Offset, int32_t Count) {
  return FHeader.File().UnlockByte(Count, FHeader.GetPageOffset(PageNo) + Offset);
}

bool TKDXDiskPageManager::IsPageByteLocked(int32_t PageNo, int32_t Offset) {
  return FHeader.File().IsByteLocked(FHeader.GetPageOffset(PageNo) + Offset);
}

bool TKDXDiskPageManager::IsPageRegionLocked(int32_t PageNo, int32_t Offset, int32_t Count) {
  return FHeader.File().IsRegionLocked(Count, FHeader.GetPageOffset(PageNo) + Offset);
}

}  // namespace orrivane
