// The key a name's lookups compare before its text.
#include "platform/rtl/NameKey.h"

#include <cstring>

namespace orrivane {
namespace {

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHigh = 0x8080808080808080ull;

// The eight bytes of Word upper-cased as SameTextA upper-cases ASCII, all
// eight at once: each byte below 0x80 plus at most 0x1F stays below 0x100,
// so no sum carries into the next byte. (A word with a byte past 0x7F gives
// a name no key, whatever this returns for it.)
uint64_t UpperWord(uint64_t Word) {
  const uint64_t fromA = Word + kOnes * (0x80 - 'a');      // high bit: byte >= 'a'
  const uint64_t pastZ = Word + kOnes * (0x80 - 'z' - 1);  // high bit: byte > 'z'
  return Word - ((fromA & ~pastZ & kHigh) >> 2);           // 0x80 >> 2 is the case bit
}

uint64_t Mix(uint64_t Hash, uint64_t Word) { return (Hash ^ Word) * 0x100000001B3ull; }

}  // namespace

TNameKey::TNameKey(std::string_view Name) {
  // Eight bytes at a time: field names are short, but the names made up
  // for unnamed columns carry a GUID.
  const char* bytes = Name.data();
  const size_t size = Name.size();
  uint64_t seen = 0;
  uint64_t hash = 0xCBF29CE484222325ull;
  size_t at = 0;
  for (; at + 8 <= size; at += 8) {
    uint64_t word;
    std::memcpy(&word, bytes + at, 8);
    seen |= word;
    hash = Mix(hash, UpperWord(word));
  }
  if (at < size) {
    // The last bytes one by one: nothing past the name's end is read.
    uint64_t word = 0;
    for (size_t i = 0; at + i < size; ++i) word |= uint64_t{static_cast<uint8_t>(bytes[at + i])} << (8 * i);
    seen |= word;
    hash = Mix(hash, UpperWord(word));
  }
  if (seen & kHigh) return;
  // Every bit of the hash reaches its low half, which a hash table indexes
  // by.
  hash ^= hash >> 33;
  hash *= 0xFF51AFD7ED558CCDull;
  hash ^= hash >> 33;
  // The length keeps the empty name's key off 0, as every ASCII name's.
  FValue = hash << 32 | (static_cast<uint32_t>(size) + 1u);
}

}  // namespace orrivane
