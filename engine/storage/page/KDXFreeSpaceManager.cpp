// TKDXDatabaseFreeSpaceManager; the map layout is described in the header.
#include "engine/storage/page/KDXFreeSpaceManager.h"

#include <algorithm>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/storage/file/KDXHeaderLock.h"
#include "platform/rtl/CheckedMath.h"
#include "platform/rtl/ScopeExit.h"

namespace orrivane {
namespace {

// Two bits per extent; only the high one (full) is ever read.
constexpr uint8_t ExtentFull = 3, ExtentPartly = 1, ExtentUntouched = 0;
constexpr uint8_t ExtentFullBit = 2;
constexpr int32_t NewFileGrowStep = 6;

// Type-check codes of the map reads, one per site.
constexpr int32_t FindFreeReadCode = 30423, SetBitReadCode = 30424, ExtentReadCode = 30428,
                  IsUsedReadCode = 30430, LastUsedReadCode = 30432;

}  // namespace

TKDXDatabaseFreeSpaceManager::TKDXDatabaseFreeSpaceManager(TKDXPageManager& Store, TKDXDatabaseHeader& Header)
    : FStore(Store),
      FHeader(Header),
      FExtentSize(FHeader.ExtentSize()),
      FDataSize(FHeader.PageDataSize()),
      FPagesPerPFS(int64_t{8} * FDataSize),
      FExtentsPerEAM(int64_t{4} * FDataSize),
      FPagesPerEAM(FExtentsPerEAM * FExtentSize),
      FLastUsedPageNo(FHeader.LastUsedPageNo()),
      FTotalPageCount(FHeader.TotalPageCount()) {}

// ---- Geometry ----

int64_t TKDXDatabaseFreeSpaceManager::EAMPageNo(int64_t Index) const {
  int64_t at = Index * FPagesPerEAM;
  return at % FPagesPerPFS == 0 ? at + 1 : at;
}

int64_t TKDXDatabaseFreeSpaceManager::LastPageNo() const {
  // In 64 bits: a damaged header may hold any count, even the smallest Int32.
  return std::max<int64_t>(int64_t{FTotalPageCount} - 1, 0);
}

int64_t TKDXDatabaseFreeSpaceManager::LastEAMIndex() const {
  int64_t k = LastPageNo() / FPagesPerEAM;
  // The last interval may begin with a PFS page that ends the file, its EAM
  // page (the one after it) cut off by a shrink: that interval has none yet.
  return k > 0 && EAMPageNo(k) >= FTotalPageCount ? k - 1 : k;
}

bool TKDXDatabaseFreeSpaceManager::IsMapPage(int64_t PageNo) const {
  if (PageNo < 0) return false;
  // Asked on every page fetch: two divisions for an ordinary page.
  const int64_t inPFS = PageNo % FPagesPerPFS;
  if (inPFS == 0 || PageNo % FPagesPerEAM == 0) return true;
  return inPFS == 1 && (PageNo - 1) % FPagesPerEAM == 0;
}

void TKDXDatabaseFreeSpaceManager::CheckNotMapPage(int32_t PageNo) const {
  if (IsMapPage(PageNo))
    throw EKDXException::CreateFmt(30434, "Cannot delete PFS or EAM page. PageNo=%d", {PageNo});
}

int32_t TKDXDatabaseFreeSpaceManager::GetGrowStep() const {
  if (FTotalPageCount == 0) return NewFileGrowStep;
  return static_cast<int32_t>(std::max<int64_t>(FTotalPageCount / 10, FExtentSize));
}

// ---- Map page I/O ----

std::unique_ptr<TKDXPage> TKDXDatabaseFreeSpaceManager::ReadMapPage(int64_t PageNo, uint16_t PageType,
                                                                    int32_t ErrorCode) {
  auto page = std::make_unique<TKDXPage>(&FStore);
  page->SetPageNo(static_cast<int32_t>(PageNo));
  page->SetSessionID(SystemSessionID);
  FStore.ReadPage(*page);
  CheckPageType(page->PageType(), PageType, ErrorCode);
  return page;
}

TKDXPage& TKDXDatabaseFreeSpaceManager::MapPage(int64_t PageNo, uint16_t PageType, int32_t ErrorCode) {
  for (const std::unique_ptr<TKDXPage>& held : FChangePages)
    if (held->PageNo() == PageNo) return *held;
  std::unique_ptr<TKDXPage> page;
  if (FSparePages.empty()) {
    page = std::make_unique<TKDXPage>(&FStore);
  } else {
    page = std::move(FSparePages.back());
    FSparePages.pop_back();
  }
  page->SetPageNo(static_cast<int32_t>(PageNo));
  page->SetSessionID(SystemSessionID);
  try {
    FStore.ReadPage(*page);
    CheckPageType(page->PageType(), PageType, ErrorCode);
  } catch (...) {
    page->SetPageNo(-1);
    FSparePages.push_back(std::move(page));
    throw;
  }
  FChangePages.push_back(std::move(page));
  return *FChangePages.back();
}

void TKDXDatabaseFreeSpaceManager::ForgetChangePages() {
  for (std::unique_ptr<TKDXPage>& held : FChangePages) {
    held->SetPageNo(-1);
    FSparePages.push_back(std::move(held));
  }
  FChangePages.clear();
}

void TKDXDatabaseFreeSpaceManager::EndChange(bool Succeeded) {
  if (!Succeeded || !FMapsPrivate) ForgetChangePages();
}

void TKDXDatabaseFreeSpaceManager::SetMapsPrivate(bool Value) {
  FMapsPrivate = Value;
  if (!Value) ForgetChangePages();
}

void TKDXDatabaseFreeSpaceManager::WriteMapPage(TKDXPage& Page) {
  if (!FDeferWrites) {
    FStore.WritePage(Page);
  } else if (std::find(FDeferred.begin(), FDeferred.end(), Page.PageNo()) == FDeferred.end()) {
    FDeferred.push_back(Page.PageNo());
  }
}

void TKDXDatabaseFreeSpaceManager::WriteDeferred() {
  FDeferWrites = false;
  std::vector<int32_t> pages = std::move(FDeferred);
  FDeferred.clear();
  // The PFS bits first, as single changes write them: an EAM page never
  // says more than the PFS pages on disk.
  std::stable_partition(pages.begin(), pages.end(), [&](int32_t No) { return No % FPagesPerPFS == 0; });
  for (int32_t no : pages)
    for (const std::unique_ptr<TKDXPage>& held : FChangePages)
      if (held->PageNo() == no) FStore.WritePage(*held);
}

void TKDXDatabaseFreeSpaceManager::CreateMapPage(int64_t PageNo, uint16_t PageType) {
  // A copy read earlier in the change would no longer be the page.
  std::erase_if(FChangePages, [&](const std::unique_ptr<TKDXPage>& Held) { return Held->PageNo() == PageNo; });
  TKDXPage page(&FStore);
  page.SetPageNo(static_cast<int32_t>(PageNo));
  page.SetSessionID(SystemSessionID);
  page.AllocBuffer();
  page.SetPageType(PageType);
  page.GetData()[0] = 1;
  NoteChanged(PageNo, 0);
  // Written at once even while a change collects its writes: the change
  // reads it back from the file.
  FStore.WritePage(page);
}

// ---- Bits ----

void TKDXDatabaseFreeSpaceManager::CheckAddressable(int64_t PageNo, int32_t ErrorCode) const {
  if (PageNo < 0 || PageNo >= FTotalPageCount)
    throw EKDXException::CreateFmt(ErrorCode, "Page: %d cannot be addressed. TotalPageCount=%d",
                                   {PageNo, FTotalPageCount});
}

bool TKDXDatabaseFreeSpaceManager::IsPageUsed(int64_t PageNo, std::unique_ptr<TKDXPage>* Held) {
  if (PageNo < 0) return false;
  int64_t index = PageNo / FPagesPerPFS;
  if (PFSPageNo(index) > FLastUsedPageNo) return false;
  std::unique_ptr<TKDXPage> own;
  std::unique_ptr<TKDXPage>& pfs = Held ? *Held : own;
  if (!pfs || pfs->PageNo() != PFSPageNo(index)) pfs = ReadMapPage(PFSPageNo(index), ptPFS, IsUsedReadCode);
  int64_t bit = PageNo - PFSPageNo(index);
  return (pfs->GetData()[bit / 8] >> (bit % 8)) & 1;
}

bool TKDXDatabaseFreeSpaceManager::PageBitInChange(int64_t PageNo, const TKDXPage*& Held) {
  if (PageNo < 0) return false;
  int64_t index = PageNo / FPagesPerPFS;
  if (PFSPageNo(index) > FLastUsedPageNo) return false;
  if (!Held || Held->PageNo() != PFSPageNo(index)) Held = &MapPage(PFSPageNo(index), ptPFS, IsUsedReadCode);
  int64_t bit = PageNo - PFSPageNo(index);
  return (Held->GetData()[bit / 8] >> (bit % 8)) & 1;
}

void TKDXDatabaseFreeSpaceManager::SetPFSBit(int64_t PageNo, bool Used, bool Tolerant,
                                             const std::function<void()>& BeforeChange) {
  CheckAddressable(PageNo, 30430);
  int64_t index = PageNo / FPagesPerPFS;
  TKDXPage& pfs = MapPage(PFSPageNo(index), ptPFS, SetBitReadCode);
  int64_t bit = PageNo - PFSPageNo(index);
  uint8_t& byte = pfs.GetData()[bit / 8];
  const uint8_t mask = static_cast<uint8_t>(1u << (bit % 8));
  bool wasUsed = (byte & mask) != 0;
  if (wasUsed == Used) {
    if (Tolerant) return;
    if (Used) throw EKDXException::CreateFmt(30425, "Page: %d already used", {PageNo});
    throw EKDXException::CreateFmt(30427, "Page: %d already free", {PageNo});
  }
  if (BeforeChange) BeforeChange();
  byte = Used ? (byte | mask) : (byte & ~mask);
  if (!Used) NoteChanged(pfs.PageNo(), bit / 8);
  WriteMapPage(pfs);
}

void TKDXDatabaseFreeSpaceManager::UpdateExtentState(int64_t PageNo) {
  CheckAddressable(PageNo, 30431);
  int64_t extent = PageNo / FExtentSize;
  int64_t index = extent / FExtentsPerEAM, slot = extent % FExtentsPerEAM;
  TKDXPage& eam = MapPage(EAMPageNo(index), ptEAM, ExtentReadCode);
  int64_t used = 0, free = 0;
  // The extent's bits lie on one or two PFS pages: each is looked up once,
  // not once per page of the extent.
  const TKDXPage* pfs = nullptr;
  for (int64_t p = extent * FExtentSize; p < (extent + 1) * FExtentSize && (used == 0 || free == 0); ++p)
    (PageBitInChange(p, pfs) ? used : free)++;
  uint8_t state = used > 0 && free == 0 ? ExtentFull : (used == 0 && free == 0 ? ExtentUntouched : ExtentPartly);
  uint8_t& byte = eam.GetData()[slot / 4];
  const int shift = static_cast<int>(slot % 4) * 2;
  uint8_t updated = static_cast<uint8_t>((byte & ~(3u << shift)) | (state << shift));
  if (updated == byte) return;
  byte = updated;
  NoteChanged(eam.PageNo(), slot / 4);
  WriteMapPage(eam);
}

void TKDXDatabaseFreeSpaceManager::MarkPage(int64_t PageNo, bool Used) {
  SetPFSBit(PageNo, Used);
  UpdateExtentState(PageNo);
}

// ---- Search ----

int32_t TKDXDatabaseFreeSpaceManager::ScanFrom(int64_t MapPageNo) const {
  for (const auto& [no, byte] : FScanMarks)
    if (no == MapPageNo) return byte;
  return 0;
}

void TKDXDatabaseFreeSpaceManager::NoteScanned(int64_t MapPageNo, int32_t Byte) {
  if (!FMarkScans) return;
  for (auto& [no, byte] : FScanMarks)
    if (no == MapPageNo) {
      byte = Byte;
      return;
    }
  FScanMarks.emplace_back(MapPageNo, Byte);
}

void TKDXDatabaseFreeSpaceManager::NoteChanged(int64_t MapPageNo, int64_t Byte) {
  for (auto& [no, byte] : FScanMarks)
    if (no == MapPageNo && Byte < byte) byte = static_cast<int32_t>(Byte);
}

int64_t TKDXDatabaseFreeSpaceManager::FindFreePageInEAM(int64_t EAMIndex) {
  const int64_t eamNo = EAMPageNo(EAMIndex);
  const uint8_t* data = MapPage(eamNo, ptEAM, FindFreeReadCode).GetData();
  int64_t extent = -1;
  int32_t i = ScanFrom(eamNo);
  for (; i < FDataSize && extent < 0; ++i) {
    if (data[i] == 0xFF) continue;  // four full extents
    for (int q = 0; q < 4 && extent < 0; ++q)
      if (((data[i] >> (2 * q)) & ExtentFullBit) == 0) extent = EAMIndex * FExtentsPerEAM + int64_t{4} * i + q;
  }
  NoteScanned(eamNo, extent < 0 ? i : i - 1);
  if (extent < 0) return -1;
  int64_t first = extent * FExtentSize / FPagesPerPFS;
  int64_t last = ((extent + 1) * FExtentSize - 1) / FPagesPerPFS;
  while (last >= first && PFSPageNo(last) >= FTotalPageCount) --last;
  for (int64_t k = first; k <= last; ++k) {
    const uint8_t* bits = MapPage(PFSPageNo(k), ptPFS, FindFreeReadCode).GetData();
    int32_t b = ScanFrom(PFSPageNo(k));
    while (b < FDataSize && bits[b] == 0xFF) ++b;
    NoteScanned(PFSPageNo(k), b);
    if (b == FDataSize) continue;
    int64_t page = PFSPageNo(k) + int64_t{8} * b + __builtin_ctz(static_cast<unsigned>(~bits[b]) & 0xFFu);
    if (page < FTotalPageCount) return page;
    // The rest of this PFS page lies beyond the file too.
  }
  return -1;
}

int64_t TKDXDatabaseFreeSpaceManager::FindFreePage() {
  if (FLastUsedPageNo == -1) return -1;
  // New pages go to the last interval: look there first.
  int64_t lastEAM = LastEAMIndex();
  int64_t page = FindFreePageInEAM(lastEAM);
  for (int64_t k = 0; k < lastEAM && page < 0; ++k) page = FindFreePageInEAM(k);
  if (page >= 0) MarkPage(page, true);
  return page;
}

int64_t TKDXDatabaseFreeSpaceManager::Grow() {
  int64_t lastPFS = -1, lastEAM = -1;
  int64_t lastUsed = FLastUsedPageNo;
  if (FLastUsedPageNo != -1) {
    lastPFS = LastPageNo() / FPagesPerPFS;
    lastEAM = LastEAMIndex();
    // An allocation cut short after its map write but before its header
    // write left a page marked used beyond LastUsedPageNo: new pages start
    // after the last page the maps mark used, whatever the header says.
    // (Without a used page the maps are made afresh below.)
    lastUsed = std::max<int64_t>(lastUsed, HighestUsedPage());
  }
  int64_t newPage = lastUsed + 1;
  while (IsMapPage(newPage)) ++newPage;
  int64_t step = GetGrowStep();
  if (newPage >= FTotalPageCount + step) step = newPage - FTotalPageCount + 1;
  // The file never ends on a map page.
  while (IsMapPage(FTotalPageCount + step - 1)) ++step;

  FHeader.SetLastUsedPageNo(FLastUsedPageNo);
  FHeader.AddPages(CheckedCast<int32_t>(step));
  FTotalPageCount = FHeader.TotalPageCount();
  int64_t newLastPFS = (int64_t{FTotalPageCount} - 1) / FPagesPerPFS;
  int64_t newLastEAM = (int64_t{FTotalPageCount} - 1) / FPagesPerEAM;
  for (int64_t k = lastPFS + 1; k <= newLastPFS; ++k) CreateMapPage(PFSPageNo(k), ptPFS);
  for (int64_t k = lastEAM + 1; k <= newLastEAM; ++k) CreateMapPage(EAMPageNo(k), ptEAM);

  FLastUsedPageNo = static_cast<int32_t>(newPage);
  // An EAM page cut off by an earlier shrink may have left its bit set in a
  // PFS page that stayed: marking it again is no error.
  for (int64_t k = lastEAM + 1; k <= newLastEAM; ++k) SetPFSBit(EAMPageNo(k), true, true);
  for (int64_t k = lastPFS + 1; k <= newLastPFS; ++k) UpdateExtentState(PFSPageNo(k));
  MarkPage(newPage, true);
  return newPage;
}

int32_t TKDXDatabaseFreeSpaceManager::HighestUsedPage() {
  for (int64_t k = LastPageNo() / FPagesPerPFS; k >= 0; --k) {
    const uint8_t* bits = MapPage(PFSPageNo(k), ptPFS, LastUsedReadCode).GetData();
    for (int32_t b = FDataSize - 1; b >= 0; --b) {
      if (bits[b] == 0) continue;
      for (int bit = 7; bit >= 0; --bit) {
        int64_t page = PFSPageNo(k) + int64_t{8} * b + bit;
        if (((bits[b] >> bit) & 1) && !IsMapPage(page)) return static_cast<int32_t>(page);
      }
    }
  }
  return -1;
}

void TKDXDatabaseFreeSpaceManager::Shrink() {
  int64_t freeTail = int64_t{FTotalPageCount} - FLastUsedPageNo - 1;
  int64_t step = GetGrowStep();
  if (freeTail < step) return;
  // RemovePages writes the header: it must carry the new LastUsedPageNo.
  FHeader.SetLastUsedPageNo(FLastUsedPageNo);
  FHeader.RemovePages(static_cast<int32_t>(freeTail / step * step));
  FTotalPageCount = FHeader.TotalPageCount();
  // Map pages cut off with the tail are no longer in the file.
  std::erase_if(FChangePages, [&](const std::unique_ptr<TKDXPage>& Held) { return Held->PageNo() >= FTotalPageCount; });
  FStoredTotalPageCount = FTotalPageCount;
  FStoredLastUsedPageNo = FLastUsedPageNo;
}

// ---- Counters ----

void TKDXDatabaseFreeSpaceManager::ReloadCounters() {
  FHeader.ReadMainHeader();
  if (FBeforeChange) FBeforeChange();
  // Counters that moved since this manager stored them mean that someone
  // else changed the maps: copies kept from earlier changes are not trusted.
  if (FHeader.LastUsedPageNo() != FStoredLastUsedPageNo || FHeader.TotalPageCount() != FStoredTotalPageCount)
    ForgetChangePages();
  FLastUsedPageNo = FStoredLastUsedPageNo = FHeader.LastUsedPageNo();
  FTotalPageCount = FStoredTotalPageCount = FHeader.TotalPageCount();
}

void TKDXDatabaseFreeSpaceManager::StoreCounters() {
  FHeader.SetLastUsedPageNo(FLastUsedPageNo);
  FHeader.SetTotalPageCount(FTotalPageCount);
  if (FLastUsedPageNo == FStoredLastUsedPageNo && FTotalPageCount == FStoredTotalPageCount) return;
  FHeader.WriteMainHeader();
  FStoredLastUsedPageNo = FLastUsedPageNo;
  FStoredTotalPageCount = FTotalPageCount;
}

// ---- Allocation ----

template <typename Steps>
void TKDXDatabaseFreeSpaceManager::ChangeUnderHeaderLock(int32_t LockErrorCode, Steps Run) {
  TKDXHeaderLock lock(FHeader, LockErrorCode);
  bool succeeded = false;
  const TScopeExit end([&] { EndChange(succeeded); });
  ReloadCounters();
  try {
    Run();
  } catch (...) {
    // The file may have grown or shrunk already: the header must say so. A
    // second failure here would only hide the first.
    try {
      StoreCounters();
    } catch (const std::exception&) {
    }
    throw;
  }
  StoreCounters();
  succeeded = true;
}

int32_t TKDXDatabaseFreeSpaceManager::AllocatePage() {
  int64_t page = -1;
  ChangeUnderHeaderLock(20231, [&] {
    page = FindFreePage();
    if (page < 0) page = Grow();
    FLastUsedPageNo = static_cast<int32_t>(std::max<int64_t>(FLastUsedPageNo, page));
  });
  return static_cast<int32_t>(page);
}

void TKDXDatabaseFreeSpaceManager::AllocatePages(int32_t Count, std::vector<int32_t>& Pages) {
  const size_t before = Pages.size();
  const TScopeExit stopCollecting([this] {
    FDeferWrites = false;
    FDeferred.clear();
    FMarkScans = false;
    FScanMarks.clear();
  });
  try {
    ChangeUnderHeaderLock(20231, [&] {
      FDeferWrites = true;
      FMarkScans = true;
      FScanMarks.clear();
      for (int32_t i = 0; i < Count; ++i) {
        int64_t page = FindFreePage();
        if (page < 0) page = Grow();
        FLastUsedPageNo = static_cast<int32_t>(std::max<int64_t>(FLastUsedPageNo, page));
        Pages.push_back(static_cast<int32_t>(page));
      }
      WriteDeferred();
    });
  } catch (...) {
    Pages.resize(before);
    throw;
  }
}

void TKDXDatabaseFreeSpaceManager::ReturnPages(const std::vector<int32_t>& Pages) {
  if (Pages.empty()) return;
  const TScopeExit stopCollecting([this] {
    FDeferWrites = false;
    FDeferred.clear();
  });
  ChangeUnderHeaderLock(20232, [&] {
    FDeferWrites = true;
    for (int32_t no : Pages) {
      SetPFSBit(no, false);
      UpdateExtentState(no);
    }
    // Written before the tail is cut: a map page past the new end would
    // grow the file again.
    WriteDeferred();
    FLastUsedPageNo = HighestUsedPage();
    if (!FKeepTail) Shrink();
  });
}

void TKDXDatabaseFreeSpaceManager::FreePage(int32_t PageNo, const std::function<void()>& BeforeRelease,
                                            bool* Released) {
  ChangeUnderHeaderLock(20232, [&] {
    SetPFSBit(PageNo, false, false, BeforeRelease);
    if (Released) *Released = true;
    UpdateExtentState(PageNo);
    FLastUsedPageNo = HighestUsedPage();
    if (!FKeepTail) Shrink();
  });
}

void TKDXDatabaseFreeSpaceManager::CutFreeTail() {
  ChangeUnderHeaderLock(20232, [&] { Shrink(); });
}

void TKDXDatabaseFreeSpaceManager::MarkFreeInMapImage(int64_t PageNo, int64_t MapPageNo, uint8_t* Image) const {
  uint8_t* data = Image + DiskPageHeaderSize;
  int64_t pfs = 0, eam = 0;
  MapPagesOf(PageNo, pfs, eam);
  if (MapPageNo == pfs) {
    const int64_t bit = PageNo - pfs;
    data[bit / 8] = static_cast<uint8_t>(data[bit / 8] & ~(1u << (bit % 8)));
  } else if (MapPageNo == eam) {
    const int64_t slot = PageNo / FExtentSize % FExtentsPerEAM;
    data[slot / 4] = static_cast<uint8_t>(data[slot / 4] & ~(unsigned{ExtentFullBit} << (slot % 4 * 2)));
  }
}

void TKDXDatabaseFreeSpaceManager::MapPagesOf(int64_t PageNo, int64_t& PFS, int64_t& EAM) const {
  PFS = PFSPageNo(PageNo / FPagesPerPFS);
  EAM = EAMPageNo(PageNo / FExtentSize / FExtentsPerEAM);
}

}  // namespace orrivane
