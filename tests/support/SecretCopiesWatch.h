// Finding copies of a secret text in a test program's memory: every block
// the program releases through operator delete (which std::string and the
// standard containers use) is searched before the heap gets it back, and the
// heap as a whole, live and released blocks alike, can be searched at once.
//
// Include this header in exactly one source file of a test program: it
// replaces that program's operator new and delete. The search runs only
// while the watch is armed.
#pragma once

#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

namespace orrivane::testing {

// What released blocks are searched for, while armed: each text but its
// first byte, which emptying a string overwrites with the terminator. Plain
// storage: the watch must not allocate.
struct FreedMemoryWatch {
  std::atomic<bool> Armed{false};
  char Needles[2][64] = {};
  std::atomic<int32_t> Found{0};

  void Arm(std::string_view A, std::string_view B) {
    std::memset(Needles, 0, sizeof Needles);
    std::memcpy(Needles[0], A.data() + 1, A.size() - 1);
    std::memcpy(Needles[1], B.data() + 1, B.size() - 1);
    Found = 0;
    Armed = true;
  }
  int32_t Disarm() {
    Armed = false;
    return Found;
  }
  void Check(void* Block) noexcept {
    if (!Block || !Armed) return;
    const size_t size = malloc_usable_size(Block);
    const auto* bytes = static_cast<const char*>(Block);
    for (const char* needle : Needles) {
      const size_t length = std::strlen(needle);
      if (length > 0 && memmem(bytes, size, needle, length)) ++Found;
    }
  }
};

inline FreedMemoryWatch& Watch() {
  static FreedMemoryWatch watch;
  return watch;
}

// How many times Text (but its first byte) stands anywhere in the process's
// main heap: in live blocks and in released ones alike. -1 when the heap
// cannot be found (a sanitizer's allocator keeps its blocks elsewhere).
inline int32_t CopiesInHeap(std::string_view Text) {
  // /proc/self/maps names the heap "[heap]"; read without allocating.
  static char maps[1 << 16];
  const int fd = open("/proc/self/maps", O_RDONLY);
  if (fd < 0) return -1;
  size_t length = 0;
  for (ssize_t got; length < sizeof maps - 1 && (got = read(fd, maps + length, sizeof maps - 1 - length)) > 0;)
    length += static_cast<size_t>(got);
  close(fd);
  maps[length] = 0;
  const char* line = std::strstr(maps, "[heap]");
  if (!line) return -1;
  while (line > maps && line[-1] != '\n') --line;
  char* end = nullptr;
  const auto low = static_cast<uintptr_t>(std::strtoull(line, &end, 16));
  const auto high = static_cast<uintptr_t>(std::strtoull(end + 1, nullptr, 16));
  int32_t copies = 0;
  const auto* at = reinterpret_cast<const char*>(low);
  const auto* stop = reinterpret_cast<const char*>(high);
  while (const void* hit = memmem(at, static_cast<size_t>(stop - at), Text.data() + 1, Text.size() - 1)) {
    ++copies;
    at = static_cast<const char*>(hit) + 1;
  }
  return copies;
}

}  // namespace orrivane::testing

// The replaced allocation and release: blocks come from malloc, and each one
// is searched before it is freed. Both are replaced, so that a sanitizer sees
// malloc matched with free.
namespace orrivane::testing::secret_copies {
inline void* Allocate(std::size_t Size) {
  if (void* block = std::malloc(Size ? Size : 1)) return block;
  throw std::bad_alloc();
}
inline void Release(void* Block) noexcept {
  Watch().Check(Block);
  std::free(Block);
}
}  // namespace orrivane::testing::secret_copies
void* operator new(std::size_t Size) { return orrivane::testing::secret_copies::Allocate(Size); }
void* operator new[](std::size_t Size) { return orrivane::testing::secret_copies::Allocate(Size); }
void operator delete(void* Block) noexcept { orrivane::testing::secret_copies::Release(Block); }
void operator delete(void* Block, std::size_t) noexcept { orrivane::testing::secret_copies::Release(Block); }
void operator delete[](void* Block) noexcept { orrivane::testing::secret_copies::Release(Block); }
void operator delete[](void* Block, std::size_t) noexcept { orrivane::testing::secret_copies::Release(Block); }
// The non-throwing forms too (temporary buffers of the standard algorithms
// use them): every block of the program comes from malloc and goes to free.
void* operator new(std::size_t Size, const std::nothrow_t&) noexcept { return std::malloc(Size ? Size : 1); }
void* operator new[](std::size_t Size, const std::nothrow_t&) noexcept { return std::malloc(Size ? Size : 1); }
void operator delete(void* Block, const std::nothrow_t&) noexcept { orrivane::testing::secret_copies::Release(Block); }
void operator delete[](void* Block, const std::nothrow_t&) noexcept { orrivane::testing::secret_copies::Release(Block); }
