// Guarded block allocator. Block layout in memory (addresses from the start
// of what the platform gave):
//
//   0..6    unused, so that data is 16-byte aligned
//   7       Size      Int32, little-endian, unaligned
//   11      Method    UInt8   0 runtime heap (the only method this build uses)
//   12      HeadGuard UInt32
//   16      data      Size bytes
//   16+Size TailGuard UInt32
#include "engine/foundation/base/KDXMemory.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

static_assert(alignof(std::max_align_t) >= 16, "data addresses rely on 16-byte heap alignment");

#include "engine/foundation/base/KDXExcept.h"

namespace orrivane {

TKDXMemoryManager* KDXMemoryManager = nullptr;

namespace {

constexpr uint32_t HeadGuardWord = 0x4B44584Du;  // "MXDK"
constexpr uint32_t TailGuardWord = 0xA5C3E1F7u;
constexpr int64_t DataOffset = 16;
constexpr int64_t HeaderOffset = DataOffset - 9;
constexpr int64_t Overhead = DataOffset + 4;
// The runtime heap already maps large blocks itself and adapts its threshold
// to the program, which a fixed size rule of ours would not.
constexpr uint8_t MethodHeap = 0;

struct Header {
  int32_t Size;
  uint8_t Method;
  uint32_t HeadGuard;
};

Header ReadHeader(const void* P) {
  const auto* h = static_cast<const uint8_t*>(P) - 9;
  Header r;
  std::memcpy(&r.Size, h, 4);
  r.Method = h[4];
  std::memcpy(&r.HeadGuard, h + 5, 4);
  return r;
}

uint32_t ReadTail(const void* P, int32_t Size) {
  uint32_t t;
  std::memcpy(&t, static_cast<const uint8_t*>(P) + Size, 4);
  return t;
}

void Release(uint8_t* Base, const Header& H) {
  if (H.Method == MethodHeap) std::free(Base);  // an unknown method releases nothing
}

}  // namespace

void* TKDXMemoryManager::GetMem(int64_t Size) {
  if (Size == 0) throw EKDXException(30286, "Cannot allocate 0 bytes");
  // Compared as a difference: the sum could pass Int64 for a size no block can have.
  if (FLimit != 0 && Size > FLimit - FAllocated.load(std::memory_order_relaxed))
    throw EKDXException::CreateFmt(30004, "Memory limit exceeded (Limit = %d bytes)", {FLimit});
  try {
    if (Size < 0 || Size > INT32_MAX - Overhead) throw std::bad_alloc();
    int64_t total = Size + Overhead;
    // The runtime heap returns blocks aligned for any fundamental type (16
    // bytes here), which DataOffset keeps for the data.
    auto* base = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(total)));
    if (!base) throw std::bad_alloc();
    uint8_t* h = base + HeaderOffset;
    int32_t size32 = static_cast<int32_t>(Size);
    std::memcpy(h, &size32, 4);
    h[4] = MethodHeap;
    std::memcpy(h + 5, &HeadGuardWord, 4);
    std::memcpy(base + DataOffset + Size, &TailGuardWord, 4);
    FAllocated.fetch_add(Size, std::memory_order_relaxed);
    return base + DataOffset;
  } catch (const std::exception& e) {
    throw EKDXException::CreateFmt(30015, "GetMem error: %s", {e.what()});
  }
}

void* TKDXMemoryManager::AllocMem(int64_t Size) {
  void* p = GetMem(Size);
  std::memset(p, 0, static_cast<size_t>(Size));
  return p;
}

void TKDXMemoryManager::FreeAndNillMem(void*& P) {
  if (!P) return;  // nothing to release, as with an empty block owner
  Header h = ReadHeader(P);
  if (h.HeadGuard != HeadGuardWord) throw EKDXException(30001, "Invalid pointer");
  bool tailIntact = ReadTail(P, h.Size) == TailGuardWord;
  FAllocated.fetch_sub(h.Size, std::memory_order_relaxed);
  Release(static_cast<uint8_t*>(P) - DataOffset, h);
  P = nullptr;
  if (!tailIntact) throw EKDXException(30137, "Memory overrun detected");
}

void TKDXMemoryManager::ReallocMem(void*& P, bool ZeroFill, int64_t NewSize) {
  try {
    // A block that does not exist yet has no header in front of it to read.
    if (!P) {
      P = ZeroFill ? AllocMem(NewSize) : GetMem(NewSize);
      return;
    }
    Header h = ReadHeader(P);
    if (h.HeadGuard != HeadGuardWord) throw EKDXException(30002, "Invalid pointer");
    void* fresh = GetMem(NewSize);
    int64_t keep = std::min<int64_t>(h.Size, NewSize);
    std::memcpy(fresh, P, static_cast<size_t>(keep));
    if (ZeroFill && NewSize > h.Size)
      std::memset(static_cast<uint8_t*>(fresh) + h.Size, 0, static_cast<size_t>(NewSize - h.Size));
    try {
      FreeAndNillMem(P);
    } catch (...) {
      P = fresh;  // the old block is gone either way; keep the new one
      throw;
    }
    P = fresh;
  } catch (const std::exception& e) {
    throw EKDXException::CreateFmt(30014, "ReallocMem error: %s", {e.what()});
  }
}

int64_t TKDXMemoryManager::GetMemSize(const void* P) const {
  if (!P) return 0;
  Header h = ReadHeader(P);
  if (h.HeadGuard != HeadGuardWord) throw EKDXException(30005, "Invalid pointer");
  return h.Size;
}

int64_t TKDXMemoryManager::GetFreeMemorySize(MemoryStatus& Memory) {
  FLastAvailPhys = Memory.AvailablePhysicalMemory();
  if (FLimit != 0 && FLimit < FLastAvailPhys) return FLimit;
  return FLastAvailPhys;
}

int64_t TKDXMemoryManager::Allocated() const { return FAllocated.load(std::memory_order_relaxed); }

namespace {
std::unique_ptr<TKDXMemoryManager>& Instance() {
  static std::unique_ptr<TKDXMemoryManager> instance;
  return instance;
}
}  // namespace

void StartMemoryManager() {
  if (!Instance()) Instance() = std::make_unique<TKDXMemoryManager>();
  KDXMemoryManager = Instance().get();
}

void StopMemoryManager() {
  KDXMemoryManager = nullptr;
  Instance().reset();
}

void MoveOverlapped(const void* Source, void* Dest, int32_t Count) {
  if (Count <= 0) return;
  // memmove handles every overlap, including the near ones that a word-wise
  // copy would get wrong.
  std::memmove(Dest, Source, static_cast<size_t>(Count));
}

TKDXMemBlock::~TKDXMemBlock() {
  if (!FData) return;
  try {
    KDXMemoryManager->FreeAndNillMem(FData);
  } catch (const std::exception&) {
    // An overrun found while unwinding cannot be reported; the block is released.
  }
}

TKDXMemBlock& TKDXMemBlock::operator=(TKDXMemBlock&& Other) noexcept {
  if (this != &Other) {
    TKDXMemBlock old(std::move(*this));
    FData = Other.FData;
    Other.FData = nullptr;
  }
  return *this;
}

}  // namespace orrivane
