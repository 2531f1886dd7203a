// TKDXMemoryManager: the engine's guarded allocator for value buffers, record
// buffers, keys and page images.
//
// Each block carries a 9-byte header right in front of the caller's bytes
// (Size Int32, Method UInt8, HeadGuard UInt32) and a 4-byte TailGuard right
// after them. Freeing checks both guards: a foreign pointer is refused before
// anything is touched (30001), a write past the end is reported after the
// block has been released (30137). Allocated counts data bytes only; it is
// an atomic counter, so allocation takes no lock.
//
// Data addresses are 16-byte aligned: the header is preceded by 7 unused
// bytes, so that values of any type can live in a block.
#pragma once

#include <cstdint>
#include <memory>
#include <atomic>

#include "platform/os/MemoryStatus.h"

namespace orrivane {

class TKDXMemoryManager {
 public:
  TKDXMemoryManager() = default;
  TKDXMemoryManager(const TKDXMemoryManager&) = delete;
  TKDXMemoryManager& operator=(const TKDXMemoryManager&) = delete;

  // A new block of Size bytes, contents undefined. Raises 30286 for 0,
  // 30004 past Limit, 30015 when the memory cannot be had.
  void* GetMem(int64_t Size);
  // GetMem with the data bytes set to zero.
  void* AllocMem(int64_t Size);
  // Releases P and sets it to nullptr; see the header comment for the checks.
  // Nothing happens for a P that is already nullptr.
  void FreeAndNillMem(void*& P);
  template <typename T>
  void FreeAndNillMem(T*& P) {
    void* raw = P;
    try {
      FreeAndNillMem(raw);
    } catch (...) {
      P = static_cast<T*>(raw);
      throw;
    }
    P = nullptr;
  }
  // P becomes a new block of NewSize bytes holding the old contents; with
  // ZeroFill the grown part is zero. A nullptr P gets a new block, as from
  // GetMem (AllocMem with ZeroFill). Any failure raises 30014.
  void ReallocMem(void*& P, bool ZeroFill, int64_t NewSize);
  template <typename T>
  void ReallocMem(T*& P, bool ZeroFill, int64_t NewSize) {
    void* raw = P;
    ReallocMem(raw, ZeroFill, NewSize);
    P = static_cast<T*>(raw);
  }
  template <typename T>
  void ReallocMemAndClear(T*& P, int64_t NewSize) {
    ReallocMem(P, true, NewSize);
  }
  // The size recorded in P's header; 0 for nullptr; 30005 for a foreign pointer.
  int64_t GetMemSize(const void* P) const;
  // Available physical memory as Memory reports it (the caller's
  // environment), capped by Limit when Limit is not 0.
  int64_t GetFreeMemorySize(MemoryStatus& Memory);

  int64_t Limit() const { return FLimit; }
  void SetLimit(int64_t Value) { FLimit = Value; }
  int64_t Allocated() const;
  int64_t LastAvailPhys() const { return FLastAvailPhys; }

 private:
  int64_t FLimit = 0;                  // 0 = no limit
  std::atomic<int64_t> FAllocated{0};  // data bytes of live blocks
  int64_t FLastAvailPhys = 0;
};

// The process-wide instance; exists between foundation start-up and shutdown.
extern TKDXMemoryManager* KDXMemoryManager;
void StartMemoryManager();
void StopMemoryManager();

// Copies Count bytes from Source to Dest; correct for overlapping ranges.
void MoveOverlapped(const void* Source, void* Dest, int32_t Count);

// Owns one block of KDXMemoryManager and frees it when it goes out of scope
// (an overrun found then is not reported; call Free to see it).
class TKDXMemBlock {
 public:
  TKDXMemBlock() = default;
  explicit TKDXMemBlock(int64_t Size, bool Zeroed = false)
      : FData(static_cast<uint8_t*>(Zeroed ? KDXMemoryManager->AllocMem(Size) : KDXMemoryManager->GetMem(Size))) {}
  ~TKDXMemBlock();
  TKDXMemBlock(TKDXMemBlock&& Other) noexcept : FData(Other.FData) { Other.FData = nullptr; }
  TKDXMemBlock& operator=(TKDXMemBlock&& Other) noexcept;
  TKDXMemBlock(const TKDXMemBlock&) = delete;
  TKDXMemBlock& operator=(const TKDXMemBlock&) = delete;

  uint8_t* Get() const { return FData; }
  int64_t Size() const { return KDXMemoryManager->GetMemSize(FData); }
  // Frees now, raising what FreeAndNillMem raises.
  void Free() { KDXMemoryManager->FreeAndNillMem(FData); }
  void Resize(int64_t NewSize, bool ZeroFill) { KDXMemoryManager->ReallocMem(FData, ZeroFill, NewSize); }
  // Gives up ownership.
  uint8_t* Release() {
    uint8_t* p = FData;
    FData = nullptr;
    return p;
  }

 private:
  uint8_t* FData = nullptr;
};

}  // namespace orrivane
