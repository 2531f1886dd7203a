// THeapBlock: owns one block of the platform heap (malloc/realloc/free).
//
// For buffers whose size moves while a library fills them (compression
// output): realloc can grow a large block in place or by remapping its
// pages, where a fresh block and a copy could not. Move-only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace orrivane {

class THeapBlock {
 public:
  THeapBlock() = default;
  ~THeapBlock() { std::free(FData); }
  THeapBlock(THeapBlock&& Other) noexcept : FData(Other.FData), FSize(Other.FSize) {
    Other.FData = nullptr;
    Other.FSize = 0;
  }
  THeapBlock& operator=(THeapBlock&& Other) noexcept {
    if (this != &Other) {
      std::free(FData);
      FData = Other.FData;
      FSize = Other.FSize;
      Other.FData = nullptr;
      Other.FSize = 0;
    }
    return *this;
  }
  THeapBlock(const THeapBlock&) = delete;
  THeapBlock& operator=(const THeapBlock&) = delete;

  uint8_t* Data() const { return FData; }
  size_t Size() const { return FSize; }
  bool Empty() const { return FData == nullptr; }

  // Makes the block NewSize bytes long, keeping the first min(old, new)
  // bytes; the added bytes are undefined. Raises std::bad_alloc when the heap
  // refuses (the block is then unchanged). NewSize 0 releases the block.
  void Resize(size_t NewSize) {
    if (NewSize == 0) {
      Reset();
      return;
    }
    void* p = std::realloc(FData, NewSize);
    if (!p) throw std::bad_alloc();
    FData = static_cast<uint8_t*>(p);
    FSize = NewSize;
  }
  // Releases the block.
  void Reset() {
    std::free(FData);
    FData = nullptr;
    FSize = 0;
  }

 private:
  uint8_t* FData = nullptr;
  size_t FSize = 0;
};

}  // namespace orrivane
