#include "platform/os/FileMapping.h"

#include <sys/mman.h>

#include <cstdint>

namespace orrivane {
namespace {

// Reservations grow in steps of this many bytes, and to twice the covered
// size: a file growing page by page is remapped a logarithmic number of times.
constexpr int64_t ReserveStep = int64_t{1} << 20;

// The parts whose reads are remembered: a page of the system's. (Coarser
// parts would send the second run of pages of a single pass to the mapping.)
constexpr int64_t PartSize = int64_t{4} << 10;

}  // namespace

bool TFileMapping::ReadBefore(int64_t Position, int64_t End) {
  const auto last = static_cast<size_t>((End - 1) / PartSize);
  if (FReadParts.size() <= last) FReadParts.resize(last + 1);
  bool before = true;
  for (auto part = static_cast<size_t>(Position / PartSize); part <= last; ++part) {
    before = before && FReadParts[part];
    FReadParts[part] = true;
  }
  return before;
}

bool TFileMapping::Cover(int Fd, int64_t Size) {
  if (Size <= FReserved) return true;
  if (FRefused || Size > INT64_MAX / 4) return false;
  const int64_t reserve = (Size * 2 + ReserveStep - 1) / ReserveStep * ReserveStep;
  // A grown mapping keeps the pages already mapped, whether it moved or not;
  // it may move because callers never keep a pointer into it across calls.
  void* base = FBase ? ::mremap(FBase, static_cast<size_t>(FReserved), static_cast<size_t>(reserve), MREMAP_MAYMOVE)
                     : ::mmap(nullptr, static_cast<size_t>(reserve), PROT_READ, MAP_SHARED, Fd, 0);
  if (base == MAP_FAILED) {
    FRefused = !FBase;
    return false;
  }
  FBase = static_cast<uint8_t*>(base);
  FReserved = reserve;
  return true;
}

void TFileMapping::Reset() {
  if (FBase) ::munmap(FBase, static_cast<size_t>(FReserved));
  FBase = nullptr;
  FReserved = 0;
  FReadParts.clear();
}

}  // namespace orrivane
