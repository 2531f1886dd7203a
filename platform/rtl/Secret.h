// Handling of secrets (passwords, keys): a string type that leaves nothing
// of its text in memory it gives back, wiping a plain string's copy that is
// no longer needed, and comparing two without letting the time taken tell
// where they first differ.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace orrivane {

// Overwrites every byte of Secret (the compiler may not drop it), then
// empties it.
void WipeSecret(std::string& Secret);
// Exact, case-sensitive equality whose time depends only on the lengths.
bool SecretsEqual(std::string_view A, std::string_view B);
// Overwrites Count bytes at Data; the compiler may not drop it.
void WipeBytes(void* Data, size_t Count) noexcept;

// The allocator of TSecret's text: every block is wiped before it goes back
// to the heap, when the text grows into a new block as when it is freed.
template <typename T>
struct TWipingAllocator {
  using value_type = T;
  TWipingAllocator() noexcept = default;
  template <typename U>
  TWipingAllocator(const TWipingAllocator<U>&) noexcept {}
  T* allocate(size_t Count) { return std::allocator<T>().allocate(Count); }
  void deallocate(T* Block, size_t Count) noexcept {
    WipeBytes(Block, Count * sizeof(T));
    std::allocator<T>().deallocate(Block, Count);
  }
  template <typename U>
  bool operator==(const TWipingAllocator<U>&) const noexcept {
    return true;
  }
};

// A secret text. Its bytes are wiped wherever they were held: a block of the
// heap when it is given back, the object itself (which keeps a short text
// inline) when it is destroyed, emptied by Wipe, assigned or moved from.
// Copies are secrets of their own. Views (View) must not outlive it.
class TSecret {
 public:
  TSecret() = default;
  TSecret(std::string_view Text) : FText(Text) {}  // NOLINT: a password is given as text
  TSecret(const char* Text) : FText(Text) {}       // NOLINT: as above
  TSecret(const TSecret& Other) : FText(Other.FText) {}
  TSecret(TSecret&& Other) noexcept : FText(Other.FText) { Other.Wipe(); }
  TSecret& operator=(const TSecret& Other) {
    if (this != &Other) Assign(Other.View());
    return *this;
  }
  TSecret& operator=(TSecret&& Other) noexcept {
    if (this != &Other) {
      Assign(Other.View());
      Other.Wipe();
    }
    return *this;
  }
  TSecret& operator=(std::string_view Text) {
    Assign(Text);
    return *this;
  }
  ~TSecret() { Wipe(); }

  std::string_view View() const { return {FText.data(), FText.size()}; }
  bool empty() const { return FText.empty(); }
  size_t size() const { return FText.size(); }
  // Every byte the text has held in place is overwritten; the text is empty.
  void Wipe() noexcept;

 private:
  void Assign(std::string_view Text) {
    Wipe();
    FText.assign(Text.data(), Text.size());
  }

  std::basic_string<char, std::char_traits<char>, TWipingAllocator<char>> FText;
};

}  // namespace orrivane
