// TKDXTemporaryPageManager: the page store of temporary tables' indexes and
// of disk tables' temporary indexes: private to the process, never part of a
// database file.
//
// Page numbers below MemoryPageLimit (a tenth of the free memory at creation,
// in 4096-byte pages) are memory pages, held by an inner memory page store.
// Numbers from the limit on are spill pages: page n lies at offset n x 4096
// of a nameless temporary file of the environment, made on first use and
// grown by half again whenever it must grow; their numbers are never reused.
// An InMemory store keeps every page in memory. Pages have no header.
//
// Confidentiality: a store that serves an encrypted database never spills.
// Its pages hold the database's rows in the clear, and a spill file is
// unprotected by the database's cipher, so such a store behaves as InMemory.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/foundation/base/KDXBitsArray.h"
#include "engine/foundation/stream/KDXFileStream.h"
#include "engine/storage/page/KDXMemoryPageManager.h"
#include "engine/storage/page/KDXPageManager.h"

namespace orrivane {

class TKDXTemporaryPageManager : public TKDXPageManager {
 public:
  // InMemory keeps every page in memory; so does EncryptedDatabase, for a
  // store whose pages hold rows of an encrypted database.
  TKDXTemporaryPageManager(const TEnv& Env, bool InMemory, bool EncryptedDatabase = false,
                           int32_t CacheCapacity = -1);
  ~TKDXTemporaryPageManager() override;

  // A memory page while the store is in memory or the next page number is
  // below the limit, else the next page number as a spill page with a buffer
  // of its own (the spill file grows to hold it).
  void AllocatePage(TKDXPage& Page) override;
  // Memory page numbers go back to the memory store; spill page numbers are
  // not reused.
  void FreePage(int32_t PageNo) override;
  // 10396 "Page allocation not released" for a number not allocated; a
  // spill page read before the spill file exists raises 30482 "Invalid
  // pointer"; a spill file that cannot be read raises 10396 with the checked
  // stream messages.
  void ReadPage(TKDXPage& Page) override;
  // 10397 "Page allocation not released" for a number not allocated; a
  // spill file that cannot be written raises 10397 with the checked stream
  // messages.
  void WritePage(TKDXPage& Page) override;

  bool InMemory() const { return FInMemory; }
  // Pages below this number live in memory: a tenth of the free memory,
  // asked when first needed (most tables never take a temporary page).
  int32_t MemoryPageLimit() const;
  // Whether the spill file exists.
  bool Spilled() const { return FSpillFile != nullptr; }
  bool IsAllocated(int32_t PageNo) const;

 private:
  bool IsMemoryPage(int32_t PageNo) const { return FInMemory || PageNo < MemoryPageLimit(); }
  void MarkAllocated(int32_t PageNo);
  // The spill file grown to hold page PageNo, made on first use.
  TKDXFileStream& SpillFileFor(int32_t PageNo);
  // The spill file; 30482 "Invalid pointer" before it exists.
  TKDXFileStream& SpillFile();

  bool FInMemory;
  mutable int32_t FMemoryPageLimit = -1;  // -1 until asked
  TKDXMemoryPageManager FMemoryPages;           // pages below the limit
  TKDXBitsArray FAllocatedPages;                // bit n set = page n allocated
  int32_t FNextPageNo = 0;                      // one past the highest number given out
  std::unique_ptr<TKDXFileStream> FSpillFile;   // spill pages; nameless, made on first use
};

}  // namespace orrivane
