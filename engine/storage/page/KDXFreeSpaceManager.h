// TKDXDatabaseFreeSpaceManager: which page of a database file a new page
// gets, taking pages back, growing the file in steps and cutting free pages
// from its end.
//
// The maps live in the file as pages of their own. With D = PageSize - 40
// data bytes per page and X pages per extent:
//   P = 8 x D   pages described by one PFS page
//   E = 4 x D   extents described by one EAM page
//   A = E x X   pages described by one EAM page
// PFS page k is page k x P. EAM page k is page k x A, or k x A + 1 when
// k x A is itself a PFS position. So a new file holds PFS 0, EAM 1, then
// ordinary pages from 2 on. All of this is computed in 64 bits: A passes
// 2^31 with large pages and extents.
//
// PFS data: bit b (bit b mod 8 of byte b div 8) of PFS page k stands for page
// k x P + b; 1 = in use. A new PFS page has byte 0 = 1 (it marks itself).
// EAM data: extent j of EAM page k (pages from (k x E + j) x X on) has two
// bits at 2 x (j mod 4) of byte j div 4: 3 every page used, 1 otherwise, 0
// never updated. Only the high bit (full) is read. A new EAM page has byte
// 0 = 1. Map pages carry the ordinary page header and are never enciphered.
//
// Map pages are read into a private page straight from the file and written
// back at once: they never enter the page cache or a session's transaction,
// so allocation and freeing are durable as they happen. The counters
// TotalPageCount and LastUsedPageNo live in the main header; every
// allocation or release reloads them under the header lock, since other
// processes allocate in the same file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/storage/file/KDXDatabaseHeader.h"
#include "engine/storage/page/KDXPageManager.h"

namespace orrivane {

class TKDXDatabaseFreeSpaceManager {
 public:
  // The maps of the file whose pages Store reads and writes (its plain
  // ReadPage and WritePage, which keep map pages plain) and whose
  // counters, geometry and header lock Header holds. Both are not owned and
  // outlive the maps; the file is open.
  TKDXDatabaseFreeSpaceManager(TKDXPageManager& Store, TKDXDatabaseHeader& Header);
  TKDXDatabaseFreeSpaceManager(const TKDXDatabaseFreeSpaceManager&) = delete;
  TKDXDatabaseFreeSpaceManager& operator=(const TKDXDatabaseFreeSpaceManager&) = delete;

  // A free page, now marked used; the file grows when none is free. Raises
  // 20231 when the header lock cannot be had.
  int32_t AllocatePage();
  // Count free pages, as Count calls of AllocatePage would give them (in
  // that order), under one header lock: each map page they change is
  // written once, PFS pages before EAM pages, then the counters. Appended
  // to Pages.
  void AllocatePages(int32_t Count, std::vector<int32_t>& Pages);
  // Marks pages that AllocatePages gave and nobody wrote free again, under
  // one header lock (20232 when it cannot be had), then recomputes
  // LastUsedPageNo and cuts a free tail as FreePage does. Nothing was
  // written into them, so no freed marker is either.
  void ReturnPages(const std::vector<int32_t>& Pages);
  // Marks the page free (30427 when it already is, 30430 out of range),
  // recomputes LastUsedPageNo and cuts a free tail of whole grow steps.
  // Raises 20232 when the header lock cannot be had. BeforeRelease, when
  // given, runs under the header lock once the page is known to be in use,
  // just before its bit is cleared: a refused page number is never touched.
  // Released, when given, becomes true once the cleared bit is written: from
  // then on the page is free even if a later step raises.
  void FreePage(int32_t PageNo, const std::function<void()>& BeforeRelease = {}, bool* Released = nullptr);
  // While set, FreePage leaves a free tail in the file: a commit that keeps
  // old images past the end of the file cuts the tail only once it is done
  // (CutFreeTail), when nothing it wrote is needed any more.
  void SetKeepTail(bool Value) { FKeepTail = Value; }
  // Cuts a free tail of whole grow steps, under the header lock (20232 when
  // it cannot be had).
  void CutFreeTail();
  // Runs under the header lock, the header just read, before each
  // allocation or release changes anything.
  void SetBeforeChange(std::function<void()> Run) { FBeforeChange = std::move(Run); }
  // The PFS and EAM pages that describe the page.
  void MapPagesOf(int64_t PageNo, int64_t& PFS, int64_t& EAM) const;
  // Marks the page free in Image, the stored bytes of MapPageNo (one of its
  // two map pages), as a release leaves them: its PFS bit cleared, its
  // extent no longer full.
  void MarkFreeInMapImage(int64_t PageNo, int64_t MapPageNo, uint8_t* Image) const;
  // Whether the page is a PFS or EAM page.
  bool IsMapPage(int64_t PageNo) const;
  // Raises 30434 for a map page.
  void CheckNotMapPage(int32_t PageNo) const;
  // The page's PFS bit; false without any read when the PFS page that would
  // describe it lies beyond LastUsedPageNo. Held, for a run of questions
  // while the maps cannot change (under the header lock): the PFS page read
  // last, kept between the calls so that each PFS page is read once.
  bool IsPageUsed(int64_t PageNo, std::unique_ptr<TKDXPage>* Held = nullptr);
  // 6 for an empty file, else a tenth of it but at least one extent.
  int32_t GetGrowStep() const;
  // Whether this process alone can change the maps: true while it holds
  // every session slot of the file, so that no other process can connect a
  // session, and so none can allocate or free. Then the map pages read by
  // one change stay true for the next ones (this manager writes each change
  // through at once) and are not read again; the header lock and the
  // counters are still taken and reloaded for every change. Turning it off
  // forgets the copies.
  void SetMapsPrivate(bool Value);
  bool MapsPrivate() const { return FMapsPrivate; }

  int64_t PagesPerPFS() const { return FPagesPerPFS; }
  int64_t PagesPerEAM() const { return FPagesPerEAM; }

 private:
  // Map page numbers of the k-th PFS and EAM page.
  int64_t PFSPageNo(int64_t Index) const { return Index * FPagesPerPFS; }
  int64_t EAMPageNo(int64_t Index) const;
  // The last page of the file (0 for an empty one).
  int64_t LastPageNo() const;
  // The index of the last EAM page inside the file (0 for an empty file).
  int64_t LastEAMIndex() const;

  std::unique_ptr<TKDXPage> ReadMapPage(int64_t PageNo, uint16_t PageType, int32_t ErrorCode);
  // The map page as this change under the header lock sees it: read from
  // the file at the first request of the change, then the same copy, which
  // the change's writes keep equal to the file. Raises ErrorCode for a page
  // of another type.
  TKDXPage& MapPage(int64_t PageNo, uint16_t PageType, int32_t ErrorCode);
  // Ends the change's copies; their buffers serve the next change.
  void ForgetChangePages();
  // At the end of a change: the copies are forgotten unless the maps are
  // private and the change ended well (a failed write may have left a copy
  // that differs from the file).
  void EndChange(bool Succeeded);
  // The page's PFS bit as IsPageUsed gives it, from the change's copy.
  // Held is the PFS page a caller asked last (nullptr at first): it is kept
  // when it covers PageNo and replaced otherwise. The change's copies stay
  // put until the change ends, so the pointer stays valid meanwhile.
  bool PageBitInChange(int64_t PageNo, const TKDXPage*& Held);
  // Writes the map page, or, while a change collects its writes
  // (FDeferred), notes it for WriteDeferred.
  void WriteMapPage(TKDXPage& Page);
  // Writes each map page noted since the change began, PFS pages first.
  void WriteDeferred();
  void CreateMapPage(int64_t PageNo, uint16_t PageType);

  void CheckAddressable(int64_t PageNo, int32_t ErrorCode) const;
  // Sets or clears the page's PFS bit (30425 / 30427 when it already is so,
  // unless Tolerant); BeforeChange runs once the bit is known to change.
  void SetPFSBit(int64_t PageNo, bool Used, bool Tolerant = false, const std::function<void()>& BeforeChange = {});
  // Recomputes the two bits of the extent that holds the page.
  void UpdateExtentState(int64_t PageNo);
  void MarkPage(int64_t PageNo, bool Used);

  // The first free page of the EAM interval, -1 when none.
  int64_t FindFreePageInEAM(int64_t EAMIndex);
  // Where the search may start in the map page's data: 0, or while a run
  // is handed out, the first byte the run's searches did not find full.
  int32_t ScanFrom(int64_t MapPageNo) const;
  // The search found the bytes of the map page before Byte full.
  void NoteScanned(int64_t MapPageNo, int32_t Byte);
  // A byte of the map page changed: the search looks at it again.
  void NoteChanged(int64_t MapPageNo, int64_t Byte);
  int64_t FindFreePage();
  int64_t Grow();
  void Shrink();
  // The highest used page that is not a map page, -1 when none.
  int32_t HighestUsedPage();

  // The counters as the main header holds them on disk.
  void ReloadCounters();
  // Writes the counters into the header when they changed.
  void StoreCounters();
  // Runs the steps of an allocation or release under the header lock
  // (LockErrorCode when it cannot be had), between reloading the counters
  // and storing them, also when a step fails.
  template <typename Steps>
  void ChangeUnderHeaderLock(int32_t LockErrorCode, Steps Run);

  TKDXPageManager& FStore;
  TKDXDatabaseHeader& FHeader;
  int64_t FExtentSize;     // X
  int32_t FDataSize;       // D
  int64_t FPagesPerPFS;    // P
  int64_t FExtentsPerEAM;  // E
  int64_t FPagesPerEAM;    // A
  int32_t FLastUsedPageNo = -1;
  int32_t FTotalPageCount = 0;
  // What the header on disk holds, to write it only when a counter moved.
  int32_t FStoredLastUsedPageNo = -1;
  int32_t FStoredTotalPageCount = 0;
  // Map pages read during the change under way (other processes change the
  // maps only under the header lock, so a copy holds for the change; while
  // the maps are private, for the later changes too), and page buffers left
  // from earlier changes.
  std::vector<std::unique_ptr<TKDXPage>> FChangePages;
  std::vector<std::unique_ptr<TKDXPage>> FSparePages;
  bool FMapsPrivate = false;
  bool FKeepTail = false;
  // While collecting: the map pages the change wrote in memory only.
  bool FDeferWrites = false;
  std::vector<int32_t> FDeferred;
  // While AllocatePages hands out a run under one header lock: per map page
  // searched, the first data byte not found full. The bytes before it stay
  // full while pages are only taken (a PFS byte of used pages, an EAM byte
  // of four full extents), so each page of the run is found without
  // scanning them again, and the run gets the pages single allocations
  // would; a byte that changes is looked at again.
  bool FMarkScans = false;
  std::vector<std::pair<int64_t, int32_t>> FScanMarks;
  std::function<void()> FBeforeChange;
};

}  // namespace orrivane
