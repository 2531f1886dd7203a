/*
 * Hands out page numbers for a private page store, keeping low numbers in an inner memory page
 * store and placing higher ones in a temporary spill file at a fixed offset per number. A bit
 * array records which numbers are allocated, and FNextPageNo moves only upward, so spill numbers
 * are never given out twice. MemoryPageLimit is read lazily and then cached. Reads and writes
 * first check the allocation bit, then go either to the memory store or to the spill file at
 * SpillOffset.
 */
#include "engine/storage/page/KDXTemporaryPageManager.h"

#include <algorithm>

#include "engine/foundation/base/KDXExcept.h"
#include "engine/foundation/base/KDXMemory.h"

namespace orrivane {

namespace {

int32_t PageLimitFromFreeMemory(const TEnv& Env) {
  // A tenth of the free memory, in whole pages: with 400 MiB free, 40 MiB gives 10240 pages. The
  // clamp keeps a negative or huge result within int32_t.
  const int64_t pages = KDXMemoryManager->GetFreeMemorySize(Env.Memory()) / 10 / TKDXMemoryPageManager::MemoryPageSize;
  return static_cast<int32_t>(std::clamp<int64_t>(pages, 0, INT32_MAX));
}

int64_t SpillOffset(int32_t PageNo) { return static_cast<int64_t>(PageNo) * TKDXMemoryPageManager::MemoryPageSize; }

}  // namespace

TKDXTemporaryPageManager::TKDXTemporaryPageManager(const TEnv& Env, bool InMemory, bool EncryptedDatabase,
                                                   int32_t CacheCapacity)
    : TKDXPageManager(Env, TKDXMemoryPageManager::MemoryPageSize, 0, CacheCapacity),
      FInMemory(InMemory || EncryptedDatabase),
      FMemoryPages(Env, 0) {}

TKDXTemporaryPageManager::~TKDXTemporaryPageManager() = default;

int32_t TKDXTemporaryPageManager::MemoryPageLimit() const {
  // Asked once and then cached; -1 marks the value as not yet asked.
  if (FMemoryPageLimit < 0) FMemoryPageLimit = PageLimitFromFreeMemory(Env());
  return FMemoryPageLimit;
}

bool TKDXTemporaryPageManager::IsAllocated(int32_t PageNo) const {
  // The bound check comes first, so a number past the bit array reads as not allocated instead of
  // reaching GetBit.
  return PageNo >= 0 && PageNo < FAllocatedPages.BitCount() && FAllocatedPages.GetBit(PageNo);
}

void TKDXTemporaryPageManager::MarkAllocated(int32_t PageNo) {
  // Growing by at least GrowStep means allocating pages one after another does not resize the
  // array each time.
  if (PageNo >= FAllocatedPages.BitCount())
    FAllocatedPages.SetSize(std::max(PageNo + 1, FAllocatedPages.BitCount() + TKDXMemoryPageManager::GrowStep));
  FAllocatedPages.SetBit(PageNo, true);
  ++FPageCount;
  // max keeps FNextPageNo from going backwards when the memory store hands back a lower, freed
  // number.
  FNextPageNo = std::max(FNextPageNo, PageNo + 1);
}

TKDXFileStream& TKDXTemporaryPageManager::SpillFileFor(int32_t PageNo) {
  if (!FSpillFile) FSpillFile = TKDXFileStream::CreateTemporary(Env().Files());
  const int64_t needed = SpillOffset(PageNo) + PageSize();
  // The file grows by half again beyond the page needed. For page 1000, needed is 4,100,096, so
  // the file becomes 6,150,144 bytes.
  if (FSpillFile->GetSize() < needed) FSpillFile->SetSize(needed + needed / 2);
  return *FSpillFile;
}

TKDXFileStream& TKDXTemporaryPageManager::SpillFile() {
  if (!FSpillFile) throw EKDXException(30482, "Invalid pointer");
  return *FSpillFile;
}

void TKDXTemporaryPageManager::AllocatePage(TKDXPage& Page) {
  if (FInMemory || FNextPageNo < MemoryPageLimit()) {
    FMemoryPages.AllocatePage(Page);
  } else {
    // The file is made and grown before the number is taken, so a failure here leaves nothing
    // marked allocated.
    SpillFileFor(FNextPageNo);
    Page.SetPageNo(FNextPageNo);
    Page.AllocBuffer();
  }
  MarkAllocated(Page.PageNo());
}

void TKDXTemporaryPageManager::FreePage(int32_t PageNo) {
  // Freeing a number that is not allocated, or freeing it twice, does nothing.
  if (!IsAllocated(PageNo)) return;
  FAllocatedPages.SetBit(PageNo, false);
  --FPageCount;
  // Only the bit is cleared for a spill page; its file space stays and FNextPageNo is unchanged.
  if (IsMemoryPage(PageNo)) FMemoryPages.FreePage(PageNo);
}

void TKDXTemporaryPageManager::ReadPage(TKDXPage& Page) {
  if (!IsAllocated(Page.PageNo())) throw EKDXException(10396, "Page allocation not released");
  if (IsMemoryPage(Page.PageNo())) {
    FMemoryPages.ReadPage(Page);
    return;
  }
  TKDXFileStream& file = SpillFile();
  // A page object may reach here without a buffer.
  if (!Page.HasBuffer()) Page.AllocBuffer();
  SeekStreamChecked(file, 10396, SpillOffset(Page.PageNo()));
  ReadStreamChecked(Page.GetHeader(), PageSize(), file, 10396);
}

void TKDXTemporaryPageManager::WritePage(TKDXPage& Page) {
  if (!IsAllocated(Page.PageNo())) throw EKDXException(10397, "Page allocation not released");
  if (IsMemoryPage(Page.PageNo())) {
    FMemoryPages.WritePage(Page);
    return;
  }
  TKDXFileStream& file = SpillFile();
  SeekStreamChecked(file, 10397, SpillOffset(Page.PageNo()));
  WriteStreamChecked(Page.GetHeader(), PageSize(), file, 10397);
}

}  // namespace orrivane
